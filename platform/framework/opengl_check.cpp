// The check of the display's OpenGL in a child process (see opengl_check.h).
//
// The child writes one line and ends: "gl <GL_RENDERER>" or "error <reason>".
#include "platform/framework/opengl_check.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/gfx/gfx.h"

namespace plat::framework {
namespace {

// Retries interrupted and partial writes. On failure it gives up silently: the line then lacks its
// newline, and Wait reports an ended or crashed check.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

[[noreturn]] void RunChild(OpenGlCheck::Probe probe, int fd, pid_t parent) {
  // A check left behind by a game that died would hold the display for nothing.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died before the prctl call sends no death signal, so the changed parent id is
  // tested after arming it.
  if (::getppid() != parent) ::_exit(1);
  std::string answer;
  const bool started = probe(&answer);
  std::string line = (started ? "gl " : "error ") + answer;
  // The cut leaves one byte for the newline, so the longest line is exactly kMaxAnswer bytes and
  // still fits Wait's limit. Newlines inside the answer become spaces because Wait stops at the
  // first one.
  line.resize(std::min(line.size(), OpenGlCheck::kMaxAnswer - 1));
  std::replace(line.begin(), line.end(), '\n', ' ');
  WriteAll(fd, line + "\n");
  // Straight out: nothing of the copied process (its exit handlers, the OpenGL just
  // made) is torn down here.
  ::_exit(0);
}

OpenGlVerdict Judge(const std::string& line) {
  constexpr std::string_view kRenderer = "gl ", kError = "error ";
  const std::string_view text(line);
  if (text.starts_with(kRenderer)) {
    const std::string name(text.substr(kRenderer.size()));
    if (gfx::IsCpuRasteriser(name)) {
      return {false, "the display's OpenGL is " + name + ", a rasteriser on the CPU, slower than our own"};
    }
    return {true, "the display's OpenGL is " + (name.empty() ? std::string("unnamed") : name)};
  }
  if (text.starts_with(kError)) return {false, "no OpenGL on the display: " + std::string(text.substr(kError.size()))};
  return {false, "the OpenGL check gave no answer it could be judged by"};
}

}  // namespace

// Ends any earlier check first, since only one child and one pipe end are kept. The parent's id is
// taken before the fork for RunChild to compare.
bool OpenGlCheck::Start(Probe probe) {
  Abandon();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(probe, fds[1], parent);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return false;
  }
  pid_ = pid;
  fd_ = fds[0];
  return true;
}

OpenGlVerdict OpenGlCheck::Wait(std::chrono::milliseconds bound) {
  if (!Started()) return {false, "the OpenGL check was not started"};
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + bound;
  std::string answer;
  bool ended = false;
  while (answer.find('\n') == std::string::npos && answer.size() < kMaxAnswer) {
    // Rounds down, so under 1 ms left counts as time out; a negative timeout would make poll wait
    // forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[kMaxAnswer];
    const ssize_t n = ::read(fd_, buffer, std::min(sizeof(buffer), kMaxAnswer - answer.size()));
    if (n < 0 && errno == EINTR) continue;
    // End of file can arrive because Start closed the parent's copy of the write end.
    if (n <= 0) {
      ended = true;
      break;
    }
    answer.append(buffer, static_cast<size_t>(n));
  }
  const int status = Reap();
  const size_t end = answer.find('\n');
  if (end != std::string::npos) return Judge(answer.substr(0, end));
  // Only a child that closed the pipe by itself is called crashed: after a timeout or an overlong
  // answer, the signal in the status may be Reap's own SIGKILL.
  if (ended && WIFSIGNALED(status)) {
    return {false, "the OpenGL check crashed (signal " + std::to_string(WTERMSIG(status)) + ")"};
  }
  if (ended) return {false, "the OpenGL check ended without an answer"};
  if (answer.size() >= kMaxAnswer) return {false, "the OpenGL check's answer was too long"};
  return {false, "the OpenGL check did not answer within " + std::to_string(bound.count()) + " ms"};
}

void OpenGlCheck::Abandon() {
  if (Started()) Reap();
}

// Callers test Started first: with pid_ at -1, kill would signal every process it may. Waiting
// after the kill leaves no zombie, and the reset members let Start run again.
int OpenGlCheck::Reap() {
  // The answer is in or will never come: a child still running is not needed.
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(fd_);
  pid_ = -1;
  fd_ = -1;
  return status;
}

}  // namespace plat::framework
