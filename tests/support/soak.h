// The size of the long trials: kills during a save, random play.
#pragma once

#include <cstdlib>
#include <string_view>

namespace testsupport {

// How many times a long trial runs: `quick` in an ordinary run, a count that keeps the
// test well under a minute on two busy cores; `soak` when QUILLON_SOAK=1, for a run
// that hunts the rare case.
inline int TrialCount(int quick, int soak) {
  const char* value = std::getenv("QUILLON_SOAK");
  return value != nullptr && std::string_view(value) == "1" ? soak : quick;
}

}  // namespace testsupport
