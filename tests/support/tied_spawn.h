// Helper processes that cannot outlive the test binary that started them: a test that
// crashes, times out or is killed must not leave a simulator, a peer or a server
// running (holding its ports, its files and a core of the machine) for the next run.
//
// The kernel sends the child SIGKILL when its parent goes (PR_SET_PDEATHSIG). The
// signal belongs to the thread that forked, not to the process: start helpers from a
// thread that lives as long as they should (a test's own thread does). It is set in
// the child after the fork, so a parent that died in between is caught by asking for
// the parent once the signal is in place.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

// In a child just forked from `parent` (its getpid() before the fork): ties the child's
// life to the parent's. False when that failed or the parent is gone already; the child
// should _exit then. Only async-signal-safe calls, so it may run after a fork in a
// process with threads. A later change of the child's user or group clears the tie:
// call it after such a change.
inline bool DieWithParent(pid_t parent) { return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && ::getppid() == parent; }

// Starts argv[0] with `argv` and `envp` (both ending in nullptr) as a child tied to this
// process (see above), with `in`, `out` and `err` as its standard input, output and
// error (-1 keeps this process's). Every other descriptor is left as its close-on-exec
// flag says. 0 and the child's pid in `pid`, or the errno of what failed, the exec's
// included (the child is then reaped).
inline int SpawnTied(pid_t* pid, char* const argv[], char* const envp[], int in = -1, int out = -1, int err = -1) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) {
    if (!DieWithParent(parent)) ::_exit(127);
    int error = 0;
    const int wanted[3] = {in, out, err};
    for (int target = 0; target < 3 && error == 0; ++target) {
      const int from = wanted[target];
      if (from < 0) continue;
      // dup2 onto itself would keep the close-on-exec flag.
      const bool ok = from == target ? ::fcntl(target, F_SETFD, 0) == 0 : ::dup2(from, target) == target;
      if (!ok) error = errno;
    }
    if (error == 0) {
      ::execve(argv[0], argv, envp);
      error = errno;
    }
    [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  // The report's end closes at the exec: nothing to read means the program runs.
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return error != 0 ? error : ECHILD;
  }
  *pid = child;
  return 0;
}

}  // namespace testsupport
