// fake_remote: a stand-in for the operator's remote servers, for tests and benchmarks.
//
// It listens on loopback with listeners on ports of the system's choosing: plain
// HTTP, HTTPS (certificate and key given on the command line, usually made by a test
// CA at test time), a forward proxy (absolute-URI requests and CONNECT tunnels,
// optionally demanding Basic credentials) and, with a certificate, a mixed port that
// speaks HTTP or TLS as the client's first byte tells (a TLS handshake record begins
// with 0x16), as one server whose pages are partly http and partly https does. On
// start it prints one line
//     http=<port> https=<port> proxy=<port> mixed=<port>
// (mixed=0 without a certificate) and then serves until it is killed or its parent
// goes away.
//
// Answers are scripted by the file <dir>/routes, read again for every request, so a
// test can change them between requests:
//     route GET /alive/1/Alive.txt     method or *, then the path (with "?query" the
//                                      whole target must match, else the path alone)
//     status 302 Found
//     header Location: http://127.0.0.1:${HTTP_PORT}/next
//     body text with \r\n escapes      (\r \n \t \\ \xHH; may repeat: appended)
//     body_file <path>                 the file's bytes, appended to the body (a
//                                      relative path is taken in the server's dir)
//     length auto | none | <n>         Content-Length: the body's, none, or a false one
//     delay <ms>                       wait before answering
//     when <field>=<value>             answer only a request whose query or form
//                                      body (urlencoded or multipart) has that
//                                      field with that value; may repeat (all must
//                                      hold): one path can answer by a request field
//     wait_file <name>                 wait before answering until <dir>/<name>
//                                      exists (the test releases the answer; at
//                                      most 60 s); the answer is then the one the
//                                      routes give at the release, not at the request
//     once <name>                      answer one request only: the first one
//                                      creates <dir>/<name>, and while that file
//                                      exists the route is passed over (a server
//                                      that fails once, then recovers)
//     silent                           read the request, never answer
//     hold                             after answering, keep the connection open
//                                      until the client closes it
//     pad_header <n>                   an "X-Pad:" header of n characters
//     trickle <n> <ms>                 the body goes out n bytes at a time, one
//                                      piece every ms; with a numeric length above
//                                      the body's, "x" bytes follow up to it (a
//                                      server that drags a large file out)
//     end
// ${HTTP_PORT}, ${HTTPS_PORT}, ${PROXY_PORT} and ${MIXED_PORT} are replaced in headers
// and bodies (not in a body_file's bytes).
// A request with no route gets 404. Every request is appended to <dir>/requests.log:
//     @@ <listener> <method> <target> <body length> <ms>\n<header lines>\r\n<body>\n
// (<ms>: when the request was taken, on the monotonic clock)
// (the proxy logs the requests it forwards, with listener "proxy").
//
// Usage: fake_remote --dir DIR [--cert PEM --key PEM] [--proxy-auth USER:PASSWORD]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------
// Settings and shared state
// ---------------------------------------------------------------------------------

struct Settings {
  std::string dir;
  std::string cert;
  std::string key;
  std::string proxyAuth;  // "user:password", empty: the proxy lets everyone through
};

Settings g_Settings;
SSL_CTX* g_Tls = nullptr;
int g_HttpPort = 0;
int g_HttpsPort = 0;
int g_ProxyPort = 0;
int g_MixedPort = 0;
std::mutex g_LogLock;

constexpr size_t kMaxRequestHead = 1024 * 1024;
constexpr size_t kMaxRequestBody = 64 * 1024 * 1024;

// ---------------------------------------------------------------------------------
// Connections: plain or TLS
// ---------------------------------------------------------------------------------

struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;

  ~Conn() {
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (fd >= 0) close(fd);
  }

  ssize_t Read(char* buf, size_t size) {
    if (ssl != nullptr) {
      const int n = SSL_read(ssl, buf, static_cast<int>(size));
      return n > 0 ? n : -1;
    }
    for (;;) {
      const ssize_t n = recv(fd, buf, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? n : -1;
    }
  }

  bool Write(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n;
      if (ssl != nullptr) {
        n = SSL_write(ssl, data, static_cast<int>(size));
      } else {
        n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }
};

struct HttpRequest {
  std::string method;
  std::string target;
  std::string headerLines;  // every header line with its CRLF
  std::string body;
};

std::string HeaderValue(const std::string& lines, const char* name) {
  std::istringstream in(lines);
  std::string line;
  const size_t nameLength = std::strlen(name);
  while (std::getline(in, line)) {
    if (line.size() > nameLength && strncasecmp(line.c_str(), name, nameLength) == 0 && line[nameLength] == ':') {
      std::string value = line.substr(nameLength + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      return value;
    }
  }
  return {};
}

// Reads one request (head and Content-Length body). `extra` receives bytes read past it.
bool ReadRequest(Conn& conn, HttpRequest& request) {
  std::string data;
  char buf[16384];
  size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxRequestHead) return false;
    const ssize_t n = conn.Read(buf, sizeof(buf));
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  const size_t lineEnd = data.find("\r\n");
  std::istringstream first(data.substr(0, lineEnd));
  first >> request.method >> request.target;
  request.headerLines = data.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2));
  const unsigned long long length =
      std::strtoull(HeaderValue(request.headerLines, "Content-Length").c_str(), nullptr, 10);
  if (length > kMaxRequestBody) return false;
  request.body = data.substr(headEnd + 4);
  while (request.body.size() < length) {
    const ssize_t n = conn.Read(buf, sizeof(buf));
    if (n <= 0) return false;
    request.body.append(buf, static_cast<size_t>(n));
  }
  request.body.resize(length);
  return true;
}

void LogRequest(const char* listener, const HttpRequest& request) {
  std::lock_guard<std::mutex> lock(g_LogLock);
  std::ofstream log(g_Settings.dir + "/requests.log", std::ios::app | std::ios::binary);
  // The time is the monotonic clock's, in ms: tests compare it with their own.
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  log << "@@ " << listener << ' ' << request.method << ' ' << request.target << ' ' << request.body.size() << ' '
      << now.count() << '\n'
      << request.headerLines << "\r\n"
      << request.body << '\n';
}

// ---------------------------------------------------------------------------------
// Routes
// ---------------------------------------------------------------------------------

struct Route {
  std::string method = "*";
  std::string path;
  std::string statusLine = "200 OK";
  std::vector<std::string> headers;
  std::string body;
  std::string bodyFile;  // appended to the body when the route answers
  std::string length = "auto";
  int delayMs = 0;
  std::string waitFile;
  std::string onceFile;
  std::vector<std::pair<std::string, std::string>> whens;  // field, value
  bool silent = false;
  bool hold = false;
  int padHeader = 0;
  size_t trickleBytes = 0;  // 0: the body in one go
  int trickleMs = 0;
};

std::string Substitute(std::string text) {
  const std::pair<const char*, int> vars[] = {{"${HTTP_PORT}", g_HttpPort},
                                              {"${HTTPS_PORT}", g_HttpsPort},
                                              {"${PROXY_PORT}", g_ProxyPort},
                                              {"${MIXED_PORT}", g_MixedPort}};
  for (const auto& [name, value] : vars) {
    for (size_t at; (at = text.find(name)) != std::string::npos;) {
      text.replace(at, std::strlen(name), std::to_string(value));
    }
  }
  return text;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') {
      out += '\r';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<Route> LoadRoutes() {
  std::vector<Route> routes;
  std::ifstream in(g_Settings.dir + "/routes");
  std::string line;
  Route* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "route") {
      routes.emplace_back();
      current = &routes.back();
      std::istringstream parts(rest);
      parts >> current->method >> current->path;
    } else if (current == nullptr) {
      continue;
    } else if (word == "status") {
      current->statusLine = rest;
    } else if (word == "header") {
      current->headers.push_back(Substitute(rest));
    } else if (word == "body") {
      current->body += Substitute(Unescape(rest));
    } else if (word == "body_file") {
      // Read when the route answers: a large file costs nothing to the other routes.
      current->bodyFile = !rest.empty() && rest[0] == '/' ? rest : g_Settings.dir + "/" + rest;
    } else if (word == "length") {
      current->length = rest;
    } else if (word == "delay") {
      current->delayMs = std::atoi(rest.c_str());
    } else if (word == "when") {
      const size_t equals = rest.find('=');
      current->whens.emplace_back(rest.substr(0, equals), equals == std::string::npos ? "" : rest.substr(equals + 1));
    } else if (word == "wait_file") {
      current->waitFile = g_Settings.dir + "/" + rest;
    } else if (word == "once") {
      current->onceFile = g_Settings.dir + "/" + rest;
    } else if (word == "silent") {
      current->silent = true;
    } else if (word == "hold") {
      current->hold = true;
    } else if (word == "pad_header") {
      current->padHeader = std::atoi(rest.c_str());
    } else if (word == "trickle") {
      std::istringstream parts(rest);
      long long bytes = 0;
      parts >> bytes >> current->trickleMs;
      current->trickleBytes = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    } else if (word == "end") {
      current = nullptr;
    }
  }
  return routes;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of `name` in "a=1&b=2", if there.
