// Number and time formatting, as one table per function.
#include "engine/format.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Keeps the low byte of each UTF-16 unit, which is lossless only for codes up to 255. That suits
// its callers here, whose output is digits, signs and separators.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(FormatTest, Thousands) {
  struct Case {
    int64_t value;
    // With decimalPoint the text ends in the separator that is not used for grouping: 1234 gives
    // "1,234.", and with dots as well the two swap to "1.234,".
    bool decimalPoint, dots;
    const char* expected;
  };
  const Case cases[] = {
      {0, false, false, "0"},
      {999, false, false, "999"},
      {1000, false, false, "1,000"},
      {1234567, false, false, "1,234,567"},
      {-1234, false, false, "-1,234"},
      {-999, false, false, "-999"},
      {100000, false, false, "100,000"},
      {1000001, false, false, "1,000,001"},
      {INT64_MAX, false, false, "9,223,372,036,854,775,807"},
      {INT64_MIN, false, false, "-9,223,372,036,854,775,808"},
      {1234567, false, true, "1.234.567"},
      {1234, true, false, "1,234."},
      {1234, true, true, "1.234,"},
  };
  for (const Case& c : cases) {
    // Old contents prove that the result replaces the string rather than being appended to it.
    std::u16string out = u"old";
    EXPECT_EQ(Narrow(*FormatThousands(&out, c.value, c.decimalPoint, c.dots)), c.expected) << c.value;
  }
}

TEST(FormatTest, Duration) {
  struct Case {
    double seconds;
    // Digits per field, where 0 leaves the field out. Without hours and minutes the seconds carry
    // the whole time (3725), but with hours shown and minutes left out, 65 s keeps only its 5. A
    // value too large for the first field turns into the highest one that fits, so 6000 s, or 100
    // minutes, reads 99:59:999. A width of 9 gives eight digits.
    int h, m, s, f;
    const char* expected;
  };
  const Case cases[] = {
      {83.456, 0, 2, 2, 3, "01:23:456"}, {83.456, 0, 2, 2, 0, "01:23"}, {6000, 0, 2, 2, 3, "99:59:999"},
      {3725, 1, 2, 2, 0, "1:02:05"},     {3725, 0, 0, 4, 0, "3725"},    {3725, 0, 0, 0, 3, ""},
      {65, 2, 0, 2, 0, "0005"},          {5, 0, 0, 9, 0, "00000005"},   {360000, 2, 2, 2, 0, "99:59:59"},
      {100, 0, 0, 2, 2, "99:99"},        {59.5, 0, 0, 2, 1, "59:5"},
  };
  for (const Case& c : cases) {
    std::u16string out = u"old";
    EXPECT_EQ(Narrow(*FormatDuration(&out, c.seconds, c.h, c.m, c.s, c.f)), c.expected)
        << c.seconds << " " << c.h << c.m << c.s << c.f;
  }
}

// Decimals into a fixed buffer: in order, a "%d" without a value kept, the text cut to
// the buffer with its zero.
TEST(FormatTest, DecimalsIntoABuffer) {
  struct Case {
    std::u16string_view pattern;
    std::vector<int64_t> values;
    // Counts the closing zero too: "abc%d" with 12345 in 6 units leaves room for five characters,
    // "abc12".
    size_t capacity;
    std::u16string expected;
  } cases[] = {
      {u"%d戦  %d勝", {9, 5}, 32, u"9戦  5勝"},
      {u"あと%d分", {-12}, 32, u"あと-12分"},
      {u"%d and %d", {1}, 32, u"1 and %d"},
      {u"%", {1}, 32, u"%"},
      {u"%d%d", {INT64_MIN, INT64_MAX}, 64, u"-92233720368547758089223372036854775807"},
      {u"abc%d", {12345}, 6, u"abc12"},
      {u"abc", {}, 1, u""},
  };
  for (const Case& c : cases) {
    char16_t buffer[65];
    // The filler makes a stray write visible. The buffer has 65 units so that the unit after the
    // largest capacity, 64, can still be checked.
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    size_t written = 0;
    // A braced list has its length fixed in the source, so each number of values needs its own
    // call. The default branch passes exactly two, and a row with more would lose the rest.
    switch (c.values.size()) {
      case 0: written = FormatDecimals(buffer, c.capacity, c.pattern, {}); break;
      case 1: written = FormatDecimals(buffer, c.capacity, c.pattern, {c.values[0]}); break;
      default: written = FormatDecimals(buffer, c.capacity, c.pattern, {c.values[0], c.values[1]}); break;
    }
    EXPECT_EQ(std::u16string(buffer), c.expected);
    EXPECT_EQ(written, c.expected.size());
    EXPECT_EQ(buffer[c.capacity], u'x');  // nothing past the buffer given
  }
}

TEST(FormatTest, TrimWideSpaces) {
  struct Case {
    std::u16string in, out;
  } cases[] = {{u"\u3000ケンタ ", u"ケンタ"}, {u"  ", u""}, {u"A B", u"A B"}, {u"", u""}, {u"\u3000\u3000X", u"X"}};
  for (const Case& c : cases) {
    std::u16string text = c.in;
    TrimWideSpaces(text.data());
    // Trimming works in place and cannot change the string's own size, so the result is read up to
    // its first zero.
    EXPECT_EQ(std::u16string(text.c_str()), c.out);
  }
}

}  // namespace
