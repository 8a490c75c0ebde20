// The service's HTTP client: `CHttpBase` holds one request to a remote server (URL,
// method, query and body, proxy, Basic credentials, time-out) and its answer (status,
// Content-Length, Location, the body in memory or in a file, the last error); `CHttp`
// is the plain request of the service's own requests. `AccessResult` is the outcome
// record that every request function fills. Each exchange runs on the HTTP layer,
// platform/net/http/http.h (one exchange on one connection, no service rules).
//
// Order of use: construct, SetTimeout / OpenTrace / SetMethod / SetMultipart, add the
// parameters, EndPostData for a multipart body, SendRequest, ReceiveResponse, read the
// answer, destroy. One object serves one attempt: a redirect is followed with a new
// one (see http_request.h).
//
// Thread use: an object lives on the stack of one thread and is never shared; the
// access log channel serialises its own writes.
//
// Errors are kept as the failing call's name and the platform error number, in the
// text "<call>_0x%08X" (for example "WinHttpConnect()_0x00002EFD"); those names are the
// ones the operators' tools and the game's error table have always seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/src/log_file.h"

namespace plat::http {
class Request;
using Clock = int64_t (*)();
}  // namespace plat::http

// ---------------------------------------------------------------------------------
// Outcome of one request function
// ---------------------------------------------------------------------------------

inline constexpr uint32_t kErrorParam = 0x20000003;        // "param_error" and kin
inline constexpr uint32_t kErrorInvalidData = 0x20000009;  // status 200, answer did not parse
inline constexpr uint32_t kErrorHttpStatus = 0x20000011;   // "http_status_code_%d"

enum AccessErrorKind : int32_t {
  kAccessParamOrAnswer = 0,  // a parameter was missing or the answer did not parse
  kAccessNotSent = 1,        // the request failed before or while it was sent
  kAccessNoAnswer = 2,       // no answer, or a status other than 200
};

struct AccessResult {
  char page[261];        // the text after the last "/" of the latest attempt's URL
  int32_t elapsed;       // ms from sending to the end of receiving, latest answered attempt
  uint32_t errorCode;    // 0, one of the codes above, or a platform error number
  char errorText[1025];  // "---" until an error
  uint32_t status;       // HTTP status of the latest answer
  int32_t errorKind;     // AccessErrorKind
  int32_t done;          // 1 when the request succeeded
};

// Everything zero, the error text "---".
void InitAccessResult(AccessResult* result);

// ---------------------------------------------------------------------------------
// Form encoding
// ---------------------------------------------------------------------------------

// Letters, digits and "-._~" stay; a space becomes "+"; every other byte "%xx" with
// lower-case hexadecimal digits.
std::string UrlEncode(const char* text);

// The clock every request's deadlines are measured on, for the whole process; tests
// put a clock of their own in place to reach a time-out without waiting. Null puts
// the system's back.
void SetHttpClock(plat::http::Clock clock);

// ---------------------------------------------------------------------------------
// The request
// ---------------------------------------------------------------------------------

class CHttpBase {
 public:
  enum Method : uint32_t { kGet = 0, kPost = 1 };

  // Bounds of what one request can carry; a parameter or URL beyond them is refused.
  static constexpr size_t kMaxHost = 4096;
  static constexpr size_t kMaxObjectPath = 4096;
  static constexpr size_t kMaxQuery = 2048;
  static constexpr size_t kMaxLocation = 1024;
  static constexpr size_t kMaxProxy = 1024;
  static constexpr size_t kMaxCredential = 1024;
  static constexpr size_t kMaxReceiveFile = 260;
  // The answer's raw header block, counted as the platform's UTF-16 text with its
  // terminator, must stay below this many bytes.
  static constexpr size_t kMaxHeaderBytes = 1025;
  // A memory-mode body is refused when its Content-Length is larger than this.
  static constexpr uint32_t kMaxMemoryBody = 32u * 1024 * 1024;

  CHttpBase();
  virtual ~CHttpBase();
  CHttpBase(const CHttpBase&) = delete;
  CHttpBase& operator=(const CHttpBase&) = delete;

