// The service core, `CBrimoService`: the one object that the shell creates,
// initialises, runs on its command thread and stops.
//
// It owns the server end of the game pipe "\\.\pipe\brimo_games", the feed thread that
// copies each message of the game into the command ring, the command loop that checks
// and dispatches them to the handlers, and the writer of the service's own messages.
// It keeps the state that the handlers, the timer actions and the callbacks share
// (`CoreState`: link, certification, the last alive answer, the game, the countdowns
// and the counters), builds the remote pages' URLs at start-up and owns the timer
// queue, the mailbox, the event download, the link watch, the DHCP renew and LAN
// discovery.
//
// Index of the implementation:
//   brimo_service.cpp     start-up, stop, feed thread, command loop, the writer, error
//                         reports and state checks, client end, mailbox writers
//   command_handlers.cpp  the handlers of the game's requests answered from the
//                         service's own state
//   remote_handlers.cpp   the handlers of the requests that go to a remote page (game
//                         status, cards, ranking, global address, pass-through,
//                         upload, income) and the response-time report at start
//   alive_cycle.cpp       timer actions, alive and certification, event notices, the
//                         replay after a game
//   network_upkeep.cpp    link changes, DHCP renew and its results, the start-up renew,
//                         echo, adapter information and LAN discovery
//
// A message of the game is answered only to the client that sent it: each client's
// connection is a generation, a command carries the generation it arrived in, and a
// reply written for a client that has gone is dropped like any message without a
// client. Messages still waiting from a client that left are dropped before the next
// client's are taken.
//
// Thread use: `Init`, `Stop` and destruction on the shell's thread; `CommandLoop` on
// the command thread; the timer actions on the timer thread; `SendCommand`,
// `SendError`, the state and the mailbox writers from any thread. Every message is
// built and queued under the send lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "netclient/pipe/message_ring.h"
#include "netclient/pipe/pipe_endpoint.h"
#include "netclient/pipe/reply_payloads.h"
#include "service/src/alive.h"
#include "service/src/brimo_event.h"
#include "service/src/dhcp_operate.h"
#include "service/src/interface_watch.h"
#include "service/src/local_nw_info.h"
#include "service/src/log_file.h"
#include "service/src/mem_mapped.h"
#include "service/src/remote_servers.h"
#include "service/src/service_util.h"
#include "service/src/timer.h"

// How long a mailbox post waits for the peer to take the previous message.
inline constexpr uint32_t kMailboxPostLimitMs = 1000;
// How long SendCommand waits for room in a full send ring (a game that stopped
// reading) before it gives the message up.
inline constexpr uint32_t kSendRoomLimitMs = 1000;

inline constexpr char kServiceVersion[] = "2.59 2011/07/19";

// Error codes of the service's reports to the game.
inline constexpr uint32_t kErrorStopped = 0x20000001;
inline constexpr uint32_t kErrorStartFailure = 0x20000003;
inline constexpr uint32_t kErrorLinkDown = 0x2000000a;
inline constexpr uint32_t kErrorNotCertified = 0x2000000c;
inline constexpr uint32_t kErrorNotCounted = 0x2000000f;
inline constexpr uint32_t kErrorNotConnected = 0x20000010;
inline constexpr uint32_t kErrorNoStoreOrRanking = 0x21000014;
// Income error codes that go only to the mailbox.
inline constexpr uint32_t kIncomeErrorStatus500 = 0x21000020;
inline constexpr uint32_t kIncomeErrorOther = 0x21000021;

// Timer ids: single bits, collected in the deferred-timers mask during a game.
enum CoreTimer : uint32_t {
  kTimerTick = 1,          // every second: the countdowns, a pending event error
  kTimerEventNext = 2,     // once, at the time the first certification names
  kTimerAlive = 4,         // every ConditionTime seconds
  kTimerRecertify = 8,     // every 6 hours
  kTimerEventList = 16,    // every 7 hours
  kTimerEventNotice = 32,  // every 5 minutes, once the event list was loaded
};
inline constexpr uint32_t kClientTimers = kTimerEventNext | kTimerAlive | kTimerRecertify | kTimerEventList |
                                          kTimerEventNotice;

