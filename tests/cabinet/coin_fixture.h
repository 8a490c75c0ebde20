// The coin bookkeeping as a fresh boot leaves it, for the coin tests: the game data
// and operator settings at their defaults, the cabinet's links pointing at the test's
// own error code and coin-credit switch, no coin state, and a calendar fixed on one
// day so that every booking lands in today's row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/coin_credit.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "platform/log.h"
#include "platform/win/time.h"

namespace cabtest {

inline int64_t FixedDay() { return 1'700'000'000; }

inline void StartCoinBookkeeping(uint32_t* errorCode, uint32_t* coinCredit) {
  plat::SetCalendarClock(FixedDay);
  GameData& data = GetGameData();
  std::destroy_at(&data);
  std::construct_at(&data);
  SetDefaultSettings(g_OperatorSettings);
  CommitSettings();
  CabinetLinks links;
  links.errorCode = errorCode;
  links.coinCredit = coinCredit;
  SetCabinetLinks(links);
  GetCoinCreditState().Clear();
}

// For a test that boots again on the files: the bookkeeping started and its settings
// file saved, the debug log taken into *log; and at its end the log let go, the board
// closed, and no coin state, links or calendar left behind.
inline void StartSavedCoinBookkeeping(uint32_t* errorCode, uint32_t* coinCredit, std::string* log) {
  StartCoinBookkeeping(errorCode, coinCredit);
  SaveSettingsFile();
  log->clear();
  plat::CaptureDebugLog(log);
}
inline void EndCoinBookkeeping() {
  plat::CaptureDebugLog(nullptr);
  GetCabinetIo().Close();
  GetCoinCreditState().Clear();
  SetCabinetLinks(CabinetLinks{});
  plat::SetCalendarClock(nullptr);
}

}  // namespace cabtest
