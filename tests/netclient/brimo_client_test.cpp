// BrimoClient against a scripted service in its own process (pipe_peer service): the
// connect requests, every SCOMMAND as a client event with the state the callback sees
// and what is left after it, refused and malformed messages, card requests while one
// waits, a lost service, and closing.
#include "netclient/client/brimo_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "netclient/client/brimo_api.h"
#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "platform/text.h"
#include "platform/win/paths.h"
#include "tests/netclient/client_harness.h"

namespace {

using namespace clienttest;
using Clock = std::chrono::steady_clock;

std::string Cp932(const char* utf8) {
  std::string out;
  EXPECT_TRUE(plat::Utf8ToCp932(utf8, out).ok());
  return out;
}

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

StoreInfo SampleStore(int32_t number) {
  StoreInfo s;
  s.storeNumber = number;
  std::snprintf(s.name, sizeof s.name, "Shop %d", number);
  std::snprintf(s.address, sizeof s.address, "1-2-3 Chuo");
  std::snprintf(s.ticket, sizeof s.ticket, "T0123");
  std::snprintf(s.prefecture, sizeof s.prefecture, "Tokyo");
  return s;
}

EventNoticeItem SampleEvent(int32_t size, int32_t end, const char* name) {
  EventNoticeItem e;
  e.fileSize = size;
  e.endTime = end;
  std::snprintf(e.path, sizeof e.path, "D:\\event\\%s.dat", name);
  std::snprintf(e.name, sizeof e.name, "%s", name);
  return e;
}

// The reply state with nothing held, as every event must leave it (the certified flag
// and the store id stay: they are not reply state).
void ExpectClean(const Snapshot& s, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(s.nwCode, 0);
  EXPECT_EQ(s.nwText, "----");
  EXPECT_EQ(s.cardResult, 0);
  EXPECT_EQ(s.cardText, "----");
  EXPECT_EQ(s.card.length, 0);
  EXPECT_EQ(s.rankingResult, 0);
  EXPECT_EQ(s.rankingText, "----");
  EXPECT_EQ(s.rankingData, "");
  EXPECT_EQ(s.store.storeNumber, 0);
  EXPECT_STREQ(s.store.name, "");
  EXPECT_EQ(s.newsState, -1);
  EXPECT_EQ(s.host, "");
  EXPECT_EQ(s.eventCount, -1);
  EXPECT_EQ(s.lanCount, -1);
  EXPECT_EQ(s.maintenanceFlag, 0);
  EXPECT_EQ(s.maintenanceText, "");
  EXPECT_EQ(s.globalResult, 0);
  EXPECT_EQ(s.globalAddress, "");
  EXPECT_EQ(s.echoOk, 0);
  EXPECT_EQ(s.adapterResult, 0);
  EXPECT_EQ(s.serviceVersion, "");
  EXPECT_EQ(s.income.player, 0);
  EXPECT_EQ(s.income.kind, 0);
  EXPECT_EQ(s.upload, 0);
  EXPECT_EQ(s.httpStartTag, 0);
  EXPECT_EQ(s.httpError, -1);
  EXPECT_EQ(s.http.length, 0);
  EXPECT_EQ(s.systemCode, 0);
  EXPECT_EQ(s.systemText, "----");
}

using ClientTest = ConnectedClientTest;

// ---------------------------------------------------------------------------------------
// Connect

TEST_F(ClientTest, ConnectSendsClientStartThenConnect) {
  EXPECT_EQ(startRequest_.code, LCOMMAND_CLIENT_START);
  ClientStartPayload payload;
  ASSERT_TRUE(ClientStartPayload::Decode(startRequest_.payload, &payload));
  EXPECT_EQ(payload.processId, static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(payload.programPath, plat::ProgramFilePath());
  EXPECT_FALSE(payload.programPath.empty());
  EXPECT_EQ(payload.libraryVersion, "2.56 2011/07/19");
  EXPECT_EQ(connectRequest_.code, LCOMMAND_CONNECT_REQUEST);
  EXPECT_TRUE(connectRequest_.payload.empty());
}

TEST(ClientConnectTest, NoServiceIsEvent255WithTheSystemErrorAndNoClient) {
  testsupport::TempRoot root;
  testsupport::ScopedEnv runDir("QUILLON_RUN_DIR", (root.path() / "run").string());
  EventLog::Get().Clear();
  EXPECT_EQ(BrimoApiCreate(&EventLog::Callback), -1);
  EXPECT_EQ(g_BrimoClient, nullptr);
  ASSERT_EQ(EventLog::Get().Events(), std::vector<int32_t>{255});
  const std::optional<Snapshot> failure = EventLog::Get().Next(0);
  EXPECT_EQ(failure->systemCode, 2);  // the file (the pipe) was not found
  EXPECT_EQ(failure->systemText, "The network service is not running (no pipe of that name).");

  EXPECT_EQ(BrimoApiCreate(nullptr), -1);  // a null callback never connects
  EXPECT_EQ(g_BrimoClient, nullptr);
}

// ---------------------------------------------------------------------------------------
// Every SCOMMAND: its events, what the callback reads, and what is left afterwards

struct ReplyRow {
  const char* what;
  uint32_t code;
  std::vector<uint8_t> payload;
  std::vector<int32_t> events;
  bool certifyFirst;                           // a certification notice goes first, so a reset of it shows
  std::function<void(const Snapshot&)> check;  // on the snapshot of the first event
};

std::vector<ReplyRow> ReplyTable() {
  const std::vector<uint8_t> card = Text("DATA");
  const std::string ok = Cp932("処理は正常に完了しました。");
  NewsPictureInfo news;
  news.pictureType = 1;
  news.fileSize = 2048;
  std::snprintf(news.path, sizeof news.path, "D:\\news\\pic.png");
  LanDiscoveryBody peer;
  std::snprintf(peer.mac, sizeof peer.mac, "0011AABBCCDD");
  peer.gameKind = 7;
  AdapterInfoBlock adapter;
  adapter.dhcpEnabled = 1;
  std::snprintf(adapter.mac, sizeof adapter.mac, "0011AABBCCDD");
  const std::vector<uint8_t> host = Text("card_id=0123456789ABCDEF,shop=77");

  auto cardRow = [&](const char* what, uint32_t code, int32_t event) {
    return ReplyRow{what, code, CardReplyBlock{1, 5, 6, card}.Encode(), {event}, false, [ok](const Snapshot& s) {
                      EXPECT_EQ(s.cardResult, 1);
                      EXPECT_EQ(s.cardOk, 1);
                      EXPECT_EQ(s.cardText, ok);
                      EXPECT_EQ(s.card.value1, 5);
                      EXPECT_EQ(s.card.value2, 6);
                      EXPECT_EQ(s.card.length, 4);
                      EXPECT_EQ(s.cardData, "DATA");
                      EXPECT_EQ(s.card.data[4], 0);  // followed by a zero byte
                    }};
  };
  auto noData = [](const char* what, uint32_t code, int32_t event) {
    return ReplyRow{what, code, {}, {event}, false, [](const Snapshot&) {}};
  };
  auto uncertifies = [](const char* what, uint32_t code, int32_t event) {
    return ReplyRow{what, code, {}, {event}, true, [](const Snapshot& s) {
                      EXPECT_EQ(s.certifiedArg, 0);
                      EXPECT_EQ(s.certified, 0);
                      EXPECT_EQ(s.storeId, 0);
                    }};
  };

  return {
      {"network error: link down",
       SCOMMAND_NW_ERROR,
       ServiceErrorPayload{0x2000000A}.Encode(),
       {4},
       true,
       [](const Snapshot& s) {
         EXPECT_EQ(s.certifiedArg, 0);
         EXPECT_EQ(s.certified, 0);
         EXPECT_EQ(s.storeId, 0);
         EXPECT_EQ(s.nwCode, 0x2000000A);
         EXPECT_EQ(s.nwText, Cp932("NICがリンクダウンしています。"));
       }},
      {"certification error",
       SCOMMAND_CERT_ERROR,
       ServiceErrorPayload{0x21000014}.Encode(),
       {5},
       true,
       [](const Snapshot& s) {
         EXPECT_EQ(s.certifiedArg, 0);
         EXPECT_EQ(s.certCode, 0x21000014);  // the same code as the network error's
         EXPECT_EQ(s.nwText, Cp932("認証サーバから受信したパラメータが異常です。"));
       }},
      noData("network recovered", SCOMMAND_NWRECOVER_NOTICE, 6),
      {"maintenance soon",
       SCOMMAND_SOON_MAINTENANCE_NOTICE,
       MaintenanceNoticePayload{1, "15"}.Encode(),
       {19},
       false,
       [](const Snapshot& s) {
         EXPECT_EQ(s.maintenanceFlag, 1);
         EXPECT_EQ(s.maintenanceText, "15");
       }},
      noData("link up", SCOMMAND_LINKUP_NOTICE, 24),
      uncertifies("link-local mode", SCOMMAND_LINKLOCAL_MODE_NOTICE, 23),
      {"certification",
       SCOMMAND_CERT_INIT_NOTICE,
       CertInitNoticePayload{SampleStore(77), news, host}.Encode(),
       {1, 3},
       false,
       [](const Snapshot& s) {
         EXPECT_EQ(s.certifiedArg, 1);
         EXPECT_EQ(s.certified, 1);
         EXPECT_EQ(s.storeId, 77);
         EXPECT_EQ(s.store.storeNumber, 77);
         EXPECT_STREQ(s.store.name, "Shop 77");
         EXPECT_STREQ(s.store.prefecture, "Tokyo");
         EXPECT_EQ(s.newsState, 1);
         EXPECT_EQ(s.news.fileSize, 2048);
         EXPECT_STREQ(s.news.path, "D:\\news\\pic.png");
         EXPECT_EQ(s.host, "card_id=0123456789ABCDEF,shop=77");
       }},
      {"regular certification",
       SCOMMAND_CERT_REGULAR_NOTICE,
       CertRegularNoticePayload{SampleStore(78)}.Encode(),
       {2},
       false,
       [](const Snapshot& s) {
         EXPECT_EQ(s.certifiedArg, 1);
         EXPECT_EQ(s.storeId, 78);
         EXPECT_STREQ(s.store.ticket, "T0123");
         EXPECT_EQ(s.newsState, -1);  // a regular notice brings no picture
       }},
      {"events effective",
       SCOMMAND_EFFECTIVE_EVENT_NOTICE,
       EventNoticePayload{{SampleEvent(100, 1, "a"), SampleEvent(200, 2, "b")}}.Encode(),
       {22},
       false,
       [](const Snapshot& s) {
         ASSERT_EQ(s.eventCount, 2);
         EXPECT_EQ(s.events[1].fileSize, 200);
         EXPECT_STREQ(s.events[1].name, "b");
       }},
      {"events ineffective",
       SCOMMAND_INEFFECTIVE_EVENT_NOTICE,
       EventNoticePayload{{SampleEvent(100, 1, "a")}}.Encode(),
       {29},
       false,
       [](const Snapshot& s) { EXPECT_EQ(s.eventCount, 1); }},
      noData("DHCP renew started", SCOMMAND_DHCP_RENEW_START, 31),
      noData("DHCP complete", SCOMMAND_DHCP_COMPLETE_NOTICE, 32),
      noData("client start reply", SCOMMAND_CLIENT_START_REPLY, 25),
      noData("connect reply", SCOMMAND_CONNECT_REPLY, 28),
      uncertifies("disconnect reply", SCOMMAND_DISCONNECT_REPLY, 21),
      noData("game status reply", SCOMMAND_GAME_STATUS_REPLY, 30),
      cardRow("card select", SCOMMAND_CARD_SELECT_REPLY, 7),
      cardRow("card insert", SCOMMAND_CARD_INSERT_REPLY, 8),
      cardRow("card update", SCOMMAND_CARD_UPDATE_REPLY, 9),
      cardRow("card buys item", SCOMMAND_CARD_BUYS_ITEM_REPLY, 33),
      cardRow("card takeover", SCOMMAND_CARD_TAKEOVER_REPLY, 10),
      cardRow("card decrease", SCOMMAND_CARD_DECREASE_REPLY, 11),
      cardRow("card reissue test", SCOMMAND_CARD_REISSUE_TEST_REPLY, 12),
      cardRow("card reissue", SCOMMAND_CARD_REISSUE_REPLY, 13),
      {"card played list, card not registered",
       SCOMMAND_CARD_PLAYED_LIST_REPLY,
       CardReplyBlock{23, 0, 0, {}}.Encode(),
       {36},
       false,
       [](const Snapshot& s) {
         EXPECT_EQ(s.cardResult, 23);
         EXPECT_EQ(s.cardOk, 0);
         EXPECT_EQ(s.cardText, Cp932("未登録のカードです。"));
         EXPECT_EQ(s.card.length, 0);
       }},
      {"ranking",
       SCOMMAND_RANKING_DATA_REPLY,
       RankingReplyBlock{1, Text("rows")}.Encode(),
       {15},
       false,
       [](const Snapshot& s) {
         EXPECT_EQ(s.rankingOk, 1);
         EXPECT_EQ(s.rankingData, "rows");
       }},
      noData("LAN information reply", SCOMMAND_LOCALNW_INFO_REPLY, 27),
      {"LAN information",
       SCOMMAND_LOCALNW_INFO_NOTICE,
       LocalNwInfoNoticePayload{1, {peer}}.Encode(),
       {16},
       false,
       [](const Snapshot& s) {
         EXPECT_EQ(s.lanCount, 1);
         EXPECT_STREQ(g_BrimoClient->GetLanNotices()[0].mac, "0011AABBCCDD");
       }},
      {"global address",
       SCOMMAND_GLOBALADDR_REPLY,
       GlobalAddrReplyPayload{1, 120, "203.0.113.7"}.Encode(),
       {17},
       false,
       [](const Snapshot& s) {
         EXPECT_EQ(s.globalResult, 1);
         EXPECT_EQ(s.globalAddress, "203.0.113.7");
       }},
      {"echo",
       SCOMMAND_ECHO_REPLY,
       EchoReplyPayload{1, {}}.Encode(),
       {18},
       false,
       [](const Snapshot& s) { EXPECT_EQ(s.echoOk, 1); }},
      {"adapter information",
       SCOMMAND_ADAPTER_INFO_REPLY,
       AdapterInfoReplyPayload{1, adapter}.Encode(),
       {20},
       false,
       [](const Snapshot& s) {
         EXPECT_EQ(s.adapterResult, 1);
         EXPECT_STREQ(s.adapter.mac, "0011AABBCCDD");
       }},
      {"service version",
       SCOMMAND_SERVICE_VERSION_REPLY,
       ServiceVersionReplyPayload{"2.59 2011/07/19"}.Encode(),
       {14},
       false,
       [](const Snapshot& s) { EXPECT_EQ(s.serviceVersion, "2.59 2011/07/19"); }},
      {"HTTP access start",
       SCOMMAND_HTTPACCESS_START,
       HttpAccessStartPayload{42}.Encode(),
       {34},
       false,
       [](const Snapshot& s) { EXPECT_EQ(s.httpStartTag, 42); }},
      {"HTTP access reply",
       SCOMMAND_HTTPACCESS_REPLY,
       HttpAccessResult{"HTTP/1.1 200 OK\r\n", 200, 0, 42, Text("body")}.Encode(),
       {35},
       false,
       [](const Snapshot& s) {
         EXPECT_EQ(s.httpError, 0);
         EXPECT_STREQ(s.http.header, "HTTP/1.1 200 OK\r\n");
         EXPECT_EQ(s.http.status, 200);
         EXPECT_EQ(s.http.tag, 42);
         EXPECT_EQ(s.httpBody, "body");
       }},
      {"upload",
       SCOMMAND_UPLOAD_CONFIG_REPLY,
       UploadConfigReplyPayload{1}.Encode(),
       {37},
       false,
       [](const Snapshot& s) { EXPECT_EQ(s.upload, 1); }},
      {"income status",
       SCOMMAND_INCOME_STATUS_REPLY,
       IncomeStatusReplyPayload{3, 2}.Encode(),
       {38},
       false,
       [](const Snapshot& s) {
         EXPECT_EQ(s.income.player, 3);
         EXPECT_EQ(s.income.kind, 2);
       }},
      noData("income mode reply", SCOMMAND_SET_INCOME_MODE_REPLY, 39),
      noData("client end", SCOMMAND_CLIENT_END, 26),
      noData("an unknown code", 0x126, 255),
  };
}

TEST_F(ClientTest, EveryReplyIsItsEventWithItsStateAndLeavesNothingBehind) {
  const std::vector<ReplyRow> table = ReplyTable();
  ASSERT_EQ(table.size(), 39u);  // the 38 codes and one unknown
  for (const ReplyRow& row : table) {
    SCOPED_TRACE(row.what);
    if (row.certifyFirst) {
      const std::vector<Snapshot> certified =
          ReplyAndWait(SCOMMAND_CERT_REGULAR_NOTICE, CertRegularNoticePayload{SampleStore(5)}.Encode());
      ASSERT_EQ(certified.size(), 1u);
      ASSERT_EQ(certified[0].certified, 1);
    }
    const std::vector<Snapshot> got = ReplyAndWait(row.code, row.payload, row.events.size());
    ASSERT_EQ(got.size(), row.events.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].event, row.events[i]);
    row.check(got[0]);
    // The next event's callback sees what this one left: nothing.
    const std::vector<Snapshot> probe = ReplyAndWait(SCOMMAND_LINKUP_NOTICE, {});
    ASSERT_EQ(probe.size(), 1u);
    ExpectClean(probe[0], std::string("after ") + row.what);
  }
}

TEST_F(ClientTest, CertificationIsEventOneThenThreeBothCertified) {
  const std::vector<Snapshot> got =
      ReplyAndWait(SCOMMAND_CERT_INIT_NOTICE, CertInitNoticePayload{SampleStore(9), {}, Text("x=1")}.Encode(), 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].event, 1);
  EXPECT_EQ(got[1].event, 3);
  EXPECT_EQ(got[0].certifiedArg, 1);
  EXPECT_EQ(got[1].certifiedArg, 1);
  EXPECT_EQ(got[1].newsState, 1);  // the picture is still there on event 3
  EXPECT_EQ(BrimoApiIsCertified(), 1);
}

