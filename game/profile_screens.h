// The profile screens between the stage introduction and the ready count-down: the
// one-player profile (play state 4) and the versus profiles (play state 5).
//
// Stand-ins until the profile screens are built: each ends in its first frame as it
// does when it closes, at the ready count-down (the music of the introduction
// stopped). Main thread only, in the frame render.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

struct ProfileScreen {
  int32_t state;
  int32_t frames;
  int32_t totalFrames;
  float panelPos[2][2];
  float captionPos[3][2];
};
static_assert(sizeof(ProfileScreen) == 52);
extern ProfileScreen g_ProfileScreen;

void RunProfileScreen(plat::gfx::Device& device);
void RunVersusProfileScreen(plat::gfx::Device& device);
