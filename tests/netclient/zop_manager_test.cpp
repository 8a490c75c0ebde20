// The web-API request manager: every builder's message as the service takes it (code,
// card id, command type, the request as a tree), the ranking queries by scope, and the
// reply handlers on the results store's reply texts: what each takes, and that an
// unusable reply or a manager without its context leaves every model as it was.
#include <gtest/gtest.h>

#include <functional>

#include "netclient/client/results_store.h"
#include "netclient/zop_manager.h"
#include "tests/netclient/client_harness.h"
#include "tests/netclient/net_game.h"
#include "tests/netclient/webapi_support.h"

namespace {

using clienttest::EventLog;
using clienttest::Request;
using nettest::CardRequest;
using nettest::kCard;
using nettest::ReadCardRequest;
using webapi_test::GoldenReply;
using webapi_test::kShopInfoTree;
using webapi_test::Tree;

// Unlike the tree of a bare request, this one includes the declaration. It fits only while the
// store holds SetShop(1234) and the manager has the card id kCard.
std::string WithInfo(const std::string& data) {
  return std::string(webapi_test::kDeclaration) + "root(" + kShopInfoTree + " " + data + ")";
}

// What the certification and the network replies left in the results store, as the
// context of every request carries it.
void SetShop(int32_t storeNumber) {
  // The texts are the ones ShopInfo uses, so requests built from the store can be compared with
  // kShopInfoTree. The game id is not set here, although the expected info contains it.
  QBBRIMO_CBase& base = GetBrimoBase();
  // The number is the part that tests vary: 1234 matches the expected info, and 0 stands for a
  // shop not certified yet.
  base.storeInfo.storeNumber = storeNumber;
  std::snprintf(base.storeInfo.name, sizeof base.storeInfo.name, "%s", "Arcade Kita");
  std::snprintf(base.globalAddress, sizeof base.globalAddress, "%s", "203.0.113.7");
  std::snprintf(base.adapterInfo.address, sizeof base.adapterInfo.address, "%s", "192.168.0.10");
  std::snprintf(base.adapterInfo.mac, sizeof base.adapterInfo.mac, "%s", "00-11-22-33-44-55");
}

// ---------------------------------------------------------------------------------
// Builders, as the service sees them
// ---------------------------------------------------------------------------------

class ManagerRequests : public clienttest::ConnectedClientTest {
 protected:
  // The order matters. The store is reset before SetShop, which would otherwise be undone.
  // SetCardId gives the manager the context without which its builders fail.
  void SetUp() override {
    ConnectedClientTest::SetUp();
    ASSERT_TRUE(service_.AutoReply());
    GetBrimoBase().Reset();
    SetShop(1234);
    manager_.SetCardId(kCard);
  }
  // The store is shared by the whole process, so it is emptied again to keep this shop out of the
  // next test.
  void TearDown() override {
    GetBrimoBase().Reset();
    ConnectedClientTest::TearDown();
  }
  // Sends with the builder and takes the request off the service, once its automatic
  // reply has ended the card request's wait.
  std::optional<Request> Sent(const std::function<int()>& send) {
    // The count is taken before sending. The automatic reply may arrive at once, and a count taken
    // later could already include it, leaving the wait below to look for an event that never
    // comes.
    const size_t seen = EventLog::Get().Count();
    // A builder that refuses or fails puts nothing on the pipe, so there is no request to wait
    // for. The tests assert that a value came back.
    if (send() != kZopSent) return std::nullopt;
    std::optional<Request> request = service_.NextRequest();
    // Only when the reply has been logged is the card request over, so the next send doesn't meet
    // one that is still waiting.
    EventLog::Get().WaitForCount(seen + 1, 5000);
    return request;
  }

