// The live task; see live_task.h.
//
// Index:
//   command table
//   queue
//   the frame: issue, reply, error box
//   launcher link
//   shop hours
#include "netclient/live_task.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cabinet/cabinet_io.h"
#include "engine/game_data.h"
#include "engine/profiler.h"
#include "engine/timers.h"
#include "netclient/client/brimo_api.h"
#include "netclient/net_links.h"
#include "platform/framework/framework.h"
#include "platform/log.h"

namespace {

// =================================================================================
// Command table
// =================================================================================

// The results-store slot each command waits on; 0: the command completes at once.
constexpr int32_t kReplySlots[kLiveCommandCount] = {
    kBrimoEventCertInit,  // 0
    0,                    // 1
    kBrimoEventGameStatus,
    kBrimoEventGameStatus,
    kBrimoEventGameStatus,     // 2 to 4
    kBrimoEventSetIncomeMode,  // 5
    kBrimoEventIncomeStatus,
    kBrimoEventIncomeStatus,
    kBrimoEventIncomeStatus,  // 6 to 8
    kBrimoEventUpload,
    kBrimoEventUpload,
    kBrimoEventUpload,           // 9 to 11
    kBrimoEventGlobalAddress,    // 12
    kBrimoEventAdapterInfo,      // 13
    kBrimoEventConnect,          // 14
    kBrimoEventDisconnect,       // 15
    0,                           // 16
    kBrimoEventServiceVersion,   // 17
    kBrimoEventCardReissueTest,  // 18
    kBrimoEventCardReissue,      // 19
    kBrimoEventHttpReply,
    kBrimoEventHttpReply,  // 20, 21
    kBrimoEventCardSelect,
    kBrimoEventCardSelect,  // 22, 23
    kBrimoEventCardInsert,  // 24
    kBrimoEventCardSelect,
    kBrimoEventCardSelect,
    kBrimoEventCardSelect,  // 25 to 27
    kBrimoEventCardSelect,
    kBrimoEventCardSelect,
    kBrimoEventCardSelect,  // 28 to 30
    kBrimoEventCardUpdate,
    kBrimoEventCardUpdate,
    kBrimoEventCardUpdate,  // 31 to 33
    kBrimoEventCardUpdate,  // 34
    kBrimoEventRanking,
    kBrimoEventRanking,
    kBrimoEventRanking,
    kBrimoEventRanking,  // 35 to 38
    kBrimoEventRanking,
    kBrimoEventRanking,
    kBrimoEventRanking,
    kBrimoEventRanking,  // 39 to 42
    kBrimoEventRanking,
    kBrimoEventRanking,
    kBrimoEventRanking,
    kBrimoEventRanking,  // 43 to 46
};

// What Issue answers besides the builders' 1, 0 and -1.
constexpr int kIssueCompleted = 2;

// The service's codes the error box tells apart.
constexpr int32_t kErrorShopUnknown = 0x21000001;
constexpr int32_t kErrorTooManyCabinets = 0x21000002;
constexpr int32_t kErrorLinkDown = 0x2000000A;
// The card server's "no such card".
constexpr int32_t kErrorCardUnregistered = 23;

bool IsRankingCommand(int32_t command) { return command >= 35 && command <= 46; }

// The commands that travel as the client's card requests, of which it keeps one open.
bool IsCardRequest(int32_t command) { return command == 18 || command == 19 || (command >= 22 && command <= 34); }

// Commands 35 to 46 in pairs per variant; the odd one asks for this shop's ranking.
int RankingVariant(int32_t command) { return (command - 35) / 2; }
int RankingScope(int32_t command) { return (command - 35) % 2 == 0 ? 1 : 0; }

int SendRankingQuery(int32_t command) {
  const int scope = RankingScope(command);
  switch (RankingVariant(command)) {
    case 0: return SendWinsRanking(scope);
    case 1: return SendWinsRanking2(scope);
    case 2: return SendScoreRanking(scope);
    case 3: return SendScoreRanking2(scope);
    case 4: return SendScoreUMRanking(scope);
    default: return SendScoreUMRanking2(scope);
  }
}

// The extra field's card id as a zero-terminated text: at most its 16 bytes.
struct ExtraText {
  explicit ExtraText(const char (&extra)[16]) { std::memcpy(text, extra, sizeof extra); }
  char text[17] = {};
};

template <size_t N>
void CopyBounded(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text != nullptr) std::memcpy(field, text, strnlen(text, N - 1));
}

}  // namespace

