// The flat functions: their fixed values without a client, their argument checks (a
// refused request sends nothing), and the payloads of the requests they send, as the
// scripted service receives them.
#include "netclient/client/brimo_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "tests/netclient/client_harness.h"

namespace {

using namespace clienttest;

// Sixteen characters is the one card length the tests below see accepted. The 15 and 17 character
// forms sit on either side of it, so a length check that is off by one in either direction makes a
// refusal row fail.
constexpr const char* kCard = "0123456789ABCDEF";
constexpr const char* kCard15 = "0123456789ABCDE";
constexpr const char* kCard17 = "0123456789ABCDEFG";
// Four real bytes, but one refusal row states their length as 16 * 1024 * 1024. That request has
// to be refused on the number alone, because reading that many bytes would run far past this
// array.
const uint8_t kData[4] = {0xde, 0xad, 0xbe, 0xef};

// ---------------------------------------------------------------------------------------
// Without a client

TEST(BrimoApiWithoutClientTest, EveryFunctionGivesItsFixedValue) {
  // Fatal on purpose: if an earlier test left a client behind, the calls below would go to it and
  // -1 would no longer be the right answer.
  ASSERT_EQ(g_BrimoClient, nullptr);
  const std::vector<std::pair<const char*, std::function<int()>>> requests = {
      {"connect", [] { return BrimoApiConnect(); }},
      {"disconnect", [] { return BrimoApiDisconnect(); }},
      {"game status", [] { return BrimoApiGameStatus(0, "x"); }},
      {"card select", [] { return BrimoApiCardSelect(kCard, 0, nullptr); }},
      {"card insert", [] { return BrimoApiCardInsert(kCard, 1, 0, kData, 4, 0); }},
      {"card update", [] { return BrimoApiCardUpdate(kCard, 0, kData, 4, 0); }},
      {"card reissue test", [] { return BrimoApiCardReissueTest(kCard); }},
      {"card reissue", [] { return BrimoApiCardReissue(kCard, 1); }},
      {"ranking", [] { return BrimoApiRankingData(4116, nullptr); }},
      {"ranking for store", [] { return BrimoApiRankingDataForStore(4116, nullptr); }},
      {"global address", [] { return BrimoApiGlobalAddress(); }},
      {"adapter", [] { return BrimoApiAdapterInfo(); }},
      {"service version", [] { return BrimoApiServiceVersion(); }},
      {"http get", [] { return BrimoApiHttpGet("http://h/", 80, 0, 0, 0, nullptr, 0, nullptr, nullptr); }},
      {"http post",
       [] { return BrimoApiHttpPost("http://h/", 80, 0, 0, 0, nullptr, 0, nullptr, nullptr, "", kData, 4); }},
      {"upload", [] { return BrimoApiUploadConfig(0, kData, 4); }},
      {"income", [] { return BrimoApiIncome(nullptr, 0, 0, nullptr); }},
      {"income mode", [] { return BrimoApiSetIncomeMode(1); }},
  };
  // -1 stands for "no client" and is kept apart from the other results: the tests with a client
  // expect 0 for a refused argument, 1 for a request sent and 2 for a card request made while
  // another still waits.
  for (const auto& [what, call] : requests) EXPECT_EQ(call(), -1) << what;

  // The certified flag answers 0 here, not -1, so a caller that tests it for truth reads "not
  // certified" even before a client exists.
  EXPECT_EQ(BrimoApiIsCertified(), 0);
  for (int32_t value :
       {BrimoApiGetNwErrorCode(), BrimoApiGetCertErrorCode(), BrimoApiGetCardResultCode(), BrimoApiIsCardReplyOk(),
        BrimoApiGetRankingResultCode(), BrimoApiIsRankingReplyOk(), BrimoApiGetNewsPictureState(),
        BrimoApiGetEventNoticeCount(), BrimoApiGetMaintenanceFlag(), BrimoApiGetGlobalAddressResult(),
        BrimoApiGetAdapterInfoResult(), BrimoApiGetUploadResult(), BrimoApiGetHttpAccessError()}) {
    // The two reply-ok getters are in this list as well. Their -1 is non-zero, so callers have to
    // compare with 1 and not merely test for truth.
    EXPECT_EQ(value, -1);
  }
  // The error texts are never null without a client: they give a printable placeholder, the same
  // one a connected client gives when it holds no error.
  for (const char* text : {BrimoApiGetNwErrorText(), BrimoApiGetCertErrorText(), BrimoApiGetCardErrorText(),
                           BrimoApiGetRankingErrorText()}) {
    EXPECT_STREQ(text, "----");
  }
  // These getters give null without a client, including those that return text, such as the
  // library version. Unlike the error texts above, their results need a null check before use.
  EXPECT_EQ(BrimoApiGetCardReply(), nullptr);
  EXPECT_EQ(BrimoApiGetRankingReply(), nullptr);
  EXPECT_EQ(BrimoApiGetNewsPictureInfo(), nullptr);
  EXPECT_EQ(BrimoApiGetGameServerInfo(), nullptr);
  EXPECT_EQ(BrimoApiGetEventNotices(), nullptr);
  EXPECT_EQ(BrimoApiGetMaintenanceText(), nullptr);
  EXPECT_EQ(BrimoApiGetGlobalAddress(), nullptr);
  EXPECT_EQ(BrimoApiGetAdapterInfo(), nullptr);
  EXPECT_EQ(BrimoApiGetServiceVersion(), nullptr);
  EXPECT_EQ(BrimoApiGetLibraryVersion(), nullptr);
  EXPECT_EQ(BrimoApiGetIncomeStatus(), nullptr);
  EXPECT_EQ(BrimoApiGetHttpAccessReply(), nullptr);
  StoreInfo store;
  // Set to something other than 0 first, so that the 0 read back proves the function overwrites
  // the caller's struct and does not just leave it alone.
  store.storeNumber = 9;
  BrimoApiGetStoreInfo(&store);
  EXPECT_EQ(store.storeNumber, 0);
  BrimoApiDestroy();  // nothing to destroy: nothing happens
}

// ---------------------------------------------------------------------------------------
// With a client

using BrimoApiTest = ConnectedClientTest;

// The test has three stages that build on each other: the refused calls, then the order of the
// card checks, then the income mode. Only at the end does it read what the service received, so a
// request that slipped out at any stage shows up there.
TEST_F(BrimoApiTest, RefusedArgumentsSendNothing) {
  // A url, proxy name or header text of 1025 characters is refused, and so is a password or user
  // name of 33. The rows capture these strings by reference, so they must stay alive until the
  // loop has made the calls.
  const std::string url1025(1025, 'u');
  const std::string name33(33, 'n');
  // An unremarkable url for the rows that spoil some other argument, so that a 0 there is not the
  // url's doing.
  const char* ok = "http://h/";
  const std::vector<std::pair<const char*, std::function<int()>>> refused = {
      {"game status kind 3", [] { return BrimoApiGameStatus(3, nullptr); }},
      {"game status kind -1", [] { return BrimoApiGameStatus(-1, "x"); }},
      {"card select without a card", [] { return BrimoApiCardSelect(nullptr, 0, nullptr); }},
      {"card select, 15 characters", [] { return BrimoApiCardSelect(kCard15, 0, nullptr); }},
      {"card select, 17 characters", [] { return BrimoApiCardSelect(kCard17, 0, nullptr); }},
      {"card insert, bad card", [] { return BrimoApiCardInsert(kCard15, 1, 0, kData, 4, 0); }},
      {"card insert, count 0", [] { return BrimoApiCardInsert(kCard, 0, 0, kData, 4, 0); }},
      {"card insert, length -1", [] { return BrimoApiCardInsert(kCard, 1, 0, kData, -1, 0); }},
      {"card insert, no data", [] { return BrimoApiCardInsert(kCard, 1, 0, nullptr, 1, 0); }},
      {"card insert, flag 2", [] { return BrimoApiCardInsert(kCard, 1, 0, kData, 4, 2); }},
      {"card update, no data", [] { return BrimoApiCardUpdate(kCard, 0, nullptr, 5, 0); }},
      {"card update, flag -1", [] { return BrimoApiCardUpdate(kCard, 0, kData, 4, -1); }},
      {"card reissue test, 17 characters", [] { return BrimoApiCardReissueTest(kCard17); }},
      {"card reissue, count 0", [] { return BrimoApiCardReissue(kCard, 0); }},
      {"http get without url", [] { return BrimoApiHttpGet(nullptr, 80, 0, 0, 0, nullptr, 0, nullptr, nullptr); }},
      {"http get, url of 1025",
       [&] { return BrimoApiHttpGet(url1025.c_str(), 80, 0, 0, 0, nullptr, 0, nullptr, nullptr); }},
      {"http get, via 2", [&] { return BrimoApiHttpGet(ok, 80, 0, 0, 2, nullptr, 0, nullptr, nullptr); }},
      {"http get, proxy of 1025",
       [&] { return BrimoApiHttpGet(ok, 80, 0, 0, 0, url1025.c_str(), 0, nullptr, nullptr); }},
      {"http get, password of 33",
       [&] { return BrimoApiHttpGet(ok, 80, 0, 0, 0, nullptr, 0, name33.c_str(), nullptr); }},
      {"http get, user of 33", [&] { return BrimoApiHttpGet(ok, 80, 0, 0, 0, nullptr, 0, "pw", name33.c_str()); }},
      {"http post without header",
       [&] { return BrimoApiHttpPost(ok, 80, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, kData, 4); }},
      {"http post, header of 1025",
       [&] { return BrimoApiHttpPost(ok, 80, 0, 0, 0, nullptr, 0, nullptr, nullptr, url1025.c_str(), kData, 4); }},
      {"http post without body",
       [&] { return BrimoApiHttpPost(ok, 80, 0, 0, 0, nullptr, 0, nullptr, nullptr, "", nullptr, 4); }},
      {"http post, body 0",
       [&] { return BrimoApiHttpPost(ok, 80, 0, 0, 0, nullptr, 0, nullptr, nullptr, "", kData, 0); }},
      {"http post, body over the pipe's limit",
       [&] { return BrimoApiHttpPost(ok, 80, 0, 0, 0, nullptr, 0, nullptr, nullptr, "", kData, 16 * 1024 * 1024); }},
      {"upload kind 2", [] { return BrimoApiUploadConfig(2, kData, 4); }},
      {"upload kind 99", [] { return BrimoApiUploadConfig(99, kData, 4); }},
      {"upload kind -1", [] { return BrimoApiUploadConfig(-1, kData, 4); }},
      {"upload without data", [] { return BrimoApiUploadConfig(0, nullptr, 4); }},
      {"upload of 0 bytes", [] { return BrimoApiUploadConfig(0, kData, 0); }},
      {"income, 15 characters", [] { return BrimoApiIncome(kCard15, 0, 0, nullptr); }},
      {"income, player 8", [] { return BrimoApiIncome(nullptr, 8, 0, nullptr); }},
      {"income, player -1", [] { return BrimoApiIncome(kCard, -1, 0, nullptr); }},
      {"income, kind 3", [] { return BrimoApiIncome(kCard, 0, 3, nullptr); }},
      {"income mode 2", [] { return BrimoApiSetIncomeMode(2); }},
  };
  // When the client itself refuses a code or a malformed payload, it reports event 255 before the
  // send returns. An unchanged count therefore shows that the arguments were stopped a layer
  // earlier, in the flat functions.
  const size_t seen = EventLog::Get().Count();
  for (const auto& [what, call] : refused) EXPECT_EQ(call(), 0) << what;
  EXPECT_EQ(EventLog::Get().Count(), seen);  // refused before the client saw them

  // A card check comes before the pending one: a bad card is 0, not 2.
  ASSERT_EQ(BrimoApiCardSelect(kCard, 0, nullptr), 1);
  EXPECT_EQ(BrimoApiCardSelect(kCard15, 0, nullptr), 0);
  // The first select has had no reply, so it still waits, and a well-formed second one gets 2. The
  // same call with a bad card got 0 just above.
  EXPECT_EQ(BrimoApiCardSelect(kCard, 0, nullptr), 2);

  // Income requests stop while the income mode is 0.
  ASSERT_EQ(BrimoApiSetIncomeMode(0), 1);
  // The mode counts as soon as the setter returns; no reply to it is scripted here. The same
  // income call goes through once the mode is 1 again, even though the card select is still
  // waiting: only card requests are held back by it.
  EXPECT_EQ(BrimoApiIncome(kCard, 0, 0, nullptr), 0);
  ASSERT_EQ(BrimoApiSetIncomeMode(1), 1);
  EXPECT_EQ(BrimoApiIncome(kCard, 0, 0, nullptr), 1);

  // What reached the service: the one card select, the two modes and the one income.
  for (uint32_t code : {9u, 32u, 32u, 29u}) {
    // Requests are read in the order they were sent, so one that leaked from the refusal table
    // would arrive ahead of the card select and put these codes out of step.
    const std::optional<Request> r = service_.NextRequest();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, code);
  }
}

