// The ranking screen through whole frames: the tour after the demo (each list's top
// three rows, its length from the rows' slide rule, the title after list 11), and
// browsing from the title (pages, lists, leaving, the idle limit, a paid start).
#include "game/ranking_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/draw_listener.h"
#include "engine/image_table.h"
#include "engine/sprite.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "netclient/net_session.h"
#include "platform/gfx/gfx.h"
#include "tests/game/title_fixture.h"

namespace {

// Row r of each cached list is named "Lc-r" (c its cache list) with value r + 1, the
// last row left empty.
void FillRankings() {
  for (int k = 0; k < kRankingListCount; ++k) {
    for (int r = 0; r < kRankingCacheRows - 1; ++r) {
      RankingCacheRow& row = g_NetSession.rankingCache[k][r];
      row = RankingCacheRow{};
      row.value = r + 1;
      row.number = static_cast<uint32_t>(r % 35);
      std::snprintf(row.playerName, sizeof row.playerName, "L%d-%d", k, r);
      std::snprintf(row.tenpoName, sizeof row.tenpoName, "SHOP");
      std::snprintf(row.pref, sizeof row.pref, "PREF");
    }
  }
}

// The name the screen shows for row `row` of its list `list`.
std::u16string Name(int list, int row) {
  RankingCacheRow cached;
  g_NetSession.GetRankingRow(&cached, list, row);
  const std::string s = cached.playerName;
  return std::u16string(s.begin(), s.end());
}

void Open(bool fromTitle) {
  g_RankingScreen = RankingScreen{};
  g_RankingScreen.fromTitle = fromTitle ? 1 : 0;
  g_GamePhase = kPhaseRanking;
}

TEST(Ranking, RowSlides) {
  EXPECT_FLOAT_EQ(RankingRowSlide(0, 5, false), 0.0f);
  EXPECT_FLOAT_EQ(RankingRowSlide(0, 7, false), 0.4f);
  EXPECT_FLOAT_EQ(RankingRowSlide(1, 15, false), 1.0f);
  EXPECT_FLOAT_EQ(RankingRowSlide(0, 195, false), 0.0f);
  EXPECT_LT(RankingRowSlide(2, 206, false), 0.0f);
  EXPECT_FLOAT_EQ(RankingRowSlide(2, 205, false), 0.0f);
  EXPECT_FLOAT_EQ(RankingRowSlide(0, 5000, true), 1.0f);
}

TEST(Ranking, TourShowsEachListsTopThreeThenTheTitle) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  FillRankings();
  Open(false);
  std::vector<int> starts;
  int32_t lastList = -1;
  ASSERT_TRUE(h.RunUntil(
      [&] {
        if (g_RankingScreen.list != lastList) {
          lastList = g_RankingScreen.list;
          starts.push_back(h.Frame());
        }
        return g_GamePhase == kPhaseTitle;
      },
      12 * 300 + 100));
  ASSERT_EQ(starts.size(), 13u);  // lists 0 to 11, then 12 on the way out
  // Fade in 30 frames, the third row gone at row frame 206, fade out 60, one frame to start.
  // (The first list is seen a frame late: it was set before any frame ran.)
  for (size_t k = 2; k < starts.size(); ++k) EXPECT_EQ(starts[k] - starts[k - 1], 297) << k;
  for (int k = 0; k < kRankingListCount; ++k) {
    bool shown[4] = {};
    for (int f = starts[static_cast<size_t>(k)]; f < starts[static_cast<size_t>(k) + 1]; ++f) {
      for (int r = 0; r < 4; ++r) shown[r] |= h.FindText(f - 1, Name(k, r)) != nullptr;
    }
    EXPECT_TRUE(shown[0] && shown[1] && shown[2]) << k;
    EXPECT_FALSE(shown[3]) << k;
  }
  EXPECT_TRUE(gametest::HasCue(h.At(h.Frame() - 1), CueEvent::Music, 40));
}

