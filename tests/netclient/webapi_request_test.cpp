// Request texts of every kind, each read back as a tree and compared with the tree the
// web API expects.
#include <functional>
#include <gtest/gtest.h>

#include "netclient/webapi_card.h"
#include "netclient/webapi_card_data.h"
#include "netclient/webapi_card_detail.h"
#include "netclient/webapi_play_record.h"
#include "netclient/webapi_ranking.h"
#include "netclient/webapi_session.h"
#include "tests/netclient/webapi_support.h"

namespace {

using webapi_test::kDeclaration;
using webapi_test::kShopInfoTree;
using webapi_test::Tree;

// One row of the request table. build gets a newly made context and returns the request text, or
// nullopt if none was built; GoldenRequests turns that text into a tree and puts kDeclaration in
// front of tree before it compares the two. what only names the row in a failure.
struct Golden {
  const char* what;
  std::function<std::optional<std::string>(ZOP::Info::CInfo*)> build;
  std::string tree;  // below the declaration
};

// The expected tree of a request made with an unchanged ShopInfo context: info comes first, then
// data. A row that alters its context has to write its info out in full instead.
std::string WithInfo(const std::string& data) { return std::string("root(") + kShopInfoTree + " " + data + ")"; }

// The controller and the text's info both come from the same context, so playerId is the only
// thing that differs between the session rows.
std::optional<std::string> Session(ZOP::Info::CInfo* info, uint32_t playerId) {
  return SessionController::CSessionController::Create(info->GetCardId(), info)->BuildRequest(playerId);
}

std::optional<std::string> CardUpdate(ZOP::Info::CInfo* info) {
  // A card as a reply brought it, sent back: the colours go back as they came.
  auto controller = CardController::CCardController::Create(info->GetCardId(), info);
  // The score of -5, the status "0101" and the three fcol values in the expected tree come from
  // card.xml through this parse; none of them is set here. A field lost on the way in or on the
  // way out would show in the comparison.
  std::unique_ptr<Card::CCard> card = controller->ParseReply(webapi_test::GoldenReply("card.xml").c_str()).model;
  // The trailing space counts: the expected player_name ends with it, so trimming the name
  // anywhere would fail the row.
  card->SetPlayerName("NO NAME ");
  return controller->UpdateRequest(card.get());
}

// Nearly every field gets a value of its own, so two columns written in each other's place would
// show in the tree.
std::optional<std::string> DetailUpdate(ZOP::Info::CInfo* info) {
  CardDetail::CCardDetail row;
  row.SetCardId("FEDCBA9876543210");  // neither is sent
  row.last_play_tenpo_id = 77;
  row.SetPcol1(0);
  row.SetPcol2(1);
  row.SetPcol3(2);
  row.score_i1 = -3;
  row.SetScoreUi1(1);
  row.SetScoreUi2(2);
  row.SetScoreUi3(3);
  row.SetScoreUi4(4);
  row.SetScoreUi5(5);
  // The largest 32-bit value must go out as 4294967295; formatted as a signed number it would read
  // -1.
  row.SetScoreUi6(4294967295u);
  // Two 32-bit halves make one 64-bit score. With every bit set it is expected as -1, so this
  // column is written as signed, unlike score_ui6 above.
  row.SetScoreBi1(0xFFFFFFFFu, 0xFFFFFFFFu);
  row.fcol1 = 7;
  row.fcol2 = 8;
  row.fcol3 = 9;
  return CardDetailController::CCardDetailController::Create(info->GetCardId(), info)->UpdateRequest(&row);
}

std::optional<std::string> CardDataUpdate(ZOP::Info::CInfo* info) {
  auto model = CardBData::CCardBData::Create();
  // This request repeats the card id inside data, taken from the model, so the model needs the id
  // as well as the controller.
  model->SetCardId(info->GetCardId());
  uint8_t block[516];
  // Since 7 is odd, i * 7 + 3 runs through all 256 byte values before it repeats, zero included,
  // so a block treated as a C string would end early. The 516 bytes are 172 groups of three, which
  // base64 turns into 172 * 4 = 688 characters without padding; the expected bdata_size is one
  // more, 689.
  for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
  model->SetBData(block, sizeof block);
  return CardBDataController::CCardBDataController::Create(info->GetCardId(), info)->UpdateRequest(model.get());
}

// Only some fields of the record are set. The expected tree still lists the others, as 0 or as
// empty text, so an update carries its columns whether or not they were filled.
std::optional<std::string> PlayRecordUpdate(ZOP::Info::CInfo* info) {
  auto record = PlayRecord::CPlayRecord::Create();
  ZOP::CopyText(record->play_time, "2024-05-01 12:34:56");
  ZOP::CopyText(record->card_id_1p, "0123456789ABCDEF");
  record->pcol1_1p = 1;
  record->score_i1_1p = -120;
  record->result = 1;
  ZOP::CopyText(record->play_detail, "battle");
  for (uint8_t i = 0; i < 100; ++i) record->play_log[i] = i;
  // The size decides how much of the log is sent. 100 bytes make 34 base64 groups, the last one
  // padded, so 34 * 4 = 136 characters and a play_log_size of 137.
  record->play_log_size = 100;
  record->record_no = 41;  // never sent
  return PlayRecordController::CPlayRecordController::Create(info->GetCardId(), info)->UpdateRequest(record.get());
}

// The rows are built during static initialisation, before any test has a context, so each takes
// its context as an argument instead of capturing one. Rows don't depend on each other. In the
// trees, name="" stands for an element without child elements and without text, and a text of more
// than 64 characters appears only as its length.
const Golden kGolden[] = {
    // Session start and end share the text; the player id is the side's number.
    {"session, player 0", [](ZOP::Info::CInfo* i) { return Session(i, 0); }, WithInfo("data(player_id=\"0\")")},
    {"session, player 1", [](ZOP::Info::CInfo* i) { return Session(i, 1); }, WithInfo("data(player_id=\"1\")")},
    {"session, player 2", [](ZOP::Info::CInfo* i) { return Session(i, 2); }, WithInfo("data(player_id=\"2\")")},

    {"card get: empty data, the card id in info",
     [](ZOP::Info::CInfo* i) { return CardController::CCardController::Create(i->GetCardId(), i)->SelectRequest(); },
     WithInfo("data=\"\"")},
    {"card register of a new model: one empty player_name",
     [](ZOP::Info::CInfo* i) {
       // The new card has scores and columns too, yet a register request carries just the name,
       // and an empty name still gets its element.
       auto card = Card::CCard::Create();
       return CardController::CCardController::Create(i->GetCardId(), i)->RegisterRequest(card.get());
     },
     WithInfo("data(player_name=\"\")")},
    {"card update of a card as its reply brought it", CardUpdate,
     WithInfo("data(player_name=\"NO NAME \" score_i1=\"-5\" achieve_status=\"0101\" fcol1=\"1\" fcol2=\"2\" "
              "fcol3=\"3\")")},

    {"card detail select of 0, 1, 2",
     [](ZOP::Info::CInfo* i) {
       // The three keys go out as pcol1, pcol2 and pcol3 in argument order. The 0 is a real key
       // and must be sent, not taken for a missing one.
       return CardDetailController::CCardDetailController::Create(i->GetCardId(), i)->SelectRequest(0, 1, 2);
     },
     WithInfo("data(pcol1=\"0\" pcol2=\"1\" pcol3=\"2\")")},
    {"card detail list",
     [](ZOP::Info::CInfo* i) {
       return CardDetailController::CCardDetailController::Create(i->GetCardId(), i)->DataRequest();
     },
     WithInfo("data=\"\"")},
    {"card detail update: 14 children, no card_id or last_play_tenpo_id", DetailUpdate,
     WithInfo("data(pcol1=\"0\" pcol2=\"1\" pcol3=\"2\" score_i1=\"-3\" score_ui1=\"1\" score_ui2=\"2\" "
              "score_ui3=\"3\" score_ui4=\"4\" score_ui5=\"5\" score_ui6=\"4294967295\" score_bi1=\"-1\" "
              "fcol1=\"7\" fcol2=\"8\" fcol3=\"9\")")},

    {"card data get",
     [](ZOP::Info::CInfo* i) {
       return CardBDataController::CCardBDataController::Create(i->GetCardId(), i)->SelectRequest();
     },
     WithInfo("data=\"\"")},
    {"card data update of the 516-byte block", CardDataUpdate,
     WithInfo("data(card_id=\"0123456789ABCDEF\" bdata=<688 chars> bdata_size=\"689\")")},

    {"play record select of number 0",
     [](ZOP::Info::CInfo* i) {
       // Number 0 is sent like any other number; leaving it out would give the tree of the list
       // request below.
       return PlayRecordController::CPlayRecordController::Create(i->GetCardId(), i)->SelectRequest(0);
     },
     WithInfo("data(record_no=\"0\")")},
    {"play record list",
     [](ZOP::Info::CInfo* i) {
       return PlayRecordController::CPlayRecordController::Create(i->GetCardId(), i)->DataRequest();
     },
     WithInfo("data=\"\"")},
    {"play record update of a 100-byte log: no record_no", PlayRecordUpdate,
     WithInfo("data(play_time=\"2024-05-01 12:34:56\" card_id_1p=\"0123456789ABCDEF\" pcol1_1p=\"1\" pcol2_1p=\"0\" "
              "pcol3_1p=\"0\" card_id_2p=\"\" pcol1_2p=\"0\" pcol2_2p=\"0\" pcol3_2p=\"0\" attribute1=\"0\" "
              "attribute2=\"0\" score_i1_1p=\"-120\" score_i1_2p=\"0\" result=\"1\" play_detail=\"battle\" "
              "play_log=<136 chars> play_log_size=\"137\")")},

    // Rankings: no context, so no info.
    {"ranking Query(0, 100, 1)",
     [](ZOP::Info::CInfo*) { return CWinsRankController::CCWinsRankController::Create()->Query(0, 100, 1u); },
     "root(data(offset=\"0\" row_count=\"100\" pcol1=\"1\"))"},
    {"ranking QueryByTenpoId(0, 100, -5, 0)",
     [](ZOP::Info::CInfo*) {
       // The shop comes before the column among the arguments but after it in the text: -5 becomes
       // tenpo_id and 0 becomes pcol1. The negative id shows that the shop number is written as
       // signed.
       return CScoreRankController::CCScoreRankController::Create()->QueryByTenpoId(0, 100, -5, 0u);
     },
     "root(data(offset=\"0\" row_count=\"100\" pcol1=\"0\" tenpo_id=\"-5\"))"},
    {"ranking Query(0, 100) after QueryByCardId: offset and row_count only",
     [](ZOP::Info::CInfo*) {
       // One controller serves both queries, so the second has to drop the card id and the three
       // columns left by the first. Otherwise they would narrow a ranking that was asked for
       // without filters.
       auto controller = CScoreUMRankController::CCScoreUMRankController::Create();
       controller->QueryByCardId(5, 10, "0123456789ABCDEF", 1u, 2u, 3u);
       return controller->Query(0, 100);
     },
     "root(data(offset=\"0\" row_count=\"100\"))"},
    {"ranking QueryByCardId: the id cut to 16, the largest column in ten digits",
     [](ZOP::Info::CInfo*) {
       // The card id is the third argument but the last element, after the three columns.
       return CWinsRankController::CCWinsRankController::Create()->QueryByCardId(0, 100, "0123456789ABCDEFGHIJ",
                                                                                 4294967295u, 0u, 7u);
     },
     "root(data(offset=\"0\" row_count=\"100\" pcol1=\"4294967295\" pcol2=\"0\" pcol3=\"7\" "
     "card_id=\"0123456789ABCDEF\"))"},
    {"ranking filters in their order",
     [](ZOP::Info::CInfo*) {
       // The filters are set in a different order from the one expected, so the order of the
       // elements must come from the controller and not from the calls. pcol1 and pcol2 are never
       // set and have to be absent, not sent as 0.
       auto controller = CWinsRankController::CCWinsRankController::Create();
       controller->SetOffset(1);
       controller->SetRowCount(2);
       controller->SetAreaId(9);
       controller->SetPrefId(-8);
       controller->SetTenpoId(7);
       controller->SetRank(6);
       controller->SetPcol3(3);
       return controller->QueryRequest();
     },
     "root(data(offset=\"1\" row_count=\"2\" pcol3=\"3\" rank=\"6\" tenpo_id=\"7\" pref_id=\"-8\" area_id=\"9\"))"},

    // The context itself.
    {"info: every bit of tenpo_id set, a 20-character card id cut to 16",
     [](ZOP::Info::CInfo* i) {
       // As a signed 32-bit number 0xFFFFFFFF is -1, which is how the tree shows it.
       i->SetTenpoId(static_cast<int32_t>(0xFFFFFFFFu));
       i->SetCardId("0123456789ABCDEFGHIJ");
       // The controller gets another card id than the context. The expected info carries the
       // context's id, so "ZZZZ" must not appear in the text.
       return SessionController::CSessionController::Create("ZZZZ", i)->DataRequest();
     },
     "root(info(card_id=\"0123456789ABCDEF\" tenpo_id=\"-1\" tenpo_name=\"Arcade Kita\" pref_name=\"\" "
     "tenpo_ip_addr=\"203.0.113.7\" local_ip_addr=\"192.168.0.10\" mac_addr=\"00-11-22-33-44-55\" "
     "game_id=\"302300\") data=\"\")"},
    {"no context: root holds data only",
     [](ZOP::Info::CInfo*) {
       // The controller still has a card id of its own here, but without a context there is no
       // info element to carry it.
       return CardController::CCardController::Create("0123456789ABCDEF", nullptr)->SelectRequest();
     },
     "root(data=\"\")"},
};

// Every row runs even when an earlier one fails, and the trace names the row.
TEST(WebApiRequestTest, GoldenRequests) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.what);
    // A new context for each row, because a row may change it: the one that sets tenpo_id to -1
    // would otherwise spoil the rows after it.
    std::unique_ptr<ZOP::Info::CInfo> info = webapi_test::ShopInfo();
    // Tree answers with a message when there is no text or it isn't XML, so such a failure shows
    // in the comparison itself.
    EXPECT_EQ(Tree(g.build(info.get())), kDeclaration + g.tree);
  }
}

