// The ending (play state 12): the best stage's music, the mode's picture, the credits
// and the closing notice, then the game over. See end_screens.h.
//
//   RunEnding           the steps, then the drawing
//   particles           the jewel fountain of modes 10 and 11
//   GetDancePose        the thirteen dancers of mode 11
//   DrawStaffRoll       the credits along the foot of the picture
#include <algorithm>
#include <cmath>

#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/end_screens.h"
#include "game/game_setup.h"
#include "game/play_drawing.h"
#include "game/play_state.h"
#include "game/shared_drawing.h"

// Plays the ending as a small state machine over g_Ending: set-up, running, fade to black, a black
// pause, then the hand-over to the game over. RunEnding counts the frame, advances the current
// step and then draws from the same record. The drawing also feeds back: when DrawStaffRoll finds
// the credits gone, DrawEnding sets rollDone, and the next step moves the closing notice instead.
// The notice reaching its place, or the start button, begins the fade. Ten-stage and ultra modes
// get the animated picture with rays and particles, the others four still images.
EndingRecord g_Ending;

namespace {

enum : int32_t { kStart = 0, kRunning = 1, kFadeOut = 2, kBlack = 3 };

constexpr int32_t kFadeInFrames = 40;
constexpr int32_t kFadeOutFrames = 180;
constexpr int32_t kBlackFrames = 90;
constexpr int32_t kSeDecided = 42;
constexpr float kRollGap = 80.0f;
constexpr float kRollY = 660.0f;

uint32_t White() { return MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f); }

// turn is a fraction of a full circle and must not be negative, as only the upper end of the index
// is limited. The tables hold a circle in 3600 steps of a tenth of a degree, so 0.25 reads entry
// 899, just short of 90 degrees.
float Cos(float turn) { return g_CosTable[std::min(static_cast<int>(turn * 3599.0f), 3599)]; }
float Sin(float turn) { return g_SinTable[std::min(static_cast<int>(turn * 3599.0f), 3599)]; }
// Frame 50 of a period of 200 gives 0.25; the result stays below 1, then wraps to 0.
float Turn(int32_t t, int32_t period) { return static_cast<float>(t % period) / static_cast<float>(period); }

// ---------------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------------

int32_t StagesOfRun() {
  if (g_GameMode == kModeFiveStage) return 5;
  // At least one stage, even when the free mode reports none.
  if (g_GameMode == kModeFree) return std::max(FreeModeStages(), 1);
  return kRecordStages;
}

// The earliest stage with the run's highest stage score.
int32_t BestStage() {
  const SidePlayRecord& record = g_SidePlayRecords[std::clamp(g_HumanSide, 0, 1)];
  int32_t best = 0;
  for (int32_t s = 1; s < StagesOfRun(); ++s) {
    // Only a strictly higher score replaces the best, so 500, 900, 900 gives index 1.
    if (record.stageScore[s] > record.stageScore[best]) best = s;
  }
  return best;
}

void Begin(plat::gfx::Device& device) {
  // This also zeroes the frame RunEnding has just counted, so the first picture is drawn at frame
  // 0, fully covered by the fade-in.
  g_Ending = EndingRecord{};
  // The lights start out of step: the first at 0 and rising, the second at 16 and falling, so they
  // do not swing as a pair.
  g_Ending.swing[1] = 16.0f;
  g_Ending.swingUp[0] = 1;
  LoadEndingImages(&device);
  const int32_t best = BestStage();
  // Indexed by the best stage counted from 0: the first stage plays track 4, the fifth track 5.
  // The other staged modes use the stage number itself.
  static constexpr int32_t kFiveStageMusic[5] = {4, 3, 2, 1, 5};
  if (g_GameMode == kModeFiveStage) {
    PlayBgm(kFiveStageMusic[std::min(best, 4)]);
  } else if (g_GameMode == kModeFree) {
    PlayBgm(1);
  } else {
    PlayBgm(best + 1);
  }
  g_Ending.state = kRunning;
}

