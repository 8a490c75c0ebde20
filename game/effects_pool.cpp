// The effects pool; see effects_pool.h.
//
// Index:
//   the pool and the head-up starters
//   launching the thrown attack
//   the per-frame update
//   drawing
#include "game/effects_pool.h"

#include <algorithm>
#include <cmath>

#include "engine/beat_clock.h"
#include "engine/image_table.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/rules/obstacles.h"
#include "game/rules/play_field.h"
#include "game/play_state.h"

namespace {

constexpr int32_t kHurtFrames = 30;
constexpr int32_t kBurstFrames = 20;
constexpr int kProjectileFirstImage = 297;  // + effectKind: 308..312
constexpr int kBurstImage = 256;
constexpr float kHitHalfWidth = 40.0f;
constexpr float kHitHalfHeight = 80.0f;
constexpr double kDegreesPerRadian = 57.29577951308232;

// One scratch record for every spawn, zeroed before each use.
EffectRecord g_Scratch;

PlayField* Defender(const PlayField& field) {
  if (field.side != 0 && field.side != 1) return nullptr;
  return &g_PlayFields[1 - field.side];
}

float Heading(const EffectPoint& from, const EffectPoint& to) {
  const double degrees = std::atan2(to.y - from.y, to.x - from.x) * kDegreesPerRadian;
  return static_cast<float>(std::fmod(360.0 - degrees, 360.0));
}

void ZeroScratch() {
  g_Scratch = EffectRecord{};
  g_Scratch.active = 1;
  g_Scratch.hue = 0.0f;
  g_Scratch.saturation = 0.0f;
  g_Scratch.value = 1.0f;
  g_Scratch.alpha = 1.0f;
  g_Scratch.scaleX = g_Scratch.scaleY = 1.0f;
  g_Scratch.additive = 1;
  g_Scratch.hitTest = 1;
  g_Scratch.attackSize = 0;
}

}  // namespace

// =================================================================================
// The pool
// =================================================================================

void SpawnEffect(PlayField& field, const EffectRecord& record) {
  EffectsPool& pool = SceneOf(field).effects;
  for (EffectRecord& slot : pool.slots) {
    if (slot.active != 0) continue;
    slot = record;
    slot.active = 1;
    ++pool.count;
    return;
  }
}

void FreeEffect(PlayField& field, int32_t slot) {
  if (slot < 0 || slot >= kEffectSlots || SceneOf(field).effects.slots[slot].active == 0) return;
  SceneOf(field).effects.slots[slot] = EffectRecord{};
  --SceneOf(field).effects.count;
}

int32_t ThrowBeatFrames() {
  const BeatClock& clock = g_BeatClockSnapshot;
  const double quarters = clock.running != 0 && clock.bpm > 0.0 ? 3600.0 / clock.bpm * 0.75 : 22.5;
  return static_cast<int32_t>(std::trunc(quarters + 0.5));
}

// =================================================================================
// Launching the thrown attack
// =================================================================================

namespace {

void FillStraight(const PlayField& field, float ax, float ay, float dx, float dy, int32_t f) {
  g_Scratch.effectKind = 11 + field.attackAnimLevel;
  g_Scratch.motionMode = kMotionStraight;
  // Past 5400 BPM three quarters of a beat rounds to no frame; one frame at least.
  const auto t = static_cast<float>(std::max(1, f * 3 / 2));
  g_Scratch.velX = dx / t;
  g_Scratch.velY = dy / t;
  g_Scratch.posX = g_Scratch.drawX = ax;
  g_Scratch.posY = g_Scratch.drawY = ay;
}

void FillPath(float ax, float ay, float dx, float defenderY, int32_t f) {
  g_Scratch.effectKind = 11 + RandomInt(5);
  g_Scratch.motionMode = kMotionPath;
  const int32_t n = std::clamp(2 * f, 1, kEffectPathPoints - 1);
  const int32_t a0 = RandomInt(kTrigSteps);
  const float m = static_cast<float>(RandomInt(6400)) / 50.0f;
  const int32_t step = 1800 / n;
  const auto third = static_cast<float>(std::max(1, n / 3));
  for (int32_t i = 0; i <= n; ++i) {
    const float q = static_cast<float>(i) / static_cast<float>(n);
    const float swing = m * std::min(1.0f, static_cast<float>(i) / third) * g_SinTable[(a0 + i * step) % kTrigSteps];
    g_Scratch.path[i].x = ax + static_cast<float>(i) * dx / static_cast<float>(n);
    g_Scratch.path[i].y = q * q * defenderY + (1.0f - q * q) * (ay + swing);
  }
  g_Scratch.pathCount = n;
  g_Scratch.pathIndex = 0;
  g_Scratch.pathPoint = g_Scratch.path[0];
  g_Scratch.heading = Heading(g_Scratch.path[0], g_Scratch.path[1]);
  g_Scratch.drawX = g_Scratch.path[0].x;
  g_Scratch.drawY = g_Scratch.path[0].y;
  g_Scratch.delayOn = 1;
  g_Scratch.delayLeft = RandomInt(5);
}

}  // namespace