// Texts travel in UTF-8, whatever the models hold in code page 932.
TEST(WebApiRequestTest, ModelTextsGoOutAsUtf8) {
  std::unique_ptr<ZOP::Info::CInfo> info = webapi_test::ShopInfo();
  info->SetTenpoName("\x83\x4C\x83\x5E\x93\x58");  // "キタ店"
  auto card = Card::CCard::Create();
  // The last byte, 0x82, opens a two-byte character whose second byte is gone. It is expected to
  // go out as "?", so that a name cut in the middle of a character still gives valid UTF-8.
  card->SetPlayerName("\x83\x50\x83\x93\x83\x5E\x82");  // "ケンタ" and half a character, cut byte-wise
  const std::optional<std::string> text =
      CardController::CCardController::Create(info->GetCardId(), info.get())->UpdateRequest(card.get());
  // Tree keeps the UTF-8 bytes as they are, so the two searches below compare the bytes that would
  // be sent.
  const std::string tree = Tree(text);
  EXPECT_NE(tree.find("tenpo_name=\"\xE3\x82\xAD\xE3\x82\xBF\xE5\xBA\x97\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("player_name=\"\xE3\x82\xB1\xE3\x83\xB3\xE3\x82\xBF?\""), std::string::npos) << tree;
}

TEST(WebApiRequestTest, WithoutDocumentNothingIsBuilt) {
  std::unique_ptr<ZOP::Info::CInfo> info = webapi_test::ShopInfo();
  auto controller = CardController::CCardController::Create(info->GetCardId(), info.get());
  // Building and parsing both work on this document. With it taken away each call must report
  // failure in its own way: false, nullopt or a null model.
  controller->SetXml(nullptr);
  EXPECT_FALSE(controller->BuildInfo());
  EXPECT_FALSE(controller->BuildData());
  EXPECT_EQ(controller->SelectRequest(), std::nullopt);
  auto card = Card::CCard::Create();
  EXPECT_EQ(controller->UpdateRequest(card.get()), std::nullopt);
  // These are complete golden replies, so the null models can only come from the missing document.
  EXPECT_EQ(controller->ParseReply(webapi_test::GoldenReply("card.xml").c_str()).model, nullptr);
  EXPECT_EQ(controller->ParseSession(webapi_test::GoldenReply("session.xml").c_str()).model, nullptr);
}