  // One manager serves all rows of a test, so whatever a row leaves in it is there for the next.
  GAMEBRIMO_CZOPManager manager_;
};

TEST_F(ManagerRequests, EachBuilderSendsItsMessageTypeAndTree) {
  // The name is set before any row runs. Card update must send it, while register must send an
  // empty name even though the card has one.
  manager_.card.SetPlayerName("NO NAME ");
  // This pending detail is what the card detail update row sends: pcol2 of 1 and score_ui1 of 3,
  // the rest 0. The card detail get row asks for the keys 0, 1 and 2 and takes nothing from it.
  CardDetail::CCardDetail pending;
  pending.pcol2 = 1;
  pending.score_ui1 = 3;
  manager_.pendingDetails.push_back(pending);
  // code is the message code on the pipe and type the command type inside the message. Several
  // commands share one code: the session rows and all the gets travel as
  // LCOMMAND_CARD_SELECT_REQUEST and differ only in type.
  struct Case {
    const char* what;
    std::function<int()> send;
    uint32_t code;
    int32_t type;
    // In the session rows player_id is the side plus one: side 0 gives 1, side 1 gives 2, and -1,
    // for no side, gives 0. In the card data update the block is empty, so bdata_size is 0
    // characters and one, and the card_id inside data is the model's own, still empty, while info
    // carries kCard.
    std::string tree;
  } cases[] = {
      {"session start, side 0", [&] { return manager_.SendSession(0, 0); }, LCOMMAND_CARD_SELECT_REQUEST, 0x191,
       WithInfo("data(player_id=\"1\")")},
      {"session end, side 1", [&] { return manager_.SendSession(1, 1); }, LCOMMAND_CARD_SELECT_REQUEST, 0x192,
       WithInfo("data(player_id=\"2\")")},
      {"session end of the start-up, no side", [&] { return manager_.SendSession(1, -1); },
       LCOMMAND_CARD_SELECT_REQUEST, 0x192, WithInfo("data(player_id=\"0\")")},
      {"register", [&] { return manager_.SendRegister(); }, LCOMMAND_CARD_INSERT_REQUEST, 0x203,
       WithInfo("data(player_name=\"\")")},
      {"card get", [&] { return manager_.SendCardGet(); }, LCOMMAND_CARD_SELECT_REQUEST, 0x103, WithInfo("data=\"\"")},
      {"card detail get", [&] { return manager_.SendCardDetailGet(); }, LCOMMAND_CARD_SELECT_REQUEST, 0x104,
       WithInfo("data(pcol1=\"0\" pcol2=\"1\" pcol3=\"2\")")},
      {"card detail list get", [&] { return manager_.SendCardDetailListGet(); }, LCOMMAND_CARD_SELECT_REQUEST, 0x105,
       WithInfo("data=\"\"")},
      {"card data get", [&] { return manager_.SendCardDataGet(); }, LCOMMAND_CARD_SELECT_REQUEST, 0x108,
       WithInfo("data=\"\"")},
      {"play record get", [&] { return manager_.SendPlayRecordGet(); }, LCOMMAND_CARD_SELECT_REQUEST, 0x106,
       WithInfo("data(record_no=\"0\")")},
      {"play record list get", [&] { return manager_.SendPlayRecordListGet(); }, LCOMMAND_CARD_SELECT_REQUEST, 0x107,
       WithInfo("data=\"\"")},
      {"card update", [&] { return manager_.SendCardUpdate(); }, LCOMMAND_CARD_UPDATE_REQUEST, 0x303,
       WithInfo("data(player_name=\"NO NAME \" score_i1=\"0\" achieve_status=\"\" fcol1=\"0\" fcol2=\"0\" fcol3=\"0\")")},
      {"card detail update of the oldest pending", [&] { return manager_.SendCardDetailUpdate(); },
       LCOMMAND_CARD_UPDATE_REQUEST, 0x304,
       WithInfo("data(pcol1=\"0\" pcol2=\"1\" pcol3=\"0\" score_i1=\"0\" score_ui1=\"3\" score_ui2=\"0\" "
                "score_ui3=\"0\" score_ui4=\"0\" score_ui5=\"0\" score_ui6=\"0\" score_bi1=\"0\" fcol1=\"0\" "
                "fcol2=\"0\" fcol3=\"0\")")},
      {"card data update", [&] { return manager_.SendCardDataUpdate(); }, LCOMMAND_CARD_UPDATE_REQUEST, 0x308,
       WithInfo("data(card_id=\"\" bdata=\"\" bdata_size=\"1\")")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Request> request = Sent(c.send);
    // The request is dereferenced below, so a row that sent nothing ends the test here.
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->code, c.code);
    const CardRequest card = ReadCardRequest(*request);
    // The card id also stands in the message itself, outside the request text, and has to be the
    // same card there.
    EXPECT_EQ(card.cardId, kCard);
    EXPECT_EQ(card.type, c.type);
    EXPECT_EQ(Tree(card.text), c.tree);
  }
  // A card get forgets the last result first: an earlier login's cannot leak into this one.
  manager_.cardResult = 1;
  // cardResult is preset to 1 so that the 0 expected afterwards can only come from the send.
  ASSERT_TRUE(Sent([&] { return manager_.SendCardGet(); }).has_value());
  EXPECT_EQ(manager_.cardResult, 0);
  // A session kind other than start or end sends nothing.
  EXPECT_EQ(manager_.SendSession(2, 0), kZopRefused);
}

// The shop's ranking names the store of the certification, 0 before one; the ranking
// of all shops names none.
TEST_F(ManagerRequests, RankingQueriesByScopeAndStore) {
  // The argument of the Send functions is the scope: 0 for all shops, 1 for this shop. The two
  // wins variants share the type 4116 and differ in pcol1, 0 for the first and 1 for the second.
  struct Case {
    const char* what;
    std::function<int()> send;
    int32_t shop;
    int32_t type;
    // Expected as 0 in every row, even for a certified shop: the shop is named by tenpo_id inside
    // the request text, not by this field of the message.
    int32_t storeId;
    std::string tree;
  } cases[] = {
      {"wins, all shops", [] { return SendWinsRanking(0); }, 1234, 4116, 0,
       "root(data(offset=\"0\" row_count=\"100\" pcol1=\"0\"))"},
      {"wins second variant, this shop, not certified", [] { return SendWinsRanking2(1); }, 0, 4116, 0,
       "root(data(offset=\"0\" row_count=\"100\" pcol1=\"1\" tenpo_id=\"0\"))"},
      {"score, this shop", [] { return SendScoreRanking(1); }, 1234, 4120, 0,
       "root(data(offset=\"0\" row_count=\"100\" pcol1=\"0\" tenpo_id=\"1234\"))"},
      {"score UM second variant, all shops", [] { return SendScoreUMRanking2(0); }, 1234, 4125, 0,
       "root(data(offset=\"0\" row_count=\"100\" pcol1=\"1\"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The store number must be in place before the send. With 0 the shop's ranking still sends
    // tenpo_id, as "0", so it doesn't turn into the ranking of all shops.
    SetShop(c.shop);
    const std::optional<Request> request = Sent(c.send);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->code, LCOMMAND_RANKING_DATA_REQUEST);
    const std::vector<uint8_t>& p = request->payload;
    // The fixed fields lie in front of the text, so a payload at least this long can be read at
    // both offsets below.
    ASSERT_GE(p.size(), RankingDataPayload::kTextOffset);
    EXPECT_EQ(pipewire::GetI32(&p[RankingDataPayload::kCommandTypeOffset]), c.type);
    EXPECT_EQ(pipewire::GetI32(&p[RankingDataPayload::kStoreIdOffset]), c.storeId);
    // The text runs to the end of the payload. Zero bytes behind it belong to the message and not
    // to the XML, so they are taken off before parsing.
    std::string text(p.begin() + RankingDataPayload::kTextOffset, p.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // Ranking requests carry no info element, so the tree is built from the declaration alone and
    // not with WithInfo.
    EXPECT_EQ(Tree(text), std::string(webapi_test::kDeclaration) + c.tree);
  }
}

// ---------------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------------

void SetCardReply(const std::string& text) {
  QBBRIMO_CBase& base = GetBrimoBase();
  // The whole buffer is cleared first; otherwise a short reply would be followed by the rest of a
  // longer one from before.
  std::memset(base.cardData, 0, sizeof base.cardData);
  // A reply longer than kDataSize is cut, so the copy stays inside the buffer.
  std::memcpy(base.cardData, text.data(), std::min<size_t>(text.size(), QBBRIMO_CBase::kDataSize));
}
// Ranking replies have a buffer of their own: Fill uses this one for OnRanking and SetCardReply
// for the other handlers. A test that runs both kinds must set both.
void SetRankingReply(const std::string& text) {
  QBBRIMO_CBase& base = GetBrimoBase();
  std::memset(base.rankingData, 0, sizeof base.rankingData);
  std::memcpy(base.rankingData, text.data(), std::min<size_t>(text.size(), QBBRIMO_CBase::kDataSize));
}

// Everything the handlers may change, as one text.
std::string Models(const GAMEBRIMO_CZOPManager& m) {
  // Two of these texts are compared to show that a handler changed nothing, so a model left out
  // here could change unnoticed. A new model, or a field that a handler writes, belongs in this
  // text.
  std::string out = std::string(m.session.card_id) + "|" + m.session.session_id + "|" + m.card.card_id + "|" +
                    m.card.player_name + "|" + std::to_string(m.card.score_i1) + "|";
  if (m.details) {
    for (uint32_t i = 0; i < m.details->GetCount(); ++i) {
      const CardDetail::CCardDetail* d = m.details->GetAt(i);
      out += std::to_string(d->pcol1) + "," + std::to_string(d->pcol2) + "," + std::to_string(d->pcol3) + ":" +
             std::to_string(d->score_ui1) + ";";
    }
  } else {
    // No list and an empty list are different states, so a handler that merely created an empty
    // one would show.
    out += "(no details)";
  }
  out += "|pending " + std::to_string(m.pendingDetails.size()) + "|bdata ";
  const std::string block(reinterpret_cast<const char*>(m.cardData.GetBData()), m.cardData.GetBDataSize());
  // The block goes in as its size and a hash, which notices a changed byte without putting binary
  // data into a failure message.
  out += std::to_string(block.size()) + ":" + std::to_string(std::hash<std::string>{}(block));
  out += std::string("|") + m.playRecord.play_time + "," + std::to_string(m.playRecord.record_no) + "|";
  out += m.playRecords ? std::to_string(m.playRecords->GetCount()) : std::string("(no records)");
  for (int k = 0; k < kRankingLists; ++k) {
    // "-" marks a ranking that was never loaded, as against one loaded with 0 rows. The name in
    // the first row tells apart two lists of equal length.
    out += "|" + (m.HasRanking(k) ? std::to_string(m.GetRankingCount(k)) : std::string("-"));
    if (const ScoreRank::CScoreRank* first = m.GetRankingRow(k, 0)) out += std::string(":") + first->GetPlayerName();
  }
  return out;
}

// The handlers read their replies from the results store, so this fixture fills the store directly
// and needs no connected client.
class ManagerReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes first because it would wipe the shop set on the next line. SetCardId then gives
    // the manager the context that its handlers need.
    GetBrimoBase().Reset();
    SetShop(1234);
    manager_.SetCardId(kCard);
  }
  // The store outlives the test, and the last reply put there must not reach the next one.
  void TearDown() override { GetBrimoBase().Reset(); }

