// The end-of-game screens of the play scene: the ending (play state 12, ending.cpp),
// the game over (play state 14) and the battle statistics panel of the battle result,
// with the records the game state reset clears. Main thread only, in the frame render.
#pragma once

#include <cstdint>

#include "engine/random.h"

namespace plat::gfx {
class Device;
}

struct GameOverRecord {
  int32_t state;    // 0 start, 1 running
  int32_t frames;   // since the start
  float elapsedMs;  // since the start
};

// ---------------------------------------------------------------------------------
// The ending
// ---------------------------------------------------------------------------------

struct EndingParticle {
  uint8_t active;
  int32_t age;
  int32_t colour;  // 0..4
  Vec2 size, position, velocity, acceleration;
};

constexpr int kEndingParticles = 128;

struct EndingRecord {
  int32_t state;  // 0 start, 1 running, 2 fading out, 3 black
  int32_t frames;
  int32_t totalFrames;
  float elapsedMs;
  float rayAngle;  // degrees, the sunburst's turn
  float swing[2];  // degrees, the beam lights
  uint8_t swingUp[2];
  float hue;         // degrees, the text shadows' colour
  float rollOffset;  // pixels the credits have scrolled
  uint8_t rollDone;
  float closingX;  // the closing notice's travel, -640..640
  uint8_t closingIn;
  EndingParticle particles[kEndingParticles];
};

struct StaffRollEntry {
  const char16_t* text;
  uint8_t emphasised;  // drawn at 1.3 instead of 1.1
};
constexpr int kStaffRollEntries = 46;
extern const StaffRollEntry g_StaffRoll[kStaffRollEntries];
extern const char16_t* const g_ClosingNotice;

extern GameOverRecord g_GameOver;
extern EndingRecord g_Ending;

constexpr int32_t kGameOverFrames = 300;  // the title follows on the frame after

void RunEnding(plat::gfx::Device& device);
// The visible part of the credits scrolled by `offset`, on the line y; false once every
// entry has passed the left edge (nothing is drawn then).
bool DrawStaffRoll(plat::gfx::Device& device, float offset, float y);

// Dancer k's idle dance at total frame T. Dancers 3 and 12 draw from the game's
// random sequence.
struct DancePose {
  Vec2 offset;
  float angle = 0.0f;  // degrees
  Vec2 pivot;
  Vec2 scale{1.0f, 1.0f};
};
DancePose GetDancePose(int32_t k, int32_t totalFrames);

// The ending's particles move and up to four start (modes 10 and 11).
void StepEndingParticles(int32_t mode);

// ---------------------------------------------------------------------------------
// The game over and the battle statistics
// ---------------------------------------------------------------------------------

void RunGameOver(plat::gfx::Device& device);
// The game over's alpha at a frame count: in over 30 frames, out from 255 to 300,
// below 0 after (colours clamp it).
float GameOverAlpha(int32_t frames);
void DrawBattleStatsPanel(plat::gfx::Device& device, float x);
