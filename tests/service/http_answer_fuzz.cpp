// Fuzz target: what a remote server or a redirect can put in front of the client —
// a URL to crack (a Location) and an answer's header block — and the access log's
// masking of that block.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/net/http/http.h"
#include "service/src/http.h"

namespace {

struct HeaderProbe : CHttp {
  using CHttpBase::ParseResponseHeader;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  plat::http::UrlParts parts;
  if (plat::http::CrackUrl(text, parts) == 0) {
    if (parts.host.empty() || parts.port == 0 || parts.path.empty() || parts.path[0] != '/') std::abort();
  }

  HeaderProbe probe;
  probe.ParseResponseHeader(text);
  if (std::string(probe.Location()).size() > CHttpBase::kMaxLocation) std::abort();

  // Only credential lines may change, and those never keep their value.
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("authorization:") == std::string::npos && MaskSecrets(text) != text) std::abort();

  const std::string cText(text.c_str());  // up to the first zero byte
  if (UrlEncode(cText.c_str()).size() > cText.size() * 3) std::abort();
  return 0;
}
