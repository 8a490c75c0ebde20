// A scripted HTTP peer on a raw loopback socket, for the answers that well-behaved
// servers never give (tools/fake_remote plays the well-behaved ones). It runs on a
// thread of the test: each connection it accepts plays the next script of its list
// (the last one again once the list is used up), in plain text or over TLS with a
// certificate the test names.
//
// A script is a list of steps:
//   ReadHead()          read the request (or CONNECT) head, up to its empty line
//   Send(text)          write bytes; "${PORT}" becomes the server's own port
//   Trickle(text, ms)   write them one byte at a time, a pause after each
//   Repeat(text, ms)    write them again and again, a pause after each time
//   Stream(n)           write n bytes of body as fast as the client takes them
//   Hold()              write and read nothing; keep the connection until the client
//                       leaves
//   Reset()             drop the connection with a TCP reset
// After the last step the connection is closed. Every step ends as soon as the client
// leaves or the server stops, and no connection lasts more than kMaxConnectionMs: a
// client that never gives up fails its test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct RawStep {
  enum class Kind { ReadHead, Send, Trickle, Repeat, Stream, Hold, Reset };
  Kind kind;
  std::string text;
  int pauseMs = 0;
  size_t bytes = 0;
};
using RawScript = std::vector<RawStep>;

inline RawStep ReadHead() { return {RawStep::Kind::ReadHead, {}}; }
inline RawStep Send(std::string text) { return {RawStep::Kind::Send, std::move(text)}; }
inline RawStep Trickle(std::string text, int pauseMs) { return {RawStep::Kind::Trickle, std::move(text), pauseMs}; }
inline RawStep Repeat(std::string text, int pauseMs) { return {RawStep::Kind::Repeat, std::move(text), pauseMs}; }
inline RawStep Stream(size_t bytes) { return {RawStep::Kind::Stream, {}, 0, bytes}; }
inline RawStep Hold() { return {RawStep::Kind::Hold, {}}; }
inline RawStep Reset() { return {RawStep::Kind::Reset, {}}; }
// The usual script: read the request, write the answer, close.
inline RawScript Answer(std::string text) { return {ReadHead(), Send(std::move(text))}; }

class RawServer {
 public:
  static constexpr int kMaxConnectionMs = 20000;

  struct Tls {
    std::string certFile;  // PEM
    std::string keyFile;
  };

