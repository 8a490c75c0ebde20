// The character above each field; see character_anim.h.
//
// Index:
//   state changes and the launch
//   the per-frame update
//   drawing
#include "game/character_anim.h"

#include <algorithm>
#include <cmath>

#include "engine/beat_clock.h"
#include "engine/image_table.h"
#include "engine/random.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/effects_pool.h"
#include "game/rules/obstacles.h"
#include "game/rules/play_field.h"
#include "game/play_state.h"
#include "game/shared_drawing.h"

namespace {

// Turns each field's animation state into a pose, a position and the drawn layers. An update
// advances the timers, picks the pose, steps the charge and the release, then applies hurt and
// shake around the board's centre. The drawing reads what the update stored, so the update has to
// run first. The frame count that ends a state also sets the size of the aura and picks the
// release image. Both fields draw from one beat clock and one aura pulse.
constexpr int32_t kChargeFrames = 12;
// AuraSize uses 12 and 10 as literals, so the two durations have to change together with it. The
// release images are also picked by frame: 324 to 333 for animFrames 0 to 9.
constexpr int32_t kReleaseFrames = 10;
constexpr float kCharacterY = 135.0f;
constexpr int32_t kSparkleCycle = 30;
constexpr int32_t kPoseHurt = 6;
constexpr int32_t kLaunchShakeFrames = 8;
constexpr float kLaunchShakeAmplitude = 4.0f;

constexpr int kAuraImage = 314;
constexpr int kSparkleImage = 323;
constexpr int kReleaseFirstImage = 324;
constexpr int kWarningBackImage = 321;
constexpr int kWarningMildImage = 320;  // levels 0..2
constexpr int kWarningHardImage = 319;  // levels 3, 4
constexpr int kWorryMildImage = 530;    // + 26 × character, levels 0..2
constexpr int kWorryHardImage = 525;    // + 26 × character, levels 3..5
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kThreatRed = 0xFFFF8080u;
constexpr uint32_t kThreatPale = 0xFFFFE9C3u;
constexpr uint32_t kWarningColours[5] = {0xFF000000u, 0xFF400000u, 0xFFFF0000u, 0xFFFF8080u, 0xFFFFFFFFu};

// The aura's beat pulse keeps its value through the second half of every beat; one
// value for the whole program, from 1.0.
float g_AuraPulse = 1.0f;

// An unlisted state keeps the pose passed in as current, the one from the last update.
int32_t PoseOfState(int32_t state, int32_t current) {
  switch (state) {
    case kAnimBeforePlay: return 0;
    case kAnimPlaying: return 1;
    case kAnimEraseWaiting:
    case kAnimCharging:
    case kAnimRelease:
    case kAnimThreatened: return 4;
    case kAnimThrowing: return 5;
    case kAnimRoundWinner: return 7;
    case kAnimRoundLoser: return 8;
    default: return current;
  }
}

// The range test works because waiting, charging and release are numbered 8, 9 and 10 in a row.
bool IsKorvaselState(int32_t state) { return state >= kAnimEraseWaiting && state <= kAnimRelease; }

// The offset shrinks with shakeLeft: with a total of 8 and amplitude 4 it is 4 px at 8 left and 2
// px at 4 left. shakeTotal must not be zero here, since it is the divisor.
void SetShakeOffset(CharacterBlock& c) {
  const float f = static_cast<float>(c.shakeLeft) / static_cast<float>(c.shakeTotal) * c.shakeAmplitude;
  // Degrees become a table index in tenths, so 180 gives 1800. The remainder of a negative angle
  // is negative, and adding one full turn brings it back into the table.
  int32_t a = static_cast<int32_t>(c.shakeAngle * 10.0f) % kTrigSteps;
  if (a < 0) a += kTrigSteps;
  c.shakeOffsetX = f * g_CosTable[a];
  c.shakeOffsetY = f * g_SinTable[a];
}

}  // namespace

// =================================================================================
// State changes and the launch
// =================================================================================

void SetAnimState(PlayField& field, int32_t state) {
  SceneOf(field).character.animState = state;
  SceneOf(field).character.animTime = 0.0f;
  SceneOf(field).character.animFrames = 0;
}

void ResetKorvaselSparkles(PlayField& field) {
  for (int i = 0; i < 3; ++i) {
    KorvaselSparkle& s = SceneOf(field).sparkles[i];
    s = KorvaselSparkle{};
    s.on = 1;
    // The counters start a third of the cycle apart, so one sparkle fades in while another is full
    // and the third fades out.
    s.counter = 10 * i;
    s.angle = RandomInt(kTrigSteps);
  }
}