bool AnyAbcHeld() {
  const ButtonRecord& b = g_AllButtons;
  return b.entries[kButton1].held != 0 || b.entries[kButton2].held != 0 || b.entries[kButton3].held != 0;
}

void SwingLights() {
  for (int i = 0; i < 2; ++i) {
    float& swing = g_Ending.swing[i];
    if (g_Ending.swingUp[i] != 0) {
      swing += 0.2f;
      // Pinning the angle to the limit before turning round keeps the swing within -20..20; one
      // sweep from end to end takes about 200 frames.
      if (swing > 20.0f) {
        swing = 20.0f;
        g_Ending.swingUp[i] = 0;
      }
    } else {
      swing -= 0.2f;
      if (swing < -20.0f) {
        swing = -20.0f;
        g_Ending.swingUp[i] = 1;
      }
    }
  }
}

void Animate() {
  EndingRecord& e = g_Ending;
  if (g_GameMode == kModeTenStage || g_GameMode == kModeUltra) {
    StepEndingParticles(g_GameMode);
    e.rayAngle += 0.5f;
    if (e.rayAngle >= 360.0f) e.rayAngle -= 360.0f;
    SwingLights();
  }
  // Holding any of the three buttons triples the pace of both the credits and the closing notice.
  const float speed = AnyAbcHeld() ? 18.0f : 6.0f;
  if (e.rollDone == 0) {
    e.rollOffset += speed;
  } else {
    // The notice is drawn at 1280 - closingX, so -640 puts it at x 1920 and 640 at the middle of
    // the screen. The limit stops it exactly there, after 214 frames at normal speed or 72 with a
    // button held.
    e.closingX = std::min(e.closingX + speed, 640.0f);
    if (e.closingX >= 640.0f) e.closingIn = 1;
  }
  e.hue += 4.0f;
  if (e.hue >= 360.0f) e.hue = 0.0f;
}