TEST_F(ClientTest, AMessageLongerThanItsLengthFieldSaysMakesNoEvent) {
  std::vector<uint8_t> message = BuildPipeMessage(SCOMMAND_INCOME_STATUS_REPLY, IncomeStatusReplyPayload{1, 1}.Encode());
  message[4] += 1;  // announces one byte more than it carries: dropped by the pipe
  const size_t seen = EventLog::Get().Count();
  service_.SendRaw(message);
  service_.Reply(SCOMMAND_LINKUP_NOTICE);
  const std::optional<Snapshot> next = EventLog::Get().Next(seen);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->event, 24);
}

TEST_F(ClientTest, AMessageShorterThanItsLengthFieldSaysEndsThePipeOnce) {
  std::vector<uint8_t> message = BuildPipeMessage(SCOMMAND_INCOME_STATUS_REPLY, IncomeStatusReplyPayload{1, 1}.Encode());
  message[4] -= 1;  // carries a byte its header does not announce: the framing is broken
  const size_t seen = EventLog::Get().Count();
  service_.SendRaw(message);
  const std::optional<Snapshot> lost = EventLog::Get().Next(seen);
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->event, 255);
  EXPECT_EQ(lost->systemCode, 13);  // the data is invalid
  EXPECT_EQ(BrimoApiServiceVersion(), 0);
  BrimoApiDestroy();
  EXPECT_EQ(EventLog::Get().Count(), seen + 1);
}

