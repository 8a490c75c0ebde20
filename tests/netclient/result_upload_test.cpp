// The result upload in whole frames against pipe_peer as the service: the battle's
// upload (data block, then the statistics records), the stage results' sequence (a new
// best score in modes 10 and 11, then the human side's block), players without cards,
// and the network going away at any step; every record as the service took it.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "game/battle_result.h"
#include "game/stage_results.h"
#include "netclient/result_upload.h"
#include "tests/game/play_fixture.h"
#include "tests/netclient/net_game.h"

namespace {

using namespace nettest;

// A card detail record of an update request, read back from its text.
struct SentDetail {
  uint32_t pcol1 = 0, pcol2 = 0, pcol3 = 0;
  uint32_t ui1 = 0, ui2 = 0, ui3 = 0, ui4 = 0, ui5 = 0, ui6 = 0;
  int64_t bi1 = 0;
  bool operator==(const SentDetail&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SentDetail& d) {
  return out << "(" << d.pcol1 << "," << d.pcol2 << "," << d.pcol3 << ") ui1=" << d.ui1 << " ui2=" << d.ui2
             << " ui3=" << d.ui3 << " ui4=" << d.ui4 << " ui5=" << d.ui5 << " ui6=" << d.ui6 << " bi1=" << d.bi1;
}

SentDetail ReadDetail(const std::string& text) {
  pugi::xml_document doc;
  doc.load_string(text.c_str());
  const pugi::xml_node data = doc.child("root").child("data");
  SentDetail d;
  d.pcol1 = data.child("pcol1").text().as_uint();
  d.pcol2 = data.child("pcol2").text().as_uint();
  d.pcol3 = data.child("pcol3").text().as_uint();
  d.ui1 = data.child("score_ui1").text().as_uint();
  d.ui2 = data.child("score_ui2").text().as_uint();
  d.ui3 = data.child("score_ui3").text().as_uint();
  d.ui4 = data.child("score_ui4").text().as_uint();
  d.ui5 = data.child("score_ui5").text().as_uint();
  d.ui6 = data.child("score_ui6").text().as_uint();
  d.bi1 = data.child("score_bi1").text().as_llong();
  return d;
}

std::vector<uint8_t> ReadBlock(const std::string& text) {
  pugi::xml_document doc;
  doc.load_string(text.c_str());
  const std::optional<std::vector<uint8_t>> block =
      Base64Decode(doc.child("root").child("data").child("bdata").text().get(), 0);
  return block.value_or(std::vector<uint8_t>{});
}

class ResultUpload : public NetGame {
 protected:
  // Online, side 0 plays with a card whose totals are (wins, losses), and the card
  // server answers every update.
  void SetUpCard(int side, uint32_t wins, uint32_t losses) {
    Answer(LCOMMAND_CARD_UPDATE_REQUEST, "0x304",
           {{SCOMMAND_CARD_UPDATE_REPLY, CardReply(1, webapi_test::GoldenReply("card_detail.xml"))}});
    Answer(LCOMMAND_CARD_UPDATE_REQUEST, "0x308",
           {{SCOMMAND_CARD_UPDATE_REPLY, CardReply(1, BDataXml(kCard, SealedBlock({})))}});
    GetGameData().players[side].hasCard = 1;
    Live().SetPlayerCardId(side, kCard);
    CardDetail::CCardDetail totals;
    totals.score_ui1 = wins;
    totals.score_ui2 = losses;
    Manager(side).AddCardDetail(totals);
    PlayerDataBlock& block = g_PlayerDataBlocks[side];
    block.Reset();
    block.SetValue(5, wins);
    block.SetValue(6, losses);
    block.SetValue(9, 21);
    block.Seal();
  }
  // Steps the battle's upload once per frame until it is done; the frames it took.
  int RunCardUpload(int limit = 600) {
    g_NetSession.ResetCardUpload();
    for (int i = 1; i <= limit; ++i) {
      g_NetSession.StepCardUpload();
      if (g_NetSession.IsCardUploadDone()) return i;
      Frames(1);
    }
    return -1;
  }
  int RunUploadSequence(int limit = 600) {
    g_NetSession.ResetUploadSequence();
    for (int i = 1; i <= limit; ++i) {
      if (g_NetSession.StepUploadSequence()) return i;
      Frames(1);
    }
    return -1;
  }
  // The card updates the service took after `after` requests: their types and texts.
  std::vector<CardRequest> Updates(size_t after) {
    std::vector<CardRequest> out;
    for (const Request& r : RequestsOf(LCOMMAND_CARD_UPDATE_REQUEST, after)) out.push_back(ReadCardRequest(r));
    return out;
  }
  static std::vector<int32_t> Types(const std::vector<CardRequest>& requests) {
    std::vector<int32_t> out;
    for (const CardRequest& r : requests) out.push_back(r.type);
    return out;
  }
};

// The battle's upload: the data block with the card id and the shop, sealed; then the
// totals mirroring the block's counters and the tally of one win or one loss; two wins
// in a row raise the tally's wins once per upload, a loss its losses.
TEST_F(ResultUpload, TheBattleUploadSendsTheBlockThenTotalsAndTally) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  ASSERT_NO_FATAL_FAILURE(SetUpCard(0, 3, 2));
  const uint32_t now = static_cast<uint32_t>(time_->time);
  struct Round {
    uint32_t wins, losses;
    uint32_t tallyWins, tallyLosses;
  } rounds[] = {{4, 2, 1, 0}, {5, 2, 2, 0}, {5, 3, 2, 1}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.wins * 10 + round.losses);
    g_PlayerDataBlocks[0].SetValue(5, round.wins);
    g_PlayerDataBlocks[0].SetValue(6, round.losses);
    const size_t before = Requests().size();
    ASSERT_GT(RunCardUpload(), 0);
    ASSERT_TRUE(FramesUntil([&] { return Live().IsQueueEmpty(); }, 100));
    const std::vector<CardRequest> updates = Updates(before);
    ASSERT_EQ(Types(updates), (std::vector<int32_t>{0x308, 0x304, 0x304}));
    for (const CardRequest& u : updates) EXPECT_EQ(u.cardId, kCard);

