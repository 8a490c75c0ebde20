// BrimoClient: the game's client of the network service. It opens the game-to-service
// pipe as a client, turns request payloads into LCOMMAND messages, takes the service's
// SCOMMAND messages off the receive ring on a dispatcher thread of its own, stores what
// each carries and reports it as a numbered client event to the game's one callback,
// then clears that event's state again. Beside every error code it keeps the text that
// explains it (error_texts.cpp).
//
// Threads: the owner's thread (the game's main thread) runs Connect, Close and the
// Send* operations. The dispatcher thread parses each reply, calls the callback and
// clears the reply's state. Every callback, from either thread, runs under one event
// mutex together with the parse and clear around it, so the reply state is consistent
// for the whole callback and a refusal's event 255 never runs beside the dispatcher.
// The getters of the reply state are meant for the callback; the certified flag, the
// store id, the card-request-pending flag, the income mode and the lost-pipe flag are
// atomics that any thread may read.
//
// The callback must return without waiting for anything that needs a reply (the
// receive ring is held meanwhile) and must not call Close.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "netclient/pipe/pipe_endpoint.h"
#include "netclient/pipe/reply_payloads.h"

// The payload length of a message of `code` built from `payload`, by the pipe's table of
// what each command carries (netclient/pipe/command_payloads.h); false when the code
// has no entry, or the payload does not hold it, or the message would pass the pipe's
// limit. A length inside the payload is the caller's, and is checked like any other.
// What every Send* asks before it sends.
bool BrimoPayloadLength(uint32_t code, std::span<const uint8_t> payload, uint32_t* length);

// The game's function: (certified flag, event, 0); its result is not used.
using BrimoClientCallback = int (*)(int32_t certified, int32_t event, int32_t reserved);

// The client events, one per SCOMMAND (and 3 and 255 of their own).
enum BrimoEvent : int32_t {
  kBrimoEventCertInit = 1,
  kBrimoEventCertRegular = 2,
  kBrimoEventNewsPicture = 3,  // follows 1 at once; the news picture is read on it
  kBrimoEventNwError = 4,
  kBrimoEventCertError = 5,
  kBrimoEventNwRecover = 6,
  kBrimoEventCardSelect = 7,
  kBrimoEventCardInsert = 8,
  kBrimoEventCardUpdate = 9,
  kBrimoEventCardTakeover = 10,
  kBrimoEventCardDecrease = 11,
  kBrimoEventCardReissueTest = 12,
  kBrimoEventCardReissue = 13,
  kBrimoEventServiceVersion = 14,
  kBrimoEventRanking = 15,
  kBrimoEventLocalNwNotice = 16,
  kBrimoEventGlobalAddress = 17,
  kBrimoEventEcho = 18,
  kBrimoEventMaintenance = 19,
  kBrimoEventAdapterInfo = 20,
  kBrimoEventDisconnect = 21,
  kBrimoEventEffectiveEvent = 22,
  kBrimoEventLinkLocal = 23,
  kBrimoEventLinkUp = 24,
  kBrimoEventClientStart = 25,
  kBrimoEventClientEnd = 26,
  kBrimoEventLocalNwReply = 27,
  kBrimoEventConnect = 28,
  kBrimoEventIneffectiveEvent = 29,
  kBrimoEventGameStatus = 30,
  kBrimoEventDhcpRenewStart = 31,
  kBrimoEventDhcpComplete = 32,
  kBrimoEventCardBuysItem = 33,
  kBrimoEventHttpStart = 34,
  kBrimoEventHttpReply = 35,
  kBrimoEventCardPlayedList = 36,
  kBrimoEventUpload = 37,
  kBrimoEventIncomeStatus = 38,
  kBrimoEventSetIncomeMode = 39,
  kBrimoEventFailure = 255,  // an unknown or malformed reply, a refused request, a lost pipe
};

