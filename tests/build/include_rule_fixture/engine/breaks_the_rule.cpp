// A file of the engine base that breaks the include rule (for the check's own test).
#include "game/play_state.h"