  explicit RawServer(std::vector<RawScript> scripts, const std::optional<Tls>& tls = std::nullopt)
      : scripts_(std::move(scripts)) {
    if (tls) {
      tls_ = SSL_CTX_new(TLS_server_method());
      if (tls_ == nullptr || SSL_CTX_use_certificate_chain_file(tls_, tls->certFile.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(tls_, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        return;
      }
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // A small receive window (inherited by every connection), so that a client that
    // sends a large body soon has to wait for a server that does not read it.
    const int window = 64 * 1024;
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~RawServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    if (tls_ != nullptr) SSL_CTX_free(tls_);
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  bool ok() const { return port_ != 0; }
  int Port() const { return port_; }

  // The request heads read so far, in order.
  std::vector<std::string> Heads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }
  // Waits until `count` connections have been accepted.
  bool WaitForConnections(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return accepted_cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return accepted_ >= count; });
  }

 private:
  using Clock = std::chrono::steady_clock;

  // One accepted connection and its time limit.
  struct Conn {
    int fd = -1;
    SSL* ssl = nullptr;
    Clock::time_point end;
    const std::atomic<bool>* stop = nullptr;

    bool Live() const { return !*stop && Clock::now() < end; }
    // Waits up to `ms` for `events` (a readable socket includes the client's end of
    // stream, which the read then sees). With no events it is a pause: true when it
    // ran its course. False when the client left, the server stops or the
    // connection's time is up.
    bool Wait(short events, int ms) const {
      const Clock::time_point until = std::min(end, Clock::now() + std::chrono::milliseconds(ms));
      while (!*stop) {
        const Clock::time_point now = Clock::now();
        if (now >= until) return events == 0 && now < end;
        pollfd entry{fd, static_cast<short>(events | POLLRDHUP), 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        if (poll(&entry, 1, static_cast<int>(std::clamp<long long>(left, 1, 50))) <= 0) continue;
        if ((entry.revents & events) != 0) return true;
        if ((entry.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0) return false;
      }
      return false;
    }
    bool Pause(int ms) const { return ms == 0 || Wait(0, ms); }
    // Runs one TLS call until it is done; false when it fails or time runs out.
    template <typename Call>
    bool Tls(Call call) const {
      for (;;) {
        const int result = call();
        if (result > 0) return true;
        const int error = SSL_get_error(ssl, result);
        const short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (events == 0 || !Wait(events, kMaxConnectionMs)) return false;
      }
    }
    // Some bytes, or 0 when the client left.
    size_t ReadSome(char* buffer, size_t size) const {
      if (ssl != nullptr) {
        int n = 0;
        return Tls([&] { return n = SSL_read(ssl, buffer, static_cast<int>(size)); }) ? static_cast<size_t>(n) : 0;
      }
      while (Wait(POLLIN, kMaxConnectionMs)) {
        const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
        if (n > 0) return static_cast<size_t>(n);
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return 0;
      }
      return 0;
    }
    bool Write(const char* data, size_t size) const {
      while (size > 0) {
        size_t sent = 0;
        if (ssl != nullptr) {
          int n = 0;
          if (!Tls([&] { return n = SSL_write(ssl, data, static_cast<int>(size)); })) return false;
          sent = static_cast<size_t>(n);
        } else {
          const ssize_t n = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
          if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!Wait(POLLOUT, kMaxConnectionMs)) return false;
            continue;
          }
          if (n < 0) return false;
          sent = static_cast<size_t>(n);
        }
        data += sent;
        size -= sent;
      }
      return true;
    }
  };

  void Serve() {
    // TLS writes go through OpenSSL's socket calls, which raise SIGPIPE on a client
    // that has gone; blocked here, they fail with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop_) {
      pollfd entry{listener_, POLLIN, 0};
      if (poll(&entry, 1, 50) <= 0) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        index = accepted_++;
      }
      accepted_cv_.notify_all();
      Conn conn{fd, nullptr, Clock::now() + std::chrono::milliseconds(kMaxConnectionMs), &stop_};
      bool keep = true;
      if (tls_ != nullptr) {
        conn.ssl = SSL_new(tls_);
        SSL_set_fd(conn.ssl, fd);
        keep = conn.Tls([&] { return SSL_accept(conn.ssl); });
      }
      if (keep && !scripts_.empty()) keep = Play(conn, scripts_[std::min(index, scripts_.size() - 1)]);
      if (conn.ssl != nullptr) {
        if (keep) SSL_shutdown(conn.ssl);
        SSL_free(conn.ssl);
      }
      if (keep) shutdown(fd, SHUT_WR);
      close(fd);
    }
  }

  // False when the connection was reset or lost.
  bool Play(Conn& conn, const RawScript& script) {
    for (const RawStep& step : script) {
      const std::string text = WithPort(step.text);
      switch (step.kind) {
        case RawStep::Kind::ReadHead:
          if (!ReadRequestHead(conn)) return false;
          break;
        case RawStep::Kind::Send:
          if (!conn.Write(text.data(), text.size())) return false;
          break;
        case RawStep::Kind::Trickle:
          for (char c : text) {
            if (!conn.Write(&c, 1) || !conn.Pause(step.pauseMs)) return false;
          }
          break;
        case RawStep::Kind::Repeat:
          while (conn.Write(text.data(), text.size()) && conn.Pause(step.pauseMs)) {
          }
          return false;
        case RawStep::Kind::Stream: {
          const std::string block(64 * 1024, 'x');
          for (size_t left = step.bytes; left > 0;) {
            const size_t n = std::min(left, block.size());
            if (!conn.Write(block.data(), n)) return false;
            left -= n;
          }
          break;
        }
        case RawStep::Kind::Hold:
          while (conn.Wait(0, kMaxConnectionMs)) {
          }
          return false;
        case RawStep::Kind::Reset: {
          const linger abort{1, 0};
          setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
          return false;
        }
      }
    }
    return true;
  }

  bool ReadRequestHead(const Conn& conn) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const size_t n = conn.ReadSome(buffer, sizeof(buffer));
      if (n == 0) return false;
      head.append(buffer, n);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    heads_.push_back(head.substr(0, head.find("\r\n\r\n") + 4));
    return true;
  }

  std::string WithPort(std::string text) const {
    for (size_t at; (at = text.find("${PORT}")) != std::string::npos;) text.replace(at, 7, std::to_string(port_));
    return text;
  }

  std::vector<RawScript> scripts_;
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable accepted_cv_;
  size_t accepted_ = 0;
  std::vector<std::string> heads_;
};

}  // namespace testsupport