// Error kinds of GetErrorCode and GetErrorText, and the text categories of
// FormatErrorMessage.
enum BrimoErrorKind : int {
  kBrimoErrorNetwork = 0,
  kBrimoErrorCertification = 1,
  kBrimoErrorCard = 2,
  kBrimoErrorRanking = 3,
  kBrimoErrorSystem = 4,
};

inline constexpr char kBrimoLibraryVersion[] = "2.56 2011/07/19";
inline constexpr size_t kBrimoErrorTextSize = 1025;
inline constexpr char kBrimoNoErrorText[] = "----";

// The card reply as the game reads it; `data` is never null (the empty block when no
// data are held) and is followed by a zero byte.
struct BrimoCardReply {
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t length = 0;
  const uint8_t* data = nullptr;
};

struct BrimoRankingReply {
  int32_t length = 0;
  const uint8_t* data = nullptr;
};

struct BrimoHttpAccessReply {
  char header[1024] = {};
  int32_t status = 0;
  int32_t tag = 0;
  int32_t length = 0;
  const uint8_t* data = nullptr;
};

struct BrimoIncomeStatus {
  int32_t player = 0;
  int32_t kind = 0;
};

// How long the dispatcher waits for a message before it looks for a lost pipe again.
// Close never waits on it: it wakes the dispatcher itself.
inline constexpr uint32_t kBrimoDispatchWaitMs = 20;

class BrimoClient {
 public:
  explicit BrimoClient(BrimoClientCallback callback, uint32_t dispatchWaitMs = kBrimoDispatchWaitMs);
  ~BrimoClient();
  BrimoClient(const BrimoClient&) = delete;
  BrimoClient& operator=(const BrimoClient&) = delete;

  // Opens the pipe, starts the dispatcher and queues LCOMMAND_CLIENT_START and
  // LCOMMAND_CONNECT_REQUEST. 1 when connected and both were queued; 0 otherwise (a
  // pipe that cannot be opened is reported as event 255 with its system error).
  int Connect();
  // Queues LCOMMAND_CLIENT_END, gives it at most 200 ms to be written, closes the pipe
  // and joins the dispatcher. Returns 1; safe twice.
  int Close();

  // Builds and queues one LCOMMAND message from `payload`, whose layout the code
  // fixes. 1 queued; 0 refused. A code without a layout, or a payload that does not
  // hold its layout or is over the pipe's limit, is refused with event 255 on the
  // calling thread; a lost pipe or a full send ring is refused quietly (the caller
  // tries again or gives up).
  [[nodiscard]] int SendCommand(uint32_t code, std::span<const uint8_t> payload = {});
  // 2 without sending while another card request waits for its reply; else SendCommand.
  [[nodiscard]] int SendCardRequest(uint32_t code, std::span<const uint8_t> payload);
  // The caller stops waiting for the card request that is open: the next one may go out
  // at once, and the answer to this one, should it still come, is dropped unseen (see
  // TakeGivenUpAnswer). 1 when one was open; 0 when none was (its answer came first).
  int GiveUpCardRequest();
  [[nodiscard]] int SendBlock(uint32_t code, std::span<const uint8_t> payload) { return SendCommand(code, payload); }
  [[nodiscard]] int SendIncome(uint32_t code, std::span<const uint8_t> payload) { return SendCommand(code, payload); }
  [[nodiscard]] int SendGameStatus(uint32_t code, std::span<const uint8_t> payload) {
    return SendCommand(code, payload);
  }
  // Keeps the payload's mode as the income mode, then sends it.
  [[nodiscard]] int SendSetIncomeMode(std::span<const uint8_t> payload);
  [[nodiscard]] int SendConnect();
  [[nodiscard]] int SendDisconnect();
  [[nodiscard]] int SendGlobalAddress();
  [[nodiscard]] int SendAdapterInfo();
  [[nodiscard]] int SendServiceVersion();
  [[nodiscard]] int SendHttpGet(std::span<const uint8_t> payload);
  [[nodiscard]] int SendHttpPost(std::span<const uint8_t> payload);
  [[nodiscard]] int SendUploadConfig(std::span<const uint8_t> payload);

