// Every image the screens draw, at the size the image table gives it times the scale it
// is drawn at, fits the screen: a row whose size disagrees with the way a screen draws it
// (a piece back drawn at a fortieth of its box, a bar stretched twenty times across the
// screen) would cover the whole picture. The scenes are those the golden pictures show
// and the attract cycle, run on the recording device with their draw logs; each image's
// largest drawn size is checked against the screen, with room for what is meant to
// overhang it (backgrounds swinging past the edges, bursts that swell).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "engine/image_table.h"
#include "engine/random.h"
#include "game/battle_result.h"
#include "game/rules/cpu_opponent.h"
#include "game/effects_pool.h"
#include "game/end_screens.h"
#include "game/join_in.h"
#include "game/rules/matching.h"
#include "game/name_entry.h"
#include "game/play_state.h"
#include "game/profile_screens.h"
#include "game/ranking_screen.h"
#include "game/ready_intro.h"
#include "game/round_end_show.h"
#include "game/select_lists.h"
#include "game/stage_results.h"
#include "game/title_scene.h"
#include "game/tutorial.h"
#include "netclient/net_session.h"
#include "platform/gfx/gfx.h"
#include "platform/text.h"
#include "tests/game/play_fixture.h"

namespace {

// Twice the screen on either axis: far more than any intended overhang.
constexpr float kLimitWidth = 2.0f * plat::gfx::kPictureWidth;
constexpr float kLimitHeight = 2.0f * plat::gfx::kPictureHeight;

struct Largest {
  float width = 0.0f, height = 0.0f;
  Vec2 scale;
  std::string scene;
};

// A screen that centres an image by a size of its own, where the table gives another.
struct SizeMismatch {
  Vec2 size;
  std::string scene;
};

class DrawnSizes {
 public:
  // Every sprite of every frame the harness recorded since the last call.
  void Collect(const harness::FrameHarness& h, const std::string& scene) {
    for (int f = next_; f < h.Frame(); ++f) {
      for (const harness::DrawEntry& e : h.Draws(f)) {
        if (e.kind != harness::DrawEntry::Kind::Sprite || e.image <= 0) continue;
        // The picture is drawn at its own pixel size (the table's), whatever size the
        // screen centres it by.
        const ImageRecord& row = g_ImageTable[e.image];
        const bool sized = row.width > 0 && row.height > 0;
        const float w = std::fabs((sized ? static_cast<float>(row.width) : e.size.x) * e.scale.x);
        const float hgt = std::fabs((sized ? static_cast<float>(row.height) : e.size.y) * e.scale.y);
        if (sized && (e.size.x != static_cast<float>(row.width) || e.size.y != static_cast<float>(row.height)) &&
            mismatches_.count(e.image) == 0) {
          mismatches_[e.image] = SizeMismatch{e.size, scene};
        }
        Largest& l = largest_[e.image];
        if (w > l.width || hgt > l.height) {
          l.width = std::max(l.width, w);
          l.height = std::max(l.height, hgt);
          l.scale = e.scale;
          l.scene = scene;
        }
      }
    }
    next_ = h.Frame();
  }
  void Reset() { next_ = 0; }
  const std::map<int, Largest>& largest() const { return largest_; }
  const std::map<int, SizeMismatch>& mismatches() const { return mismatches_; }

 private:
  int next_ = 0;
  std::map<int, Largest> largest_;
  std::map<int, SizeMismatch> mismatches_;
};

harness::Options Recording(uint32_t seed = 1) {
  harness::Options options;
  options.device = harness::DeviceKind::Recording;
  options.seed = seed;
  return options;
}

void Boot(harness::FrameHarness& h, DrawnSizes& sizes, uint32_t seed = 1) {
  sizes.Reset();
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, Recording(seed)));
  gametest::DropNetworkRequests();
  SeedGameRng(7);
}

// The start-up, the title and the CPU-against-CPU demo after it.
void AttractCycle(DrawnSizes& sizes) {
  harness::FrameHarness h;
  sizes.Reset();
  ASSERT_TRUE(h.Boot(Recording()));
  h.RunFrames(1500);
  sizes.Collect(h, "attract cycle");
}

// A versus round of two CPU sides: the count, an attack, danger, the collapse, the banners.
void CpuRound(DrawnSizes& sizes) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h, sizes, 7));
  gametest::StartCpuVersusAtTheCount(h);
  h.RunFrames(200);
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 600));
  h.RunFrames(40);
  for (int f = 0; f < 2; ++f) gametest::LayBoard(g_PlayFields[f], f);
  g_PlayFields[0].attack.incomingObstacles = 9;
  g_PlayFields[1].attack.pendingAttack = 18;
  LaunchAttackProjectiles(g_PlayFields[1]);
  h.RunFrames(60);
  gametest::RaiseColumn(g_PlayFields[1], 2, 9);
  h.RunFrames(60);
  gametest::FillToTopOut(g_PlayFields[1]);
  h.RunUntil([] { return SceneOf(g_PlayFields[1]).roundEnd.bannerState == 2; }, 400);
  h.RunFrames(30);
  sizes.Collect(h, "CPU round");
}