// ---------------------------------------------------------------------------------------
// Sending

TEST_F(ClientTest, ACardRequestWhileOneWaitsIsRefusedWithTwoAndSendsNothing) {
  const char* kCard = "0123456789ABCDEF";
  EXPECT_EQ(BrimoApiCardSelect(kCard, 7, "<a/>"), 1);
  EXPECT_EQ(service_.NextRequest()->code, LCOMMAND_CARD_SELECT_REQUEST);
  EXPECT_EQ(BrimoApiCardSelect(kCard, 7, "<b/>"), 2);
  EXPECT_EQ(BrimoApiCardReissueTest(kCard), 2);
  EXPECT_EQ(BrimoApiServiceVersion(), 1);
  EXPECT_EQ(service_.NextRequest()->code, LCOMMAND_SERVICE_VERSION_REQUEST);  // nothing in between

  ASSERT_EQ(ReplyAndWait(SCOMMAND_CARD_SELECT_REPLY, CardReplyBlock{1, 0, 0, {}}.Encode()).size(), 1u);
  EXPECT_EQ(BrimoApiCardSelect(kCard, 7, "<c/>"), 1);
  const std::optional<Request> next = service_.NextRequest();
  ASSERT_TRUE(next.has_value());
  CardSelectPayload payload;
  ASSERT_TRUE(CardSelectPayload::Decode(next->payload, &payload));
  EXPECT_EQ(payload.requestText, "<c/>");
}

