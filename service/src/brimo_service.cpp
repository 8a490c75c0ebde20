// The service core (see brimo_service.h).
//
// Index:
//   start-up and stop
//   the pipe: feed thread and the end of a client's connection
//   the command loop
//   the writer
//   error reports, state checks and client end
//   shared records
//   mailbox
#include "service/src/brimo_service.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/wire.h"
#include "platform/service/service.h"
#include "platform/win/paths.h"
#include "platform/win/time.h"
#include "service/src/command_frame.h"
#include "service/src/ip_helper.h"
#include "service/src/service_config.h"

namespace {

constexpr uint32_t kDefaultPeriodSeconds = 1800;
// The longest the command loop and the feed thread wait before looking at their flags
// again; a message or a quit wakes them at once.
constexpr uint32_t kLoopWaitMs = 100;
constexpr size_t kGenerationSize = sizeof(uint64_t);

// The generation of the command the command thread is handling, or 0 outside a
// command: a reply written for a client that has since gone is not sent to the next.
thread_local uint64_t t_commandGeneration = 0;

bool Logging() { return GetServiceConfig().LogLevel != 0; }
bool TracingPipe() { return GetServiceConfig().LogLevel >= 3; }

void PutWord(uint8_t* message, int word, int32_t value) { std::memcpy(message + word * 4, &value, sizeof(value)); }

int32_t GetWord(const uint8_t* message, int word) {
  int32_t value;
  std::memcpy(&value, message + word * 4, sizeof(value));
  return value;
}

// The payload length of an SCOMMAND code for a payload source of `available` bytes:
// fixed, or a fixed part plus a length read from the source at `at`. -1 for an
// unknown code or a source too short for its layout.
int64_t PayloadLength(uint32_t code, std::span<const uint8_t> data) {
  const auto fixed = [&](uint32_t size) -> int64_t { return data.size() >= size ? size : -1; };
  const auto variable = [&](uint32_t head, uint32_t at) -> int64_t {
    if (data.size() < at + 4) return -1;
    const int32_t n = pipewire::GetI32(data.data() + at);
    if (n < 0 || static_cast<uint64_t>(head) + static_cast<uint32_t>(n) > data.size()) return -1;
    return int64_t{head} + n;
  };
  switch (code) {
    case 0x103:
    case 0x105:
    case 0x106:
    case 0x10B:
    case 0x10C:
    case 0x10D:
    case 0x10E:
    case 0x10F:
    case 0x110:
    case 0x11B:
    case 0x125:
    case 0x1FF: return 0;
    case 0x101:
    case 0x102:
    case 0x121:
    case 0x123: return fixed(4);
    case 0x104: return fixed(20);
    case 0x107: return variable(1156, 1152);
    case 0x108: return fixed(120);
    case 0x109:
    case 0x10A: return variable(4, 0);
    case 0x111:
    case 0x112:
    case 0x113:
    case 0x114:
    case 0x115:
    case 0x116:
    case 0x117:
    case 0x118:
    case 0x119: return variable(16, 12);
    case 0x11A:
    case 0x11C: return variable(8, 4);
    case 0x11D: return fixed(24);
    case 0x11E: return fixed(84);
    case 0x11F: return fixed(232);
    case 0x120: return fixed(33);
    case 0x122: return variable(1048, 1040);
    case 0x124: return fixed(8);
    default: return -1;
  }
}

}  // namespace

void CreateDirectoryTree(const char* path) {
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= 260) return;
  plat::EnsureDirectory(plat::MapWindowsPath(path));
}

// =================================================================================
// Start-up and stop
// =================================================================================

CBrimoService::CBrimoService(const CoreOptions& options) : m_options(options) {}

CBrimoService::~CBrimoService() { Stop(); }

