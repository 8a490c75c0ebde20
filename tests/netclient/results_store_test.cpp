// The results store with the real client against the scripted service: what each
// event stores and which slots it settles, the error events' slots, card and ranking
// data at and over the record's size, the certification's store and host text, and a
// service lost while a card request waits.
#include "netclient/client/results_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netclient/client/brimo_api.h"
#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/reply_payloads.h"
#include "platform/text.h"
#include "tests/netclient/client_harness.h"

namespace {

using namespace clienttest;
using Clock = std::chrono::steady_clock;

// Sixteen characters, as long as the card field that the income test looks at in the request's
// payload.
constexpr const char* kCard = "0123456789ABCDEF";

// The store keeps its messages in code page 932 while the literals here are UTF-8, so expected
// texts are converted before the bytes are compared. A failed conversion is recorded, but the test
// goes on.
std::string Cp932(const char* utf8) {
  std::string out;
  EXPECT_TRUE(plat::Utf8ToCp932(utf8, out).ok());
  return out;
}

int32_t Slot(int event) { return GetBrimoBase().slots[event].load(); }

// Waits for a slot to read `value`, for at most timeoutMs.
bool WaitSlot(int event, int32_t value, int timeoutMs = clienttest::kPeerBoundMs) {
  // The slot is read before the clock is compared, so a slot that already has the value succeeds
  // whatever the timeout. The loop yields instead of sleeping, to see a change soon.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Slot(event) != value) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Goes through the whole slot array, so comparing the result with an expected set finds slots that
// were settled by mistake as well as those that were missed.
std::set<int> SlotsAt(int32_t value) {
  std::set<int> at;
  for (int i = 0; i < QBBRIMO_CBase::kSlotCount; ++i) {
    if (Slot(i) == value) at.insert(i);
  }
  return at;
}

// The name is built from the number, so a reader can tell whether both come from the same write:
// number 7 must come with "Shop 7".
StoreInfo Store(int32_t number) {
  StoreInfo s;
  s.storeNumber = number;
  std::snprintf(s.name, sizeof s.name, "Shop %d", number);
  return s;
}

// Equal arguments give equal entries, which the notice test needs for its duplicates and for
// naming the entry to remove.
EventNoticeItem Event(int32_t size, int32_t end) {
  EventNoticeItem e;
  e.fileSize = size;
  e.endTime = end;
  std::snprintf(e.name, sizeof e.name, "e%d", size);
  return e;
}

// Connects the process-wide store to a scripted service in a directory of its own. A test makes a
// request through Base(), may take it from service_, sends the answer with ReplyAndSync and then
// reads the store.
class StoreTest : public ::testing::Test {
 protected:
  // The service has to run before the store starts, since a start without one fails. The two
  // requests that Start causes are taken here, so a test's first NextRequest returns the test's
  // own request.
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    ASSERT_TRUE(service_.Start());
    ASSERT_EQ(Base().Start(), 1);
    ASSERT_EQ(service_.NextRequest()->code, LCOMMAND_CLIENT_START);
    ASSERT_EQ(service_.NextRequest()->code, LCOMMAND_CONNECT_REQUEST);
  }
  // Runs even after a test that has called Stop itself, so Stop must accept a second call. Reset
  // then empties the store for the next test.
  void TearDown() override {
    Base().Stop();
    Base().Reset();
  }
  static QBBRIMO_CBase& Base() { return GetBrimoBase(); }

  // A reply the test asks for comes back through another process, a path the race
  // detector cannot follow; taking the client's event lock (an event nobody handles)
  // orders what this thread read before it ahead of the reply's handling.
  void Reply(uint32_t code, std::span<const uint8_t> payload = {}) {
    // The pointer is null once the store has stopped, and then there is no client whose lock could
    // be taken.
    if (g_BrimoClient != nullptr) g_BrimoClient->Notify(0);
    service_.Reply(code, payload);
  }
  // Every reply sent so far has been handled: the dispatcher takes them in order. The
  // income-mode reply only marks its slot.
  void Sync() {
    // Set to idle first, or the done left by an earlier Sync would end the wait before the new
    // reply arrives.
    Base().slots[kBrimoEventSetIncomeMode] = kBrimoSlotIdle;
    Reply(SCOMMAND_SET_INCOME_MODE_REPLY);
    ASSERT_TRUE(WaitSlot(kBrimoEventSetIncomeMode, kBrimoSlotDone));
  }
  // Once this returns, the reply has been handled, so a test can read the store's plain fields
  // without waiting.
  void ReplyAndSync(uint32_t code, std::span<const uint8_t> payload = {}) {
    Reply(code, payload);
    Sync();
  }

  // The order of these members matters. runDir_ is built from root_'s path, and service_ comes
  // after the variable is set. They are destroyed in reverse, so the service goes before its
  // directory does.
  testsupport::TempRoot root_;
  testsupport::ScopedEnv runDir_{"QUILLON_RUN_DIR", (root_.path() / "run").string()};
  ServicePeer service_;
};

// ---------------------------------------------------------------------------------------
// Start and stop

TEST_F(StoreTest, StartWaitsForTheCertificationAndASecondStartChangesNothing) {
  // SetUp has already started the store, and no certification has been sent, so the slot still
  // waits.
  EXPECT_EQ(Base().started, 1);
  EXPECT_EQ(Slot(kBrimoEventCertInit), kBrimoSlotWaiting);
  // The refused second start must not put the slot back to idle, because the first start's
  // certification is still to come.
  EXPECT_EQ(Base().Start(), 0);
  EXPECT_EQ(Slot(kBrimoEventCertInit), kBrimoSlotWaiting);
  EXPECT_EQ(Base().StoreLibraryVersion(), 1);
  // The library's own version, which differs from the 2.59 text that the service reports for
  // itself.
  EXPECT_STREQ(Base().libraryVersion, "2.56 2011/07/19");
  Base().Stop();
  EXPECT_EQ(Base().started, 0);
  EXPECT_EQ(g_BrimoClient, nullptr);
  // Without a client the call reports 0.
  EXPECT_EQ(Base().StoreLibraryVersion(), 0);
}

// Uses no fixture, because StoreTest would start a service. It therefore has to reset the shared
// store itself at the end.
TEST(StoreWithoutServiceTest, StartFailsAndTheConnectFailureSettlesTheSlots) {
  testsupport::TempRoot root;
  // Points at a new directory where nothing listens, so the connect inside Start fails.
  testsupport::ScopedEnv runDir("QUILLON_RUN_DIR", (root.path() / "run").string());
  QBBRIMO_CBase& base = GetBrimoBase();
  EXPECT_EQ(base.Start(), 0);
  EXPECT_EQ(base.started, 0);
  EXPECT_EQ(Slot(kBrimoEventCertInit), kBrimoSlotIdle);  // put back: no client to wait on
  EXPECT_EQ(Slot(kBrimoEventFailure), kBrimoSlotFailed);
  // No card was asked for. The slot fails because a failed connect settles the request slots
  // whether or not a request is waiting on them.
  EXPECT_EQ(Slot(kBrimoEventCardSelect), kBrimoSlotFailed);
  EXPECT_EQ(Slot(kBrimoEventConnect), kBrimoSlotFailed);
  EXPECT_EQ(base.RequestServiceVersion(), 0);  // -1 from the flat function: refused
  // The connect failure does not touch this slot, so idle shows that the wrapper took its waiting
  // mark back.
  EXPECT_EQ(Slot(kBrimoEventServiceVersion), kBrimoSlotIdle);
  base.Reset();
}

// ---------------------------------------------------------------------------------------
// Certification

struct CertRow {
  // Names the row in a failure message through SCOPED_TRACE.
  const char* what;
  int32_t store;
  std::string host;
  // What the certification slot must read once the notice has been handled.
  int32_t slot;
  std::string kept;  // the host text the store keeps
};

// A notice settles the slot as done only when it brings both a store number and a host text.
// Either part that does arrive is stored even if the other is missing.
TEST_F(StoreTest, CertificationNeedsAStoreAndAHostText) {
  const std::string host128(128, 'h');
  // The bytes past the limit are a different letter, so one copied too many would show as a 'b'.
  const std::string host200 = std::string(128, 'a') + std::string(72, 'b');
  // In an order where each row shows what it changes: a missing store or host leaves
  // the one before.
  const std::vector<CertRow> table = {
      {"no host", 12, "", kBrimoSlotFailed, ""},
      {"no store", 0, "x=1", kBrimoSlotFailed, "x=1"},
      {"store and host", 12, "card_id=0123456789ABCDEF", kBrimoSlotDone, "card_id=0123456789ABCDEF"},
      {"a host of 128 bytes, kept whole", 12, host128, kBrimoSlotDone, host128},
      {"a host of 200 bytes, 128 of them kept", 12, host200, kBrimoSlotDone, std::string(128, 'a')},
  };
  NewsPictureInfo news;
  news.fileSize = 4096;
  std::snprintf(news.path, sizeof news.path, "D:\\news\\n.png");
  for (const CertRow& row : table) {
    SCOPED_TRACE(row.what);
    // Clears the result of the row before. Otherwise a notice that left the slot alone could pass
    // on an old value.
    Base().slots[kBrimoEventCertInit] = kBrimoSlotWaiting;
    ReplyAndSync(SCOMMAND_CERT_INIT_NOTICE, CertInitNoticePayload{Store(row.store), news, Text(row.host)}.Encode());
    EXPECT_EQ(Slot(kBrimoEventCertInit), row.slot);
    EXPECT_EQ(std::string(Base().gameServerInfo), row.kept);
    // The index is the capacity itself, so the array has one byte more than kGameServerInfoSize.
    // That byte is the terminator for the rows that fill all 128.
    EXPECT_EQ(Base().gameServerInfo[QBBRIMO_CBase::kGameServerInfoSize], 0);
    // Holds for the "no store" row too: the 0 it sends must not replace the 12 stored by the first
    // row.
    EXPECT_EQ(Base().storeInfo.storeNumber, 12);
    // The accessor gives out the host only while the slot is done. In the "no store" row the field
    // already holds "x=1", but the accessor still returns an empty text.
    EXPECT_EQ(std::string(Base().GetGameServerInfo()), row.slot == kBrimoSlotDone ? row.kept : "");
    // The news picture comes on event 3 either way.
    EXPECT_EQ(Slot(kBrimoEventNewsPicture), kBrimoSlotDone);
    EXPECT_EQ(Base().newsPicture.fileSize, 4096);
  }
}

// ---------------------------------------------------------------------------------------
// Error events settle exactly their slots

struct ErrorRow {
  // One error reply and the complete set of slot numbers that it must fail.
  const char* what;
  uint32_t code;
  std::vector<uint8_t> payload;
  std::set<int> failed;
};

// Checks the sets for equality, so a slot added to an error event's handling must be added here as
// well.
TEST_F(StoreTest, EachErrorEventFailsExactlyItsSlots) {
  // These numbers are indexes into the slot array. A network error fails them together with 4 and
  // 1, an unknown reply together with 255, while a certification error fails just 25 and 28 of
  // them and also 5.
  const std::set<int> byError = {25, 28, 30, 38, 17, 18, 37, 15, 27, 16, 7, 8, 9, 33, 10, 11, 12, 13, 36, 31, 32};
  std::set<int> byNetwork = byError;
  byNetwork.insert({4, 1});
  std::set<int> byFailure = byError;
  byFailure.insert(255);
  const std::vector<ErrorRow> table = {
      {"network error", SCOMMAND_NW_ERROR, ServiceErrorPayload{0x20000005}.Encode(), byNetwork},
      {"certification error", SCOMMAND_CERT_ERROR, ServiceErrorPayload{0x21000001}.Encode(), {5, 25, 28}},
      {"an unknown reply", 0x126, {}, byFailure},
  };
  for (const ErrorRow& row : table) {
    SCOPED_TRACE(row.what);
    // Every slot starts as waiting, which removes the failures of the row before and makes each
    // slot the event writes stand out.
    for (auto& slot : Base().slots) slot = kBrimoSlotWaiting;
    ReplyAndSync(row.code, row.payload);
    // Sync has just settled the income-mode slot as done, so that slot cannot appear in this set.
    std::set<int> failed = SlotsAt(kBrimoSlotFailed);
    EXPECT_EQ(failed, row.failed);
  }
  EXPECT_EQ(Base().lastErrorCode.load(), 0);  // the unknown reply's network error: none
}

TEST_F(StoreTest, MaintenanceTimeStopsTheServiceUntilAConnectReply) {
  // This code marks the service as stopped and also fails the certification slot, which had been
  // waiting since Start.
  ReplyAndSync(SCOMMAND_NW_ERROR, ServiceErrorPayload{0x20000001}.Encode());
  EXPECT_EQ(Base().serviceStopped.load(), 1);
  EXPECT_EQ(Slot(kBrimoEventCertInit), kBrimoSlotFailed);
  EXPECT_EQ(Base().lastErrorCode.load(), 0x20000001);
  EXPECT_EQ(std::string(Base().lastErrorText), Cp932("メンテナンス時間中です。"));

  // Minutes that fill their 16-byte field, without a zero.
  std::vector<uint8_t> notice = {1, 0, 0, 0};
  // The payload is the 32-bit flag 1, low byte first, followed by the 16 characters. With no zero
  // among them, the store has to add the terminator and needs room for a 17th byte.
  for (char c : std::string("1234567890123456")) notice.push_back(static_cast<uint8_t>(c));
  ReplyAndSync(SCOMMAND_SOON_MAINTENANCE_NOTICE, notice);
  EXPECT_EQ(Slot(kBrimoEventMaintenance), kBrimoSlotDone);
  EXPECT_EQ(Base().maintenanceFlag.load(), 1);
  EXPECT_STREQ(Base().maintenanceText, "1234567890123456");  // all 16 characters, terminated

  ReplyAndSync(SCOMMAND_CONNECT_REPLY);
  // The connect reply lifts the stop and empties the maintenance text, so nothing of the old
  // notice stays on show.
  EXPECT_EQ(Base().serviceStopped.load(), 0);
  EXPECT_STREQ(Base().maintenanceText, "");
  EXPECT_EQ(Slot(kBrimoEventConnect), kBrimoSlotDone);
}

// ---------------------------------------------------------------------------------------
// Card and ranking data

struct CardRow {
  // One reply to a card request, with what the slot, the last error and the record must hold
  // afterwards.
  const char* what;
  int32_t result;
  std::vector<uint8_t> data;
  int32_t slot;
  int32_t lastError;  // -1: not looked at
  std::string lastText;
  size_t stored;  // bytes of card data kept
};

// The rows run against the same store, so each also shows that nothing of the previous card
// remains: after the 4 bytes of "DATA", the next row expects a length of 0.
TEST_F(StoreTest, CardRepliesFillTheRecordOrFailTheirSlot) {
  const std::vector<uint8_t> full(QBBRIMO_CBase::kDataSize, 0x5a);
  // One byte over the limit is refused as a whole, not cut short: the slot fails with 9999 and no
  // byte is kept.
  const std::vector<uint8_t> over(QBBRIMO_CBase::kDataSize + 1, 0x5a);
  const std::vector<CardRow> table = {
      {"data", 1, Text("DATA"), kBrimoSlotDone, -1, "", 4},
      {"no data: still waiting", 1, {}, kBrimoSlotWaiting, -1, "", 0},
      {"not OK", 23, {}, kBrimoSlotFailed, 23, Cp932("未登録のカードです。"), 0},
      {"as much as the record holds", 1, full, kBrimoSlotDone, -1, "", full.size()},
      {"a byte more than the record holds", 1, over, kBrimoSlotFailed, 9999,
       Cp932("カードサーバから受信したデータの解析に失敗しました。"), 0},
  };
  for (const CardRow& row : table) {
    SCOPED_TRACE(row.what);
    // Each request sets the slot to waiting again, whatever the previous row left there.
    ASSERT_EQ(Base().RequestCardSelect(kCard, 1, nullptr), 1);
    EXPECT_EQ(Slot(kBrimoEventCardSelect), kBrimoSlotWaiting);
    ASSERT_EQ(service_.NextRequest()->code, LCOMMAND_CARD_SELECT_REQUEST);
    // Values 3 and 4 go with each reply, but they are checked only for rows whose data are kept.
    ReplyAndSync(SCOMMAND_CARD_SELECT_REPLY, CardReplyBlock{row.result, 3, 4, row.data}.Encode());
    EXPECT_EQ(Slot(kBrimoEventCardSelect), row.slot);
    if (row.lastError != -1) {
      EXPECT_EQ(Base().lastErrorCode.load(), row.lastError);
      EXPECT_EQ(std::string(Base().lastErrorText), row.lastText);
    }
    EXPECT_EQ(static_cast<size_t>(Base().cardLength), row.stored);
    if (row.stored != 0) {
      EXPECT_EQ(Base().cardValue1, 3);
      EXPECT_EQ(Base().cardValue2, 4);
      EXPECT_EQ(std::memcmp(Base().cardData, row.data.data(), row.stored), 0);
    }
    // For the full row this reads index kDataSize, so the buffer must be one byte longer than the
    // data it accepts. For rows that keep nothing, it shows that the first byte was cleared.
    EXPECT_EQ(Base().cardData[row.stored], 0);
  }
}

// An OK result without data leaves the slot waiting, the same rule as for a card select.
TEST_F(StoreTest, CardReissueMarksDoneOnlyWithData) {
  ASSERT_EQ(Base().RequestCardReissue(kCard), 1);
  ASSERT_EQ(service_.NextRequest()->code, LCOMMAND_CARD_REISSUE_REQUEST);
  ReplyAndSync(SCOMMAND_CARD_REISSUE_REPLY, CardReplyBlock{1, 0, 0, {}}.Encode());
  EXPECT_EQ(Slot(kBrimoEventCardReissue), kBrimoSlotWaiting);
  // The service sends what the test tells it to, so the reply does not depend on this request
  // being taken first.
  ASSERT_EQ(Base().RequestCardReissue(kCard), 1);
  ReplyAndSync(SCOMMAND_CARD_REISSUE_REPLY, CardReplyBlock{1, 0, 0, Text("x")}.Encode());
  EXPECT_EQ(Slot(kBrimoEventCardReissue), kBrimoSlotDone);
  EXPECT_EQ(Base().cardLength, 0);  // its data are not kept
}

// Three outcomes in a row on one slot: data that fit, data too long, and a refusal by the service.
TEST_F(StoreTest, RankingDataFillTheRecordOrFailTheSlot) {
  ASSERT_EQ(Base().RequestRanking(0, 4116, "q"), 1);
  ReplyAndSync(SCOMMAND_RANKING_DATA_REPLY, RankingReplyBlock{1, Text("rows")}.Encode());
  EXPECT_EQ(Slot(kBrimoEventRanking), kBrimoSlotDone);
  // Only four bytes were sent, so reading them as a string relies on a zero after the data.
  EXPECT_STREQ(reinterpret_cast<const char*>(Base().rankingData), "rows");

  ASSERT_EQ(Base().RequestRanking(1, 4116, "q"), 1);
  const std::vector<uint8_t> over(QBBRIMO_CBase::kDataSize + 1, 'r');
  ReplyAndSync(SCOMMAND_RANKING_DATA_REPLY, RankingReplyBlock{1, over}.Encode());
  EXPECT_EQ(Slot(kBrimoEventRanking), kBrimoSlotFailed);
  // The store's own code for data it cannot take, the same as for cards. The last case here keeps
  // the service's code, 44.
  EXPECT_EQ(Base().lastErrorCode.load(), 9999);
  EXPECT_EQ(std::string(Base().lastErrorText), Cp932("ランキングサーバから受信したデータの解析に失敗しました。"));
  // Also shows that the "rows" of the first reply are gone.
  EXPECT_EQ(Base().rankingData[0], 0);  // nothing copied

  ASSERT_EQ(Base().RequestRanking(0, 4116, "q"), 1);
  ReplyAndSync(SCOMMAND_RANKING_DATA_REPLY, RankingReplyBlock{44, {}}.Encode());
  EXPECT_EQ(Slot(kBrimoEventRanking), kBrimoSlotFailed);
  EXPECT_EQ(Base().lastErrorCode.load(), 44);
}

// ---------------------------------------------------------------------------------------
// The other replies

TEST_F(StoreTest, EventNoticesAddAndRemoveEntries) {
  // Entries are appended without looking for duplicates, so two equal ones and a different one
  // make three.
  ReplyAndSync(SCOMMAND_EFFECTIVE_EVENT_NOTICE, EventNoticePayload{{Event(1, 10), Event(2, 20), Event(1, 10)}}.Encode());
  EXPECT_EQ(Slot(kBrimoEventEffectiveEvent), kBrimoSlotDone);
  // Reads the mark and clears it in one step, so the next check sees just the later change. An
  // added list gives 1, a removal notice gives 2.
  EXPECT_EQ(Base().eventListChange.exchange(0), 1);
  ASSERT_EQ(Base().eventList.size(), 3u);

  // Only the first entry that matches goes; one that matches nothing changes nothing.
  ReplyAndSync(SCOMMAND_INEFFECTIVE_EVENT_NOTICE, EventNoticePayload{{Event(1, 10), Event(9, 9)}}.Encode());
  EXPECT_EQ(Slot(kBrimoEventIneffectiveEvent), kBrimoSlotDone);
  EXPECT_EQ(Base().eventListChange.exchange(0), 2);
  // From sizes 1, 2, 1 the first 1 is removed, which leaves 2, 1 in their old order.
  ASSERT_EQ(Base().eventList.size(), 2u);
  EXPECT_EQ(Base().eventList[0].fileSize, 2);
  EXPECT_EQ(Base().eventList[1].fileSize, 1);

  // Still done from the last notice, so it is cleared to show that the next one settles it again.
  Base().slots[kBrimoEventIneffectiveEvent] = kBrimoSlotIdle;
  ReplyAndSync(SCOMMAND_INEFFECTIVE_EVENT_NOTICE, EventNoticePayload{{Event(7, 7)}}.Encode());
  EXPECT_EQ(Slot(kBrimoEventIneffectiveEvent), kBrimoSlotDone);
  // The mark follows the notice and not its effect: it is 2 although no entry matched and the list
  // is unchanged.
  EXPECT_EQ(Base().eventListChange.load(), 2);
  EXPECT_EQ(Base().eventList.size(), 2u);
}

TEST_F(StoreTest, IncomeStatusMustNameTheLastRequest) {
  // Player 1 and kind 2 are noted with the request, and the status has to bring the same pair to
  // settle the slot as done.
  ASSERT_EQ(Base().RequestIncome("", 1, 2, "line"), 1);
  const std::optional<Request> income = service_.NextRequest();
  ASSERT_EQ(income->code, LCOMMAND_INCOME_CONTINUE_REQUEST);
  EXPECT_EQ(std::vector<uint8_t>(income->payload.begin(), income->payload.begin() + 16), std::vector<uint8_t>(16, 0));
  ReplyAndSync(SCOMMAND_INCOME_STATUS_REPLY, IncomeStatusReplyPayload{1, 2}.Encode());
  EXPECT_EQ(Slot(kBrimoEventIncomeStatus), kBrimoSlotDone);

  // The request is for player 0 but the status names player 1. The kind matches, yet one
  // difference is enough to fail the slot.
  ASSERT_EQ(Base().RequestIncome(kCard, 0, 0, nullptr), 1);
  ReplyAndSync(SCOMMAND_INCOME_STATUS_REPLY, IncomeStatusReplyPayload{1, 0}.Encode());
  EXPECT_EQ(Slot(kBrimoEventIncomeStatus), kBrimoSlotFailed);

  // A refused request leaves the last request's player and kind as they were.
  EXPECT_EQ(Base().RequestIncome(kCard, 9, 0, nullptr), 0);
  // The status for player 1 did not change this either; the noted pair comes from requests that
  // were taken.
  EXPECT_EQ(Base().incomePlayer, 0);
  EXPECT_EQ(Base().incomeKind, 0);
}

// Runs a failed access and then a good one, so the second also shows that the slot recovers from a
// failure.
TEST_F(StoreTest, AFailedHttpRequestRecordsItsOwnError) {
  BrimoHttpRequest request;
  request.url = "http://h/x";
  // The service sends the tag back in its reply, and the store keeps it so a caller can match the
  // two.
  request.tag = 5;
  ASSERT_EQ(Base().RequestHttpGet(request), 1);
  // The nonzero error, 12029, is what fails the slot, and it becomes the last error code
  // unchanged.
  ReplyAndSync(SCOMMAND_HTTPACCESS_REPLY, HttpAccessResult{"", 0, 12029, 5, {}}.Encode());
  EXPECT_EQ(Slot(kBrimoEventHttpReply), kBrimoSlotFailed);
  EXPECT_EQ(Base().lastErrorCode.load(), 12029);
  EXPECT_EQ(std::string(Base().lastErrorText), Cp932("HTTP通信中にエラーが発生しました。"));

  ASSERT_EQ(Base().RequestHttpGet(request), 1);
  ReplyAndSync(SCOMMAND_HTTPACCESS_REPLY, HttpAccessResult{"HTTP/1.1 200 OK\r\n", 200, 0, 5, Text("body")}.Encode());
  EXPECT_EQ(Slot(kBrimoEventHttpReply), kBrimoSlotDone);
  EXPECT_EQ(Base().httpReply.status, 200);
  EXPECT_EQ(Base().httpReply.tag, 5);
  // Counts the four bytes of the body; the header is kept apart.
  EXPECT_EQ(Base().httpReply.length, 4);
  EXPECT_STREQ(Base().httpReply.header, "HTTP/1.1 200 OK\r\n");
}

TEST_F(StoreTest, InformationRepliesAreKeptForTheTestMenu) {
  // From here the service answers by itself, so the test waits for slots instead of using Reply
  // and Sync.
  ASSERT_TRUE(service_.AutoReply());
  ASSERT_EQ(Base().RequestServiceVersion(), 1);
  ASSERT_EQ(Base().RequestGlobalAddress(), 1);
  ASSERT_EQ(Base().RequestAdapterInfo(), 1);
  ASSERT_EQ(Base().RequestUploadConfig(1, 4, "book"), 1);
  ASSERT_EQ(Base().RequestGameStatus(0, "QUILLON"), 1);
  ASSERT_EQ(Base().RequestSetIncomeMode(1), 1);
  // With 0 this asks for a disconnect, which is why the loop below waits on the disconnect slot
  // and not on the connect one.
  ASSERT_EQ(Base().RequestConnect(0), 1);
  // All are awaited before any text is read, because a slot turning done is the sign that its data
  // are in place.
  for (int event : {kBrimoEventServiceVersion, kBrimoEventGlobalAddress, kBrimoEventAdapterInfo, kBrimoEventUpload,
                    kBrimoEventGameStatus, kBrimoEventSetIncomeMode, kBrimoEventDisconnect}) {
    EXPECT_TRUE(WaitSlot(event, kBrimoSlotDone)) << event;
  }
  EXPECT_STREQ(Base().serviceVersion, "2.59 2011/07/19");
  EXPECT_STREQ(Base().globalAddress, "203.0.113.7");
}

// The facts the game reads whenever it likes (the status line every frame, the request
// manager and the test menu when they need them) while the service sends them again:
// each read is a whole copy, never half of an old and half of a new one. Run under
// ThreadSanitizer, which finds a read that is not ordered with the dispatcher's write.
TEST_F(StoreTest, FactsReadWhileTheServiceSendsThemAgainAreWhole) {
  NewsPictureInfo news;
  // The round number goes into every fact sent, so each value read can be traced to the round that
  // wrote it.
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    const std::string minutes = std::to_string(round);
    const std::string address = "203.0.113." + minutes;
    AdapterInfoBlock adapter;
    std::snprintf(adapter.mac, sizeof adapter.mac, "MAC%d", round);
    std::snprintf(adapter.address, sizeof adapter.address, "10.0.0.%d", round);
    // Cleared before the replies are sent. Left as done it would end the loop at once, and cleared
    // later it could wipe out the new done.
    Base().slots[kBrimoEventAdapterInfo] = kBrimoSlotIdle;
    // Calls the service directly and not through the fixture's Reply, whose lock would order this
    // thread's reads with the handling and hide the overlap under test.
    service_.Reply(SCOMMAND_SOON_MAINTENANCE_NOTICE, MaintenanceNoticePayload{1, minutes}.Encode());
    service_.Reply(SCOMMAND_CERT_INIT_NOTICE, CertInitNoticePayload{Store(round), news, Text("host")}.Encode());
    service_.Reply(SCOMMAND_GLOBALADDR_REPLY, GlobalAddrReplyPayload{1, 120, address}.Encode());
    service_.Reply(SCOMMAND_ADAPTER_INFO_REPLY, AdapterInfoReplyPayload{1, adapter}.Encode());
    // The last of the four settles the slot the loop waits for.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    bool done = false;
    while (!done) {
      ASSERT_LT(Clock::now(), deadline);
      // Read before the facts, so the last pass still reads each of them after all four replies
      // have been handled.
      done = Slot(kBrimoEventAdapterInfo) == kBrimoSlotDone;
      char text[128];
      Base().CopyMaintenanceText(text);
      // The text may be from this round or an earlier one, and before the first notice it converts
      // to 0, so the round is the upper limit.
      EXPECT_LE(std::atoi(text), round);
      const StoreInfo store = Base().GetStoreInfo();
      // Number 0 means that no certification has arrived yet, so there is no name to compare.
      if (store.storeNumber != 0) {
        EXPECT_EQ(std::string(store.name), "Shop " + std::to_string(store.storeNumber));
      }
      char global[32];
      // Not compared inside the loop. The copy is made so that it can overlap with the
      // dispatcher's write.
      Base().CopyGlobalAddress(global);
      const AdapterInfoBlock seen = Base().GetAdapterInfo();
      if (seen.mac[0] != '\0') {
        // Skips "MAC" and "10.0.0.", 3 and 7 characters, and compares what is left: in round 12
        // both must be "12".
        EXPECT_EQ(std::string(seen.mac).substr(3), std::string(seen.address).substr(7));
      }
    }
    // The adapter reply was sent last and replies are handled in order, so by now the other three
    // facts must show this round as well.
    char text[128];
    Base().CopyMaintenanceText(text);
    EXPECT_EQ(std::string(text), minutes);
    EXPECT_EQ(Base().GetStoreInfo().storeNumber, round);
    char global[32];
    Base().CopyGlobalAddress(global);
    EXPECT_EQ(std::string(global), address);
  }
}

