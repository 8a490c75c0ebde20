// The web API's conversions over the platform's text and crypto layers.
#include "netclient/webapi_convert.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/crypto/crypto.h"
#include "platform/text.h"

// =================================================================================
// Texts
// =================================================================================

namespace {

// Inputs past this many bytes cannot convert within kLongestConversion units (every
// unit of the result takes at most three bytes of input), so they are not converted.
constexpr size_t kLongestInput = 3 * kLongestConversion;

template <typename Unit>
std::optional<std::basic_string_view<Unit>> Measure(const Unit* text) {
  if (text == nullptr) return std::nullopt;
  size_t length = 0;
  while (text[length] != 0) {
    if (++length > kLongestInput) return std::nullopt;
  }
  return std::basic_string_view<Unit>(text, length);
}

template <typename Text>
std::optional<Text> Bounded(Text converted) {
  if (converted.size() + 1 > kLongestConversion) return std::nullopt;
  return converted;
}

}  // namespace

std::optional<std::u16string> MultiByteToWide(const char* text, uint32_t codePage) {
  const auto in = Measure(text);
  if (!in) return std::nullopt;
  if (codePage == kCodePageSystem) return Bounded(plat::Cp932ToUtf16Lossy(*in));
  if (codePage == kCodePageUtf8) return Bounded(plat::Utf8ToUtf16Lossy(*in));
  return std::nullopt;
}

std::optional<std::string> WideToMultiByte(const char16_t* text, uint32_t codePage) {
  const auto in = Measure(text);
  if (!in) return std::nullopt;
  if (codePage == kCodePageSystem) return Bounded(plat::Utf16ToCp932Lossy(*in));
  if (codePage == kCodePageUtf8) return Bounded(plat::Utf16ToUtf8Lossy(*in));
  return std::nullopt;
}

std::optional<std::string> Utf8ToCp932(const char* text) {
  const auto in = Measure(text);
  if (!in) return std::nullopt;
  return Bounded(plat::Utf8ToCp932Lossy(*in));
}

std::optional<std::string> Cp932ToUtf8(const char* text) {
  const auto in = Measure(text);
  if (!in) return std::nullopt;
  return Bounded(plat::Cp932ToUtf8Lossy(*in));
}

// =================================================================================
// Numbers
// =================================================================================

namespace {

template <typename T>
std::string ToDecimal(T value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The value of a decimal text, stopping at the 64-bit bounds.
int64_t ParseDecimal(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  // Accumulated as a magnitude, which may reach one past INT64_MAX for the smallest value.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const unsigned digit = static_cast<unsigned>(*text - '0');
    magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
  }
  if (negative) return magnitude >= kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  return magnitude >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
}

}  // namespace

std::string IntToText(int32_t value) { return ToDecimal(value); }
std::string UIntToText(uint32_t value) { return ToDecimal(value); }
std::string Int64ToText(int64_t value) { return ToDecimal(value); }

int32_t TextToInt(const char* text) {
  const int64_t value = ParseDecimal(text);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

uint32_t TextToUInt(const char* text) { return static_cast<uint32_t>(ParseDecimal(text)); }

int64_t TextToInt64(const char* text) { return ParseDecimal(text); }

// =================================================================================
// Base64
// =================================================================================

uint32_t Base64Encode(const void* data, uint32_t size, std::string* text) {
  text->clear();
  if (data == nullptr && size > 0) return 0;
  std::optional<std::string> encoded =
      plat::Base64Encode({static_cast<const uint8_t*>(data), static_cast<size_t>(size)});
  if (!encoded || encoded->size() >= std::numeric_limits<uint32_t>::max()) return 0;
  *text = std::move(*encoded);
  return static_cast<uint32_t>(text->size() + 1);
}

std::optional<std::vector<uint8_t>> Base64Decode(const char* text, uint32_t length) {
  if (text == nullptr) return std::nullopt;
  // strnlen, not the length alone: a size element may claim more than the text holds.
  const size_t available = length == 0 ? std::strlen(text) : strnlen(text, length);
  return plat::Base64Decode(std::string_view(text, available));
}
