// The program's composition may include every layer: the engine base's rule leaves it out.
#include "game/play_state.h"
