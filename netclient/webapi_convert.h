// The web API's conversions: texts between UTF-8 (the wire) and code page 932 (what
// models hold), numbers and their decimal texts, and Base64 for the binary blocks that
// travel inside XML texts. No state; any thread.
//
// Texts come in as NUL-terminated C texts, where a null pointer is "no text"; they go
// out as values the caller owns, std::nullopt standing for "no text". A character that
// code page 932 lacks becomes "?", and so does each unit of a broken sequence (a lead
// byte without its trail byte, bad UTF-8); nothing past the text's NUL is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Code pages the text conversions know: 0 is the system's 8-bit code page, 932 here.
inline constexpr uint32_t kCodePageSystem = 0;
inline constexpr uint32_t kCodePageUtf8 = 65001;

// A conversion whose result would need more than this many units, its terminator
// counted, gives no text.
inline constexpr size_t kLongestConversion = 1048576;

// No text for no text in, for another code page, or for a result that is too long.
std::optional<std::u16string> MultiByteToWide(const char* text, uint32_t codePage);
std::optional<std::string> WideToMultiByte(const char16_t* text, uint32_t codePage);
std::optional<std::string> Utf8ToCp932(const char* text);
std::optional<std::string> Cp932ToUtf8(const char* text);
// Utf8ToCp932 without the limit, for parts of a text that was bounded already; the
// second form into `out`, replacing what it held.
std::string Utf8ToCp932Unbounded(std::string_view text);
void Utf8ToCp932Unbounded(std::string_view text, std::string& out);
// A UTF-8 text as it reads after the trip to code page 932 and back, which is what a
// reply must go through: Cp932ToUtf8(Utf8ToCp932(text)) in one pass, no text where
// Utf8ToCp932 gives none.
std::optional<std::string> Utf8ThroughCp932(const char* text);

// Decimal texts: digits, a leading "-" for a negative value, no padding.
std::string IntToText(int32_t value);
std::string UIntToText(uint32_t value);
std::string Int64ToText(int64_t value);

// Leading white space and a sign, then decimal digits up to the first other character;
// a text without digits (or no text) gives 0. TextToInt stops at the 32-bit bounds,
// TextToInt64 at the 64-bit bounds; TextToUInt reads a 64-bit value (stopping at its
// bounds) and keeps the low 32 bits, so "-1" gives 4294967295 and "4294967296" 0.
int32_t TextToInt(const char* text);
uint32_t TextToUInt(const char* text);
int64_t TextToInt64(const char* text);

// Base64 of `size` bytes into `text`; returns the count, the number of characters plus
// one (the NUL, which the web API's size elements count). On failure the text is empty
// and the count 0.
uint32_t Base64Encode(const void* data, uint32_t size, std::string* text);

// The bytes of the first `length` characters of a Base64 text (0: up to its NUL). The
// text's NUL ends it whatever the length says, so a length beyond the text decodes the
// whole text. std::nullopt for no text or a text that is not valid Base64; an empty text
// gives no bytes.
std::optional<std::vector<uint8_t>> Base64Decode(const char* text, uint32_t length);
