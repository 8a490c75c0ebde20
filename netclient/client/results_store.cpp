// QBBRIMO_CBase, the results store (see results_store.h).
//
// Contents: lifecycle - request wrappers - event handlers.
#include "netclient/client/results_store.h"

#include <algorithm>
#include <cstring>

#include "netclient/client/brimo_api.h"

namespace {

// A network service in maintenance says so with this network error.
constexpr int32_t kErrorMaintenanceTime = 0x20000001;
// What the card and ranking handlers record for a reply too long for the record.
constexpr int32_t kResultUnparsable = 9999;

// The requests a network error or a lost service leaves without an answer.
constexpr int32_t kFailedByError[] = {
    kBrimoEventClientStart,     kBrimoEventConnect,       kBrimoEventGameStatus,     kBrimoEventIncomeStatus,
    kBrimoEventGlobalAddress,   kBrimoEventEcho,          kBrimoEventUpload,         kBrimoEventRanking,
    kBrimoEventLocalNwReply,    kBrimoEventLocalNwNotice, kBrimoEventCardSelect,     kBrimoEventCardInsert,
    kBrimoEventCardUpdate,      kBrimoEventCardBuysItem,  kBrimoEventCardTakeover,   kBrimoEventCardDecrease,
    kBrimoEventCardReissueTest, kBrimoEventCardReissue,   kBrimoEventCardPlayedList, kBrimoEventDhcpRenewStart,
    kBrimoEventDhcpComplete,
};

// Clears the whole field before copying, so the text ends in a zero and no bytes of a longer
// earlier text remain. At most min(max, N - 1) bytes are taken: a 40-byte text in a 32-byte field
// keeps its first 31. Null text leaves the field empty.
template <size_t N>
void CopyTerminated(char (&field)[N], const char* text, size_t max = N - 1) {
  std::memset(field, 0, N);
  if (text != nullptr) std::memcpy(field, text, strnlen(text, std::min(max, N - 1)));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Lifecycle

QBBRIMO_CBase::QBBRIMO_CBase() {
  // Reserved once, here: Reset only clears the list.
  eventList.reserve(kEventListReserve);
  Reset();
}

QBBRIMO_CBase::~QBBRIMO_CBase() { Stop(); }

// The one instance that events reach: the client's callback carries no object, so OnClientEvent
// comes here. Start on another instance would mark that one's slots while the answers land in this
// one. Built on the first call, which the language makes thread-safe.
QBBRIMO_CBase& GetBrimoBase() {
  static QBBRIMO_CBase base;
  return base;
}

// Returns 1 only when this call started the client. When already started it returns 0 before
// Reset, so a second call does not disturb the results being kept.
int QBBRIMO_CBase::Start() {
  if (started != 0) return 0;
  Reset();
  // Waiting before the client exists: its certification notice may beat our return.
  SetSlot(kBrimoEventCertInit, kBrimoSlotWaiting);
  if (BrimoApiCreate(&QBBRIMO_CBase::OnClientEvent) != 1) {
    int32_t waiting = kBrimoSlotWaiting;
    // Taken back only if still waiting: if a notice has already written done or failed, the
    // exchange does not happen and that result stays.
    slots[kBrimoEventCertInit].compare_exchange_strong(waiting, kBrimoSlotIdle);
    return 0;
  }
  started = 1;
  return 1;
}

// Leaves slots and stored results as they are, so the last answers can still be read after a stop;
// the next Start clears them. The destructor may call it again, as a store not started returns at
// once.
void QBBRIMO_CBase::Stop() {
  if (started == 0) return;
  BrimoApiDestroy();
  started = 0;
}

void QBBRIMO_CBase::Reset() {
  // Relaxed is enough because these stores publish no data: Reset runs in the constructor and in
  // Start before the client is created.
  for (std::atomic<int32_t>& slot : slots) slot.store(kBrimoSlotIdle, std::memory_order_relaxed);
  lastErrorCode = 0;
  std::memset(lastErrorText, 0, sizeof lastErrorText);
  cardValue1 = cardValue2 = cardLength = 0;
  std::memset(cardData, 0, sizeof cardData);
  std::memset(rankingData, 0, sizeof rankingData);
  httpReply = {};
  {
    // The lock covers just the facts that are handed out as copies by the getters below; the other
    // fields are cleared without it.
    std::lock_guard lock(factsLock);
    storeInfo = {};
    std::memset(maintenanceText, 0, sizeof maintenanceText);
    adapterInfo = {};
    std::memset(globalAddress, 0, sizeof globalAddress);
  }
  std::memset(gameServerInfo, 0, sizeof gameServerInfo);
  incomePlayer = 0;
  incomeKind = 0;
  newsPicture = {};
  maintenanceFlag = 0;
  serviceStopped = 0;
  eventList.clear();
  eventListChange = 0;
  std::memset(libraryVersion, 0, sizeof libraryVersion);
  std::memset(serviceVersion, 0, sizeof serviceVersion);
}

// 1 is done, -1 is failed, and 0 covers idle, waiting and a kind out of range alike, so a caller
// cannot tell "never asked" from "not answered yet". The acquire load keeps the caller's later
// reads of the result fields from moving ahead of this check.
int QBBRIMO_CBase::GetStatus(int kind) const {
  if (kind < 0 || kind >= kSlotCount) return 0;
  switch (slots[kind].load(std::memory_order_acquire)) {
    case kBrimoSlotDone: return 1;
    case kBrimoSlotFailed: return -1;
    default: return 0;
  }
}

// Hands out the member itself, not a copy, and only while the certification slot is done. A
// network error turns that slot to failed, so the text reads as empty again although it is still
// stored.
const char* QBBRIMO_CBase::GetGameServerInfo() const {
  return slots[kBrimoEventCertInit].load(std::memory_order_acquire) == kBrimoSlotDone ? gameServerInfo : "";
}

// Returned by value under the lock, so a caller gets one whole record even while an event is
// replacing it.
StoreInfo QBBRIMO_CBase::GetStoreInfo() const {
  std::lock_guard lock(factsLock);
  return storeInfo;
}

AdapterInfoBlock QBBRIMO_CBase::GetAdapterInfo() const {
  std::lock_guard lock(factsLock);
  return adapterInfo;
}

void QBBRIMO_CBase::CopyGlobalAddress(char (&out)[32]) const {
  std::lock_guard lock(factsLock);
  // out is a reference to an array, so sizeof gives its full 32 bytes and not a pointer's size;
  // globalAddress must be at least that long.
  std::memcpy(out, globalAddress, sizeof out);
}

void QBBRIMO_CBase::CopyMaintenanceText(char (&out)[128]) const {
  std::lock_guard lock(factsLock);
  std::memcpy(out, maintenanceText, sizeof out);
}

// ---------------------------------------------------------------------------------------
// Request wrappers

// The slot is waiting before the request can be answered, so that a fast reply's 2 or
// 3 is never overwritten; a refused request puts back what was there, unless an event
// (the refusal's own 255) has written the slot meanwhile.
template <typename Send>
int QBBRIMO_CBase::MarkAndSend(int32_t event, Send send) {
  // send runs inside this call, so the wrappers' lambdas may capture their arguments by reference.
  // Only a return of exactly 1 counts as accepted. Example: a done slot becomes waiting, and a
  // refusal with no event puts it back to done; if the event marked it failed, it stays failed.
  const int32_t before = slots[event].exchange(kBrimoSlotWaiting, std::memory_order_acq_rel);
  if (send() == 1) return 1;
  int32_t waiting = kBrimoSlotWaiting;
  slots[event].compare_exchange_strong(waiting, before, std::memory_order_acq_rel);
  return 0;
}

int QBBRIMO_CBase::RequestGameStatus(int32_t kind, const char* text) {
  return MarkAndSend(kBrimoEventGameStatus, [&] { return BrimoApiGameStatus(kind, text); });
}

int QBBRIMO_CBase::RequestSetIncomeMode(int32_t mode) {
  return MarkAndSend(kBrimoEventSetIncomeMode, [&] { return BrimoApiSetIncomeMode(mode); });
}

int QBBRIMO_CBase::RequestIncome(const char* cardNo, int32_t player, int32_t kind, const char* text) {
  // Kept before sending: the status reply is compared with them and may come first.
  const int32_t playerBefore = incomePlayer;
  const int32_t kindBefore = incomeKind;
  incomePlayer = player;
  incomeKind = kind;
  // An empty card number is passed on as null, so both forms of "no card" reach the client the
  // same way.
  const char* card = cardNo != nullptr && cardNo[0] != '\0' ? cardNo : nullptr;
  if (MarkAndSend(kBrimoEventIncomeStatus, [&] { return BrimoApiIncome(card, player, kind, text); }) == 1) return 1;
  // After a refusal the former pair comes back, so a reply still due for an earlier request is
  // compared with that request's values and not with the refused ones.
  incomePlayer = playerBefore;
  incomeKind = kindBefore;
  return 0;
}

int QBBRIMO_CBase::RequestUploadConfig(int32_t kind, int32_t length, const void* data) {
  return MarkAndSend(kBrimoEventUpload, [&] { return BrimoApiUploadConfig(kind, data, length); });
}

int QBBRIMO_CBase::RequestCardSelect(const char* cardNo, int32_t type, const char* text) {
  return MarkAndSend(kBrimoEventCardSelect, [&] { return BrimoApiCardSelect(cardNo, type, text); });
}

int QBBRIMO_CBase::RequestCardInsert(const char* cardNo, int32_t type, const void* data, int32_t length) {
  return MarkAndSend(kBrimoEventCardInsert, [&] { return BrimoApiCardInsert(cardNo, 1, type, data, length, 0); });
}

int QBBRIMO_CBase::RequestCardUpdate(const char* cardNo, int32_t type, const void* data, int32_t length) {
  return MarkAndSend(kBrimoEventCardUpdate, [&] { return BrimoApiCardUpdate(cardNo, type, data, length, 0); });
}

int QBBRIMO_CBase::RequestCardReissueTest(const char* cardNo) {
  return MarkAndSend(kBrimoEventCardReissueTest, [&] { return BrimoApiCardReissueTest(cardNo); });
}

int QBBRIMO_CBase::RequestCardReissue(const char* cardNo) {
  return MarkAndSend(kBrimoEventCardReissue, [&] { return BrimoApiCardReissue(cardNo, 1); });
}

int QBBRIMO_CBase::RequestRanking(int32_t withStore, int32_t commandType, const char* text) {
  // Both forms answer with the same event and share one slot and one rankingData, so a reader
  // cannot tell from the slot which form was asked.
  return MarkAndSend(kBrimoEventRanking, [&] {
    return withStore != 0 ? BrimoApiRankingDataForStore(commandType, text) : BrimoApiRankingData(commandType, text);
  });
}

int QBBRIMO_CBase::RequestHttpGet(const BrimoHttpRequest& r) {
  // GET and POST share the reply slot and httpReply; a second request sets the slot back to
  // waiting and its reply replaces the first one's.
  return MarkAndSend(kBrimoEventHttpReply, [&] {
    return BrimoApiHttpGet(r.url, r.port, r.timeoutMs, r.tag, r.viaProxyPage, r.proxyName, r.proxyPort, r.password,
                           r.userName);
  });
}

int QBBRIMO_CBase::RequestHttpPost(const BrimoHttpRequest& r) {
  return MarkAndSend(kBrimoEventHttpReply, [&] {
    return BrimoApiHttpPost(r.url, r.port, r.timeoutMs, r.tag, r.viaProxyPage, r.proxyName, r.proxyPort, r.password,
                            r.userName, r.headerText, r.body, r.bodyLength);
  });
}

int QBBRIMO_CBase::RequestGlobalAddress() {
  return MarkAndSend(kBrimoEventGlobalAddress, [] { return BrimoApiGlobalAddress(); });
}

int QBBRIMO_CBase::RequestAdapterInfo() {
  return MarkAndSend(kBrimoEventAdapterInfo, [] { return BrimoApiAdapterInfo(); });
}

int QBBRIMO_CBase::RequestConnect(int32_t flag) {
  // Only 1 connects; any other flag, 0 included, disconnects. The two use different slots, so the
  // caller must poll the one that belongs to the flag it passed.
  if (flag == 1) return MarkAndSend(kBrimoEventConnect, [] { return BrimoApiConnect(); });
  return MarkAndSend(kBrimoEventDisconnect, [] { return BrimoApiDisconnect(); });
}

int QBBRIMO_CBase::RequestServiceVersion() {
  return MarkAndSend(kBrimoEventServiceVersion, [] { return BrimoApiServiceVersion(); });
}

// Answered at once by the library, with no event and no slot: the return value is the only sign of
// success. On 0 the text stored earlier is kept.
int QBBRIMO_CBase::StoreLibraryVersion() {
  const char* version = BrimoApiGetLibraryVersion();
  if (version == nullptr) return 0;
  CopyTerminated(libraryVersion, version);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Event handlers: each writes its data first and its slot last; an error event's own
// slot comes after the slots it fails, so that a reader who sees it sees them all.

int QBBRIMO_CBase::OnClientEvent(int32_t /*certified*/, int32_t event, int32_t /*reserved*/) {
  return GetBrimoBase().HandleEvent(event);
}

// Overwrites each slot whatever it held, so requests that were idle or already done also read as
// failed afterwards. The data they stored is not cleared.
void QBBRIMO_CBase::FailSlots(std::span<const int32_t> events) {
  for (int32_t e : events) SetSlot(e, kBrimoSlotFailed);
}

// Used when the client supplies its own text for the code; null text leaves the stored text empty.
// The overload below looks the text up by category instead, for codes that come without one.
void QBBRIMO_CBase::TakeLastError(int32_t code, const char* text) {
  lastErrorCode = code;
  CopyTerminated(lastErrorText, text);
}

void QBBRIMO_CBase::TakeLastError(int category, int32_t code) {
  lastErrorCode = code;
  BrimoClient::CopyErrorText(category, code, lastErrorText, sizeof lastErrorText);
}

// Runs when the connection is back, before the slot is set, so a reader who sees the slot done no
// longer finds the old stop state. maintenanceFlag is not touched here.
void QBBRIMO_CBase::ClearStopAndMaintenance() {
  serviceStopped = 0;
  std::lock_guard lock(factsLock);
  std::memset(maintenanceText, 0, sizeof maintenanceText);
}

// Returns 1 for an event it knows, even when the outcome is a failure, and 0 for an unknown one.
// The event number carries no data: each case fetches its reply from the client and copies what it
// keeps.
int QBBRIMO_CBase::HandleEvent(int32_t event) {
  switch (event) {
    case kBrimoEventCertInit: return OnCertInit();
    case kBrimoEventNewsPicture: return OnNewsPicture();
    case kBrimoEventNwError: return OnNetworkError();
    case kBrimoEventCertError:
      TakeLastError(BrimoApiGetCertErrorCode(), BrimoApiGetCertErrorText());
      // Only the start and connect requests fail here; the other requests keep their state, unlike
      // after a network error.
      SetSlot(kBrimoEventClientStart, kBrimoSlotFailed);
      SetSlot(kBrimoEventConnect, kBrimoSlotFailed);
      SetSlot(kBrimoEventCertError, kBrimoSlotFailed);
      return 1;
    case kBrimoEventNwRecover:
      ClearStopAndMaintenance();
      // Slots failed by the earlier error stay failed; each one changes again only with a new
      // request or event of its own.
      SetSlot(kBrimoEventNwRecover, kBrimoSlotDone);
      return 1;
    case kBrimoEventCardSelect:
    case kBrimoEventCardInsert:
    case kBrimoEventCardUpdate:
    case kBrimoEventCardReissueTest: return OnCardReply(event);
    case kBrimoEventCardReissue: return OnCardReissue();
    case kBrimoEventServiceVersion: {
      const char* version = BrimoApiGetServiceVersion();
      // An empty version counts as a failure and leaves the earlier text in place.
      const bool ok = version != nullptr && version[0] != '\0';
      if (ok) CopyTerminated(serviceVersion, version);
      SetSlot(event, ok ? kBrimoSlotDone : kBrimoSlotFailed);
      return 1;
    }
    case kBrimoEventRanking: return OnRanking();
    case kBrimoEventGlobalAddress: {
      const bool ok = BrimoApiGetGlobalAddressResult() == 1;
      if (ok) {
        // The lock ends with this block, before the slot is set, so a reader woken by the slot
        // does not have to wait for it.
        std::lock_guard lock(factsLock);
        CopyTerminated(globalAddress, BrimoApiGetGlobalAddress());
      }
      SetSlot(event, ok ? kBrimoSlotDone : kBrimoSlotFailed);
      return 1;
    }
    case kBrimoEventMaintenance: {
      const bool ok = BrimoApiGetMaintenanceFlag() == 1;
      if (ok) {
        {
          std::lock_guard lock(factsLock);
          CopyTerminated(maintenanceText, BrimoApiGetMaintenanceText());
        }
        maintenanceFlag = 1;
      }
      SetSlot(event, ok ? kBrimoSlotDone : kBrimoSlotFailed);
      return 1;
    }
    case kBrimoEventAdapterInfo: {
      const bool ok = BrimoApiGetAdapterInfoResult() == 1;
      if (ok) {
        std::lock_guard lock(factsLock);
        adapterInfo = *BrimoApiGetAdapterInfo();
      }
      SetSlot(event, ok ? kBrimoSlotDone : kBrimoSlotFailed);
      return 1;
    }
    case kBrimoEventDisconnect:
    case kBrimoEventClientStart:
    case kBrimoEventGameStatus:
    // These events carry nothing to check, so their arrival alone means done.
    case kBrimoEventSetIncomeMode: SetSlot(event, kBrimoSlotDone); return 1;
    case kBrimoEventConnect:
      ClearStopAndMaintenance();
      SetSlot(event, kBrimoSlotDone);
      return 1;
    case kBrimoEventEffectiveEvent:
    case kBrimoEventIneffectiveEvent: return OnEventNotice(event);
    case kBrimoEventHttpStart: return 1;
    case kBrimoEventHttpReply: return OnHttpReply();
    case kBrimoEventUpload:
      SetSlot(event, BrimoApiGetUploadResult() == 1 ? kBrimoSlotDone : kBrimoSlotFailed);
      return 1;
    case kBrimoEventIncomeStatus: {
      const BrimoIncomeStatus* status = BrimoApiGetIncomeStatus();
      // The reply must echo both values of the last request. Asked with player 1 and kind 2, a
      // reply of player 1 and kind 3 marks the slot failed, as does a missing status.
      const bool same = status != nullptr && status->player == incomePlayer && status->kind == incomeKind;
      SetSlot(event, same ? kBrimoSlotDone : kBrimoSlotFailed);
      return 1;
    }
    case kBrimoEventFailure:
      TakeLastError(BrimoApiGetNwErrorCode(), BrimoApiGetNwErrorText());
      // The certification slot is not in this list and stays as it was, so GetGameServerInfo keeps
      // answering; OnNetworkError fails that slot too.
      FailSlots(kFailedByError);
      SetSlot(kBrimoEventFailure, kBrimoSlotFailed);
      return 1;
    default: return 0;
  }
}

// The two halves are stored independently, but the slot is done only if both came. With a store
// number above 0 and no host, storeInfo is updated while the slot reads failed.
int QBBRIMO_CBase::OnCertInit() {
  StoreInfo store;
  BrimoApiGetStoreInfo(&store);
  const bool haveStore = store.storeNumber > 0;
  if (haveStore) {
    std::lock_guard lock(factsLock);
    storeInfo = store;
  }
  const char* host = BrimoApiGetGameServerInfo();
  const bool haveHost = host != nullptr && host[0] != '\0';
  if (haveHost) CopyTerminated(gameServerInfo, host, kGameServerInfoSize);
  SetSlot(kBrimoEventCertInit, haveStore && haveHost ? kBrimoSlotDone : kBrimoSlotFailed);
  return 1;
}

int QBBRIMO_CBase::OnNewsPicture() {
  const NewsPictureInfo* picture = BrimoApiGetNewsPictureInfo();
  const bool ok = BrimoApiGetNewsPictureState() >= 0 && picture != nullptr;
  // On failure the previous picture record stays, so it must be read together with the slot.
  if (ok) newsPicture = *picture;
  SetSlot(kBrimoEventNewsPicture, ok ? kBrimoSlotDone : kBrimoSlotFailed);
  return 1;
}

int QBBRIMO_CBase::OnNetworkError() {
  const int32_t code = BrimoApiGetNwErrorCode();
  TakeLastError(code, BrimoApiGetNwErrorText());
  // Set before any slot, so that a reader who sees a failed slot can already tell maintenance from
  // another network error.
  if (code == kErrorMaintenanceTime) serviceStopped = 1;
  SetSlot(kBrimoEventCertInit, kBrimoSlotFailed);
  FailSlots(kFailedByError);
  SetSlot(kBrimoEventNwError, kBrimoSlotFailed);
  return 1;
}

int QBBRIMO_CBase::OnCardReply(int32_t event) {
  // Cleared before the outcome is known, so a failed reply cannot leave the previous card's data
  // behind. The four card events that come here share these fields, so each reply replaces the
  // last.
  cardValue1 = cardValue2 = cardLength = 0;
  std::memset(cardData, 0, sizeof cardData);
  if (BrimoApiIsCardReplyOk() != 1) {
    TakeLastError(BrimoApiGetCardResultCode(), BrimoApiGetCardErrorText());
    SetSlot(event, kBrimoSlotFailed);
    return 1;
  }
  const BrimoCardReply* reply = BrimoApiGetCardReply();
  // No data: the slot stays waiting and the live queue's re-send after its time-out
  // asks again.
  if (reply == nullptr || reply->length < 1) return 1;
  // The length is at least 1 here, so the cast cannot turn a negative into a large value. Exactly
  // kDataSize bytes still fit; one more is refused whole rather than cut.
  if (static_cast<uint32_t>(reply->length) > kDataSize) {
    TakeLastError(kBrimoErrorCard, kResultUnparsable);
    SetSlot(event, kBrimoSlotFailed);
    return 1;
  }
  cardValue1 = reply->value1;
  cardValue2 = reply->value2;
  cardLength = reply->length;
  // A reply with a length but no data pointer still counts as done: cardLength is set and cardData
  // stays all zero.
  if (reply->data != nullptr) std::memcpy(cardData, reply->data, static_cast<size_t>(reply->length));
  SetSlot(event, kBrimoSlotDone);
  return 1;
}

int QBBRIMO_CBase::OnCardReissue() {
  if (BrimoApiIsCardReplyOk() != 1) {
    TakeLastError(BrimoApiGetCardResultCode(), BrimoApiGetCardErrorText());
    SetSlot(kBrimoEventCardReissue, kBrimoSlotFailed);
    return 1;
  }
  const BrimoCardReply* reply = BrimoApiGetCardReply();
  // Only the slot changes: the card fields keep what the last card reply stored. A missing or
  // empty reply leaves the slot waiting.
  if (reply != nullptr && reply->length > 0) SetSlot(kBrimoEventCardReissue, kBrimoSlotDone);
  return 1;
}

int QBBRIMO_CBase::OnRanking() {
  std::memset(rankingData, 0, sizeof rankingData);
  if (BrimoApiIsRankingReplyOk() != 1) {
    TakeLastError(BrimoApiGetRankingResultCode(), BrimoApiGetRankingErrorText());
    SetSlot(kBrimoEventRanking, kBrimoSlotFailed);
    return 1;
  }
  const BrimoRankingReply* reply = BrimoApiGetRankingReply();
  // A missing reply counts as length 0, which is a success with rankingData all zero; for cards
  // the same case leaves the slot waiting. The length test before the copy also keeps a null reply
  // from being read.
  const int32_t length = reply != nullptr ? reply->length : 0;
  // The sign is tested before the cast, so a negative length is reported as unparsable and never
  // reaches the copy.
  if (length < 0 || static_cast<uint32_t>(length) > kDataSize) {
    TakeLastError(kBrimoErrorRanking, kResultUnparsable);
    SetSlot(kBrimoEventRanking, kBrimoSlotFailed);
    return 1;
  }
  if (length > 0) std::memcpy(rankingData, reply->data, static_cast<size_t>(length));
  SetSlot(kBrimoEventRanking, kBrimoSlotDone);
  return 1;
}

// Entries that became effective join the list; for each that became ineffective the
// first entry with the same size and end time leaves it (a notice that matches none
// still counts as handled).
int QBBRIMO_CBase::OnEventNotice(int32_t event) {
  const int32_t count = BrimoApiGetEventNoticeCount();
  const EventNoticeItem* items = BrimoApiGetEventNotices();
  // Checked before the list is touched, so a bad notice changes neither the list nor
  // eventListChange.
  if (count < 0 || items == nullptr) {
    SetSlot(event, kBrimoSlotFailed);
    return 1;
  }
  if (event == kBrimoEventEffectiveEvent) {
    // Appended without looking for duplicates: an entry announced twice is held twice, and needs
    // two ineffective items to disappear.
    eventList.insert(eventList.end(), items, items + count);
    eventListChange = 1;
  } else {
    for (int32_t i = 0; i < count; ++i) {
      const auto match = std::find_if(eventList.begin(), eventList.end(), [&](const EventNoticeItem& e) {
        return e.fileSize == items[i].fileSize && e.endTime == items[i].endTime;
      });
      // Erases one entry per item. With A, A, B in the list, a notice naming A once leaves A, B.
      if (match != eventList.end()) eventList.erase(match);
    }
    // 1 means the last notice added entries, 2 that it removed them. It is set even if nothing
    // matched, and a later notice overwrites it.
    eventListChange = 2;
  }
  SetSlot(event, kBrimoSlotDone);
  return 1;
}

// A failed pass-through request records its own error value (the HTTP transport's
// number) and the text of that number, rather than a network error nobody reported.
int QBBRIMO_CBase::OnHttpReply() {
  const int32_t error = BrimoApiGetHttpAccessError();
  if (error != 0) {
    // Looked up as a network code: 12007, say, lies within 12001 to 12185 and gets the general
    // HTTP text, while a number in neither the table nor that range gets the unknown-code text.
    TakeLastError(kBrimoErrorNetwork, error);
    SetSlot(kBrimoEventHttpReply, kBrimoSlotFailed);
    return 1;
  }
  const BrimoHttpAccessReply* reply = BrimoApiGetHttpAccessReply();
  if (reply != nullptr) {
    httpReply = *reply;
    // httpReply outlives this call, so the pointer to the body is dropped and readers get only the
    // other fields. If there is no reply record, the previous one stays and the slot is still
    // done.
    httpReply.data = nullptr;
  }
  SetSlot(kBrimoEventHttpReply, kBrimoSlotDone);
  return 1;
}