// ---------------------------------------------------------------------------------------
// A lost service

TEST_F(StoreTest, AServiceLostWhileACardRequestWaitsFailsTheWaitingSlotsAtOnce) {
  // Certifies first, so that there is a state for the loss to take away: the check goes from 1
  // here to 0 after it.
  ReplyAndSync(SCOMMAND_CERT_REGULAR_NOTICE, CertRegularNoticePayload{Store(8)}.Encode());
  ASSERT_EQ(BrimoApiIsCertified(), 1);
  ASSERT_EQ(Base().RequestCardSelect(kCard, 1, nullptr), 1);
  ASSERT_EQ(service_.NextRequest()->code, LCOMMAND_CARD_SELECT_REQUEST);
  // The service process ends without sending anything, so the client has to notice the loss from
  // the connection itself.
  service_.Process().Signal(SIGKILL);
  ASSERT_TRUE(WaitSlot(kBrimoEventFailure, kBrimoSlotFailed));
  // Read without another wait, so these slots must be written no later than the failure slot just
  // seen.
  EXPECT_EQ(Slot(kBrimoEventCardSelect), kBrimoSlotFailed);
  // The test made no game status request; the loss fails this slot all the same.
  EXPECT_EQ(Slot(kBrimoEventGameStatus), kBrimoSlotFailed);
  EXPECT_EQ(BrimoApiIsCertified(), 0);
  // Requests are refused now, and their slots keep what the loss wrote.
  EXPECT_EQ(Base().RequestCardSelect(kCard, 1, nullptr), 0);
  EXPECT_EQ(Slot(kBrimoEventCardSelect), kBrimoSlotFailed);
  EXPECT_EQ(Base().RequestServiceVersion(), 0);
  // The loss leaves this slot alone, so the refused wrapper puts back idle, whereas the card slot
  // above goes back to failed.
  EXPECT_EQ(Slot(kBrimoEventServiceVersion), kBrimoSlotIdle);
  // Stop must not hang on a service that can no longer answer, so it gets less than a second.
  const Clock::time_point start = Clock::now();
  Base().Stop();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
}

}  // namespace
