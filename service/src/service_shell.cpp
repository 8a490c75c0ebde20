// The service shell: mode choice, the service's main function, its control handler
// and status reports, and the application mode's run and orderly stop.
//
// Index:
//   texts             console and event-log texts
//   shell state       the process-wide state of the service mode
//   status reports    ReportServiceStatus
//   service mode      ServiceCtrlHandler, StopService, ServiceMainProc
//   application mode  RunApplication
//   entry             BrimoServiceMain
#include "service/src/service_shell.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/service/service.h"
#include "service/src/brimo_service.h"
#include "service/src/remote_servers.h"
#include "service/src/service_config.h"

using plat::service::Control;
using plat::service::ServiceStatus;
using plat::service::State;

namespace {

// =================================================================================
// Texts
// =================================================================================
constexpr char kModeLine[] = "%sで起動しています。\n\n";
constexpr char kApplicationModeName[] = "アプリケーションモード";
constexpr char kServiceModeName[] = "サービスモード";
constexpr char kHowToEnd[] = "×ボタンまたはサービス停止リクエストで終了します。\n";
constexpr const char* kNoControllerLines[] = {
    "サービスモードで起動しましたがサービスコントローラに接続できませんでした。\n",
    "プログラムをWindowsのサービス経由で実行しているか確認して下さい。\n",
    "アプリケーションモードで起動する場合は実行時に\"-app\"オプションを指定します。\n",
};

constexpr char kEventRegistryFailed[] = "レジストリの読み込みに失敗しました。";
constexpr char kEventInitFailed[] = "BRIMOサービスの処理を初期化できませんでした。";
constexpr char kEventDispatcherFailed[] = "サービスをSCMに登録できませんでした。";
constexpr char kEventStopped[] = "BRIMOサービスを停止しました。";
constexpr char kEventPaused[] = "BRIMOサービスを休止しました。";
constexpr char kEventContinued[] = "BRIMOサービスを再開しました。";
constexpr char kEventStopping[] = "BRIMOサービスを停止しています...";

// Used when a start-up step failed without leaving a platform error.
constexpr uint32_t kGenericFailure = 1;
// A status report that could not be sent: the supervisor is gone.
constexpr uint32_t kErrorSupervisorLost = 233;  // "no process is on the other end of the pipe"

// =================================================================================
// Shell state
// =================================================================================
// A manual-reset event: once set it stays set.
class StopEvent {
 public:
  void Set() {
    {
      std::lock_guard lock(m_lock);
      m_set = true;
    }
    m_changed.notify_all();
  }
  // True when set within the time.
  bool WaitFor(std::chrono::milliseconds time) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, time, [this] { return m_set; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_set = false;
};

struct ShellState {
  std::unique_ptr<CBrimoService> core;
  std::mutex coreLock;  // the control handler uses the core while StopService frees it
  bool statusHandle = false;
  std::mutex statusLock;  // the control handler and the service main both report
  ServiceStatus status;
  std::thread commandThread;
  StopEvent stopEvent;  // lives as long as the process: the handler may set it at any time
  std::atomic<int32_t> running{0};
  std::atomic<int32_t> paused{0};
  std::atomic<bool> supervisorLost{false};  // a status report failed
  uint32_t exitCode = 0;                    // of the last STOPPED
};

ShellState g_Shell;

void Print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// Starts the thread that runs the core's command loop. False when it could not start.
bool StartCommandThread(std::thread& thread, CBrimoService& core) {
  try {
    thread = std::thread([&core] { core.CommandLoop(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// =================================================================================
// Status reports
// =================================================================================
bool SendStoredStatus() {
  if (plat::service::SetStatus(g_Shell.status)) return true;
  // A supervisor that cannot be told ends the service, and that is a failure: nobody
  // would restart or watch a service whose supervisor has gone.
  if (!g_Shell.supervisorLost.exchange(true)) {
    plat::service::ReportEvent("supervisor lost: a status report could not be sent to $NOTIFY_SOCKET; stopping");
  }
  g_Shell.running = 0;
  g_Shell.stopEvent.Set();
  return false;
}

bool ReportServiceStatus(State state, uint32_t exitCode, uint32_t checkPoint, uint32_t waitHintMs) {
  std::lock_guard lock(g_Shell.statusLock);
  ServiceStatus& status = g_Shell.status;
  status.state = state;
  status.controlsAccepted = state == State::StartPending
                                ? plat::service::kAcceptStop
                                : plat::service::kAcceptStop | plat::service::kAcceptPauseContinue;
  status.exitCode = exitCode;
  status.checkPoint = checkPoint;
  status.waitHintMs = waitHintMs;
  return SendStoredStatus();
}

void ReportStoredStatus() {
  std::lock_guard lock(g_Shell.statusLock);
  SendStoredStatus();
}

// =================================================================================
// Service mode
// =================================================================================
void ServiceCtrlHandler(Control control) {
  switch (control) {
    case Control::Stop:
      plat::service::ReportEvent(kEventStopped);
      ReportServiceStatus(State::StopPending, 0, 1, 5000);
      g_Shell.running = 0;
      g_Shell.stopEvent.Set();
      return;
    case Control::Pause: {
      std::lock_guard lock(g_Shell.coreLock);
      if (g_Shell.running == 0 || g_Shell.paused != 0 || !g_Shell.core) break;
      plat::service::ReportEvent(kEventPaused);
      ReportServiceStatus(State::PausePending, 0, 1, 1000);
      g_Shell.paused = 1;
      g_Shell.core->SetPaused(true);
      ReportServiceStatus(State::Paused, 0, 0, 0);
      return;
    }
    case Control::Continue: {
      std::lock_guard lock(g_Shell.coreLock);
      if (g_Shell.running == 0 || g_Shell.paused == 0 || !g_Shell.core) break;
      plat::service::ReportEvent(kEventContinued);
      ReportServiceStatus(State::ContinuePending, 0, 1, 1000);
      g_Shell.paused = 0;
      g_Shell.core->SetPaused(false);
      ReportServiceStatus(State::Running, 0, 0, 0);
      return;
    }
    case Control::Interrogate:
    case Control::None: break;
  }
  ReportStoredStatus();
}

void StopService(uint32_t exitCode) {
  plat::service::ReportEvent(kEventStopping);
  if (g_Shell.commandThread.joinable()) {
    g_Shell.core->Stop();
    g_Shell.commandThread.join();
  }
  {
    std::lock_guard lock(g_Shell.coreLock);
    g_Shell.core.reset();
  }
  g_Shell.exitCode = exitCode;
  if (g_Shell.statusHandle) ReportServiceStatus(State::Stopped, exitCode, 0, 0);
}

// Waits until a stop control, a failed report, or the core's own quit (the mailbox
// peer's stop request). The last one stops the service as well, so the supervisor
// never sees RUNNING from a service whose command loop has ended.
void WaitForStop() {
  while (!g_Shell.stopEvent.WaitFor(std::chrono::milliseconds(100))) {
    if (g_Shell.core->IsQuit()) {
      ReportServiceStatus(State::StopPending, 0, 1, 5000);
      g_Shell.running = 0;
      return;
    }
  }
}

// The fixed entry, then what failed (step, path and reason) when the core knows it.
void ReportInitFailure(const CBrimoService& core) {
  plat::service::ReportEvent(kEventInitFailed);
  if (!core.FailureText().empty()) plat::service::ReportEvent(core.FailureText().c_str());
}

void ServiceMainProc() {
  g_Shell.core = std::make_unique<CBrimoService>();
  if (g_Shell.core->Init() == 0) {
    ReportInitFailure(*g_Shell.core);
    uint32_t error = g_Shell.core->LastError();
    StopService(error != 0 ? error : kGenericFailure);
    return;
  }
  g_Shell.statusHandle = plat::service::RegisterControlHandler(&ServiceCtrlHandler);
  if (!g_Shell.statusHandle || !ReportServiceStatus(State::StartPending, 0, 1, 5000) ||
      !ReportServiceStatus(State::StartPending, 0, 2, 1000)) {
    StopService(kGenericFailure);
    return;
  }
  if (!StartCommandThread(g_Shell.commandThread, *g_Shell.core)) {
    StopService(kGenericFailure);
    return;
  }
  g_Shell.running = 1;
  if (!ReportServiceStatus(State::Running, 0, 0, 0)) {
    StopService(kGenericFailure);
    return;
  }
  WaitForStop();
  StopService(g_Shell.supervisorLost ? kErrorSupervisorLost : 0);
}

int RunService() {
  uint32_t error = plat::service::RunDispatcher(&ServiceMainProc);
  if (error != 0) {
    plat::service::ReportEvent(kEventDispatcherFailed);
    if (error == plat::service::kErrorFailedServiceControllerConnect) {
      for (const char* line : kNoControllerLines) Print(line);
    }
    return -1;
  }
  return g_Shell.exitCode == 0 ? 0 : -1;
}

// =================================================================================
// Application mode
// =================================================================================
int RunApplication() {
  CBrimoService core;
  if (core.Init() == 0) {
    ReportInitFailure(core);
    return -1;
  }
  std::thread commandThread;
  bool started = StartCommandThread(commandThread, core);
  if (started) Print(kHowToEnd);
  // The 100 ms poll of the quit flag doubles as the wait for Ctrl+C or SIGTERM.
  while (started && !core.IsQuit()) {
    if (plat::service::WaitControl(100) == Control::Stop) break;
  }
  if (started) {
    core.Stop();
    commandThread.join();
  }
  plat::service::ReportEvent(kEventStopping);
  return started ? 0 : -1;
}

bool IsApplicationMode(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::strcmp(argv[i], "-app") == 0) return true;
  }
  return false;
}

}  // namespace

// =================================================================================
// Entry
// =================================================================================
int BrimoServiceMain(int argc, char* argv[]) {
  bool application = IsApplicationMode(argc, argv);
  // Before any thread exists, so that every thread leaves the signals to us.
  plat::service::BlockControlSignals(application ? plat::service::SignalSet::StopOnly : plat::service::SignalSet::All);
  std::printf(kModeLine, application ? kApplicationModeName : kServiceModeName);
  std::fflush(stdout);
  if (LoadRegistryConfig() == 0) {
    plat::service::ReportEvent(kEventRegistryFailed);
    return -1;
  }
  // The remote servers' settings hold a password: a file others may read is refused.
  std::string remoteError;
  if (LoadRemoteServerConfig(RemoteServerConfigPath(), &GetRemoteServerConfig(), &remoteError) == 0) {
    std::fprintf(stderr, "%s\n", remoteError.c_str());
    plat::service::ReportEvent(remoteError.c_str());
    return -1;
  }
  return application ? RunApplication() : RunService();
}
