// Text conversions over glibc iconv. Each thread keeps its own converters (iconv
// descriptors carry shift state and are not thread-safe), opened on first use.
#include "platform/text.h"

#include <bit>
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
    {kUtf16, "CP932"}, {"CP932", kUtf16}, {kUtf16, "UTF-8"},
    {"UTF-8", kUtf16}, {"UTF-8", "CP932"}, {"CP932", "UTF-8"},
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
TextResult Cp932ToUtf8(std::string_view in, std::string& out) {
  return Run(kCp932ToUtf8, in.data(), in.size(), out);
}
TextResult Utf8ToCp932(std::string_view in, std::string& out) {
  return Run(kUtf8ToCp932, in.data(), in.size(), out);
}

std::u16string Cp932ToUtf16Lossy(std::string_view in) {
  std::u16string result, part;
  while (true) {
    const TextResult r = Cp932ToUtf16(in, part);
    result += part;
    if (r.ok()) return result;
    result += u'?';
    if (r.status == TextStatus::Truncated) return result;
    in.remove_prefix(r.errorOffset + 1);
  }
}

std::string Utf16ToUtf8Lossy(std::u16string_view in) {
  std::string result, part;
  while (true) {
    const TextResult r = Utf16ToUtf8(in, part);
    result += part;
    if (r.ok()) return result;
    result += '?';
    if (r.status == TextStatus::Truncated) return result;
    in.remove_prefix(r.errorOffset + 1);
  }
}

}  // namespace plat
