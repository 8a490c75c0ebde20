// Processes over posix_spawn, pidfd and /proc (see process.h).
#include "platform/win/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win/time.h"

extern char** environ;

namespace plat::process {
namespace {

// Waits up to timeoutMs for the child to end, or until `wake` (when not -1) becomes
// readable; true with its status when it ended.
bool WaitForChild(pid_t pid, uint32_t timeoutMs, int wake, int* status) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const int64_t deadline = QueryCounter() + int64_t{timeoutMs} * 1'000'000;
  for (;;) {
    const pid_t done = ::waitpid(pid, status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      if (pidfd >= 0) ::close(pidfd);
      return done == pid;
    }
    const int64_t leftMs = (deadline - QueryCounter()) / 1'000'000;
    if (leftMs <= 0) break;
    pollfd events[2] = {{pidfd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (pidfd < 0) {
      // A kernel without pidfd: look again shortly (a stop is still seen at once).
      events[0].fd = -1;
      ::poll(events, 2, static_cast<int>(std::min<int64_t>(leftMs, 10)));
    } else {
      ::poll(events, 2, static_cast<int>(leftMs));
    }
    if ((events[1].revents & POLLIN) != 0) break;
  }
  if (pidfd >= 0) ::close(pidfd);
  return false;
}

// The number at the start of a "Name:   123 kB" line of a status or meminfo file, in
// bytes; nothing when the name is absent.
std::optional<uint64_t> ReadKibField(const std::filesystem::path& file, std::string_view name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 || line[name.size()] != ':') continue;
    uint64_t kib = 0;
    for (size_t i = name.size() + 1; i < line.size(); ++i) {
      const char c = line[i];
      if (c == ' ' || c == '\t') continue;
      if (c < '0' || c > '9' || kib > UINT64_MAX / 10240) break;
      kib = kib * 10 + static_cast<uint64_t>(c - '0');
    }
    return kib * 1024;
  }
  return std::nullopt;
}

bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The address space one process may use: its limit when one is set, else the user
// half of the machine's address space (47 bits on 64-bit machines).
uint64_t AddressSpaceBytes() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return limit.rlim_cur;
  return sizeof(void*) >= 8 ? uint64_t{1} << 47 : uint64_t{3} << 30;
}

}  // namespace

CommandStop::CommandStop() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CommandStop::~CommandStop() {
  if (m_wake >= 0) ::close(m_wake);
}

void CommandStop::Request() {
  const uint64_t one = 1;
  // An eventfd write fails only when its counter would overflow: it is readable then.
  if (m_wake >= 0 && ::write(m_wake, &one, sizeof one) < 0) return;
}

bool CommandStop::Requested() const {
  pollfd ready{m_wake, POLLIN, 0};
  return m_wake >= 0 && ::poll(&ready, 1, 0) == 1;
}

void CommandStop::Reset() {
  uint64_t count = 0;
  // Nothing to read means nothing was requested.
  if (m_wake >= 0 && ::read(m_wake, &count, sizeof count) < 0) return;
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < commandLine.size()) {
    const size_t start = commandLine.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(commandLine.find(' ', start), commandLine.size());
    words.emplace_back(commandLine.substr(start, end - start));
    at = end;
  }
  return words;
}

CommandResult RunCommand(const std::vector<std::string>& argv, uint32_t timeoutMs, CommandStop* stop) {
  CommandResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = "no program given";
    return result;
  }
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The service blocks its control signals on every thread; the command must not
  // inherit that, nor any signal we ignore.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    result.error = std::string("cannot start: ") + std::strerror(error);
    return result;
  }
  result.started = true;
  int status = 0;
  if (!WaitForChild(pid, timeoutMs, stop != nullptr ? stop->m_wake : -1, &status)) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.error = stop != nullptr && stop->Requested()
                       ? std::string("was stopped and killed")
                       : "did not end within " + std::to_string(timeoutMs) + " ms and was killed";
    return result;
  }
  result.finished = true;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::filesystem::path ProgramFileOf(int32_t pid) {
  return std::filesystem::path("/proc") / std::to_string(pid) / "exe";
}

bool RunsProgramFile(int32_t pid, const std::filesystem::path& file) {
  if (pid <= 0 || file.empty()) return false;
  struct stat running {};
  struct stat named {};
  if (::stat(ProgramFileOf(pid).c_str(), &running) != 0 || ::stat(file.c_str(), &named) != 0) return false;
  return S_ISREG(named.st_mode) && running.st_dev == named.st_dev && running.st_ino == named.st_ino;
}

std::optional<SystemMemory> ReadSystemMemory(const std::filesystem::path& procRoot) {
  std::error_code error;
  std::filesystem::directory_iterator entries(procRoot, error);
  if (error) return std::nullopt;
  SystemMemory memory;
  for (const auto& entry : entries) {
    if (IsNumber(entry.path().filename().string())) ++memory.processCount;
  }
  memory.totalPhysicalBytes = ReadKibField(procRoot / "meminfo", "MemTotal").value_or(0);
  memory.totalVirtualBytes = AddressSpaceBytes();
  return memory;
}

std::optional<ProcessMemory> ReadProcessMemory(int32_t pid, const std::filesystem::path& procRoot) {
  if (pid <= 0) return std::nullopt;
  const std::filesystem::path status = procRoot / std::to_string(pid) / "status";
  const std::optional<uint64_t> resident = ReadKibField(status, "VmRSS");
  if (!resident) return std::nullopt;  // gone, or a kernel thread without memory
  ProcessMemory memory;
  memory.workingSetBytes = *resident;
  memory.privateBytes = ReadKibField(status, "RssAnon").value_or(0) + ReadKibField(status, "VmSwap").value_or(0);
  return memory;
}

}  // namespace plat::process
