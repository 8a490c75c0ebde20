// Shared parameters of the page requests (see request_form.h).
#include "service/src/request_form.h"

#include <cstring>

int AddPostParams(CHttp& http, const FormParams& params) {
  for (const FormParam& param : params) {
    const void* data = param.isFile ? static_cast<const void*>(param.file.data()) : nullptr;
    // An empty file part still is a file part: the data pointer must not be null.
    static const uint8_t kNothing = 0;
    if (param.isFile && data == nullptr) data = &kNothing;
    // For a parameter that is not a file, the span is empty, so the size passed is 0 and the data
    // pointer stays null.
    if (http.AddPostParam(static_cast<uint32_t>(param.file.size()), param.value.c_str(), param.name, data) == 0) {
      return 0;
    }
  }
  // Reached only once every parameter has been accepted; a refusal returns earlier and leaves the
  // body unclosed.
  return http.EndPostData();
}

int AddQueryParams(CHttp& http, const FormParams& params) {
  for (const FormParam& param : params) {
    if (http.AddQueryParam(param.value.c_str(), param.name) == 0) return 0;
  }
  return 1;
}

std::string Decimal(int64_t value) { return std::to_string(value); }

std::string FieldText(std::span<const char> field) {
  // A field filled to its last byte has no zero, so the search is bounded by the field size and
  // the whole field is then taken.
  const void* zero = std::memchr(field.data(), 0, field.size());
  const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - field.data()) : field.size();
  return std::string(field.data(), n);
}

int32_t ReadAnswerCode(std::string_view line, int32_t emptyCode, int32_t notDigitCode) {
  if (line.empty()) return emptyCode;
  for (const char c : line) {
    if (c < '0' || c > '9') return notDigitCode;
  }
  // The digit check has already covered the whole line, so "12x45" gives notDigitCode, while
  // "0007" gives 9999 although its value is 7. At most three digits get past here, so the sum
  // cannot exceed 999 or overflow.
  if (line.size() >= 4) return 9999;
  int32_t value = 0;
  for (const char c : line) value = value * 10 + (c - '0');
  return value;
}
