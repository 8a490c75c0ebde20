// The order of the results store's request wrappers, which no pipe can show reliably: a
// reply that is handled while the request is still being sent (before the wrapper
// returns) must keep its slot done, and the income status it carries must match. The
// store is linked here against a stand-in of the flat interface whose request
// functions run that reply synchronously, inside the call.
#include "netclient/client/results_store.h"

#include <gtest/gtest.h>

#include <functional>

#include "netclient/client/brimo_api.h"

// ---------------------------------------------------------------------------------------
// The stand-in flat interface: requests run `g_DuringRequest` and answer `g_RequestResult`;
// readers answer from `g_Reply`.

namespace {

// What the readers below hand to the store. A test fills it before the request, because the event
// is handled inside that call and reads it there.
struct FakeReply {
  StoreInfo store;
  const char* host = "";
  const char* serviceVersion = "";
  BrimoIncomeStatus income;
};

FakeReply g_Reply;
// Runs inside each request function. While it is empty, a request just returns its result and no
// event reaches the store.
std::function<void()> g_DuringRequest;
// The flat functions' answer: 1 means taken, 0 means refused.
int g_RequestResult = 1;
// The empty records give a readable address with length 0, so code that follows the pointer does
// not meet null.
const BrimoCardReply kNoCard{0, 0, 0, reinterpret_cast<const uint8_t*>("")};
const BrimoRankingReply kNoRanking{0, reinterpret_cast<const uint8_t*>("")};
const BrimoHttpAccessReply kNoHttp{};
const NewsPictureInfo kNoNews{};
const AdapterInfoBlock kNoAdapter{};

// The hook runs before the return, so the store handles the event while its wrapper is still
// waiting for this result. A real pipe produces that order only by chance.
int Request() {
  if (g_DuringRequest) g_DuringRequest();
  return g_RequestResult;
}

// A reply handled now, as the dispatcher would handle it.
void Deliver(int32_t event) { QBBRIMO_CBase::OnClientEvent(0, event, 0); }

}  // namespace

BrimoClient* g_BrimoClient = nullptr;
// The callback is dropped. Events reach the store through Deliver, on the test's own thread.
int BrimoApiCreate(BrimoClientCallback) { return Request(); }
void BrimoApiDestroy() {}
int BrimoApiConnect() { return Request(); }
int BrimoApiDisconnect() { return Request(); }
int BrimoApiGameStatus(int32_t, const char*) { return Request(); }
int BrimoApiCardSelect(const char*, int32_t, const char*) { return Request(); }
int BrimoApiCardInsert(const char*, int32_t, int32_t, const void*, int32_t, int32_t) { return Request(); }
int BrimoApiCardUpdate(const char*, int32_t, const void*, int32_t, int32_t) { return Request(); }
int BrimoApiCardReissueTest(const char*) { return Request(); }
int BrimoApiCardReissue(const char*, int32_t) { return Request(); }
int BrimoApiRankingData(int32_t, const char*) { return Request(); }
int BrimoApiRankingDataForStore(int32_t, const char*) { return Request(); }
int BrimoApiGlobalAddress() { return Request(); }
int BrimoApiAdapterInfo() { return Request(); }
int BrimoApiServiceVersion() { return Request(); }
int BrimoApiHttpGet(const char*, uint16_t, int32_t, int32_t, int32_t, const char*, uint16_t, const char*, const char*) {
  return Request();
}
int BrimoApiHttpPost(const char*, uint16_t, int32_t, int32_t, int32_t, const char*, uint16_t, const char*, const char*,
                     const char*, const void*, int32_t) {
  return Request();
}
int BrimoApiUploadConfig(int32_t, const void*, int32_t) { return Request(); }
int BrimoApiIncome(const char*, int32_t, int32_t, const char*) { return Request(); }
int BrimoApiSetIncomeMode(int32_t) { return Request(); }

int32_t BrimoApiIsCertified() { return 0; }
int32_t BrimoApiGetNwErrorCode() { return 0; }
const char* BrimoApiGetNwErrorText() { return "----"; }
int32_t BrimoApiGetCertErrorCode() { return 0; }
const char* BrimoApiGetCertErrorText() { return "----"; }
int32_t BrimoApiGetCardResultCode() { return 0; }
const char* BrimoApiGetCardErrorText() { return "----"; }
int32_t BrimoApiIsCardReplyOk() { return 0; }
const BrimoCardReply* BrimoApiGetCardReply() { return &kNoCard; }
int32_t BrimoApiGetRankingResultCode() { return 0; }
const char* BrimoApiGetRankingErrorText() { return "----"; }
int32_t BrimoApiIsRankingReplyOk() { return 0; }
const BrimoRankingReply* BrimoApiGetRankingReply() { return &kNoRanking; }
// Copies the record into the caller's memory, while the income reader further down returns the
// address of g_Reply's own field.
void BrimoApiGetStoreInfo(StoreInfo* record) { *record = g_Reply.store; }
int32_t BrimoApiGetNewsPictureState() { return -1; }
const NewsPictureInfo* BrimoApiGetNewsPictureInfo() { return &kNoNews; }
const char* BrimoApiGetGameServerInfo() { return g_Reply.host; }
int32_t BrimoApiGetEventNoticeCount() { return -1; }
const EventNoticeItem* BrimoApiGetEventNotices() { return nullptr; }
int32_t BrimoApiGetMaintenanceFlag() { return 0; }
const char* BrimoApiGetMaintenanceText() { return ""; }
int32_t BrimoApiGetGlobalAddressResult() { return 0; }
const char* BrimoApiGetGlobalAddress() { return ""; }
int32_t BrimoApiGetAdapterInfoResult() { return 0; }
const AdapterInfoBlock* BrimoApiGetAdapterInfo() { return &kNoAdapter; }
const char* BrimoApiGetServiceVersion() { return g_Reply.serviceVersion; }
const char* BrimoApiGetLibraryVersion() { return kBrimoLibraryVersion; }
const BrimoIncomeStatus* BrimoApiGetIncomeStatus() { return &g_Reply.income; }
int32_t BrimoApiGetUploadResult() { return 0; }
int32_t BrimoApiGetHttpAccessError() { return -1; }
const BrimoHttpAccessReply* BrimoApiGetHttpAccessReply() { return &kNoHttp; }

