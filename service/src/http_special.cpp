// The pass-through request (see http_special.h).
#include "service/src/http_special.h"

#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/reply_payloads.h"
#include "platform/net/http/http.h"
#include "service/src/remote_servers.h"
#include "service/src/service_config.h"

namespace {

// Carries out one request for the game and turns whatever happens into a single stored result. Get
// and Post set the method and meet in Send, which runs SetRequest, Transmit and ReceiveResponse in
// that order and stops at the first that returns 0. A failing step leaves an error through
// AllocResult, a received answer is stored with its status, and ResultPayload encodes what was
// kept. Both kinds of result carry the block's tag.
constexpr uint32_t kErrorInvalidParameter = 87;
// The reply's fixed part: the answer's body must fit one pipe message behind it.
constexpr uint32_t kResultFixedSize = HttpAccessResult::kBodyOffset + HttpAccessResult::kTrailerSize;

}  // namespace

HttpSpecial::HttpSpecial() { m_maxMemoryBody = kMaxPipePayload - kResultFixedSize; }

int HttpSpecial::SetRequest(const HttpAccessBlock& block) {
  const int32_t tag = static_cast<int32_t>(block.tag);
  if (const uint32_t level = GetServiceConfig().LogLevel; level != 0) OpenTrace(level);
  // A negative time-out would be taken as almost 50 days by the transport, on the
  // command thread: the usual one instead.
  SetTimeout(static_cast<uint32_t>(block.timeoutMs < 0 ? kPassThroughDefaultTimeoutMs : block.timeoutMs));

  std::string url(block.url);
  // The URL becomes a parameter of the proxy page's own URL, so the longer text must fit pageUrl.
  // A failed build is reported as an insufficient buffer.
  if (block.viaProxyPage != 0) {
    char pageUrl[CHttpBase::kMaxObjectPath + 1];
    if (BuildProxyPageUrl(GetRemoteServerConfig(), url.c_str(), pageUrl, sizeof pageUrl) == 0) {
      AllocResult(plat::http::kErrorInsufficientBuffer, "WinHttpCrackUrl()", tag);
      return 0;
    }
    url = pageUrl;
  }
  if (SetUrl(url.c_str()) == 0) {
    // No call name is passed, so AllocResult leaves the error already held by the request as it
    // is.
    AllocResult(ErrorCode(), nullptr, tag);
    return 0;
  }
  // A direct request goes to the port the game names (a port of 0 names none).
  if (block.viaProxyPage == 0 && block.port != 0) m_port = block.port;
  if (!block.proxyName.empty() && SetProxy(std::string(block.proxyName).c_str(), block.proxyPort) == 0) {
    AllocResult(kErrorInvalidParameter, "WinHttpOpen()", tag);
    return 0;
  }
  // An empty user name means no credentials, even when the block holds a password.
  if (!block.userName.empty() &&
      SetCredentials(std::string(block.userName).c_str(), std::string(block.password).c_str()) == 0) {
    AllocResult(kErrorInvalidParameter, "WinHttpSetCredentials()", tag);
    return 0;
  }
  return 1;
}

int HttpSpecial::Send(const HttpAccessBlock& block, const std::string& headerText, std::string body) {
  const int32_t tag = static_cast<int32_t>(block.tag);
  if (SetRequest(block) == 0) return 0;
  if (Transmit(headerText, std::move(body)) == 0) {
    AllocResult(ErrorCode(), nullptr, tag);
    return 0;
  }
  return ReceiveResponse(tag);
}

int HttpSpecial::Get(const HttpAccessBlock& block) {
  SetMethod(kGet);
  return Send(block, "", "");
}

int HttpSpecial::Post(const HttpPostPayload& request) {
  SetMethod(kPost);
  // The length is given explicitly, so zero bytes inside the body are sent too.
  return Send(request.block, std::string(request.headerText),
              std::string(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
}

int HttpSpecial::ReceiveResponse(int32_t tag) {
  if (CHttpBase::ReceiveResponse() == 0) {
    AllocResult(ErrorCode(), nullptr, tag);
    return 0;
  }
  Result result;
  // Longer headers are cut, leaving one byte of the reply's field for a terminator.
  result.header = RawHeaders().substr(0, HttpAccessResult::kHeaderSize - 1);
  result.status = static_cast<int32_t>(Status());
  result.tag = tag;
  if (Answer() != nullptr) result.body.assign(Answer(), AnswerSize());
  m_result = std::move(result);
  return 1;
}

void HttpSpecial::AllocResult(uint32_t errorCode, const char* callName, int32_t tag) {
  // Runs before the check for an existing result: a later error still becomes the request's error,
  // while the game is told the first.
  if (callName != nullptr) SetError(callName, errorCode);
  if (m_result) return;
  Result result;
  result.error = static_cast<int32_t>(errorCode);
  result.tag = tag;
  m_result = std::move(result);
}

std::vector<uint8_t> HttpSpecial::ResultPayload() const {
  if (!m_result) return {};
  HttpAccessResult reply;
  reply.header = m_result->header;
  reply.status = m_result->status;
  reply.error = m_result->error;
  reply.tag = m_result->tag;
  // Points into m_result, whose bytes stay in place until Encode has returned.
  reply.body = {reinterpret_cast<const uint8_t*>(m_result->body.data()), m_result->body.size()};
  return reply.Encode();
}
