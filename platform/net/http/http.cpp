// The HTTP layer over libcurl. libcurl makes the connection: name resolution, the
// proxy and its CONNECT tunnel, TLS with its certificate and host name checks. The
// exchange on that connection is our own: the request goes out through
// curl_easy_send and the answer is read through curl_easy_recv by the answer reader
// (http_answer.h), so that each phase keeps a hard deadline on one clock and the
// answer is read as the service's callers expect it.
//
// Index:
//   Errors and clock
//   URL cracking
//   The request head
//   Request: connection, sending, answer
#include "platform/net/http/http.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <mutex>

#include "platform/crypto/crypto.h"
#include "platform/log.h"
#include "platform/net/http/http_answer.h"
#include "platform/win/time.h"

namespace plat::http {

namespace {

// Defaults of the interface the callers were written for.
constexpr uint32_t kDefaultConnectMs = 60000;
constexpr uint32_t kDefaultSendMs = 30000;
constexpr uint32_t kDefaultReceiveMs = 30000;
// The longest single wait, so that a clock put in for a test is looked at often.
constexpr int64_t kWaitSliceMs = 100;

// ---------------------------------------------------------------------------------
// Errors and clock
// ---------------------------------------------------------------------------------

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int64_t MonotonicMs() { return plat::QueryCounter() / (plat::QueryFrequency() / 1000); }

uint32_t MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_UNSUPPORTED_PROTOCOL: return kErrorUnrecognizedScheme;
    case CURLE_URL_MALFORMAT: return kErrorInvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY: return kErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return kErrorTimeout;
    case CURLE_OUT_OF_MEMORY: return kErrorNotEnoughMemory;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return kErrorSecureFailure;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return kErrorInvalidServerResponse;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return kErrorConnectionError;
    default: return kErrorInternal;
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// ---------------------------------------------------------------------------------
// URL cracking
// ---------------------------------------------------------------------------------

uint32_t CrackUrl(std::string_view url, UrlParts& out) {
  out = UrlParts{};
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return kErrorInvalidUrl;
  }
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return kErrorInvalidUrl;
  const std::string_view scheme = url.substr(0, colon);
  if (EqualsNoCase(scheme, "https")) {
    out.scheme = Scheme::Https;
  } else if (EqualsNoCase(scheme, "http")) {
    out.scheme = Scheme::Http;
  } else {
    return kErrorUnrecognizedScheme;
  }
  if (url.substr(colon, 3) != "://") return kErrorInvalidUrl;
  std::string_view rest = url.substr(colon + 3);

  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    const size_t sep = userInfo.find(':');
    out.user = std::string(userInfo.substr(0, sep));
    if (sep != std::string_view::npos) out.password = std::string(userInfo.substr(sep + 1));
    authority = authority.substr(at + 1);
  }

  std::string_view portText;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return kErrorInvalidUrl;
    out.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return kErrorInvalidUrl;
      portText = after.substr(1);
    }
  } else {
    const size_t sep = authority.rfind(':');
    out.host = std::string(authority.substr(0, sep));
    if (sep != std::string_view::npos) portText = authority.substr(sep + 1);
  }
  if (out.host.empty()) return kErrorInvalidUrl;

  out.port = out.scheme == Scheme::Https ? 443 : 80;
  if (!portText.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    if (ec != std::errc{} || end != portText.data() + portText.size() || value == 0 || value > 65535) {
      return kErrorInvalidUrl;
    }
    out.port = static_cast<uint16_t>(value);
  }

  // The fragment belongs to the reader of a page, never to the request.
  rest = rest.substr(0, rest.find('#'));
  const size_t query = rest.find('?');
  out.path = std::string(rest.substr(0, query));
  if (out.path.empty()) out.path.assign(1, '/');
  if (query != std::string_view::npos) out.extra = std::string(rest.substr(query));
  return 0;
}

// ---------------------------------------------------------------------------------
// The request head
// ---------------------------------------------------------------------------------

