// Number and time formatting for the result, ranking and profile screens: an integer
// with its digits grouped in threes, a duration in seconds as hour, minute, second and
// fraction fields, and decimal numbers put into a text the way "%d" does. All write
// UTF-16 text for DrawText; TrimWideSpaces trims such a text. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// "-1,234,567"; with dot grouping "1.234.567". `appendDecimalPoint` adds "." (or ","
// with dot grouping). Replaces *out and returns it.
std::u16string* FormatThousands(std::u16string* out, int64_t value, bool appendDecimalPoint, bool dotGrouping);

// Fields of the given digit counts (0 or less leaves a field out, more than 8 counts
// as 8), joined by ":". The leading field is not reduced; when it overflows its width
// every field shows its maximum. Replaces *out and returns it.
std::u16string* FormatDuration(std::u16string* out, double seconds, int32_t hourDigits, int32_t minuteDigits,
                               int32_t secondDigits, int32_t fractionDigits);

// The pattern with each "%d" replaced, in order, by the next value in decimal (a "%d"
// left without a value stays as it is), into `out`: at most capacity - 1 code units and
// a terminating zero (nothing without room for the zero). Returns the units written.
// Allocates nothing, so a scene may format its texts every frame.
size_t FormatDecimals(char16_t* out, size_t capacity, std::u16string_view pattern,
                      std::initializer_list<int64_t> values);
template <size_t N>
size_t FormatDecimals(char16_t (&out)[N], std::u16string_view pattern, std::initializer_list<int64_t> values) {
  return FormatDecimals(out, N, pattern, values);
}

// Removes ASCII spaces and ideographic spaces (U+3000) from both ends of a
// zero-terminated text, in place.
void TrimWideSpaces(char16_t* text);
