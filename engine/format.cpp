// Number and time formatting: see format.h.
#include "engine/format.h"

#include <cmath>
#include <cstdio>

namespace {

// Copies byte for unit, which is right only for ASCII; the callers pass digits, signs and
// separators.
std::u16string Widen(const char* ascii) {
  std::u16string out;
  for (; *ascii; ++ascii) out.push_back(static_cast<char16_t>(*ascii));
  return out;
}

// Truncates toward zero, saturating at the ends of the 64-bit range (and NaN to 0).
int64_t Truncate(double value) {
  // NaN is the one value that differs from itself.
  if (!(value == value)) return 0;
  // The limit lies just under 2^63, about 9.223e18, because converting a double beyond the range
  // is undefined.
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// The largest number of that many digits: 3 gives 999, and 0 or less gives 0.
int64_t FieldMax(int digits) {
  int64_t max = 0;
  for (int i = 0; i < digits; ++i) max = max * 10 + 9;
  return max;
}

// Only the upper end is limited; zero and negative counts pass through and mean that the field is
// hidden.
int ClampDigits(int32_t digits) { return digits > 8 ? 8 : digits; }

// Pads with zeros but never cuts: 7 in 3 digits is "007", while a longer value keeps all its
// digits.
std::string Field(int64_t value, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*lld", digits, static_cast<long long>(value));
  return buffer;
}

}  // namespace

std::u16string* FormatThousands(std::u16string* out, int64_t value, bool appendDecimalPoint, bool dotGrouping) {
  // The magnitude is taken as unsigned, so the most negative value has one too.
  const bool negative = value < 0;
  // Subtracting in unsigned arithmetic wraps, so INT64_MIN becomes 2^63 without signed overflow.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // 2^63 has 19 digits, which fill seven groups of three. The loop runs at least once, so 0 still
  // yields one group.
  unsigned groups[7] = {};
  int count = 0;
  do {
    groups[count++] = static_cast<unsigned>(magnitude % 1000);
    magnitude /= 1000;
  } while (magnitude != 0);

  const char separator = dotGrouping ? '.' : ',';
  char buffer[40];
  // The top group is unpadded and the rest take three digits: 1234005 splits into 5, 234, 1 and
  // prints as "1,234,005".
  int length = std::snprintf(buffer, sizeof buffer, "%s%u", negative ? "-" : "", groups[count - 1]);
  for (int i = count - 2; i >= 0; --i) {
    length +=
        std::snprintf(buffer + length, sizeof buffer - static_cast<size_t>(length), "%c%03u", separator, groups[i]);
  }
  *out = Widen(buffer);
  // The decimal mark is whichever of the two signs the grouping does not use.
  if (appendDecimalPoint) out->push_back(dotGrouping ? u',' : u'.');
  return out;
}

std::u16string* FormatDuration(std::u16string* out, double seconds, int32_t hourDigits, int32_t minuteDigits,
                               int32_t secondDigits, int32_t fractionDigits) {
  const int h = ClampDigits(hourDigits), m = ClampDigits(minuteDigits), s = ClampDigits(secondDigits);
  const int f = ClampDigits(fractionDigits);
  out->clear();
  // A fraction alone is not shown: without hours, minutes or seconds the result is empty.
  if (h <= 0 && m <= 0 && s <= 0) return out;

  int64_t hours = 0, minutes = 0, secs = 0;
  // The largest field shown takes the whole amount and the smaller ones the remainders: 3725
  // seconds is 1, 2 and 5 with hours, but 62 and 5 without.
  if (h > 0) {
    hours = Truncate(seconds / 3600.0);
    minutes = Truncate(std::fmod(seconds / 60.0, 60.0));
    secs = Truncate(std::fmod(seconds, 60.0));
  } else if (m > 0) {
    minutes = Truncate(seconds / 60.0);
    secs = Truncate(std::fmod(seconds, 60.0));
  } else {
    secs = Truncate(seconds);
  }
  // Truncated, not rounded: 1.259 seconds with two digits gives 25.
  int64_t fraction = f > 0 ? Truncate(std::fmod(seconds, 1.0) * std::pow(10.0, f)) : 0;

  // The leading field alone can overflow its width; then every field shows its maximum.
  if (h > 0 && hours > FieldMax(h)) {
    // With two hour digits, 100 hours shows as "99:59:59" instead of widening the field.
    hours = FieldMax(h);
    minutes = 59;
    secs = 59;
    fraction = FieldMax(f);
  } else if (h <= 0 && m > 0 && minutes > FieldMax(m)) {
    minutes = FieldMax(m);
    secs = 59;
    fraction = FieldMax(f);
  } else if (h <= 0 && m <= 0 && secs > FieldMax(s)) {
    secs = FieldMax(s);
    fraction = FieldMax(f);
  }

  // A field shown follows a colon when the field before it is shown.
  std::string text;
  const auto add = [&text](bool colon, int64_t value, int32_t digits) {
    if (digits <= 0) return;
    if (colon) text += ':';
    text += Field(value, digits);
  };
  // 3725.5 seconds with digits 1, 2, 2, 1 gives "1:02:05:5"; the fraction follows a colon too.
  add(false, hours, h);
  add(h > 0, minutes, m);
  add(m > 0, secs, s);
  add(s > 0, fraction, f);
  *out = Widen(text.c_str());
  return out;
}

size_t FormatDecimals(char16_t* out, size_t capacity, std::u16string_view pattern,
                      std::initializer_list<int64_t> values) {
  if (out == nullptr || capacity == 0) return 0;
  size_t n = 0;
  const auto put = [&](char16_t c) {
    // One slot is kept for the terminator. Text that does not fit is dropped, so the result counts
    // the units stored, not those wanted.
    if (n + 1 < capacity) out[n++] = c;
  };
  const int64_t* next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Once the values run out, a further "%d" is copied as it stands: "%d/%d" with only 3 gives
    // "3/%d".
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u'd' && next != values.end()) {
      char digits[24];
      std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(*next++));
      for (const char* d = digits; *d != '\0'; ++d) put(static_cast<char16_t>(*d));
      ++i;
    } else {
      put(pattern[i]);
    }
  }
  out[n] = u'\0';
  return n;
}

void TrimWideSpaces(char16_t* text) {
  if (text == nullptr) return;
  const auto isSpace = [](char16_t c) { return c == u' ' || c == u'\u3000'; };
  size_t length = std::char_traits<char16_t>::length(text);
  size_t start = 0;
  while (start < length && isSpace(text[start])) ++start;
  while (length > start && isSpace(text[length - 1])) --length;
  // The ranges may overlap, which `move` allows. Text of spaces alone has start equal to length,
  // so nothing moves and the string becomes empty.
  std::char_traits<char16_t>::move(text, text + start, length - start);
  text[length - start] = u'\0';
}
