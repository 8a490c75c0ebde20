// Text encodings: code page 932 (the 8-bit texts of pipes, cards and logs), UTF-16
// (on-screen text) and UTF-8 (XML, files). Conversions go through iconv with the code
// page named explicitly, never taken from the locale. Any thread may call these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

enum class TextStatus {
  Ok,
  Invalid,    // a byte or code unit that has no mapping
  Truncated,  // the input ends inside a multi-byte character
};

struct TextResult {
  TextStatus status = TextStatus::Ok;
  size_t errorOffset = 0;  // offset in the input of the first bad unit
  bool ok() const { return status == TextStatus::Ok; }
};

// Each converts the whole input into `out` (replaced, not appended). On failure `out`
// holds what was converted before the error, and nothing past the input is read.
TextResult Cp932ToUtf16(std::string_view in, std::u16string& out);
TextResult Utf16ToCp932(std::u16string_view in, std::string& out);
TextResult Utf8ToUtf16(std::string_view in, std::u16string& out);
TextResult Utf16ToUtf8(std::u16string_view in, std::string& out);
TextResult Cp932ToUtf8(std::string_view in, std::string& out);
TextResult Utf8ToCp932(std::string_view in, std::string& out);

// Lenient forms for display, logs and the web API's texts. A character the target
// cannot represent becomes one '?' (a double-byte code page 932 character, a UTF-8
// sequence and a UTF-16 surrogate pair alike); so does each unit of a broken sequence
// (a lead byte without its trail byte, bad UTF-8, a lone surrogate). Conversion goes on
// after it, and nothing past the input is read.
std::u16string Cp932ToUtf16Lossy(std::string_view in);
std::string Utf16ToCp932Lossy(std::u16string_view in);
std::string Cp932ToUtf8Lossy(std::string_view in);
std::string Utf8ToCp932Lossy(std::string_view in);
std::u16string Utf8ToUtf16Lossy(std::string_view in);
std::string Utf16ToUtf8Lossy(std::u16string_view in);

}  // namespace plat
