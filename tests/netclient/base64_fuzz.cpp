// Fuzz target: Base64 both ways. Decoding a text of n bytes with length n must stay
// inside those n bytes (the buffer has no terminator; AddressSanitizer watches its end),
// and what is decoded must encode back to a text that decodes to the same bytes.
// Encoding then decoding any bytes must give them back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "netclient/webapi_convert.h"

namespace {
void Check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && size < UINT32_MAX) {
    auto exact = std::make_unique<char[]>(size);
    std::memcpy(exact.get(), data, size);
    const auto decoded = Base64Decode(exact.get(), static_cast<uint32_t>(size));
    if (decoded) {
      std::string again;
      Check(Base64Encode(decoded->data(), static_cast<uint32_t>(decoded->size()), &again) == again.size() + 1);
      Check(Base64Decode(again.c_str(), 0) == decoded);
    }
  }

  std::string text;
  const uint32_t count = Base64Encode(data, static_cast<uint32_t>(size), &text);
  Check(count == text.size() + 1 && text.size() == (size + 2) / 3 * 4);
  Check(text.find_first_of("\r\n") == std::string::npos);
  const auto back = Base64Decode(text.c_str(), count);
  Check(back && back->size() == size && (size == 0 || std::memcmp(back->data(), data, size) == 0));
  return 0;
}
