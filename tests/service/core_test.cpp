// The service core in process, on a manual clock: what the writer sends per code, the
// order of the state checks, the error back-off, the alive and certification cycle's
// timers, the replay after a game, and the faults of a real pipe (a busy name, a game
// that stops reading, a game that leaves with requests still waiting).
#include <atomic>
#include <barrier>
#include <deque>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "netclient/pipe/wire.h"
#include "tests/netclient/wire_bytes.h"
#include "tests/service/core_harness.h"

namespace {

using testsupport::CoreHarness;
using testsupport::Received;
using testsupport::WaitFor;
using wirebytes::Hex;
using wirebytes::Text;
using wirebytes::ToHex;

std::vector<uint8_t> Word(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  pipewire::PutU32(bytes.data(), value);
  return bytes;
}

uint32_t ErrorCodeOf(const std::vector<uint8_t>& payload) {
  return payload.size() >= 4 ? pipewire::GetU32(payload.data()) : 0xFFFFFFFF;
}

using CoreTest = CoreHarness;

// =================================================================================
// The writer
// =================================================================================

TEST_F(CoreTest, SendCommandWritesEachCodeByItsSizeTable) {
  StartCore();
  // Nobody connected: counted as sent, and nothing of it reaches a later game.
  EXPECT_EQ(core_->SendCommand(SCOMMAND_NW_ERROR, Word(0x2000000a)), 1);
  ConnectGame();

  EventNoticeItem event;
  event.fileSize = 9;
  LanDiscoveryBody peer;
  peer.gameKind = 7;
  const std::vector<uint8_t> host = Text("host");
  struct Row {
    uint32_t code;
    std::vector<uint8_t> source;
    std::string payload;  // hex of what must arrive; "=" for the source itself
  };
  const Row rows[] = {
      {SCOMMAND_NW_ERROR, Hex("1100002099999999"), "11000020"},  // an int32 of a longer source
      {SCOMMAND_CERT_ERROR, Word(0x21000005), "05000021"},
      {SCOMMAND_NWRECOVER_NOTICE, Hex("0102"), ""},  // no payload whatever is given
      {SCOMMAND_SOON_MAINTENANCE_NOTICE, MaintenanceNoticePayload{1, "15"}.Encode(),
       "0100000031350000000000000000000000000000"},
      {SCOMMAND_CERT_INIT_NOTICE, CertInitNoticePayload{{}, {}, host}.Encode(), "="},
      {SCOMMAND_CERT_REGULAR_NOTICE, CertRegularNoticePayload{}.Encode(), "="},
      {SCOMMAND_EFFECTIVE_EVENT_NOTICE, EventNoticePayload{{event, event}}.Encode(), "="},
      {SCOMMAND_CLIENT_START_REPLY, {}, ""},
      {SCOMMAND_CARD_REISSUE_REPLY, CardReplyBlock{1, 2, 3, Text("ab")}.Encode(), "="},
      {SCOMMAND_RANKING_DATA_REPLY, RankingReplyBlock{1, Text("xyz")}.Encode(), "="},
      {SCOMMAND_LOCALNW_INFO_NOTICE, LocalNwInfoNoticePayload{1, {peer}}.Encode(), "="},
      {SCOMMAND_GLOBALADDR_REPLY, GlobalAddrReplyPayload{1, 5, "203.0.113.7"}.Encode(), "="},
      {SCOMMAND_ECHO_REPLY, EchoReplyPayload{1, {}}.Encode(), "="},
      {SCOMMAND_ADAPTER_INFO_REPLY, AdapterInfoReplyPayload{1, {}}.Encode(), "="},
      {SCOMMAND_SERVICE_VERSION_REPLY, ServiceVersionReplyPayload{"2.59 2011/07/19"}.Encode(),
       "322e353920323031312f30372f3139000000000000000000000000000000000000"},
      {SCOMMAND_HTTPACCESS_REPLY, HttpAccessResult{"H", 200, 0, 4, Text("body")}.Encode(), "="},
      {SCOMMAND_INCOME_STATUS_REPLY, IncomeStatusReplyPayload{1, 2}.Encode(), "0100000002000000"},
      {SCOMMAND_CLIENT_END, {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << row.code);
    ASSERT_EQ(core_->SendCommand(row.code, row.source), 1);
    const std::optional<Received> received = Next();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->code, row.code);
    EXPECT_EQ(ToHex(received->payload), row.payload == "=" ? ToHex(row.source) : row.payload);
  }

  // Refused: unknown codes, and payload sources that do not hold their layout.
  std::vector<uint8_t> shortCertInit = CertInitNoticePayload{{}, {}, host}.Encode();
  shortCertInit.pop_back();  // one byte less than its host length says
  const std::pair<uint32_t, std::vector<uint8_t>> refused[] = {
      {0x100, {}},
      {0x126, Word(1)},
      {0x1FE, {}},
      {LCOMMAND_CONNECT_REQUEST, {}},
      {SCOMMAND_NW_ERROR, {}},
      {SCOMMAND_NW_ERROR, Hex("010203")},
      {SCOMMAND_CERT_INIT_NOTICE, shortCertInit},
      {SCOMMAND_CARD_SELECT_REPLY, Hex("01000000020000000300000005000000ab")},
  };
  for (const auto& [code, source] : refused) {
    EXPECT_EQ(core_->SendCommand(code, source), 0) << std::hex << code;
  }
  EXPECT_FALSE(Next(300)) << "a refused message went out";
}

TEST_F(CoreTest, AGameThatStopsReadingGetsNoMessagePassedOffAsSent) {
  StartCore();
  ConnectGame();
  // The game takes nothing off its ring: once the rings and the socket are full, a
  // message waits a bounded time and is then reported as not sent.
  const std::vector<uint8_t> version = ServiceVersionReplyPayload{"2.59 2011/07/19"}.Encode();
  int sent = 0;
  int refused = 0;
  for (int i = 0; i < 200000 && refused == 0; ++i) {
    if (core_->SendCommand(SCOMMAND_SERVICE_VERSION_REPLY, version) == 1) {
      ++sent;
    } else {
      ++refused;
    }
  }
  ASSERT_EQ(refused, 1) << "the writer never noticed that the game stopped reading";
  int received = 0;
  while (Next(2000)) ++received;
  EXPECT_EQ(received, sent) << "every message counted as sent must arrive";
  EXPECT_NE(testsupport::ReadSystemLog(root_.path()).find("the game takes no messages"), std::string::npos);
}

TEST_F(CoreTest, APipeNameThatCannotBeTakenFailsTheStart) {
  PipeEndpoint squatter;
  ASSERT_EQ(squatter.Open(kPipeModeServer, 1, kBrimoPipeName, nullptr, nullptr), 1);
  CBrimoService core;
  EXPECT_EQ(core.Init(), 0);
  EXPECT_NE(core.FailureText().find("game pipe"), std::string::npos) << core.FailureText();
  squatter.Close();
}

// A start-up that fails names the step and its code in the system log, as the
// operators' tools read it; a failed call says where too.
TEST_F(CoreTest, StartUpFailuresAreLoggedWithTheirCode) {
  struct Row {
    const char* what;
    std::function<void()> breakIt;
    const char* entry;
    bool withSource;
  };
  const Row rows[] = {
      {"no event folder", [] { GetServiceConfig().EventPath[0] = '\0'; },
       "error: event download class initialization error. code: 0x20000003", false},
      {"an adapter that is not there", [] { GetRemoteServerConfig().adapter = "nosuchadapter0"; },
       "error: GetLinkState()    code: 0x20000003", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::ConfigScope scope;
    row.breakIt();
    CBrimoService core;
    EXPECT_EQ(core.Init(), 0);
    const std::string log = testsupport::ReadSystemLog(root_.path());
    const size_t at = log.find(row.entry);
    ASSERT_NE(at, std::string::npos) << log;
    // The source position is the line just before the entry.
    const std::string before = log.substr(0, at);
    const size_t lineStart = before.rfind('\n', before.size() >= 2 ? before.size() - 2 : 0);
    const std::string previous = before.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    EXPECT_EQ(previous.rfind("file: brimo_service.cpp    line: ", 0) == 0, row.withSource) << previous;
    EXPECT_EQ(core.FailureText().rfind(row.entry + std::strlen("error: "), 0), 0u) << core.FailureText();
  }
}

TEST_F(CoreTest, TheCommandLoopChecksEachFrame) {
  StartCore();
  ConnectGame();
  struct Row {
    const char* what;
    std::vector<uint8_t> message;
    const char* logged;  // in the system log; null: answered
  };
  const Row rows[] = {
      {"7 bytes", Hex("18000000000000"), "data received from pipe is too small. size=7"},
      {"a length one more than the payload", Hex("1800000001000000"),
       "deta is not in agreement. receive_size=0, header_size=1"},
      {"a code without a request", Hex("2800000000000000"), nullptr},
      {"8 bytes, length 0", Hex("1800000000000000"), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(core_->PushCommand(row.message.data(), static_cast<uint32_t>(row.message.size())), 1);
    if (row.logged != nullptr) {
      EXPECT_TRUE(
          WaitFor([&] { return testsupport::ReadSystemLog(root_.path()).find(row.logged) != std::string::npos; }));
    }
  }
  // Only the last one is answered, and in its turn.
  Expect(SCOMMAND_SERVICE_VERSION_REPLY);
  EXPECT_FALSE(Next(300));
}

// =================================================================================
// State checks and error reports
// =================================================================================

TEST_F(CoreTest, StateChecksReportTheFirstFailureInOrder) {
  StartCore();
  ConnectGame();
  struct Row {
    const char* what;
    int32_t link, connected, aliveState, certified;
    uint32_t checks;
    uint32_t code;  // 0: every check passes
  };
  const uint32_t all = kCheckLink | kCheckConnected | kCheckNotStopped | kCheckCertified;
  const Row rows[] = {
      {"a link not yet read passes", -1, 1, kStateNormal, 1, all, 0},
      {"link first", 0, 0, kStateStopped, 0, all, kErrorLinkDown},
      {"then connected", 1, 0, kStateStopped, 0, all, kErrorNotConnected},
      {"then not stopped", 1, 1, kStateStopped, 0, all, kErrorStopped},
      {"then certified", 1, 1, kStateNormal, 0, all, kErrorNotCertified},
      {"only the checks asked for", 1, 1, kStateStopped, 0, kCheckLink | kCheckConnected | kCheckCertified,
       kErrorNotCertified},
      {"a check not asked for passes", 0, 1, kStateNormal, 1, kCheckConnected, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CoreState& state = core_->State();
    state.linkState = row.link;
    state.connected = row.connected;
    state.aliveState = row.aliveState;
    state.certified = row.certified;
    EXPECT_EQ(core_->CheckState(row.checks), row.code == 0 ? 1 : 0);
    if (row.code == 0) {
      EXPECT_FALSE(Next(100));
    } else {
      const std::vector<uint8_t> payload = Expect(SCOMMAND_NW_ERROR);
      EXPECT_EQ(ErrorCodeOf(payload), row.code);
    }
  }
}

TEST_F(CoreTest, ErrorReportsBackOffAndResetByTheirCode) {
  StartCore();
  ConnectGame();
  CoreState& state = core_->State();
  // Errors in a row bring the next alive 0, 15, 30 or 45 seconds later, then after the
  // usual period (600 s here); each counts.
  const int32_t backOff[] = {0, 15, 30, 45, 600};
  for (uint32_t consecutive = 0; consecutive < 5; ++consecutive) {
    SCOPED_TRACE(consecutive);
    state.consecutiveErrors = consecutive;
    state.errorCount = 10;
    EXPECT_EQ(core_->SendError(SCOMMAND_NW_ERROR, kErrorHttpStatus), 1);
    EXPECT_EQ(ErrorCodeOf(Expect(SCOMMAND_NW_ERROR)), kErrorHttpStatus);
    EXPECT_EQ(state.aliveCountdown, backOff[consecutive]);
    EXPECT_EQ(state.errorCount, 11u);
  }

  struct Row {
    uint32_t code;
    bool keepsCertification;
    bool counts;
  };
  const Row rows[] = {
      {kErrorStopped, true, false},    // stopped by the server: timers and certificate stay
      {kErrorLinkDown, false, false},  // the link: everything goes, but it is no error of ours
      {kErrorNotConnected, false, false},
      {kErrorHttpStatus, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.code);
    state.certified = 1;
    state.errorCount = 0;
    state.aliveCountdown = -1;
    for (uint32_t id : {kTimerEventNext, kTimerAlive, kTimerRecertify}) core_->Timers().AddTimer(id, 60000, 0);
    EXPECT_EQ(core_->SendError(SCOMMAND_CERT_ERROR, row.code), 1);
    EXPECT_EQ(ErrorCodeOf(Expect(SCOMMAND_CERT_ERROR)), row.code);
    EXPECT_EQ(state.certified, row.keepsCertification ? 1 : 0);
    for (uint32_t id : {kTimerEventNext, kTimerAlive, kTimerRecertify}) {
      EXPECT_EQ(core_->Timers().HasTimer(id), row.keepsCertification) << id;
    }
    EXPECT_EQ(state.errorCount, row.counts ? 1u : 0u);
    EXPECT_EQ(state.aliveCountdown != -1, row.counts);
  }
  EXPECT_TRUE(core_->Timers().HasTimer(kTimerTick)) << "the one-second tick always runs";
}

TEST_F(CoreTest, AnErrorReportWithoutAGameResetsTheClientState) {
  StartCore();
  CoreState& state = core_->State();
  state.connected = 1;
  state.certified = 1;
  state.errorCount = 4;
  core_->Timers().AddTimer(kTimerAlive, 60000, 60000);
  EXPECT_EQ(core_->SendError(SCOMMAND_NW_ERROR, kErrorHttpStatus), 1);
  EXPECT_EQ(state.connected, 0);
  EXPECT_EQ(state.certified, 0);
  EXPECT_EQ(state.errorCount, 0u);
  EXPECT_FALSE(core_->Timers().HasTimer(kTimerAlive));
}

// =================================================================================
// The alive and certification cycle
// =================================================================================

TEST_F(CoreTest, TheFirstCertificationSchedulesTheEventListOnceAndKeepsIt) {
  StartCore();
  ConnectAndStart();
  Expect(SCOMMAND_NWRECOVER_NOTICE);
  EXPECT_EQ(core_->State().certCountdown, 1);
  ASSERT_TRUE(WaitFor([&] { return core_->State().aliveBusy == 0; }));
  Advance(1000);
  EXPECT_EQ(CountRequests("/server/certify.php"), 0u) << "one second early";
  Advance(1000);
  ASSERT_EQ(CountRequests("/server/certify.php"), 1u);
  Expect(SCOMMAND_CERT_INIT_NOTICE);
  EXPECT_EQ(core_->State().certified, 1);
  // Without x-next-time the event list waits EventNextTime, 0 in the registry: 1800 s.
  const int64_t certifiedAt = testsupport::g_ManualMs;
  ASSERT_TRUE(core_->Timers().DueAt(kTimerEventNext));
  EXPECT_EQ(*core_->Timers().DueAt(kTimerEventNext), certifiedAt + 1'800'000);
  EXPECT_EQ(*core_->Timers().DueAt(kTimerAlive), certifiedAt + 600'000);
  EXPECT_EQ(*core_->Timers().DueAt(kTimerRecertify), certifiedAt + 21'600'000);
  EXPECT_EQ(*core_->Timers().DueAt(kTimerEventList), certifiedAt + 25'200'000);

  // Certifications while it exists do not restart it.
  Advance(5000);
  EXPECT_EQ(core_->CertRequest(1), 1);
  Expect(SCOMMAND_CERT_REGULAR_NOTICE);
  EXPECT_EQ(core_->CertRequest(0), 1);
  Expect(SCOMMAND_CERT_INIT_NOTICE);
  EXPECT_EQ(*core_->Timers().DueAt(kTimerEventNext), certifiedAt + 1'800'000);
}

// The game sends its first requests as soon as it reads the notice: by then the cabinet
// must read as certified, or they are refused. The certification runs on a thread of
// its own, as on the timer thread; the rounds give its thread many chances to lag.
TEST_F(CoreTest, TheGameFindsTheCabinetCertifiedWhenItReadsTheNotice) {
  StartCore();
  ConnectAndStart();
  Expect(SCOMMAND_NWRECOVER_NOTICE);
  ASSERT_TRUE(WaitFor([&] { return core_->State().aliveBusy == 0; }));
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    core_->State().certified = 0;
    testsupport::BoundedThread certify([&] { core_->CertRequest(0); });
    Expect(SCOMMAND_CERT_INIT_NOTICE);
    const int32_t certified = core_->State().certified;
    certify.Join(testsupport::kCoreBoundMs, "the certification request");
    ASSERT_EQ(certified, 1);
  }
}

TEST_F(CoreTest, AnAliveStopWhileNotCertifiedCertifiesOnAndKeepsTheTimers) {
  StartCore();
  core_->State().connected = 1;
  ConnectGame();
  core_->Timers().AddTimer(kTimerRecertify, 60000, 60000);
  remote_.SetRoutes("route GET /alive/7/Alive.txt\nbody x\nend\n" +
                    testsupport::CertAnswerRoute(testsupport::kGoodCertLines));
  EXPECT_EQ(core_->AliveRequest(1), 1);
  EXPECT_EQ(ErrorCodeOf(Expect(SCOMMAND_NW_ERROR)), kErrorStopped);
  EXPECT_EQ(core_->State().aliveState, kStateStopped);
  EXPECT_EQ(core_->State().certCountdown, 1);
  EXPECT_TRUE(core_->Timers().HasTimer(kTimerRecertify));

  // A regular certification while stopped certifies without telling the game.
  EXPECT_EQ(core_->CertRequest(1), 1);
  EXPECT_EQ(core_->State().certified, 1);
  EXPECT_FALSE(Next(300));
}

TEST_F(CoreTest, TimerWorkDuringAGameIsDoneOnceAfterIt) {
  StartCore();
  ConnectAndCertify();
  const size_t alivesBefore = CountRequests("/alive/");

  core_->PublishGameState(1);
  Advance(600'000);  // timer 4 fires ...
  Advance(600'000);  // ... twice
  EXPECT_EQ(CountRequests("/alive/"), alivesBefore) << "no alive during the game";
  EXPECT_EQ(core_->State().deferredTimers & kTimerAlive, kTimerAlive);
  core_->PublishGameState(0);
  EXPECT_EQ(core_->ReplayDeferredTimers(), 1);
  EXPECT_EQ(CountRequests("/alive/"), alivesBefore + 1) << "one alive for both";
  EXPECT_EQ(core_->State().deferredTimers & kTimerAlive, 0u);
}

TEST_F(CoreTest, TheReplayPausesAfterEachStepAndStopsAtAFailure) {
  StartCore();
  ConnectAndCertify();
  CoreState& state = core_->State();
  remote_.SetRoutes("route GET /alive/7/Alive.txt\nend\n" + testsupport::CertAnswerRoute(testsupport::kGoodCertLines) +
                    "route GET /server/data.php\nbody count=0\\n\nend\n");
  testsupport::g_PauseProbe = [this] { return remote_.Requests().size(); };
  const size_t seen = remote_.Requests().size();

  // Every step: event list (an empty one), alive, regular certification, event
  // notices; 200 ms after each.
  state.deferredTimers = kTimerTick | kTimerEventNext | kTimerAlive | kTimerRecertify | kTimerEventNotice;
  EXPECT_EQ(core_->ReplayDeferredTimers(), 1);
  const std::vector<std::pair<uint32_t, size_t>> expected = {
      {200, seen + 1}, {200, seen + 2}, {200, seen + 3}, {200, seen + 3}};
  EXPECT_EQ(testsupport::g_Pauses, expected);
  EXPECT_EQ(state.deferredTimers, kTimerTick) << "timer 1's bit is kept, never replayed";
  Expect(SCOMMAND_CERT_REGULAR_NOTICE);

  // A step that fails ends the replay; what follows it stays deferred.
  testsupport::g_Pauses.clear();
  state.deferredTimers = kTimerAlive | kTimerRecertify;
  state.linkState = 0;
  EXPECT_EQ(core_->ReplayDeferredTimers(), 0);
  EXPECT_EQ(ErrorCodeOf(Expect(SCOMMAND_NW_ERROR)), kErrorLinkDown);
  EXPECT_TRUE(testsupport::g_Pauses.empty());
  EXPECT_EQ(state.deferredTimers, kTimerAlive | kTimerRecertify);
  EXPECT_EQ(remote_.Requests().size(), seen + 3);
}

// Each certification that fails brings the next alive (which certifies again) back
// after the back-off of the errors before it: 0, 15, 30 and 45 seconds, then the usual
// period (600 s here).
TEST_F(CoreTest, CertificationFailuresInARowBackOff0_15_30_45SecondsThenThePeriod) {
  remote_.SetRoutes("route GET /alive/7/Alive.txt\nend\n" + testsupport::CertAnswerRoute("error=5\\n"));
  StartCore();
  ConnectAndStart();
  Expect(SCOMMAND_NWRECOVER_NOTICE);
  const int64_t backOffSeconds[] = {0, 15, 30, 45, 600};
  for (size_t failure = 0; failure < std::size(backOffSeconds); ++failure) {
    SCOPED_TRACE(failure + 1);
    ASSERT_TRUE(WaitFor([&] { return core_->State().aliveBusy == 0; }));
    const size_t certs = CountRequests("/server/certify.php");
    const size_t alives = CountRequests("/alive/");
    for (int second = 0; second < 10 && CountRequests("/server/certify.php") == certs; ++second) Advance(1000);
    ASSERT_EQ(CountRequests("/server/certify.php"), certs + 1);
    const int64_t failedAt = testsupport::g_ManualMs;
    EXPECT_EQ(ErrorCodeOf(Expect(SCOMMAND_CERT_ERROR)), 0x21000005u);
    EXPECT_EQ(core_->State().consecutiveErrors, failure + 1) << "raised once the report has read it";
    // The alive may come in the very tick of the failure (a back-off of 0).
    for (int second = 0; second <= 700 && CountRequests("/alive/") == alives; ++second) Advance(1000);
    ASSERT_EQ(CountRequests("/alive/"), alives + 1);
    EXPECT_EQ((testsupport::g_ManualMs - failedAt) / 1000, backOffSeconds[failure]);
    Expect(SCOMMAND_NWRECOVER_NOTICE);
  }
}

// A game that stops reading while the certification answer comes back: the answer
// still certifies and sets the alive timers, and the notice reaches the game once it
// reads again, before anything sent after it.
TEST_F(CoreTest, ACertificationNoticeTheGameCannotTakeYetIsKeptAndTheCycleGoesOn) {
  StartCore();
  ConnectAndStart();
  Expect(SCOMMAND_NWRECOVER_NOTICE);
  ASSERT_TRUE(WaitFor([&] { return core_->State().aliveBusy == 0; }));
  const std::vector<uint8_t> version = ServiceVersionReplyPayload{"2.59 2011/07/19"}.Encode();
  int sent = 0;
  while (sent < 200000 && core_->SendCommand(SCOMMAND_SERVICE_VERSION_REPLY, version) == 1) ++sent;
  ASSERT_LT(sent, 200000) << "the game's rings never filled";

  Advance(2000);  // the first certification; its notice finds no room
  ASSERT_EQ(CountRequests("/server/certify.php"), 1u);
  const int64_t certifiedAt = testsupport::g_ManualMs;
  EXPECT_EQ(core_->State().certified, 1);
  EXPECT_LT(core_->State().certCountdown, 0) << "no second certification is due";
  ASSERT_TRUE(core_->Timers().DueAt(kTimerAlive));
  EXPECT_EQ(*core_->Timers().DueAt(kTimerAlive), certifiedAt + 600'000);
  EXPECT_TRUE(core_->Timers().HasTimer(kTimerRecertify));
  EXPECT_TRUE(core_->Timers().HasTimer(kTimerEventList));
  EXPECT_TRUE(core_->HasKeptNotice());

  // The game reads again: what was queued, then, at the next tick, the notice.
  for (int i = 0; i < sent; ++i) {
    const std::optional<Received> got = Next();
    ASSERT_TRUE(got) << i;
    ASSERT_EQ(got->code, SCOMMAND_SERVICE_VERSION_REPLY) << i;
  }
  Advance(1000);
  Expect(SCOMMAND_CERT_INIT_NOTICE);
  EXPECT_FALSE(core_->HasKeptNotice());
  EXPECT_FALSE(Next(300)) << "told once";
}

TEST_F(CoreTest, OnlyOneAliveRunsAtATime) {
  StartCore();
  core_->State().connected = 1;
  // Several threads ask at the same moment, round after round: one request each time.
  // The server holds each round's answer until every thread has come back (the alive
  // was running) or has its own request at the server, so a thread the machine starts
  // late still meets the first alive running.
  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const std::string release = "alive-" + std::to_string(round);
    remote_.SetRoutes("route GET /alive/7/Alive.txt\nwait_file " + release + "\nend\n");
    const size_t before = CountRequests("/alive/");
    std::barrier start(kThreads);
    std::atomic<int> returned = 0;
    std::deque<testsupport::BoundedThread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        core_->AliveRequest(0);
        ++returned;
      });
    }
    const bool allAsked = testsupport::WaitFor(
        [&] { return static_cast<size_t>(returned.load()) + CountRequests("/alive/") - before == kThreads; });
    remote_.Release(release);
    for (testsupport::BoundedThread& thread : threads) thread.Join(testsupport::kCoreBoundMs, "an alive request");
    EXPECT_TRUE(allAsked);
    EXPECT_EQ(CountRequests("/alive/"), before + 1);
  }
}

// =================================================================================
// Clients that leave
// =================================================================================

TEST_F(CoreTest, RequestsOfAGameThatLeftAreNotAnsweredToTheNext) {
  remote_.SetRoutes("route GET /alive/7/Alive.txt\ndelay 1500\nend\n");
  StartCore();
  ConnectAndStart();  // the command loop is now held by the alive request
  for (int i = 0; i < 5; ++i) SendToService(LCOMMAND_SERVICE_VERSION_REQUEST);
  ASSERT_TRUE(client_.WaitRingEmpty(kPipeSendRing, testsupport::kCoreBoundMs));
  // The connect being handled and the five behind it.
  ASSERT_TRUE(WaitFor([&] { return core_->WaitingCommands() == 6; })) << core_->WaitingCommands();
  client_.Close();
  ASSERT_TRUE(WaitFor([&] { return !core_->ClientConnected(); }));

  ConnectGame();
  SendToService(LCOMMAND_SERVICE_VERSION_REQUEST);
  Expect(SCOMMAND_SERVICE_VERSION_REPLY);
  EXPECT_FALSE(Next(1000)) << "a reply meant for the game that left";
}

}  // namespace
