// A platform layer that includes the engine (for the check's own test).
#include "engine/task_list.h"
