#include "platform/text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// An exact-size heap copy, so AddressSanitizer catches a read past the input.
struct Exact {
  explicit Exact(std::string_view s) : size(s.size()), data(new char[s.size()]) {
    std::memcpy(data.get(), s.data(), s.size());
  }
  std::string_view view() const { return {data.get(), size}; }
  size_t size;
  std::unique_ptr<char[]> data;
};

struct RoundTrip {
  const char* what;
  std::string cp932;
  std::u16string utf16;
};

TEST(Cp932Test, RoundTripsThroughUtf16AndUtf8) {
  const RoundTrip cases[] = {
      {"ascii", "Quillon 123", u"Quillon 123"},
      {"half-width kana", "\xB1\xB2\xB3", u"\uFF71\uFF72\uFF73"},
      {"hiragana and katakana", "\x82\xA0\x83\x41", u"\u3042\u30A2"},
      {"kanji", "\x8A\xBF\x8E\x9A", u"\u6F22\u5B57"},
      {"NEC special row (circled one, roman numeral one)", "\x87\x40\x87\x54", u"\u2460\u2160"},
      {"NEC-selected IBM extension", "\xED\x40", u"\u7E8A"},
      {"IBM extension (small roman one, kanji)", "\xFA\x40\xFA\x5C", u"\u2170\u7E8A"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string wide;
    ASSERT_TRUE(plat::Cp932ToUtf16(Exact(c.cp932).view(), wide).ok());
    EXPECT_EQ(wide, c.utf16);

    std::string utf8, back8, narrow;
    ASSERT_TRUE(plat::Utf16ToUtf8(wide, utf8).ok());
    ASSERT_TRUE(plat::Utf8ToCp932(utf8, back8).ok());
    ASSERT_TRUE(plat::Cp932ToUtf8(back8, utf8).ok());
    ASSERT_TRUE(plat::Utf16ToCp932(wide, narrow).ok());
    // IBM extension characters that also exist in the NEC-selected rows come back in
    // the NEC form, as Windows maps them; everything else comes back unchanged.
    std::u16string again;
    ASSERT_TRUE(plat::Cp932ToUtf16(narrow, again).ok());
    EXPECT_EQ(again, c.utf16);
  }
}

TEST(Cp932Test, BadInputIsReportedWithoutReadingPastIt) {
  struct Case {
    const char* what;
    std::string input;
    plat::TextStatus status;
    size_t offset;
    std::u16string prefix;
  };
  const Case cases[] = {
      {"lead byte at the end", std::string("AB\x82", 3), plat::TextStatus::Truncated, 2, u"AB"},
      {"lone lead byte alone", std::string("\x88", 1), plat::TextStatus::Truncated, 0, u""},
      {"invalid single byte", std::string("A\xFD" "B", 3), plat::TextStatus::Invalid, 1, u"A"},
      {"invalid trail byte", std::string("\x82\x20", 2), plat::TextStatus::Invalid, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string out;
    const plat::TextResult r = plat::Cp932ToUtf16(Exact(c.input).view(), out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.errorOffset, c.offset);
    EXPECT_EQ(out, c.prefix);
  }
}

TEST(Cp932Test, UnmappableUtf16AndLossyForms) {
  std::string narrow;
  const plat::TextResult r = plat::Utf16ToCp932(u"ok\U0001F600", narrow);
  EXPECT_EQ(r.status, plat::TextStatus::Invalid);
  EXPECT_EQ(r.errorOffset, 2u);  // in UTF-16 code units
  EXPECT_EQ(narrow, "ok");

  EXPECT_EQ(plat::Cp932ToUtf16Lossy(std::string("a\xFD" "b\x82", 4)), u"a?b?");
  EXPECT_EQ(plat::Utf16ToUtf8Lossy(u"x\xD800y"), "x?y");
}

TEST(Cp932Test, LongTextCrossesTheInternalBuffer) {
  std::string input;
  std::u16string expected;
  for (int i = 0; i < 3000; ++i) {
    input += "\x8A\xBF";
    expected += u'\u6F22';
  }
  std::u16string out;
  ASSERT_TRUE(plat::Cp932ToUtf16(input, out).ok());
  EXPECT_EQ(out, expected);
}

}  // namespace
