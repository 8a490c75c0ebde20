// The round-end show's record and its stand-ins; see round_end_show.h.
#include "game/round_end_show.h"

#include "game/play_field.h"

void ResetRoundEndBlock(PlayField& field) { field.roundEnd = RoundEndBlock{}; }

void UpdateCollapse(PlayField& /*field*/) {}
void UpdateCollapseFall(PlayField& /*field*/) {}
void UpdateRoundBanner(PlayField& /*field*/) {}
void DrawRoundEnd(plat::gfx::Device& /*device*/, PlayField& /*field*/) {}
void DrawReadyCountdown(plat::gfx::Device& /*device*/) {}
