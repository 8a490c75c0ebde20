// Runs the fake remote server (tools/fake_remote) as a child process for one test or
// benchmark: a throw-away CA made with openssl in the test's directory, the server's
// loopback ports (http, https, proxy, and the mixed port that speaks http or https as
// the client begins), its routes file and its log of the requests it saw.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

#include "tests/support/child_process.h"

namespace testsupport {

// One request as the fake server (or its proxy) saw it.
struct SeenRequest {
  std::string listener;  // "http", "https" or "proxy"
  std::string method;
  std::string target;
  std::string headers;  // header lines, each ending in CRLF
  std::string body;
  int64_t timeMs = 0;  // when the server took it, on the monotonic clock (steady_clock)

  // The value of a header, or "" when absent (names compare without letter case).
  std::string Header(const char* name) const {
    std::istringstream in(headers);
    const size_t length = std::char_traits<char>::length(name);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > length && strncasecmp(line.c_str(), name, length) == 0 && line[length] == ':') {
        std::string value = line.substr(length + 1);
        value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
        return value;
      }
    }
    return {};
  }
  bool HasHeader(const char* name) const {
    std::string text = "\n" + headers;
    std::string needle = "\n" + std::string(name) + ":";
    for (std::string* s : {&text, &needle}) {
      for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text.find(needle) != std::string::npos;
  }
};

class FakeRemote {
 public:
  struct Options {
    bool tls = true;
    std::string proxyAuth;  // "user:password": the proxy demands these credentials
  };

  // A command that Start runs the server through (inside a network namespace, say).
  void SetLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }

  // `dir` must exist and belong to the caller. False with a reason on stderr.
  bool Start(const std::filesystem::path& dir, const char* serverBinary, const char* caScript, const Options& options) {
    dir_ = dir;
    SetRoutes("");
    std::vector<std::string> args = launcher_;
    args.insert(args.end(), {serverBinary, "--dir", dir.string()});
    if (options.tls) {
      const std::string command = std::string("sh '") + caScript + "' '" + dir.string() + "'";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "fake_remote: making the test CA failed\n");
        return false;
      }
      args.insert(args.end(), {"--cert", (dir / "server.pem").string(), "--key", (dir / "server.key").string()});
    }
    if (!options.proxyAuth.empty()) args.insert(args.end(), {"--proxy-auth", options.proxyAuth});
    if (!process_.Start(args, {})) return false;
    const std::optional<std::string> ports = process_.WaitForLine("http=", 10000);
    return ports && std::sscanf(ports->c_str(), "http=%d https=%d proxy=%d mixed=%d", &httpPort_, &httpsPort_,
                                &proxyPort_, &mixedPort_) == 4;
  }

  // A service's remote servers' settings aimed at this server (data on plain HTTP,
  // income on HTTPS, the main and proxy pages on the mixed port, its test CA trusted),
  // with the income account and certification constant given.
  std::string ServiceSettings(const std::string& incomeUser, const std::string& incomePassword,
                              const std::string& certConstant) const {
    const std::string mixed = "127.0.0.1:" + std::to_string(mixedPort_);
    return "DataServer=127.0.0.1:" + std::to_string(httpPort_) + "\nMainServer=" + mixed +
           "\nIncomeServer=127.0.0.1:" + std::to_string(httpsPort_) + "\nProxyPageServer=" + mixed +
           "\nIncomeUser=" + incomeUser + "\nIncomePassword=" + incomePassword + "\nCaFile=" + CaFile().string() +
           "\nCertConstant=" + certConstant + "\nAdapter=lo\n";
  }

  // Replaces the routes (the server reads them again for every request).
  void SetRoutes(const std::string& text) const {
    const std::filesystem::path temp = dir_ / "routes.tmp";
    std::ofstream(temp, std::ios::binary) << text;
    std::filesystem::rename(temp, dir_ / "routes");
  }

  // Makes the file that a route's wait_file waits for: its answers go out.
  void Release(const std::string& name) const { std::ofstream(dir_ / name, std::ios::binary); }

  std::vector<SeenRequest> Requests() const {
    std::ifstream in(dir_ / "requests.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<SeenRequest> requests;
    size_t at = 0;
    while (log.compare(at, 3, "@@ ") == 0) {
      const size_t lineEnd = log.find('\n', at);
      std::istringstream first(log.substr(at + 3, lineEnd - at - 3));
      SeenRequest request;
      size_t bodyLength = 0;
      first >> request.listener >> request.method >> request.target >> bodyLength >> request.timeMs;
      size_t headersEnd = lineEnd + 1;
      if (log.compare(headersEnd, 2, "\r\n") != 0) headersEnd = log.find("\r\n\r\n", lineEnd + 1) + 2;
      request.headers = log.substr(lineEnd + 1, headersEnd - lineEnd - 1);
      request.body = log.substr(headersEnd + 2, bodyLength);
      requests.push_back(request);
      at = headersEnd + 2 + bodyLength + 1;
    }
    return requests;
  }

  int HttpPort() const { return httpPort_; }
  int HttpsPort() const { return httpsPort_; }
  int ProxyPort() const { return proxyPort_; }
  int MixedPort() const { return mixedPort_; }
  std::string HttpUrl(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(httpPort_) + path; }
  std::string HttpsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
  }
  std::filesystem::path Dir() const { return dir_; }
  std::filesystem::path CaFile() const { return dir_ / "ca.pem"; }
  std::filesystem::path OtherCaFile() const { return dir_ / "other-ca.pem"; }

 private:
  ChildProcess process_;  // killed when the object goes
  std::filesystem::path dir_;
  std::vector<std::string> launcher_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  int proxyPort_ = 0;
  int mixedPort_ = 0;
};

}  // namespace testsupport