// A card request given up is let go: the next one goes out. The service answers card
// requests one at a time in order, so while an answer is owed the first card reply of
// its kind is that answer and is dropped unseen, and a reply of another kind shows that
// it will never come. Each row sends its replies and expects the one callback of its
// last: a reply that was not dropped would come first.
TEST_F(ClientTest, AGivenUpCardRequestsAnswerIsDroppedUnseen) {
  const char* kCard = "0123456789ABCDEF";
  const auto selectReply = [](const char* data) {
    return std::make_pair(SCOMMAND_CARD_SELECT_REPLY, CardReplyBlock{1, 0, 0, Text(data)}.Encode());
  };
  const auto reissueReply = [](const char* data) {
    return std::make_pair(SCOMMAND_CARD_REISSUE_TEST_REPLY, CardReplyBlock{1, 0, 0, Text(data)}.Encode());
  };
  enum Op { kSelect, kReissueTest, kGiveUp, kNothingToGiveUp };
  struct Case {
    const char* what;
    std::vector<Op> ops;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> replies;
    std::string taken;  // the card data of the one callback
  } cases[] = {
      {"a late answer of the same kind is dropped",
       {kSelect, kGiveUp, kSelect},
       {selectReply("late"), selectReply("own")},
       "own"},
      {"a reply of another kind: the given-up one will never be answered",
       {kReissueTest, kGiveUp, kSelect},
       {selectReply("own")},
       "own"},
      {"two given up are answered in order before the open one",
       {kSelect, kGiveUp, kReissueTest, kGiveUp, kSelect},
       {selectReply("late 1"), reissueReply("late 2"), selectReply("own")},
       "own"},
      {"answered in time", {kSelect}, {selectReply("answered")}, "answered"},
      {"given up after its answer came, it is owed nothing", {kNothingToGiveUp, kSelect}, {selectReply("own")}, "own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Op op : c.ops) {
      switch (op) {
        case kSelect: ASSERT_EQ(BrimoApiCardSelect(kCard, 1, nullptr), 1); break;
        case kReissueTest: ASSERT_EQ(BrimoApiCardReissueTest(kCard), 1); break;
        case kGiveUp:
          EXPECT_EQ(BrimoApiGiveUpCardRequest(), 1);
          EXPECT_EQ(BrimoApiIsCardRequestPending(), 0);
          break;
        case kNothingToGiveUp: EXPECT_EQ(BrimoApiGiveUpCardRequest(), 0); break;
      }
    }
    for (size_t i = 0; i + 1 < c.replies.size(); ++i) service_.Reply(c.replies[i].first, c.replies[i].second);
    const std::vector<Snapshot> got = ReplyAndWait(c.replies.back().first, c.replies.back().second);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, kBrimoEventCardSelect);
    EXPECT_EQ(got[0].cardData, c.taken);
    EXPECT_EQ(BrimoApiIsCardRequestPending(), 0);
  }
}

