// BrimoService as a program: modes and their console and event-log texts, the
// status reports and control requests under a supervisor's notify socket, and the
// mailbox peer's stop request in both modes.
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/service/notify_listener.h"
#include "tests/service/service_fixture.h"

namespace {

using testsupport::ChildProcess;
using testsupport::NotifyListener;

// Bounds on waits for the service process: ten times what a start or stop takes on a
// loaded machine, so that only a fault runs into them.
constexpr int kBoundMs = 30000;

const std::string kAppModeLine = "アプリケーションモードで起動しています。\n\n";
const std::string kServiceModeLine = "サービスモードで起動しています。\n\n";
const std::string kHowToEnd = "×ボタンまたはサービス停止リクエストで終了します。\n";
const std::string kNoController =
    "サービスモードで起動しましたがサービスコントローラに接続できませんでした。\n"
    "プログラムをWindowsのサービス経由で実行しているか確認して下さい。\n"
    "アプリケーションモードで起動する場合は実行時に\"-app\"オプションを指定します。\n";

const char kEventRegistry[] = "レジストリの読み込みに失敗しました。";
const char kEventInit[] = "BRIMOサービスの処理を初期化できませんでした。";
const char kEventDispatcher[] = "サービスをSCMに登録できませんでした。";
const char kEventStopped[] = "BRIMOサービスを停止しました。";
const char kEventPaused[] = "BRIMOサービスを休止しました。";
const char kEventContinued[] = "BRIMOサービスを再開しました。";
const char kEventStopping[] = "BRIMOサービスを停止しています...";

class ShellTest : public ::testing::Test {
 protected:
  std::filesystem::path EventFile() const { return m_root.path() / "events.txt"; }
  std::vector<std::string> Events() const {
    std::ifstream in(EventFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Starts the service; `notify` names the supervisor's socket ("" for none).
  void Start(ChildProcess& service, std::vector<std::string> args, const std::string& notify) {
    args.insert(args.begin(), BRIMO_SERVICE_BIN);
    ASSERT_TRUE(service.Start(args, {{"QUILLON_EVENT_LOG", EventFile().string()}, {"NOTIFY_SOCKET", notify}}));
  }

  // The next notify message, which must be `expected`.
  void Expect(NotifyListener& supervisor, const std::string& expected) {
    std::optional<std::string> message = supervisor.Receive(kBoundMs);
    ASSERT_TRUE(message) << "no status report; expected " << expected;
    EXPECT_EQ(*message, expected);
  }

  testsupport::TempRoot m_root;
};

struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  bool registry;
  bool supervisor;
  std::string console;              // everything the program prints
  std::vector<std::string> events;  // the event log, in order
  int exitCode;
  int stopSignal = SIGTERM;  // sent once it runs, when it is expected to run
};

TEST_F(ShellTest, ModesPrintAndLogTheirTexts) {
  const ModeCase cases[] = {
      {"-app, stopped with SIGTERM", {"-app"}, true, false, kAppModeLine + kHowToEnd, {kEventStopping}, 0},
      {"-app, stopped with Ctrl+C", {"-app"}, true, false, kAppModeLine + kHowToEnd, {kEventStopping}, 0, SIGINT},
      {"-APP is service mode", {"-APP"}, true, false, kServiceModeLine + kNoController, {kEventDispatcher}, 255},
      {"no argument, no supervisor", {}, true, false, kServiceModeLine + kNoController, {kEventDispatcher}, 255},
      {"no argument under a supervisor, stopped with SIGTERM",
       {},
       true,
       true,
       kServiceModeLine,
       {kEventStopped, kEventStopping},
       0},
      {"-app without the registry key", {"-app"}, false, false, kAppModeLine, {kEventRegistry}, 255},
      {"service mode without the registry key", {}, false, true, kServiceModeLine, {kEventRegistry}, 255},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempRoot root;
    if (c.registry) testsupport::WriteServiceRegistry();
    NotifyListener supervisor(root.path() / "notify.sock");
    ASSERT_TRUE(supervisor.Bound());
    std::filesystem::path events = root.path() / "events.txt";
    ChildProcess service;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), BRIMO_SERVICE_BIN);
    ASSERT_TRUE(service.Start(args, {{"QUILLON_EVENT_LOG", events.string()},
                                     {"NOTIFY_SOCKET", c.supervisor ? supervisor.Path().string() : ""}}));
    if (c.exitCode == 0) {
      // Running: wait until it says so, then ask it to stop.
      if (c.supervisor) {
        for (std::optional<std::string> m;
             (m = supervisor.Receive(kBoundMs)) && m->find("READY=1") == std::string::npos;) {
        }
      } else {
        ASSERT_TRUE(service.WaitForLine("×ボタン", kBoundMs));
      }
      service.Signal(c.stopSignal);
    }
    EXPECT_EQ(service.Wait(kBoundMs), c.exitCode) << service.Output();
    EXPECT_EQ(service.Output(), c.console);
    std::ifstream in(events);
    std::vector<std::string> logged;
    for (std::string line; std::getline(in, line);) logged.push_back(line);
    EXPECT_EQ(logged, c.events);
  }
}

