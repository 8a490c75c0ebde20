// Text conversions over glibc iconv. Each thread keeps its own converters (iconv
// descriptors carry shift state and are not thread-safe), opened on first use.
#include "platform/text.h"

#include <bit>
#include <cstdint>
#include <algorithm>
#include <type_traits>
#include <cerrno>
#include <iconv.h>

namespace plat {
namespace {

constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

enum Conv { kCp932ToUtf16, kUtf16ToCp932, kUtf8ToUtf16, kUtf16ToUtf8, kCp932ToUtf8, kUtf8ToCp932, kConvCount };

struct ConvSpec {
  const char* to;
  const char* from;
};

const ConvSpec kSpecs[kConvCount] = {
    {kUtf16, "CP932"}, {"CP932", kUtf16}, {kUtf16, "UTF-8"}, {"UTF-8", kUtf16}, {"UTF-8", "CP932"}, {"CP932", "UTF-8"},
};

class Converters {
 public:
  ~Converters() {
    for (iconv_t cd : cds_) {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }
  iconv_t Get(Conv c) {
    if (cds_[c] == reinterpret_cast<iconv_t>(-1)) cds_[c] = iconv_open(kSpecs[c].to, kSpecs[c].from);
    return cds_[c];
  }

 private:
  iconv_t cds_[kConvCount] = {reinterpret_cast<iconv_t>(-1), reinterpret_cast<iconv_t>(-1),
                              reinterpret_cast<iconv_t>(-1), reinterpret_cast<iconv_t>(-1),
                              reinterpret_cast<iconv_t>(-1), reinterpret_cast<iconv_t>(-1)};
};

thread_local Converters t_converters;

// Converts `inBytes` bytes; appends the output to `out` (whose unit is `Unit`).
// Stops at the first bad unit and reports its byte offset.
template <typename OutString>
TextResult Run(Conv conv, const char* in, size_t inBytes, OutString& out) {
  using Unit = typename OutString::value_type;
  out.clear();
  TextResult result;
  iconv_t cd = t_converters.Get(conv);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    result.status = TextStatus::Invalid;
    return result;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state

  char* src = const_cast<char*>(in);  // iconv's prototype is not const-correct
  size_t srcLeft = inBytes;
  char buffer[1024];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const size_t produced = sizeof buffer - dstLeft;
    out.append(reinterpret_cast<const Unit*>(buffer), produced / sizeof(Unit));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    result.status = errno == EINVAL ? TextStatus::Truncated : TextStatus::Invalid;
    result.errorOffset = static_cast<size_t>(src - in);
    return result;
  }
  return result;
}

TextResult InUnits(TextResult r, size_t unitSize) {
  r.errorOffset /= unitSize;
  return r;
}

}  // namespace

TextResult Cp932ToUtf16(std::string_view in, std::u16string& out) {
  return Run(kCp932ToUtf16, in.data(), in.size(), out);
}
TextResult Utf16ToCp932(std::u16string_view in, std::string& out) {
  return InUnits(Run(kUtf16ToCp932, reinterpret_cast<const char*>(in.data()), in.size() * 2, out), 2);
}
TextResult Utf8ToUtf16(std::string_view in, std::u16string& out) {
  return Run(kUtf8ToUtf16, in.data(), in.size(), out);
}
TextResult Utf16ToUtf8(std::u16string_view in, std::string& out) {
  return InUnits(Run(kUtf16ToUtf8, reinterpret_cast<const char*>(in.data()), in.size() * 2, out), 2);
}
TextResult Cp932ToUtf8(std::string_view in, std::string& out) { return Run(kCp932ToUtf8, in.data(), in.size(), out); }
TextResult Utf8ToCp932(std::string_view in, std::string& out) { return Run(kUtf8ToCp932, in.data(), in.size(), out); }

// ---------------------------------------------------------------------------------
// Lossy forms
// ---------------------------------------------------------------------------------

namespace {

// How many input units the character at the start of `rest` spans, when the
// conversion stopped there: a whole character that the target lacks is skipped at
// once (one '?'), a broken sequence one unit at a time.
size_t Cp932Span(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  if (!isLead || rest.size() < 2) return 1;
  const auto trail = static_cast<unsigned char>(rest[1]);
  return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC) ? 2 : 1;
}

// The length of the well-formed UTF-8 sequence at the start of `rest`, or 1 when none
// starts there (overlong forms, surrogates and values past U+10FFFF are not well-formed).
size_t Utf8Span(std::string_view rest) {
  const auto b0 = static_cast<unsigned char>(rest[0]);
  size_t length;
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
  } else return 1;
  if (rest.size() < length) return 1;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(rest[i]);
    if ((b & 0xC0) != 0x80) return 1;
    value = (value << 6) | (b & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  return length;
}

size_t Utf16Span(std::u16string_view rest) {
  const bool pair = rest.size() >= 2 && rest[0] >= 0xD800 && rest[0] <= 0xDBFF && rest[1] >= 0xDC00 && rest[1] <= 0xDFFF;
  return pair ? 2 : 1;
}

template <typename Unit>
bool IsAsciiUnit(Unit unit) {
  return static_cast<std::make_unsigned_t<Unit>>(unit) < 0x80;
}

// Where the run of non-ASCII characters starting at `start` ends. In code page 932 a
// trail byte may look like ASCII, so the run is walked character by character.
size_t Cp932RunEnd(std::string_view in, size_t start) {
  size_t i = start;
  while (i < in.size() && !IsAsciiUnit(in[i])) i += std::min(Cp932Span(in.substr(i)), in.size() - i);
  return i;
}
template <typename View>
size_t UnitRunEnd(View in, size_t start) {
  size_t i = start;
  while (i < in.size() && !IsAsciiUnit(in[i])) ++i;
  return i;
}

// Converts piece by piece, putting '?' for each character or broken unit it stops at.
template <typename OutString, typename View, typename Convert, typename Span>
void ConvertRun(View in, Convert convert, Span span, OutString& result, OutString& part) {
  while (true) {
    const TextResult r = convert(in, part);
    result += part;
    if (r.ok()) return;
    result += static_cast<typename OutString::value_type>('?');
    in.remove_prefix(r.errorOffset + span(in.substr(r.errorOffset)));
  }
}

// ASCII is the same in all three encodings (code page 932 keeps 0x5C and 0x7E as
// backslash and tilde), so it is copied as it stands and only the runs of other
// characters go through the converter: texts such as XML replies are mostly markup.
template <typename OutString, typename View, typename Convert, typename Span, typename RunEnd>
OutString Lossy(View in, Convert convert, Span span, RunEnd runEnd) {
  OutString result, part;
  result.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    size_t end = i;
    while (end < in.size() && IsAsciiUnit(in[end])) ++end;
    result.append(in.begin() + i, in.begin() + end);
    i = end;
    if (i == in.size()) break;
    end = runEnd(in, i);
    ConvertRun(in.substr(i, end - i), convert, span, result, part);
    i = end;
  }
  return result;
}

}  // namespace

std::u16string Cp932ToUtf16Lossy(std::string_view in) {
  return Lossy<std::u16string>(in, Cp932ToUtf16, Cp932Span, Cp932RunEnd);
}
std::string Utf16ToCp932Lossy(std::u16string_view in) {
  return Lossy<std::string>(in, Utf16ToCp932, Utf16Span, UnitRunEnd<std::u16string_view>);
}
std::string Cp932ToUtf8Lossy(std::string_view in) {
  return Lossy<std::string>(in, Cp932ToUtf8, Cp932Span, Cp932RunEnd);
}
std::string Utf8ToCp932Lossy(std::string_view in) {
  return Lossy<std::string>(in, Utf8ToCp932, Utf8Span, UnitRunEnd<std::string_view>);
}
std::u16string Utf8ToUtf16Lossy(std::string_view in) {
  return Lossy<std::u16string>(in, Utf8ToUtf16, Utf8Span, UnitRunEnd<std::string_view>);
}
std::string Utf16ToUtf8Lossy(std::u16string_view in) {
  return Lossy<std::string>(in, Utf16ToUtf8, Utf16Span, UnitRunEnd<std::u16string_view>);
}

}  // namespace plat
