// The stage background and the overlays; see stage_background.h.
//
// Index:
//   background and dimming
//   the tempo meter
//   the beat lane
//   shared services
#include "game/stage_background.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/beat_clock.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/game_setup.h"
#include "game/rules/korvasel_effects.h"
#include "game/rules/play_field.h"
#include "game/play_state.h"
#include "game/shared_drawing.h"
#include "game/rules/triplet.h"

namespace {

// Draws the play scene's backdrop, darkening, metronome and beat lanes, and moves some game state
// on while doing so. DrawDimmingOverlay shifts a brightness history, DrawTempoMeter clears the
// tempo plate's change flag, and DrawBeatLane consumes the field's press mark and updates its
// press window. Skipping or repeating one of these calls therefore changes more than the picture.
// The meter, the lanes and BeatPulse take the tick from g_BeatClockSnapshot, limited to 0..959 so
// that their curves stay within one beat.
constexpr int kDimFrames = 60;
constexpr int kTempoBaseImage = 339;
constexpr int kNeedleImage = 340;
constexpr int kWeightImage = 337;
constexpr int kWeightLitImage = 338;
constexpr int kPlateImage = 341;
constexpr int kPressFlashImage = 336;
constexpr int kJudgementLineImage = 352;
constexpr int kSideColumnImage = 356;
constexpr int kSideColumnTiles = 12;
constexpr int kTempoFont = 19;
// Width in pixels of the slice of the caption texture that shows on the plate; longer captions
// scroll through it.
constexpr float kCaptionWindow = 113.0f;
constexpr uint32_t kLaneMarkColour = 0xFF141414u;
// Pixels to the right, indexed by the image's distance from kLaneFirstImage and added with the
// same sign on both sides.
constexpr float kLaneMarkShift[kLaneMarks] = {0.0f, 0.0f, 16.0f, 19.0f, 19.0f};  // images 342..346
constexpr float kLaneCentre[2] = {140.0f, 1140.0f};
constexpr double kFlashSeconds = 0.6;

// The brightness of the last 60 drawn frames, newest first; for the whole run.
float g_DimHistory[kDimFrames];

const uint32_t kWhite = 0xFFFFFFFFu;

Vec2 ImageSize(int image) {
  Vec2 size;
  return *GetImageSize(&size, image);
}

// The point turned by `degrees` about the centre, counter-clockwise on the screen as
// the sprites turn.
Vec2 TurnAbout(const Vec2& point, const Vec2& centre, float degrees) {
  // The tables are indexed in tenths of a degree, so finer parts are cut off. The remainder keeps
  // the sign of the angle, hence the correction below for negative ones.
  int32_t a = static_cast<int32_t>(degrees * 10.0f) % kTrigSteps;
  if (a < 0) a += kTrigSteps;
  const float c = g_CosTable[a];
  const float s = g_SinTable[a];
  const float dx = point.x - centre.x;
  const float dy = point.y - centre.y;
  // The signs suit a y axis that points down: a point 10 below the centre, turned by 90 degrees,
  // lands 10 to its right.
  return Vec2(centre.x + dx * c + dy * s, centre.y - dx * s + dy * c);
}

}  // namespace

// =================================================================================
// Background and dimming
// =================================================================================

void DrawStageBackground(plat::gfx::Device& device, float alpha, int32_t skin) {
  // Each skin is a run of consecutive images, the top piece first and the four tiles after it. A
  // skin outside the range falls back to the nearest valid one, so −1 draws skin 0.
  const int first = kFirstSkinImage + kImagesPerSkin * std::clamp(skin, 0, kSkinCount - 1);
  const uint32_t colour = MakeColorHsva(0.0f, 0.0f, 1.0f, alpha);
  const Vec2 kTiles[4] = {{512.0f, 256.0f}, {1152.0f, 256.0f}, {512.0f, 640.0f}, {1152.0f, 640.0f}};
  for (int i = 0; i < 4; ++i) DrawTableImage(device, first + 1 + i, kTiles[i], Vec2(1.0f, 1.0f), colour);
  DrawTableImage(device, first, Vec2(640.0f, 83.5f), Vec2(1.0f, 1.0f), colour);
}

