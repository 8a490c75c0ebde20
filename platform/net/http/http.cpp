// The HTTP layer over libcurl. One easy handle per request, driven through a multi
// handle of its own so that the caller's three steps (send, receive the header
// block, read the body) each run the transfer only as far as they need and each
// keeps its own time-out. Body bytes are buffered up to a bound; beyond it the
// transfer is paused until the reader has taken them.
#include "platform/net/http/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include "platform/log.h"
#include "platform/win/time.h"

namespace plat::http {

namespace {

// The answer's header block is refused beyond this size; the client's own limit is
// far below it, this only keeps a hostile server from filling memory.
constexpr size_t kMaxHeaderBlock = 64 * 1024;
// Body bytes held between two reads before the transfer pauses.
constexpr size_t kMaxPendingBody = 64 * 1024;
// Defaults of the platform the callers were written for.
constexpr uint32_t kDefaultConnectMs = 60000;
constexpr uint32_t kDefaultSendMs = 30000;
constexpr uint32_t kDefaultReceiveMs = 30000;

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int64_t NowMs() { return plat::QueryCounter() / (plat::QueryFrequency() / 1000); }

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
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return kErrorInvalidServerResponse;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return kErrorConnectionError;
    default: return kErrorInternal;
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The status number of a header block's first line, or 0.
int StatusOf(std::string_view block) {
  const size_t space = block.find(' ');
  if (block.substr(0, 5) != "HTTP/" || space == std::string_view::npos) return 0;
  int status = 0;
  const char* first = block.data() + space + 1;
  std::from_chars(first, block.data() + block.size(), status);
  return status;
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
// Request
// ---------------------------------------------------------------------------------

struct Request::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};

  Timeouts timeouts;
  curl_off_t uploadSize = 0;

  bool connected = false;      // the connection (tunnel and TLS included) is up
  bool headersDone = false;    // the final header block is complete
  bool headerOverflow = false;
  bool finished = false;       // the transfer ended, with `result`
  CURLcode result = CURLE_OK;
  bool paused = false;
  curl_off_t uploaded = 0;
  curl_off_t downloaded = 0;
  int64_t lastProgressMs = 0;

  std::string block;           // header block being received
  std::string headers;         // the final header block
  std::string pending;         // body bytes not yet handed to the reader

  ~Impl() { Close(); }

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
    curl_slist_free_all(headerList);
    headerList = nullptr;
  }

  void Progress() { lastProgressMs = NowMs(); }

  static int OnPrereq(void* self, char*, char*, int, int) {
    static_cast<Impl*>(self)->connected = true;
    return CURL_PREREQFUNC_OK;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* selfPtr) {
    Impl* self = static_cast<Impl*>(selfPtr);
    const size_t length = size * count;
    self->Progress();
    if (self->block.size() + length > kMaxHeaderBlock) {
      self->headerOverflow = true;
      return 0;  // aborts the transfer
    }
    self->block.append(data, length);
    const std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
      const int status = StatusOf(self->block);
      if (status >= 100 && status < 200) {
        self->block.clear();  // an interim answer: the real one follows
      } else {
        self->headers = std::move(self->block);
        self->block.clear();
        self->headersDone = true;
      }
    }
    return length;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* selfPtr) {
    Impl* self = static_cast<Impl*>(selfPtr);
    if (self->pending.size() >= kMaxPendingBody) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again after the resume
    }
    self->pending.append(data, size * count);
    self->Progress();
    return size * count;
  }

  static int OnTransferInfo(void* selfPtr, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    Impl* self = static_cast<Impl*>(selfPtr);
    if (ulnow != self->uploaded || dlnow != self->downloaded) {
      self->uploaded = ulnow;
      self->downloaded = dlnow;
      self->Progress();
    }
    return 0;
  }

  // Runs the transfer until `done` holds or it ends. `idleLimitMs` bounds the time
  // without any progress (0: no bound of our own). 0 or a platform error.
  template <typename Done>
  uint32_t Drive(Done done, uint32_t idleLimitMs) {
    Progress();
    for (;;) {
      if (done()) return 0;
      if (finished) return FinishedError();
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) return kErrorInternal;
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          finished = true;
          result = msg->data.result;
          // The platform number says which kind of failure; the library's text says
          // what exactly (a certificate's subject, a refused address) for whoever debugs.
          if (result != CURLE_OK) plat::DebugLog("http: %s: %s\n", curl_easy_strerror(result), errorText);
        }
      }
      if (done()) return 0;
      if (finished) return FinishedError();
      int waitMs = 100;
      if (idleLimitMs != 0) {
        const int64_t left = lastProgressMs + idleLimitMs - NowMs();
        if (left <= 0) return kErrorTimeout;
        waitMs = static_cast<int>(std::min<int64_t>(left, waitMs));
      }
      curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
  }

  uint32_t FinishedError() const {
    if (headerOverflow) return kErrorHeaderSizeOverflow;
    if (result != CURLE_OK) return MapCurlError(result);
    return 0;
  }

  uint32_t Configure(const RequestSpec& spec);
};

