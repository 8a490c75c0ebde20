// The ready count-down's block; see ready_intro.h.
#include "game/ready_intro.h"

ReadyBlock g_ReadyBlock;