  // A manager whose every model holds something, from the golden replies.
  void Fill() {
    const std::pair<const char*, std::function<bool()>> replies[] = {
        {"session.xml", [&] { return manager_.OnSession(); }},
        {"card.xml", [&] { return manager_.OnCard(); }},
        {"card_detail_list.xml", [&] { return manager_.OnCardDetailList(); }},
        {"card_bdata.xml", [&] { return manager_.OnCardData(); }},
        {"play_record.xml", [&] { return manager_.OnPlayRecord(); }},
        {"play_record_list.xml", [&] { return manager_.OnPlayRecordList(); }},
    };
    // All these handlers read the same buffer, so each reply is stored right before its own
    // handler runs. A failed ASSERT leaves only Fill and not the test, which is why callers wrap
    // it in ASSERT_NO_FATAL_FAILURE.
    for (const auto& [file, handle] : replies) {
      SetCardReply(GoldenReply(file));
      ASSERT_TRUE(handle()) << file;
    }
    for (int variant = 0; variant < 6; ++variant) {
      static const char* const kFiles[] = {"c_wins_rank.xml", "c_score_rank.xml", "c_score_um_rank.xml"};
      // Two variants share a file: 0 and 1 read the wins reply, 2 and 3 the score reply, 4 and 5
      // the score UM reply.
      SetRankingReply(GoldenReply(kFiles[variant / 2]));
      // The same reply is taken for both scopes, which makes 6 * 2 = 12 ranking calls in all.
      for (int scope = 0; scope < 2; ++scope) ASSERT_TRUE(manager_.OnRanking(variant, scope));
    }
    // Pending details don't come from a reply. Two are added by hand so that one dropped by
    // mistake shows in the count that Models gives.
    manager_.pendingDetails.resize(2);
  }

