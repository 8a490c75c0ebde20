// The error screen and the test-mode break checker; see error_screen.h.
#include "cabinet/error_screen.h"

#include <cstdio>

#include "cabinet/cabinet_links.h"
#include "cabinet/credit_task.h"
#include "engine/font.h"
#include "engine/game_data.h"
#include "engine/sprite.h"

// Latch for the whole error path: while it is 0, Execute looks at the manager's error code on each
// run. Once a code has been handled it is 1, and later codes change neither the kind nor the
// screen.
uint8_t g_TestModeBreakDone = 0;
int32_t g_CabinetErrorKind = 0;

namespace {

constexpr int32_t kTestMenuPhase = 15;

}  // namespace

// Clears only what is drawn. The latch stays as it is, so a reset does not make the checker report
// again.
void ResetErrorScreen() { g_CabinetErrorKind = 0; }

// An error raised while the operator's test menu is open waits for the next run: the
// menu ends the program, and the error screen must not take its place.
int32_t GAME_CTestModeBreakChecker::Execute() {
  const CabinetLinks& links = GetCabinetLinks();
  if (g_TestModeBreakDone != 0 || links.errorCode == nullptr) return 0;
  if (links.gamePhase != nullptr && *links.gamePhase == kTestMenuPhase) return 0;
  const uint32_t code = *links.errorCode;
  if (code == 0) return 0;
  if (links.notifyShell != nullptr) links.notifyShell(2, 0, 0);
  // Clearing first means a code other than 1 or 2 leaves the kind at 0: code 3 still notifies the
  // shell and switches screens, but DrawErrorScreen then draws nothing.
  ResetErrorScreen();
  if (code == 1) g_CabinetErrorKind = 1;
  if (code == 2) g_CabinetErrorKind = 2;
  if (links.showErrorScreen != nullptr) links.showErrorScreen();
  g_TestModeBreakDone = 1;
  return 0;
}

namespace {

constexpr int kErrorFont = 18;
constexpr int kAnchorCentre = 4;

// snprintf cuts the text to 63 characters plus the terminator, so the widened copy fits its 64
// elements. Widening byte by byte is right only for ASCII labels.
void DrawCount(plat::gfx::Device& device, const char* label, int value, const Vec2& position) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %d", label, value);
  char16_t wide[64];
  int i = 0;
  for (; text[i] != '\0'; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  wide[i] = u'\0';
  DrawText(&device, kErrorFont, wide, position, Vec2(0.7f, 0.7f), Vec2(0.0f, 0.0f), false,
           MakeColorHsv(0.0f, 0.0f, 1.0f), kAnchorCentre, true);
}

}  // namespace

void DrawErrorScreen(plat::gfx::Device& device) {
  if (g_CabinetErrorKind != 1 && g_CabinetErrorKind != 2) return;
  DrawTextShadow(&device, kErrorFont, g_CabinetErrorKind == 1 ? u"I/O ERROR" : u"COIN ERROR", Vec2(640.0f, 360.0f),
                 Vec2(0.7f, 0.7f), Vec2(0.0f, 0.0f), Vec2(2.0f, 2.0f), false, MakeColorHsv(0.0f, 0.0f, 1.0f),
                 MakeColorHsv(0.0f, 1.0f, 1.0f), kAnchorCentre, true);
  const CabinetLinks& links = GetCabinetLinks();
  const GAME_CCreditTask* credit = links.creditTask != nullptr ? *links.creditTask : nullptr;
  // Without a credit task the error title, already drawn, stands alone.
  if (credit == nullptr) return;
  // Mode 1 shows separate counts per player, 440 units either side of the centre at 640; other
  // modes show player index 0's counts once, centred.
  if (GetGameData().settings.coinMode == 1) {
    DrawCount(device, "1P CREDIT(S)", credit->GetCredits(0), Vec2(200.0f, 480.0f));
    DrawCount(device, "1P COIN(S)", credit->GetCoins(0), Vec2(200.0f, 520.0f));
    DrawCount(device, "2P CREDIT(S)", credit->GetCredits(1), Vec2(1080.0f, 480.0f));
    DrawCount(device, "2P COIN(S)", credit->GetCoins(1), Vec2(1080.0f, 520.0f));
  } else {
    DrawCount(device, "CREDIT(S)", credit->GetCredits(0), Vec2(640.0f, 480.0f));
    DrawCount(device, "COIN(S)", credit->GetCoins(0), Vec2(640.0f, 520.0f));
  }
}