void ContinueAndResults(DrawnSizes& sizes) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h, sizes));
  gametest::StartGame(kModeTenStage, 0, 6);
  StartContinue();
  h.RunFrames(500);
  sizes.Collect(h, "continue");
  gametest::StartGame(kModeFiveStage, 0, 5);
  g_BattleResult = BattleResult{};
  g_BattleResult.runMatchWins = 2;
  g_BattleResult.winBonus = 10000000;
  g_PlayState = kPlayStateBattleResult;
  h.RunFrames(60);
  sizes.Collect(h, "battle result");
  gametest::StartGame(kModeTenStage, 0, 3);
  g_RunResults = RunResults{};
  g_RunResults.score = 1234567;
  g_RunResults.stagesCleared = 10;
  g_PlayState = kPlayStateResults;
  h.RunFrames(90);
  sizes.Collect(h, "stage results");
  gametest::StartGame(kModeTenStage, 0, 3);
  g_GameOver = GameOverRecord{};
  g_PlayState = kPlayStateGameOver;
  h.RunFrames(60);
  sizes.Collect(h, "game over");
}

void SkipToPlay(harness::FrameHarness& h) {
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStateIntro; }, 20));
  EnterReadyCountdown();
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 400));
}

void LessonAndJoinIn(DrawnSizes& sizes) {
  {
    harness::FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(Boot(h, sizes));
    gametest::StartGame(kModeFiveStage, 0, 2);
    ASSERT_NO_FATAL_FAILURE(SkipToPlay(h));
    for (int32_t step : {1, 2, 3, 4, 5, 6, 7, 8}) {
      SetTutorialStep(step);
      h.RunFrames(100);
    }
    sizes.Collect(h, "lesson");
  }
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h, sizes));
  gametest::StartGame(kModeTenStage, 0, 3);
  ASSERT_NO_FATAL_FAILURE(SkipToPlay(h));
  h.RunFrames(30);
  gametest::SetMoney(0, 0, 1);
  h.Tap(1, harness::Switch::Start, gametest::NextScriptable(h));
  h.RunFrames(200);
  sizes.Collect(h, "join-in");
}

void Selects(DrawnSizes& sizes) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h, sizes));
  gametest::SetCoinSetting(kCoinFreePlay);
  const int f = gametest::NextScriptable(h);
  h.Tap(0, harness::Switch::Start, f);
  h.Tap(0, harness::Switch::Right, f + 40);
  h.RunFrames(f + 120 - h.Frame());
  sizes.Collect(h, "mode select");
  gametest::OpenSelect(kModeVersus, 0, kSelectStepCharacters);
  h.RunFrames(130);
  sizes.Collect(h, "character select");
  gametest::OpenSelect(kModeFree, 0, kSelectStepSong);
  h.RunFrames(130);
  gametest::OpenSelect(kModeVersus, 0, kSelectStepSong);
  g_TitleScene.rouletteRunning = 1;
  g_TitleScene.rouletteSwitchTarget = 1000;
  h.RunFrames(130);
  sizes.Collect(h, "song select");
}

void EndScreens(DrawnSizes& sizes) {
  for (int32_t mode : {kModeFiveStage, kModeTenStage, kModeUltra}) {
    harness::FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(Boot(h, sizes));
    gametest::StartGame(mode, 0, 4);
    g_Ending = EndingRecord{};
    g_PlayStateFrames = 0;
    g_PlayState = kPlayStateEnding;
    h.RunFrames(600);
    sizes.Collect(h, "ending of mode " + std::to_string(mode));
  }
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(Boot(h, sizes));
  gametest::StartGame(kModeVersus, 0, 2);
  g_VersusProfiles = VersusProfiles{};
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStateVersusProfile;
  h.RunFrames(200);
  sizes.Collect(h, "versus profiles");
  gametest::StartGame(kModeTenStage, 0, 2);
  g_ProfileScreen = ProfileScreen{};
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStateProfile;
  h.RunFrames(200);
  sizes.Collect(h, "profile");
  g_RankingScreen = RankingScreen{};
  g_GamePhase = kPhaseRanking;
  h.RunFrames(300);
  sizes.Collect(h, "ranking");
}

TEST(ImageSizes, NoScreenDrawsAnImageFarLargerThanTheScreen) {
  DrawnSizes sizes;
  for (const auto& scene : std::initializer_list<std::function<void(DrawnSizes&)>>{
           AttractCycle, CpuRound, ContinueAndResults, LessonAndJoinIn, Selects, EndScreens}) {
    scene(sizes);
    if (HasFatalFailure()) return;
  }
  // Walk the table: every row some scene drew.
  for (int id = 1; id < kImageCount; ++id) {
    const auto it = sizes.largest().find(id);
    if (it == sizes.largest().end()) continue;
    const Largest& l = it->second;
    EXPECT_TRUE(l.width <= kLimitWidth && l.height <= kLimitHeight)
        << "image " << id << " (" << plat::Utf16ToUtf8Lossy(g_ImageTable[id].label) << ", " << g_ImageTable[id].width
        << "x" << g_ImageTable[id].height << ") drawn " << l.width << "x" << l.height << " at scale (" << l.scale.x
        << ", " << l.scale.y << ") in the " << l.scene;
  }
  for (const auto& [id, m] : sizes.mismatches()) {
    ADD_FAILURE() << "image " << id << " (" << plat::Utf16ToUtf8Lossy(g_ImageTable[id].label) << ", "
                  << g_ImageTable[id].width << "x" << g_ImageTable[id].height << ") centred as " << m.size.x << "x"
                  << m.size.y << " in the " << m.scene;
  }
}

}  // namespace
