// Number and time formatting for the result, ranking and profile screens: an integer
// with its digits grouped in threes, and a duration in seconds as hour, minute, second
// and fraction fields. Both write UTF-16 text for DrawText. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

// "-1,234,567"; with dot grouping "1.234.567". `appendDecimalPoint` adds "." (or ","
// with dot grouping). Replaces *out and returns it.
std::u16string* FormatThousands(std::u16string* out, int64_t value, bool appendDecimalPoint, bool dotGrouping);

// Fields of the given digit counts (0 or less leaves a field out, more than 8 counts
// as 8), joined by ":". The leading field is not reduced; when it overflows its width
// every field shows its maximum. Replaces *out and returns it.
std::u16string* FormatDuration(std::u16string* out, double seconds, int32_t hourDigits, int32_t minuteDigits,
                               int32_t secondDigits, int32_t fractionDigits);
