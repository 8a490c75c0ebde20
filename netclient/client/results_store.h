// QBBRIMO_CBase: the game's one record of everything the network service has answered.
// It starts and stops the client, sends each kind of request through a wrapper that
// marks the request's status slot as waiting, and takes every client event in its
// callback, OnClientEvent, which copies the reply's data out of the client and marks
// the slot done or failed. The game's main thread polls the slots and reads a kind's
// data only after it has seen that kind's slot done (or failed, for the error fields).
//
// Status slots, one per client event number: 0 idle, 1 sent and waiting, 2 done,
// 3 failed. A handler writes its data first and its slot last (a release store); a
// reader loads the slot (acquire) before the data. The facts the game reads whenever
// it likes rather than after a slot (the store of the certification, the global
// address, the adapter block and the maintenance text, which the service may send
// again at any time) are written and read under `factsLock`: read them through their
// getters.
//
// Threads: Start, Stop, Reset and the request wrappers on the main thread; OnClientEvent
// on the client's dispatcher thread (and on the main thread for a refused request).
// The flags the main thread reads every frame (service stopped, maintenance, event-list
// change mark) are atomics. The singleton lives until the program exits, which stops
// the client.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "netclient/client/brimo_client.h"
#include "netclient/pipe/reply_payloads.h"

enum BrimoSlotState : int32_t {
  kBrimoSlotIdle = 0,
  kBrimoSlotWaiting = 1,
  kBrimoSlotDone = 2,
  kBrimoSlotFailed = 3,
};

// A pass-through HTTP request as the live task builds it.
struct BrimoHttpRequest {
  int32_t tag = 0;
  int32_t viaProxyPage = 0;
  int32_t timeoutMs = 0;
  const char* url = nullptr;
  uint16_t port = 0;
  uint16_t proxyPort = 0;
  const char* proxyName = nullptr;
  const char* password = nullptr;
  const char* userName = nullptr;
  // POST only:
  const char* headerText = nullptr;
  const void* body = nullptr;
  int32_t bodyLength = 0;
};

class QBBRIMO_CBase {
 public:
  static constexpr int kSlotCount = 256;
  static constexpr uint32_t kDataSize = 98304;  // card data, ranking data
  static constexpr uint32_t kGameServerInfoSize = 128;
  static constexpr uint32_t kEventListReserve = 1024;

  QBBRIMO_CBase();
  virtual ~QBBRIMO_CBase();
  QBBRIMO_CBase(const QBBRIMO_CBase&) = delete;
  QBBRIMO_CBase& operator=(const QBBRIMO_CBase&) = delete;

  // Starts the client with OnClientEvent: 1, slot 1 waiting for the certification
  // notice; 0 when already started or when the client cannot start.
  int Start();
  void Stop();
  // Clears every field (the event list keeps its room); the started flag stays.
  void Reset();
  // 1 when the slot of `kind` (an event number) is done, -1 when failed, else 0.
  int GetStatus(int kind) const;

  // Request wrappers: 1 when the client took the request (its slot is then waiting,
  // unless the reply has come already), else 0 with the slot as it was.
  [[nodiscard]] int RequestGameStatus(int32_t kind, const char* text);
  [[nodiscard]] int RequestSetIncomeMode(int32_t mode);
  // An empty card number is sent as no card.
  [[nodiscard]] int RequestIncome(const char* cardNo, int32_t player, int32_t kind, const char* text);
  [[nodiscard]] int RequestUploadConfig(int32_t kind, int32_t length, const void* data);
  [[nodiscard]] int RequestCardSelect(const char* cardNo, int32_t type, const char* text);
  [[nodiscard]] int RequestCardInsert(const char* cardNo, int32_t type, const void* data, int32_t length);
  [[nodiscard]] int RequestCardUpdate(const char* cardNo, int32_t type, const void* data, int32_t length);
  [[nodiscard]] int RequestCardReissueTest(const char* cardNo);
  [[nodiscard]] int RequestCardReissue(const char* cardNo);
  // withStore 0: ranking of all stores; 1: of the certified store.
  [[nodiscard]] int RequestRanking(int32_t withStore, int32_t commandType, const char* text);
  [[nodiscard]] int RequestHttpGet(const BrimoHttpRequest& request);
  [[nodiscard]] int RequestHttpPost(const BrimoHttpRequest& request);
  [[nodiscard]] int RequestGlobalAddress();
  [[nodiscard]] int RequestAdapterInfo();
  // 1 connect, 0 disconnect.
  [[nodiscard]] int RequestConnect(int32_t flag);
  [[nodiscard]] int RequestServiceVersion();
  // Copies the client library's version text: 1, or 0 without a client.
  int StoreLibraryVersion();

