// The alive and certification cycle (see brimo_service.h): the timer actions, the
// alive request and its answers, certification with its retries and notices, the
// event list and notices, and the replay of the work a game deferred.
//
// Timer actions run on the timer thread one at a time; the command thread runs the
// same alive and certification requests for a connect and for the replay. The busy
// flags keep a second request of a kind from starting while one runs.
#include <cstdio>
#include <string>

#include "netclient/pipe/pipe_codes.h"
#include "platform/win/power.h"
#include "platform/win/time.h"
#include "service/src/brimo_service.h"
#include "service/src/certify.h"
#include "service/src/service_config.h"

namespace {

constexpr uint64_t kRecertifyMs = 21'600'000;  // 6 hours
constexpr uint64_t kEventListMs = 25'200'000;  // 7 hours
constexpr uint64_t kEventNoticeMs = 300'000;   // 5 minutes
constexpr uint32_t kReplayPauseMs = 200;
constexpr uint32_t kAliveTries = 3;
constexpr uint32_t kCertTries = 3;

bool Logging() { return GetServiceConfig().LogLevel != 0; }

void LogRequestError(const char* request, const AccessResult& access) {
  if (!Logging()) return;
  GetSystemLog().Write(1, "comunication error: %s request\r\nhttp_err: 0x%08X    code: 0x%08X    str: %s", request,
                       static_cast<uint32_t>(access.errorKind), access.errorCode, access.errorText);
}

}  // namespace

// =================================================================================
// Timer actions
// =================================================================================

void CBrimoService::OnTimerCallback(uint32_t id, void* user) { static_cast<CBrimoService*>(user)->OnTimer(id); }

void CBrimoService::OnTimer(uint32_t id) {
  if (!ClientConnected()) return;
  if (m_state.gameRunning != 0) {
    // A game is being played: the work waits for its end, and the seconds of timer 1
    // do not count meanwhile.
    m_state.deferredTimers |= id;
    if (id == kTimerEventNext) m_timers.DeleteTimer(kTimerEventNext);
    return;
  }
  switch (id) {
    case kTimerTick: OnTick(); break;
    case kTimerEventNext:
      EventListRequest();
      m_timers.DeleteTimer(kTimerEventNext);
      break;
    case kTimerAlive: AliveRequest(1); break;
    case kTimerRecertify: CertRequest(1); break;
    case kTimerEventList: EventListRequest(); break;
    case kTimerEventNotice: SendEventNotices(); break;
    default: break;
  }
}

// One second: a pending event error, else the two countdowns. A countdown at 0 runs its
// request, then is lowered by one: a request that sets it again to 1 comes back on the
// next tick, one that sets it to -1 leaves it off.
void CBrimoService::OnTick() {
  RetryKeptNotice();
  if (m_state.eventErrorPending != 0) {
    SendError(SCOMMAND_NW_ERROR, m_state.eventErrorCode);
    return;
  }
  if (m_state.certCountdown >= 0) {
    if (m_state.certCountdown == 0) CertRequest(0);
    --m_state.certCountdown;
  }
  if (m_state.aliveCountdown >= 0) {
    if (m_state.aliveCountdown == 0) AliveRequest(1);
    --m_state.aliveCountdown;
  }
}

// =================================================================================
// Alive
// =================================================================================

