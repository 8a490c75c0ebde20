// The effects pool of a play field: 128 free-moving effects drawn over the backdrop.
// In play they carry the thrown attack: projectiles fly from the attacker's character
// to the defender's, the first to reach it hands the attack over (SendAttack) and makes
// the defender flinch, and each turns into a short burst.
//
// The pool is a fixed array in the field's scene record (field_scene.h); spawning copies a zeroed scratch record into
// the lowest free slot and a full pool drops the spawn. UpdateEffects and DrawEffects
// run from the play drawing (character_anim.h), once per drawn frame, field 0 first.
// Main thread only.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}
struct PlayField;

constexpr int kEffectSlots = 128;
constexpr int kEffectPathPoints = 256;  // a path holds N + 1 points, N at most 255

// motionMode
enum : int32_t { kMotionStraight = 1, kMotionPath = 4, kMotionBurst = 8 };

struct EffectPoint {
  float x, y;
};

struct EffectRecord {
  uint8_t active;
  int32_t effectKind;  // 11..15 for thrown attacks
  float hue, saturation, value, alpha;
  float drawX, drawY;
  float scaleX, scaleY;
  float heading;  // degrees
  uint8_t additive;
  float timeAlive;  // ms
  int32_t framesAlive;
  int32_t motionMode;
  float velX, velY, accX, accY;
  float posX, posY;
  int32_t pathIndex;
  int32_t pathCount;  // N
  EffectPoint path[kEffectPathPoints];
  EffectPoint pathPoint;
  uint8_t hitTest;     // hands the attack over on reaching the defender
  int32_t attackSize;  // always 0 in play
  uint8_t delayOn;
  int32_t delayLeft;
  uint8_t lifetimeOn;
  int32_t lifeLeft, lifeTotal;
};

struct EffectsPool {
  int32_t count;  // active entries
  EffectRecord slots[kEffectSlots];
};


// Copies the record into the lowest free slot, active; nothing when all are busy.
void SpawnEffect(PlayField& field, const EffectRecord& record);
void FreeEffect(PlayField& field, int32_t slot);
// The thrown attack: one straight projectile, or five on paths at attackAnimLevel 5.
void LaunchAttackProjectiles(PlayField& field);
void TurnIntoBurst(PlayField& field, int32_t slot);
void UpdateEffects(PlayField& field);
void DrawEffects(plat::gfx::Device& device, const PlayField& field);
// Three quarters of a beat of the running song in whole frames; 23 without music.
int32_t ThrowBeatFrames();