int CBrimoService::FailPart(uint32_t error, const char* part, const std::string& why, bool logWhy) {
  char entry[160];
  std::snprintf(entry, sizeof entry, "%s. code: 0x%08X", part, error);
  m_lastError = error;
  m_failureText = why.empty() ? entry : std::string(entry) + ": " + why;
  if (Logging()) GetSystemLog().Write(1, "error: %s", logWhy ? m_failureText.c_str() : entry);
  return 0;
}

int CBrimoService::FailCall(uint32_t error, const char* call, const char* file, int line, const std::string& why) {
  char entry[160];
  std::snprintf(entry, sizeof entry, "%s    code: 0x%08X", call, error);
  m_lastError = error;
  m_failureText = why.empty() ? entry : std::string(entry) + ": " + why;
  if (Logging()) GetSystemLog().WriteWithSource(1, file, line, "error: %s", entry);
  return 0;
}

int CBrimoService::Init() {
  ServiceConfig& config = GetServiceConfig();
  CreateDirectoryTree(config.LogPath);
  CreateDirectoryTree(config.NewsPath);
  CreateDirectoryTree(config.EventPath);
  const int urlsBuilt = BuildRemoteUrls(GetRemoteServerConfig(), config.GameKind, config.DisableLocalServer, m_urls);
  if (config.ConditionTime == 0) config.ConditionTime = kDefaultPeriodSeconds;
  if (config.EventNextTime == 0) config.EventNextTime = kDefaultPeriodSeconds;
  GetSystemLog().InitChannel(kSystemLogChannel);
  m_pipeLog.InitChannel(kPipeLogChannel);
  if (urlsBuilt == 0) return FailPart(kErrorStartFailure, "a remote page's URL does not fit 1024 characters");
  if (!OpenPipe()) return 0;
  try {
    m_feedThread = std::thread(&CBrimoService::FeedLoop, this);
  } catch (const std::system_error& e) {
    return FailCall(static_cast<uint32_t>(e.code().value()), "_beginthreadex()", __FILE__, __LINE__,
                    "the feed thread cannot start");
  }
  if (m_event.Init(this, config.EventPath, &CBrimoService::OnEventDownloadEvent) == 0) {
    return FailPart(m_event.LastError(), "event download class initialization error");
  }
  if (m_options.eventPassMs != 0) m_event.SetPassInterval(m_options.eventPassMs);
  int32_t link = -1;
  if (GetLinkState(&link) == 0) {
    const std::string& name = GetRemoteServerConfig().adapter;
    return FailCall(kErrorStartFailure, "GetLinkState()", __FILE__, __LINE__,
                    (name.empty() ? std::string("the machine has no network adapter but the loopback")
                                  : "no network adapter is named " + name) +
                        " (Adapter in remote_servers.conf)");
  }
  m_state.linkState = link;
  if (StartNetworkUpkeep() == 0) return 0;
  if (!OpenMailbox()) return 0;
  if (m_timers.Start(&CBrimoService::OnTimerCallback, this, m_options.clock, m_options.timerDrive) == 0) {
    m_quit = 1;
    return FailPart(kErrorStartFailure, "timer class initialization error");
  }
  m_timers.AddTimer(kTimerTick, 1000, 1000);
  return 1;
}

bool CBrimoService::OpenPipe() {
  // The game cannot reach a service that has no pipe: that is a failed start, not a
  // service that runs deaf.
  if (m_pipe.Open(kPipeModeServer, 1, kBrimoPipeName, &CBrimoService::OnPipeError, this) != 0) return true;
  // Ours alone among the start-up failures, so the log says why as well.
  std::string reason;
  if (plat::EnsureRunDir(&reason) == 0) reason.clear();
  FailPart(m_pipe.GetLastPipeError(), "the game pipe cannot be opened", reason, true);
  return false;
}