void LaunchAttackProjectiles(PlayField& field) {
  const PlayField* defender = Defender(field);
  if (defender == nullptr) return;
  const CharacterBlock& a = SceneOf(field).character;
  const CharacterBlock& d = SceneOf(*defender).character;
  const float dx = d.charPosX - a.charPosX;
  const int32_t f = ThrowBeatFrames();
  const int n = field.attackAnimLevel == 5 ? 5 : 1;
  for (int i = 0; i < n; ++i) {
    ZeroScratch();
    if (n == 1) {
      FillStraight(field, a.charPosX, a.charPosY, dx, d.charPosY - a.charPosY, f);
    } else {
      FillPath(a.charPosX, a.charPosY, dx, d.charPosY, f);
    }
    SpawnEffect(field, g_Scratch);
  }
}

void TurnIntoBurst(PlayField& field, int32_t slot) {
  EffectRecord& e = SceneOf(field).effects.slots[slot];
  const float hue = e.hue;
  const float x = e.drawX;
  const float y = e.drawY;
  e = EffectRecord{};
  e.active = 1;
  e.hue = hue;
  e.saturation = 0.5f;
  e.value = 1.0f;
  e.alpha = 1.0f;
  e.drawX = x;
  e.drawY = y;
  e.scaleX = e.scaleY = 1.5f;
  e.additive = 1;
  e.motionMode = kMotionBurst;
  e.lifetimeOn = 1;
  e.lifeLeft = kBurstFrames;
  e.lifeTotal = kBurstFrames;
}

// =================================================================================
// The per-frame update
// =================================================================================

