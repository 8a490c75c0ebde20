// Process-wide state that one boot leaves behind and the next boot in the same test
// process must not see: the I/O facade (it caches the unit count of the board it last
// saw), the board wait's sleep, the coin-slot assignment, the break checker's once-per-run
// flag, the test menu, the phase and the game data (a run that ended in the test menu
// leaves its scene word, and coins are then only followed, never booked).
#pragma once

#include <memory>

#include "cabinet/cabinet_io.h"
#include "cabinet/credit_task.h"
#include "cabinet/error_screen.h"
#include "cabinet/test_menu.h"
#include "engine/game_data.h"
#include "engine/program/system_manager.h"
#include "game/phase.h"
#include "platform/win/time.h"

namespace testsupport {

inline void ResetBootState() {
  CabinetIo& io = GetCabinetIo();
  std::destroy_at(&io);
  std::construct_at(&io);
  QBJVS_SystemManager::sleepFn = plat::SleepMs;
  GetCoinCreditState() = CoinCreditState{};
  g_TestModeBreakDone = 0;
  g_CabinetErrorKind = 0;
  g_TestMode = SCENE_CTestMode{};
  g_GamePhase = 0;
  GameData& data = GetGameData();
  std::destroy_at(&data);
  std::construct_at(&data);
}

}  // namespace testsupport