void EnterStep(int32_t step) {
  g_Ending.elapsedMs = 0.0f;
  // Only the step's own counters restart. totalFrames runs on, so the dancers keep their rhythm
  // when the fade-out begins.
  g_Ending.frames = 0;
  g_Ending.state = step;
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------

void DrawImage(plat::gfx::Device& device, int image, const Vec2& at, uint32_t colour) {
  Vec2 size;
  GetImageSize(&size, image);
  DrawSprite(&device, ImageTexture(image), size, at, Vec2(1.0f, 1.0f), colour, false, false);
}

void DrawRotated(plat::gfx::Device& device, int image, const Vec2& at, float angle, const Vec2& scale,
                 const Vec2& pivot, uint32_t colour) {
  Vec2 size;
  GetImageSize(&size, image);
  DrawSpriteRotated(&device, ImageTexture(image), size, at, angle, scale, pivot, colour, false, true);
}

// x and y are where the dancer ends up standing; delay is the number of frames before it starts to
// rise into view.
struct Dancer {
  float x, y;
  int32_t delay;
};
constexpr Dancer kDancers[13] = {
    {640, 540, 0},  {394, 540, 0},   {886, 520, 0},  {440, 430, 20}, {850, 412, 20}, {300, 363, 40}, {540, 345, 40},
    {726, 344, 40}, {1020, 380, 40}, {460, 280, 60}, {666, 310, 60}, {824, 232, 60}, {640, 152, 80},
};

void DrawDancers(plat::gfx::Device& device) {
  // The last dancers stand highest on the screen, so they are drawn first and the front row is
  // painted over them.
  for (int32_t k = 12; k >= 0; --k) {
    const int32_t t = g_Ending.totalFrames - kDancers[k].delay;
    if (t < 0) continue;
    // The rise slows as it nears the top: at t 0 the dancer is 740 pixels too low, at t 15 rise is
    // 1 - 225/900 = 0.75 and it is 185 too low, and from t 30 it is in place.
    const float rise = t < 30 ? 1.0f - static_cast<float>((t - 30) * (t - 30)) / 900.0f : 1.0f;
    // The pose takes the common frame count, not the delayed t, so late dancers join the rhythm
    // already running.
    const DancePose pose = GetDancePose(k, g_Ending.totalFrames);
    DrawRotated(device, 1663 + k,
                Vec2(kDancers[k].x + pose.offset.x, kDancers[k].y + 740.0f * (1.0f - rise) + pose.offset.y), pose.angle,
                pose.scale, pose.pivot, White());
  }
}

void DrawLogo(plat::gfx::Device& device, int left, int right, float y) {
  Vec2 leftSize, rightSize;
  GetImageSize(&leftSize, left);
  GetImageSize(&rightSize, right);
  // Each half is moved out from x 640 by half its own width, so pictures of different widths still
  // meet in the middle.
  DrawImage(device, left, Vec2(640.0f - leftSize.x / 2.0f, y), White());
  DrawImage(device, right, Vec2(640.0f + rightSize.x / 2.0f, y), White());
}

void DrawHeroMessage(plat::gfx::Device& device) {
  const int32_t human = std::clamp(g_HumanSide, 0, kPlayFieldSlots - 1);
  DrawCharacterPortrait(device, g_SidePlayRecords[human].characterId, 2, Vec2(286.0f, 452.0f), Vec2(2.0f, 2.0f),
                        White(), true);
  // The same picture in translucent black, 10 pixels lower, serves as the shadow and has to be
  // drawn first.
  DrawImage(device, 1657, Vec2(848.0f, 432.0f), MakeColorHsva(0.0f, 0.0f, 0.0f, 0.8f));
  DrawImage(device, 1657, Vec2(848.0f, 422.0f), White());
  const uint32_t ink = MakeColorHsva(31.0f, 1.0f, 0.8f, 1.0f);
  static constexpr struct {
    const char16_t* text;
    float y;
  } kLines[] = {{u"THANKS FOR PLAYING !!", 362.0f}, {u"YOU ARE THE HERO !!", 422.0f}, {u"NOW TRY MORE GAME...", 482.0f}};
  for (const auto& line : kLines) {
    DrawText(&device, 19, line.text, Vec2(613.0f, line.y), Vec2(0.8f, 0.8f), Vec2(0.0f, 0.0f), false, ink, 3, true);
  }
}

void DrawCelebration(plat::gfx::Device& device) {
  const bool ultra = g_GameMode == kModeUltra;
  const Vec2 source = ultra ? Vec2(640.0f, 180.0f) : Vec2(286.0f, 482.0f);
  VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f},
                        ultra ? MakeColorHsva(311.0f, 0.49f, 1.0f, 1.0f) : MakeColorHsva(38.0f, 0.47f, 1.0f, 1.0f),
                        false);
  const uint32_t rays = ultra ? MakeColorHsva(333.0f, 0.86f, 0.99f, 1.0f) : MakeColorHsva(0.0f, 0.48f, 1.0f, 1.0f);
  // Each ray picture turns about its middle and so reaches out both ways; six of them 30 degrees
  // apart go all the way round.
  for (int i = 0; i < 6; ++i) {
    DrawRotated(device, 1661, source, 30.0f * static_cast<float>(i) + g_Ending.rayAngle, Vec2(1.5f, 4.0f),
                Vec2(0.5f, 0.5f), rays);
  }
  if (ultra) {
    DrawRotated(device, 1662, Vec2(176.0f, 360.0f), g_Ending.swing[0], Vec2(1.0f, 1.0f), Vec2(0.5f, 1.0f), White());
    DrawRotated(device, 1662, Vec2(1104.0f, 360.0f), g_Ending.swing[1], Vec2(1.0f, 1.0f), Vec2(0.5f, 1.0f), White());
  }
  JewelStyle style{};
  style.noBeatTiming = 1;
  for (const EndingParticle& p : g_Ending.particles) {
    if (p.active != 0) DrawJewel(device, g_HumanSide, p.colour, p.position, p.size, 1.0f, style);
  }
  if (ultra) {
    DrawLogo(device, 1676, 1677, 180.0f);
    DrawDancers(device);
  } else {
    DrawLogo(device, 1658, 1659, 120.0f);
    DrawHeroMessage(device);
  }
}

