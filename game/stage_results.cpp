// The stage results; see stage_results.h.
//
//   RunStageResults       the screen's steps, then its drawing
//   DrawRunTallyPanel     the right-hand panel of the tallies
#include "game/stage_results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/format.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/end_screens.h"
#include "game/play_drawing.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/rules/score.h"
#include "game/shared_drawing.h"
#include "netclient/net_session.h"
#include "platform/log.h"

// Runs the results screen after a run as a sequence of steps held in g_RunResults. Each call of
// RunStageResults adds to the step's time and frame count, acts on the current step and then draws
// the screen with a slide-in progress e from 0 to 1. The result upload is stepped from here too,
// one step per frame while the results show and during the fade. At the end Finish frees the
// images, hands over to the continue or the ending and resets the record, so no result can be read
// from it afterwards.
RunResults g_RunResults;

namespace {

enum : int32_t { kStart = 0, kEntrance = 1, kShowing = 2, kFadeOut = 3, kDone = 4 };

// The entrance and the fade are counted in frames, the waiting in milliseconds.
constexpr int32_t kEntranceFrames = 20;
constexpr int32_t kFadeFrames = 120;
constexpr float kLeaveAfterMs = 5000.0f;
constexpr int32_t kSeDecided = 42;

const Vec2 kNoFit(0.0f, 0.0f);

uint32_t White(float alpha = 1.0f) { return MakeColorHsva(0.0f, 0.0f, 1.0f, alpha); }

void DrawImage(plat::gfx::Device& device, int image, const Vec2& at, uint32_t colour) {
  Vec2 size;
  GetImageSize(&size, image);
  DrawSprite(&device, ImageTexture(image), size, at, Vec2(1.0f, 1.0f), colour, false, false);
}

void DrawAscii(plat::gfx::Device& device, int font, const char* text, const Vec2& at, const Vec2& scale,
               uint32_t colour, int anchor) {
  // Holds 127 characters and the terminator; WidenAscii cuts anything longer.
  char16_t wide[128];
  WidenAscii(text, wide, 128);
  DrawText(&device, font, wide, at, scale, kNoFit, false, colour, anchor, true);
}

void DrawThousands(plat::gfx::Device& device, int64_t value, const Vec2& at, const Vec2& scale, uint32_t colour) {
  std::u16string text;
  FormatThousands(&text, value, false, false);
  DrawText(&device, 18, text.c_str(), at, scale, kNoFit, false, colour, 5, true);
}

bool HumanPressedAbc() {
  // Guards the array access. With no valid human side no press is reported, and the screen leaves
  // by its timer.
  if (g_HumanSide < 0 || g_HumanSide > 1) return false;
  const ButtonRecord& b = g_SideButtons[g_HumanSide];
  return b.entries[kButton1].pressed != 0 || b.entries[kButton2].pressed != 0 || b.entries[kButton3].pressed != 0;
}

// Clears both counters so that each step measures from its own beginning; the limits in
// RunStageResults rely on that.
void EnterStep(int32_t step) {
  g_RunResults.elapsedMs = 0.0f;
  g_RunResults.frames = 0;
  g_RunResults.state = step;
}

// The upload steps once per frame until done. It is not waited for beyond
// kResultUploadWaitMs: a live task that never finishes must not hold the cabinet on this
// screen. Its requests stay queued.
bool UploadDoneOrGivenUp() {
  if (!g_NetSession.IsUploadSequenceDone()) g_NetSession.StepUploadSequence();
  // Asked again after stepping, so an upload that finishes in this very frame counts at once.
  return g_NetSession.IsUploadSequenceDone() || g_RunResults.elapsedMs >= kResultUploadWaitMs;
}

// The record is reset last because continueAfter is still needed to choose the way out.
void Finish() {
  ReleaseResultImages();
  if (g_RunResults.continueAfter != 0) {
    StartContinue();
  } else {
    // The ending's record and the frame count are cleared before the state changes, so the ending
    // begins from zero.
    g_Ending = EndingRecord{};
    g_PlayStateFrames = 0;
    g_PlayState = kPlayStateEnding;
  }
  g_RunResults = RunResults{};
}

void DrawBonusPlate(plat::gfx::Device& device, float x, float y, const char* label, int32_t count, int64_t bonus,
                    uint32_t colour) {
  DrawImage(device, 1635, Vec2(x, y), White());
  char text[128];
  std::snprintf(text, sizeof text, "%s x %d BONUS = ", label, count);
  DrawAscii(device, 18, text, Vec2(x - 200.0f, y), Vec2(0.36f, 0.4f), colour, 3);
  DrawThousands(device, bonus, Vec2(x + 200.0f, y), Vec2(0.5f, 0.5f), colour);
}

// e places the moving parts: from 0 to 1 the bonus plates go from x = −256 to 210, the tally
// panel's left edge from 1280 to 416 and the title from −520 to 280. Later images cover earlier
// ones, so the fade's black rectangle has to come last.
void DrawResults(plat::gfx::Device& device, float e) {
  static constexpr float kQuarters[4][2] = {{512, 256}, {1152, 256}, {512, 640}, {1152, 640}};
  for (int k = 0; k < 4; ++k) DrawImage(device, 1631 + k, Vec2(kQuarters[k][0], kQuarters[k][1]), White());
  // Cut down to a whole 255th: e = 0.25 gives 63 / 255.
  DrawImage(device, 1584, Vec2(202.0f, 264.0f), White(std::trunc(255.0f * e) / 255.0f));
  // Brightens from half to full grey; at e = 1 the sum is 256, which the minimum brings back to
  // 255.
  const float grey = static_cast<float>(std::min(255, 128 + static_cast<int>(128.0f * e))) / 255.0f;
  const uint32_t base = MakeColorHsva(0.0f, 0.0f, grey, 1.0f);
  DrawImage(device, 1582, Vec2(202.0f, 510.0f), base);
  // A side outside the range still has to select a record, so −1 shows the character of side 0.
  const int32_t human = std::clamp(g_HumanSide, 0, kPlayFieldSlots - 1);
  DrawCharacterPortrait(device, g_SidePlayRecords[human].characterId, 7, Vec2(202.0f, 440.0f), Vec2(2.0f, 2.0f), base,
                        false);
  const RunResults& r = g_RunResults;
  const float plateX = 466.0f * e - 256.0f;
  DrawBonusPlate(device, plateX, 588.0f, "STAGE", r.stagesCleared, r.stageBonus,
                 MakeColorHsva(180.0f, 1.0f, 1.0f, 1.0f));
  DrawBonusPlate(device, plateX, 660.0f, "COMBO", r.totalStreak, r.streakBonus, MakeColorHsva(120.0f, 1.0f, 1.0f, 1.0f));
  DrawRunTallyPanel(device, 1280.0f - 864.0f * e);
  DrawImage(device, 1639, Vec2(800.0f * e - 520.0f, 68.0f), White());
  if (r.state == kFadeOut) {
    VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f},
                          MakeColorHsva(0.0f, 0.0f, 0.0f, static_cast<float>(r.frames) / kFadeFrames), false);
  }
}

}  // namespace