TEST_F(ShellTest, ControlRequestsUnderASupervisor) {
  testsupport::WriteServiceRegistry();
  NotifyListener supervisor(m_root.path() / "notify.sock");
  ASSERT_TRUE(supervisor.Bound());
  ChildProcess service;
  Start(service, {}, supervisor.Path().string());

  const std::string running = "READY=1\nSTATUS=RUNNING\n";
  const std::string paused = "STATUS=PAUSED\n";
  Expect(supervisor, "STATUS=START_PENDING\nEXTEND_TIMEOUT_USEC=5000000\n");
  Expect(supervisor, "STATUS=START_PENDING\nEXTEND_TIMEOUT_USEC=1000000\n");
  Expect(supervisor, running);
  // Running it stays, with nothing asked of it: its wait for a stop looks every 100 ms,
  // and none of those looks may end it.
  const std::optional<std::string> unasked = supervisor.Receive(500);
  EXPECT_FALSE(unasked.has_value()) << *unasked;

  const struct {
    int signal;
    std::vector<std::string> reports;
  } steps[] = {
      {SIGHUP, {running}},   // interrogate
      {SIGUSR2, {running}},  // continue while running: the status again
      {SIGUSR1, {"STATUS=PAUSE_PENDING\nEXTEND_TIMEOUT_USEC=1000000\n", paused}},
      {SIGUSR1, {paused}},  // pause while paused: the status again
      {SIGHUP, {paused}},
      {SIGUSR2, {"STATUS=CONTINUE_PENDING\nEXTEND_TIMEOUT_USEC=1000000\n", running}},
      {SIGUSR1, {"STATUS=PAUSE_PENDING\nEXTEND_TIMEOUT_USEC=1000000\n", paused}},
      // Stop while paused ends promptly: the command loop is paused by a flag.
      {SIGTERM, {"STOPPING=1\nSTATUS=STOP_PENDING\nEXTEND_TIMEOUT_USEC=5000000\n", "STOPPING=1\nSTATUS=STOPPED\n"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(strsignal(step.signal));
    service.Signal(step.signal);
    for (const std::string& report : step.reports) Expect(supervisor, report);
  }
  EXPECT_EQ(service.Wait(kBoundMs), 0) << service.Output();
  EXPECT_EQ(Events(),
            (std::vector<std::string>{kEventPaused, kEventContinued, kEventPaused, kEventStopped, kEventStopping}));
}

TEST_F(ShellTest, APeersStopRequestEndsBothModes) {
  testsupport::WriteServiceRegistry();
  NotifyListener supervisor(m_root.path() / "notify.sock");
  ASSERT_TRUE(supervisor.Bound());
  for (bool application : {true, false}) {
    SCOPED_TRACE(application ? "application mode" : "service mode");
    ChildProcess service;
    Start(service, application ? std::vector<std::string>{"-app"} : std::vector<std::string>{},
          application ? "" : supervisor.Path().string());
    if (application) {
      ASSERT_TRUE(service.WaitForLine("×ボタン", kBoundMs));
    } else {
      Expect(supervisor, "STATUS=START_PENDING\nEXTEND_TIMEOUT_USEC=5000000\n");
      Expect(supervisor, "STATUS=START_PENDING\nEXTEND_TIMEOUT_USEC=1000000\n");
      Expect(supervisor, "READY=1\nSTATUS=RUNNING\n");
    }
    ChildProcess peer;
    ASSERT_TRUE(peer.Start({MAILBOX_PEER_BIN}, {}));
    ASSERT_TRUE(peer.WaitForLine("ready attach=2", kBoundMs)) << peer.Output();
    peer.WriteLine("stop");
    peer.WriteLine("wait-taken 3000");
    ASSERT_TRUE(peer.WaitForLine("taken", kBoundMs)) << peer.Output();
    if (!application) {
      // Not left RUNNING without a command loop: the service stops and says so.
      Expect(supervisor, "STOPPING=1\nSTATUS=STOP_PENDING\nEXTEND_TIMEOUT_USEC=5000000\n");
      Expect(supervisor, "STOPPING=1\nSTATUS=STOPPED\n");
    }
    EXPECT_EQ(service.Wait(kBoundMs), 0) << service.Output();
    peer.CloseInput();
    EXPECT_EQ(peer.Wait(kBoundMs), 0);
  }
  EXPECT_EQ(Events(), (std::vector<std::string>{kEventStopping, kEventStopping}));
}

TEST_F(ShellTest, AFailedStartIsReportedAsAFailure) {
  testsupport::WriteServiceRegistry();
  // A run dir that cannot exist: the game pipe cannot open, so the core cannot start.
  std::ofstream(m_root.path() / "not-a-dir") << "x";
  NotifyListener supervisor(m_root.path() / "notify.sock");
  ChildProcess service;
  ASSERT_TRUE(service.Start({BRIMO_SERVICE_BIN}, {{"QUILLON_EVENT_LOG", EventFile().string()},
                                                  {"NOTIFY_SOCKET", supervisor.Path().string()},
                                                  {"QUILLON_RUN_DIR", (m_root.path() / "not-a-dir" / "run").string()}}));
  EXPECT_EQ(service.Wait(kBoundMs), 255) << service.Output();
  const std::string why = "the game pipe cannot be opened. code: 0x0000001F: " +
                          (m_root.path() / "not-a-dir" / "run").string() + ": Not a directory";
  EXPECT_EQ(Events(), (std::vector<std::string>{kEventInit, why, kEventStopping}));
  EXPECT_FALSE(supervisor.Receive(0)) << "nothing is reported before the handler exists";
  EXPECT_NE(testsupport::ReadSystemLog(m_root.path()).find("error: " + why), std::string::npos);
}

TEST_F(ShellTest, ALostSupervisorIsAFailure) {
  testsupport::WriteServiceRegistry();
  auto supervisor = std::make_unique<NotifyListener>(m_root.path() / "notify.sock");
  ASSERT_TRUE(supervisor->Bound());
  ChildProcess service;
  Start(service, {}, supervisor->Path().string());
  Expect(*supervisor, "STATUS=START_PENDING\nEXTEND_TIMEOUT_USEC=5000000\n");
  Expect(*supervisor, "STATUS=START_PENDING\nEXTEND_TIMEOUT_USEC=1000000\n");
  Expect(*supervisor, "READY=1\nSTATUS=RUNNING\n");

  supervisor.reset();      // its socket is gone
  service.Signal(SIGHUP);  // the answer to an interrogation cannot be sent
  EXPECT_EQ(service.Wait(kBoundMs), 255) << service.Output();
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find("supervisor lost"), std::string::npos) << events[0];
  EXPECT_EQ(events[1], kEventStopping);
}

}  // namespace