std::optional<std::string> UrlencodedField(std::string_view pairs, const std::string& name) {
  for (size_t at = 0; at <= pairs.size();) {
    const size_t end = std::min(pairs.find('&', at), pairs.size());
    const std::string_view pair = pairs.substr(at, end - at);
    const size_t equals = pair.find('=');
    if (PercentDecode(pair.substr(0, equals)) == name) {
      return equals == std::string_view::npos ? std::string() : PercentDecode(pair.substr(equals + 1));
    }
    at = end + 1;
  }
  return std::nullopt;
}

// The value of the part named `name` in a multipart/form-data body, if there.
std::optional<std::string> MultipartField(const HttpRequest& request, const std::string& name) {
  const std::string type = HeaderValue(request.headerLines, "Content-Type");
  const size_t mark = type.find("boundary=");
  if (mark == std::string::npos) return std::nullopt;
  const std::string boundary = "--" + type.substr(mark + 9);
  const std::string wanted = "name=\"" + name + "\"";
  for (size_t at = request.body.find(boundary); at != std::string::npos;) {
    const size_t next = request.body.find(boundary, at + boundary.size());
    if (next == std::string::npos) break;
    const std::string part = request.body.substr(at + boundary.size(), next - at - boundary.size());
    const size_t headEnd = part.find("\r\n\r\n");
    if (headEnd != std::string::npos && part.substr(0, headEnd).find(wanted) != std::string::npos) {
      std::string value = part.substr(headEnd + 4);
      if (value.size() >= 2 && value.compare(value.size() - 2, 2, "\r\n") == 0) value.resize(value.size() - 2);
      return value;
    }
    at = next;
  }
  return std::nullopt;
}

std::optional<std::string> RequestField(const HttpRequest& request, const std::string& name) {
  const size_t mark = request.target.find('?');
  if (mark != std::string::npos) {
    if (auto value = UrlencodedField(std::string_view(request.target).substr(mark + 1), name)) return value;
  }
  if (HeaderValue(request.headerLines, "Content-Type").rfind("multipart/form-data", 0) == 0) {
    return MultipartField(request, name);
  }
  return UrlencodedField(request.body, name);
}

