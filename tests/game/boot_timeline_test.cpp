// The start-up phases frame by frame through the frame harness: the warning notice,
// its 90-frame fade (nothing drawn on the 90th), the logo fading in while the preload
// runs, the 90-frame fade out, then music 40, the launcher-exit word, the parade and
// the title. A board that refuses the start-up value, and no board at all, end on the
// error screen.
#include <gtest/gtest.h>

#include "cabinet/error_screen.h"
#include "engine/game_data.h"
#include "engine/sprite.h"
#include "game/phase.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "tests/support/frame_harness.h"

namespace {

using harness::BoardKind;
using harness::Cue;
using harness::DrawEntry;
using harness::FrameHarness;

constexpr int kNoticeImage = 1;
constexpr int kLogoImage = 2;

// The alpha byte the boot screen draws with for an alpha of a (white, MakeColorHsva).
uint32_t AlphaByte(float a) { return MakeColorHsva(0.0f, 0.0f, 1.0f, a) >> 24; }

bool HasMusic(const harness::FrameRecord& record, int n) {
  for (const Cue& cue : record.cues) {
    if (cue.event == CueEvent::Music && cue.n == n) return true;
  }
  return false;
}

TEST(BootTimeline, FadesThroughTheStartUpPhasesToTheTitle) {
  FrameHarness h;
  ASSERT_TRUE(h.Boot({})) << h.Error();
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 2000));

  // Frames 0 and 1: the notice at full strength, phases 0 and 1.
  for (int f : {0, 1}) {
    const DrawEntry* notice = h.FindImage(f, kNoticeImage);
    ASSERT_NE(notice, nullptr) << f;
    EXPECT_EQ(notice->position.x, 640.0f);
    EXPECT_EQ(notice->position.y, 360.0f);
    EXPECT_EQ(notice->alpha(), 255u);
  }
  EXPECT_EQ(h.At(0).phase, kPhaseLoading);
  EXPECT_EQ(h.At(1).phase, kPhaseNoticeFade);

  // Phase 2: fade n of 89 draws the notice at alpha 1 - n/90; the 90th draws nothing.
  for (int n = 1; n < 90; ++n) {
    const int f = 1 + n;
    const DrawEntry* notice = h.FindImage(f, kNoticeImage);
    ASSERT_NE(notice, nullptr) << "frame " << f;
    EXPECT_EQ(notice->alpha(), AlphaByte(1.0f - static_cast<float>(n) / 90.0f)) << "frame " << f;
    EXPECT_EQ(h.At(f).phase, kPhaseNoticeFade);
  }
  EXPECT_EQ(h.FindImage(91, kNoticeImage), nullptr);
  EXPECT_EQ(h.FindImage(91, kLogoImage), nullptr);
  EXPECT_EQ(h.At(91).phase, kPhasePreload);

  // Phase 3: the logo and "Initializing..." fade in over 60 frames while the preload
  // runs; then phase 4 fades them out over 90 frames.
  const int phase4 = h.FirstFrame([](const harness::FrameRecord& r) { return r.phase == kPhaseLogoFade; });
  ASSERT_GT(phase4, 92);
  for (int f = 92; f <= phase4; ++f) {
    const int n = f - 91;
    const DrawEntry* logo = h.FindImage(f, kLogoImage);
    ASSERT_NE(logo, nullptr) << "frame " << f;
    EXPECT_EQ(logo->position.y, 320.0f);
    EXPECT_EQ(logo->alpha(), AlphaByte(n < 60 ? static_cast<float>(n) / 60.0f : 1.0f)) << "frame " << f;
    const DrawEntry* text = h.FindText(f, u"Initializing...", 18, 4);
    ASSERT_NE(text, nullptr) << "frame " << f;
    EXPECT_EQ(text->position.y, 480.0f);
    EXPECT_EQ(text->scale.x, 0.5f);
  }
  for (int n = 1; n < 90; ++n) {
    const int f = phase4 + n;
    const DrawEntry* logo = h.FindImage(f, kLogoImage);
    ASSERT_NE(logo, nullptr) << "frame " << f;
    EXPECT_EQ(logo->alpha(), AlphaByte(1.0f - static_cast<float>(n) / 90.0f)) << "frame " << f;
  }

  // The fade's 90th frame: title music, the launcher may be asked to exit, the
  // parade, phase 5; the title draws from the next frame.
  const int end = phase4 + 90;
  EXPECT_EQ(h.At(end).phase, kPhaseTitle);
  EXPECT_EQ(h.At(end - 1).phase, kPhaseLogoFade);
  EXPECT_EQ(h.FindImage(end, kLogoImage), nullptr);
  EXPECT_TRUE(HasMusic(h.At(end), 40));
  EXPECT_EQ(h.FirstFrame([](const harness::FrameRecord& r) { return HasMusic(r, 40); }), end);
  EXPECT_EQ(GetGameData().launcherExitEnabled, 1);
  EXPECT_EQ(g_TitleParadeCharacters.size(), 35u);

  h.RunFrames(1);
  EXPECT_EQ(g_TitleState, kTitleAttract);
}

TEST(BootTimeline, WithoutABoardTheErrorScreenShowsFromTheFirstFrame) {
  harness::Options options;
  options.board = BoardKind::None;
  FrameHarness h;
  ASSERT_TRUE(h.Boot(options)) << h.Error();
  h.RunFrames(3);
  EXPECT_EQ(h.At(0).phase, kPhaseErrorScreen);
  // The screen draws its text although the start-up never reached its loading.
  EXPECT_NE(h.FindText(0, u"I/O ERROR", 18, 4), nullptr);
  EXPECT_EQ(g_CabinetErrorKind, 1);
}

TEST(BootTimeline, ABoardThatRefusesTheStartUpValueEndsOnTheErrorScreen) {
  harness::Options options;
  options.boardRefusesValue = true;
  FrameHarness h;
  ASSERT_TRUE(h.Boot(options)) << h.Error();
  h.RunFrames(4);
  EXPECT_EQ(h.At(1).phase, kPhaseNoticeFade);   // the check closes the board, the start-up goes on
  EXPECT_EQ(h.At(2).phase, kPhaseErrorScreen);  // and the break checker takes over
  EXPECT_NE(h.FindText(3, u"I/O ERROR", 18, 4), nullptr);
  // The credit task still counts under the error screen, which shows its counts.
  const harness::DrawEntry* credits = h.FindText(3, u"CREDIT(S) 0", 18, 4);
  ASSERT_NE(credits, nullptr);
  EXPECT_EQ(credits->position.y, 480.0f);
  EXPECT_NE(h.FindText(3, u"COIN(S) 0", 18, 4), nullptr);
}

}  // namespace
