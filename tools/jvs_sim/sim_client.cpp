// Starting jvs_sim and talking to its control socket; see sim_client.h.
#include "tools/jvs_sim/sim_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/tied_spawn.h"

// Runs the simulator as a child process and exchanges text lines with it. Start spawns the child,
// waits on a pipe for its ready line and only then connects to the control socket. Command sends
// one line and takes one answer line through ReadLine; Query and TakeFrames build on it. Stop
// closes the socket and ends the child; the destructor calls it, and so does Start when it fails
// after the spawn.
extern char** environ;

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kAnswerTimeoutMs = 5000;

int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, so one exactly as long as sun_path is refused
  // too.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

JvsSimProcess::~JvsSimProcess() { Stop(); }

bool JvsSimProcess::Start(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                          std::string* error) {
  std::string ignored;
  std::string* why = error != nullptr ? error : &ignored;
  const std::string port = dir + "/jvs";
  const std::string control = dir + "/jvs.ctl";
  std::vector<std::string> argv{binary, "--port", port, "--control", control};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // The pointers borrow the strings in argv, so argv must stay unchanged until the spawn.
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  // The simulator dies with whoever started it (a test binary or a bench that crashed
  // must not leave it serving the port).
  pid_t pid = -1;
  const int rc = testsupport::SpawnTied(&pid, pointers.data(), environ, -1, out[1], -1);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    *why = "spawn " + binary + ": " + std::strerror(rc);
    return false;
  }
  // Kept before the wait below, so that Stop can end the child if it never gets ready.
  pid_ = pid;

  // Wait for the ready line.
  std::string banner;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (banner.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{out[0], POLLIN, 0};
    // Waits at most 100 ms at a time, so the deadline is checked again even while the child is
    // silent.
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    banner.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (banner.rfind("ready ", 0) != 0) {
    *why = "the simulator did not get ready: " + banner;
    Stop();
    return false;
  }
  // Drops the 6 characters of "ready " and the newline: "ready pty:/tmp/x/jvs" gives
  // "pty:/tmp/x/jvs".
  setting_ = banner.substr(6, banner.find('\n') - 6);
  control_ = ConnectTo(control);
  if (control_ < 0) {
    *why = "cannot reach the simulator's control socket";
    Stop();
    return false;
  }
  return true;
}

bool JvsSimProcess::ReadLine(std::string* line, int timeoutMs) {
  // Set once for the whole line, so bytes that trickle in do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      // Bytes after the newline stay for the next call; one recv may bring several frame lines.
      pending_.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{control_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[1024];
    const ssize_t n = ::recv(control_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::string JvsSimProcess::Command(const std::string& line) {
  if (control_ < 0) return "";
  const std::string text = line + "\n";
  // With MSG_NOSIGNAL a closed connection gives an error here instead of a SIGPIPE that would end
  // the caller. A partial send counts as failure.
  if (::send(control_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return "";
  std::string answer;
  return ReadLine(&answer, kAnswerTimeoutMs) ? answer : "";
}

long JvsSimProcess::Query(const std::string& what) {
  const std::string answer = Command("query " + what);
  // A value of -1, as from "query light" before any light was set, looks the same as a failure.
  if (answer.rfind("ok ", 0) != 0) return -1;
  return std::strtol(answer.c_str() + 3, nullptr, 10);
}

std::vector<std::string> JvsSimProcess::TakeFrames() {
  std::vector<std::string> frames;
  const std::string answer = Command("take-frames");
  if (answer.rfind("ok ", 0) != 0) return frames;
  const long count = std::strtol(answer.c_str() + 3, nullptr, 10);
  for (long i = 0; i < count; ++i) {
    std::string line;
    // Each line has its own timeout; on failure the frames read so far are returned.
    if (!ReadLine(&line, kAnswerTimeoutMs)) break;
    frames.push_back(line);
  }
  return frames;
}

bool JvsSimProcess::Stop() {
  if (control_ >= 0) {
    ::close(control_);
    control_ = -1;
  }
  // Makes a repeated Stop harmless, and keeps kill from getting -1, which would signal every
  // process it may reach.
  if (pid_ <= 0) return true;
  ::kill(pid_, SIGTERM);
  bool exited = false;
  // 500 tries with 10 ms pauses allow about 5 seconds before SIGKILL.
  for (int i = 0; i < 500 && !exited; ++i) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) exited = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!exited) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  return exited;
}
