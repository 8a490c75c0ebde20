// The head-up display around the fields; see play_drawing.h.
#include <algorithm>
#include <cmath>

#include "engine/beat_clock.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sprite.h"
#include "game/play_drawing.h"
#include "game/rules/play_field.h"
#include "game/play_state.h"
#include "game/shared_drawing.h"

namespace {

// Draws the gauges, markers and short effects around the two fields, placing most of them relative
// to the field's boardBox and timing them by the beat clock or by frame counters kept in
// PlayField. The meter flash, the good-press flash and the grade popup run their own clocks: a
// call advances the counter, draws, and switches the effect off once the counter runs out. They
// therefore need exactly one call per frame while shown, and a second call would make them run
// twice as fast. BeatSwingPosition turns a tick and a beat number into a height, which the moving
// bar, the press mark and the flash share so that they line up.
constexpr int kMeterSmallImage = 269;
constexpr int kMeterMiddleImage = 270;
constexpr int kMeterLargeImage = 271;
constexpr int kMeterFullImage = 272;
constexpr int kMeterFlashImage = 226;
constexpr int kMeterFlashGlowImage = 227;
constexpr int32_t kMeterFlashFrames = 12;
constexpr int kPowerFrameImage = 285;
constexpr int kPowerWindowImage = 287;
constexpr int kPowerGaugeImage = 288;
constexpr int kPowerBarImage = 289;
constexpr int kPowerMarkImage = 290;
constexpr int kGlowImage = 14;
constexpr int32_t kGoodPressFrames = 20;
constexpr int kSpeakerImage = 20;
constexpr int kWonStarImage = 16;
constexpr int kEmptyStarImage = 17;
constexpr int kGradeFirstImage = 291;
constexpr int32_t kGradePopupFrames = 29;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

uint32_t WhiteWithAlpha(int32_t alpha) { return (static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24) | 0xFFFFFFu; }

}  // namespace

// Turns the count of incoming obstacles into a row of markers, left to right. With 6 columns and
// 20 obstacles, i runs through 0 to 5 as six small markers, then 6, 12 and 18 as three middle
// ones; the last stands for a row that is only partly filled. Large markers start at 6 rows. A
// count of 0 draws nothing.
void DrawObstacleMeter(plat::gfx::Device& device, const PlayField& field) {
  const float startX = field.side == 1 ? field.boardBox.left - 32.0f : field.boardBox.left - 4.0f;
  const float y = field.boardBox.top - 14.0f;
  const int32_t n = field.attack.incomingShown;
  const int32_t c = field.columns;
  float x = startX;
  // Single obstacles up to a row, then a middle marker per row, a large one per three rows.
  for (int32_t i = 0; i < n && i < 21 * c;) {
    int image;
    float half;
    if (i < c) {
      image = kMeterSmallImage;
      half = 7.0f;
      i += 1;
    } else if (i < 6 * c) {
      image = kMeterMiddleImage;
      half = 10.0f;
      i += c;
    } else {
      image = kMeterLargeImage;
      half = 14.0f;
      i += 3 * c;
    }
    // Half the width is added before and after drawing, so markers of different sizes touch
    // without overlapping.
    x += half;
    DrawTableImage(device, image, Vec2(x, y), Vec2(1.0f, 1.0f), kWhite);
    x += half;
  }
  // Beyond 21 rows the row of markers stops growing and this image blinks over it, two frames on
  // and two off by bit 1 of stateFrames.
  if (n > 21 * c && (field.stateFrames & 2) != 0) {
    DrawTableImage(device, kMeterFullImage, Vec2(startX + 161.0f, y), Vec2(1.0f, 1.0f), kWhite);
  }
}

