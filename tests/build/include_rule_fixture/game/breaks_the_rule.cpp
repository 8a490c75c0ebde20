// The game including the program's composition (for the check's own test).
#include "engine/program/boot.h"
