// The test-mode break checker; see error_screen.h.
#include "cabinet/error_screen.h"

#include "cabinet/cabinet_links.h"

uint8_t g_TestModeBreakDone = 0;
int32_t g_CabinetErrorKind = 0;

void ResetErrorScreen() { g_CabinetErrorKind = 0; }

int32_t GAME_CTestModeBreakChecker::Execute() {
  const CabinetLinks& links = GetCabinetLinks();
  if (g_TestModeBreakDone != 0 || links.errorCode == nullptr) return 0;
  const uint32_t code = *links.errorCode;
  if (code == 0) return 0;
  if (links.notifyShell != nullptr) links.notifyShell(2, 0, 0);
  ResetErrorScreen();
  if (code == 1) g_CabinetErrorKind = 1;
  if (code == 2) g_CabinetErrorKind = 2;
  if (links.showErrorScreen != nullptr) links.showErrorScreen();
  g_TestModeBreakDone = 1;
  return 0;
}