// One row of the table below: a call, the command code it must go out under, and a check of its
// payload. Rows for card requests also name a reply; the others leave it at 0, and then no reply
// is sent.
struct Sent {
  const char* what;
  std::function<int()> call;
  uint32_t code;
  // Must return void, because the ASSERT macros used inside need it. A failed ASSERT leaves only
  // this function; the loop over the rows carries on.
  std::function<void(const std::vector<uint8_t>&)> check;
  uint32_t cardReply = 0;  // the card reply to answer it with, so the next may go
};

// The rows run in order against one client and one service. Each request is read before the next
// is sent, so a payload is always checked against the row that caused it.
TEST_F(BrimoApiTest, EachRequestSendsItsPayload) {
  // Certified first: the ranking for the store carries its id.
  ASSERT_EQ(
      ReplyAndWait(SCOMMAND_CERT_REGULAR_NOTICE, CertRegularNoticePayload{StoreInfo{55, {}, {}, {}, {}}}.Encode()).size(),
      1u);
  const std::vector<uint8_t> data(kData, kData + 4);
  // For requests that consist of their code alone.
  auto empty = [](const std::vector<uint8_t>& p) { EXPECT_TRUE(p.empty()); };
  const std::vector<Sent> table = {
      {"game start", [] { return BrimoApiGameStatus(0, "QUILLON"); }, 4,
       [](const auto& p) {
         // The kind selects the command code and not a payload field: kinds 0, 1 and 2 go out as
         // codes 4, 5 and 6.
         GameStatusPayload g;
         ASSERT_TRUE(GameStatusPayload::Decode(p, &g));
         EXPECT_EQ(g.title, "QUILLON");
       }},
      {"game end without text", [] { return BrimoApiGameStatus(1, nullptr); }, 5,
       [](const auto& p) { EXPECT_EQ(p, std::vector<uint8_t>(4, 0)); }},
      {"game end and continue", [] { return BrimoApiGameStatus(2, "t"); }, 6, [](const auto&) {}},
      {"card select", [] { return BrimoApiCardSelect(kCard, 0x103, "<x/>"); }, 9,
       [](const auto& p) {
         CardSelectPayload c;
         ASSERT_TRUE(CardSelectPayload::Decode(p, &c));
         // Built with an explicit length, so the comparison does not rely on a zero byte after the
         // 16 characters.
         EXPECT_EQ(std::string(c.cardNo.data(), 16), kCard);
         // 0x103 does not fit in one byte: a type cut down to 8 bits would arrive as 3 and fail
         // here.
         EXPECT_EQ(c.type, 0x103u);
         EXPECT_EQ(c.requestText, "<x/>");
       },
       SCOMMAND_CARD_SELECT_REPLY},
      {"card select without text", [] { return BrimoApiCardSelect(kCard, 1, nullptr); }, 9,
       [](const auto& p) { EXPECT_EQ(p.size(), 24u); }, SCOMMAND_CARD_SELECT_REPLY},
      {"card insert", [] { return BrimoApiCardInsert(kCard, 1, 7, kData, 4, 0); }, 10,
       [&](const auto& p) {
         CardDataPayload c;
         ASSERT_TRUE(CardDataPayload::Decode(p, &c));
         // The row passes count 1, type 7, length 4 and flag 0, all different, so two swapped
         // arguments cannot go unnoticed.
         EXPECT_EQ(c.count, 1);
         EXPECT_EQ(c.requestFlag, 0u);
         EXPECT_EQ(c.type, 7u);
         EXPECT_EQ(std::vector<uint8_t>(c.data.begin(), c.data.end()), data);
       },
       SCOMMAND_CARD_INSERT_REPLY},
      {"card update", [] { return BrimoApiCardUpdate(kCard, 7, kData, 4, 1); }, 11,
       [](const auto& p) {
         CardDataPayload c;
         ASSERT_TRUE(CardDataPayload::Decode(p, &c));
         // An update has no count argument but shares the insert's layout, so the field travels as
         // 0. Its flag is 1 where the insert's was 0, which covers both accepted values.
         EXPECT_EQ(c.count, 0);
         EXPECT_EQ(c.requestFlag, 1u);
       },
       SCOMMAND_CARD_UPDATE_REPLY},
      {"card reissue test", [] { return BrimoApiCardReissueTest(kCard); }, 16,
       [](const auto& p) {
         CardValuePayload c;
         ASSERT_TRUE(CardValuePayload::Decode(p, &c));
         // The reissue test takes no count and sends 0 in the layout it shares with the reissue,
         // whose own count of 1 is checked in the next row.
         EXPECT_EQ(c.value, 0);
       },
       SCOMMAND_CARD_REISSUE_TEST_REPLY},
      {"card reissue", [] { return BrimoApiCardReissue(kCard, 1); }, 17,
       [](const auto& p) {
         CardValuePayload c;
         ASSERT_TRUE(CardValuePayload::Decode(p, &c));
         EXPECT_EQ(c.value, 1);
       },
       SCOMMAND_CARD_REISSUE_REPLY},
      {"ranking", [] { return BrimoApiRankingData(4116, "a=1"); }, 19,
       [](const auto& p) {
         RankingDataPayload r;
         ASSERT_TRUE(RankingDataPayload::Decode(p, &r));
         EXPECT_EQ(r.commandType, 4116u);
         // The client is certified for store 55 by now, yet the plain ranking request carries 0.
         // Only the variant for the store fills in the id.
         EXPECT_EQ(r.storeId, 0u);
         EXPECT_EQ(r.query, "a=1");
       }},
      {"ranking for the store", [] { return BrimoApiRankingDataForStore(4120, nullptr); }, 19,
       [](const auto& p) {
         RankingDataPayload r;
         ASSERT_TRUE(RankingDataPayload::Decode(p, &r));
         // This id is not an argument of the call; it comes from the certification notice sent at
         // the top of the test.
         EXPECT_EQ(r.storeId, 55u);
         // A null query arrives as no value at all, which the layout keeps distinct from a text.
         EXPECT_FALSE(r.query.has_value());
       }},
      {"global address", [] { return BrimoApiGlobalAddress(); }, 21, empty},
      {"adapter", [] { return BrimoApiAdapterInfo(); }, 23, empty},
      {"service version", [] { return BrimoApiServiceVersion(); }, 24, empty},
      {"connect", [] { return BrimoApiConnect(); }, 2, empty},
      {"disconnect", [] { return BrimoApiDisconnect(); }, 3, empty},
      {"http get through a proxy with credentials",
       [] { return BrimoApiHttpGet("http://h/x", 8080, -5, 3, 1, "proxy", 3128, "pw", "user"); }, 26,
       [](const auto& p) {
         HttpAccessBlock b;
         ASSERT_TRUE(HttpAccessBlock::Decode(p, &b));
         EXPECT_EQ(b.url, "http://h/x");
         // The url's port and the proxy's port, 8080 and 3128, differ so that a mix-up shows.
         EXPECT_EQ(b.port, 8080);
         EXPECT_EQ(b.timeoutMs, -1);  // a negative time-out travels as -1
         EXPECT_EQ(b.tag, 3u);
         EXPECT_EQ(b.viaProxyPage, 1u);
         EXPECT_EQ(b.proxyName, "proxy");
         EXPECT_EQ(b.proxyPort, 3128);
         // The call takes the password before the user name, the reverse of the usual order.
         EXPECT_EQ(b.password, "pw");
         EXPECT_EQ(b.userName, "user");
       }},
      {"http get, a user name without a password",
       [] { return BrimoApiHttpGet("http://h/y", 80, 100, 4, 0, nullptr, 3128, nullptr, "user"); }, 26,
       [](const auto& p) {
         HttpAccessBlock b;
         ASSERT_TRUE(HttpAccessBlock::Decode(p, &b));
         // A time-out that is not negative travels unchanged, unlike the -5 of the row before.
         EXPECT_EQ(b.timeoutMs, 100);
         EXPECT_EQ(b.proxyPort, 0);  // no proxy name, no proxy port
         EXPECT_EQ(b.userName, "");  // no password, no credentials
         EXPECT_EQ(b.password, "");
       }},
      {"http post",
       [] { return BrimoApiHttpPost("http://h/p", 80, 0, 5, 0, nullptr, 0, nullptr, nullptr, "X-A: 1", kData, 4); }, 27,
       [&](const auto& p) {
         HttpPostPayload post;
         ASSERT_TRUE(HttpPostPayload::Decode(p, &post));
         // A post carries the same block as a get, followed by its header text and body.
         EXPECT_EQ(post.block.url, "http://h/p");
         EXPECT_EQ(post.headerText, "X-A: 1");
         EXPECT_EQ(std::vector<uint8_t>(post.body.begin(), post.body.end()), data);
       }},
      {"upload of an option file", [] { return BrimoApiUploadConfig(100, kData, 4); }, 28,
       [](const auto& p) {
         UploadConfigPayload u;
         ASSERT_TRUE(UploadConfigPayload::Decode(p, &u));
         // Kind 100 is accepted while 99 is refused in the test above, so the two mark a border
         // between refused and accepted kinds.
         EXPECT_EQ(u.kind, 100u);
         EXPECT_EQ(u.data.size(), 4u);
       }},
      {"income end without a card", [] { return BrimoApiIncome(nullptr, 7, 1, "line"); }, 30,
       [](const auto& p) {
         // As with the game status, the kind becomes the command code: 0, 1 and 2 are sent as 29,
         // 30 and 31.
         IncomePayload i;
         ASSERT_TRUE(IncomePayload::Decode(p, &i));
         EXPECT_EQ(i.cardNo, CardNo{});  // 16 zero bytes
         // The highest player number accepted: 8 and -1 are refused in the test above, and the
         // next row sends 0.
         EXPECT_EQ(i.player, 7u);
         EXPECT_EQ(i.incomeLine, "line");
       }},
      {"income continue", [] { return BrimoApiIncome(kCard, 0, 2, nullptr); }, 31, [](const auto&) {}},
      {"income mode", [] { return BrimoApiSetIncomeMode(1); }, 32,
       [](const auto& p) {
         // The mode travels as four bytes, lowest first, so 1 is 1, 0, 0, 0.
         EXPECT_EQ(p, (std::vector<uint8_t>{1, 0, 0, 0}));
       }},
  };
  for (const Sent& row : table) {
    SCOPED_TRACE(row.what);
    // Fatal, because a row that sends nothing would leave the following read without a request to
    // match.
    ASSERT_EQ(row.call(), 1);
    const std::optional<Request> r = service_.NextRequest();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, row.code);
    row.check(r->payload);
    if (row.cardReply != 0) {
      // Without this reply the next card request would return 2 and send nothing. Waiting for its
      // one event makes sure the client has handled the reply before the next row calls. The block
      // holds result 1 and no data.
      ASSERT_EQ(ReplyAndWait(row.cardReply, CardReplyBlock{1, 0, 0, {}}.Encode()).size(), 1u);
    }
  }
}

}  // namespace