    const std::vector<uint8_t> block = ReadBlock(updates[0].text);
    ASSERT_EQ(block.size(), 516u);
    PlayerDataBlock sent;
    std::memcpy(sent.bytes, block.data(), block.size());
    EXPECT_TRUE(sent.Verify());
    EXPECT_EQ(std::string(block.begin() + 68, block.begin() + 84), kCard);
    EXPECT_EQ(sent.GetValue(16), static_cast<uint32_t>(kShopId));
    EXPECT_EQ(sent.GetValue(5), round.wins);

    EXPECT_EQ(ReadDetail(updates[1].text), (SentDetail{0, 0, 0, round.wins, round.losses, 0, 21, 0, now, 0}));
    EXPECT_EQ(ReadDetail(updates[2].text), (SentDetail{0, 1, 0, round.tallyWins, round.tallyLosses, 0, 21, 0, now, 0}));
    EXPECT_TRUE(Manager(0).pendingDetails.empty());
    EXPECT_EQ(Manager(0).FindCardDetail(0, 0, 0)->score_ui1, round.wins);
    EXPECT_EQ(GetWinnerController()->GetState(0), kUploadFinished);
  }
}

// A side without a card is never marked: its step is finished at once.
TEST_F(ResultUpload, APlayerWithoutACardSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  const size_t before = Requests().size();
  EXPECT_EQ(RunCardUpload(), 1);
  EXPECT_EQ(GetWinnerController()->GetState(0), kUploadNever);
  EXPECT_EQ(GetWinnerController()->GetState(2), 0u);
  EXPECT_TRUE(Updates(before).empty());
}

