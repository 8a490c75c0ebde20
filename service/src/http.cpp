// The service's HTTP client (see http.h).
//
// Index:
//   Outcome record and form encoding
//   Request setup: URL, proxy, credentials, query and body parts
//   Sending
//   Receiving: header block, memory mode, file mode
#include "service/src/http.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/net/http/http.h"
#include "platform/win/paths.h"
#include "service/src/random32.h"
#include "service/src/remote_servers.h"

namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
// Below trace level 2 a body dump shows only its beginning.
constexpr size_t kShortDump = 255;
constexpr uint32_t kErrorInvalidParameter = 87;

// Transmit loads this once for each request, so a new clock reaches only requests sent after the
// change. It is atomic because requests may run on other threads while it is set.
std::atomic<plat::http::Clock> g_HttpClock{nullptr};

// The platform error number that stands for a failed file operation.
uint32_t FileErrorCode(int error) {
  // EIO has no case of its own and falls to 31. ReceiveIntoFile also passes EFBIG for its own size
  // bound, so 223 can mean the configured limit as well as the file system's.
  switch (error) {
    case ENOENT:
    case ENOTDIR: return 3;  // path not found
    case EACCES:
    case EPERM:
    case EROFS: return 5;     // access denied
    case ENOSPC: return 112;  // disk full
    case EFBIG: return 223;   // the file size exceeds the limit allowed
    case ENOMEM: return 8;    // not enough memory
    default: return 31;       // a device attached to the system is not functioning
  }
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so the prefix must be given in lower case. The cast is needed
    // because tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Outcome record and form encoding
// ---------------------------------------------------------------------------------

void InitAccessResult(AccessResult* result) {
  // The fill must come first, since it would wipe the error text. It also ends the page name and
  // the error text with zeros.
  std::memset(result, 0, sizeof(*result));
  std::strcpy(result->errorText, "---");
}

std::string UrlEncode(const char* text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  if (text == nullptr) return out;
  // Three characters per byte is the worst case, so the string does not grow again while it is
  // filled.
  out.reserve(std::strlen(text) * 3);
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // One byte becomes two digits, high half first: "a b/c" gives "a+b%2fc", since "/" is 0x2F.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

void SetHttpClock(plat::http::Clock clock) { g_HttpClock = clock; }

std::string MaskSecrets(const std::string& headerText) {
  std::string out;
  size_t start = 0;
  while (start < headerText.size()) {
    size_t end = headerText.find('\n', start);
    // The line keeps its line feed, so lines without a secret are copied byte for byte. It is
    // never empty, which line.back() below relies on.
    end = end == std::string::npos ? headerText.size() : end + 1;
    const std::string_view line(headerText.data() + start, end - start);
    const bool secret = StartsWithNoCase(line, "authorization:") || StartsWithNoCase(line, "proxy-authorization:");
    if (secret) {
      // The header name stays as it was written. The mask has a fixed width, so it does not tell
      // the length of the value, and the line end is put back as it was found.
      out.append(line.substr(0, line.find(':') + 1));
      out += " ********";
      if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") {
        out += "\r\n";
      } else if (line.back() == '\n') {
        out += '\n';
      }
    } else {
      out.append(line);
    }
    start = end;
  }
  return out;
}

// ---------------------------------------------------------------------------------
// Request setup
// ---------------------------------------------------------------------------------

CHttpBase::CHttpBase() = default;

CHttpBase::~CHttpBase() {
  CloseHandles();
  FreePostData();
}

int CHttpBase::SetReceiveFile(const char* path) {
  if (path == nullptr) path = "";
  // A path of exactly 260 characters is accepted. A longer one leaves the earlier setting in
  // place, so a caller that ignores the 0 may receive the body into memory.
  if (std::strlen(path) > kMaxReceiveFile) return 0;
  m_receiveFile = path;
  return 1;
}

void CHttpBase::OpenTrace(uint32_t level) {
  m_traceLevel = level;
  if (level != 0) m_trace.InitChannel(kAccessLogChannel);
}

void CHttpBase::SetError(const char* callName, uint32_t code) {
  char text[1025];
  // The buffer has the size of AccessResult::errorText, and a longer text is cut.
  // SetError("CreateFile()", 5) gives "CreateFile()_0x00000005".
  std::snprintf(text, sizeof(text), "%s_0x%08X", callName, code);
  m_errorCode = code;
  m_errorText = text;
  if (m_traceLevel != 0) {
    m_trace.Write(1, "ERROR: %s", text);
    m_trace.WriteBlankLine();
  }
}

int CHttpBase::SetUrl(const char* url) {
  if (url == nullptr) {
    SetError("WinHttpCrackUrl()", kErrorInvalidParameter);
    return 0;
  }
  plat::http::UrlParts parts;
  if (const uint32_t error = plat::http::CrackUrl(url, parts); error != 0) {
    SetError("WinHttpCrackUrl()", error);
    return 0;
  }
  // The parameters from AddQueryParam come first and already start with "?", so the first
  // character of the URL's own query is replaced by "&". With "?a=1" added, "/p?b=2" becomes
  // "/p?a=1&b=2". Parameters added after this call do not reach the request.
  std::string objectPath = parts.path;
  if (m_query.empty()) {
    objectPath += parts.extra;
  } else {
    objectPath += m_query;
    if (!parts.extra.empty()) objectPath += '&' + parts.extra.substr(1);
  }
  // All bounds are checked before the first member changes, so a refused URL leaves the earlier
  // target and credentials as they were.
  if (parts.host.size() > kMaxHost || objectPath.size() > kMaxObjectPath || parts.user.size() > kMaxCredential ||
      parts.password.size() > kMaxCredential) {
    SetError("WinHttpCrackUrl()", plat::http::kErrorInsufficientBuffer);
    return 0;
  }
  m_host = parts.host;
  m_port = parts.port;
  m_objectPath = std::move(objectPath);
  m_secure = parts.scheme == plat::http::Scheme::Https;
  // Credentials in the URL replace those from SetCredentials, because SendRequest calls this last.
  // A URL without a user name keeps the earlier ones.
  if (!parts.user.empty()) {
    m_useCredentials = 1;
    m_user = parts.user;
    m_password = parts.password;
  }
  if (m_traceLevel != 0) {
    m_trace.WriteSeparator();
    m_trace.Write(1, "HOST: %s\r\nURL: %s\r\nPORT: %d", LogSafeText(m_host).c_str(), LogSafeText(m_objectPath).c_str(),
                  m_port);
  }
  return 1;
}

int CHttpBase::SetProxy(const char* host, int port) {
  if (host == nullptr || host[0] == '\0' || port <= 0 || port > 65535) return 0;
  char proxy[kMaxProxy + 1];
  const int length = std::snprintf(proxy, sizeof(proxy), "%s:%d", host, port);
  // snprintf returns the length the full text would have, so a host that does not fit is refused
  // instead of being cut to another name.
  if (length < 0 || static_cast<size_t>(length) > kMaxProxy) return 0;
  m_proxy = proxy;
  m_accessType = 3;
  return 1;
}

int CHttpBase::SetCredentials(const char* user, const char* password) {
  if (user == nullptr || password == nullptr) return 0;
  if (std::strlen(user) > kMaxCredential || std::strlen(password) > kMaxCredential) return 0;
  m_user = user;
  m_password = password;
  m_useCredentials = 1;
  return 1;
}

void CHttpBase::ClearCredentials() {
  // Transmit hands over the user name and password whatever the flag says, so the texts are
  // emptied along with it.
  m_useCredentials = 0;
  m_user.clear();
  m_password.clear();
}

int CHttpBase::AddQueryParam(const char* value, const char* name) {
  if (value == nullptr || name == nullptr) return 0;
  // The parameter is added to a copy, so one that would pass the bound leaves the query unchanged.
  // The bound counts the encoded text, and the name goes in unencoded: value "a b" with name "q"
  // gives "?q=a+b".
  std::string query = m_query;
  query += query.empty() ? '?' : '&';
  query += name;
  query += '=';
  query += UrlEncode(value);
  if (query.size() > kMaxQuery) return 0;
  m_query = std::move(query);
  return 1;
}

void CHttpBase::MakeBoundary() {
  char boundary[16];
  // The number has at least eight digits and at most ten, so the longest text is 15 characters and
  // just fits with its terminator. 42 gives "-----00000042".
  std::snprintf(boundary, sizeof(boundary), "-----%.8u", Random32());
  m_boundary = boundary;
}

int CHttpBase::AddPostParam(uint32_t dataLength, const char* value, const char* name, const void* data) {
  if (value == nullptr || name == nullptr) return 0;
  // The form of a part is fixed when it is added, while the Content-Type is chosen when the
  // request is sent. SetMultipart must therefore come before the first part and not change
  // afterwards.
  if (data != nullptr && m_multipart == 0) return 0;
  const std::string encoded = UrlEncode(value);
  std::string part;
  if (m_multipart == 0) {
    part = m_bodyParts.empty() ? "" : "&";
    part += name;
    part += '=';
    part += encoded;
  } else {
    // The boundary is made once and then reused, because the parts, the closing line and the
    // request header must all carry the same one.
    if (m_boundary.empty()) MakeBoundary();
    part = "--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + name + '"';
    if (data == nullptr) {
      part += "\r\n\r\n" + encoded + "\r\n";
    } else {
      // With data given, the value serves as the file name. The bytes follow unencoded and are
      // appended by length, since they may contain zeros.
      part += "; filename=\"" + encoded + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
      part.append(static_cast<const char*>(data), dataLength);
      part += "\r\n";
    }
  }
  // Content-Length is written from this 32-bit count, so a part that would overflow it is refused
  // before it is stored.
  if (m_bodyLength + part.size() > UINT32_MAX) return 0;
  m_bodyLength += static_cast<uint32_t>(part.size());
  m_bodyParts.push_back(std::move(part));
  return 1;
}

int CHttpBase::EndPostData() {
  if (m_multipart == 0) return 1;
  // A body without parts still needs a boundary for its closing line and its header. Call this
  // once, after the last part, because each call adds another closing line.
  if (m_boundary.empty()) MakeBoundary();
  std::string part = "--" + m_boundary + "--\r\n";
  m_bodyLength += static_cast<uint32_t>(part.size());
  m_bodyParts.push_back(std::move(part));
  return 1;
}

void CHttpBase::FreePostData() {
  // m_bodyLength stays, because SendRequest frees the parts before RequestHeaderText writes the
  // Content-Length from it.
  m_bodyParts.clear();
  m_bodyParts.shrink_to_fit();
}

std::string CHttpBase::JoinedBody() const {
  std::string body;
  body.reserve(m_bodyLength);
  for (const std::string& part : m_bodyParts) body += part;
  return body;
}

// ---------------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------------

std::string CHttpBase::RequestHeaderText() const {
  char header[256];
  if (m_multipart != 0) {
    std::snprintf(header, sizeof(header),
                  "Content-Type: multipart/form-data; boundary=%s\r\nCache-Control: no-cache\r\n"
                  "Content-Length: %u\r\n\r\n",
                  m_boundary.c_str(), m_bodyLength);
  } else {
    std::snprintf(header, sizeof(header),
                  "Content-Type: application/x-www-form-urlencoded\r\nCache-Control: no-cache\r\n"
                  "Content-Length: %u\r\n\r\n",
                  m_bodyLength);
  }
  return header;
}

int CHttpBase::SendRequest(const char* url) {
  if (SetUrl(url) == 0) return 0;
  // A GET sends no body and no extra header lines, even when post parameters were added.
  if (m_method != kPost) return Transmit("", "");
  std::string body = JoinedBody();
  FreePostData();
  return Transmit(RequestHeaderText(), std::move(body));
}

int CHttpBase::Transmit(const std::string& headerText, std::string body) {
  plat::http::RequestSpec spec;
  spec.method = m_method == kPost ? plat::http::Method::Post : plat::http::Method::Get;
  spec.scheme = m_secure ? plat::http::Scheme::Https : plat::http::Scheme::Http;
  spec.host = m_host;
  spec.port = m_port;
  spec.objectPath = m_objectPath;
  spec.userAgent = kUserAgent;
  if (m_accessType == 3) spec.proxy = m_proxy;
  spec.useCredentials = m_useCredentials == 1;
  spec.user = m_user;
  spec.password = m_password;
  spec.timeouts = {m_timeout, m_timeout, m_timeout};
  spec.caFile = GetRemoteServerConfig().caFile;
  spec.clock = g_HttpClock;
  spec.cancel = m_cancel;

  // Each line of the header text is one header line; the empty line that ends a
  // header block, and any line end inside the text, only separate them.
  for (size_t start = 0; start < headerText.size();) {
    // For "A: 1\r\n\r\n" the first search stops at 4 and yields "A: 1"; the later searches find
    // empty pieces, which are skipped.
    const size_t end = std::min(headerText.find_first_of("\r\n", start), headerText.size());
    if (end > start) spec.headers.push_back(headerText.substr(start, end - start));
    start = end + 1;
  }
  // The transport reads the body while it sends, so it lives in the object until the
  // handles close.
  m_sentBody = m_method == kPost ? std::move(body) : std::string();
  if (m_method == kPost) spec.body = m_sentBody;

  m_request = std::make_unique<plat::http::Request>();
  if (const uint32_t error = m_request->Connect(spec); error != 0) {
    SetError("WinHttpConnect()", error);
    CloseHandles();
    return 0;
  }
  if (m_traceLevel != 0) {
    m_trace.Write(0, "METHOD_TYPE: %s", m_method == kPost ? "POST" : "GET");
    m_trace.WriteBlankLine();
    if (m_method == kPost) {
      m_trace.Write(0, "REQUEST_HEADER:");
      m_trace.Write(0, "%s", MaskSecrets(headerText).c_str());
      m_trace.Write(0, "POST_DATA:");
      const size_t size = m_sentBody.size();
      // At level 1 a body of 1000 bytes shows its first 255; from level 2 on it is shown whole.
      m_trace.Dump(m_sentBody.data(), m_traceLevel < 2 ? std::min(size, kShortDump) : size);
      m_trace.WriteBlankLine();
    }
  }
  if (const uint32_t error = m_request->Send(); error != 0) {
    SetError("WinHttpSendRequest()", error);
    // This leaves no open exchange, so calling ReceiveResponse after a failed send would replace
    // the kept error with an internal one.
    CloseHandles();
    return 0;
  }
  return 1;
}

void CHttpBase::CloseHandles() {
  // The exchange is closed before m_sentBody is cleared, since the transport may read that buffer
  // until then. A second call does nothing, and the answer and the error stay readable.
  if (m_request) {
    m_request->Close();
    m_request.reset();
  }
  m_sentBody.clear();
}

// ---------------------------------------------------------------------------------
// Receiving
// ---------------------------------------------------------------------------------

void CHttpBase::ParseResponseHeader(const std::string& block) {
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find("\r\n", start);
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(start, end - start);
    start = end + 2;
    // ReceiveResponse passes on blocks of at most 511 characters, so this skip concerns only
    // longer blocks from another caller.
    if (line.size() >= 1023) continue;
    if (line.empty()) break;
    if (StartsWith(line, "HTTP/1.0 ") || StartsWith(line, "HTTP/1.1 ")) {
      uint32_t status = 0;
      // The digits start after the nine characters of "HTTP/1.1 ", and parsing stops at the next
      // space: "HTTP/1.1 404 Not Found" gives 404. Without digits the status is 0.
      std::from_chars(line.data() + 9, line.data() + line.size(), status);
      m_status = status;
    } else if (StartsWith(line, "Content-Length: ")) {
      // A value beyond 32 bits saturates; the memory bound refuses it later.
      uint64_t length = 0;
      const char* first = line.data() + 16;
      const auto [ptr, ec] = std::from_chars(first, line.data() + line.size(), length);
      // On overflow from_chars leaves length at 0, so the error code needs its own test.
      // 5000000000 becomes 4294967295, and a value without digits becomes 0.
      if (ec == std::errc::result_out_of_range || length > UINT32_MAX) length = UINT32_MAX;
      m_contentLength = ptr == first ? 0 : static_cast<uint32_t>(length);
    } else if (StartsWith(line, "Location: ")) {
      m_location = line.substr(10, kMaxLocation);
    }
  }
}