int32_t GAMEBRIMO_CLiveTask::ReplySlot(int32_t command) {
  return command >= 0 && command < kLiveCommandCount ? kReplySlots[command] : 0;
}

// =================================================================================
// Queue
// =================================================================================

GAMEBRIMO_CLiveTask::GAMEBRIMO_CLiveTask() { queue.reserve(32); }

GAMEBRIMO_CLiveTask::~GAMEBRIMO_CLiveTask() { GetBrimoBase().Stop(); }

QB_TaskNode* GAME_CLiveTaskFactory::Create() const { return new (std::nothrow) GAMEBRIMO_CLiveTask; }

int GAMEBRIMO_CLiveTask::PushRequest(int32_t command, int32_t argument, int32_t value, int32_t player,
                                     const char* text) {
  LiveRequest& request = queue.emplace_back();
  request.command = command;
  request.argument = argument;
  request.player = player;
  request.value = value;
  CopyBounded(request.text, text);
  return 1;
}

int GAMEBRIMO_CLiveTask::PushTextRequest(int32_t command, int32_t argument, int32_t value, const char* extra,
                                         const char* text, const void* payload) {
  LiveRequest& request = queue.emplace_back();
  request.command = command;
  request.argument = argument;
  request.player = -1;
  request.value = value;
  CopyBounded(request.text, text);
  // Sixteen characters fill the field: no terminator.
  if (extra != nullptr) std::memcpy(request.extra, extra, strnlen(extra, sizeof request.extra));
  request.payload = payload;
  return 1;
}

GAMEBRIMO_CZOPManager* GAMEBRIMO_CLiveTask::ManagerOf(int32_t side) {
  return side == 0 || side == 1 ? &managers[side] : nullptr;
}

GAMEBRIMO_CZOPManager* GAMEBRIMO_CLiveTask::GetZOPManager(int side) { return ManagerOf(side); }

void GAMEBRIMO_CLiveTask::SetPlayerCardId(int side, const char* cardId) {
  if (GAMEBRIMO_CZOPManager* manager = ManagerOf(side)) manager->SetCardId(cardId);
}

void GAMEBRIMO_CLiveTask::DropFront() {
  if (!queue.empty()) queue.erase(queue.begin());
}

bool IsLiveQueueEmpty() {
  const GAMEBRIMO_CLiveTask* live = GetNetLinks().liveTask;
  return live == nullptr || live->IsQueueEmpty();
}

// =================================================================================
// The frame
// =================================================================================

int32_t GAMEBRIMO_CLiveTask::Run() {
  online = BrimoApiIsCertified() != 0 ? 1 : 0;
  eventListChange = static_cast<uint32_t>(GetBrimoBase().eventListChange.exchange(0));
  WatchClient();
  switch (state) {
    case kLiveIdle:
    case kLiveDone:
      if (!queue.empty()) {
        state = kLiveIssuing;
        resends = 0;
      }
      break;
    case kLiveIssuing: IssueFront(); break;
    case kLiveWaiting: HandleReply(); break;
    case kLiveStateError: RunErrorState(); break;
    default: state = kLiveIdle; break;
  }
  launcherStatus = shellLink.ReadStatus();
  if (launcherStatus == 0) plat::framework::RequestClose();
  return 0;
}

