// The service layer: what the service shell needs of a service controller, standing
// for the Windows service control manager and event log.
//
//   supervisor   the service runs in the foreground under a supervisor (a systemd unit
//                of Type=notify). The supervisor's presence is $NOTIFY_SOCKET; status
//                reports become datagrams on that socket ("READY=1", "STOPPING=1",
//                "STATUS=<state>"), written here without a helper library.
//   controls     control requests arrive as signals:
//                  SIGTERM, SIGINT  stop
//                  SIGUSR1          pause
//                  SIGUSR2          continue
//                  SIGHUP           interrogate (the last status is sent again)
//                They are blocked in every thread and taken by the dispatcher thread
//                with a bounded wait, so no code runs in a signal handler.
//   event log    syslog (facility daemon, ident "BrimoService", priority error). With
//                $QUILLON_EVENT_LOG set to a file path, entries are appended to that
//                file instead, one per line (tests, and machines without a syslog).
//
// Thread use: `RunDispatcher` on the main thread; `RegisterControlHandler` and
// `SetStatus` from the service's main function; `ReportEvent` from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace plat::service {

// The platform error that the dispatcher gives when no supervisor started the program.
inline constexpr uint32_t kErrorFailedServiceControllerConnect = 1063;

enum class State {
  Stopped,
  StartPending,
  StopPending,
  Running,
  ContinuePending,
  PausePending,
  Paused,
};
const char* StateName(State state);  // "RUNNING", "START_PENDING" ...

enum class Control { None, Stop, Pause, Continue, Interrogate };

// Bits of `ServiceStatus::controlsAccepted`.
inline constexpr uint32_t kAcceptStop = 0x1;
inline constexpr uint32_t kAcceptPauseContinue = 0x2;

struct ServiceStatus {
  State state = State::Stopped;
  uint32_t controlsAccepted = 0;
  uint32_t exitCode = 0;  // platform error code; not 0 makes the stop a failure
  uint32_t checkPoint = 0;
  uint32_t waitHintMs = 0;  // extends the supervisor's time-out while pending
};

// ---------------------------------------------------------------------------------
// Event log
// ---------------------------------------------------------------------------------
// One error entry with the given UTF-8 text. False when it could not be written.
bool ReportEvent(const char* text);

// ---------------------------------------------------------------------------------
// Control signals
// ---------------------------------------------------------------------------------
enum class SignalSet {
  StopOnly,  // SIGINT and SIGTERM: a console application's orderly stop
  All,       // every control signal of the service
};
// Blocks the set in the calling thread; threads started afterwards inherit it. Call
// on the main thread before any other thread starts.
void BlockControlSignals(SignalSet set);
// Waits at most timeoutMs for one blocked control signal; None when none came.
Control WaitControl(int timeoutMs);

// ---------------------------------------------------------------------------------
// Supervisor link and dispatcher
// ---------------------------------------------------------------------------------
bool SupervisorPresent();

// Sends one notify message; false when there is no supervisor or the send failed.
bool Notify(const std::string& message);

using ServiceMainFn = void (*)();
using ControlHandlerFn = void (*)(Control control);

// Runs the service: `serviceMain` on a thread of its own while the calling thread
// takes control signals and hands them to the registered handler, until
// `serviceMain` returns. 0 when the service ran; kErrorFailedServiceControllerConnect
// without a supervisor; another platform error when the thread could not start.
// Call `BlockControlSignals(SignalSet::All)` first.
uint32_t RunDispatcher(ServiceMainFn serviceMain);

// Control signals that arrive before registration wait until a handler exists.
// False when called outside `RunDispatcher`.
bool RegisterControlHandler(ControlHandlerFn handler);

// Reports the status to the supervisor. False when it could not be sent.
bool SetStatus(const ServiceStatus& status);
// The notify message that `SetStatus` sends for a status.
std::string StatusMessage(const ServiceStatus& status);

}  // namespace plat::service