float GetDimFactor(const PlayField& field) {
  // The floor is reached at a chain of 10; longer chains darken no further.
  return std::max(0.7f, 1.0f - 0.03f * static_cast<float>(field.chainCount));
}

void DrawDimmingOverlay(plat::gfx::Device& device) {
  // The ranges overlap and the destination lies later, so the copy has to run from the back; a
  // forward copy would spread the newest value over the whole history.
  std::copy_backward(g_DimHistory, g_DimHistory + kDimFrames - 1, g_DimHistory + kDimFrames);
  if (g_PlayState == kPlayStateReady) {
    // Filling the whole history holds the overlay at alpha 0.5 with no fade-in. Once play starts,
    // the 0.5 entries are pushed out one per frame: after 30 frames without chains the average is
    // 0.75 and the alpha 0.25.
    std::fill(std::begin(g_DimHistory), std::end(g_DimHistory), 0.5f);
  } else if (g_PlayState == kPlayStatePlay) {
    // The darker of the two fields decides for the whole picture.
    g_DimHistory[0] = std::min(GetDimFactor(g_PlayFields[0]), GetDimFactor(g_PlayFields[1]));
  } else {
    g_DimHistory[0] = 1.0f;
  }
  float sum = 0.0f;
  for (float v : g_DimHistory) sum += v;
  const float alpha = 1.0f - sum / static_cast<float>(kDimFrames);
  if (alpha <= 0.0f) return;
  VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f},
                        MakeColorHsva(0.0f, 0.0f, 0.0f, std::min(alpha, 1.0f)), false);
}

// =================================================================================
// The tempo meter
// =================================================================================

namespace {

// Angle in degrees: 180 at rest, otherwise swinging between 135 and 225 once per beat, with the
// direction alternating by phase.
float NeedleAngle(int32_t t) {
  const BeatClock& clock = g_BeatClockSnapshot;
  if (clock.running == 0) return 180.0f;
  const float rising = 135.0f + 90.0f * static_cast<float>(t) / 960.0f;
  const float falling = 225.0f - 90.0f * static_cast<float>(t) / 960.0f;
  // A tick below the remembered one means the beat has wrapped while the phase is still the old
  // one, so the opposite swing applies. In phase 1 the needle falls to about 135 at tick 959; at
  // tick 10 rising gives 135.9 and carries on from there, whereas falling would jump to 224.
  const bool early = t < g_BeatDisplay.rememberedTick;
  switch (g_BeatDisplay.phase) {
    case 1: return early ? rising : falling;
    case 2: return early ? falling : rising;
    default: return 180.0f;
  }
}

// During play this is the clock's own tempo. Otherwise it comes from the timing row of the current
// stage's song, or is 0 when the song has no row.
double ShownTempo(bool playing) {
  if (playing) return g_BeatClockSnapshot.bpm;
  const int32_t song = GetSongForStage(g_GameMode, g_StageIndex);
  if (song < 0 || song >= kSongTimingRows) return 0.0;
  return g_SongTimingTable[song].bpm;
}

void DrawTempoText(plat::gfx::Device& device, float plateY, double tempo) {
  const BeatDisplayCycle& cycle = g_BeatDisplay;
  const SongCaptionSize& caption = g_PlayBlock.globals.run.songCaption;
  if (cycle.cycleState == 1) {
    // Step 0 holds the start of the caption, step 1 scrolls it over 300 frames and later steps
    // hold its end. A caption 213 wide has 100 to travel, so frame 150 shows it from pixel 50.
    const float q = cycle.step == 0   ? 0.0f
                    : cycle.step == 1 ? std::min(1.0f, static_cast<float>(cycle.frames) / 300.0f)
                                      : 1.0f;
    // A caption narrower than the window gives a negative distance; the lower limit of 0 keeps it
    // still.
    const float left = std::max(0.0f, q * (caption.textWidth - kCaptionWindow));
    const plat::gfx::IntRect source{static_cast<int>(left), 0, static_cast<int>(left + kCaptionWindow),
                                    static_cast<int>(caption.textHeight)};
    DrawSpriteRect(&device, g_SongCaptionTexture.get(), Vec2(kCaptionWindow, caption.textHeight), source,
                   Vec2(640.0f, plateY - 4.0f), Vec2(1.0f, 1.0f), kWhite, false);
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "BPM%d\n", static_cast<int>(tempo));
  char16_t wide[32];
  WidenAscii(text, wide, 32);
  DrawText(&device, kTempoFont, wide, Vec2(643.0f, plateY - 4.0f), Vec2(0.5f, 0.5f), Vec2(0.0f, 0.0f), false,
           0xFF000000u, 4, true);
}

}  // namespace