void DrawEnding(plat::gfx::Device& device) {
  EndingRecord& e = g_Ending;
  if (g_GameMode == kModeTenStage || g_GameMode == kModeUltra) {
    DrawCelebration(device);
  } else {
    static constexpr float kQuarters[4][2] = {{512, 256}, {1152, 256}, {512, 640}, {1152, 640}};
    for (int k = 0; k < 4; ++k) DrawImage(device, 1570 + k, Vec2(kQuarters[k][0], kQuarters[k][1]), White());
  }
  VQMLineDrawSquareFill(&device, RectF{0.0f, 630.0f, 1280.0f, 720.0f}, MakeColorHsva(0.0f, 0.0f, 0.0f, 0.8f), false);
  if (e.rollDone == 0 && !DrawStaffRoll(device, e.rollOffset, kRollY)) {
    e.rollDone = 1;
    // Begin leaves closingX at 0, which would put the notice at x 1280. It is moved out to -640
    // here, before the drawing below, which runs in this same frame.
    e.closingX = -640.0f;
  }
  if (e.rollDone != 0) {
    DrawTextShadow(&device, 18, g_ClosingNotice, Vec2(1280.0f - e.closingX, kRollY), Vec2(1.1f, 1.1f), Vec2(0.0f, 0.0f),
                   Vec2(3.0f, 3.0f), false, White(), MakeColorHsva(e.hue, 1.0f, 1.0f, 1.0f), 4, false);
  }
  float fade = 0.0f;
  // Frame 10 of the fade-in gives 0.75 black; frame 90 of the fade-out gives 0.5.
  if (e.state == kRunning && e.frames < kFadeInFrames) fade = 1.0f - static_cast<float>(e.frames) / kFadeInFrames;
  if (e.state == kFadeOut) fade = static_cast<float>(e.frames) / kFadeOutFrames;
  if (fade > 0.0f) {
    // Drawn last so that the black covers the text as well as the picture.
    VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f}, MakeColorHsva(0.0f, 0.0f, 0.0f, fade), false);
  }
}

Vec2 RollEntryScale(const StaffRollEntry& entry) { return entry.emphasised != 0 ? Vec2(1.3f, 1.3f) : Vec2(1.1f, 1.1f); }

float RollEntryWidth(const StaffRollEntry& entry) {
  Vec2 size;
  // Measured at the scale the entry is drawn with; otherwise the gaps in the credits would not
  // match the text.
  MeasureText(&size, 18, entry.text, RollEntryScale(entry));
  return size.x;
}

}  // namespace

void RunEnding(plat::gfx::Device& device) {
  EndingRecord& e = g_Ending;
  ++e.frames;
  ++e.totalFrames;
  e.elapsedMs += g_FrameTime.deltaMs;
  switch (e.state) {
    case kStart: Begin(device); break;
    case kRunning:
    case kFadeOut:
      // Animation goes on during the fade-out, so the picture does not freeze while it darkens.
      Animate();
      if (e.state == kRunning) {
        if (e.closingIn != 0 || g_AllButtons.entries[kButtonStart].pressed != 0) EnterStep(kFadeOut);
      } else if (e.frames > kFadeOutFrames) {
        StopBgm();
        EnterStep(kBlack);
        // Returning here skips DrawEnding; from now on the ending draws nothing until the game
        // over takes over.
        return;
      }
      break;
    case kBlack:
      if (e.frames < kBlackFrames) return;
      PlaySe(kSeDecided);
      // The images can go now because the black step no longer draws them.
      ReleaseEndingImages();
      g_Ending = EndingRecord{};
      // RunGameOver does its start-up work, ending the games, only when it finds state 0.
      g_GameOver = GameOverRecord{};
      g_PlayState = kPlayStateGameOver;
      return;
    default: return;
  }
  DrawEnding(device);
}