void RunStageResults(plat::gfx::Device& device) {
  RunResults& r = g_RunResults;
  r.elapsedMs += g_FrameTime.deltaMs;
  ++r.frames;
  if (r.state == kStart) {
    LoadResultImages(&device);
    PlaySe(kSeDecided);
    // Set directly rather than through EnterStep, so the frame just counted belongs to the
    // entrance, which begins in this same call.
    r.state = kEntrance;
  }
  // Steps other than the entrance draw with everything in its final place.
  float e = 1.0f;
  switch (r.state) {
    case kEntrance: {
      const float s = static_cast<float>(r.frames) / kEntranceFrames;
      // Squaring makes the slide start slowly and speed up: halfway through the 20 frames the
      // parts have covered a quarter of their way.
      e = s * s;
      if (r.frames >= kEntranceFrames) {
        // Rewinds the upload before the showing step, whose first frame starts stepping it.
        g_NetSession.ResetUploadSequence();
        EnterStep(kShowing);
      }
      break;
    }
    case kShowing:
      // The upload test has to stand first: it does the stepping, and behind the button test it
      // would run only on a press or after the time limit. Until it succeeds, a press has no
      // effect; after that, a press leaves at once and otherwise the screen goes at 5 seconds.
      if (UploadDoneOrGivenUp() && (HumanPressedAbc() || r.elapsedMs >= kLeaveAfterMs)) {
        if (!g_NetSession.IsUploadSequenceDone()) {
          plat::DebugLog("results: the result upload has not finished after %d s; the screen goes on\n",
                         static_cast<int>(kResultUploadWaitMs / 1000.0f));
        }
        EnterStep(kFadeOut);
      }
      break;
    case kFadeOut:
      // An upload that was given up still gets its steps while the picture darkens.
      if (!g_NetSession.IsUploadSequenceDone()) g_NetSession.StepUploadSequence();
      if (r.frames >= kFadeFrames) {
        EnterStep(kDone);
        // Skips the drawing, so the last fade frame shown is number 119 at alpha 119 / 120. The
        // next call runs Finish and draws nothing either, which keeps DrawResults from using
        // released images.
        return;
      }
      break;
    case kDone: Finish(); return;
    default: return;
  }
  DrawResults(device, e);
}