void DrawObstacleMeterFlash(plat::gfx::Device& device, PlayField& field) {
  if (field.meterFlashOn == 0) return;
  // The counter rises before the test, so frames 1 to 11 are drawn and the twelfth call switches
  // the flash off. The counter is not zeroed here; whoever turns the flash on must start it at 0,
  // or it ends early.
  if (++field.meterFlashFrames >= kMeterFlashFrames) {
    field.meterFlashOn = 0;
    return;
  }
  const float t = static_cast<float>(field.meterFlashFrames) / static_cast<float>(kMeterFlashFrames);
  const float startX = field.side == 1 ? field.boardBox.left - 32.0f : field.boardBox.left - 4.0f;
  const Vec2 at(startX + 161.0f, field.boardBox.top - 14.0f);
  // The flash widens towards 1.5 times while its height shrinks towards nothing; the glow grows
  // slightly and fades.
  DrawTableImage(device, kMeterFlashImage, at, Vec2(1.0f + 0.5f * t, 1.0f - t), kWhite);
  DrawTableImage(device, kMeterFlashGlowImage, at, Vec2(1.0f + 0.1f * t, 1.0f + 0.1f * t),
                 MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f - t));
}

float BeatSwingPosition(int32_t tick, int32_t beatIndex) {
  const float f = static_cast<float>(480 - std::abs(tick - 480)) / 480.0f * 0.5f;
  const float v = beatIndex % 2 == 0 ? 0.5f - f : 0.5f + f;
  return std::clamp(v, 0.0f, 1.0f);
}

namespace {

void DrawGoodPressFlash(plat::gfx::Device& device, PlayField& field, float x, float y0, float span) {
  if (field.goodPressEffect == 0) return;
  if (++field.goodPressFrames > kGoodPressFrames) {
    field.goodPressEffect = 0;
    return;
  }
  const int32_t n = field.goodPressFrames;
  const float f = static_cast<float>(n) / static_cast<float>(kGoodPressFrames);
  const Vec2 at(x, y0 + BeatSwingPosition(field.goodPressTick, field.goodPressBeat) * span);
  // The mark shrinks quickly, with scales 6, 3 and 2 on frames 1 to 3, then grows from 1.6 on
  // frame 4 to 4 on frame 20 while it fades out.
  const float s = n <= 3 ? 6.0f / static_cast<float>(n) : 3.0f * f + 1.0f;
  const int32_t a = std::clamp(static_cast<int32_t>(255.0f * (1.0f - f)), 0, 255);
  DrawTableImage(device, kPowerMarkImage, at, Vec2(s, s), WhiteWithAlpha(a));
  DrawTableImage(device, kGlowImage, at, Vec2(0.25f * s, 0.25f * s), WhiteWithAlpha(a / 2), ImageBlend::Additive);
}

}  // namespace

// The tick must belong to the beat in g_BeatClockSnapshot, since the direction of the swing comes
// from that beat's number. The gauge, window, frame and press mark shift with BumpOffset; the
// moving bar and the flash do not.
void DrawBeatPowerMeter(plat::gfx::Device& device, PlayField& field, int32_t tick) {
  const int32_t t = std::clamp(tick, 0, 959);
  const FieldBox& box = field.boardBox;
  const float x = field.side == 1 ? box.left - 16.0f : box.right + 19.0f;
  const float o = BumpOffset(field);
  const float y0 = box.top + 62.0f;
  const float span = 400.0f;  // to top + 462
  DrawTableImage(device, kPowerGaugeImage, Vec2(x, box.top + 262.0f + o), Vec2(1.0f, 1.0f), kWhite);
  DrawTableImage(device, kPowerWindowImage, Vec2(x, box.top + 262.0f + o), Vec2(1.0f, 1.0f), kWhite);
  // A negative pressTick means there is no press to mark.
  if (field.pressTick >= 0) {
    const float y = y0 + BeatSwingPosition(field.pressTick, field.pressBeatIndex) * span + o;
    DrawTableImage(device, kPowerMarkImage, Vec2(x, y), Vec2(1.0f, 1.0f), kWhite);
  }
  // Drawn after the press mark so that the frame covers it, and before the bar so that the bar
  // stays on top.
  DrawTableImage(device, kPowerFrameImage, Vec2(x, box.top + 242.0f + o), Vec2(1.0f, 1.0f), kWhite);
  const float bar = y0 + BeatSwingPosition(t, g_BeatClockSnapshot.beatIndex) * span;
  DrawTableImage(device, kPowerBarImage, Vec2(x, bar), Vec2(1.0f, 1.0f), kWhite);
  DrawGoodPressFlash(device, field, x, y0, span);
}

