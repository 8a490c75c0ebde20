// Fuzz target: what a remote server or a redirect can put in front of the client —
// a URL to crack (a Location), a whole answer as the transport reads it (split into
// reads of a size the input picks), an answer's header block as the client parses
// it — and the access log's masking of that block.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/net/http/http.h"
#include "platform/net/http/http_answer.h"
#include "service/src/http.h"

namespace {

struct HeaderProbe : CHttp {
  using CHttpBase::ParseResponseHeader;
};

// Reads the answer; aborts when what comes out breaks a promise of the reader.
void ReadAnswer(const std::string& text) {
  using namespace plat::http::detail;
  MemorySource source(text, 1 + text.size() % 17);
  AnswerReader reader(source);
  if (reader.ReadHead(INT64_MAX) != 0) return;
  const std::string& headers = reader.Headers();
  const bool ended = headers.size() >= 4 && headers.compare(headers.size() - 4, 4, "\r\n\r\n") == 0;
  if (headers.size() > kMaxHeaderBlock || !ended) std::abort();
  for (size_t at = headers.find('\n'); at != std::string::npos; at = headers.find('\n', at + 1)) {
    if (at == 0 || headers[at - 1] != '\r') std::abort();  // every line ends in CRLF
  }
  std::string piece;
  size_t body = 0;
  while (reader.ReadPiece(&piece, INT64_MAX) == 0 && !piece.empty()) {
    if (piece.size() > kBodyPiece) std::abort();
    body += piece.size();
    if (body > text.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  plat::http::UrlParts parts;
  if (plat::http::CrackUrl(text, parts) == 0) {
    if (parts.host.empty() || parts.port == 0 || parts.path.empty() || parts.path[0] != '/') std::abort();
  }

  ReadAnswer(text);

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
