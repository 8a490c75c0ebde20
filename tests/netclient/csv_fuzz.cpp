// Fuzz target: key-value lists. Any text gives a list of at most ten pairs, one per
// comma-separated piece; the first piece's key finds the first piece's value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netclient/webapi_csv.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text(input.c_str());  // a C text ends at its first NUL
  auto parser = CreateGameServerInfo();
  const auto pairs = parser->Parse(text.c_str());
  Check(pairs != nullptr);
  const size_t pieces = static_cast<size_t>(std::count(text.begin(), text.end(), ',')) + 1;
  Check(pairs->GetCount() == std::min<size_t>(pieces, 10));

  const std::string first = text.substr(0, text.find(','));
  const size_t equals = first.find('=');
  if (equals != std::string::npos) {
    const char* value = pairs->GetValue(first.substr(0, equals).c_str());
    Check(value != nullptr && first.substr(equals + 1) == value);
  }
  return 0;
}
