// The network status drawing that the frame puts over the scenes: the status line
// near the top of the picture (closing or maintenance notices, offline) and the error
// box in the middle.
//
// Stand-ins until the network status overlay exists: both draw nothing.
// Main thread only.
#pragma once

namespace plat::gfx {
class Device;
}

void DrawNetStatusLine(plat::gfx::Device& device);
void DrawNetErrorBox(plat::gfx::Device& device);
