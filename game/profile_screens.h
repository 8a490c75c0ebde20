// The profile screens between the stage introduction and the ready count-down: the
// one-player profile (play state 4), shown before every stage of a stage run, and the
// versus profiles (play state 5), shown before the first round of a versus. Each runs
// its logic and drawing in one call per frame. Main thread only, in the frame render.
#pragma once

#include <cstdint>

#include "engine/random.h"

namespace plat::gfx {
class Device;
}

constexpr int kStageNames = 10;
extern const char16_t* const g_StageNames[kStageNames];  // by background skin

struct ProfileScreen {
  int32_t state;
  int32_t frames;       // in the state
  int32_t totalFrames;  // since the screen began
  float panelPos[2][2];
  float captionPos[3][2];  // the stage caption uses the second
};
static_assert(sizeof(ProfileScreen) == 52);
extern ProfileScreen g_ProfileScreen;

struct VersusProfiles {
  int32_t state;
  int32_t frames;
  int32_t totalFrames;
  float panelPos[2][2];
  float edgeScroll;
};
extern VersusProfiles g_VersusProfiles;

// Per side, from the card's data block when the versus profiles start.
struct ProfileStats {
  int64_t battles;
  int64_t wins;
  int64_t maxWinStreak;
  int64_t unused;  // always 0
  int64_t maxStreak;
  int64_t bestErase;
};
extern ProfileStats g_ProfileStats[2];

struct ProfileStatRow {
  const char16_t* label;
  int64_t ProfileStats::*value;
  int32_t line;  // 0..5; line 3 stays empty
};
constexpr int kProfileStatRows = 5;
extern const ProfileStatRow g_ProfileStatRows[kProfileStatRows];

// The hold of both screens: presses count from this frame, and it ends by itself here.
constexpr int32_t kProfileHoldMinFrames = 60;
constexpr int32_t kProfileHoldMaxFrames = 660;

void RunStageTransition(plat::gfx::Device& device);
void DrawCharacterPanel(plat::gfx::Device& device, int32_t character, const Vec2& position, const Vec2& scale,
                        uint32_t colour);
// `name` and `scale` may be null.
void DrawStageCaption(plat::gfx::Device& device, const char16_t* text, const char16_t* name, const Vec2& position,
                      const Vec2* scale, uint32_t colour);

void RunVersusProfiles(plat::gfx::Device& device);
void PrepareProfileStats();
void DrawVersusProfile(plat::gfx::Device& device, int32_t side, const Vec2& position, const Vec2& scale,
                       uint32_t colour);
