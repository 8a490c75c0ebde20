// BrimoClient (see brimo_client.h).
//
// Contents: construction - connect and close - sending - dispatching - reply parsing -
// clearing after the callback - error getters.
#include "netclient/client/brimo_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "netclient/pipe/command_payloads.h"
#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/wire.h"
#include "platform/log.h"
#include "platform/win/paths.h"
#include "platform/win/pipe/pipe.h"
#include "platform/win/shm/shm.h"

namespace {

// How long Close gives LCOMMAND_CLIENT_END to leave before the pipe closes.
constexpr uint32_t kClientEndWaitMs = 200;
constexpr size_t kProgramPathMax = ClientStartPayload::kProgramPathSize - 1;

// The payload rule of an LCOMMAND code, from the pipe's table that the service checks
// against too; null for a code no request uses.
const PayloadRule* LayoutOf(uint32_t code) { return FindPayloadRule(code); }

}  // namespace

bool BrimoPayloadLength(uint32_t code, std::span<const uint8_t> payload, uint32_t* length) {
  const PayloadRule* layout = LayoutOf(code);
  if (layout == nullptr) return false;
  if (!layout->payload) {
    *length = 0;
    return true;
  }
  if (payload.size() < layout->fixed) return false;
  uint64_t total = layout->fixed;
  if (layout->sizeOffset != PayloadRule::kNoSize) total += pipewire::GetU32(payload.data() + layout->sizeOffset);
  if (total > payload.size() || total > kMaxPipePayload) return false;
  *length = static_cast<uint32_t>(total);
  return true;
}

