// The cabinet error screen (phase 16) and the test-mode break checker.
//
// The break checker (priority 0x4000000, the last task of the frame): once the
// cabinet manager's error code turns non-zero it tells the launcher, picks what the
// error screen shows and switches the game to phase 16; once per run. The screen shows
// "I/O ERROR" or "COIN ERROR" and the credit and coin counts, until the operator opens
// the test menu. Main thread only.
#pragma once

#include <cstdint>

#include "engine/task_list.h"

namespace plat::gfx {
class Device;
}

extern uint8_t g_TestModeBreakDone;
// What the error screen shows: 0 nothing, 1 "I/O ERROR", 2 "COIN ERROR".
extern int32_t g_CabinetErrorKind;

class GAME_CTestModeBreakChecker final : public QB_TaskNode {
 public:
  int32_t Execute() override;
};

class GAME_CTestModeBreakCheckerFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAME_CTestModeBreakChecker; }
};

void ResetErrorScreen();
// One frame of the error screen, on the offscreen picture.
void DrawErrorScreen(plat::gfx::Device& device);