bool CBrimoService::OpenMailbox() {
  if (m_mailbox.Open(&CBrimoService::OnMailboxMessage, this) != 0) return true;
  if (m_mailbox.Refused()) {
    // A block we cannot trust (another user's, or not of our making) must neither stop
    // nor crash the service: it runs on without the mailbox, and the operator is told.
    std::string text = "mailbox refused: " + m_mailbox.ErrorText() + "; running without the mailbox";
    plat::service::ReportEvent(text.c_str());
    if (Logging()) GetSystemLog().Write(1, "error: %s", text.c_str());
    return true;
  }
  m_lastError = m_mailbox.LastError();
  m_failureText = "memmapped class initialization error: " + m_mailbox.ErrorText();
  if (Logging()) {
    GetSystemLog().Write(1, "error: memmapped class initialization error. code: 0x%08X", m_lastError);
  }
  return false;
}

int CBrimoService::Stop() {
  if (m_stopped) return 1;
  m_stopped = true;
  EndRenew();
  m_event.RequestStop();
  m_linkWatch.RequestStop();
  m_dhcp.RequestStop();  // kills a DHCP command that runs
  m_mailbox.Close();
  m_lanInfo.RequestStop();
  m_linkWatch.Stop();
  m_dhcp.Stop();
  m_lanInfo.Stop();
  m_timers.Stop();
  m_pipe.Close();
  RequestQuit();
  if (m_feedThread.joinable()) m_feedThread.join();
  // The event download's threads end with the service, not with its destruction.
  m_event.Reset();
  return 1;
}

void CBrimoService::SetPaused(bool paused) {
  {
    std::lock_guard lock(m_loopLock);
    m_paused = paused ? 1 : 0;
  }
  m_loopWake.notify_all();
}

void CBrimoService::RequestQuit() {
  {
    std::lock_guard lock(m_loopLock);
    m_quit = 1;
  }
  m_loopWake.notify_all();
  m_commandRing.Wake();
}

// =================================================================================
// The pipe: feed thread and the end of a client's connection
// =================================================================================

// Moves each message of the game from the endpoint's receive ring into the command
// ring. A full command ring makes it wait (the endpoint's reader then waits too, and
// so does the game), so that no request is lost unanswered.
void CBrimoService::FeedLoop() {
  std::vector<uint8_t> message;
  while (m_quit == 0) {
    if (!m_pipe.WaitRing(kPipeReceiveRing, kLoopWaitMs)) continue;
    m_pipe.LockRing(kPipeReceiveRing);
    const std::span<const uint8_t> received = m_pipe.Peek(kPipeReceiveRing);
    const bool take = !received.empty() && m_pipe.IsConnected(0) != 0;
    const uint64_t generation = m_clientGeneration;
    if (take) message.assign(received.begin(), received.end());
    m_pipe.Pop(kPipeReceiveRing);
    m_pipe.UnlockRing(kPipeReceiveRing);
    if (take) PushWaiting(generation, message);
  }
}

bool CBrimoService::PushWaiting(uint64_t generation, std::span<const uint8_t> message) {
  std::vector<uint8_t> entry(kGenerationSize + message.size());
  std::memcpy(entry.data(), &generation, kGenerationSize);
  std::memcpy(entry.data() + kGenerationSize, message.data(), message.size());
  while (m_quit == 0) {
    if (m_commandRing.Push(entry.data(), static_cast<uint32_t>(entry.size())) != 0) return true;
    m_commandRing.WaitForRoom(kLoopWaitMs);
  }
  return false;
}

int CBrimoService::PushCommand(const void* data, uint32_t size) {
  const uint64_t generation = m_clientGeneration;
  std::vector<uint8_t> entry(kGenerationSize + size);
  std::memcpy(entry.data(), &generation, kGenerationSize);
  if (size != 0) std::memcpy(entry.data() + kGenerationSize, data, size);
  return m_commandRing.Push(entry.data(), static_cast<uint32_t>(entry.size()));
}