int CHttpBase::ReceiveResponse() {
  if (!m_request) {
    SetError("WinHttpReceiveResponse()", plat::http::kErrorInternal);
    return 0;
  }
  if (const uint32_t error = m_request->ReceiveResponse(); error != 0) {
    // A header block too large for the transport is too large for the query too, and
    // reads the same whatever its size.
    if (error == plat::http::kErrorHeaderSizeOverflow) {
      SetError("WinHttpQueryHeaders()", plat::http::kErrorInsufficientBuffer);
    } else {
      SetError("WinHttpReceiveResponse()", error);
    }
    CloseHandles();
    return 0;
  }
  m_rawHeaders = m_request->RawHeaders();
  const std::string& headers = m_rawHeaders;
  // A block of 511 characters counts as 1024 bytes and passes; one of 512 counts as 1026 and is
  // refused.
  if ((headers.size() + 1) * 2 >= kMaxHeaderBytes) {
    SetError("WinHttpQueryHeaders()", plat::http::kErrorInsufficientBuffer);
    CloseHandles();
    return 0;
  }
  // This must run before the body is read, because both receive modes go by the status and the
  // length it finds.
  ParseResponseHeader(headers);
  if (m_traceLevel != 0) {
    m_trace.Write(0, "RESPONSE_HEADER:");
    m_trace.Write(0, "%s", MaskSecrets(headers).c_str());
  }

  const int ok = m_receiveFile.empty() ? ReceiveIntoMemory() : ReceiveIntoFile();
  // The connection is released before the result is looked at, so success and failure both end
  // here with no open exchange.
  CloseHandles();
  if (ok == 0) return 0;
  if (m_traceLevel != 0) {
    m_trace.Write(1, "RECV_DATA (SIZE=%d):", static_cast<int>(m_answerSize));
    if (!m_answer.empty()) {
      m_trace.Dump(m_answer.data(), m_traceLevel < 2 ? std::min<size_t>(m_answerSize, kShortDump) : m_answerSize);
    }
    m_trace.WriteBlankLine();
  }
  return 1;
}