  GAMEBRIMO_CZOPManager manager_;
};

TEST_F(ManagerReplies, UsableRepliesFillTheModels) {
  // The values checked below stand in the golden replies, so a change to those files has to be
  // followed here.
  ASSERT_NO_FATAL_FAILURE(Fill());
  EXPECT_STREQ(manager_.session.session_id, "7f3a9c21e4b85d06");
  EXPECT_EQ(manager_.card.score_i1, -5);
  ASSERT_TRUE(manager_.details);
  EXPECT_GT(manager_.details->GetCount(), 1u);
  EXPECT_GT(manager_.cardData.GetBDataSize(), 0);
  EXPECT_EQ(manager_.playRecord.record_no, 40u);
  ASSERT_TRUE(manager_.playRecords);
  // Every list has to be loaded after the calls in Fill, so a ranking added without a reply of its
  // own would fail here.
  for (int k = 0; k < kRankingLists; ++k) EXPECT_TRUE(manager_.HasRanking(k)) << k;
}

// A reply that says nothing usable (not well-formed, no record of the kind, another
// kind's record) changes no model, whatever the handler.
TEST_F(ManagerReplies, AnUnusableReplyLeavesEveryModel) {
  // The models are filled first because on an empty manager a handler that clears its model before
  // parsing would go unnoticed.
  ASSERT_NO_FATAL_FAILURE(Fill());
  const std::string before = Models(manager_);
  const std::pair<const char*, std::function<bool()>> handlers[] = {
      {"session", [&] { return manager_.OnSession(); }},
      {"card", [&] { return manager_.OnCard(); }},
      {"card detail", [&] { return manager_.OnCardDetail(); }},
      {"card detail list", [&] { return manager_.OnCardDetailList(); }},
      {"card data", [&] { return manager_.OnCardData(); }},
      {"play record", [&] { return manager_.OnPlayRecord(); }},
      {"play record list", [&] { return manager_.OnPlayRecordList(); }},
      {"card detail update", [&] { return manager_.OnCardDetailUpdate(); }},
      {"wins ranking", [&] { return manager_.OnWinsRanking(0); }},
      {"score ranking", [&] { return manager_.OnScoreRanking2(1); }},
      {"score UM ranking", [&] { return manager_.OnScoreUMRanking(1); }},
  };
  // In turn: an empty reply, plain text, XML that breaks off, and two well-formed documents
  // without a record that any handler knows.
  const char* const garbage[] = {"", "card", "<root><card>", "<?xml version=\"1.0\"?><root><other/></root>",
                                 "<root><c_nothing_rank/><nothing/></root>"};
  for (const char* reply : garbage) {
    // Both buffers get the reply because the list of handlers mixes card and ranking ones. Without
    // the second call the ranking handlers would read the good reply that Fill left behind.
    SetCardReply(reply);
    SetRankingReply(reply);
    for (const auto& [what, handle] : handlers) {
      SCOPED_TRACE(std::string(what) + " <- " + reply);
      EXPECT_FALSE(handle());
      // The models are compared after each handler and not once at the end, so the trace names the
      // handler and the reply that changed something.
      EXPECT_EQ(Models(manager_), before);
    }
  }
}

