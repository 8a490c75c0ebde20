// The web API's text, number and Base64 conversions.
#include "netclient/webapi_convert.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "platform/text.h"

namespace {

// A NUL-terminated copy of exactly its size on the heap, so AddressSanitizer catches a
// read past its end.
std::unique_ptr<char[]> Exact(std::string_view text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

TEST(WebApiConvertTest, NumbersToText) {
  EXPECT_EQ(IntToText(-2147483648), "-2147483648");  // 11 characters
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(302300), "302300");
  EXPECT_EQ(UIntToText(4294967295u), "4294967295");           // 10
  EXPECT_EQ(Int64ToText(INT64_MIN), "-9223372036854775808");  // 20
  EXPECT_EQ(Int64ToText(-1), "-1");
}

TEST(WebApiConvertTest, TextToNumbers) {
  struct Case {
    const char* text;
    int32_t asInt;
    uint32_t asUInt;
    int64_t asInt64;
  };
  const Case cases[] = {
      {nullptr, 0, 0, 0},
      {"", 0, 0, 0},
      {"x12", 0, 0, 0},
      {"42", 42, 42, 42},
      {" \t\n+7z", 7, 7, 7},
      {"-5", -5, 4294967291u, -5},
      {"-1", -1, 4294967295u, -1},
      {"2147483648", 2147483647, 2147483648u, 2147483648},
      {"-2147483649", -2147483647 - 1, 2147483647u, -2147483649},
      {"4294967295", 2147483647, 4294967295u, 4294967295},
      {"4294967296", 2147483647, 0, 4294967296},
      {"9223372036854775807", 2147483647, 4294967295u, INT64_MAX},
      {"9223372036854775808", 2147483647, 4294967295u, INT64_MAX},
      {"99999999999999999999", 2147483647, 4294967295u, INT64_MAX},
      {"-9223372036854775808", -2147483647 - 1, 0, INT64_MIN},
      {"-99999999999999999999", -2147483647 - 1, 0, INT64_MIN},
      {"- 5", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(no text)");
    EXPECT_EQ(TextToInt(c.text), c.asInt);
    EXPECT_EQ(TextToUInt(c.text), c.asUInt);
    EXPECT_EQ(TextToInt64(c.text), c.asInt64);
  }
}

TEST(WebApiConvertTest, Base64CountsTheNul) {
  std::string text;
  const uint8_t three[] = {1, 2, 3};
  EXPECT_EQ(Base64Encode(three, 3, &text), 5u);
  EXPECT_EQ(text, "AQID");

  std::vector<uint8_t> block(516);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Base64Encode(block.data(), 516, &text), 689u);
  EXPECT_EQ(text.size(), 688u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);

  EXPECT_EQ(Base64Encode(nullptr, 0, &text), 1u);
  EXPECT_EQ(text, "");
  EXPECT_EQ(Base64Encode(nullptr, 3, &text), 0u);
}

TEST(WebApiConvertTest, Base64DecodeStaysInsideTheText) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* what;
    std::string_view text;
    uint32_t length;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"four characters without padding, length 4", "AQID", 4, Bytes{1, 2, 3}},
      {"length 0: up to the NUL", "AQIDBA==", 0, Bytes{1, 2, 3, 4}},
      {"length short of the text", "AQIDBA==", 4, Bytes{1, 2, 3}},
      {"length counting the NUL", "AQID", 5, Bytes{1, 2, 3}},
      {"length far beyond the text", "AQID", 65535, Bytes{1, 2, 3}},
      {"length cutting a group", "AQIDBA==", 5, std::nullopt},
      {"line breaks", "AQ\r\nID", 0, Bytes{1, 2, 3}},
      {"not Base64", "AQ-D", 0, std::nullopt},
      {"empty", "", 0, Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Base64Decode(Exact(c.text).get(), c.length), c.bytes);
  }
  EXPECT_EQ(Base64Decode(nullptr, 4), std::nullopt);
}

TEST(WebApiConvertTest, TextConversions) {
  EXPECT_EQ(Utf8ToCp932("caf\xC3\xA9 \xE3\x81\x82"), "caf? \x82\xA0");
  EXPECT_EQ(Cp932ToUtf8("\x82\xA0"), "\xE3\x81\x82");
  EXPECT_EQ(Cp932ToUtf8(""), "");
  EXPECT_EQ(Cp932ToUtf8(nullptr), std::nullopt);
  EXPECT_EQ(Utf8ToCp932(nullptr), std::nullopt);
  EXPECT_EQ(MultiByteToWide("\x82\xA0", kCodePageSystem), u"\u3042");
  EXPECT_EQ(MultiByteToWide("\xE3\x81\x82", kCodePageUtf8), u"\u3042");
  EXPECT_EQ(WideToMultiByte(u"\u3042", kCodePageSystem), "\x82\xA0");
  EXPECT_EQ(WideToMultiByte(u"\u3042", kCodePageUtf8), "\xE3\x81\x82");
  EXPECT_EQ(MultiByteToWide("a", 1252), std::nullopt);
  EXPECT_EQ(WideToMultiByte(u"a", 932), std::nullopt);  // only 0 stands for the system's code page

  // Each character is converted once per thread and remembered, so the same texts
  // twice must read alike; what the platform's converter makes of them is the rule.
  // Characters code page 932 lacks (é, an emoji), broken UTF-8 (a lone trail byte, a
  // cut sequence, an overlong form, a surrogate, past U+10FFFF), and the characters
  // whose way back through code page 932 is another character (～, ∥, －, ￠).
  const char* const texts[] = {
      "ascii only <a>&amp;</a>",
      "caf\xC3\xA9 \xE3\x81\x82\xE3\x81\x82",
      "\xF0\x9F\x8E\xAE!",
      "\x80x\xE3\x81",
      "\xC0\x80",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xEF\xBD\x9E\xE2\x88\xA5\xEF\xBC\x8D\xEF\xBF\xA0",
      "\xEF\xBD\xB6\xEF\xBE\x85 half-width",
      "\xE9\xBE\xA0\xE3\x80\x9C\xE2\x80\x95",
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      const std::string cp932 = plat::Utf8ToCp932Lossy(text);
      EXPECT_EQ(Utf8ToCp932(text), cp932);
      EXPECT_EQ(Utf8ToCp932Unbounded(text), cp932);
      EXPECT_EQ(Utf8ThroughCp932(text), plat::Cp932ToUtf8Lossy(cp932));
    }
  }
  EXPECT_EQ(Utf8ThroughCp932(nullptr), std::nullopt);

  // A result of 1,048,575 units and its terminator fits; one more does not.
  const std::string longest(kLongestConversion - 1, 'a');
  EXPECT_EQ(Utf8ToCp932(longest.c_str())->size(), longest.size());
  EXPECT_EQ(Utf8ToCp932((longest + "a").c_str()), std::nullopt);
  EXPECT_EQ(MultiByteToWide((longest + "a").c_str(), kCodePageSystem), std::nullopt);
  EXPECT_EQ(Utf8ThroughCp932(longest.c_str())->size(), longest.size());
  EXPECT_EQ(Utf8ThroughCp932((longest + "a").c_str()), std::nullopt);
  // A character of two bytes in code page 932 counts both.
  const std::string wide = std::string(kLongestConversion - 2, 'a') + "\xE3\x81\x82";
  EXPECT_EQ(Utf8ThroughCp932(wide.c_str()), std::nullopt);
}

}  // namespace