void StartAttackLaunch(PlayField& field) {
  CharacterBlock& c = SceneOf(field).character;
  if (c.animState != kAnimThrowing) return;
  LaunchAttackProjectiles(field);
  c.shakeOn = 1;
  c.shakeTotal = kLaunchShakeFrames;
  c.shakeLeft = kLaunchShakeFrames;
  c.shakeAngle = field.side == 0 ? 180.0f : 0.0f;  // away from the opponent
  c.shakeAmplitude = kLaunchShakeAmplitude;
  SetShakeOffset(c);
}

// =================================================================================
// The per-frame update
// =================================================================================

void UpdateFieldVisuals(PlayField& field) {
  // The timers advance before the state is judged: a state set since the last update counts 1
  // here, while one entered inside UpdateCharacter is drawn at 0.
  SceneOf(field).character.animTime += g_FrameTime.deltaMs;
  ++SceneOf(field).character.animFrames;
  UpdateCharacter(field);
  UpdateEffects(field);
}

namespace {

void StepKorvaselStates(PlayField& field) {
  CharacterBlock& c = SceneOf(field).character;
  if (!IsKorvaselState(c.animState)) return;
  for (KorvaselSparkle& s : SceneOf(field).sparkles) {
    if (++s.counter > kSparkleCycle - 1) {
      s.counter = 0;
      s.angle = RandomInt(kTrigSteps);
    }
  }
  // The twelfth update since charging was set ends it, so AuraSize sees at most 11 while charging
  // and the size stays above zero.
  if (c.animState == kAnimCharging && c.animFrames >= kChargeFrames) {
    SetAnimState(field, kAnimThrowing);
    field.attackThrow = 1;
    field.attackThrowDone = 0;
  } else if (c.animState == kAnimRelease && c.animFrames >= kReleaseFrames) {
    // If an erase is still pending, the aura has to wait again with fresh sparkles; otherwise play
    // resumes. The throw flags are cleared either way.
    if (field.fieldState == kFieldErasePending) {
      SetAnimState(field, kAnimEraseWaiting);
      ResetKorvaselSparkles(field);
    } else {
      SetAnimState(field, kAnimPlaying);
    }
    field.attackThrow = 0;
    field.attackThrowDone = 0;
  }
}

void StepShake(CharacterBlock& c) {
  if (c.shakeOn == 0) {
    c.charPosX = c.basePosX;
    c.charPosY = c.basePosY;
    return;
  }
  // The offset is taken before the count drops, so a launch shake runs 4, 3.5 and so on to 0.5 px
  // over eight updates. The next update returns the character to its base.
  SetShakeOffset(c);
  --c.shakeLeft;
  c.charPosX = c.basePosX + c.shakeOffsetX;
  c.charPosY = c.shakeOffsetY + kCharacterY;
  if (c.shakeLeft <= 0) {
    c.shakeOn = 0;
    c.shakeLeft = c.shakeTotal = 0;
    c.shakeAngle = c.shakeAmplitude = 0.0f;
    c.shakeOffsetX = c.shakeOffsetY = 0.0f;
  }
}

}  // namespace

void UpdateCharacter(PlayField& field) {
  CharacterBlock& c = SceneOf(field).character;
  // The pose is picked before the Korvasel step, so a state changed in that step shows its own
  // pose one update later. Hurt comes last and overrides the pose.
  c.pose = PoseOfState(c.animState, c.pose);
  StepKorvaselStates(field);
  if (c.hurtOn != 0) {
    // A hurt count of 30 shows the hurt pose for 29 updates; the thirtieth clears it and leaves
    // the state's pose.
    if (--c.hurtLeft <= 0) {
      c.hurtOn = 0;
      c.hurtKind = 0;
      c.hurtLeft = 0;
    } else {
      c.pose = kPoseHurt;
    }
  }
  c.charScaleX = c.charScaleY = 1.0f;
  // The base is set before StepShake, which adds its offset to it. Truncating keeps it on a whole
  // pixel.
  c.basePosX = std::trunc((field.boardBox.left + field.boardBox.right) * 0.5f);
  c.basePosY = kCharacterY;
  StepShake(c);
  c.facing = field.side == 0 ? 1 : -1;
  c.attackWaiting = field.attack.pendingAttack > 0 ? 1 : 0;
}

// =================================================================================
// Drawing
// =================================================================================

