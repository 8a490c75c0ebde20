// A helper program run by a test: started with its stdin and stdout on pipes, read
// line by line with a bound, and killed if the test ends before it does.
#pragma once

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win/time.h"

extern char** environ;

namespace testsupport {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() {
    CloseInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int r = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (r != 0) pid_ = -1;
    return r == 0;
  }

  // The next line of the child's output, or "" when none came within timeoutMs.
  std::string ReadLine(int timeoutMs) {
    std::string line;
    const int64_t deadline = plat::QueryCounter() + int64_t{timeoutMs} * 1000000;
    for (;;) {
      const int64_t left = (deadline - plat::QueryCounter()) / 1000000;
      pollfd p{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
      char c;
      if (::read(out_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
  }

  // Closing the child's stdin asks a server peer to end.
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The child's exit status, or -1 when it did not end within timeoutMs.
  int Wait(int timeoutMs) {
    const int64_t deadline = plat::QueryCounter() + int64_t{timeoutMs} * 1000000;
    while (pid_ > 0) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (plat::QueryCounter() > deadline) return -1;
      plat::SleepMs(5);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

}  // namespace testsupport