TEST_F(ManagerReplies, AManagerWithoutContextNeitherSendsNorTakes) {
  // This manager never gets SetCardId, unlike the one in the fixture, and so it has no context.
  GAMEBRIMO_CZOPManager fresh;
  const std::function<int()> builders[] = {
      [&] { return fresh.SendSession(0, 0); },       [&] { return fresh.SendRegister(); },
      [&] { return fresh.SendCardGet(); },           [&] { return fresh.SendCardDetailGet(); },
      [&] { return fresh.SendCardDetailListGet(); }, [&] { return fresh.SendCardDataGet(); },
      [&] { return fresh.SendPlayRecordGet(); },     [&] { return fresh.SendPlayRecordListGet(); },
      [&] { return fresh.SendCardUpdate(); },        [&] { return fresh.SendCardDetailUpdate(); },
      [&] { return fresh.SendCardDataUpdate(); },    [&] { return fresh.SendPlayRecordUpdate(); },
  };
  // Without a context the answer is kZopFailed, which differs from the kZopRefused given for an
  // unknown session kind.
  for (const auto& send : builders) EXPECT_EQ(send(), kZopFailed);
  // The same text is accepted in Fill, so the refusal below comes from the missing context and not
  // from the reply.
  SetCardReply(GoldenReply("card.xml"));
  EXPECT_FALSE(fresh.OnCard());
  EXPECT_STREQ(fresh.card.card_id, "");
  SetCardReply(GoldenReply("session.xml"));
  EXPECT_FALSE(fresh.OnSession());
  EXPECT_FALSE(fresh.session.IsValid());
  // The card id of such a manager is an empty text and not a null pointer.
  EXPECT_STREQ(fresh.GetCardId(), "");
}

