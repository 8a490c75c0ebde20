// The network status drawing's stand-ins; see net_overlay.h.
#include "netclient/net_overlay.h"

void DrawNetStatusLine(plat::gfx::Device& /*device*/) {}
void DrawNetErrorBox(plat::gfx::Device& /*device*/) {}
