// The network client including the game, which rests on it (for the check's own test).
#include "game/play_state.h"