namespace {

// All tests here share the one store behind GetBrimoBase, so whatever a test leaves in it would
// reach the next one.
class StoreOrderTest : public ::testing::Test {
 protected:
  // The hook goes first, so that a request made while stopping delivers no event. Reset comes last
  // and clears what Stop may still have written.
  void TearDown() override {
    g_DuringRequest = nullptr;
    g_RequestResult = 1;
    g_Reply = {};
    GetBrimoBase().Stop();
    GetBrimoBase().Reset();
  }
  static int32_t Slot(int event) { return GetBrimoBase().slots[event].load(); }
};

// If Start marked the slot as waiting after its calls, it would overwrite the done written inside
// them, and no later event would settle it.
TEST_F(StoreOrderTest, ACertificationBeforeStartReturnsKeepsItsSlotDone) {
  // Certification settles as done only with a store number other than 0 and a host text, so both
  // are set.
  g_Reply.store.storeNumber = 5;
  g_Reply.host = "card_id=1";
  g_DuringRequest = [] { Deliver(kBrimoEventCertInit); };
  ASSERT_EQ(GetBrimoBase().Start(), 1);
  EXPECT_EQ(Slot(kBrimoEventCertInit), kBrimoSlotDone);
}

// The same order for an ordinary request wrapper: waiting has to be written before the flat
// function is called.
TEST_F(StoreOrderTest, AReplyBeforeTheWrapperReturnsKeepsItsSlotDone) {
  g_Reply.serviceVersion = "2.59 2011/07/19";
  g_DuringRequest = [] { Deliver(kBrimoEventServiceVersion); };
  ASSERT_EQ(GetBrimoBase().RequestServiceVersion(), 1);
  EXPECT_EQ(Slot(kBrimoEventServiceVersion), kBrimoSlotDone);
}

// The store compares the status with the player and kind it noted for the request. Noted after the
// call, 3 and 1 would be compared with an earlier request's values and the slot would fail.
TEST_F(StoreOrderTest, AnIncomeStatusBeforeTheWrapperReturnsMatchesTheRequest) {
  g_Reply.income = {3, 1};
  g_DuringRequest = [] { Deliver(kBrimoEventIncomeStatus); };
  ASSERT_EQ(GetBrimoBase().RequestIncome("0123456789ABCDEF", 3, 1, nullptr), 1);
  EXPECT_EQ(Slot(kBrimoEventIncomeStatus), kBrimoSlotDone);
}

// Because the wrappers write before they call, a refusal has to undo those writes. The values set
// here differ from what the wrappers write, so a missing undo shows.
TEST_F(StoreOrderTest, ARefusedRequestPutsItsSlotAndIncomeBack) {
  QBBRIMO_CBase& base = GetBrimoBase();
  base.slots[kBrimoEventServiceVersion] = kBrimoSlotDone;
  base.incomePlayer = 2;
  base.incomeKind = 0;
  g_RequestResult = 0;
  EXPECT_EQ(base.RequestServiceVersion(), 0);
  EXPECT_EQ(Slot(kBrimoEventServiceVersion), kBrimoSlotDone);
  // Player 6 and kind 2 are noted before the call, and the refusal must bring back 2 and 0.
  EXPECT_EQ(base.RequestIncome(nullptr, 6, 2, nullptr), 0);
  EXPECT_EQ(base.incomePlayer, 2);
  EXPECT_EQ(base.incomeKind, 0);
  EXPECT_EQ(base.Start(), 0);
  EXPECT_EQ(Slot(kBrimoEventCertInit), kBrimoSlotIdle);

  // The refusal's own event 255, on this thread inside the call, stays what it wrote.
  g_DuringRequest = [] { Deliver(kBrimoEventFailure); };
  // The slot goes from idle to waiting, then to failed by the event, and then the call returns 0.
  // Putting idle back without checking that the slot is still waiting would lose the failure.
  EXPECT_EQ(base.RequestCardSelect("0123456789ABCDEF", 1, nullptr), 0);
  EXPECT_EQ(Slot(kBrimoEventCardSelect), kBrimoSlotFailed);
}

}  // namespace