// The handlers' preconditions, checked in this order (lowest bit first).
enum StateCheck : uint32_t {
  kCheckLink = 1,        // link state not 0 (-1, not yet read, passes)
  kCheckConnected = 2,   // LCOMMAND_CONNECT_REQUEST was received
  kCheckNotStopped = 8,  // the last alive answer did not say stop
  kCheckCertified = 16,
};

// The last alive answer (card and ranking answers write their stop flag here too).
enum AliveState : int32_t { kStateNormal = 0, kStateStopped = 1, kStateMaintenance = 2, kStateReboot = 3 };

// The words that the handlers, timer actions and callbacks share. Each is written
// whole; none of them is guarded by a lock.
struct CoreState {
  std::atomic<int32_t> linkState{-1};  // -1 not yet read, 0 down, 1 up
  std::atomic<int32_t> certified{0};
  std::atomic<int32_t> aliveState{kStateNormal};
  std::atomic<int32_t> gameRunning{0};
  std::atomic<int32_t> connected{0};
  std::atomic<int32_t> renewRunning{0};
  std::atomic<int32_t> aliveBusy{0};
  std::atomic<int32_t> certBusy{0};
  std::atomic<uint32_t> gameCount{0};
  std::atomic<uint32_t> incomeCount{0};
  std::atomic<int32_t> gameStatusSent{0};
  std::atomic<int32_t> incomeMode{1};
  std::atomic<uint32_t> certAttempts{0};
  std::atomic<uint32_t> aliveAttempts{0};
  std::atomic<uint32_t> errorCount{0};
  std::atomic<uint32_t> consecutiveErrors{0};
  std::atomic<int32_t> serviceProcessId{0};
  std::atomic<int32_t> gameProcessId{0};
  std::atomic<uint32_t> gameStartTime{0};
  std::atomic<uint32_t> playerStartTimes[8] = {};
  std::atomic<int32_t> certCountdown{-1};   // seconds; negative: off
  std::atomic<int32_t> aliveCountdown{-1};  // seconds; negative: off
  std::atomic<uint32_t> deferredTimers{0};  // timer ids whose work waits for the game's end
  std::atomic<int32_t> eventErrorPending{0};
  std::atomic<uint32_t> eventErrorCode{0};
  std::atomic<uint32_t> linkDownCount{0};
  std::atomic<uint32_t> gameLinkDownCount{0};
};

// What the tests (and nothing else) change about how the core runs.
struct CoreOptions {
  // The timers' clock, and the tick count of the game and player start times; null:
  // the monotonic counter.
  CTimer::Clock clock = nullptr;
  TimerDrive timerDrive = TimerDrive::kOwnThread;
  void (*pause)(uint32_t ms) = nullptr;  // the replay's pauses; null: sleep
  uint32_t eventPassMs = 0;              // the event download's pass; 0: a second
  DhcpLimits dhcpLimits;
};

class CBrimoService {
 public:
  explicit CBrimoService(const CoreOptions& options = {});
  ~CBrimoService();
  CBrimoService(const CBrimoService&) = delete;
  CBrimoService& operator=(const CBrimoService&) = delete;

  // ---- life ----
  // Start-up; 1, or 0 with `LastError` holding the failing step's platform error and
  // `FailureText` saying which step failed and why.
  int Init();
  // Body of the command thread; returns 1 once the quit flag is set.
  int CommandLoop();
  // Stops the threads and releases what start-up took. Safe to call twice. 1.
  int Stop();
  // While paused, the command loop takes no command (they wait in the rings) and holds
  // no lock; it still ends at once on quit.
  void SetPaused(bool paused);
  void RequestQuit();
  bool IsQuit() const { return m_quit != 0; }
  uint32_t LastError() const { return m_lastError; }
  const std::string& FailureText() const { return m_failureText; }

  // Queues one message of the game for the command loop, as the feed thread does. 1,
  // or 0 when 7 already wait.
  int PushCommand(const void* data, uint32_t size);
  uint32_t WaitingCommands() const { return m_commandRing.Count(); }

