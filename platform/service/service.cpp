// The service layer over a supervisor's notify socket, signals and syslog
// (see service.h for the mapping).
//
// Index:
//   event log        ReportEvent
//   control signals  BlockControlSignals, WaitControl
//   supervisor       SupervisorPresent, Notify, StatusMessage, SetStatus
//   dispatcher       RunDispatcher, RegisterControlHandler
#include "platform/service/service.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

namespace plat::service {

// =================================================================================
// Event log
// =================================================================================
namespace {
// Drives a service from its environment, signals and a datagram socket. RunDispatcher starts the
// service function on a second thread, then waits on its own thread for signals and passes them to
// the registered handler; status goes the other way, from SetStatus through StatusMessage to
// Notify. Two atomics link the threads: whether a dispatcher runs and which handler is current.
// Signals have to be blocked before other threads start, because WaitControl collects them while
// they are pending. The mutex serves the event log alone.
std::mutex g_EventLogLock;
}  // namespace

bool ReportEvent(const char* text) {
  if (text == nullptr) return false;
  std::lock_guard lock(g_EventLogLock);
  // Read on every call; an empty value counts as unset and sends the entry to syslog.
  const char* file = std::getenv("QUILLON_EVENT_LOG");
  if (file != nullptr && file[0] != '\0') {
    int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) return false;
    std::string line = std::string(text) + "\n";
    // Text and newline go out in a single write, so with O_APPEND no other writer's entry lands
    // between them. A partial write counts as failure and is not continued.
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
  }
  ::openlog("BrimoService", LOG_PID, LOG_DAEMON);
  ::syslog(LOG_ERR, "%s", text);
  ::closelog();
  // syslog returns no result, so this branch can only report true.
  return true;
}

// =================================================================================
// Control signals
// =================================================================================
namespace {

sigset_t SignalsOf(SignalSet set) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  if (set == SignalSet::All) {
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    sigaddset(&signals, SIGHUP);
  }
  return signals;
}

// The set last blocked, kept so that WaitControl waits for the same signals. Under StopOnly,
// SIGHUP and the two user signals are neither blocked nor collected.
std::atomic<SignalSet> g_BlockedSet{SignalSet::StopOnly};

}  // namespace

void BlockControlSignals(SignalSet set) {
  sigset_t signals = SignalsOf(set);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  g_BlockedSet = set;
}

Control WaitControl(int timeoutMs) {
  sigset_t signals = SignalsOf(g_BlockedSet);
  // Split because tv_nsec has to stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  timespec timeout{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
  int signal = ::sigtimedwait(&signals, nullptr, &timeout);
  switch (signal) {
    case SIGTERM:
    case SIGINT: return Control::Stop;
    case SIGUSR1: return Control::Pause;
    case SIGUSR2: return Control::Continue;
    case SIGHUP: return Control::Interrogate;
    default: return Control::None;  // time-out or EINTR
  }
}

// =================================================================================
// Supervisor
// =================================================================================
const char* StateName(State state) {
  switch (state) {
    case State::Stopped: return "STOPPED";
    case State::StartPending: return "START_PENDING";
    case State::StopPending: return "STOP_PENDING";
    case State::Running: return "RUNNING";
    case State::ContinuePending: return "CONTINUE_PENDING";
    case State::PausePending: return "PAUSE_PENDING";
    case State::Paused: return "PAUSED";
  }
  return "UNKNOWN";
}

bool SupervisorPresent() {
  const char* socketPath = std::getenv("NOTIFY_SOCKET");
  return socketPath != nullptr && socketPath[0] != '\0';
}

