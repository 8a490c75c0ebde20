// The operator test menu (phase 15): one frame of its update and drawing per rendered
// frame. The menu ends the program itself; the game never leaves phase 15.
//
// Stand-in until the test menu exists: it shows "TEST MODE" in the operator menu's
// text. Main thread only.
#pragma once

namespace plat::gfx {
class Device;
}

void RunTestMode(plat::gfx::Device& device);
