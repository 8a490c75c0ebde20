// The test-mode break checker; see error_screen.h.
#include "cabinet/error_screen.h"

#include "engine/system_manager.h"
#include "game/phase.h"
#include "netclient/live_task.h"

uint8_t g_TestModeBreakDone = 0;
int32_t g_CabinetErrorKind = 0;

void ResetErrorScreen() { g_CabinetErrorKind = 0; }

int32_t GAME_CTestModeBreakChecker::Execute() {
  if (g_TestModeBreakDone != 0 || g_JvsSystemManager == nullptr) return 0;
  const uint32_t code = g_JvsSystemManager->errorCode;
  if (code == 0) return 0;
  if (g_JvsSystemManager->liveTask != nullptr) g_JvsSystemManager->liveTask->NotifyShell(2, 0, 0);
  ResetErrorScreen();
  if (code == 1) g_CabinetErrorKind = 1;
  if (code == 2) g_CabinetErrorKind = 2;
  g_GamePhase = 16;
  g_TestModeBreakDone = 1;
  return 0;
}