// A detail reply with known keys overwrites that record in place; with new keys it is
// appended; with no list yet a list is made for it.
TEST_F(ManagerReplies, DetailRepliesMergeInPlaceAppendOrStartAList) {
  SetCardReply(GoldenReply("card_detail.xml"));  // keys (0, 1, 2), score_ui1 10
  // The manager has no list yet, so this first reply makes one with a single record.
  ASSERT_TRUE(manager_.OnCardDetail());
  ASSERT_TRUE(manager_.details);
  ASSERT_EQ(manager_.details->GetCount(), 1u);

  // The list is rebuilt with the keys (5, 0, 0), (0, 1, 2) and (6, 0, 0). The known record sits in
  // the middle, so that overwriting it in place differs from removing it and adding it at the end.
  CardDetail::CCardDetail first;
  first.pcol1 = 5;
  manager_.details->RemoveAll();
  manager_.AddCardDetail(first);
  CardDetail::CCardDetail same;
  same.pcol1 = 0;
  same.pcol2 = 1;
  same.pcol3 = 2;
  same.score_ui1 = 99;
  manager_.AddCardDetail(same);
  CardDetail::CCardDetail last;
  last.pcol1 = 6;
  manager_.AddCardDetail(last);

  // The store still holds the reply set at the top, so calling the handler again merges the same
  // record a second time.
  ASSERT_TRUE(manager_.OnCardDetail());
  ASSERT_EQ(manager_.details->GetCount(), 3u);
  EXPECT_EQ(manager_.details->GetAt(1)->score_ui1, 10u);  // in place
  // This field was never set in the record added by hand, so its value shows that the whole record
  // is taken over and not only score_ui1.
  EXPECT_EQ(manager_.details->GetAt(1)->score_ui6, 4294967295u);
  EXPECT_EQ(manager_.details->GetAt(2)->pcol1, 6u);

  // Now only (5, 0, 0) is left. The keys of the reply match nothing, and the record goes to the
  // end.
  manager_.details->RemoveAll();
  manager_.AddCardDetail(first);
  ASSERT_TRUE(manager_.OnCardDetail());
  ASSERT_EQ(manager_.details->GetCount(), 2u);  // appended
  EXPECT_EQ(manager_.details->GetAt(1)->pcol3, 2u);
}

// An update reply removes exactly one pending detail, the oldest.
TEST_F(ManagerReplies, AnUpdateReplyDropsTheOldestPendingDetail) {
  // pcol1 numbers the details in the order they were added, so the two that remain show which one
  // went.
  for (uint32_t n : {1u, 2u, 3u}) {
    CardDetail::CCardDetail d;
    d.pcol1 = n;
    manager_.pendingDetails.push_back(d);
  }
  // The reply carries the keys (0, 1, 2), which none of the pending details has. The first is
  // dropped for its position and not because its keys match.
  SetCardReply(GoldenReply("card_detail.xml"));
  ASSERT_TRUE(manager_.OnCardDetailUpdate());
  ASSERT_EQ(manager_.pendingDetails.size(), 2u);
  EXPECT_EQ(manager_.pendingDetails[0].pcol1, 2u);
  EXPECT_EQ(manager_.pendingDetails[1].pcol1, 3u);
}

TEST_F(ManagerReplies, ResetCardKeepsSessionDataAndRankings) {
  // Everything has to hold something first, or the empty fields below would prove nothing about
  // the reset.
  ASSERT_NO_FATAL_FAILURE(Fill());
  manager_.ResetCard();
  EXPECT_STREQ(manager_.card.card_id, "");
  EXPECT_STREQ(manager_.GetPlayerName(), "");
  // The list itself is gone, not just emptied, so code that runs after a reset has to check
  // details before using it.
  EXPECT_FALSE(manager_.details);
  EXPECT_TRUE(manager_.pendingDetails.empty());
  EXPECT_TRUE(manager_.session.IsValid());
  EXPECT_GT(manager_.cardData.GetBDataSize(), 0);
  // Counting from 0, 11 is the last of the twelve rankings that Fill loads, six variants in two
  // scopes.
  EXPECT_TRUE(manager_.HasRanking(11));
}

}  // namespace