int CHttpBase::ReceiveIntoMemory() {
  // The server chooses this number, so it is checked before it decides the size of the buffer.
  if (m_contentLength > m_maxMemoryBody) {
    SetError("GlobalAlloc()", plat::http::kErrorNotEnoughMemory);
    return 0;
  }
  // The extra byte keeps a zero after the body, so a text answer can be read as a C string. With a
  // length of 0, Answer() is an empty string and not null.
  m_answer.assign(static_cast<size_t>(m_contentLength) + 1, '\0');
  m_answerSize = m_contentLength;
  if (m_contentLength == 0) return 1;  // without a length there is nothing to take

  // The transport ends the body where its framing does (and fails one cut short);
  // this length only bounds what is kept. A body that ends early leaves zeros.
  uint32_t received = 0;
  const uint32_t error = m_request->ReadBody([&](const char* data, size_t length) {
    // A piece that would run past the announced length is not taken.
    if (length > m_contentLength - received) return plat::http::SinkResult::Stop;
    // received never passes m_contentLength, so the subtraction above cannot wrap. With a length
    // of 10 and 8 bytes held, a piece of 3 is dropped whole and the last two bytes stay zero.
    std::memcpy(m_answer.data() + received, data, length);
    received += static_cast<uint32_t>(length);
    return plat::http::SinkResult::Continue;
  });
  if (error != 0) {
    // The buffer and its size stay set, so only the returned 0 and the kept error tell callers
    // that the body is incomplete.
    SetError("WinHttpQueryDataAvailable()", error);
    return 0;
  }
  return 1;
}

