/*
 * Checks conversions between code page 932, UTF-16 and UTF-8 against fixed tables. The strict
 * functions return a status with the offset of the first fault and leave the text before it in the
 * output; the lossy ones return the text itself, with a question mark for what cannot be
 * converted. Many inputs pass through an exact-size heap copy, so that reading too far is caught.
 * The directions do not mirror each other, since several codes can read as one character, so the
 * lossy tables pin each direction separately.
 */
#include "platform/text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// An exact-size heap copy, so AddressSanitizer catches a read past the input.
struct Exact {
  // No terminating zero is added, so code that looks for one instead of using the length runs off
  // the block.
  explicit Exact(std::string_view s) : size(s.size()), data(new char[s.size()]) {
    std::memcpy(data.get(), s.data(), s.size());
  }
  // The view points into this object. A temporary Exact in a call argument lives until the full
  // expression ends, which covers the call, but the view must not be kept beyond it.
  std::string_view view() const { return {data.get(), size}; }
  size_t size;
  std::unique_ptr<char[]> data;
};

// The utf16 field serves twice: as the expected first reading of cp932, and as the expected
// reading after the trip back.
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
    // This step and the next need only report success; the text they produce is not compared.
    ASSERT_TRUE(plat::Utf8ToCp932(utf8, back8).ok());
    ASSERT_TRUE(plat::Cp932ToUtf8(back8, utf8).ok());
    ASSERT_TRUE(plat::Utf16ToCp932(wide, narrow).ok());
    // IBM extension characters that also exist in the NEC-selected rows come back in
    // the NEC form, as code page 932's table maps them; everything else comes back unchanged.
    std::u16string again;
    // Characters are compared, not bytes, because two codes can stand for one character: ED 40 and
    // FA 5C both read as U+7E8A, so the bytes may differ from the input.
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
  // Truncated means the input ended where a trail byte was due, Invalid that the bytes present
  // form no character. The offset is that of the lead byte, so 82 20 fails at 0, not 1. The
  // literal before "B" is split because a hex escape would otherwise take the B as another digit.
  const Case cases[] = {
      {"lead byte at the end", std::string("AB\x82", 3), plat::TextStatus::Truncated, 2, u"AB"},
      {"lone lead byte alone", std::string("\x88", 1), plat::TextStatus::Truncated, 0, u""},
      {"invalid single byte",
       std::string("A\xFD"
                   "B",
                   3),
       plat::TextStatus::Invalid, 1, u"A"},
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
  // The emoji is a surrogate pair at units 2 and 3, and the offset names the first of them.
  const plat::TextResult r = plat::Utf16ToCp932(u"ok\U0001F600", narrow);
  EXPECT_EQ(r.status, plat::TextStatus::Invalid);
  EXPECT_EQ(r.errorOffset, 2u);  // in UTF-16 code units
  EXPECT_EQ(narrow, "ok");

  EXPECT_EQ(plat::Cp932ToUtf16Lossy(std::string("a\xFD"
                                                "b\x82",
                                                4)),
            u"a?b?");
  // A high surrogate without its partner gives one question mark, and the "y" after it is kept.
  EXPECT_EQ(plat::Utf16ToUtf8Lossy(u"x\xD800y"), "x?y");
}