namespace {

// Whether the playing character dips on this tick: never while hurt or in poses 6..9
// or without a clock; under threat only on some beats (fewer the more obstacles wait).
bool BobsNow(const PlayField& field, int32_t level) {
  const CharacterBlock& c = SceneOf(field).character;
  const BeatClock& clock = g_BeatClockSnapshot;
  if (c.hurtOn != 0 || (c.pose >= 6 && c.pose <= 9) || clock.running == 0) return false;
  if (field.attack.incomingObstacles <= 0 || level >= 2) return true;
  const int32_t t = clock.tick;
  // Beats are counted across bars, so the pattern carries on evenly when a bar's length is not a
  // multiple of m.
  const int32_t b = clock.bar * clock.beatsPerBar + clock.beatInBar;
  const int32_t m = level == 0 ? 4 : 2;
  const int32_t r = ((b % m) + m) % m;
  // A dip straddles the beat line, so the end of the beat before counts too. At level 0, beat 7 (r
  // = 3) at tick 950 begins the dip and beat 8 (r = 0) at tick 20 continues it.
  return (r == 0 && t <= 100) || (r == m - 1 && t > 909);
}

// The dip goes half, full, half: ticks above 909, then up to 50, then up to 100. Layer 2 stays
// still and layer 1 moves half as far as the others.
float BobOffset(int32_t layer, int32_t tick) {
  if (layer == 2) return 0.0f;
  const float full = layer == 1 ? 2.0f : 4.0f;
  if (tick <= 50) return full;
  if (tick <= 100 || tick > 909) return full * 0.5f;
  return 0.0f;
}

// The blink slows as the level rises, tinted for half of a 30, 60, 120, 180 or 240 frame cycle at
// levels 0 to 4. At frame 35, level 0 is red, level 1 white and level 2 red.
uint32_t ThreatTint(const PlayField& field, int32_t level) {
  if (field.attack.incomingObstacles <= 0) return kWhite;
  const int32_t f = g_PlayStateFrames;
  auto mod = [](int32_t v, int32_t m) { return ((v % m) + m) % m; };
  switch (level) {
    case 0: return mod(f, 60) < 15 || (mod(f, 60) >= 30 && mod(f, 60) < 45) ? kThreatRed : kWhite;
    case 1: return mod(f, 60) < 30 ? kThreatRed : kWhite;
    case 2: return mod(f, 120) < 60 ? kThreatRed : kWhite;
    case 3: return mod(f, 180) <= 89 ? kThreatPale : kWhite;
    case 4: return mod(f, 240) <= 119 ? kThreatPale : kWhite;
    default: return kWhite;
  }
}

void DrawPlayingLayers(plat::gfx::Device& device, const PlayField& field, const Vec2& at, float scaleX) {
  const CharacterBlock& c = SceneOf(field).character;
  const int32_t character = field.characterId;
  if (character < 0 || character >= kCharacterCount || c.pose < 0 || c.pose >= kPosesPerCharacter) return;
  const int32_t level = IncomingLevel(field);
  const bool bob = BobsNow(field, level);
  const bool worried = field.attack.incomingObstacles > 0;
  const uint32_t tint = ThreatTint(field, level);
  const Vec2 scale(scaleX, c.charScaleY);
  const Vec2 layerSize(128.0f, 128.0f);
  // Entry 0 of the order table is drawn last and so lies on top.
  for (int entry = 3; entry >= 0; --entry) {
    const int32_t layer = g_CharacterLayerOrder[character][entry];
    Vec2 p = at;
    if (bob) p.y += BobOffset(layer, g_BeatClockSnapshot.tick);
    // The shift changes sign with the side because it is added to the position, which scaleX does
    // not affect.
    if (character == 21 && layer == 3) p.x += field.side == 0 ? -48.0f : 48.0f;
    if (layer == 0 && worried) {
      // A worried picture replaces layer 0. Character 2 gets 530 + 52 = 582 at level 1 and 525 +
      // 52 = 577 at level 3.
      const int image = (level <= 2 ? kWorryMildImage : kWorryHardImage) + kImagesPerCharacter * character;
      DrawTableImage(device, image, p, scale, tint);
      continue;
    }
    DrawSprite(&device, g_CharacterPoseTextures[character][c.pose][layer], layerSize, p, scale, tint, false, false);
  }
}

// Returns the size and writes the alpha through the reference. Charging shrinks the aura (n = 6
// gives 0.75); release grows and fades it (n = 5 gives 1.25 at alpha 0.75).
float AuraSize(const CharacterBlock& c, float& alpha) {
  const auto n = static_cast<float>(c.animFrames);
  alpha = 1.0f;
  if (c.animState == kAnimCharging) return 1.0f - (n / 12.0f) * (n / 12.0f);
  if (c.animState == kAnimRelease) {
    alpha = 1.0f - (n / 10.0f) * (n / 10.0f);
    return 1.0f + (n / 10.0f) * (n / 10.0f);
  }
  // While waiting, the aura overshoots to 1.3 and settles. Frame 3 takes the default of 1.0,
  // between 0.7 and 1.1.
  switch (c.animFrames) {
    case 0: return 0.2f;
    case 1: return 0.4f;
    case 2: return 0.7f;
    case 4: return 1.1f;
    case 5: return 1.3f;
    case 6: return 1.2f;
    case 7: return 1.1f;
    default: return 1.0f;
  }
}

void DrawAura(plat::gfx::Device& device, const PlayField& field) {
  const CharacterBlock& c = SceneOf(field).character;
  const Vec2 at(c.charPosX, c.charPosY);
  float a = 1.0f;
  const float s = AuraSize(c, a);
  const int32_t t = g_BeatClockSnapshot.tick;
  // Falls from 1.2 on the beat to about 1.0 at tick 480, then holds its last value.
  if (t < 480) g_AuraPulse = 1.2f - static_cast<float>(t) / 2400.0f;
  const float p = g_AuraPulse;
  DrawTableImage(device, kAuraImage, at, Vec2(s * 0.5f * p, s * 0.5f * p), MakeColorHsva(0.0f, 0.0f, 1.0f, a));
  if (c.animState == kAnimRelease) {
    DrawTableImage(device, kReleaseFirstImage + c.animFrames, at, Vec2(1.0f, 1.0f), kWhite);
    return;
  }
  Vec2 size;
  GetImageSize(&size, kSparkleImage);
  for (const KorvaselSparkle& sp : SceneOf(field).sparkles) {
    if (sp.on == 0) continue;
    const auto n = static_cast<float>(sp.counter);
    // Ten frames of fading in, ten at full and ten of fading out, while the sparkle shrinks. At
    // counter 25 the alpha is 0.5 and the scale about 0.33, both before the aura's own factors.
    const float alpha = (sp.counter < 10 ? n / 10.0f : sp.counter < 20 ? 1.0f : 1.0f - (n - 20.0f) / 10.0f) * a;
    const float k = (1.0f - n / 30.0f * 0.8f) * s;
    DrawSpriteRotated(&device, ImageTexture(kSparkleImage), size, at, static_cast<float>(sp.angle) / 10.0f, Vec2(k, k),
                      Vec2(0.5f, 0.5f), MakeColorHsva(0.0f, 0.0f, 1.0f, alpha), false, false);
  }
}

void DrawIncomingWarning(plat::gfx::Device& device, const PlayField& field) {
  if (field.attack.incomingObstacles <= 0) return;
  const int32_t level = IncomingLevel(field);
  // Higher levels show no sign, which also keeps the index within the five colours.
  if (level > 4) return;
  const CharacterBlock& c = SceneOf(field).character;
  const bool left = field.side == 0;
  const Vec2 at(c.charPosX + (left ? -35.0f : 35.0f), c.charPosY - 37.0f);
  const Vec2 scale(left ? -1.0f : 1.0f, 1.0f);
  DrawTableImage(device, kWarningBackImage, at, scale, kWarningColours[std::max(level, 0)]);
  DrawTableImage(device, level <= 2 ? kWarningMildImage : kWarningHardImage, at, scale, kWhite);
}

}  // namespace

