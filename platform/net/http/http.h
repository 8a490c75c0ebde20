// The HTTP layer: one HTTP/1.1 exchange with a remote server, in the steps that the
// service's HTTP client (service/src/http.h) takes (connect, send the request, receive
// the answer's header block, read the body), standing for the Windows HTTP interface
// whose error numbers the service and the game report.
//
// What it promises:
//   - only http and https; a URL of any other scheme is refused when it is cracked;
//   - no redirect is followed here (the caller's request procedure does that);
//   - a proxy only when the caller names one: proxies from the environment
//     (http_proxy, HTTPS_PROXY, ALL_PROXY ...) are never used, and no_proxy never
//     turns a named proxy off; https through a proxy goes through a CONNECT tunnel. A
//     proxy that refuses the tunnel answers in the server's place: its status and
//     header block are the answer (without a body), as they are for http through the
//     same proxy;
//   - certificate and host name checks are always on, against the CA file the caller
//     gives (the system's bundle when it gives none);
//   - every time-out is a hard deadline for its phase, which neither interim answers
//     nor bytes trickling in extend: the connection (name resolution, proxy tunnel and
//     TLS handshake included) within the connect time-out; the whole request sent
//     within the send time-out; the final header block within the receive time-out
//     after sending; and each 16 KiB piece of the body (or the rest of a shorter one)
//     within the receive time-out;
//   - the answer is read leniently where servers are sloppy: header lines may end in a
//     bare LF and come out with CRLF, a header line without a colon is kept but names
//     nothing, and a Content-Length beside a transfer coding or on a 304 means nothing;
//   - failures are reported as the platform error numbers that the game's error
//     texts know (the 12001..12185 range, plus ERROR_NOT_ENOUGH_MEMORY and
//     ERROR_INSUFFICIENT_BUFFER), never as library codes;
//   - a body cut short of its Content-Length or its last chunk is a failure;
//   - an exchange whose caller gave a cancel check ends within one wait slice (100 ms)
//     of the check turning true, in whatever phase it is.
//
// Thread use: a `Request` serves one exchange and belongs to the thread that made it;
// different requests may run on different threads at once. Nothing here includes the
// HTTP library's headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::http {

// Platform error numbers of the transport.
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorTimeout = 12002;
inline constexpr uint32_t kErrorInternal = 12004;
inline constexpr uint32_t kErrorInvalidUrl = 12005;
inline constexpr uint32_t kErrorUnrecognizedScheme = 12006;
inline constexpr uint32_t kErrorNameNotResolved = 12007;
inline constexpr uint32_t kErrorOperationCancelled = 12017;
inline constexpr uint32_t kErrorCannotConnect = 12029;
inline constexpr uint32_t kErrorConnectionError = 12030;
inline constexpr uint32_t kErrorInvalidServerResponse = 12152;
inline constexpr uint32_t kErrorSecureFailure = 12175;
inline constexpr uint32_t kErrorHeaderSizeOverflow = 12182;

enum class Scheme { Http, Https };

// A URL split into its parts, as the HTTP client keeps them.
struct UrlParts {
  Scheme scheme = Scheme::Http;
  std::string host;   // without brackets for an IPv6 literal
  uint16_t port = 0;  // the scheme's default when the URL names none
  std::string user;   // from "user:password@", percent-escapes kept
  std::string password;
  std::string path;   // "/" when the URL has none
  std::string extra;  // the URL's own query, from its "?", unchanged; no fragment
};

// Splits an absolute http or https URL. 0 on success, else kErrorUnrecognizedScheme
// (another scheme, such as file:) or kErrorInvalidUrl (no host, a bad port, a space
// or control character anywhere).
uint32_t CrackUrl(std::string_view url, UrlParts& out);

enum class Method { Get, Post };

// Every time-out is in milliseconds; 0 keeps the default for that phase (connect
// 60 s, send 30 s, receive 30 s).
struct Timeouts {
  uint32_t connectMs = 0;
  uint32_t sendMs = 0;
  uint32_t receiveMs = 0;
};

// Asked between waits of every phase (at least every 100 ms while a phase waits on the
// connection): true ends the exchange with kErrorOperationCancelled. The owner of a
// transfer uses it to stop one that the server drags out.
using CancelCheck = std::function<bool()>;

// Milliseconds of a monotonic clock. Every deadline of a request is measured on it;
// tests put a clock of their own in its place to reach a deadline without waiting.
using Clock = int64_t (*)();

struct RequestSpec {
  Method method = Method::Get;
  Scheme scheme = Scheme::Http;
  std::string host;
  uint16_t port = 0;
  std::string objectPath;  // path and query, sent as the request target
  std::string userAgent;
  // Extra request header lines, each "Name: value" without a line end. A POST gets a
  // Content-Length of its body unless one of these names it (then it must match).
  std::vector<std::string> headers;
  std::string_view body;  // POST only; borrowed until the request ends
  // A named proxy "host:port", or empty for none. Hosts without a dot (the local
  // network's plain names) bypass it.
  std::string proxy;
  // Basic credentials for the server; sent only when `useCredentials` is set.
  bool useCredentials = false;
  std::string user;
  std::string password;
  Timeouts timeouts;
  std::string caFile;     // PEM bundle of trusted CAs; empty: the system's bundle
  Clock clock = nullptr;  // null: the system's monotonic clock
  CancelCheck cancel;     // empty: the exchange runs until it ends or times out
};

// What the body reader hands each piece of the answer body to.
enum class SinkResult { Continue, Stop, Fail };
using BodySink = std::function<SinkResult(const char* data, size_t length)>;

class Request {
 public:
  Request();
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Resolves the host and connects, through the proxy and with the TLS handshake.
  // Keeps `spec` (its body only by reference) for the steps that follow. 0 or a
  // platform error number.
  [[nodiscard]] uint32_t Connect(const RequestSpec& spec);
  // Sends the request line, the header lines and the whole body. 0 or an error.
  [[nodiscard]] uint32_t Send();
  // Waits for the answer's final header block. 0 or an error; kErrorHeaderSizeOverflow
  // for a header block (or a line of it) of 64 KiB or more.
  [[nodiscard]] uint32_t ReceiveResponse();
  // The answer's header block: the status line, every header line and the empty line,
  // each ending in "\r\n". Valid after ReceiveResponse.
  const std::string& RawHeaders() const;
  // Hands the body to `sink` in pieces of 16 KiB (the last one shorter) until it ends
  // or the sink says Stop or Fail; 0 then (a sink that fails keeps its own reason),
  // else a platform error: kErrorConnectionError for a body cut short of its framing.
  [[nodiscard]] uint32_t ReadBody(const BodySink& sink);
  // Ends the exchange and drops the connection; the destructor does the same.
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace plat::http