  // The client callback (BrimoClientCallback).
  static int OnClientEvent(int32_t certified, int32_t event, int32_t reserved);

  // The game-server information of the certification, once slot 1 is done; "" before.
  const char* GetGameServerInfo() const;

  // Copies of the facts under factsLock, at any time from any thread.
  StoreInfo GetStoreInfo() const;
  AdapterInfoBlock GetAdapterInfo() const;
  void CopyGlobalAddress(char (&out)[32]) const;
  void CopyMaintenanceText(char (&out)[128]) const;

  // --- the record (read after the slot, see above) ---
  int32_t started = 0;
  std::atomic<int32_t> slots[kSlotCount];
  // Of the last failure of any kind; the live task also sets it (0 for a reply it took,
  // its own codes for a reply it could not use and for a wait it gave up).
  std::atomic<int32_t> lastErrorCode{0};
  char lastErrorText[1024] = {};
  int32_t cardValue1 = 0;
  int32_t cardValue2 = 0;
  int32_t cardLength = 0;
  uint8_t cardData[kDataSize + 1] = {};     // followed by a zero byte
  uint8_t rankingData[kDataSize + 1] = {};  // followed by a zero byte
  BrimoHttpAccessReply httpReply;           // the body itself is not kept: data is null
  mutable std::mutex factsLock;             // over storeInfo, maintenanceText, adapterInfo, globalAddress
  StoreInfo storeInfo;
  char gameServerInfo[kGameServerInfoSize + 1] = {};
  // Of the last income request: set by the main thread before it sends, compared by the
  // dispatcher with the status reply.
  std::atomic<int32_t> incomePlayer{0};
  std::atomic<int32_t> incomeKind{0};
  NewsPictureInfo newsPicture;
  char maintenanceText[128] = {};
  std::atomic<int32_t> maintenanceFlag{0};
  std::atomic<int32_t> serviceStopped{0};  // after a network error 0x20000001
  std::vector<EventNoticeItem> eventList;
  std::atomic<int32_t> eventListChange{0};  // 1 records added, 2 removed; taken by the live queue
  AdapterInfoBlock adapterInfo;
  char globalAddress[32] = {};
  char libraryVersion[64] = {};
  char serviceVersion[64] = {};

 private:
  int HandleEvent(int32_t event);
  void SetSlot(int32_t event, int32_t state) { slots[event].store(state, std::memory_order_release); }
  void FailSlots(std::span<const int32_t> events);
  // Marks the slot waiting, sends, and puts the slot back when the client refuses.
  template <typename Send>
  int MarkAndSend(int32_t event, Send send);
  void TakeLastError(int32_t code, const char* text);
  void TakeLastError(int category, int32_t code);
  int OnCertInit();
  int OnNewsPicture();
  int OnNetworkError();
  int OnCardReply(int32_t event);
  int OnCardReissue();
  int OnRanking();
  int OnEventNotice(int32_t event);
  int OnHttpReply();
  void ClearStopAndMaintenance();
};

// The results store (the name the rest of the game knows it by).
QBBRIMO_CBase& GetBrimoBase();
