// What the request functions of the card, income, ranking, global-address,
// response-time and upload pages share: their parameters as an ordered list, added to
// a request's query or body in that order, and the first line of the card and ranking
// answers.
//
// Any thread; nothing here holds state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/src/http.h"

// One parameter. A file part (multipart bodies only) carries `file` and is named in
// the form by `value`.
struct FormParam {
  const char* name;
  std::string value;
  bool isFile = false;
  std::span<const uint8_t> file = {};
};
using FormParams = std::vector<FormParam>;

// Adds every parameter, in order, to the body (AddPostParam), then closes a multipart
// body. 1, or 0 when one is refused.
[[nodiscard]] int AddPostParams(CHttp& http, const FormParams& params);
// Adds every parameter, in order, to the query string. 1, or 0 when one is refused.
[[nodiscard]] int AddQueryParams(CHttp& http, const FormParams& params);

// A number as the requests send it ("%d").
std::string Decimal(int64_t value);

// The text of a fixed field that may be zero-filled: up to its first zero.
std::string FieldText(std::span<const char> field);

// The code of an answer's first line: `emptyCode` for an empty line; else 9999 for 4
// characters or more; then `notDigitCode` when any character is not a decimal digit
// (this wins over 9999); else the line's decimal value.
int32_t ReadAnswerCode(std::string_view line, int32_t emptyCode, int32_t notDigitCode);

// The longest line the card and ranking answers are read by.
inline constexpr size_t kMaxAnswerLine = 256;
