// A helper program run by a test as a real process: its standard input and merged
// output on pipes, its output read line by line with a bound, and killed if the test
// ends before it does, or with the test binary if that dies (tied_spawn.h). Every wait
// is bounded; nothing here sleeps to wait for it.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/tied_spawn.h"

extern char** environ;

namespace testsupport {

using Clock = std::chrono::steady_clock;

inline int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() {
    if (m_pid > 0 && !m_exited) {
      ::kill(m_pid, SIGKILL);
      int status;
      ::waitpid(m_pid, &status, 0);
    }
    CloseFd(m_in);
    CloseFd(m_out);
    CloseFd(m_pidfd);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `argv` with this process's environment changed by `env` (an empty value
  // removes the variable). False when it could not start.
  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (!env.contains(std::string(entry.substr(0, entry.find('='))))) envText.emplace_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (!value.empty()) envText.push_back(name + "=" + value);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int error = SpawnTied(&m_pid, args.data(), envp.data(), in[0], out[1], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
    if (error != 0) {
      m_pid = -1;
      return false;
    }
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    return m_pidfd >= 0;
  }

  pid_t Pid() const { return m_pid; }
  void Signal(int signal) { ::kill(m_pid, signal); }

  bool WriteLine(const std::string& line) {
    std::string text = line + "\n";
    return ::write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void CloseInput() { CloseFd(m_in); }

  // Reads until a complete output line contains `text`; that line, or nothing when the
  // time ran out or the output ended first.
  std::optional<std::string> WaitForLine(std::string_view text, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (size_t end; (end = m_pending.find('\n', m_scanned)) != std::string::npos;) {
        std::string line = m_pending.substr(m_scanned, end - m_scanned);
        m_scanned = end + 1;
        if (line.find(text) != std::string::npos) return line;
      }
      if (!ReadSome(MsLeft(deadline))) return std::nullopt;
    }
  }

  // Everything the child wrote so far.
  const std::string& Output() const { return m_pending; }

  // Waits for the child to end, reading its output; its exit code, or nothing when it
  // did not end in time (it is then killed).
  std::optional<int> Wait(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_out >= 0 && ReadSome(MsLeft(deadline))) {
    }
    pollfd exited{m_pidfd, POLLIN, 0};
    if (::poll(&exited, 1, MsLeft(deadline)) <= 0) {
      ::kill(m_pid, SIGKILL);
      return std::nullopt;
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_exited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // False at the end of the output or when nothing came within the time.
  bool ReadSome(int timeoutMs) {
    if (m_out < 0) return false;
    pollfd ready{m_out, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(m_out, buffer, sizeof(buffer));
    if (n <= 0) {
      CloseFd(m_out);
      return false;
    }
    m_pending.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  int m_pidfd = -1;
  bool m_exited = false;
  std::string m_pending;
  size_t m_scanned = 0;
};

}  // namespace testsupport
