// The web API's text, number and Base64 conversions.
#include "netclient/webapi_convert.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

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

// glibc's iconv on its own, the reference for the conversion's results: the whole
// text at once, std::nullopt when a unit does not convert.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view in) {
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || srcLeft != 0) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

// Every character of code page 932 in UTF-8, in the code page's order: each single byte
// outside ASCII and each lead and trail byte pair that iconv reads as a character.
std::vector<std::string> CodePageCharacters() {
  std::vector<std::string> characters;
  const auto add = [&](std::string_view bytes) {
    if (auto utf8 = Iconv("UTF-8", "CP932", bytes)) characters.push_back(std::move(*utf8));
  };
  for (int b = 0x80; b <= 0xFF; ++b) add(std::string(1, static_cast<char>(b)));
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      add(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  return characters;
}

// A scalar value in UTF-8.
std::string Utf8Of(uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// A text and what iconv makes of it, one character at a time: each character the code
// page lacks is "?" both ways.
struct Expected {
  std::string text, cp932, back;
};

Expected Reference(const std::vector<std::string>& characters) {
  Expected e;
  for (const std::string& c : characters) {
    e.text += c;
    const std::optional<std::string> cp932 = Iconv("CP932", "UTF-8", c);
    e.cp932 += cp932.value_or("?");
    e.back += cp932 ? Iconv("UTF-8", "CP932", *cp932).value() : "?";
  }
  return e;
}

// What our conversion makes of a text, twice, on a thread of its own: the first pass
// meets every character for the first time, the second takes each from what the first
// left behind.
struct Converted {
  std::optional<std::string> cp932[2], back[2];
};

Converted ConvertTwiceOnAFreshThread(const std::string& text) {
  Converted out;
  std::thread([&] {
    for (int pass = 0; pass < 2; ++pass) {
      out.cp932[pass] = Utf8ToCp932(text.c_str());
      out.back[pass] = Utf8ThroughCp932(text.c_str());
    }
  }).join();
  return out;
}

// "" when alike, else where the first difference lies and the bytes from there on.
std::string FirstDifference(const std::optional<std::string>& ours, const std::string& expected) {
  if (!ours) return "no text";
  if (*ours == expected) return "";
  const auto at = static_cast<size_t>(
      std::mismatch(ours->begin(), ours->end(), expected.begin(), expected.end()).first - ours->begin());
  const auto hex = [&](const std::string& s) {
    std::string out;
    char byte[4];
    for (size_t i = at; i < std::min(s.size(), at + 8); ++i) {
      std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(s[i]));
      out += byte;
    }
    return out;
  };
  return "from byte " + std::to_string(at) + ": ours " + hex(*ours) + "| iconv " + hex(expected);
}

// Each character is converted once per thread and remembered by its scalar value: a
// character must never be given what was remembered for another. Every character of the
// code page, and every scalar value up to U+10FFF upwards and downwards (so that each
// pair of values differing in one bit meets in both orders), come out as iconv has them,
// byte for byte, the first time and again.
TEST(WebApiConvertTest, EveryCharacterAsTheDirectConverterHasIt) {
  const std::vector<std::string> codePage = CodePageCharacters();
  // The single-byte kana and the double-byte rows: several thousand characters.
  ASSERT_GT(codePage.size(), 7000u);
  std::vector<std::string> upwards;
  for (uint32_t code = 0x80; code <= 0x10FFF; ++code) {
    if (code < 0xD800 || code > 0xDFFF) upwards.push_back(Utf8Of(code));
  }
  const std::vector<std::string> downwards(upwards.rbegin(), upwards.rend());
  // A name whose first and last characters differ in one bit (野 U+91CE, 郎 U+90CE).
  const std::vector<std::string> name = {"\xE9\x87\x8E", "\xE6\x9D\x91", "\xE5\xA4\xAA", "\xE9\x83\x8E"};
  EXPECT_EQ(Reference(name).cp932, "\x96\xEC\x91\xBA\x91\xBE\x98\x59");

  const std::pair<const char*, const std::vector<std::string>*> cases[] = {
      {"a name", &name}, {"the code page", &codePage}, {"upwards", &upwards}, {"downwards", &downwards}};
  for (const auto& [what, characters] : cases) {
    SCOPED_TRACE(what);
    const Expected expected = Reference(*characters);
    const Converted ours = ConvertTwiceOnAFreshThread(expected.text);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "first pass" : "again");
      EXPECT_EQ(FirstDifference(ours.cp932[pass], expected.cp932), "");
      EXPECT_EQ(FirstDifference(ours.back[pass], expected.back), "");
    }
  }
}

}  // namespace