TEST(Ranking, BrowsingPagesListsAndLeaving) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  FillRankings();
  Open(true);
  ASSERT_TRUE(h.RunUntil([] { return g_RankingScreen.state == 2; }, 100));
  // The lever held right: pages 0, 3, 7, ..., 95, and no further.
  std::vector<int32_t> pages{g_RankingScreen.firstRow};
  h.Hold(0, harness::Switch::Right, h.Frame() + 2, 24 * 40);
  ASSERT_TRUE(h.RunUntil(
                  [&] {
                    if (g_RankingScreen.firstRow != pages.back()) pages.push_back(g_RankingScreen.firstRow);
                    return false;
                  },
                  24 * 40 + 10) == false);
  ASSERT_EQ(pages.size(), 25u);
  EXPECT_EQ(pages[1], 3);
  EXPECT_EQ(pages[2], 7);
  EXPECT_EQ(pages.back(), 95);
  h.RunFrames(30);
  EXPECT_NE(h.FindText(h.Frame() - 1, Name(0, 98)), nullptr) << "rank 99";
  // Left from row 3 goes back to the first page.
  g_RankingScreen.firstRow = 3;
  h.Hold(0, harness::Switch::Left, h.Frame() + 2, 1);
  h.RunFrames(4);
  EXPECT_EQ(g_RankingScreen.firstRow, 0);
  // A on list 0: list 11; B on list 11: list 0.
  h.RunFrames(30);
  h.Tap(0, harness::Switch::Push1, h.Frame() + 2);
  ASSERT_TRUE(h.RunUntil([] { return g_RankingScreen.list == 11 && g_RankingScreen.state == 2; }, 200));
  h.RunFrames(30);
  h.Tap(1, harness::Switch::Push2, h.Frame() + 2);
  ASSERT_TRUE(h.RunUntil([] { return g_RankingScreen.list == 0 && g_RankingScreen.state == 2; }, 200));
  // C: the title.
  h.RunFrames(30);
  h.Tap(0, harness::Switch::Push3, h.Frame() + 2);
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 100));
  // Idle: 900 frames in, the title.
  Open(true);
  const int opened = h.Frame();
  ASSERT_TRUE(h.RunUntil([] { return g_RankingScreen.state == 3; }, 1200));
  EXPECT_EQ(h.Frame() - 1 - opened, 899);
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 100));
}

TEST(Ranking, APaidStartBeginsAGame) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  gametest::SetMoney(0, 0, 1);
  h.RunFrames(1);  // the first money is seen on the title, not over the ranking
  Open(true);
  h.Tap(0, harness::Switch::Start, h.Frame() + 40);
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase != kPhaseRanking; }, 200));
  EXPECT_EQ(g_GamePhase, kPhaseTitle);
  EXPECT_EQ(g_TitleState, kTitleModeSelect);
}

TEST(Ranking, RowsShowWinsAndEmptyPlaces) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::DropNetworkRequests();
  FillRankings();
  Open(true);
  g_RankingScreen.list = 2;
  const std::u16string emptied = Name(2, 1);
  for (auto& list : g_NetSession.rankingCache) {  // the cached row behind list 2's rank 2
    for (RankingCacheRow& row : list) {
      if (std::u16string(row.playerName, row.playerName + std::strlen(row.playerName)) == emptied) row.value = 0;
    }
  }
  h.RunFrames(80);
  const int f = h.Frame() - 1;
  EXPECT_NE(h.FindText(f, u"Win"), nullptr) << "rank 1 with 1 win";
  EXPECT_NE(h.FindText(f, u"Wins"), nullptr) << "rank 3 with 3 wins";
  EXPECT_NE(h.FindText(f, u"2"), nullptr) << "the empty place keeps its rank";
  EXPECT_EQ(h.FindText(f, emptied), nullptr);
  EXPECT_NE(h.FindText(f, u"PREF SHOP"), nullptr) << "nationwide lists show the place";
}

// Counts the sprites of one size (the tile's) after the first (the plate) and the right
// edge they reach; a runaway loop of draws ends in an exception.
class TilesDrawn final : public DrawListener {
 public:
  explicit TilesDrawn(Vec2 size) : size_(size) {}
  void OnSprite(const SpriteDraw& draw) override {
    if (++all_ > 10000) throw std::runtime_error("the row is still drawing");
    if (all_ == 1) return;
    if (draw.size.x != size_.x || draw.size.y != size_.y) return;
    ++count;
    right = std::max(right, draw.position.x + draw.size.x * draw.scale.x / 2.0f);
  }
  void OnText(const TextDraw&) override {}
  int count = 0;
  float right = -1e9f;

 private:
  Vec2 size_;
  int all_ = 0;
};

// The plate's tiles reach the right edge; with a scale that is not positive they never
// would: one is drawn and the row ends.
TEST(Ranking, RowPlateTilingWithoutAPositiveWidthDrawsOnce) {
  auto device = plat::gfx::CreateNullDevice();
  CreateSpriteObject(device.get());
  Vec2 tile;
  GetImageSize(&tile, 1649);
  ASSERT_GT(tile.x, 0.0f);
  for (const float scale : {0.75f, 0.55f, 0.0f, -0.5f}) {
    TilesDrawn tiles(tile);
    SetDrawListener(&tiles);
    EXPECT_NO_THROW(DrawRankingRow(*device, 1, 0, false, true, u"NAME", u"SHOP", u"PREF", 5, Vec2(40.0f, 226.0f),
                                   Vec2(scale, scale)))
        << scale;
    SetDrawListener(nullptr);
    if (scale > 0.0f) {
      EXPECT_GE(tiles.count, 1) << scale;
      EXPECT_GE(tiles.right, 1280.0f) << scale;
    } else {
      EXPECT_EQ(tiles.count, 1) << scale;
    }
  }
  ReleaseSpriteObject();
}

}  // namespace