// A client whose pipe is lost refuses everything for good, and the service that comes
// back (or the one that broke the framing) waits for a new client: start one. So too
// when the start-up's client never started because the service was not there yet: a
// service that comes after the game would otherwise wait for the operator's network
// test, and until then no card could be used and no income reported. The waits keep a
// service that is still away from being knocked on every frame.
void GAMEBRIMO_CLiveTask::WatchClient() {
  QBBRIMO_CBase& base = GetBrimoBase();
  const bool missing = base.started != 0 ? BrimoApiIsPipeLost() != 0 : clientWanted;
  if (!restartDue) {
    if (online != 0) restartBackoff = kLiveRestartFirstFrames;
    if (!missing) return;
    restartDue = true;
    restartFrames = restartBackoff;
    return;
  }
  // Started meanwhile by someone else (the network test page): nothing left to do.
  if (base.started != 0 && !missing) {
    restartDue = false;
    return;
  }
  // A stop or start the network test page queued goes first: ours would make its start
  // a refused one.
  const bool queuedRestart =
      std::any_of(queue.begin(), queue.end(), [](const LiveRequest& r) { return r.command == 0 || r.command == 1; });
  if (queuedRestart) return;
  if (restartFrames > 0 && --restartFrames > 0) return;
  base.Stop();
  restartBackoff = std::min(restartBackoff * 2, kLiveRestartLongestFrames);
  if (base.Start() == 1) {
    plat::DebugLog("live: the network service client started after a wait\n");
    restartDue = false;
    return;
  }
  restartFrames = restartBackoff;
}

void GAMEBRIMO_CLiveTask::CountRefusal() {
  if (++tries > kLiveRefusalLimit) {
    state = kLiveStateError;
    tries = 0;
  }
}

void GAMEBRIMO_CLiveTask::IssueFront() {
  if (queue.empty()) {
    state = kLiveIdle;
    return;
  }
  LiveRequest& front = queue.front();
  switch (Issue(front)) {
    case kZopSent:
      state = kLiveWaiting;
      tries = 0;
      break;
    case kIssueCompleted:
      DropFront();
      state = kLiveDone;
      CountRefusal();
      break;
    case kZopFailed:
      GetBrimoBase().lastErrorCode = kLiveUnusableReply;
      Fail(front);
      break;
    default:
      CountRefusal();
      // Given up, a card detail update lets go of its record as a failed reply does, or
      // the next update would send that stale record.
      if (state == kLiveStateError && front.command == 32) {
        if (GAMEBRIMO_CZOPManager* manager = ManagerOf(front.player)) manager->DropFrontPendingDetail();
      }
      break;
  }
}

int GAMEBRIMO_CLiveTask::Issue(LiveRequest& request) {
  QBBRIMO_CBase& base = GetBrimoBase();
  const int32_t command = request.command;
  GAMEBRIMO_CZOPManager* manager = ManagerOf(request.player);
  if (command >= 22 && command <= 34 && manager == nullptr) return kZopRefused;
  switch (command) {
    case 0: clientWanted = true; return base.Start();
    case 1: base.Stop(); return kIssueCompleted;
    case 2:
    case 3:
    case 4: return base.RequestGameStatus(command - 2, request.text);
    case 5: return base.RequestSetIncomeMode(1);
    case 6:
    case 7:
    case 8: return base.RequestIncome(ExtraText(request.extra).text, request.argument, command - 6, request.text);
    case 9: return base.RequestUploadConfig(0, request.argument, request.payload);
    case 10: return base.RequestUploadConfig(1, request.argument, request.payload);
    case 11: return base.RequestUploadConfig(100, request.argument, request.payload);
    case 12: return base.RequestGlobalAddress();
    case 13: return base.RequestAdapterInfo();
    case 14: return base.RequestConnect(1);
    case 15: return base.RequestConnect(0);
    case 16: base.StoreLibraryVersion(); return kIssueCompleted;
    case 17: return base.RequestServiceVersion();
    case 18: return base.RequestCardReissueTest(ExtraText(request.extra).text);
    case 19: return base.RequestCardReissue(ExtraText(request.extra).text);
    case 20: return base.RequestHttpGet(request.accessParams);
    case 21: return base.RequestHttpPost(request.accessParams);
    case 22: return manager->SendSession(0, request.argument);
    case 23: return manager->SendSession(1, request.argument);
    case 24: return manager->SendRegister();
    case 25: return manager->SendCardGet();
    case 26: return manager->SendCardDetailGet();
    case 27: return manager->SendCardDetailListGet();
    case 28: return manager->SendCardDataGet();
    case 29: return manager->SendPlayRecordGet();
    case 30: return manager->SendPlayRecordListGet();
    case 31: return manager->SendCardUpdate();
    case 32: return manager->SendCardDetailUpdate();
    case 33: return manager->SendCardDataUpdate();
    case 34: return manager->SendPlayRecordUpdate();
    default: return IsRankingCommand(command) ? SendRankingQuery(command) : kZopRefused;
  }
}

