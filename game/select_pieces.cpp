// The card text conversion; see select_pieces.h.
#include "game/select_pieces.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/text.h"

// Turns a bounded code page 932 field into zero-ended UTF-16; out is emptied before text is
// tested, so a null text shows as nothing, and a units of 1 holds the terminator alone.
void WidenCardText(const char* text, size_t size, char16_t* out, int units) {
  if (out == nullptr || units <= 0) return;
  out[0] = u'\0';
  if (text == nullptr) return;
  const size_t length = static_cast<size_t>(std::find(text, text + size, '\0') - text);
  const std::u16string wide = plat::Cp932ToUtf16Lossy(std::string_view(text, length));
  const size_t n = std::min(wide.size(), static_cast<size_t>(units - 1));
  std::copy_n(wide.begin(), n, out);
  out[n] = u'\0';
}