  // Setup. A time-out of 0 leaves the transport's defaults.
  void SetTimeout(uint32_t ms) { m_timeout = ms; }
  void SetMethod(Method method) { m_method = method; }
  void SetMultipart(int multipart) { m_multipart = multipart ? 1 : 0; }
  // Empty or null: the body is received into memory. Otherwise only the body of a 200
  // answer is written to that file, and at most the configured MaxDownloadSize bytes
  // (remote_servers.h); a download that fails leaves no file.
  int SetReceiveFile(const char* path);
  // Asked while the exchange waits (at least every 100 ms): true ends it as failed, a
  // receive file removed. Empty: the exchange runs until it ends or times out.
  void SetCancel(std::function<bool()> cancel) { m_cancel = std::move(cancel); }
  // Trace level 0 writes nothing; otherwise the access log channel is opened.
  void OpenTrace(uint32_t level);

  int SetUrl(const char* url);
  int SetProxy(const char* host, int port);
  int SetCredentials(const char* user, const char* password);
  // Forgets the Basic credentials (a redirect that leaves the server they were for).
  void ClearCredentials();
  int AddQueryParam(const char* value, const char* name);
  [[nodiscard]] int AddPostParam(uint32_t dataLength, const char* value, const char* name, const void* data);
  [[nodiscard]] int EndPostData();
  [[nodiscard]] int SendRequest(const char* url);
  [[nodiscard]] int ReceiveResponse();
  void CloseHandles();
  void FreePostData();
  void SetError(const char* callName, uint32_t code);

  // The answer.
  uint32_t Status() const { return m_status; }
  const char* Location() const { return m_location.c_str(); }
  // Memory mode: content length + 1 bytes, zero-filled past what arrived.
  const char* Answer() const { return m_answer.empty() ? nullptr : m_answer.data(); }
  uint32_t AnswerSize() const { return m_answerSize; }
  uint32_t ErrorCode() const { return m_errorCode; }
  const char* ErrorText() const { return m_errorText.c_str(); }
  // The answer's header block as it came: the status line and every header line,
  // each ending in CRLF, then the empty line.
  const std::string& RawHeaders() const { return m_rawHeaders; }
  // For tests and traces.
  const std::string& Host() const { return m_host; }
  const std::string& ObjectPath() const { return m_objectPath; }
  uint16_t Port() const { return m_port; }
  bool IsSecure() const { return m_secure; }
  const std::string& QueryString() const { return m_query; }
  const std::string& Boundary() const { return m_boundary; }
  // The body parts joined, as SendRequest would send them.
  std::string JoinedBody() const;

 protected:
  // Connects to the URL already set and sends the request with `headerText` (CRLF
  // lines; each one becomes a header line) and, for a POST, `body`. The trace shows
  // both. 1, or 0 with the error kept.
  int Transmit(const std::string& headerText, std::string body);
  // Reads the header block: status, Content-Length and Location.
  void ParseResponseHeader(const std::string& block);
  void MakeBoundary();
  int ReceiveIntoMemory();
  int ReceiveIntoFile();
  std::string RequestHeaderText() const;

  uint32_t m_traceLevel = 0;
  std::unique_ptr<plat::http::Request> m_request;  // the open exchange, or none
  bool m_secure = false;
  std::string m_host;
  std::string m_objectPath;
  uint16_t m_port = 0;
  uint32_t m_timeout = 0;
  std::string m_proxy;
  uint32_t m_accessType = 1;  // 1 no proxy, 3 named proxy
  std::string m_user;
  std::string m_password;
  uint32_t m_useCredentials = 0;
  std::string m_receiveFile;
  std::function<bool()> m_cancel;
  Method m_method = kGet;
  uint32_t m_multipart = 0;
  std::string m_query;
  uint32_t m_bodyLength = 0;
  std::vector<std::string> m_bodyParts;
  std::string m_sentBody;  // the joined body, kept while the exchange reads it
  std::string m_boundary;
  uint32_t m_status = 0;
  uint32_t m_contentLength = 0;
  bool m_hasContentLength = false;
  std::string m_location;
  std::string m_rawHeaders;
  uint32_t m_maxMemoryBody = kMaxMemoryBody;
  std::vector<char> m_answer;
  uint32_t m_answerSize = 0;
  uint32_t m_errorCode = 0;
  std::string m_errorText = "---";
  CLogFile m_trace;
};

class CHttp : public CHttpBase {
 public:
  CHttp() = default;
  ~CHttp() override = default;
};

// The Authorization and Proxy-Authorization values of a header text replaced by
// asterisks, for the access log.
std::string MaskSecrets(const std::string& headerText);