// The service handles a disconnect after every card request sent before it: once its
// reply is in, nothing is owed to a given-up request.
TEST_F(ClientTest, ADisconnectEndsWhatAGivenUpCardRequestIsOwed) {
  const char* kCard = "0123456789ABCDEF";
  ASSERT_EQ(BrimoApiCardSelect(kCard, 1, nullptr), 1);
  ASSERT_EQ(BrimoApiGiveUpCardRequest(), 1);
  ASSERT_EQ(ReplyAndWait(SCOMMAND_DISCONNECT_REPLY, {}).size(), 1u);
  ASSERT_EQ(BrimoApiCardSelect(kCard, 1, nullptr), 1);
  const std::vector<Snapshot> got =
      ReplyAndWait(SCOMMAND_CARD_SELECT_REPLY, CardReplyBlock{1, 0, 0, Text("own")}.Encode());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cardData, "own");
}

TEST_F(ClientTest, AnHttpPostOfNBytesIsAMessageOf3169PlusN) {
  const std::string body(1000, 'b');
  EXPECT_EQ(BrimoApiHttpPost("http://h/x", 80, 5000, 9, 0, nullptr, 0, nullptr, nullptr, "X-A: 1", body.data(),
                             static_cast<int32_t>(body.size())),
            1);
  const std::optional<Request> post = service_.NextRequest();
  ASSERT_TRUE(post.has_value());
  EXPECT_EQ(post->code, LCOMMAND_HTTPACCESS_POST_REQUEST);
  EXPECT_EQ(PipeMessageHeader::kSize + post->payload.size(), 3169u + body.size());
  EXPECT_EQ(std::string(post->payload.begin() + 3161, post->payload.end()), body);
}