int CHttpBase::ReceiveIntoFile() {
  // This is the announced length, not a count of bytes written. It is set before the status check,
  // so answers other than 200 report it too. Those return 1 without a file, and the caller must
  // look at Status().
  m_answerSize = m_contentLength;
  // Only the page asked for goes to the file: an error page or a redirect's body
  // must not pass for it.
  if (m_status != 200) return 1;
  const uint64_t maxSize = GetRemoteServerConfig().maxDownloadSize;
  // An announced size over the limit is refused before fopen, which would already have emptied an
  // existing file of that name.
  if (m_contentLength > maxSize) {
    SetError("WriteData()", FileErrorCode(EFBIG));
    return 0;
  }
  const std::filesystem::path path = plat::MapWindowsPath(m_receiveFile);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    SetError("CreateFile()", FileErrorCode(errno));
    return 0;
  }
  uint64_t received = 0;
  int writeError = 0;
  const uint32_t error = m_request->ReadBody([&](const char* data, size_t length) {
    // An answer without a Content-Length passes the check above as 0, so the bytes that really
    // arrive are counted here as well.
    if (length > maxSize - received) {
      writeError = EFBIG;  // a server that never stops must not fill the disk
      return plat::http::SinkResult::Fail;
    }
    if (std::fwrite(data, 1, length, file) != length) {
      // writeError uses 0 for no failure, so a failed write that left errno at 0 is recorded as
      // EIO.
      writeError = errno != 0 ? errno : EIO;
      return plat::http::SinkResult::Fail;
    }
    received += length;
    return plat::http::SinkResult::Continue;
  });
  // fwrite may only have filled the buffer, so a full disk can first show at this flush or at the
  // close.
  if (writeError == 0 && std::fflush(file) != 0) writeError = errno;
  // The close stands first in the condition, so the file is closed even after an earlier failure,
  // whose error is then kept.
  if (std::fclose(file) != 0 && writeError == 0) writeError = errno != 0 ? errno : EIO;

  if (error != 0 || writeError != 0) {
    // The file's own error goes first, because it is the cause when the callback above ended the
    // reading.
    if (writeError != 0) {
      SetError("WriteData()", FileErrorCode(writeError));
    } else {
      SetError("WinHttpQueryDataAvailable()", error);
    }
    // A transport error, such as a time-out, also leads here. Opening had already emptied any
    // earlier file of that name, so nothing of it is left.
    std::remove(path.c_str());  // a partial file must not pass for the real one
    return 0;
  }
  return 1;
}