int CBrimoService::AliveRequest(int fromTimer) {
  if (m_state.aliveBusy.exchange(1) != 0) return 1;
  // A failed check reports, and clears the busy flag with its error report.
  if (CheckState(kCheckLink | kCheckConnected) == 0) return 0;
  const uint32_t attempts = ++m_state.aliveAttempts;
  const int32_t previousState = m_state.aliveState;
  const int32_t previousCertified = m_state.certified;

  AliveResult answer;
  InitAccessResult(&answer.access);
  const LastAccessError last = LastAccess();
  const ClientInfo client = Client();
  const AliveCounters counters{m_state.linkDownCount, m_state.gameLinkDownCount, m_state.errorCount};
  RequestAlive(&answer, Url(kPageAlive), &last, counters, &client, m_state.serviceProcessId, m_state.gameProcessId);
  SetLastAccess(answer.access);

  if (answer.access.done == 0) {
    if (fromTimer != 0 && attempts < kAliveTries) {
      m_state.aliveCountdown = 1;  // again on the next tick
      m_state.aliveBusy = 0;
      return 1;
    }
    const int result = SendError(SCOMMAND_NW_ERROR, answer.access.errorCode);
    m_state.aliveState = kStateNormal;
    m_state.aliveCountdown = static_cast<int32_t>(GetServiceConfig().ConditionTime);
    m_state.aliveBusy = 0;
    LogRequestError("alive", answer.access);
    return result;
  }

  {
    std::lock_guard lock(m_infoLock);
    m_client.sendVersions = 0;
  }
  m_state.aliveState = answer.kind;
  int result = 1;
  const bool recovered = previousState == kStateStopped || previousCertified == 0;
  switch (answer.kind) {
    case kAliveNormal:
    case kAliveMaintenance:
      if (recovered) {
        // Certification is due before the game hears of the recovery.
        m_state.certCountdown = 1;
        result = SendCommand(SCOMMAND_NWRECOVER_NOTICE);
      }
      if (answer.kind == kAliveMaintenance) {
        const std::string minutes = std::to_string(answer.minutes);
        result = SendCommand(SCOMMAND_SOON_MAINTENANCE_NOTICE, MaintenanceNoticePayload{1, minutes}.Encode());
      }
      break;
    case kAliveStop:
      if (previousCertified == 0) m_state.certCountdown = 1;
      result = SendError(SCOMMAND_NW_ERROR, kErrorStopped);
      break;
    case kAliveReboot: RebootMachine(); break;
    default: break;
  }
  m_state.aliveCountdown = -1;
  m_state.aliveAttempts = 0;
  m_state.aliveBusy = 0;
  return result;
}

// Only the operator's configured command restarts the machine, and nothing happens
// without one.
void CBrimoService::RebootMachine() {
  if (Logging()) GetSystemLog().Write(1, "program is rebooting...");
  std::string error;
  if (!plat::power::RestartMachine(GetRemoteServerConfig().rebootCommand, &error) && Logging()) {
    GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "error: the machine was not restarted: %s", error.c_str());
  }
}

// =================================================================================
// Certification
// =================================================================================

// The report's back-off reads the count of errors before this one: it is raised after.
int CBrimoService::ReportCertError(uint32_t code, bool counts) {
  const int result = SendError(SCOMMAND_CERT_ERROR, code);
  if (counts) ++m_state.consecutiveErrors;
  m_state.certBusy = 0;
  return result;
}

int CBrimoService::CertRequest(int regular) {
  if (CheckState(kCheckLink | kCheckConnected) == 0) return 0;
  if (m_state.certBusy.exchange(1) != 0) return 1;
  const uint32_t attempts = ++m_state.certAttempts;
  const ServiceConfig& config = GetServiceConfig();

  CertAnswer answer;
  InitCertResult(&answer);
  RequestCertify(&answer, Url(kPageCertify), config.GameKind);
  SetLastAccess(answer.access);
  if (answer.access.done == 0) {
    if (attempts < kCertTries) {
      m_state.certCountdown = 3;  // again three seconds on, as a first certification
      m_state.certBusy = 0;
      return 1;
    }
    LogRequestError("brimo_cert", answer.access);
    return ReportCertError(answer.access.errorCode, true);
  }
  if (answer.error != 0) {
    if (Logging())
      GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "certification error. code: 0x%08X", answer.error);
    return ReportCertError(answer.error, true);
  }
  if (answer.rankingUrl[0] == '\0') {
    if (Logging()) GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "url of the ranking server was unacquirable.");
    return ReportCertError(kErrorNoStoreOrRanking, false);
  }
  {
    std::lock_guard lock(m_infoLock);
    m_rankingUrl = answer.rankingUrl;
  }
  if (answer.store.address[0] == '\0' || answer.store.storeNumber == 0) {
    if (Logging()) GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "store information was unacquirable.");
    return ReportCertError(kErrorNoStoreOrRanking, true);
  }
  {
    std::lock_guard lock(m_infoLock);
    m_store = answer.store;
  }

  // The server's answer decides the certification; a game that takes no messages just
  // now gets its notice once it does (SendNotice).
  int result = 1;
  const bool stopped = m_state.aliveState == kStateStopped;
  // The game may send a request the moment it reads the notice, before this thread goes
  // on: the cabinet reads as certified before the notice goes (and not, below, when it
  // could not go).
  const int32_t wasCertified = m_state.certified;
  if (regular != 0) {
    m_state.certified = 1;
    if (!stopped) result = SendNotice(SCOMMAND_CERT_REGULAR_NOTICE, CertRegularNoticePayload{answer.store}.Encode());
  } else {
    const int pictureReady = DownloadNewsPicture(&answer, config.NewsPath);
    SetLastAccess(answer.access);
    if (pictureReady == 0) {
      LogRequestError("news-picture download", answer.access);
      return ReportCertError(answer.access.errorCode, true);
    }
    const uint32_t nextSeconds = answer.nextTime != 0 ? answer.nextTime : config.EventNextTime;
    m_timers.AddTimer(kTimerEventNext, uint64_t{nextSeconds} * 1000, 0);
    m_state.certified = 1;
    if (!stopped) {
      const std::span<const uint8_t> host(reinterpret_cast<const uint8_t*>(answer.host.data()), answer.host.size());
      result = SendNotice(SCOMMAND_CERT_INIT_NOTICE, CertInitNoticePayload{answer.store, answer.picture, host}.Encode());
    }
  }
  if (result == 0) m_state.certified = wasCertified;
  if (result != 0) {
    const uint64_t periodMs = uint64_t{config.ConditionTime} * 1000;
    m_timers.AddTimer(kTimerAlive, periodMs, periodMs);
    m_timers.AddTimer(kTimerRecertify, kRecertifyMs, kRecertifyMs);
    m_timers.AddTimer(kTimerEventList, kEventListMs, kEventListMs);
  }
  m_state.certCountdown = -1;
  m_state.certAttempts = 0;
  m_state.certBusy = 0;
  m_state.consecutiveErrors = 0;
  return result;
}

