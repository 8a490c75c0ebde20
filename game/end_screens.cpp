// The end screens' records; see end_screens.h.
#include "game/end_screens.h"

GameOverRecord g_GameOver;
EndingRecord g_Ending;
RunResults g_RunResults;