bool Notify(const std::string& message) {
  const char* socketPath = std::getenv("NOTIFY_SOCKET");
  if (socketPath == nullptr || socketPath[0] == '\0') return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  size_t length = std::strlen(socketPath);
  // '@' names a socket in the abstract namespace; the address then has no terminator.
  if ((socketPath[0] != '/' && socketPath[0] != '@') || length >= sizeof(address.sun_path)) {
    // A path that fills sun_path is refused, which leaves at least one zero byte from the
    // initialiser to end a file system path.
    return false;
  }
  std::memcpy(address.sun_path, socketPath, length);
  if (socketPath[0] == '@') address.sun_path[0] = '\0';
  // The size tells the kernel where the name ends. A path starting with '/' counts its terminator,
  // an abstract name does not, since there a trailing zero would be part of the name: ten
  // characters give 11 and 10 bytes after the offset.
  socklen_t addressSize = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (socketPath[0] == '/'));
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that could
    // end the process.
    sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                    addressSize);
  } while (sent < 0 && errno == EINTR);
  ::close(fd);
  return sent == static_cast<ssize_t>(message.size());
}

// Builds newline-ended assignments. StopPending with a hint of 3000 ms gives STOPPING=1,
// STATUS=STOP_PENDING and EXTEND_TIMEOUT_USEC=3000000.
std::string StatusMessage(const ServiceStatus& status) {
  std::string message;
  char line[64];
  if (status.state == State::Running) message += "READY=1\n";
  if (status.state == State::StopPending || status.state == State::Stopped) {
    message += "STOPPING=1\n";
  }
  std::snprintf(line, sizeof(line), "STATUS=%s\n", StateName(status.state));
  message += line;
  bool pending = status.state == State::StartPending || status.state == State::StopPending ||
                 status.state == State::PausePending || status.state == State::ContinuePending;
  // A settled state has no time-out to extend, so its hint is ignored, as is a hint of 0.
  if (pending && status.waitHintMs != 0) {
    // Widened before multiplying, because a 32-bit product would overflow above 4294967 ms.
    std::snprintf(line, sizeof(line), "EXTEND_TIMEOUT_USEC=%llu\n",
                  static_cast<unsigned long long>(status.waitHintMs) * 1000ULL);
    message += line;
  }
  if (status.state == State::Stopped && status.exitCode != 0) {
    std::snprintf(line, sizeof(line), "ERRNO=%u\n", status.exitCode);
    message += line;
  }
  return message;
}

bool SetStatus(const ServiceStatus& status) { return Notify(StatusMessage(status)); }

// =================================================================================
// Dispatcher
// =================================================================================
namespace {
std::atomic<bool> g_DispatcherRunning{false};
std::atomic<ControlHandlerFn> g_ControlHandler{nullptr};
}  // namespace

bool RegisterControlHandler(ControlHandlerFn handler) {
  // Outside a dispatcher run no loop would ever call the handler, so it is refused.
  if (!g_DispatcherRunning) return false;
  g_ControlHandler = handler;
  return true;
}

uint32_t RunDispatcher(ServiceMainFn serviceMain) {
  if (!SupervisorPresent()) return kErrorFailedServiceControllerConnect;
  std::atomic<bool> finished{false};
  // Cleared before the flag is raised and the thread starts; later, this store could erase a
  // handler the service had just registered.
  g_ControlHandler = nullptr;
  g_DispatcherRunning = true;
  std::thread mainThread;
  try {
    mainThread = std::thread([&] {
      serviceMain();
      finished = true;
    });
  } catch (const std::system_error& error) {
    // No service thread exists, so the flag goes down again and registration is refused as before
    // the call.
    g_DispatcherRunning = false;
    return static_cast<uint32_t>(error.code().value());
  }
  constexpr int kPollMs = 50;
  // The flag is checked between waits, so the end of the service is noticed within about 50 ms,
  // plus the time of a handler still running.
  while (!finished) {
    ControlHandlerFn handler = g_ControlHandler;
    if (handler == nullptr) {
      // Signals stay pending until the service registers its handler.
      timespec pause{0, kPollMs * 1000000L};
      ::nanosleep(&pause, nullptr);
      continue;
    }
    Control control = WaitControl(kPollMs);
    // The handler runs on the dispatcher thread, so the next signal is not taken until it returns.
    if (control != Control::None) handler(control);
  }
  // The thread's lambda refers to the local flag, so this frame has to outlive it.
  mainThread.join();
  g_DispatcherRunning = false;
  g_ControlHandler = nullptr;
  return 0;
}

}  // namespace plat::service