  // Calls the callback with (certified, event, 0) under the event mutex; its result, or
  // 0 without a callback.
  int Notify(int32_t event);

  // Parses one whole message (header and payload), reports it and clears its state:
  // what the dispatcher does with each message it takes. A message whose size
  // disagrees with its header is ignored. Public for the fuzz target and the bench.
  void HandleMessage(std::span<const uint8_t> message);

  // Error kinds 0 and 1: the network error; 2 the card result; 3 the ranking result;
  // 4 the system error. Other kinds: 0 and null.
  int32_t GetErrorCode(int kind) const;
  const char* GetErrorText(int kind) const;

  // --- the reply state (read inside the callback) ---
  bool HasCallback() const { return callback_ != nullptr; }
  int32_t IsCertified() const { return certified_.load(); }
  int32_t GetStoreId() const { return storeId_.load(); }
  int32_t IsCardRequestPending() const { return cardRequestPending_.load(); }
  int32_t GetIncomeMode() const { return incomeMode_.load(); }
  // True once the pipe has ended other than by Close: nothing will come or go on it.
  bool IsPipeLost() const { return pipeLost_.load(); }
  int32_t GetCardResult() const { return cardResult_; }
  const BrimoCardReply& GetCardReply() const { return cardReply_; }
  int32_t GetRankingResult() const { return rankingResult_; }
  const BrimoRankingReply& GetRankingReply() const { return rankingReply_; }
  const StoreInfo& GetStoreInfo() const { return storeInfo_; }
  int32_t GetNewsPictureState() const { return newsPictureState_; }
  const NewsPictureInfo& GetNewsPictureInfo() const { return newsPicture_; }
  // The game-server information text, or the empty block.
  const char* GetGameServerInfo() const;
  int32_t GetEventNoticeCount() const { return eventNoticeCount_; }
  const std::vector<EventNoticeItem>& GetEventNotices() const { return eventNotices_; }
  int32_t GetLanNoticeCount() const { return lanNoticeCount_; }
  const std::vector<LanDiscoveryBody>& GetLanNotices() const { return lanNotices_; }
  int32_t GetGlobalAddressFound() const { return globalAddressFound_; }
  const char* GetGlobalAddress() const { return globalAddress_; }
  const EchoReplyPayload& GetEchoReply() const { return echoReply_; }
  int32_t GetAdapterInfoResult() const { return adapterOk_; }
  const AdapterInfoBlock& GetAdapterInfo() const { return adapterInfo_; }
  const char* GetServiceVersion() const { return serviceVersion_; }
  const BrimoIncomeStatus& GetIncomeStatus() const { return incomeStatus_; }
  int32_t GetMaintenanceFlag() const { return maintenanceFlag_; }
  const char* GetMaintenanceText() const { return maintenanceText_; }
  int32_t GetHttpStartTag() const { return httpStartTag_; }
  int32_t GetHttpAccessError() const { return httpError_; }
  const BrimoHttpAccessReply& GetHttpAccessReply() const { return httpReply_; }
  int32_t GetUploadResult() const { return uploadResult_; }
  // 2048 zero bytes, handed out in place of a missing block.
  const char* GetEmptyBlock() const { return reinterpret_cast<const char*>(emptyBlock_.data()); }

  static const char* GetLibraryVersion() { return kBrimoLibraryVersion; }

  // Error texts (error_texts.cpp). Categories 0 to 3 give their fixed code page 932
  // text (the buffer is not used); category 4 fills the buffer with the system error's
  // text, at most size - 1 bytes and a zero, and returns it (null when it is null).
  static const char* FormatErrorMessage(int category, int32_t code, char* buffer, size_t size);
  // Copies the text of the code into the buffer: at most size - 1 bytes (a double-byte
  // character may be cut) and a zero. Returns 1.
  static int CopyErrorText(int category, int32_t code, char* buffer, size_t size);

