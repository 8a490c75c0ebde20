// The network status overlay: the draw task (priority 0x1008001) that decides which
// status line the game shows (shop closing, maintenance, offline), the drawing of that
// line and of the live task's error box, which the frame render puts over every scene,
// and the operator's exit combination: on an idle cabinet whose launcher allows it,
// holding Start and Button 1 for six frames records the game result for the launcher
// and closes the game.
//
// While any status line is up, players start without their cards (the card entry reads
// the status kind).
//
// Main thread only. The maintenance notice and the service-stopped flag come from the
// results store, written by the client's dispatcher thread.
#pragma once

#include <cstdint>

#include "engine/task_list.h"

namespace plat::gfx {
class Device;
}

enum NetStatusKind : uint32_t {
  kNetStatusNone = 0,
  kNetStatusClosing = 1,          // the shop closes soon, or has closed
  kNetStatusMaintenanceSoon = 2,  // a maintenance was announced
  kNetStatusMaintenanceNow = 3,
  kNetStatusOffline = 4,
};

enum : uint32_t { kExitWatching = 0, kExitRecording = 4, kExitClosing = 5 };

// The logical buttons of the exit combination on a side's battle key controller.
inline constexpr uint32_t kExitButtons[2] = {0x1000000, 0x1000};
inline constexpr uint32_t kExitHoldFrames = 5;  // more frames than this complete the hold

class GAMEBRIMO_CDrawTask final : public QB_TaskNode {
 public:
  int32_t Execute() override { return Run(); }
  // UpdateStatus; then, while the game has returned to its title, RunExitHold.
  int32_t Run();
  void UpdateStatus();
  void RunExitHold();

  uint32_t exitState = kExitWatching;
  uint32_t exitSide = 0;
  uint32_t exitFrames[2] = {};
  uint32_t statusKind = kNetStatusNone;
  int32_t closeMinutes = 0;        // kind 1: minutes until closing, 0 closed
  int32_t maintenanceMinutes = 0;  // announced by the last maintenance notice
  uint32_t maintenanceFrames = 0;  // frames since that notice
};

class GAME_CDrawTaskFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override;
};

// The status kind of the task the cabinet system manager holds (0 without one).
uint32_t GetNetStatusKind();

// The status line's text for the task's state, at most 63 characters and a zero; empty
// for kind 0.
struct NetStatusLine {
  char16_t text[64] = {};
};
NetStatusLine NetStatusText(const GAMEBRIMO_CDrawTask& task);
// The error box's text for a kind of the live task (0 to 3).
const char16_t* NetErrorText(uint32_t kind);
// The line's alpha in frame n: 1, fading out and back once every 150 frames.
float NetStatusPulse(uint32_t frame);

// The status line near the top of the picture.
void DrawNetStatusLine(plat::gfx::Device& device);
// The live task's error box in the middle of the picture, while it shows one.
void DrawNetErrorBox(plat::gfx::Device& device);
// Has the device decode ahead what every status line and error box could draw, as
// either may show at any frame.
void DecodeNetTextsAhead(plat::gfx::Device& device);
