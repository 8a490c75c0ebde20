// The ranking cache of the ranking screens: the screens' list numbers onto the twelve
// lists, the row's value, number and texts by kind, a missing list read as zeros, list
// numbers of 12 and more leaving the output alone, and texts that outlive the reply they
// came from (under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>

#include "netclient/client/results_store.h"
#include "netclient/live_task.h"
#include "netclient/net_links.h"
#include "netclient/net_session.h"
#include "tests/support/temp_dir.h"

namespace {

// A ranking reply of the kind's element whose one row names its list.
std::string RankXml(const char* element, int list, uint32_t ui1, uint32_t ui4, uint32_t ui5, int64_t bi1) {
  const std::string tag = "L" + std::to_string(list);
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><") + element + "><record id=\"1\">" +
         "<player_name>" + tag + "</player_name><score_ui1>" + std::to_string(ui1) + "</score_ui1><score_ui4>" +
         std::to_string(ui4) + "</score_ui4><score_ui5>" + std::to_string(ui5) + "</score_ui5><score_bi1>" +
         std::to_string(bi1) + "</score_bi1><tenpo_name>Shop " + tag + "</tenpo_name><pref>Pref " + tag +
         "</pref></record></" + element + "></root>";
}

class RankingCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    live_ = std::make_unique<GAMEBRIMO_CLiveTask>();
    NetLinks links;
    links.liveTask = live_.get();
    SetNetLinks(links);
    session_ = std::make_unique<NetSession>();
  }
  void TearDown() override {
    SetNetLinks(NetLinks{});
    live_.reset();
    GetBrimoBase().Reset();
  }
  // Manager 0 takes list k's reply (k = 2 × variant + scope).
  void Take(int k, const std::string& reply) {
    QBBRIMO_CBase& base = GetBrimoBase();
    std::memset(base.rankingData, 0, sizeof base.rankingData);
    std::memcpy(base.rankingData, reply.data(), reply.size());
    ASSERT_TRUE(live_->managers[0].OnRanking(k / 2, k % 2)) << k;
  }
  static const char* ElementOf(int k) { return k < 4 ? "c_wins_rank" : k < 8 ? "c_score_rank" : "c_score_um_rank"; }

  testsupport::TempRoot root_;
  testsupport::ScopedEnv runDir_{"QUILLON_RUN_DIR", (root_.path() / "run").string()};
  std::unique_ptr<GAMEBRIMO_CLiveTask> live_;
  std::unique_ptr<NetSession> session_;  // the cache is large: not on the stack
};

TEST_F(RankingCache, ListNumbersMapOntoTheTwelveLists) {
  for (int k = 0; k < 12; ++k) {
    ASSERT_NO_FATAL_FAILURE(Take(k, RankXml(ElementOf(k), k, 100 + k, 200 + k, 300 + k, 0x100000000LL + k)));
  }
  session_->RefreshRankingCache();
  // Score, score UM, wins and their second variants, all shops, then this shop.
  const int listOf[12] = {4, 8, 0, 6, 10, 2, 5, 9, 1, 7, 11, 3};
  for (int n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    const int k = listOf[n];
    RankingCacheRow row;
    session_->GetRankingRow(&row, n, 0);
    EXPECT_EQ(std::string(row.playerName), "L" + std::to_string(k));
    EXPECT_EQ(std::string(row.tenpoName), "Shop L" + std::to_string(k));
    EXPECT_EQ(std::string(row.pref), "Pref L" + std::to_string(k));
    if (k < 4) {  // wins: score_ui1, and score_ui4 as the number
      EXPECT_EQ(row.value, 100 + k);
      EXPECT_EQ(row.number, static_cast<uint32_t>(200 + k));
    } else {  // score: the 64-bit score, and score_ui5
      EXPECT_EQ(row.value, 0x100000000LL + k);
      EXPECT_EQ(row.number, static_cast<uint32_t>(300 + k));
    }
  }
}

TEST_F(RankingCache, MissingListsAreZeroAndBadNumbersTouchNothing) {
  ASSERT_NO_FATAL_FAILURE(Take(4, RankXml("c_score_rank", 4, 1, 2, 3, 4)));
  session_->RefreshRankingCache();
  RankingCacheRow row;
  std::strcpy(row.playerName, "untouched");
  row.value = 77;
  session_->GetRankingRow(&row, 2, 0);  // wins, all shops: no reply yet
  EXPECT_EQ(row.value, 0);
  EXPECT_EQ(row.number, 0u);
  EXPECT_STREQ(row.playerName, "");
  session_->GetRankingRow(&row, 0, 1);  // past the one row of the score list
  EXPECT_STREQ(row.playerName, "");

  std::strcpy(row.playerName, "untouched");
  row.value = 77;
  for (const int n : {12, 13, -1}) session_->GetRankingRow(&row, n, 0);
  for (const int r : {100, -1}) session_->GetRankingRow(&row, 0, r);
  EXPECT_STREQ(row.playerName, "untouched");
  EXPECT_EQ(row.value, 77);
}

// The cached texts are copies: a later reply that replaces the manager's list frees the
// rows they came from, and reading the cache afterwards touches none of that memory.
TEST_F(RankingCache, TextsOutliveTheReplyTheyCameFrom) {
  ASSERT_NO_FATAL_FAILURE(Take(0, RankXml("c_wins_rank", 0, 1, 2, 3, 4)));
  session_->RefreshRankingCache();
  ASSERT_NO_FATAL_FAILURE(Take(0, RankXml("c_wins_rank", 99, 1, 2, 3, 4)));
  RankingCacheRow row;
  session_->GetRankingRow(&row, 2, 0);
  EXPECT_STREQ(row.playerName, "L0");
  EXPECT_STREQ(row.tenpoName, "Shop L0");
  session_->RefreshRankingCache();
  session_->GetRankingRow(&row, 2, 0);
  EXPECT_STREQ(row.playerName, "L99");
}

// A cache list holds at most 100 rows.
TEST_F(RankingCache, AFullListFillsItsHundredRows) {
  std::string records;
  for (int i = 0; i < 100; ++i) {
    records += "<record id=\"" + std::to_string(i) + "\"><player_name>P" + std::to_string(i) +
               "</player_name><score_bi1>" + std::to_string(1000 - i) + "</score_bi1></record>";
  }
  ASSERT_NO_FATAL_FAILURE(Take(8, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><c_score_um_rank>" + records +
                                      "</c_score_um_rank></root>"));
  session_->RefreshRankingCache();
  RankingCacheRow row;
  session_->GetRankingRow(&row, 1, 99);
  EXPECT_STREQ(row.playerName, "P99");
  EXPECT_EQ(row.value, 901);
}

}  // namespace