void DrawTempoMeter(plat::gfx::Device& device) {
  const int32_t t = std::clamp(g_BeatClockSnapshot.tick, 0, 959);
  const bool playing = g_PlayState == kPlayStatePlay;
  // Half the image height is added because images are placed by their centre; the top edge stays
  // at 565 whatever the size.
  const float y0 = 565.0f + ImageSize(kTempoBaseImage).y / 2.0f;
  const Vec2 pivot(640.0f, y0 + 42.0f);
  DrawTableImage(device, kTempoBaseImage, Vec2(640.0f, y0), Vec2(1.0f, 1.0f), kWhite);

  const float a = NeedleAngle(t);
  DrawSpriteRotated(&device, ImageTexture(kNeedleImage), ImageSize(kNeedleImage), pivot, a, Vec2(1.0f, 1.0f),
                    Vec2(0.5f, 0.5f), kWhite, false, false);

  // The weight sits higher on the needle the slower the song.
  const int weight = playing && (g_PlayFields[0].pressWindowOn != 0 || t < 384) ? kWeightLitImage : kWeightImage;
  const float p = std::max(1.0f, 1.4f - static_cast<float>(t) / 960.0f);
  const double tempo = ShownTempo(playing);
  // Limits the height of the weight: 40 puts it at y = 593, 220 at 633 and 400 at 673, before
  // turning. A tempo of 0 from ShownTempo therefore sits at the top, while the text still prints
  // the unlimited value.
  const auto b = static_cast<float>(std::clamp(tempo, 40.0, 400.0));
  // The needle's resting angle is 180 but the weight is placed upright, so the difference is what
  // turns it along with the needle.
  const Vec2 at = TurnAbout(Vec2(640.0f, (b - 40.0f) / 360.0f * 80.0f + 593.0f), pivot, a - 180.0f);
  DrawSpriteRotated(&device, ImageTexture(weight), ImageSize(weight), at, a - 180.0f, Vec2(p, p), Vec2(0.5f, 0.5f),
                    MakeColorHsv(0.0f, 0.0f, p), false, false);

  const float plateY = 572.0f - ImageSize(kPlateImage).y / 2.0f;
  float plateScale = 1.0f;
  if (g_BeatDisplay.changed != 0) {
    plateScale = std::max(1.0f, 1.2f - 0.5f * static_cast<float>(t) / 960.0f);
    // The flag stays set until the pulse has shrunk to normal size at tick 384. A change flagged
    // later in the beat is cleared at once and shows no pulse.
    if (plateScale <= 1.0f) g_BeatDisplay.changed = 0;
  }
  DrawTableImage(device, kPlateImage, Vec2(640.0f, plateY), Vec2(plateScale, plateScale), kWhite);
  DrawTempoText(device, plateY, tempo);
}

// =================================================================================
// The beat lane
// =================================================================================

void DrawBeatLaneIfShown(plat::gfx::Device& device, PlayField& field, int32_t style) {
  // Leaving the lane out also leaves out its bookkeeping: for styles 0 and 1 this path neither
  // clears pressMark nor updates the press window.
  if (style != 0 && style != 1) DrawBeatLane(device, field);
}

namespace {

void DrawPressFlash(plat::gfx::Device& device, PlayField& field) {
  const double now = g_Stopwatches[kStopwatchGeneral].GetElapsed();
  // A new press restarts a flash that is still running. A start time of 0 stands for no flash.
  if (field.pressMark == 1) field.pressFlashStart = now;
  if (field.pressFlashStart <= 0.0) return;
  const double e = now - field.pressFlashStart;
  if (e >= kFlashSeconds) {
    field.pressFlashStart = 0.0;
    return;
  }
  // Grows and fades together: 0.3 seconds in, the image is at scale 4 and alpha 0.5.
  const auto f = static_cast<float>(e / kFlashSeconds);
  DrawTableImage(device, kPressFlashImage,
                 Vec2(static_cast<float>(field.savedDrawX), static_cast<float>(field.savedDrawY)),
                 Vec2(8.0f * f, 8.0f * f), MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f - f));
}