void GAMEBRIMO_CLiveTask::HandleReply() {
  if (queue.empty()) {
    state = kLiveIdle;
    return;
  }
  const LiveRequest& front = queue.front();
  QBBRIMO_CBase& base = GetBrimoBase();
  const int32_t slot = ReplySlot(front.command);
  switch (base.slots[slot].load(std::memory_order_acquire)) {
    case kBrimoSlotDone:
      base.lastErrorCode = 0;
      if (!TakeReply(front)) {
        base.lastErrorCode = kLiveUnusableReply;
        Fail(front);
        return;
      }
      DropFront();
      state = kLiveDone;
      return;
    case kBrimoSlotFailed: Fail(front); return;
    default: break;
  }
  if (++tries <= kLiveReplyFrames) return;
  tries = 0;
  // A silent service is asked again, but not for ever: the third wait gives up. The
  // client keeps a card request open until its reply comes and refuses another one
  // meanwhile, so a card request still open is waited for again instead: refusals
  // would give it up long before the service's own time-outs answer it.
  if (resends < kLiveResendLimit) {
    ++resends;
    if (!IsCardRequest(front.command) || BrimoApiIsCardRequestPending() == 0) state = kLiveIssuing;
    return;
  }
  // Given up, a card request no longer holds the client's one open card request, or
  // every later card login would be refused until the service answered it.
  if (IsCardRequest(front.command)) BrimoApiGiveUpCardRequest();
  base.lastErrorCode = kLiveTimeoutError;
  Fail(front);
}

// The success work of the command table; false when the reply could not be taken.
bool GAMEBRIMO_CLiveTask::TakeReply(const LiveRequest& request) {
  const int32_t command = request.command;
  if (command == 18) {
    if (GAMEBRIMO_CZOPManager* side = ManagerOf(request.argument)) side->reissueFlag = 1;
    return true;
  }
  if (command < 22) return true;
  GAMEBRIMO_CZOPManager* manager = ManagerOf(request.player);
  if (manager == nullptr) return false;
  if (IsRankingCommand(command)) return manager->OnRanking(RankingVariant(command), RankingScope(command));
  switch (command) {
    case 22:
    case 23: return manager->OnSession();
    case 24:
    case 31: return manager->OnCard();
    case 25:
      if (!manager->OnCard()) return false;
      manager->cardResult = 1;
      return true;
    case 26: return manager->OnCardDetail();
    case 27: return manager->OnCardDetailList();
    case 28:
    case 33: return manager->OnCardData();
    case 29:
    case 34: return manager->OnPlayRecord();
    case 30: return manager->OnPlayRecordList();
    case 32: return manager->OnCardDetailUpdate();
    default: return true;
  }
}