// A reader or writer loop of the pipe ended: the game has gone (or the pipe closes).
// Runs on that loop's thread before a server instance takes its next client, so what
// the departed client left in the receive ring is dropped here, and its commands
// still in the command ring are known by their generation.
void CBrimoService::OnPipeError(uint32_t direction, uint32_t errorCode, void* context) {
  auto* core = static_cast<CBrimoService*>(context);
  if (Logging()) {
    GetSystemLog().Write(1, "%s pipe error: code=0x%08X", direction == kPipeThreadReader ? "read" : "write", errorCode);
  }
  core->m_pipe.LockRing(kPipeReceiveRing);
  ++core->m_clientGeneration;
  uint32_t dropped = 0;
  while (core->m_pipe.Pop(kPipeReceiveRing) != 0) ++dropped;
  core->m_pipe.UnlockRing(kPipeReceiveRing);
  if (dropped != 0 && Logging()) {
    GetSystemLog().Write(1, "dropped %u message(s) of a game that has gone.", dropped);
  }
  core->OnClientEnd();
}

// =================================================================================
// The command loop
// =================================================================================

int CBrimoService::CommandLoop() {
  CLogFile& log = GetSystemLog();
  if (Logging()) {
    log.WriteSeparator();
    log.Write(1, "program is started.");
  }
  // The start-up network check, with the link up: adapter 0 without a usable address
  // gets a renew and its wait; then the response-time report, of which the game hears
  // nothing.
  RenewAtStartup();
  if (m_state.linkState == 1) SendResponseTimeReport();
  while (m_quit == 0) {
    {
      // Paused between commands: no lock of the rings is held, and quit ends it at once.
      std::unique_lock lock(m_loopLock);
      m_loopWake.wait(lock, [this] { return m_paused == 0 || m_quit != 0; });
    }
    // A pause or quit that comes while we wait here wakes us through the ring.
    if (!m_commandRing.WaitForMessage(kLoopWaitMs) || m_paused != 0 || m_quit != 0) continue;
    TakeCommand();
  }
  if (Logging()) {
    log.Write(1, "program is ended.");
    log.WriteSeparator();
  }
  return 1;
}

void CBrimoService::TakeCommand() {
  const std::span<const uint8_t> entry = m_commandRing.Peek();
  if (entry.size() < kGenerationSize) {
    m_commandRing.Pop();
    return;
  }
  uint64_t generation = 0;
  std::memcpy(&generation, entry.data(), kGenerationSize);
  const std::span<const uint8_t> message = entry.subspan(kGenerationSize);
  CLogFile& log = GetSystemLog();
  CommandFrame frame;
  const FrameFault fault = CheckFrame(message, &frame);
  if (generation != m_clientGeneration) {
    if (Logging()) log.Write(1, "a command of a game that has gone was dropped.");
  } else if (fault == FrameFault::kTooSmall) {
    if (Logging()) {
      log.WriteWithSource(1, __FILE__, __LINE__, "data received from pipe is too small. size=%d",
                          static_cast<int>(message.size()));
    }
  } else if (fault == FrameFault::kLengthDiffers) {
    if (Logging()) {
      log.WriteWithSource(1, __FILE__, __LINE__, "deta is not in agreement. receive_size=%d, header_size=%d",
                          static_cast<int>(message.size() - PipeMessageHeader::kSize),
                          static_cast<int>(PipeMessageHeader::Read(message.data()).length));
    }
  } else if (CheckCommandPayload(static_cast<uint32_t>(frame.command), frame.payload) == PayloadCheck::kMalformed) {
    // A request whose payload does not fit its layout is not read at all.
    if (Logging()) {
      log.WriteWithSource(1, __FILE__, __LINE__, "payload does not fit its command: command=0x%08X(%s), dataSize=%d",
                          static_cast<uint32_t>(frame.command), GetCommandName(frame.command),
                          static_cast<int>(frame.payload.size()));
    }
  } else {
    TraceMessage("READ", static_cast<uint32_t>(frame.command), frame.payload, -1);
    t_commandGeneration = generation;
    Dispatch(frame.command, frame.payload);
    t_commandGeneration = 0;
  }
  m_commandRing.Pop();
}