namespace {

int32_t CardEventOf(uint32_t code) {
  switch (code) {
    case SCOMMAND_CARD_SELECT_REPLY: return kBrimoEventCardSelect;
    case SCOMMAND_CARD_INSERT_REPLY: return kBrimoEventCardInsert;
    case SCOMMAND_CARD_UPDATE_REPLY: return kBrimoEventCardUpdate;
    case SCOMMAND_CARD_BUYS_ITEM_REPLY: return kBrimoEventCardBuysItem;
    case SCOMMAND_CARD_TAKEOVER_REPLY: return kBrimoEventCardTakeover;
    case SCOMMAND_CARD_DECREASE_REPLY: return kBrimoEventCardDecrease;
    case SCOMMAND_CARD_REISSUE_TEST_REPLY: return kBrimoEventCardReissueTest;
    case SCOMMAND_CARD_REISSUE_REPLY: return kBrimoEventCardReissue;
    case SCOMMAND_CARD_PLAYED_LIST_REPLY: return kBrimoEventCardPlayedList;
    default: return 0;
  }
}

// The reply the service answers a card request with; 0 for any other code.
uint32_t CardReplyOf(uint32_t request) {
  switch (request) {
    case LCOMMAND_CARD_SELECT_REQUEST: return SCOMMAND_CARD_SELECT_REPLY;
    case LCOMMAND_CARD_INSERT_REQUEST: return SCOMMAND_CARD_INSERT_REPLY;
    case LCOMMAND_CARD_UPDATE_REQUEST: return SCOMMAND_CARD_UPDATE_REPLY;
    case LCOMMAND_CARD_BUYS_ITEM_REQUEST: return SCOMMAND_CARD_BUYS_ITEM_REPLY;
    case LCOMMAND_CARD_TAKEOVER_REQUEST:
    case LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST: return SCOMMAND_CARD_TAKEOVER_REPLY;
    case LCOMMAND_CARD_DECREASE_REQUEST: return SCOMMAND_CARD_DECREASE_REPLY;
    case LCOMMAND_CARD_REISSUE_TEST_REQUEST: return SCOMMAND_CARD_REISSUE_TEST_REPLY;
    case LCOMMAND_CARD_REISSUE_REQUEST: return SCOMMAND_CARD_REISSUE_REPLY;
    case LCOMMAND_CARD_PLAYED_LIST_REQUEST: return SCOMMAND_CARD_PLAYED_LIST_REPLY;
    default: return 0;
  }
}

// What ParseReply gives for a message that is dropped without a callback.
constexpr int32_t kNoEvent = 0;

bool IsCardEvent(int32_t event) {
  return (event >= kBrimoEventCardSelect && event <= kBrimoEventCardReissue) || event == kBrimoEventCardBuysItem ||
         event == kBrimoEventCardPlayedList;
}

// A text field of ours, cut to its width less one and zero-filled.
template <size_t N>
void CopyText(char (&field)[N], std::string_view text) {
  pipewire::PutText(reinterpret_cast<uint8_t*>(field), N, text);
}

template <size_t N>
void SetNoErrorText(char (&field)[N]) {
  CopyText(field, kBrimoNoErrorText);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

BrimoClient::BrimoClient(BrimoClientCallback callback, uint32_t dispatchWaitMs)
    : callback_(callback), dispatchWaitMs_(dispatchWaitMs) {
  SetNoErrorText(systemErrorText_);
  SetNoErrorText(nwErrorText_);
  SetNoErrorText(cardErrorText_);
  SetNoErrorText(rankingErrorText_);
  cardReply_.data = emptyBlock_.data();
  rankingReply_.data = emptyBlock_.data();
  httpReply_.data = emptyBlock_.data();
}

BrimoClient::~BrimoClient() { Close(); }

// ---------------------------------------------------------------------------------------
// Connect and close

int BrimoClient::Connect() {
  if (dispatcher_.joinable()) return 0;  // one connection per client
  char name[64];
  std::snprintf(name, sizeof name, "%s%s", "\\\\.\\pipe\\", "brimo_games");
  if (!endpoint_.Open(kPipeModeClient, 1, name, &BrimoClient::OnPipeEnd, this)) {
    return FailConnect(endpoint_.GetLastPipeError());
  }
  try {
    dispatcher_ = std::thread(&BrimoClient::DispatchLoop, this);
  } catch (const std::system_error& e) {
    plat::DebugLog("client: cannot start the dispatcher: %s\n", e.what());
    return FailConnect(plat::pipe::kErrorNotEnoughMemory);
  }
  std::string program = plat::ProgramFilePath();
  if (program.size() > kProgramPathMax) program.clear();  // too long for the field: none
  const ClientStartPayload start{static_cast<uint32_t>(plat::shm::CurrentProcessId()), program, kBrimoLibraryVersion};
  if (SendCommand(LCOMMAND_CLIENT_START, start.Encode()) != 1) return 0;
  return SendCommand(LCOMMAND_CONNECT_REQUEST) == 1 ? 1 : 0;
}

int BrimoClient::FailConnect(uint32_t systemError) {
  std::lock_guard lock(eventMutex_);
  SetSystemError(systemError);
  NotifyLocked(kBrimoEventFailure);
  ClearSystemError();
  return 0;
}

int BrimoClient::Close() {
  // The service takes a vanished client for one that ended, but is told when it can be.
  if (SendCommand(LCOMMAND_CLIENT_END) == 1) endpoint_.WaitRingEmpty(kPipeSendRing, kClientEndWaitMs);
  closing_ = true;
  endpoint_.Close();
  // The dispatcher reads the flag under the receive ring's lock, inside its wait, so
  // the wake after it is never lost: the join waits for no time-out, whatever the clock.
  stopDispatcher_ = true;
  endpoint_.WakeRing(kPipeReceiveRing);
  if (dispatcher_.joinable()) dispatcher_.join();
  return 1;
}

// The end of the endpoint's reader or writer loop. At our own Close it means nothing;
// otherwise the service has gone (or broke the framing) and the dispatcher says so.
void BrimoClient::OnPipeEnd(uint32_t /*direction*/, uint32_t lastError, void* context) {
  auto* self = static_cast<BrimoClient*>(context);
  if (self->closing_) return;
  uint32_t none = 0;
  self->pipeLostError_.compare_exchange_strong(none, lastError != 0 ? lastError : plat::pipe::kErrorBrokenPipe);
  self->pipeLost_ = true;
}

// ---------------------------------------------------------------------------------------
// Sending

int BrimoClient::SendCommand(uint32_t code, std::span<const uint8_t> payload) {
  uint32_t length = 0;
  if (!BrimoPayloadLength(code, payload, &length)) {
    Notify(kBrimoEventFailure);
    return 0;
  }
  std::lock_guard lock(sendMutex_);
  if (pipeLost_ || !endpoint_.IsConnected(0)) return 0;
  const uint32_t size = PipeMessageHeader::kSize + length;
  std::vector<uint8_t> heap;
  uint8_t* message = sendBuffer_.data();
  if (size > sendBuffer_.size()) {
    heap.resize(size);
    message = heap.data();
  }
  PipeMessageHeader{code, length}.Write(message);
  if (length != 0) std::memcpy(message + PipeMessageHeader::kSize, payload.data(), length);
  endpoint_.LockRing(kPipeSendRing);
  const int queued = endpoint_.Push(kPipeSendRing, message, size);
  endpoint_.UnlockRing(kPipeSendRing);
  return queued;
}

int BrimoClient::SendCardRequest(uint32_t code, std::span<const uint8_t> payload) {
  if (cardRequestPending_.exchange(1) != 0) return 2;
  openCardReply_ = CardReplyOf(code);
  const int result = SendCommand(code, payload);
  if (result == 0) cardRequestPending_ = 0;
  return result;
}

// Under the event mutex, so the dispatcher either has taken the answer already (the
// flag is clear and nothing is owed) or will find it owed.
int BrimoClient::GiveUpCardRequest() {
  std::lock_guard lock(eventMutex_);
  if (cardRequestPending_.exchange(0) == 0) return 0;
  if (givenUp_.size() == kGivenUpMax) givenUp_.pop_front();
  givenUp_.push_back(openCardReply_);
  return 1;
}

int BrimoClient::SendSetIncomeMode(std::span<const uint8_t> payload) {
  SetIncomeModePayload mode;
  if (SetIncomeModePayload::Decode(payload.first(std::min<size_t>(payload.size(), SetIncomeModePayload::kSize)), &mode)) {
    incomeMode_ = static_cast<int32_t>(mode.mode);
  }
  return SendCommand(LCOMMAND_SET_INCOME_MODE_REQUEST, payload);
}

int BrimoClient::SendConnect() { return SendCommand(LCOMMAND_CONNECT_REQUEST); }
int BrimoClient::SendDisconnect() { return SendCommand(LCOMMAND_DISCONNECT_REQUEST); }
int BrimoClient::SendGlobalAddress() { return SendCommand(LCOMMAND_GLOBALADDR_REQUEST); }
int BrimoClient::SendAdapterInfo() { return SendCommand(LCOMMAND_ADAPTER_INFO_REQUEST); }
int BrimoClient::SendServiceVersion() { return SendCommand(LCOMMAND_SERVICE_VERSION_REQUEST); }
int BrimoClient::SendHttpGet(std::span<const uint8_t> payload) {
  return SendCommand(LCOMMAND_HTTPACCESS_GET_REQUEST, payload);
}
int BrimoClient::SendHttpPost(std::span<const uint8_t> payload) {
  return SendCommand(LCOMMAND_HTTPACCESS_POST_REQUEST, payload);
}
int BrimoClient::SendUploadConfig(std::span<const uint8_t> payload) {
  return SendCommand(LCOMMAND_UPLOAD_CONFIG_REQUEST, payload);
}

// ---------------------------------------------------------------------------------------
// Dispatching

int BrimoClient::Notify(int32_t event) {
  std::lock_guard lock(eventMutex_);
  return NotifyLocked(event);
}

int BrimoClient::NotifyLocked(int32_t event) {
  return callback_ != nullptr ? callback_(certified_.load(), event, 0) : 0;
}

// Takes every message the reader queued, in order, then reports a lost pipe once: a
// reply that arrived before the service went is still delivered.
void BrimoClient::DispatchLoop() {
  while (!stopDispatcher_) {
    endpoint_.WaitRing(kPipeReceiveRing, dispatchWaitMs_, &stopDispatcher_);
    for (;;) {
      endpoint_.LockRing(kPipeReceiveRing);
      const std::span<const uint8_t> message = endpoint_.Peek(kPipeReceiveRing);
      if (message.empty()) {
        endpoint_.UnlockRing(kPipeReceiveRing);
        break;
      }
      if (!closing_) HandleMessage(message);  // once closing, what is left is dropped
      endpoint_.Pop(kPipeReceiveRing);
      endpoint_.UnlockRing(kPipeReceiveRing);
    }
    if (pipeLost_ && !pipeLostReported_ && !closing_) ReportLostPipe();
  }
}

// The service is gone: nothing will answer what waits, so the game hears it at once
// (event 255 with the pipe's error) and further requests are refused.
void BrimoClient::ReportLostPipe() {
  std::lock_guard lock(eventMutex_);
  pipeLostReported_ = true;
  ClearConnectionState();
  SetSystemError(pipeLostError_.load());
  NotifyLocked(kBrimoEventFailure);
  ClearSystemError();
}

void BrimoClient::HandleMessage(std::span<const uint8_t> message) {
  if (message.size() < PipeMessageHeader::kSize) return;
  const PipeMessageHeader header = PipeMessageHeader::Read(message.data());
  if (header.length != message.size() - PipeMessageHeader::kSize) return;
  std::lock_guard lock(eventMutex_);
  const int32_t event = ParseReply(header.command, message.subspan(PipeMessageHeader::kSize));
  if (event == kNoEvent) return;
  NotifyLocked(event);
  if (event == kBrimoEventCertInit) NotifyLocked(kBrimoEventNewsPicture);
  ResetEventState(event);
}

// ---------------------------------------------------------------------------------------
// Reply parsing: stores what the reply carries and gives its event; the answer to a card
// request given up is dropped (kNoEvent). A reply shorter than its layout, or whose
// inner length runs past it, stores nothing and is event 255.

int32_t BrimoClient::ParseReply(uint32_t code, std::span<const uint8_t> payload) {
  if (const int32_t cardEvent = CardEventOf(code); cardEvent != 0) {
    if (TakeGivenUpAnswer(code)) {
      plat::DebugLog("client: dropped the late answer (0x%X) to a card request given up\n", code);
      return kNoEvent;
    }
    cardRequestPending_ = 0;  // even a broken card reply ends the wait for one
    CardReplyBlock reply;
    if (!CardReplyBlock::Decode(payload, &reply)) return kBrimoEventFailure;
    cardResult_ = reply.result;
    cardReply_.value1 = reply.value1;
    cardReply_.value2 = reply.value2;
    cardReply_.length = static_cast<int32_t>(reply.data.size());
    cardData_.assign(reply.data.size() + 1, 0);
    std::copy(reply.data.begin(), reply.data.end(), cardData_.begin());
    cardReply_.data = cardData_.data();
    CopyErrorText(kBrimoErrorCard, reply.result, cardErrorText_, sizeof cardErrorText_);
    return cardEvent;
  }
  switch (code) {
    case SCOMMAND_NW_ERROR:
    case SCOMMAND_CERT_ERROR: {
      ServiceErrorPayload error;
      if (!ServiceErrorPayload::Decode(payload, &error)) return kBrimoEventFailure;
      const bool network = code == SCOMMAND_NW_ERROR;
      ClearConnectionState();
      nwErrorCode_ = error.code;
      CopyErrorText(network ? kBrimoErrorNetwork : kBrimoErrorCertification, error.code, nwErrorText_,
                    sizeof nwErrorText_);
      return network ? kBrimoEventNwError : kBrimoEventCertError;
    }
    case SCOMMAND_NWRECOVER_NOTICE: return kBrimoEventNwRecover;
    case SCOMMAND_SOON_MAINTENANCE_NOTICE: {
      MaintenanceNoticePayload notice;
      if (!MaintenanceNoticePayload::Decode(payload, &notice)) return kBrimoEventFailure;
      maintenanceFlag_ = notice.flag;
      CopyText(maintenanceText_, notice.minutes);
      return kBrimoEventMaintenance;
    }
    case SCOMMAND_LINKUP_NOTICE: return kBrimoEventLinkUp;
    case SCOMMAND_LINKLOCAL_MODE_NOTICE: ClearConnectionState(); return kBrimoEventLinkLocal;
    case SCOMMAND_CERT_INIT_NOTICE: {
      CertInitNoticePayload notice;
      if (!CertInitNoticePayload::Decode(payload, &notice)) return kBrimoEventFailure;
      storeInfo_ = notice.store;
      storeId_ = notice.store.storeNumber;
      newsPicture_ = notice.newsPicture;
      newsPictureState_ = 1;
      gameServerInfo_.assign(notice.host.begin(), notice.host.end());
      gameServerInfo_.push_back(0);
      certified_ = 1;
      return kBrimoEventCertInit;
    }
    case SCOMMAND_CERT_REGULAR_NOTICE: {
      CertRegularNoticePayload notice;
      if (!CertRegularNoticePayload::Decode(payload, &notice)) return kBrimoEventFailure;
      storeInfo_ = notice.store;
      storeId_ = notice.store.storeNumber;
      certified_ = 1;
      return kBrimoEventCertRegular;
    }
    case SCOMMAND_EFFECTIVE_EVENT_NOTICE:
    case SCOMMAND_INEFFECTIVE_EVENT_NOTICE: {
      EventNoticePayload notice;
      if (!EventNoticePayload::Decode(payload, &notice)) return kBrimoEventFailure;
      eventNotices_ = std::move(notice.items);
      eventNoticeCount_ = static_cast<int32_t>(eventNotices_.size());
      return code == SCOMMAND_EFFECTIVE_EVENT_NOTICE ? kBrimoEventEffectiveEvent : kBrimoEventIneffectiveEvent;
    }
    case SCOMMAND_DHCP_RENEW_START: return kBrimoEventDhcpRenewStart;
    case SCOMMAND_DHCP_COMPLETE_NOTICE: return kBrimoEventDhcpComplete;
    case SCOMMAND_CLIENT_START_REPLY: return kBrimoEventClientStart;
    case SCOMMAND_CONNECT_REPLY: return kBrimoEventConnect;
    case SCOMMAND_DISCONNECT_REPLY:
      ClearConnectionState();
      givenUp_.clear();  // handled after every card request we sent before it
      return kBrimoEventDisconnect;
    case SCOMMAND_GAME_STATUS_REPLY: return kBrimoEventGameStatus;
    case SCOMMAND_RANKING_DATA_REPLY: {
      RankingReplyBlock reply;
      if (!RankingReplyBlock::Decode(payload, &reply)) return kBrimoEventFailure;
      rankingResult_ = reply.result;
      rankingReply_.length = static_cast<int32_t>(reply.data.size());
      rankingData_.assign(reply.data.size() + 1, 0);
      std::copy(reply.data.begin(), reply.data.end(), rankingData_.begin());
      rankingReply_.data = rankingData_.data();
      CopyErrorText(kBrimoErrorRanking, reply.result, rankingErrorText_, sizeof rankingErrorText_);
      return kBrimoEventRanking;
    }
    case SCOMMAND_LOCALNW_INFO_REPLY: return kBrimoEventLocalNwReply;
    case SCOMMAND_LOCALNW_INFO_NOTICE: {
      LocalNwInfoNoticePayload notice;
      if (!LocalNwInfoNoticePayload::Decode(payload, &notice)) return kBrimoEventFailure;
      lanNotices_ = std::move(notice.peers);
      lanNoticeCount_ = static_cast<int32_t>(lanNotices_.size());
      return kBrimoEventLocalNwNotice;
    }
    case SCOMMAND_GLOBALADDR_REPLY: {
      GlobalAddrReplyPayload reply;
      if (!GlobalAddrReplyPayload::Decode(payload, &reply)) return kBrimoEventFailure;
      globalAddressFound_ = reply.found;
      globalAddressMs_ = reply.elapsedMs;
      CopyText(globalAddress_, reply.address);
      return kBrimoEventGlobalAddress;
    }
    case SCOMMAND_ECHO_REPLY:
      if (!EchoReplyPayload::Decode(payload, &echoReply_)) return kBrimoEventFailure;
      return kBrimoEventEcho;
    case SCOMMAND_ADAPTER_INFO_REPLY: {
      AdapterInfoReplyPayload reply;
      if (!AdapterInfoReplyPayload::Decode(payload, &reply)) return kBrimoEventFailure;
      adapterOk_ = reply.ok;
      adapterInfo_ = reply.block;
      return kBrimoEventAdapterInfo;
    }
    case SCOMMAND_SERVICE_VERSION_REPLY: {
      ServiceVersionReplyPayload reply;
      if (!ServiceVersionReplyPayload::Decode(payload, &reply)) return kBrimoEventFailure;
      CopyText(serviceVersion_, reply.version);
      return kBrimoEventServiceVersion;
    }
    case SCOMMAND_HTTPACCESS_START: {
      HttpAccessStartPayload start;
      if (!HttpAccessStartPayload::Decode(payload, &start)) return kBrimoEventFailure;
      httpStartTag_ = start.tag;
      return kBrimoEventHttpStart;
    }
    case SCOMMAND_HTTPACCESS_REPLY: {
      HttpAccessResult result;
      if (!HttpAccessResult::Decode(payload, &result)) return kBrimoEventFailure;
      CopyText(httpReply_.header, result.header);
      httpReply_.status = result.status;
      httpReply_.tag = result.tag;
      httpReply_.length = static_cast<int32_t>(result.body.size());
      httpBody_.assign(result.body.size() + 1, 0);
      std::copy(result.body.begin(), result.body.end(), httpBody_.begin());
      httpReply_.data = httpBody_.data();
      httpError_ = result.error;
      return kBrimoEventHttpReply;
    }
    case SCOMMAND_UPLOAD_CONFIG_REPLY: {
      UploadConfigReplyPayload reply;
      if (!UploadConfigReplyPayload::Decode(payload, &reply)) return kBrimoEventFailure;
      uploadResult_ = reply.result;
      return kBrimoEventUpload;
    }
    case SCOMMAND_INCOME_STATUS_REPLY: {
      IncomeStatusReplyPayload reply;
      if (!IncomeStatusReplyPayload::Decode(payload, &reply)) return kBrimoEventFailure;
      incomeStatus_ = {reply.player, reply.kind};
      return kBrimoEventIncomeStatus;
    }
    case SCOMMAND_SET_INCOME_MODE_REPLY: return kBrimoEventSetIncomeMode;
    case SCOMMAND_CLIENT_END: return kBrimoEventClientEnd;
    default: return kBrimoEventFailure;
  }
}

// A card reply carries nothing that names its request but its kind, and the service
// answers the card requests one at a time in the order they came. So a reply of another
// kind than the oldest request given up answers a later request: no card reply will
// come for that oldest one (the service answered it with a network error, or dropped it
// as it drops what finds its command ring full), and it is owed no longer. A reply of
// its kind is taken for its answer and dropped, although it may be the answer to the
// request now open: that request then fails for want of a reply, which is safer than
// handing it another player's card. The card login mixes kinds (each player's begins
// with a reissue test), so such a loss ends with the login it falls in.
bool BrimoClient::TakeGivenUpAnswer(uint32_t replyCode) {
  while (!givenUp_.empty() && givenUp_.front() != replyCode) givenUp_.pop_front();
  if (givenUp_.empty()) return false;
  givenUp_.pop_front();
  return true;
}

// ---------------------------------------------------------------------------------------
// Clearing after the callback: what each event brought goes again, nothing else.

void BrimoClient::ResetEventState(int32_t event) {
  if (IsCardEvent(event)) {
    ClearCardReply();
    return;
  }
  switch (event) {
    case kBrimoEventNwError:
    case kBrimoEventCertError:
      nwErrorCode_ = 0;
      SetNoErrorText(nwErrorText_);
      break;
    case kBrimoEventMaintenance:
      maintenanceFlag_ = 0;
      std::memset(maintenanceText_, 0, sizeof maintenanceText_);
      break;
    case kBrimoEventCertInit:
      storeInfo_ = {};
      newsPicture_ = {};
      newsPictureState_ = -1;
      gameServerInfo_ = {};
      break;
    case kBrimoEventCertRegular: storeInfo_ = {}; break;
    case kBrimoEventEffectiveEvent:
    case kBrimoEventIneffectiveEvent:
      eventNotices_ = {};
      eventNoticeCount_ = -1;
      break;
    case kBrimoEventRanking: ClearRankingReply(); break;
    case kBrimoEventLocalNwNotice:
      lanNotices_ = {};
      lanNoticeCount_ = -1;
      break;
    case kBrimoEventGlobalAddress:
      globalAddressFound_ = 0;
      globalAddressMs_ = 0;
      std::memset(globalAddress_, 0, sizeof globalAddress_);
      break;
    case kBrimoEventEcho: echoReply_ = {}; break;
    case kBrimoEventAdapterInfo:
      adapterOk_ = 0;
      adapterInfo_ = {};
      break;
    case kBrimoEventServiceVersion: std::memset(serviceVersion_, 0, sizeof serviceVersion_); break;
    case kBrimoEventHttpStart: httpStartTag_ = 0; break;
    case kBrimoEventHttpReply: ClearHttpReply(); break;
    case kBrimoEventUpload: uploadResult_ = 0; break;
    case kBrimoEventIncomeStatus: incomeStatus_ = {}; break;
    default: ClearSystemError(); break;
  }
}

void BrimoClient::SetSystemError(uint32_t code) {
  systemErrorCode_ = static_cast<int32_t>(code);
  CopyErrorText(kBrimoErrorSystem, systemErrorCode_, systemErrorText_, sizeof systemErrorText_);
}

void BrimoClient::ClearSystemError() {
  systemErrorCode_ = 0;
  SetNoErrorText(systemErrorText_);
}

void BrimoClient::ClearConnectionState() {
  certified_ = 0;
  storeId_ = 0;
  cardRequestPending_ = 0;
}

void BrimoClient::ClearCardReply() {
  cardResult_ = 0;
  cardReply_ = {};
  cardReply_.data = emptyBlock_.data();
  cardData_ = {};
  SetNoErrorText(cardErrorText_);
}

void BrimoClient::ClearRankingReply() {
  rankingResult_ = 0;
  rankingReply_ = {};
  rankingReply_.data = emptyBlock_.data();
  rankingData_ = {};
  SetNoErrorText(rankingErrorText_);
}

void BrimoClient::ClearHttpReply() {
  httpReply_ = {};
  httpReply_.data = emptyBlock_.data();
  httpBody_ = {};
  httpError_ = -1;
}

// ---------------------------------------------------------------------------------------
// Error getters

int32_t BrimoClient::GetErrorCode(int kind) const {
  switch (kind) {
    case kBrimoErrorNetwork:
    case kBrimoErrorCertification: return nwErrorCode_;
    case kBrimoErrorCard: return cardResult_;
    case kBrimoErrorRanking: return rankingResult_;
    case kBrimoErrorSystem: return systemErrorCode_;
    default: return 0;
  }
}

const char* BrimoClient::GetErrorText(int kind) const {
  switch (kind) {
    case kBrimoErrorNetwork:
    case kBrimoErrorCertification: return nwErrorText_;
    case kBrimoErrorCard: return cardErrorText_;
    case kBrimoErrorRanking: return rankingErrorText_;
    case kBrimoErrorSystem: return systemErrorText_;
    default: return nullptr;
  }
}

const char* BrimoClient::GetGameServerInfo() const {
  return gameServerInfo_.empty() ? GetEmptyBlock() : gameServerInfo_.data();
}