void GAMEBRIMO_CLiveTask::Fail(const LiveRequest& request) {
  const int32_t command = request.command;
  bool dropped = command >= 9 && command <= 11;
  dropped |= IsRankingCommand(command);
  if (command == 18 || command == 19) {
    if (GAMEBRIMO_CZOPManager* side = ManagerOf(request.argument)) side->reissueFlag = 0;
    dropped = true;
  } else if (command == 25) {
    if (GAMEBRIMO_CZOPManager* manager = ManagerOf(request.player)) {
      manager->cardResult = GetBrimoBase().lastErrorCode == kErrorCardUnregistered ? 0 : 2;
    }
    dropped = true;
  } else if (command == 32) {
    if (GAMEBRIMO_CZOPManager* manager = ManagerOf(request.player)) manager->DropFrontPendingDetail();
  }
  if (dropped) {
    DropFront();
    state = kLiveDone;
  } else {
    state = kLiveStateError;
    tries = 0;
  }
}

void GAMEBRIMO_CLiveTask::RunErrorState() {
  if (errorShown == 0) {
    const int32_t error = GetBrimoBase().lastErrorCode;
    const int32_t front = queue.empty() ? -1 : queue.front().command;
    if (front == 0 && error == kErrorShopUnknown) {
      errorKind = kErrorBoxShopUnknown;
    } else if (front == 0 && error == kErrorTooManyCabinets) {
      errorKind = kErrorBoxTooManyCabinets;
    } else if (error == kErrorLinkDown) {
      errorKind = kErrorBoxCable;
    } else {
      errorKind = kErrorBoxCommunication;
    }
    errorShown = 1;
    errorFrames = 0;
  }
  if (++errorFrames > kLiveErrorFrames) {
    errorShown = 0;
    DropFront();
    state = kLiveDone;
  }
}

// =================================================================================
// Launcher link
// =================================================================================

namespace {

// A cabinet of two I/O units reports its second player as side 2.
int32_t MapShellPlayer(int32_t side) { return side == 1 && GetCabinetIo().GetBoardCount() == 2 ? 2 : side; }

}  // namespace

void GAMEBRIMO_CLiveTask::NotifyShell(int event, int a, int b) {
  switch (event) {
    case 0: shellLink.PlayerStart(MapShellPlayer(a)); break;
    case 1: shellLink.PlayerEnd(MapShellPlayer(a)); break;
    case 2:
      ++shellHolds;
      shellLink.BeginHold();
      break;
    case 3: shellLink.Leave(); break;
    case 4: shellLink.SetCoinsCredits(a, b); break;
    default: break;
  }
}

// =================================================================================
// Shop hours
// =================================================================================

bool IsShopOpen(int32_t now, int32_t open, int32_t close) {
  if (now < open) now += 1440;
  if (close <= open) close += 1440;
  return now - open < close - open;
}

// A shop whose opening and closing times are equal is open all day: it never closes,
// so it never announces a closing either.
int32_t GetMinutesToClose(int32_t now, int32_t open, int32_t close, int32_t notice) {
  if (open == close || !IsShopOpen(now, open, close)) return -1;
  const int32_t left = now < close ? close - now : close + 1440 - now;
  return left <= notice ? left : -1;
}

namespace {

struct ShopClock {
  int32_t now, open, close, notice;
};

ShopClock ReadShopClock() {
  QB_LocalTime time{};
  GetProfilerTimer().GetLocalTime(&time);
  const SettingsCopy& settings = GetGameData().settings;
  return {time.hour * 60 + time.minute, settings.openHour * 60 + settings.openMinute,
          settings.closeHour * 60 + settings.closeMinute, settings.closeAnnounceMinutes};
}

}  // namespace

bool IsShopOpen() {
  const ShopClock c = ReadShopClock();
  return IsShopOpen(c.now, c.open, c.close);
}

int32_t GetMinutesToClose() {
  const ShopClock c = ReadShopClock();
  return GetMinutesToClose(c.now, c.open, c.close, c.notice);
}