// At LogLevel 3 and above: one line per message and a dump of its payload, with any
// password masked.
void CBrimoService::TraceMessage(const char* direction, uint32_t code, std::span<const uint8_t> payload, int result) {
  if (!TracingPipe()) return;
  const int32_t signedCode = static_cast<int32_t>(code);
  if (result < 0) {
    m_pipeLog.Write(1, "%s: command=0x%08X(%s), dataSize=%d", direction, code, GetCommandName(signedCode),
                    static_cast<int>(payload.size()));
  } else {
    m_pipeLog.Write(1, "%s: command=0x%08X(%s), dataSize=%d result=%d", direction, code, GetCommandName(signedCode),
                    static_cast<int>(payload.size()), result);
  }
  if (!payload.empty()) {
    const std::vector<uint8_t> shown = CopyPayloadForLog(code, payload);
    m_pipeLog.Dump(shown.data(), shown.size());
  }
}

// =================================================================================
// The writer
// =================================================================================

int CBrimoService::SendCommand(uint32_t code, std::span<const uint8_t> data) {
  const int64_t length = PayloadLength(code, data);
  if (length < 0 || length > kMaxPipePayload) return 0;
  const std::vector<uint8_t> message = BuildPipeMessage(code, data.first(static_cast<size_t>(length)));
  std::lock_guard send(m_sendLock);
  // Messages go only to a connected game, and a reply only to the game that asked.
  const bool forClient = m_pipe.IsConnected(0) != 0 &&
                         (t_commandGeneration == 0 || t_commandGeneration == m_clientGeneration);
  // A kept certification notice keeps its place: nothing overtakes it.
  bool blocked = false;
  if (forClient && !m_keptNotice.empty()) {
    blocked = QueueMessage(m_keptNotice) == Queued::kRingFull;
    if (!blocked) {
      const uint32_t kept = PipeMessageHeader::Read(m_keptNotice.data()).command;
      TraceMessage("WRITE", kept, std::span(m_keptNotice).subspan(PipeMessageHeader::kSize), 1);
      m_keptNotice.clear();
    }
  }
  const int result = forClient && (blocked || QueueMessage(message) == Queued::kRingFull) ? 0 : 1;
  TraceMessage("WRITE", code, std::span(message).subspan(PipeMessageHeader::kSize), result);
  return result;
}

int CBrimoService::SendNotice(uint32_t code, std::span<const uint8_t> data) {
  if (SendCommand(code, data) != 0) return 1;
  const int64_t length = PayloadLength(code, data);
  if (length < 0 || length > kMaxPipePayload) return 0;
  std::lock_guard send(m_sendLock);
  // A newer notice says all the older one did.
  m_keptNotice = BuildPipeMessage(code, data.first(static_cast<size_t>(length)));
  if (Logging()) {
    GetSystemLog().Write(1, "info: command=0x%08X(%s) kept until the game takes messages again.", code,
                         GetCommandName(static_cast<int32_t>(code)));
  }
  return 1;
}

bool CBrimoService::HasKeptNotice() {
  std::lock_guard send(m_sendLock);
  return !m_keptNotice.empty();
}

void CBrimoService::RetryKeptNotice() {
  std::lock_guard send(m_sendLock);
  if (m_keptNotice.empty() || m_pipe.IsConnected(0) == 0) return;
  if (QueueMessage(m_keptNotice, 0) != Queued::kRingFull) {
    const uint32_t code = PipeMessageHeader::Read(m_keptNotice.data()).command;
    TraceMessage("WRITE", code, std::span(m_keptNotice).subspan(PipeMessageHeader::kSize), 1);
    m_keptNotice.clear();
  }
}