TEST_F(ClientTest, CodesWithoutALayoutAreRefusedWithEvent255OnTheCallersThread) {
  for (uint32_t code : {33u, 254u, 0u, 256u}) {
    const size_t seen = EventLog::Get().Count();
    EXPECT_EQ(g_BrimoClient->SendCommand(code, {}), 0) << code;
    EXPECT_EQ(EventLog::Get().Count(), seen + 1) << code;  // already reported on return
    EXPECT_EQ(EventLog::Get().Events().back(), 255) << code;
  }
  // A payload that does not hold its layout is refused the same way.
  const std::vector<uint8_t> shortCard(20, 0);
  EXPECT_EQ(g_BrimoClient->SendCommand(LCOMMAND_CARD_SELECT_REQUEST, shortCard), 0);
  std::vector<uint8_t> runsPast = CardSelectPayload{MakeCardNo("0123456789ABCDEF"), 1, "abc"}.Encode();
  runsPast[CardSelectPayload::kTextSizeOffset] += 1;
  EXPECT_EQ(g_BrimoClient->SendCommand(LCOMMAND_CARD_SELECT_REQUEST, runsPast), 0);

  // A code without payload takes none, whatever it is given.
  EXPECT_EQ(g_BrimoClient->SendCommand(LCOMMAND_CONNECT_REQUEST, {}), 1);
  const std::optional<Request> connect = service_.NextRequest();
  ASSERT_TRUE(connect.has_value());
  EXPECT_EQ(connect->code, LCOMMAND_CONNECT_REQUEST);
  EXPECT_TRUE(connect->payload.empty());
}

// ---------------------------------------------------------------------------------------
// Malformed replies: each exact-size message straight into the client (so that a read
// past its end is AddressSanitizer's to see), then a card reply through the pipe.

struct MalformedRow {
  const char* what;
  uint32_t code;
  std::vector<uint8_t> payload;
};

// A variable layout whose inner length says one byte more than there is.
std::vector<uint8_t> OnePast(std::vector<uint8_t> payload, uint32_t sizeOffset) {
  payload[sizeOffset] += 1;
  return payload;
}

std::vector<uint8_t> OneShort(std::vector<uint8_t> payload) {
  payload.pop_back();
  return payload;
}