  // ---- writer and error reports ----
  // Builds and queues one message. `data` is the payload source: for codes with a
  // payload its first bytes, as the code's layout needs them (4-byte error codes and
  // results included). 1 when queued, or when no client is connected (then nothing is
  // sent); 0 for an unknown code, a payload source too short for its layout, or a
  // send ring that stayed full for kSendRoomLimitMs (logged). A certification notice
  // still waiting for the game (KeepNotice) goes out first: when it cannot, neither
  // does this message (0).
  int SendCommand(uint32_t code, std::span<const uint8_t> data = {});
  // Sends a certification notice, or keeps it for the next tick (or the next message)
  // when the game takes nothing now: the certification stands either way. 1 unless
  // the code or payload is refused.
  int SendNotice(uint32_t code, std::span<const uint8_t> data);
  // The notice kept by SendNotice, if any: for tests.
  bool HasKeptNotice();
  // An error report with its state reset (SCOMMAND_NW_ERROR or SCOMMAND_CERT_ERROR).
  int SendError(uint32_t command, uint32_t code);
  // SCOMMAND_NW_ERROR with the code of a failed check (StateCheck).
  int SendStateError(uint32_t check);
  // The checks of `checks` in order; 1 when all pass, else the first failure is
  // reported with SendStateError and 0 returned.
  int CheckState(uint32_t checks);
  // The state reset when the game goes away (also LCOMMAND_CLIENT_END). 1.
  int OnClientEnd();

  // ---- alive and certification cycle ----
  int AliveRequest(int fromTimer);
  int CertRequest(int regular);
  int EventListRequest();
  int SendEventNotice(const std::vector<EventNoticeItem>* list, int effective);
  // The deferred timer work after a game's end, 200 ms apart; a step that fails ends
  // it with the remaining bits left set. 1 when everything ran.
  int ReplayDeferredTimers();
  // The timer action of timer `id`.
  void OnTimer(uint32_t id);
  static void OnEventDownloadEvent(int32_t event, void* core, CBrimoEvent* download);

  // ---- shared state ----
  CoreState& State() { return m_state; }
  CTimer& Timers() { return m_timers; }
  bool ClientConnected() const { return m_pipe.IsConnected(0) != 0; }
  StoreInfo Store() const;
  ClientInfo Client() const;
  LastAccessError LastAccess() const;
  void SetLastAccess(const AccessResult& result);
  std::string RankingUrl() const;
  const char* Url(RemotePage page) const { return m_urls[page]; }

  // ---- mailbox ----
  // A post waits at most kMailboxPostLimitMs for the peer to take the previous
  // message; then it gives up and logs.
  void PublishGameState(int32_t gameRunning);
  void PostIncomeError(uint32_t code);
  int32_t GameRunning() const { return m_state.gameRunning; }
  CMemMapped& Mailbox() { return m_mailbox; }
  // The mailbox callback: a message with its stop word at 1 sets the quit flag.
  static void OnMailboxMessage(const uint8_t* data, int32_t size, int32_t sender, void* user);

  // ---- network upkeep (network_upkeep.cpp) ----
  // The link watch's callback: the new link state and adapter 0's MAC text.
  static void OnLinkStateChange(int32_t state, const char* mac, void* core);
  // The DHCP renew's result (2 address, 3 link-local, 4 stopped, -1 failed).
  static void OnDhcpResult(int32_t result, CDhcpOperate* dhcp, void* core);
  // LAN discovery's end of a collection.
  static void OnLocalNwInfoResult(int32_t result, CLocalNwInfo* info, void* core);
  // LCOMMAND_DHCP_RENEW_REQUEST, also run by the start-up check and a link-up without
  // address. 1 when a renew runs; 0 when the link is down or none could start (then
  // renew running is 0 again, so that nobody waits for it).
  int OnDhcpRenewRequest();
  // Waits until the renew the core started has ended (or the service stops).
  void WaitWhileRenewing();
  int SendLocalNwInfoNotice();