// Pushes into the send ring, waiting a bounded time for room: a game that has stopped
// reading must not hold a timer action or a handler for good, and a message given up
// is reported, not passed off as sent.
CBrimoService::Queued CBrimoService::QueueMessage(const std::vector<uint8_t>& message, uint32_t roomWaitMs) {
  const int64_t deadline = plat::QueryCounter() + int64_t{roomWaitMs} * 1'000'000;
  for (;;) {
    m_pipe.LockRing(kPipeSendRing);
    const int queued = m_pipe.Push(kPipeSendRing, message.data(), static_cast<uint32_t>(message.size()));
    m_pipe.UnlockRing(kPipeSendRing);
    if (queued != 0) return Queued::kQueued;
    if (m_pipe.IsConnected(0) == 0) return Queued::kNoClient;
    const int64_t leftMs = (deadline - plat::QueryCounter()) / 1'000'000;
    if (leftMs <= 0) break;
    m_pipe.WaitRingRoom(kPipeSendRing, static_cast<uint32_t>(leftMs));
  }
  if (roomWaitMs != 0 && Logging()) {
    const uint32_t code = PipeMessageHeader::Read(message.data()).command;
    GetSystemLog().Write(1, "error: the game takes no messages; dropped command=0x%08X(%s)", code,
                         GetCommandName(static_cast<int32_t>(code)));
  }
  return Queued::kRingFull;
}

// =================================================================================
// Error reports, state checks and client end
// =================================================================================

int CBrimoService::SendError(uint32_t command, uint32_t code) {
  if (m_pipe.IsConnected(0) == 0) {
    OnClientEnd();
    return 1;
  }
  if (command != SCOMMAND_NW_ERROR && command != SCOMMAND_CERT_ERROR) return 0;
  PublishGameState(0);
  m_state.certAttempts = 0;
  m_state.aliveAttempts = 0;
  m_state.aliveBusy = 0;
  m_state.certBusy = 0;
  if (code != kErrorStopped) {
    for (uint32_t id = kTimerEventNext; id <= kTimerEventNotice; id <<= 1) m_timers.DeleteTimer(id);
    m_state.certified = 0;
    {
      // The certification it told of is gone: the report must not be followed by it.
      std::lock_guard send(m_sendLock);
      m_keptNotice.clear();
    }
    m_state.eventErrorPending = 0;
    m_state.eventErrorCode = 0;
    m_event.Reset();
    if (code != kErrorLinkDown && code != kErrorNotCounted && code != kErrorNotConnected) {
      ++m_state.errorCount;
      // Back-off: the next alive 0, 15, 30 or 45 seconds after the first four errors in
      // a row, then after the usual period.
      const uint32_t consecutive = m_state.consecutiveErrors;
      m_state.aliveCountdown = consecutive <= 3 ? static_cast<int32_t>(15 * consecutive)
                                                : static_cast<int32_t>(GetServiceConfig().ConditionTime);
    }
  }
  uint8_t payload[4];
  pipewire::PutU32(payload, code);
  return SendCommand(command, payload);
}

int CBrimoService::SendStateError(uint32_t check) {
  uint32_t code = 0;
  switch (check) {
    case kCheckLink: code = kErrorLinkDown; break;
    case kCheckConnected: code = kErrorNotConnected; break;
    case kCheckNotStopped: code = kErrorStopped; break;
    case kCheckCertified: code = kErrorNotCertified; break;
    default: return 0;
  }
  return SendError(SCOMMAND_NW_ERROR, code);
}

int CBrimoService::CheckState(uint32_t checks) {
  const auto fails = [this](uint32_t check) {
    switch (check) {
      case kCheckLink: return m_state.linkState == 0;
      case kCheckConnected: return m_state.connected == 0;
      case kCheckNotStopped: return m_state.aliveState == kStateStopped;
      case kCheckCertified: return m_state.certified == 0;
      default: return false;
    }
  };
  for (uint32_t check = kCheckLink; check <= kCheckCertified; check <<= 1) {
    if ((checks & check) != 0 && fails(check)) {
      SendStateError(check);
      return 0;
    }
  }
  return 1;
}