std::vector<MalformedRow> MalformedTable() {
  EventNoticePayload events{{SampleEvent(1, 1, "a")}};
  const std::vector<uint8_t> httpShort = [] {
    std::vector<uint8_t> p = HttpAccessResult{"H", 200, 0, 1, Text("body")}.Encode();
    p.resize(HttpAccessResult::kBodyOffset + 4);  // no trailer: still whole
    p[HttpAccessResult::kBodySizeOffset] += 1;
    return p;
  }();
  return {
      {"certification, host one past", SCOMMAND_CERT_INIT_NOTICE,
       OnePast(CertInitNoticePayload{SampleStore(1), {}, Text("host")}.Encode(), CertInitNoticePayload::kHostSizeOffset)},
      {"effective events, records one past", SCOMMAND_EFFECTIVE_EVENT_NOTICE, OnePast(events.Encode(), 0)},
      {"ineffective events, records one past", SCOMMAND_INEFFECTIVE_EVENT_NOTICE, OnePast(events.Encode(), 0)},
      {"LAN information, records one past", SCOMMAND_LOCALNW_INFO_NOTICE,
       OnePast(LocalNwInfoNoticePayload{1, {LanDiscoveryBody{}}}.Encode(), LocalNwInfoNoticePayload::kRecordsSizeOffset)},
      {"card reply, data one past", SCOMMAND_CARD_SELECT_REPLY,
       OnePast(CardReplyBlock{1, 0, 0, Text("DATA")}.Encode(), CardReplyBlock::kDataSizeOffset)},
      {"card reply, fixed part one short", SCOMMAND_CARD_UPDATE_REPLY, std::vector<uint8_t>(15, 0)},
      {"ranking, data one past", SCOMMAND_RANKING_DATA_REPLY,
       OnePast(RankingReplyBlock{1, Text("rows")}.Encode(), RankingReplyBlock::kDataSizeOffset)},
      {"HTTP reply, body one past", SCOMMAND_HTTPACCESS_REPLY, httpShort},
      {"network error", SCOMMAND_NW_ERROR, OneShort(ServiceErrorPayload{0x2000000A}.Encode())},
      {"certification error", SCOMMAND_CERT_ERROR, OneShort(ServiceErrorPayload{0x21000001}.Encode())},
      {"maintenance", SCOMMAND_SOON_MAINTENANCE_NOTICE, OneShort(MaintenanceNoticePayload{1, "5"}.Encode())},
      {"regular certification", SCOMMAND_CERT_REGULAR_NOTICE,
       OneShort(CertRegularNoticePayload{SampleStore(2)}.Encode())},
      {"global address", SCOMMAND_GLOBALADDR_REPLY, OneShort(GlobalAddrReplyPayload{1, 1, "1.2.3.4"}.Encode())},
      {"echo", SCOMMAND_ECHO_REPLY, OneShort(EchoReplyPayload{1, {}}.Encode())},
      {"adapter information", SCOMMAND_ADAPTER_INFO_REPLY, OneShort(AdapterInfoReplyPayload{1, {}}.Encode())},
      {"service version", SCOMMAND_SERVICE_VERSION_REPLY, OneShort(ServiceVersionReplyPayload{"2.59"}.Encode())},
      {"HTTP access start", SCOMMAND_HTTPACCESS_START, OneShort(HttpAccessStartPayload{1}.Encode())},
      {"upload", SCOMMAND_UPLOAD_CONFIG_REPLY, OneShort(UploadConfigReplyPayload{1}.Encode())},
      {"income status", SCOMMAND_INCOME_STATUS_REPLY, OneShort(IncomeStatusReplyPayload{1, 1}.Encode())},
  };
}

TEST(ClientMalformedTest, AReplyShorterThanItsLayoutIsEvent255AndStoresNothing) {
  EventLog::Get().Clear();
  BrimoClient client(&EventLog::Callback);
  g_BrimoClient = &client;
  size_t seen = 0;
  // Certified first, so that a broken error notice is seen to leave it alone.
  client.HandleMessage(
      BuildPipeMessage(SCOMMAND_CERT_REGULAR_NOTICE, CertRegularNoticePayload{SampleStore(3)}.Encode()));
  ASSERT_EQ(EventLog::Get().Count(), ++seen);
  for (const MalformedRow& row : MalformedTable()) {
    SCOPED_TRACE(row.what);
    client.HandleMessage(BuildPipeMessage(row.code, row.payload));
    const std::optional<Snapshot> got = EventLog::Get().Next(seen++);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->event, 255);
    EXPECT_EQ(got->certified, 1);
    EXPECT_EQ(got->storeId, 3);
    ExpectClean(*got, row.what);
  }
  g_BrimoClient = nullptr;
}

TEST_F(ClientTest, ABrokenCardReplyEndsTheWaitForIt) {
  const char* kCard = "0123456789ABCDEF";
  ASSERT_EQ(BrimoApiCardSelect(kCard, 1, nullptr), 1);
  EXPECT_EQ(BrimoApiCardSelect(kCard, 1, nullptr), 2);
  const std::vector<Snapshot> got =
      ReplyAndWait(SCOMMAND_CARD_SELECT_REPLY, OnePast(CardReplyBlock{1, 0, 0, Text("DATA")}.Encode(), 12));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].event, 255);
  EXPECT_EQ(BrimoApiCardSelect(kCard, 1, nullptr), 1);
}

// ---------------------------------------------------------------------------------------
// A lost service, a stalled one, and closing

TEST_F(ClientTest, ALostServiceIsOneEvent255AndRequestsAreRefusedAfter) {
  ASSERT_EQ(ReplyAndWait(SCOMMAND_CERT_REGULAR_NOTICE, CertRegularNoticePayload{SampleStore(4)}.Encode()).size(), 1u);
  ASSERT_EQ(BrimoApiCardSelect("0123456789ABCDEF", 1, nullptr), 1);
  ASSERT_EQ(service_.NextRequest()->code, LCOMMAND_CARD_SELECT_REQUEST);
  const size_t seen = EventLog::Get().Count();
  service_.Process().Signal(SIGKILL);
  const std::optional<Snapshot> lost = EventLog::Get().Next(seen);
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->event, 255);
  EXPECT_EQ(lost->certifiedArg, 0);
  EXPECT_EQ(lost->storeId, 0);
  EXPECT_EQ(lost->systemCode, 109);  // the pipe has been ended
  EXPECT_EQ(lost->systemText, "The pipe has been ended.");

  EXPECT_EQ(BrimoApiIsCertified(), 0);
  EXPECT_EQ(BrimoApiCardSelect("0123456789ABCDEF", 1, nullptr), 0);  // not 2: nothing waits now
  EXPECT_EQ(BrimoApiServiceVersion(), 0);
  const Clock::time_point start = Clock::now();
  BrimoApiDestroy();
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(EventLog::Get().Count(), seen + 1);  // the loss was told once, the refusals quietly
}