TEST(WebApiRequestTest, ControllerCardIdDefaultsAndCuts) {
  // A ranking controller is created without a card id and starts with sixteen "0" characters, not
  // with an empty text.
  auto ranking = CWinsRankController::CCWinsRankController::Create();
  EXPECT_STREQ(ranking->GetCardId(), "0000000000000000");
  // Only the first 16 of the 20 characters are kept, and a null context doesn't hinder the
  // creation.
  auto card = CardController::CCardController::Create("0123456789ABCDEFGHIJ", nullptr);
  EXPECT_STREQ(card->GetCardId(), "0123456789ABCDEF");
}

// The log's size is a field of its own: a size above the log's room sends the whole
// log and never reads past it.
TEST(WebApiRequestTest, ThePlayLogSentIsBoundedByTheLog) {
  // The full log of 16384 bytes makes 5462 base64 groups, so 21848 characters and a sent size of
  // 21849. 16385 bytes would round up to the same 5462 groups; 65535, the largest value the field
  // can hold, would come to 87381 if it weren't bounded.
  struct Case {
    uint16_t size;
    std::string sentSize;  // base64 characters and one
  } cases[] = {{100, "137"}, {16384, "21849"}, {16385, "21849"}, {65535, "21849"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::unique_ptr<ZOP::Info::CInfo> info = webapi_test::ShopInfo();
    auto record = PlayRecord::CPlayRecord::Create();
    // The whole log is filled, whatever size the case gives, so the bytes beyond play_log_size
    // aren't zero.
    for (uint32_t i = 0; i < PlayRecord::CPlayRecord::kMaxPlayLog; ++i)
      record->play_log[i] = static_cast<uint8_t>(i * 7);
    record->play_log_size = c.size;
    const std::optional<std::string> text =
        PlayRecordController::CPlayRecordController::Create(info->GetCardId(), info.get())->UpdateRequest(record.get());
    // The lines below dereference the text, so a missing one has to end the test here.
    ASSERT_TRUE(text);
    // The size is read from the raw text, from just behind the opening tag up to the next "<". The
    // search includes the closing ">" of the tag.
    const size_t open = text->find("<play_log_size>");
    ASSERT_NE(open, std::string::npos);
    const size_t from = open + std::string("<play_log_size>").size();
    EXPECT_EQ(text->substr(from, text->find('<', from) - from), c.sentSize);
  }
}

}  // namespace