void CBrimoService::ResetClientState(Reset scope) {
  for (uint32_t id = kTimerEventNext; id <= kTimerEventNotice; id <<= 1) m_timers.DeleteTimer(id);
  {
    std::lock_guard send(m_sendLock);
    m_keptNotice.clear();
  }
  m_state.aliveState = kStateNormal;
  m_state.certified = 0;
  m_state.deferredTimers = 0;
  m_state.gameStartTime = 0;
  for (auto& start : m_state.playerStartTimes) start = 0;
  m_state.aliveCountdown = -1;
  m_state.aliveAttempts = 0;
  m_state.certCountdown = -1;
  m_state.certAttempts = 0;
  m_state.consecutiveErrors = 0;
  m_state.aliveBusy = 0;
  m_state.certBusy = 0;
  PublishGameState(0);
  m_state.connected = 0;
  m_state.eventErrorPending = 0;
  m_state.eventErrorCode = 0;
  m_event.Reset();
  m_state.gameStatusSent = 0;
  {
    std::lock_guard lock(m_infoLock);
    m_lastAccess = LastAccessError{};
  }
  if (scope == Reset::kDisconnect) return;
  m_state.incomeMode = 1;
  m_state.errorCount = 0;
  int32_t link = m_state.linkState;
  if (GetLinkState(&link) != 0) m_state.linkState = link;
  m_state.gameCount = 0;
  m_state.incomeCount = 0;
  m_state.linkDownCount = 0;
  m_state.gameLinkDownCount = 0;
}

int CBrimoService::OnClientEnd() {
  ResetClientState(Reset::kClientEnd);
  return 1;
}

// =================================================================================
// Shared records
// =================================================================================

StoreInfo CBrimoService::Store() const {
  std::lock_guard lock(m_infoLock);
  return m_store;
}

ClientInfo CBrimoService::Client() const {
  std::lock_guard lock(m_infoLock);
  return m_client;
}

LastAccessError CBrimoService::LastAccess() const {
  std::lock_guard lock(m_infoLock);
  return m_lastAccess;
}

void CBrimoService::SetLastAccess(const AccessResult& result) {
  std::lock_guard lock(m_infoLock);
  CopyAccessResult(result, &m_lastAccess);
}

std::string CBrimoService::RankingUrl() const {
  std::lock_guard lock(m_infoLock);
  return m_rankingUrl;
}

// =================================================================================
// Mailbox
// =================================================================================

void CBrimoService::OnMailboxMessage(const uint8_t* data, int32_t size, int32_t sender, void* user) {
  auto* core = static_cast<CBrimoService*>(user);
  if (core == nullptr || data == nullptr || size < 8) return;
  if (GetWord(data, kMailboxStop) == 1) {
    if (Logging()) GetSystemLog().Write(1, "mailbox: stop requested by process %d.", sender);
    core->RequestQuit();
  }
}

void CBrimoService::PostMailboxMessage(int32_t gameRunning, int32_t stop, int32_t error, uint32_t code) {
  uint8_t data[kMailboxDataSize];
  if (!m_mailbox.CopyData(data)) return;
  // Word 3 (the store number) and the words after 4 keep what the block holds.
  PutWord(data, kMailboxGameRunning, gameRunning);
  PutWord(data, kMailboxStop, stop);
  PutWord(data, kMailboxError, error);
  PutWord(data, kMailboxErrorCode, static_cast<int32_t>(code));
  for (uint32_t waited = 0; m_mailbox.Post(data) == 0; ++waited) {
    if (waited >= kMailboxPostLimitMs) {
      if (Logging()) {
        GetSystemLog().Write(1,
                             "error: mailbox message was not taken by the peer. "
                             "game=%d stop=%d error=%d code=0x%08X",
                             gameRunning, stop, error, code);
      }
      return;
    }
    plat::SleepMs(1);
  }
}

void CBrimoService::PublishGameState(int32_t gameRunning) {
  m_state.gameRunning = gameRunning;
  PostMailboxMessage(gameRunning, 0, 0, 0);
}

void CBrimoService::PostIncomeError(uint32_t code) { PostMailboxMessage(0, 1, 1, code); }