void DrawLaneMarks(plat::gfx::Device& device, int32_t side, int32_t t) {
  const BeatLane& lane = g_BeatLanes[side];
  const float s = std::max(1.0f, 1.2f - 0.5f * static_cast<float>(t) / 960.0f);
  for (int i = 0; i < std::clamp(lane.count, 0, kLaneMarks); ++i) {
    const LaneMark& mark = lane.marks[i];
    const float c = 375.0f - ImageSize(mark.image).y / 2.0f;
    const float d = mark.y - c;
    // 577600 is 760 squared, so this is the horizontal distance from the circle's centre at the
    // mark's height. The limit of 0 avoids the root of a negative number for a mark beyond the
    // circle.
    const float arc = std::sqrt(std::max(0.0f, 577600.0f - d * d));
    const int shift = mark.image - kLaneFirstImage;
    const float dx = shift >= 0 && shift < kLaneMarks ? kLaneMarkShift[shift] : 0.0f;
    // At the circle's middle arc is 760, which gives x = 140 on the left and 1140 on the right,
    // the two lane centres.
    const float x = side == 0 ? arc - 620.0f + dx : 1900.0f - arc + dx;
    DrawTableImage(device, mark.image, Vec2(x, mark.y), Vec2(s, s), kLaneMarkColour);
  }
}

// The window in which a press counts as a hit (the outer 20 % of each beat either side).
void StepPressWindow(PlayField& field, int32_t t) {
  int32_t g = 0;
  if (g_BeatClockSnapshot.running != 0) {
    const float off = std::fabs(static_cast<float>(t) / 960.0f - 0.5f);
    // Grades the current moment from 20 on the beat down to 1 halfway between beats: tick 96 gives
    // 17. A stopped clock leaves it at 0.
    g = std::clamp(static_cast<int32_t>(off * 2.0f * 20.0f + 1.0f), 0, 20);
  }
  if (g >= kGradeHit) {
    field.pressWindowOn = 1;
    if (GradePress() >= kGradePerfect) field.pressWindowFrames = 0;
  } else {
    field.pressWindowOn = 0;
  }
  // Runs after the reset above too, so a frame graded perfect ends with 2 and the count grows by 2
  // per call from there.
  field.pressWindowFrames += 2;
}

}  // namespace

void DrawBeatLane(plat::gfx::Device& device, PlayField& field) {
  const int32_t side = field.side == 1 ? 1 : 0;
  const int32_t t = std::clamp(g_BeatClockSnapshot.tick, 0, 959);
  DrawPressFlash(device, field);
  const float centre = kLaneCentre[side];
  DrawTableImage(device, kJudgementLineImage, Vec2(side == 0 ? centre - 48.0f : centre + 48.0f, 360.0f),
                 Vec2(side == 0 ? 1.0f : -1.0f, 1.0f), kWhite);
  DrawLaneMarks(device, side, t);
  // Cleared after DrawPressFlash has read it; left set, it would restart the flash on each frame.
  field.pressMark = 0;
  const Vec2 tile = ImageSize(kSideColumnImage);
  for (int i = 0; i < kSideColumnTiles; ++i) {
    const float y = tile.y / 2.0f + tile.y * static_cast<float>(i);
    DrawTableImage(device, kSideColumnImage, Vec2(side == 0 ? tile.x / 2.0f : 1280.0f - tile.x / 2.0f, y),
                   Vec2(side == 0 ? 1.0f : -1.0f, 1.0f), kWhite);
  }
  StepPressWindow(field, t);
}

// =================================================================================
// Shared services
// =================================================================================

void ClearBalanceGauge() { g_PlayBlock.balance = BalanceGauge{}; }

float BeatPulse(float value) {
  const int32_t t = std::clamp(g_BeatClockSnapshot.tick, 0, 959);
  // Folds the second half of the beat onto the first, so ticks 120 and 840 both give 120 and half
  // the value. The root makes the drop steepest right after the beat.
  const int32_t d = t <= 480 ? t : 960 - t;
  return value * (1.0f - std::sqrt(static_cast<float>(d) / 480.0f));
}