 private:
  static void OnPipeEnd(uint32_t direction, uint32_t lastError, void* context);
  void DispatchLoop();
  void ReportLostPipe();
  int FailConnect(uint32_t systemError);
  int NotifyLocked(int32_t event);
  int32_t ParseReply(uint32_t code, std::span<const uint8_t> payload);
  bool TakeGivenUpAnswer(uint32_t replyCode);
  void ResetEventState(int32_t event);
  void SetSystemError(uint32_t code);
  void ClearSystemError();
  void ClearConnectionState();
  void ClearCardReply();
  void ClearRankingReply();
  void ClearHttpReply();

  PipeEndpoint endpoint_;
  const BrimoClientCallback callback_;
  const uint32_t dispatchWaitMs_;
  std::thread dispatcher_;
  std::atomic<bool> stopDispatcher_{false};  // set by Close, which then wakes the receive ring
  std::atomic<bool> closing_{false};
  std::atomic<bool> pipeLost_{false};  // set by the endpoint's end callback
  std::atomic<uint32_t> pipeLostError_{0};
  bool pipeLostReported_ = false;           // dispatcher thread only
  std::mutex sendMutex_;                    // serialises the building and queueing
  std::array<uint8_t, 4097> sendBuffer_{};  // messages with a fixed payload
  std::recursive_mutex eventMutex_;         // around every callback with its parse and reset

  std::atomic<int32_t> certified_{0};
  std::atomic<int32_t> storeId_{0};
  std::atomic<int32_t> cardRequestPending_{0};
  std::atomic<int32_t> incomeMode_{1};
  uint32_t openCardReply_ = 0;  // the reply code of the last card request sent; owner's thread
  // The reply codes of the card requests given up whose answers have not come, oldest
  // first; under the event mutex. The service holds at most 8 of our messages (one in
  // hand, seven in its command ring), so no more answers than that can still be owed.
  static constexpr size_t kGivenUpMax = 8;
  std::deque<uint32_t> givenUp_;

  // Reply state: written under the event mutex.
  int32_t systemErrorCode_ = 0;
  char systemErrorText_[kBrimoErrorTextSize] = {};
  int32_t nwErrorCode_ = 0;
  char nwErrorText_[kBrimoErrorTextSize] = {};
  int32_t cardResult_ = 0;
  BrimoCardReply cardReply_;
  std::vector<uint8_t> cardData_;
  char cardErrorText_[kBrimoErrorTextSize] = {};
  int32_t rankingResult_ = 0;
  BrimoRankingReply rankingReply_;
  std::vector<uint8_t> rankingData_;
  char rankingErrorText_[kBrimoErrorTextSize] = {};
  StoreInfo storeInfo_;
  int32_t newsPictureState_ = -1;
  NewsPictureInfo newsPicture_;
  std::vector<char> gameServerInfo_;  // length + 1 bytes, zero-terminated
  int32_t eventNoticeCount_ = -1;
  std::vector<EventNoticeItem> eventNotices_;
  int32_t lanNoticeCount_ = -1;
  std::vector<LanDiscoveryBody> lanNotices_;
  int32_t globalAddressFound_ = 0;
  int32_t globalAddressMs_ = 0;
  char globalAddress_[32] = {};
  EchoReplyPayload echoReply_;
  int32_t adapterOk_ = 0;
  AdapterInfoBlock adapterInfo_;
  char serviceVersion_[33] = {};
  BrimoIncomeStatus incomeStatus_;
  int32_t maintenanceFlag_ = 0;
  char maintenanceText_[17] = {};  // the 16-byte minutes text, always terminated
  int32_t httpStartTag_ = 0;
  int32_t httpError_ = -1;
  BrimoHttpAccessReply httpReply_;
  std::vector<uint8_t> httpBody_;
  int32_t uploadResult_ = 0;
  std::array<uint8_t, 2048> emptyBlock_{};
};