namespace {

// A named proxy is bypassed for plain names of the local network (no dot), as the
// "<local>" bypass list of the callers' proxy setting has it.
bool BypassesProxy(const std::string& host) {
  return host.find('.') == std::string::npos && host.find(':') == std::string::npos;
}

bool UsesProxy(const RequestSpec& spec) { return !spec.proxy.empty() && !BypassesProxy(spec.host); }

// "host" or "[v6]", with ":port" unless it is the scheme's own.
std::string Authority(const RequestSpec& spec) {
  std::string text = spec.host.find(':') != std::string::npos ? '[' + spec.host + ']' : spec.host;
  if (spec.port != (spec.scheme == Scheme::Https ? 443 : 80)) text += ':' + std::to_string(spec.port);
  return text;
}

std::string BasicToken(const RequestSpec& spec) {
  const std::string pair = spec.user + ':' + spec.password;
  const auto bytes = reinterpret_cast<const uint8_t*>(pair.data());
  return plat::Base64Encode({bytes, pair.size()}).value_or("");  // none only for a pair of 1 GiB
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Nothing the caller gives may end a line of the head or split its request line.
bool IsSoundSpec(const RequestSpec& spec) {
  const auto hasControl = [](std::string_view text, bool spaceToo) {
    return std::any_of(text.begin(), text.end(), [spaceToo](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u < 0x20 || u == 0x7F || (spaceToo && u == ' ');
    });
  };
  if (spec.host.empty() || hasControl(spec.host, true) || hasControl(spec.objectPath, true)) return false;
  if (hasControl(spec.userAgent, false)) return false;
  return std::none_of(spec.headers.begin(), spec.headers.end(),
                      [&](const std::string& line) { return line.find_first_of("\r\n") != std::string::npos; });
}

std::string RequestHead(const RequestSpec& spec) {
  std::string target = spec.objectPath.empty() || spec.objectPath[0] != '/' ? "/" + spec.objectPath : spec.objectPath;
  // Plain http through a proxy names the whole URL; https has its tunnel.
  if (UsesProxy(spec) && spec.scheme == Scheme::Http) target = "http://" + Authority(spec) + target;

  std::string head = spec.method == Method::Post ? "POST " : "GET ";
  head += target + " HTTP/1.1\r\nHost: " + Authority(spec) + "\r\n";
  if (spec.useCredentials) head += "Authorization: Basic " + BasicToken(spec) + "\r\n";
  if (!spec.userAgent.empty()) head += "User-Agent: " + spec.userAgent + "\r\n";
  bool hasLength = false;
  for (const std::string& line : spec.headers) {
    hasLength = hasLength || StartsWithNoCase(line, "Content-Length:");
    head += line + "\r\n";
  }
  if (spec.method == Method::Post && !hasLength) head += "Content-Length: " + std::to_string(spec.body.size()) + "\r\n";
  head += "\r\n";
  return head;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Request: connection, sending, answer
// ---------------------------------------------------------------------------------

// The exchange's state. It is the answer reader's byte source: the connection that
// libcurl made, read until a deadline on the request's clock.
struct Request::Impl final : detail::ByteSource {
  RequestSpec spec;
  Clock clock = &MonotonicMs;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_socket_t socket = CURL_SOCKET_BAD;
  char errorText[CURL_ERROR_SIZE] = {};

  std::string connectAnswer;  // what a proxy said to our CONNECT
  std::unique_ptr<detail::MemorySource> proxySource;
  bool proxyAnswered = false;  // the proxy refused the tunnel: its answer is the answer
  std::unique_ptr<detail::AnswerReader> reader;
  uint32_t headError = kErrorInternal;  // ReceiveResponse's outcome until it has one

  ~Impl() override { Close(); }

  void Close() {
    if (easy != nullptr) {
      if (multi != nullptr) curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      easy = nullptr;
    }
    if (multi != nullptr) {
      curl_multi_cleanup(multi);
      multi = nullptr;
    }
    socket = CURL_SOCKET_BAD;
  }

  int64_t Deadline(uint32_t ms, uint32_t defaultMs) const { return clock() + (ms != 0 ? ms : defaultMs); }

  bool Cancelled() const { return spec.cancel && spec.cancel(); }

  // Waits for the socket to be ready for `events`, at most one slice and never past
  // the deadline; the caller looks at the deadline again.
  void Wait(short events, int64_t deadlineMs) const {
    const int64_t left = deadlineMs - clock();
    if (left <= 0) return;
    pollfd entry{socket, events, 0};
    poll(&entry, 1, static_cast<int>(std::min(left, kWaitSliceMs)));  // EINTR: the caller tries again
  }

  uint32_t Read(char* buffer, size_t size, size_t* got, int64_t deadlineMs) override {
    for (;;) {
      if (Cancelled()) return kErrorOperationCancelled;
      if (clock() >= deadlineMs) return kErrorTimeout;
      const CURLcode code = curl_easy_recv(easy, buffer, size, got);
      if (code == CURLE_OK) return 0;
      if (code != CURLE_AGAIN) return Failed(code);
      Wait(POLLIN, deadlineMs);
    }
  }

  uint32_t Write(std::string_view data, int64_t deadlineMs) {
    while (!data.empty()) {
      if (Cancelled()) return kErrorOperationCancelled;
      if (clock() >= deadlineMs) return kErrorTimeout;
      size_t sent = 0;
      const CURLcode code = curl_easy_send(easy, data.data(), data.size(), &sent);
      if (code == CURLE_AGAIN) {
        Wait(POLLOUT, deadlineMs);
      } else if (code != CURLE_OK) {
        return Failed(code);
      }
      data.remove_prefix(sent);
    }
    return 0;
  }

  // The platform number says which kind of failure; the library's text says what
  // exactly (a certificate's subject, a refused address) for whoever debugs.
  uint32_t Failed(CURLcode code) const {
    plat::DebugLog("http: %s: %s\n", curl_easy_strerror(code), errorText);
    return MapCurlError(code);
  }

  static size_t OnConnectHeader(char* data, size_t size, size_t count, void* selfPtr) {
    Impl* self = static_cast<Impl*>(selfPtr);
    const size_t length = size * count;
    // More than a header block can hold is refused when it is read, so keep no more.
    const size_t room = detail::kMaxHeaderBlock + 1 - std::min(self->connectAnswer.size(), detail::kMaxHeaderBlock + 1);
    self->connectAnswer.append(data, std::min(length, room));
    return length;
  }

  uint32_t Configure();
  uint32_t RunConnect(int64_t deadlineMs);
  uint32_t Connected(CURLcode result);
};

uint32_t Request::Impl::Configure() {
  const std::string url = std::string(spec.scheme == Scheme::Https ? "https://" : "http://") + Authority(spec) + "/";
  CURL* e = easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  if (!spec.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, spec.userAgent.c_str());

  // An empty proxy text keeps curl from taking one from the environment, and an empty
  // bypass list keeps the environment's no_proxy from dropping the one we name: the
  // bypass is decided above.
  curl_easy_setopt(e, CURLOPT_PROXY, UsesProxy(spec) ? spec.proxy.c_str() : "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, spec.scheme == Scheme::Https ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnConnectHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);

  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!spec.caFile.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, spec.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);  // that file alone is trusted
  }
  return curl_multi_add_handle(multi, e) == CURLM_OK ? 0 : kErrorInternal;
}

// Runs curl until the connection is up or has failed; the deadline is ours, so the
// whole phase (name, proxy, handshake) ends at one time-out.
uint32_t Request::Impl::RunConnect(int64_t deadlineMs) {
  for (;;) {
    if (Cancelled()) return kErrorOperationCancelled;
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return kErrorInternal;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) return Connected(message->data.result);
    }
    const int64_t left = deadlineMs - clock();
    if (left <= 0) return kErrorTimeout;
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min(left, kWaitSliceMs)), nullptr);
  }
}

