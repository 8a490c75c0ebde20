// Processes: running an operator's configured command, telling which program file
// another process runs, and the memory figures of the machine and of a process,
// standing for CreateProcess, a process's image name and the PSAPI and
// GlobalMemoryStatusEx calls.
//
// A configured command is a plain command line split at spaces (no quoting, no shell,
// so nothing in it is ever interpreted): the first word is the program's path, the
// others its arguments. It runs with the caller's environment, stdin on /dev/null and
// an empty signal mask, and is waited for with a bound; one that outlives the bound is
// killed.
//
// Memory figures come from /proc (a test may point them at a tree of its own).
//
// Any thread may call these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::process {

// The words of a command line: split at runs of spaces; empty for a blank line.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

struct CommandResult {
  bool started = false;   // the program could be started
  bool finished = false;  // it ended within the bound (else it was killed)
  int exitCode = -1;      // its exit code, or 128 + the signal that ended it
  std::string error;      // why it did not start or finish, for the log
};

// Lets another thread end a command while it runs. Once requested, the command that
// runs under it is killed at once, and every later one is killed as soon as it starts,
// until Reset.
class CommandStop {
 public:
  CommandStop();
  ~CommandStop();
  CommandStop(const CommandStop&) = delete;
  CommandStop& operator=(const CommandStop&) = delete;

  void Request();
  bool Requested() const;
  void Reset();

 private:
  friend CommandResult RunCommand(const std::vector<std::string>&, uint32_t, CommandStop*);
  int m_wake = -1;  // readable once requested
};

// Runs argv (argv[0] the program's path) and waits at most timeoutMs for it to end;
// with `stop`, also until it is requested (the command is then killed and reported
// as not finished).
CommandResult RunCommand(const std::vector<std::string>& argv, uint32_t timeoutMs, CommandStop* stop = nullptr);

// True when `file` is the program file that process `pid` runs (the same file on
// the same device, links followed). False when either cannot be looked at.
bool RunsProgramFile(int32_t pid, const std::filesystem::path& file);

// A path that opens the program file of process `pid` itself, even when its name has
// been changed or removed since it started.
std::filesystem::path ProgramFileOf(int32_t pid);

// The machine: how many processes exist, its physical memory and the address space
// one process may use, in bytes. Nothing when the process list cannot be read.
struct SystemMemory {
  uint32_t processCount = 0;
  uint64_t totalPhysicalBytes = 0;
  uint64_t totalVirtualBytes = 0;
};
std::optional<SystemMemory> ReadSystemMemory(const std::filesystem::path& procRoot = "/proc");

// One process: its resident set (the working set) and its private memory, resident or
// swapped out (what it has committed of the page file), in bytes. Nothing when the
// process does not exist or cannot be read.
struct ProcessMemory {
  uint64_t workingSetBytes = 0;
  uint64_t privateBytes = 0;
};
std::optional<ProcessMemory> ReadProcessMemory(int32_t pid, const std::filesystem::path& procRoot = "/proc");

}  // namespace plat::process