// The stage results: a score above the stored best of the mode's key goes up as both
// best records, then the human side's block; a tie, or a mode without a key, sends only
// the block.
TEST_F(ResultUpload, TheStageResultsUploadANewBestThenTheBlock) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  ASSERT_NO_FATAL_FAILURE(SetUpCard(0, 3, 2));
  g_HumanSide = 0;
  g_SidePlayRecords[0].characterId = 7;
  const uint32_t now = static_cast<uint32_t>(time_->time);
  struct Case {
    int32_t mode;
    int64_t score;
    uint32_t key;  // 0: no best score is sent
  } cases[] = {{10, 5000, 1}, {10, 5000, 0}, {11, 6000, 2}, {12, 9000, 0}, {9, 9000, 0}, {13, 9000, 0}, {3, 9000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.score);
    g_GameMode = c.mode;
    g_RunResults.runScore = c.score;
    const size_t before = Requests().size();
    ASSERT_GT(RunUploadSequence(), 0);
    const std::vector<CardRequest> updates = Updates(before);
    std::vector<int32_t> want;
    if (c.key != 0) want = {0x304, 0x304};
    want.push_back(0x308);
    ASSERT_EQ(Types(updates), want);
    if (c.key != 0) {
      EXPECT_EQ(ReadDetail(updates[0].text), (SentDetail{c.key, 0, 0, 0, 0, 0, 0, 7, now, c.score}));
      EXPECT_EQ(ReadDetail(updates[1].text), (SentDetail{c.key, 1, 0, 0, 0, 0, 0, 7, now, c.score}));
    }
    // The totals and the tally were never touched by a best score.
    EXPECT_EQ(Manager(0).FindCardDetail(0, 0, 0)->score_bi1, 0);
    EXPECT_EQ(Manager(0).FindCardDetail(0, 1, 0), nullptr);
  }
}

// Only the human side's block goes up after a stage.
TEST_F(ResultUpload, TheStageResultsSendTheHumanSidesBlockOnly) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  ASSERT_NO_FATAL_FAILURE(SetUpCard(0, 1, 1));
  ASSERT_NO_FATAL_FAILURE(SetUpCard(1, 1, 1));
  g_HumanSide = 1;
  g_GameMode = 9;
  const size_t before = Requests().size();
  ASSERT_GT(RunUploadSequence(), 0);
  EXPECT_EQ(Types(Updates(before)), (std::vector<int32_t>{0x308}));
  EXPECT_EQ(GetWinnerController()->GetState(1), kUploadFinished);
}

// Offline or in the error state, every step finishes at once: the sequence is done
// within four frames and the sides are abandoned.
TEST_F(ResultUpload, OfflineEveryStepFinishesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  ASSERT_NO_FATAL_FAILURE(SetUpCard(0, 1, 1));
  g_GameMode = 10;
  g_RunResults.runScore = 100;
  ASSERT_NO_FATAL_FAILURE(
      Deliver(SCOMMAND_NW_ERROR, ServiceErrorPayload{0x2000000A}.Encode(), kBrimoEventNwError, kBrimoSlotFailed));
  ASSERT_TRUE(FramesUntil([&] { return Live().online == 0; }, 300));
  const size_t before = Requests().size();
  EXPECT_LE(RunUploadSequence(), 4);
  EXPECT_EQ(GetWinnerController()->GetState(0), kUploadAbandoned);
  EXPECT_EQ(RunCardUpload(), 1);
  EXPECT_TRUE(Updates(before).empty());
}

// The network going away in the middle: the upload under way is abandoned and the
// sequence still ends.
TEST_F(ResultUpload, TheServiceGoneMidwayAbandonsTheRest) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  ASSERT_NO_FATAL_FAILURE(SetUpCard(0, 1, 1));
  Silence(LCOMMAND_CARD_UPDATE_REQUEST, "0x308");
  NoSettle();
  g_NetSession.ResetCardUpload();
  g_NetSession.StepCardUpload();
  Frames(5);
  g_NetSession.StepCardUpload();
  EXPECT_EQ(GetWinnerController()->GetState(0), kUploadUnderWay);
  service_.Command("close");
  ASSERT_TRUE(service_.Process().WaitForLine("closed", clienttest::kPeerBoundMs).has_value());
  // The client has seen the pipe go: the frames alone wait for nothing.
  ASSERT_TRUE(SlotReads(kBrimoEventFailure, kBrimoSlotFailed));
  const bool done = FramesUntil(
      [&] {
        g_NetSession.StepCardUpload();
        return g_NetSession.IsCardUploadDone();
      },
      600);
  EXPECT_TRUE(done);
  EXPECT_EQ(GetWinnerController()->GetState(0), kUploadAbandoned);
}

