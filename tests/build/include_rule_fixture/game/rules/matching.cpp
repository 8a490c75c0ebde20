// A file of the game's rules including a header of the rules, which it may, and one of
// the screens, which it must not (for the check's own test).
#include "game/rules/play_field.h"
#include "game/tutorial.h"