 private:
  // start-up and the pipe
  // A start-up step failed: the code kept, the system log's entry in the form the
  // operators' tools read, and `why` (when there is more to say) added to the failure
  // text for the event log. 0.
  //   FailPart: "error: <part>. code: 0x%08X" for a part of the service that did not start
  //             (and ": <why>" when `logWhy`);
  //   FailCall: "error: <call>    code: 0x%08X" with the source position, for a call.
  int FailPart(uint32_t error, const char* part, const std::string& why = "", bool logWhy = false);
  int FailCall(uint32_t error, const char* call, const char* file, int line, const std::string& why = "");
  static void OnTimerCallback(uint32_t id, void* user);
  bool OpenMailbox();
  bool OpenPipe();
  static void OnPipeError(uint32_t direction, uint32_t errorCode, void* context);
  void FeedLoop();
  bool PushWaiting(uint64_t generation, std::span<const uint8_t> message);
  // the command loop
  void TakeCommand();
  void Dispatch(int32_t command, std::span<const uint8_t> payload);
  void TraceMessage(const char* direction, uint32_t code, std::span<const uint8_t> payload, int result);
  enum class Queued { kQueued, kNoClient, kRingFull };
  // Waits at most `roomWaitMs` for room; a message given up is logged unless the wait
  // was 0 (a retry that will come again).
  Queued QueueMessage(const std::vector<uint8_t>& message, uint32_t roomWaitMs = kSendRoomLimitMs);
  // Another try at the kept notice, without waiting for room.
  void RetryKeptNotice();
  // state resets shared by client end and disconnect
  enum class Reset { kClientEnd, kDisconnect };
  void ResetClientState(Reset scope);
  // handlers (command_handlers.cpp)
  void OnClientStart(std::span<const uint8_t> payload);
  void OnConnectRequest();
  void OnDisconnectRequest();
  void OnServiceVersionRequest();
  void OnSetIncomeModeRequest(std::span<const uint8_t> payload);
  // handlers of the remote pages (remote_handlers.cpp)
  void OnGameStatusRequest(int32_t command, std::span<const uint8_t> payload);
  void OnCardRequest(int32_t command, std::span<const uint8_t> payload);
  void OnRankingDataRequest(std::span<const uint8_t> payload);
  void OnGlobalAddrRequest();
  void OnHttpAccessRequest(int32_t command, std::span<const uint8_t> payload);
  void OnUploadConfigRequest(std::span<const uint8_t> payload);
  void OnIncomeRequest(int32_t command, std::span<const uint8_t> payload);
  void SendResponseTimeReport();
  void ReportIncomeFailure(const AccessResult& access);
  // Milliseconds of the tick count that the game and player start times are kept in.
  uint32_t TickNow() const;
  void OnLocalNwInfoRequest();
  void OnEchoRequest(std::span<const uint8_t> payload);
  void OnAdapterInfoRequest();
  // network upkeep
  int StartNetworkUpkeep();
  void RenewAtStartup();
  void EndRenew();
  // the cycle (alive_cycle.cpp)
  void OnTick();
  void SendEventNotices();
  void RebootMachine();
  // The certification error report; `counts`: a consecutive error.
  int ReportCertError(uint32_t code, bool counts);
  void Pause(uint32_t ms);
  void PostMailboxMessage(int32_t gameRunning, int32_t stop, int32_t error, uint32_t code);

  CoreOptions m_options;
  uint32_t m_lastError = 0;
  std::string m_failureText;
  std::atomic<int32_t> m_quit{0};
  std::atomic<int32_t> m_paused{0};
  CoreState m_state;

  PipeEndpoint m_pipe;
  // Which client's connection messages belong to: raised whenever a client's
  // connection ends.
  std::atomic<uint64_t> m_clientGeneration{1};
  MessageRing m_commandRing;  // each entry: 8-byte generation, then the message
  std::thread m_feedThread;
  std::mutex m_loopLock;  // with m_loopWake: pause, continue and quit reach the loop at once
  std::condition_variable m_loopWake;
  std::mutex m_sendLock;              // held while any message is built and queued
  std::vector<uint8_t> m_keptNotice;  // a certification notice not taken yet (m_sendLock)

  mutable std::mutex m_infoLock;  // guards the records below
  StoreInfo m_store;
  ClientInfo m_client;
  LastAccessError m_lastAccess;
  std::string m_rankingUrl;

  char m_urls[kRemotePageCount][kRemoteUrlSize] = {};
  CLogFile m_pipeLog;
  CBrimoEvent m_event;
  CMemMapped m_mailbox;
  CTimer m_timers;
  CInterfaceWatch m_linkWatch;
  CDhcpOperate m_dhcp;
  CLocalNwInfo m_lanInfo;
  // With m_renewWake: the end of a renew wakes those who wait for it; taken while a
  // renew is started and its start reported, and while its result is reported, so
  // the game hears of the start first.
  std::mutex m_renewLock;
  std::condition_variable m_renewWake;
  std::atomic<int32_t> m_stopping{0};
  bool m_stopped = false;
};

// Creates every missing folder of a configured (Windows-style) path; paths of 260
// characters or more are ignored.
void CreateDirectoryTree(const char* path);