void StepEndingParticles(int32_t mode) {
  for (EndingParticle& p : g_Ending.particles) {
    if (p.active == 0) continue;
    ++p.age;
    p.position.x += p.velocity.x;
    p.position.y += p.velocity.y;
    const float half = p.size.x / 2.0f;
    // A particle is dropped once it lies wholly outside: one 16 pixels wide goes when its centre
    // passes x -8 or 1288. Its slot can be filled again in this same call.
    if (p.position.x < -half || p.position.x > 1280.0f + half || p.position.y < -half || p.position.y > 720.0f + half) {
      p.active = 0;
    }
    p.velocity.x += p.acceleration.x;
    p.velocity.y += p.acceleration.y;
  }
  const bool fountain = mode == kModeUltra;
  for (int n = 0; n < 4; ++n) {
    EndingParticle* slot = nullptr;
    for (EndingParticle& p : g_Ending.particles) {
      if (p.active == 0) {
        slot = &p;
        break;
      }
    }
    // With the pool full no more particles start, and no random numbers are drawn for them.
    if (slot == nullptr) return;
    EndingParticle& p = *slot;
    p = EndingParticle{};
    p.colour = RandomInt(5);
    const float size = static_cast<float>(RandomInt(49) + 16);
    p.size = Vec2(size, size);
    // In tenths of a degree. The fountain picks 210.0 to 329.9 degrees, which points upwards
    // because y grows downwards; otherwise the whole circle is open.
    const int32_t direction = fountain ? RandomInt(1200) + 2100 : RandomInt(3600);
    const float speed = static_cast<float>(RandomInt(41) + 8);
    p.velocity = Vec2(g_CosTable[direction] * speed, g_SinTable[direction] * speed);
    // The pull of 0.5 per frame slows the fountain: a jewel sent straight up at speed 8 climbs
    // roughly 64 pixels before it falls back.
    p.acceleration = fountain ? Vec2(0.0f, 0.5f) : Vec2(0.0f, 0.0f);
    p.position = fountain ? Vec2(640.0f, 720.0f) : Vec2(286.0f, 482.0f);
    p.active = 1;
  }
}

bool DrawStaffRoll(plat::gfx::Device& device, float offset, float y) {
  // The credits are one long strip, and o is the strip position at the screen's left edge. At
  // offset 0 it is -1280, so the first entry starts at the right edge.
  const float o = offset - 1280.0f;
  float start = 0.0f;
  int first = 0;
  for (; first < kStaffRollEntries; ++first) {
    const float width = RollEntryWidth(g_StaffRoll[first]);
    // Stops at the first entry whose end is still to the right of the left edge. With o at 420 and
    // a first entry 300 wide, that one is skipped, start becomes 380, and the second is drawn from
    // x -40.
    if (start + width > o) break;
    start += width + kRollGap;
  }
  if (first == kStaffRollEntries) return false;
  const uint32_t shadow = MakeColorHsva(g_Ending.hue, 1.0f, 1.0f, 1.0f);
  float x = start - o;
  for (int i = first; i < kStaffRollEntries; ++i) {
    const StaffRollEntry& entry = g_StaffRoll[i];
    const float width = RollEntryWidth(entry);
    DrawTextShadow(&device, 18, entry.text, Vec2(x, y), RollEntryScale(entry), Vec2(0.0f, 0.0f), Vec2(3.0f, 3.0f),
                   false, White(), shadow, 3, true);
    // This entry runs past the right edge, so everything after it would start off the screen.
    if (x + width > 1280.0f) break;
    x += width + kRollGap;
  }
  return true;
}