// The lossy forms the web API converts with, pinned both ways: what code page 932 makes
// of each Unicode character, and what each code page 932 character reads as.
TEST(Cp932Test, LossyFormsPinnedBothWays) {
  struct Case {
    const char* what;
    std::string utf8;   // in
    std::string cp932;  // what it becomes
    std::string back;   // what that reads as in UTF-8
  };
  // A character the code page lacks costs one question mark however long it is, so the four-byte
  // emoji gives one. Broken UTF-8 is counted by the byte here: E3 81, cut before its third byte,
  // gives two.
  const Case cases[] = {
      {"empty", "", "", ""},
      {"ascii, backslash and tilde stay", "a\\b~c", "a\\b~c", "a\\b~c"},
      {"wave dash U+301C: the code page's 0x8160, read as fullwidth tilde", "\xE3\x80\x9C", "\x81\x60", "\xEF\xBD\x9E"},
      {"fullwidth tilde U+FF5E", "\xEF\xBD\x9E", "\x81\x60", "\xEF\xBD\x9E"},
      {"minus sign U+2212: 0x817C, read as fullwidth hyphen-minus", "\xE2\x88\x92", "\x81\x7C", "\xEF\xBC\x8D"},
      {"fullwidth hyphen-minus U+FF0D", "\xEF\xBC\x8D", "\x81\x7C", "\xEF\xBC\x8D"},
      {"yen sign U+00A5: 0x5C, read as backslash", "\xC2\xA5", "\x5C", "\\"},
      {"fullwidth yen U+FFE5", "\xEF\xBF\xA5", "\x81\x8F", "\xEF\xBF\xA5"},
      {"NEC special row: circled one", "\xE2\x91\xA0", "\x87\x40", "\xE2\x91\xA0"},
      {"IBM extension kanji U+7E8A: the IBM row, not the NEC-selected one", "\xE7\xBA\x8A", "\xFA\x5C", "\xE7\xBA\x8A"},
      {"IBM extension kanji U+9ED1", "\xE9\xBB\x91", "\xFC\x4B", "\xE9\xBB\x91"},
      {"outside the code page: e acute", "caf\xC3\xA9", "caf?", "caf?"},
      {"outside the code page: an emoji is one character",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b", "a?b"},
      {"bad UTF-8: a lone continuation byte",
       "a\x80"
       "b",
       "a?b", "a?b"},
      {"bad UTF-8: a sequence cut short", "a\xE3\x81", "a??", "a??"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plat::Utf8ToCp932Lossy(Exact(c.utf8).view()), c.cp932);
    // The input is the table's cp932 text, not the result of the call above, so a fault in one
    // direction cannot hide or cause one in the other.
    EXPECT_EQ(plat::Cp932ToUtf8Lossy(Exact(c.cp932).view()), c.back);
  }
}

TEST(Cp932Test, LossyReadingOfCodePage932) {
  struct Case {
    const char* what;
    std::string cp932;
    std::string utf8;
  };
  // What a bad pair consumes depends on its second byte. After 82 the space cannot be a trail
  // byte, so only 82 is replaced and the space stays; 85 40 is well formed but unassigned, so both
  // bytes become one question mark.
  const Case cases[] = {
      {"NEC-selected IBM extension 0xED40 reads as U+7E8A", "\xED\x40", "\xE7\xBA\x8A"},
      {"NEC special row 0x8790 reads as U+2252", "\x87\x90", "\xE2\x89\x92"},
      {"a lead byte left dangling at the end", "ab\x82", "ab?"},
      {"a lead byte before a byte that cannot trail it", "\x82 x", "? x"},
      {"an unassigned double-byte code is one character", "\x85\x40Z", "?Z"},
      {"a byte that is no character", "a\xFD", "a?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plat::Cp932ToUtf8Lossy(Exact(c.cp932).view()), c.utf8);
  }
  // The same through UTF-16, and back.
  EXPECT_EQ(plat::Cp932ToUtf16Lossy(Exact("\x85\x40Z").view()), u"?Z");
  // The emoji's two UTF-16 units give a single question mark.
  EXPECT_EQ(plat::Utf16ToCp932Lossy(u"\u301C\U0001F600x"), "\x81\x60?x");
  EXPECT_EQ(plat::Utf8ToUtf16Lossy(Exact("\xE3\x81\x82\xFF").view()), u"\u3042?");
}

// The input is 6000 bytes for 3000 characters of two bytes each. Where a conversion works in
// pieces, a pair must not be torn apart at the edge of one.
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