// Everything hangs on x, the panel's left edge, so the caller can slide it in as one piece.
void DrawRunTallyPanel(plat::gfx::Device& device, float x) {
  DrawTallyFrame(device, x);
  const RunResults& r = g_RunResults;
  const uint32_t white = White();
  const uint32_t yellow = MakeColorHsva(60.0f, 1.0f, 1.0f, 1.0f);
  char text[64];
  auto row = [&](float y, const char* label, uint32_t colour) {
    DrawAscii(device, 18, label, Vec2(x + 112.0f, y), Vec2(1.0f, 1.0f), colour, 3);
  };
  // Prints whatever text holds at the time of the call, so the buffer has to be filled just
  // before.
  auto value = [&](float y, uint32_t colour) {
    DrawAscii(device, 18, text, Vec2(x + 768.0f, y), Vec2(1.0f, 1.0f), colour, 5);
  };
  row(84.0f, "SCORE", white);
  DrawThousands(device, r.score, Vec2(x + 768.0f, 84.0f), Vec2(1.0f, 1.0f), white);
  row(134.0f, "TIME", white);
  std::u16string time;
  FormatDuration(&time, r.seconds, 0, 2, 2, 3);
  DrawText(&device, 18, time.c_str(), Vec2(x + 768.0f, 134.0f), Vec2(1.0f, 1.0f), kNoFit, false, white, 5, true);
  const struct {
    float y;
    const char* label;
    int32_t count;
  } counts[] = {{184.0f, "BEST", r.perfectCount},
                {234.0f, "GOOD", r.goodCount},
                {284.0f, "BAD", r.missCount},
                {334.0f, "MAX COMBO", r.maxStreak},
                {384.0f, "MAX DELETED", r.bestErase}};
  for (const auto& c : counts) {
    row(c.y, c.label, white);
    std::snprintf(text, sizeof text, "%d", c.count);
    value(c.y, white);
  }
  DrawTallyRule(device, x, 434.0f);
  std::snprintf(text, sizeof text, "CONTINUE x %d", r.continues);
  // Drawn before the rate is formatted, because both use the same buffer.
  row(484.0f, text, yellow);
  std::snprintf(text, sizeof text, "= %1.1f", r.continueRate);
  value(484.0f, yellow);
  DrawTallyRule(device, x, 534.0f);
  DrawTallyFinal(device, x, r.runScore);
}

// ---------------------------------------------------------------------------------
// Panels shared with the battle statistics
// ---------------------------------------------------------------------------------

void DrawTallyFrame(plat::gfx::Device& device, float x) {
  VQMLineDrawSquareFill(&device, RectF{x, 0.0f, x + 10.0f, 720.0f}, White(), false);
  // The right edge is fixed at 1280, so the black area widens as x moves left and covers what was
  // drawn there before.
  VQMLineDrawSquareFill(&device, RectF{x + 10.0f, 0.0f, 1280.0f, 720.0f}, MakeColorHsva(0.0f, 0.0f, 0.0f, 1.0f), false);
}

void DrawTallyRule(plat::gfx::Device& device, float x, float y) {
  // x + 440 is the middle between the labels at x + 112 and the values at x + 768.
  DrawAscii(device, 18, "------------------------------", Vec2(x + 440.0f, y), Vec2(1.0f, 1.0f), White(), 4);
}

// The score comes in as an argument rather than from g_RunResults, so the panel can show the final
// score of another record.
void DrawTallyFinal(plat::gfx::Device& device, float x, int64_t finalScore) {
  DrawAscii(device, 18, "FINAL SCORE", Vec2(x + 102.0f, 584.0f), Vec2(1.25f, 1.25f),
            MakeColorHsva(30.0f, 1.0f, 1.0f, 1.0f), 3);
  DrawThousands(device, finalScore, Vec2(x + 778.0f, 659.0f), Vec2(1.5f, 1.5f), MakeColorHsva(0.0f, 1.0f, 1.0f, 1.0f));
}