TEST_F(ClientTest, CloseTellsTheServiceTheClientEnds) {
  BrimoApiDestroy();
  const std::optional<Request> end = service_.NextRequest();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, LCOMMAND_CLIENT_END);
}

// Under a faked clock the dispatcher's timed wait may never end: Close must end it
// itself. Here the wait is an hour, a clock that does not move as far as Close can tell.
TEST(ClientCloseTest, CloseEndsADispatcherWhoseWaitNeverTimesOut) {
  testsupport::TempRoot root;
  testsupport::ScopedEnv runDir("QUILLON_RUN_DIR", (root.path() / "run").string());
  ServicePeer service;
  ASSERT_TRUE(service.Start());
  constexpr uint32_t kHourMs = 3600 * 1000;
  auto* client = new BrimoClient([](int32_t, int32_t, int32_t) { return 0; }, kHourMs);
  ASSERT_EQ(client->Connect(), 1);
  ASSERT_TRUE(service.NextRequest().has_value());  // the client start
  ASSERT_TRUE(service.NextRequest().has_value());  // the connect request

  // Close waits at most 200 ms for its last message to leave; ten times that is its bound.
  std::promise<void> closed;
  std::future<void> done = closed.get_future();
  std::thread closer([client, &closed] {
    client->Close();
    closed.set_value();
  });
  const bool ended = done.wait_for(std::chrono::milliseconds(2000)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "Close still joins a dispatcher that waits for its time-out";
  if (!ended) {
    closer.detach();  // the dispatcher wakes within the hour; the process ends first
    return;
  }
  closer.join();
  delete client;
  EXPECT_EQ(service.NextRequest()->code, LCOMMAND_CLIENT_END);
}

TEST_F(ClientTest, AStalledServiceFillsTheSendRingWhichRefusesWithoutAnEvent) {
  service_.Command("stall");
  // Large requests until the pipe and the ring are full; each is refused quietly then.
  const std::string body(64 * 1024, 'x');
  const size_t seen = EventLog::Get().Count();
  int refused = 0;
  for (int i = 0; i < 200 && refused == 0; ++i) {
    const int result = BrimoApiHttpPost("http://h/", 80, 1000, i, 0, nullptr, 0, nullptr, nullptr, "", body.data(),
                                        static_cast<int32_t>(body.size()));
    if (result == 0) ++refused;
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(EventLog::Get().Count(), seen);

  const Clock::time_point start = Clock::now();
  BrimoApiDestroy();  // the writer is stuck in a write: Close still ends in its bound
  EXPECT_LT(MsSince(start), 1000);
}

// ---------------------------------------------------------------------------------------
// The service floods notices while the main thread sends, polls and has requests
// refused (its event 255 runs on this thread beside the dispatcher's callbacks). The
// ThreadSanitizer build runs this too.

TEST_F(ClientTest, NoticesFloodInWhileTheMainThreadSendsRefusesAndPolls) {
  ASSERT_TRUE(service_.AutoReply());
  constexpr int kNotices = 2000;
  constexpr int kRequests = 200;
  service_.Command("flood " + std::to_string(kNotices));
  int sent = 0;
  int refused = 0;
  int32_t certifiedSeen = 0;
  // Counted from the client's start: the set-up's two requests went out before auto
  // replies began, so no event may come of them.
  auto expected = [&] { return static_cast<size_t>(kNotices + sent + refused); };
  const Clock::time_point start = Clock::now();
  while ((EventLog::Get().Count() < expected() || sent < kRequests) && MsSince(start) < 20000) {
    if (sent < kRequests && BrimoApiServiceVersion() == 1) ++sent;
    if (refused < kRequests && g_BrimoClient->SendCommand(33) == 0) ++refused;
    certifiedSeen |= BrimoApiIsCertified();
    std::this_thread::yield();
  }
  EXPECT_EQ(sent, kRequests);
  EXPECT_EQ(refused, kRequests);
  EXPECT_EQ(certifiedSeen, 0);
  // Every event by kind: the flood's five kinds in equal shares, one 14 per request sent,
  // one 255 per refusal, and nothing else (a stray event cannot stand in for a missing one).
  std::map<int32_t, int> byKind;
  for (const int32_t event : EventLog::Get().Events()) ++byKind[event];
  const std::map<int32_t, int> expectedByKind = {{kBrimoEventLinkUp, kNotices / 5},
                                                 {kBrimoEventMaintenance, kNotices / 5},
                                                 {kBrimoEventEffectiveEvent, kNotices / 5},
                                                 {kBrimoEventIneffectiveEvent, kNotices / 5},
                                                 {kBrimoEventNwRecover, kNotices / 5},
                                                 {kBrimoEventServiceVersion, sent},
                                                 {kBrimoEventFailure, refused}};
  EXPECT_EQ(byKind, expectedByKind);
}

}  // namespace