void DrawFieldVisuals(plat::gfx::Device& device, const PlayField& field) {
  DrawCharacterScene(device, field);
  DrawEffects(device, field);
}

void DrawCharacterScene(plat::gfx::Device& device, const PlayField& field) {
  const CharacterBlock& c = SceneOf(field).character;
  Vec2 at(c.charPosX, c.charPosY);
  // This bit flips every two frames, so a hurt character jitters 1 px to each side. Just the local
  // copy moves; the aura and the warning sign stay at charPosX.
  if (c.hurtOn != 0) at.x += (c.animFrames & 2) != 0 ? 1.0f : -1.0f;
  const float scaleX = c.facing == -1 ? -c.charScaleX : c.charScaleX;
  switch (c.animState) {
    case kAnimPlaying: DrawPlayingLayers(device, field, at, scaleX); break;
    case kAnimBeforePlay:
    case kAnimEraseWaiting:
    case kAnimCharging:
    case kAnimRelease:
    case kAnimThreatened:
    case kAnimThrowing:
    case kAnimRoundWinner:
    case kAnimRoundLoser:
      DrawCharacterPortrait(device, field.characterId, c.pose, at, Vec2(scaleX, c.charScaleY), kWhite, false);
      break;
    // An unlisted state draws no character, though the warning below can still appear.
    default: break;
  }
  if (IsKorvaselState(c.animState)) DrawAura(device, field);
  DrawIncomingWarning(device, field);
}