namespace {

// A named proxy is bypassed for plain names of the local network (no dot), as the
// design's "<local>" bypass list has it.
bool BypassesProxy(const std::string& host) {
  return host.find('.') == std::string::npos && host.find(':') == std::string::npos;
}

std::string BuildUrl(const RequestSpec& spec) {
  std::string url = spec.scheme == Scheme::Https ? "https://" : "http://";
  if (spec.host.find(':') != std::string::npos) {
    url += '[' + spec.host + ']';
  } else {
    url += spec.host;
  }
  url += ':' + std::to_string(spec.port);
  if (spec.objectPath.empty() || spec.objectPath[0] != '/') url += '/';
  url += spec.objectPath;
  return url;
}

}  // namespace

uint32_t Request::Impl::Configure(const RequestSpec& spec) {
  timeouts = spec.timeouts;
  const std::string url = BuildUrl(spec);
  CURL* e = easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
  if (!spec.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, spec.userAgent.c_str());

  // An empty proxy text also keeps curl from taking one from the environment.
  const bool useProxy = !spec.proxy.empty() && !BypassesProxy(spec.host);
  curl_easy_setopt(e, CURLOPT_PROXY, useProxy ? spec.proxy.c_str() : "");
  curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!spec.caFile.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, spec.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);  // that file alone is trusted
  }

  if (spec.useCredentials) {
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_USERNAME, spec.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, spec.password.c_str());
  }

  // Only the headers the caller names: no "Accept", no "Expect: 100-continue".
  headerList = curl_slist_append(headerList, "Accept:");
  headerList = curl_slist_append(headerList, "Expect:");
  for (const std::string& line : spec.headers) {
    if (line.find_first_of("\r\n") != std::string::npos) return kErrorInvalidUrl;
    headerList = curl_slist_append(headerList, line.c_str());
  }
  if (headerList == nullptr) return kErrorNotEnoughMemory;
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList);

  if (spec.method == Method::Post) {
    uploadSize = static_cast<curl_off_t>(spec.body.size());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, uploadSize);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, spec.body.data());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }

  const uint32_t connectMs = spec.timeouts.connectMs != 0 ? spec.timeouts.connectMs : kDefaultConnectMs;
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs + spec.timeouts.resolveMs));

  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::OnPrereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::OnTransferInfo);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  return 0;
}

Request::Request() : m_impl(std::make_unique<Impl>()) {}
Request::~Request() = default;

uint32_t Request::Send(const RequestSpec& spec) {
  GlobalInitOnce();
  m_impl = std::make_unique<Impl>();  // a request object serves one exchange
  Impl& r = *m_impl;
  r.multi = curl_multi_init();
  r.easy = curl_easy_init();
  if (r.multi == nullptr || r.easy == nullptr) return kErrorNotEnoughMemory;
  if (const uint32_t error = r.Configure(spec); error != 0) return error;
  if (curl_multi_add_handle(r.multi, r.easy) != CURLM_OK) return kErrorInternal;
  // The connect time-out is curl's own; the loop only waits for the connection.
  return r.Drive([&r] { return r.connected || r.headersDone; }, 0);
}

uint32_t Request::ReceiveResponse() {
  Impl& r = *m_impl;
  if (r.easy == nullptr) return kErrorInternal;
  const uint32_t sendMs = r.timeouts.sendMs != 0 ? r.timeouts.sendMs : kDefaultSendMs;
  const uint32_t receiveMs = r.timeouts.receiveMs != 0 ? r.timeouts.receiveMs : kDefaultReceiveMs;
  // Sending the body is bounded by the send time-out; waiting for the answer by the
  // receive time-out. The limit that applies is the one of the phase in progress.
  uint32_t error = r.Drive([&r] { return r.headersDone || r.uploaded >= r.uploadSize; }, sendMs);
  if (error == 0 && !r.headersDone) error = r.Drive([&r] { return r.headersDone; }, receiveMs);
  if (error != 0) return error;
  return r.headersDone ? 0 : kErrorInvalidServerResponse;
}

const std::string& Request::RawHeaders() const { return m_impl->headers; }

uint32_t Request::ReadBody(const BodySink& sink) {
  Impl& r = *m_impl;
  if (r.easy == nullptr || !r.headersDone) return kErrorInternal;
  const uint32_t receiveMs = r.timeouts.receiveMs != 0 ? r.timeouts.receiveMs : kDefaultReceiveMs;
  for (;;) {
    if (!r.pending.empty()) {
      const SinkResult next = sink(r.pending.data(), r.pending.size());
      r.pending.clear();
      if (r.paused) {
        r.paused = false;
        curl_easy_pause(r.easy, CURLPAUSE_CONT);
      }
      if (next != SinkResult::Continue) return 0;
      continue;
    }
    if (r.finished) return r.FinishedError();
    const uint32_t error = r.Drive([&r] { return !r.pending.empty(); }, receiveMs);
    if (error != 0) return error;
  }
}

void Request::Close() { m_impl->Close(); }

}  // namespace plat::http
