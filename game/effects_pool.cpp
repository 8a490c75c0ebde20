// The effects pool; see effects_pool.h. Stand-in: no pop-up is started.
#include "game/effects_pool.h"

void StartGradePopup(PlayField& /*field*/, int32_t /*grade*/) {}
