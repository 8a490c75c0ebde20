// Any bytes as a card's player name field through the conversion DrawPlayerName shows:
// at most eight characters, always terminated, never read past the field.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/scene_queries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The field is 33 bytes; an exact-size copy lets the sanitizer see any read past it.
  const size_t n = size < 33 ? size : 33;
  std::vector<char> field(data, data + n);
  char16_t out[9];
  CardNameForDisplay(field.data(), field.size(), out);
  if (out[8] != u'\0') __builtin_trap();
  return 0;
}