// =================================================================================
// Event list and notices
// =================================================================================

int CBrimoService::EventListRequest() {
  if (CheckState(kCheckLink | kCheckConnected) == 0) return 0;
  return m_event.RequestEventList(Url(kPageEventList), GetServiceConfig().GameKind);
}

int CBrimoService::SendEventNotice(const std::vector<EventNoticeItem>* list, int effective) {
  if (list == nullptr) return 0;
  return SendCommand(effective != 0 ? SCOMMAND_EFFECTIVE_EVENT_NOTICE : SCOMMAND_INEFFECTIVE_EVENT_NOTICE,
                     EventNoticePayload{*list}.Encode());
}

void CBrimoService::SendEventNotices() {
  std::vector<EventNoticeItem> effective;
  std::vector<EventNoticeItem> ineffective;
  if (!m_event.GetNoticeLists(&effective, &ineffective)) return;
  if (!effective.empty()) SendEventNotice(&effective, 1);
  if (!ineffective.empty()) SendEventNotice(&ineffective, 0);
}

void CBrimoService::OnEventDownloadEvent(int32_t event, void* context, CBrimoEvent* download) {
  auto* core = static_cast<CBrimoService*>(context);
  if (core == nullptr || !core->ClientConnected()) return;
  switch (event) {
    case -1:
      core->m_state.eventErrorCode = download != nullptr ? download->LastError() : 0;
      core->m_state.eventErrorPending = 1;
      break;
    case 1:
      core->m_timers.AddTimer(kTimerEventNotice, kEventNoticeMs, kEventNoticeMs);
      core->SendEventNotices();
      break;
    case 2: core->SendEventNotices(); break;
    default: break;
  }
}

// =================================================================================
// Replay after a game
// =================================================================================

void CBrimoService::Pause(uint32_t ms) {
  if (m_options.pause != nullptr) {
    m_options.pause(ms);
  } else {
    plat::SleepMs(ms);
  }
}

int CBrimoService::ReplayDeferredTimers() {
  const uint32_t deferred = m_state.deferredTimers;
  if ((deferred & (kTimerEventNext | kTimerEventList)) != 0) {
    if (EventListRequest() == 0) return 0;
    m_state.deferredTimers &= ~(kTimerEventNext | kTimerEventList);
    Pause(kReplayPauseMs);
  }
  if ((deferred & kTimerAlive) != 0) {
    if (AliveRequest(1) == 0) return 0;
    m_state.deferredTimers &= ~kTimerAlive;
    Pause(kReplayPauseMs);
  }
  if ((deferred & kTimerRecertify) != 0) {
    if (CertRequest(1) == 0) return 0;
    m_state.deferredTimers &= ~kTimerRecertify;
    Pause(kReplayPauseMs);
  }
  if ((deferred & kTimerEventNotice) != 0) {
    SendEventNotices();
    m_state.deferredTimers &= ~kTimerEventNotice;
    Pause(kReplayPauseMs);
  }
  return 1;
}
