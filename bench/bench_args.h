// The command line every benchmark takes: `--help` (or `-h`) prints its usage and ends
// it with nothing run; otherwise at most one number, checked, so that a word in its
// place never starts a run of zero seconds that prints no figure.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace bench {

// What the one argument may be.
struct NumberArg {
  double least = 1;   // the smallest value taken
  bool whole = true;  // a count, not a fraction
};

// Reads the command line. Nothing when the benchmark is to run (with the number in
// *value when one was given); else the exit code, the usage printed: 0 after --help
// (on stdout), 2 for a line it does not take (on stderr). `value` null: no argument.
inline std::optional<int> ReadArgs(int argc, char** argv, const char* usage, double* value = nullptr,
                                   NumberArg rule = {}) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
  }
  bool good = argc <= (value != nullptr ? 2 : 1);
  if (good && argc == 2) {
    char* end = nullptr;
    const double number = std::strtod(argv[1], &end);
    good = end != argv[1] && *end == '\0' && std::isfinite(number) && number >= rule.least &&
           (!rule.whole || number == std::floor(number));
    if (good) *value = number;
  }
  if (good) return std::nullopt;
  std::fputs(usage, stderr);
  return 2;
}

}  // namespace bench
