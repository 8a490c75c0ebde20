// The profile screens; see profile_screens.h. Stand-ins.
#include "game/profile_screens.h"

#include "game/play_state.h"
#include "game/ready_intro.h"

ProfileScreen g_ProfileScreen;

void RunProfileScreen(plat::gfx::Device& /*device*/) { EnterReadyCountdown(); }
void RunVersusProfileScreen(plat::gfx::Device& /*device*/) { EnterReadyCountdown(); }