// A slow card server: each update is answered 400 frames after it came, inside the
// live queue's wait for a reply, so the two players' uploads (six updates) take some
// 40 s. The battle result keeps stepping the upload while it waits, but leaves after
// 30 s with the upload still under way, and a button does not end the wait sooner.
TEST_F(ResultUpload, TheBattleResultWaitsAtMostThirtySecondsForTheUpload) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  gametest::StartGame(kModeVersus, 0);
  for (int side : {0, 1}) ASSERT_NO_FATAL_FAILURE(SetUpCard(side, 1, 1));
  for (const char* type : {"0x304", "0x308"}) ASSERT_NO_FATAL_FAILURE(Silence(LCOMMAND_CARD_UPDATE_REQUEST, type));
  NoSettle();
  constexpr int kAnswerFrames = 400;
  const size_t before = Requests().size();
  size_t answered = 0;
  int arrived = -1;
  auto slowServer = [&] {
    const std::vector<CardRequest> updates = Updates(before);
    if (updates.size() <= answered) return;
    if (arrived < 0) arrived = h_.Frame();
    if (h_.Frame() - arrived < kAnswerFrames) return;
    const std::string reply = updates[answered].type == 0x308
                                  ? CardReply(1, BDataXml(kCard, SealedBlock({})))
                                  : CardReply(1, webapi_test::GoldenReply("card_detail.xml"));
    service_.Command("reply " + std::to_string(SCOMMAND_CARD_UPDATE_REPLY) + " " + reply);
    ++answered;
    arrived = -1;
  };

  g_BattleResult = BattleResult{};
  g_PlayState = kPlayStateBattleResult;
  ASSERT_TRUE(FramesUntil([] { return g_BattleResult.resultState == 2; }, 40));
  const int waiting = h_.Frame();
  h_.Tap(0, harness::Switch::Push1, h_.Frame() + 2);
  ASSERT_TRUE(FramesUntil(
      [&] {
        slowServer();
        return g_BattleResult.resultState != 2;
      },
      2000));
  const int frames = h_.Frame() - waiting;
  EXPECT_GE(frames * 1000.0 / 60.0, kCardUploadWaitMs);
  EXPECT_LE((frames - 1) * 1000.0 / 60.0, kCardUploadWaitMs + 1.0);
  EXPECT_FALSE(g_NetSession.IsCardUploadDone());
  EXPECT_EQ(GetWinnerController()->GetState(0), kUploadUnderWay);
  // Frames run as fast as the test steps them while the service sees each update a
  // little later in wall time, so on a busy machine fewer than the 4.5 answers that
  // 1800 frames allow may come; two show the server kept answering during the wait.
  EXPECT_GE(answered, 2u) << "the server was answering all along";
  EXPECT_GT(g_NetSession.cardUploadCount, 1700u) << "the upload is stepped every frame it waits";
}

// ---------------------------------------------------------------------------------
// The new-record test
// ---------------------------------------------------------------------------------

TEST_F(ResultUpload, ANewRecordBeatsTheStoredBestOfEitherRecord) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  ASSERT_NO_FATAL_FAILURE(SetUpCard(0, 0, 0));
  g_GameMode = 10;
  g_RunResults.runScore = 500;
  EXPECT_TRUE(CWinner_BrimoController::IsNewRecord(0));  // no best stored yet
  CardDetail::CCardDetail best;
  best.pcol1 = 1;
  best.score_bi1 = 500;
  Manager(0).AddCardDetail(best);
  EXPECT_TRUE(CWinner_BrimoController::IsNewRecord(0));  // (1, 1, 0) still missing
  best.pcol2 = 1;
  Manager(0).AddCardDetail(best);
  EXPECT_FALSE(CWinner_BrimoController::IsNewRecord(0));  // a tie on both
  g_RunResults.runScore = 501;
  EXPECT_TRUE(CWinner_BrimoController::IsNewRecord(0));
  g_GameMode = 12;
  EXPECT_FALSE(CWinner_BrimoController::IsNewRecord(0));
}

}  // namespace