DancePose GetDancePose(int32_t k, int32_t t) {
  DancePose pose;
  // A repeated jump: height is negative because up is negative y, and period must be even for the
  // arc to start at ground level.
  auto hop = [&](float height, int32_t period, float sway) {
    const float s = static_cast<float>(t % period - period / 2);
    // A parabola: with height -80 and period 30, s is -15 at take-off and gives 0, and at s 0 the
    // dancer is 80 pixels up.
    pose.offset.y = height - (4.0f * height / static_cast<float>(period * period)) * s * s;
    // The lean takes two jumps to repeat: full to one side at take-off, upright at the top, full
    // to the other side on landing.
    pose.angle = -sway * Cos(Turn(t, 2 * period));
    pose.pivot = Vec2(0.5f, 0.8f);
  };
  switch (k) {
    case 0: hop(-80.0f, 30, 8.0f); break;
    case 1: {
      const float s = static_cast<float>(t % 60 - 30);
      pose.offset.y = -50.0f + s * s / 18.0f;
      break;
    }
    case 2:
      pose.angle = -5.0f + 5.0f * Cos(Turn(t, 200));
      pose.pivot = Vec2(0.57f, 0.8f);
      break;
    case 3: {
      const int32_t r = t % 180;
      // Out over 60 frames, a 30-frame wait, back over 60 and another wait; r 30 gives 0.5, which
      // is 60 pixels.
      const float along = r < 90 ? std::min(static_cast<float>(r) / 60.0f, 1.0f)
                                 : 1.0f - std::min(static_cast<float>(r - 90) / 60.0f, 1.0f);
      pose.offset.x = 120.0f * along;
      pose.pivot = Vec2(0.5f, 0.5f);
      pose.angle = -10.0f;
      // While moving out, about one frame in four shakes the angle by up to 3 degrees. Testing r
      // first means the other frames draw no random number.
      if (r < 60 && RandomInt(4) == 0) pose.angle = -10.0f + static_cast<float>(RandomInt(7) - 3);
      break;
    }
    case 5:
      pose.angle = 5.0f * Cos(Turn(t, 35));
      pose.pivot = Vec2(0.57f, 0.8f);
      break;
    case 6: hop(-30.0f, 20, 12.0f); break;
    case 7: pose.offset.y = -40.0f * Sin(Turn(t, 120)) - 20.0f; break;
    case 8: {
      const int32_t r = t % 90;
      // The first 60 frames are a 120-pixel leap with one full turn, whose direction changes from
      // leap to leap; the last 30 are the squash after landing.
      if (r < 60) {
        const float s = static_cast<float>(r - 30);
        pose.offset.y = -120.0f + (2.0f / 15.0f) * s * s;
        const float turn = 360.0f * static_cast<float>(r) / 60.0f;
        pose.angle = (t / 90) % 2 == 1 ? turn : -turn;
        pose.pivot = Vec2(0.4727f, 0.5215f);
      } else {
        const float s = static_cast<float>(r - 75);
        pose.scale.y = 0.7f + s * s / 750.0f;
        // The squash is deepest at r 75, with a height of 0.7, and the picture is moved down by
        // 0.3 * 256 = 76.8 pixels to go with it.
        pose.offset.y = (1.0f - pose.scale.y) * 256.0f;
      }
      break;
    }
    case 9: hop(-30.0f, 50, 4.0f); break;
    case 10:
      pose.angle = 5.0f * Cos(Turn(t, 60));
      pose.pivot = Vec2(0.459f, 0.682f);
      break;
    case 11: pose.offset.y = -12.0f * Sin(Turn(t, 30)) - 20.0f; break;
    case 12:
      // A fresh tremble of -2..2 in place and angle at every call, so the pose should be asked for
      // just once a frame.
      pose.offset.x = static_cast<float>(RandomInt(5) - 2);
      pose.offset.y = static_cast<float>(RandomInt(5) - 2);
      pose.angle = static_cast<float>(RandomInt(5) - 2);
      pose.pivot = Vec2(0.5f, 0.5f);
      break;
    default: break;  // 4 stands still
  }
  return pose;
}
