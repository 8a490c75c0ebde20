// A supervisor's notify socket for the service's tests: a datagram socket bound to a
// path of the test, read with a bound.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/child_process.h"

namespace testsupport {

// A supervisor's notify socket: a datagram socket bound to a path of the test.
class NotifyListener {
 public:
  explicit NotifyListener(const std::filesystem::path& path) : m_path(path) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~NotifyListener() {
    ::close(m_fd);
    ::unlink(m_path.c_str());
  }
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  bool Bound() const { return m_bound; }
  const std::filesystem::path& Path() const { return m_path; }

  // The next message, or nothing within the time.
  std::optional<std::string> Receive(int timeoutMs) {
    pollfd ready{m_fd, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return std::nullopt;
    char buffer[1024];
    ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
  }

 private:
  std::filesystem::path m_path;
  int m_fd = -1;
  bool m_bound = false;
};

}  // namespace testsupport