uint32_t Request::Impl::Connected(CURLcode result) {
  if (result == CURLE_OK) {
    curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket);
    return socket == CURL_SOCKET_BAD ? kErrorInternal : 0;
  }
  long connectStatus = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
  if (connectStatus >= 300 && !connectAnswer.empty()) {
    // The proxy refused the tunnel. As for plain http through it, its answer is the
    // answer, read like any other; what it said after the header block is not kept.
    proxyAnswered = true;
    proxySource = std::make_unique<detail::MemorySource>(connectAnswer);
    reader = std::make_unique<detail::AnswerReader>(*proxySource);
    headError = reader->ReadHead(INT64_MAX);
    return 0;
  }
  return Failed(result);
}

Request::Request() : m_impl(std::make_unique<Impl>()) {}
Request::~Request() = default;

uint32_t Request::Connect(const RequestSpec& spec) {
  GlobalInitOnce();
  m_impl = std::make_unique<Impl>();  // a request object serves one exchange
  Impl& r = *m_impl;
  r.spec = spec;
  if (spec.clock != nullptr) r.clock = spec.clock;
  if (!IsSoundSpec(spec)) return kErrorInvalidUrl;
  r.multi = curl_multi_init();
  r.easy = curl_easy_init();
  if (r.multi == nullptr || r.easy == nullptr) return kErrorNotEnoughMemory;
  if (const uint32_t error = r.Configure(); error != 0) return error;
  return r.RunConnect(r.Deadline(spec.timeouts.connectMs, kDefaultConnectMs));
}

uint32_t Request::Send() {
  Impl& r = *m_impl;
  if (r.proxyAnswered) return 0;  // nothing goes to a proxy that refused the tunnel
  if (r.socket == CURL_SOCKET_BAD) return kErrorInternal;
  const int64_t deadline = r.Deadline(r.spec.timeouts.sendMs, kDefaultSendMs);
  if (const uint32_t error = r.Write(RequestHead(r.spec), deadline); error != 0) return error;
  return r.spec.method == Method::Post ? r.Write(r.spec.body, deadline) : 0;
}

uint32_t Request::ReceiveResponse() {
  Impl& r = *m_impl;
  if (r.proxyAnswered) return r.headError;
  if (r.socket == CURL_SOCKET_BAD) return kErrorInternal;
  r.reader = std::make_unique<detail::AnswerReader>(r);
  r.headError = r.reader->ReadHead(r.Deadline(r.spec.timeouts.receiveMs, kDefaultReceiveMs));
  return r.headError;
}

const std::string& Request::RawHeaders() const {
  static const std::string kNone;
  return m_impl->reader ? m_impl->reader->Headers() : kNone;
}

uint32_t Request::ReadBody(const BodySink& sink) {
  Impl& r = *m_impl;
  if (!r.reader || r.headError != 0) return kErrorInternal;
  if (r.proxyAnswered) return 0;
  std::string piece;
  for (;;) {
    if (r.Cancelled()) return kErrorOperationCancelled;
    const uint32_t error = r.reader->ReadPiece(&piece, r.Deadline(r.spec.timeouts.receiveMs, kDefaultReceiveMs));
    if (error != 0) return error;
    if (piece.empty() || sink(piece.data(), piece.size()) != SinkResult::Continue) return 0;
  }
}

void Request::Close() { m_impl->Close(); }

}  // namespace plat::http