void DrawCentreSpeaker(plat::gfx::Device& device, int32_t tick) {
  // Shrinks from 0.85 to 0.55 over the first half of the beat, passing 0.7 at tick 240, then
  // holds. The slope takes off exactly 0.3 in 480 ticks, so the size does not jump there. A
  // negative tick gets the resting size.
  const float s = tick >= 0 && tick < 480 ? 0.85f - 0.000625f * static_cast<float>(tick) : 0.55f;
  DrawTableImage(device, kSpeakerImage, Vec2(640.0f, 460.0f), Vec2(s, s), kWhite);
}

void DrawVersusWins(plat::gfx::Device& device, int32_t side, int32_t rounds, int32_t wins) {
  for (int32_t i = 0; i < std::min(rounds, kRecordRounds); ++i) {
    // The stars run inwards from both sides: 448, 471, 494 for side 0 and 832, 809, 786 for side
    // 1.
    const float x = side == 0 ? 448.0f + 23.0f * static_cast<float>(i) : 832.0f - 23.0f * static_cast<float>(i);
    DrawTableImage(device, i < wins ? kWonStarImage : kEmptyStarImage, Vec2(x, 28.0f), Vec2(1.0f, 1.0f), kWhite);
  }
}

void DrawBeatFlashFrame(plat::gfx::Device& device) {
  // The outline is strongest on the beat and fades until the next; at tick 480 it has alpha 127
  // and width 3.5.
  const float f = 1.0f - static_cast<float>(std::clamp(g_BeatClockSnapshot.tick, 0, 959)) / 960.0f;
  const int32_t alpha = std::clamp(static_cast<int32_t>(255.0f * f), 0, 255);
  const float width = std::max(0.0f, 7.0f * f);
  DrawRectOutline(&device, RectF{0.0f, 0.0f, 1279.0f, 719.0f}, WhiteWithAlpha(alpha), width, false);
}

// Shows a grade for 29 frames; the thirtieth call clears the counter and the flag, so the next
// popup starts from the beginning.
void DrawGradePopup(plat::gfx::Device& device, PlayField& field) {
  if (field.gradePopupOn == 0) return;
  if (++field.gradePopupFrames > kGradePopupFrames) {
    field.gradePopupFrames = 0;
    field.gradePopupOn = 0;
    return;
  }
  const int32_t n = field.gradePopupFrames;
  const int32_t grade = std::clamp(field.gradePopupGrade, 0, 2);
  float alpha = 1.0f;
  // Frames 23 to 29 fade out in eighths, from 0.875 to 0.125. Before that, grades 1 and 2 fade in
  // over ten frames, while grade 0 is at full strength at once.
  if (n > 22) {
    alpha = 1.0f - static_cast<float>(n - 22) * 0.125f;
  } else if (grade != 0 && n <= 10) {
    alpha = static_cast<float>(n) / 10.0f;
  }
  // The height is rows - 2 cells above the bottom edge of the board.
  const Vec2 at(static_cast<float>(field.savedDrawX),
                field.boardBox.bottom - field.cellSize * static_cast<float>(field.rows - 2));
  DrawTableImage(device, kGradeFirstImage + grade, at, Vec2(1.0f, 1.0f), MakeColorHsva(0.0f, 0.0f, 1.0f, alpha));
}
