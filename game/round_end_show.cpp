// The round-end show's record; see round_end_show.h.
#include "game/round_end_show.h"

#include "game/play_field.h"

void ResetRoundEndBlock(PlayField& field) { field.roundEnd = RoundEndBlock{}; }
