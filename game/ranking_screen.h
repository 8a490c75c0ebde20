// The ranking screen (phase 6).
//
// Stand-in until the profile and ranking screens exist: it draws nothing and returns
// to the title (phase 5) in its first frame, as the screen does when it ends.
// Main thread only.
#pragma once

namespace plat::gfx {
class Device;
}

void DrawRankingScreen(plat::gfx::Device& device);