namespace {

// The defender's hit box: 40 px either side of its character, 80 above and below.
struct HitBox {
  float left, top, right, bottom;
};

bool Inside(const EffectPoint& p, const HitBox& box) {
  return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

// Whether the step from `from` to `to` passes through the box: the part of the step
// left after clipping it to each side in turn (Liang-Barsky) is not empty.
bool StepCrosses(const EffectPoint& from, const EffectPoint& to, const HitBox& box) {
  float enter = 0.0f;
  float leave = 1.0f;
  // Keeps the part of the step, from + t (to - from), where p t <= q.
  auto clip = [&](float p, float q) {
    if (p == 0.0f) return q >= 0.0f;
    const float t = q / p;
    if (p < 0.0f) {
      enter = std::max(enter, t);
    } else {
      leave = std::min(leave, t);
    }
    return enter <= leave;
  };
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  return clip(-dx, from.x - box.left) && clip(dx, box.right - from.x) && clip(-dy, from.y - box.top) &&
         clip(dy, box.bottom - from.y);
}

// The projectile's step from `from` to `to` reached the defender's character: the
// hand-over; true when it hit. The step, not only where it ends, is tested: at a fast
// tempo a path's points lie further apart than the box is wide, and a projectile tested
// only where it is drawn would jump past the defender and burst with the attack unsent.
bool HitDefender(PlayField& field, int32_t i, const EffectPoint& from, const EffectPoint& to) {
  EffectRecord& e = SceneOf(field).effects.slots[i];
  PlayField* defender = Defender(field);
  if (e.hitTest == 0 || defender == nullptr) return false;
  if (e.motionMode != kMotionStraight && e.motionMode != kMotionPath) return false;
  const CharacterBlock& c = SceneOf(*defender).character;
  const HitBox box{c.charPosX - kHitHalfWidth, c.charPosY - kHitHalfHeight, c.charPosX + kHitHalfWidth,
                   c.charPosY + kHitHalfHeight};
  if (!Inside(to, box) && !StepCrosses(from, to, box)) return false;
  SceneOf(*defender).character.hurtKind = 0;
  SceneOf(*defender).character.hurtLeft = kHurtFrames;
  SceneOf(*defender).character.hurtOn = 1;
  SendAttack(field, *defender, field.attack.pendingAttack);
  TurnIntoBurst(field, i);
  return true;
}

// False when the slot is done for this frame (freed or turned into a burst).
bool Move(PlayField& field, int32_t i) {
  EffectRecord& e = SceneOf(field).effects.slots[i];
  switch (e.motionMode) {
    case kMotionStraight:
      e.velX += e.accX;
      e.velY += e.accY;
      e.posX += e.velX;
      e.posY += e.velY;
      e.drawX = e.posX;
      e.drawY = e.posY;
      return true;
    case kMotionPath:
      if (++e.pathIndex >= e.pathCount) {
        // The last step runs from the last point drawn to the path's end, the defender's
        // centre; the burst stays where the projectile was last drawn.
        if (!HitDefender(field, i, {e.drawX, e.drawY}, e.path[e.pathCount])) TurnIntoBurst(field, i);
        return false;
      }
      e.pathPoint = e.path[e.pathIndex];
      e.drawX = e.pathPoint.x;
      e.drawY = e.pathPoint.y;
      e.heading = Heading(e.path[e.pathIndex], e.path[e.pathIndex + 1]);
      return true;
    case kMotionBurst:
      e.value = e.lifeTotal > 0
                    ? std::clamp(static_cast<float>(e.lifeLeft) / static_cast<float>(e.lifeTotal), 0.0f, 1.0f)
                    : 0.0f;
      return true;
    default: return true;
  }
}

}  // namespace

void UpdateEffects(PlayField& field) {
  if (SceneOf(field).effects.count == 0) return;
  for (int32_t i = 0; i < kEffectSlots; ++i) {
    EffectRecord& e = SceneOf(field).effects.slots[i];
    if (e.active == 0) continue;
    e.timeAlive += g_FrameTime.deltaMs;
    ++e.framesAlive;
    if (e.lifetimeOn != 0 && --e.lifeLeft < 0) {
      FreeEffect(field, i);
      continue;
    }
    if (e.delayOn != 0) {
      if (--e.delayLeft >= 0) continue;
      e.delayOn = 0;
    }
    const EffectPoint from{e.drawX, e.drawY};
    if (!Move(field, i) || HitDefender(field, i, from, {e.drawX, e.drawY})) continue;
    if (e.drawX < -240.0f || e.drawX > 1520.0f || e.drawY < -240.0f || e.drawY > 960.0f) FreeEffect(field, i);
  }
}

// =================================================================================
// Drawing
// =================================================================================

void DrawEffects(plat::gfx::Device& device, const PlayField& field) {
  if (SceneOf(field).effects.count == 0) return;
  Vec2 size;
  for (const EffectRecord& e : SceneOf(field).effects.slots) {
    if (e.active == 0) continue;
    const Vec2 at(e.drawX, e.drawY);
    if (e.motionMode == kMotionBurst) {
      DrawSprite(&device, ImageTexture(kBurstImage), *GetImageSize(&size, kBurstImage), at, Vec2(e.scaleX, e.scaleY),
                 MakeColorHsv(e.hue, e.saturation, e.value), true, false);
      continue;
    }
    float k = 1.0f;
    if (e.motionMode == kMotionPath) {
      const auto third = static_cast<float>(std::max(1, e.pathCount / 3));
      k = std::min(1.0f, static_cast<float>(e.framesAlive) / third);
    }
    const int image = kProjectileFirstImage + e.effectKind;
    DrawSpriteRotated(&device, ImageTexture(image), *GetImageSize(&size, image), at, e.heading,
                      Vec2(e.scaleX * k, e.scaleY * k), Vec2(0.5f, 0.5f),
                      MakeColorHsva(e.hue, e.saturation, e.value, e.alpha), true, false);
  }
}