const Route* FindRoute(const std::vector<Route>& routes, const HttpRequest& request) {
  const std::string path = request.target.substr(0, request.target.find('?'));
  for (const Route& route : routes) {
    if (route.method != "*" && route.method != request.method) continue;
    const bool whole = route.path.find('?') != std::string::npos;
    if ((whole ? request.target : path) != route.path) continue;
    const bool fieldsHold = std::all_of(route.whens.begin(), route.whens.end(), [&](const auto& when) {
      return RequestField(request, when.first) == when.second;
    });
    if (!fieldsHold) continue;
    // Made exclusively, so of two requests at once only one takes the route.
    if (!route.onceFile.empty()) {
      const int fd = open(route.onceFile.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      close(fd);
    }
    return &route;
  }
  return nullptr;
}

void WaitForClose(Conn& conn) {
  char buf[4096];
  while (conn.Read(buf, sizeof(buf)) > 0) {
  }
}

// The file is the test's signal, made by another process: nothing to wait on but its
// appearance. The bound keeps a test that never releases from holding the server.
void WaitForFile(const std::string& path) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The body a piece at a time, then filler up to a numeric length, until the client
// goes away.
void Trickle(Conn& conn, const Route& answer) {
  const unsigned long long length = answer.length == "auto" || answer.length == "none"
                                        ? answer.body.size()
                                        : std::strtoull(answer.length.c_str(), nullptr, 10);
  std::string piece;
  for (unsigned long long sent = 0; sent < length;) {
    const size_t size = static_cast<size_t>(std::min<unsigned long long>(answer.trickleBytes, length - sent));
    piece.assign(size, 'x');
    if (sent < answer.body.size()) {
      answer.body.copy(piece.data(), std::min(size, answer.body.size() - static_cast<size_t>(sent)),
                       static_cast<size_t>(sent));
    }
    if (!conn.Write(piece)) return;
    sent += size;
    std::this_thread::sleep_for(std::chrono::milliseconds(answer.trickleMs));
  }
}

// The answer the routes give now: a held answer is looked up again at its release,
// so a test that rewrites the routes before releasing serves the new body.
Route CurrentAnswer(const HttpRequest& request) {
  const std::vector<Route> routes = LoadRoutes();
  const Route* found = FindRoute(routes, request);
  if (found != nullptr) return *found;
  Route missing;
  missing.statusLine = "404 Not Found";
  missing.body = "not found";
  return missing;
}

void Answer(Conn& conn, const HttpRequest& request) {
  Route answer = CurrentAnswer(request);
  if (answer.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
  if (!answer.waitFile.empty()) {
    WaitForFile(answer.waitFile);
    answer = CurrentAnswer(request);
    answer.waitFile.clear();
  }
  if (answer.silent) {
    WaitForClose(conn);
    return;
  }
  if (!answer.bodyFile.empty()) {
    std::ifstream file(answer.bodyFile, std::ios::binary);
    answer.body.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::string head = "HTTP/1.1 " + answer.statusLine + "\r\n";
  if (answer.length == "auto") {
    head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  } else if (answer.length != "none") {
    head += "Content-Length: " + answer.length + "\r\n";
  }
  for (const std::string& header : answer.headers) head += header + "\r\n";
  if (answer.padHeader > 0) head += "X-Pad: " + std::string(static_cast<size_t>(answer.padHeader), 'a') + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (answer.trickleBytes != 0) {
    if (conn.Write(head)) Trickle(conn, answer);
    return;
  }
  if (conn.Write(head) && conn.Write(answer.body) && answer.hold) WaitForClose(conn);
}

// ---------------------------------------------------------------------------------
// The proxy
// ---------------------------------------------------------------------------------

std::string Base64(const std::string& text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                       static_cast<unsigned char>(text[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (i + 1 == text.size()) {
    const unsigned v = static_cast<unsigned char>(text[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

int ConnectTo(const std::string& host, int port) {
  // Only loopback targets: the fake proxy must never reach beyond this machine.
  if (host != "127.0.0.1" && host != "localhost") return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side closes.
void Relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  for (;;) {
    if (poll(fds, 2, 30000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = recv(fds[i].fd, buf, sizeof(buf), 0);
      if (n <= 0) return;
      if (send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  }
}

bool SplitHostPort(const std::string& text, std::string& host, int& port, int defaultPort) {
  const size_t colon = text.rfind(':');
  host = text.substr(0, colon);
  port = colon == std::string::npos ? defaultPort : std::atoi(text.c_str() + colon + 1);
  return !host.empty() && port > 0 && port < 65536;
}

void ServeProxy(Conn& conn) {
  HttpRequest request;
  if (!ReadRequest(conn, request)) return;
  LogRequest("proxy", request);
  if (!g_Settings.proxyAuth.empty() &&
      HeaderValue(request.headerLines, "Proxy-Authorization") != "Basic " + Base64(g_Settings.proxyAuth)) {
    conn.Write(
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"fake\"\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  std::string host;
  int port = 0;
  if (request.method == "CONNECT") {
    const int target = SplitHostPort(request.target, host, port, 443) ? ConnectTo(host, port) : -1;
    if (target < 0) {
      conn.Write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    conn.Write("HTTP/1.1 200 Connection established\r\n\r\n");
    Relay(conn.fd, target);
    close(target);
    return;
  }
  // An absolute-URI request: http://host:port/path
  const std::string prefix = "http://";
  if (request.target.compare(0, prefix.size(), prefix) != 0) {
    conn.Write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const size_t pathStart = request.target.find('/', prefix.size());
  const std::string authority = request.target.substr(prefix.size(), pathStart - prefix.size());
  const std::string path = pathStart == std::string::npos ? "/" : request.target.substr(pathStart);
  const int target = SplitHostPort(authority, host, port, 80) ? ConnectTo(host, port) : -1;
  if (target < 0) {
    conn.Write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  std::string forwarded = request.method + " " + path + " HTTP/1.1\r\n";
  std::istringstream lines(request.headerLines);
  for (std::string line; std::getline(lines, line);) {
    if (strncasecmp(line.c_str(), "Proxy-", 6) == 0 || line == "\r") continue;
    forwarded += line + "\n";
  }
  forwarded += "\r\n" + request.body;
  Conn upstream;
  upstream.fd = target;
  if (upstream.Write(forwarded)) Relay(conn.fd, target);
}

// ---------------------------------------------------------------------------------
// Listeners
// ---------------------------------------------------------------------------------

enum class Kind { Http, Https, Proxy, Mixed };

// The first byte the client sends, left in the socket; -1 when it closes first.
int PeekFirstByte(int fd) {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = recv(fd, &byte, 1, MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 ? byte : -1;
  }
}

void ServeConnection(int fd, Kind kind) {
  Conn conn;
  conn.fd = fd;
  if (kind == Kind::Mixed) {
    const int first = PeekFirstByte(fd);
    if (first < 0) return;
    kind = first == 0x16 ? Kind::Https : Kind::Http;
  }
  if (kind == Kind::Https) {
    conn.ssl = SSL_new(g_Tls);
    SSL_set_fd(conn.ssl, fd);
    if (SSL_accept(conn.ssl) != 1) {
      SSL_free(conn.ssl);
      conn.ssl = nullptr;
      return;
    }
  }
  if (kind == Kind::Proxy) {
    ServeProxy(conn);
    return;
  }
  HttpRequest request;
  if (!ReadRequest(conn, request)) return;
  LogRequest(kind == Kind::Https ? "https" : "http", request);
  Answer(conn, request);
}

int Listen(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 128) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

void AcceptLoop(int listener, Kind kind) {
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::thread(ServeConnection, fd, kind).detach();
  }
}

bool ParseArgs(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--dir") {
      g_Settings.dir = argv[i + 1];
    } else if (name == "--cert") {
      g_Settings.cert = argv[i + 1];
    } else if (name == "--key") {
      g_Settings.key = argv[i + 1];
    } else if (name == "--proxy-auth") {
      g_Settings.proxyAuth = argv[i + 1];
    } else {
      return false;
    }
  }
  return !g_Settings.dir.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (!ParseArgs(argc, argv)) {
    std::fprintf(stderr, "usage: fake_remote --dir DIR [--cert PEM --key PEM] [--proxy-auth USER:PASSWORD]\n");
    return 2;
  }
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test that started us
  signal(SIGPIPE, SIG_IGN);

  if (!g_Settings.cert.empty()) {
    g_Tls = SSL_CTX_new(TLS_server_method());
    if (g_Tls == nullptr || SSL_CTX_use_certificate_chain_file(g_Tls, g_Settings.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(g_Tls, g_Settings.key.c_str(), SSL_FILETYPE_PEM) != 1) {
      std::fprintf(stderr, "fake_remote: cannot load the certificate or key\n");
      ERR_print_errors_fp(stderr);
      return 1;
    }
  }
  const int http = Listen(g_HttpPort);
  const int https = g_Tls != nullptr ? Listen(g_HttpsPort) : -1;
  const int proxy = Listen(g_ProxyPort);
  const int mixed = g_Tls != nullptr ? Listen(g_MixedPort) : -1;
  if (http < 0 || proxy < 0 || (g_Tls != nullptr && (https < 0 || mixed < 0))) {
    std::fprintf(stderr, "fake_remote: cannot listen: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("http=%d https=%d proxy=%d mixed=%d\n", g_HttpPort, g_HttpsPort, g_ProxyPort, g_MixedPort);
  std::fflush(stdout);

  std::thread(AcceptLoop, proxy, Kind::Proxy).detach();
  if (https >= 0) std::thread(AcceptLoop, https, Kind::Https).detach();
  if (mixed >= 0) std::thread(AcceptLoop, mixed, Kind::Mixed).detach();
  AcceptLoop(http, Kind::Http);
  return 0;
}
