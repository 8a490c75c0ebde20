// The web API's conversions over the platform's text and crypto layers.
#include "netclient/webapi_convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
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
  if constexpr (sizeof(Unit) == 1) {
    length = strnlen(text, kLongestInput + 1);
  } else {
    while (text[length] != 0 && length <= kLongestInput) ++length;
  }
  if (length > kLongestInput) return std::nullopt;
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

// Replies are converted on the main thread, so the platform's converter, which goes to
// iconv for every run of characters outside ASCII, is asked about each character only
// once: what it makes of a character does not depend on its neighbours.
namespace {

// One character (a well-formed UTF-8 sequence) in code page 932, and back in UTF-8.
struct CharacterTrip {
  uint8_t cp932Size = 0, utf8Size = 0;
  char cp932[2] = {}, utf8[4] = {};
};

CharacterTrip ConvertCharacter(std::string_view sequence) {
  const std::string cp932 = plat::Utf8ToCp932Lossy(sequence);
  const std::string back = plat::Cp932ToUtf8Lossy(cp932);
  CharacterTrip trip;
  // One character becomes at most two bytes and comes back as at most one character.
  trip.cp932Size = static_cast<uint8_t>(std::min(cp932.size(), sizeof trip.cp932));
  trip.utf8Size = static_cast<uint8_t>(std::min(back.size(), sizeof trip.utf8));
  std::memcpy(trip.cp932, cp932.data(), trip.cp932Size);
  std::memcpy(trip.utf8, back.data(), trip.utf8Size);
  return trip;
}

// The characters met before on this thread, in blocks of 256 made when a character
// of the block is first met (an entry of size 0 is not known yet).
using TripBlock = std::array<CharacterTrip, 256>;

CharacterTrip Trip(std::string_view sequence, uint32_t code) {
  thread_local std::vector<std::unique_ptr<TripBlock>> known;
  if (known.empty()) known.resize((0x10FFFF >> 8) + 1);
  std::unique_ptr<TripBlock>& block = known[code >> 8];
  if (!block) block = std::make_unique<TripBlock>();
  CharacterTrip& trip = (*block)[code & 0xFF];
  if (trip.cp932Size == 0) trip = ConvertCharacter(sequence);
  return trip;
}

// The length of the well-formed UTF-8 sequence at the start of `rest` (which starts
// outside ASCII) and its code in `code`, or 1 when none starts there: overlong forms,
// surrogates and values past U+10FFFF are broken, as the platform's converter has them.
size_t SequenceLength(std::string_view rest, uint32_t* code) {
  const auto b0 = static_cast<unsigned char>(rest[0]);
  size_t length;
  uint32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07u;
  } else {
    return 1;
  }
  if (rest.size() < length) return 1;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(rest[i]);
    if ((b & 0xC0) != 0x80) return 1;
    value = value << 6 | (b & 0x3Fu);
  }
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  *code = value;
  return length;
}

// Where the run of ASCII starting at `start` ends: replies are mostly markup and
// digits, looked over eight bytes at a time.
size_t AsciiEnd(std::string_view text, size_t start) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t end = start;
  for (uint64_t eight; end + 8 <= text.size(); end += 8) {
    std::memcpy(&eight, text.data() + end, 8);
    if (eight & kHighBits) break;
  }
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end;
}

// Converts `text` character by character, into code page 932 (`cp932`) and the way
// back (`back`), each when asked; returns the length in code page 932. Each broken
// unit becomes "?" both ways.
size_t ThroughCp932(std::string_view text, std::string* cp932, std::string* back) {
  size_t cp932Size = 0;
  const auto add = [&](const char* bytes, size_t size, const char* backBytes, size_t backSize) {
    cp932Size += size;
    if (cp932 != nullptr) cp932->append(bytes, size);
    if (back != nullptr) back->append(backBytes, backSize);
  };
  if (cp932 != nullptr) cp932->reserve(text.size());
  if (back != nullptr) back->reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = AsciiEnd(text, i);
    add(text.data() + i, end - i, text.data() + i, end - i);
    if (end == text.size()) break;
    uint32_t code = 0;
    const size_t length = SequenceLength(text.substr(end), &code);
    if (length == 1) {
      add("?", 1, "?", 1);
    } else {
      const CharacterTrip trip = Trip(text.substr(end, length), code);
      add(trip.cp932, trip.cp932Size, trip.utf8, trip.utf8Size);
    }
    i = end + length;
  }
  return cp932Size;
}

}  // namespace

std::optional<std::string> Utf8ToCp932(const char* text) {
  const auto in = Measure(text);
  if (!in) return std::nullopt;
  std::string cp932;
  ThroughCp932(*in, &cp932, nullptr);
  return Bounded(std::move(cp932));
}

std::string Utf8ToCp932Unbounded(std::string_view text) {
  std::string cp932;
  Utf8ToCp932Unbounded(text, cp932);
  return cp932;
}

void Utf8ToCp932Unbounded(std::string_view text, std::string& out) {
  out.clear();
  ThroughCp932(text, &out, nullptr);
}

std::optional<std::string> Utf8ThroughCp932(const char* text) {
  const auto in = Measure(text);
  if (!in) return std::nullopt;
  std::string back;
  if (ThroughCp932(*in, nullptr, &back) + 1 > kLongestConversion) return std::nullopt;
  return back;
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
