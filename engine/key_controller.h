// Key controllers: tasks that map up to 32 logical buttons to device codes of one
// input device, read them once per frame, and keep the held state, the buttons
// pressed and released in the last update, and a history of the last 50 distinct
// states with how many frames each lasted.
//
// The cabinet manager creates four battle key controllers on the I/O-board pads (two
// per side); the game reads the first of each side through
// QB_SystemManager::GetBattleKeyControler, directly or through the logical button
// records (engine/buttons.h). The PC keyboard and pad controllers exist with their
// default maps but the game does not create them.
//
// Main thread only. A controller owns its map and its history entries.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/task_list.h"

// One history entry: a held state and how many updates it lasted.
class GAME_CKeyRingBuffer : public QB_ListNode {
 public:
  uint32_t mask = 0;
  uint32_t frames = 0;
};

constexpr uint32_t kKeyHistoryLength = 50;
constexpr uint32_t kBattleKeyCount = 26;
constexpr uint32_t kSystemKeyCount = 29;

// Logical buttons of the battle controllers (bit = logical index).
enum : uint32_t {
  kKeyUp = 0,
  kKeyRight = 1,
  kKeyDown = 2,
  kKeyLeft = 3,
  kKeyButton1 = 12,
  kKeyButton2 = 13,
  kKeyButton3 = 14,
  kKeyButton4 = 15,
  kKeyButton5 = 16,
  kKeyTest = 23,
  kKeyStart = 24,
  kKeyService = 25,
};

class GAME_KeyControler : public QB_TaskNode {
 public:
  GAME_KeyControler() = default;
  ~GAME_KeyControler() override;

  // The task's frame work: Update, unless disabled.
  int32_t Execute() override;
  // Whether the device reports a code as down; -1 is never down.
  virtual bool IsDown(int32_t code) const = 0;
  // Installs the class's default map.
  virtual bool SetDefaultMap() = 0;

  // Binds the controller to a device of the input device table with n logical
  // buttons (at most 32), every one unmapped; builds the history ring; installs the
  // default map. Calling it again starts over.
  int Init(int32_t deviceIndex, uint32_t n);
  // Maps one logical button to a device code; a logical number outside the
  // controller's buttons (or any call before Init) changes nothing.
  void SetMap(uint32_t logical, int32_t code);
  // Reads the device once (see the .cpp for the order of the steps).
  void Update();

  // mask AND the held state of the last update.
  uint32_t IsHeld(uint32_t mask) const;
  // mask AND the buttons that went down in the last update.
  uint32_t IsTriggered(uint32_t mask) const { return mask & triggered; }
  // The device exists in the input device table and reports itself connected.
  bool IsConnected() const;

  // The history entry of the current state, and the one `back` states before it
  // (0 is the current one, up to kKeyHistoryLength - 1).
  const GAME_CKeyRingBuffer* HistoryEntry(uint32_t back) const;

  int32_t deviceIndex = 0;
  QB_LooseRingList history;
  uint32_t triggered = 0;          // up to down in the last update
  uint32_t released = 0;           // down to up in the last update
  uint32_t raw = 0;                // the device's state of the mapped buttons in the last update
  std::unique_ptr<int32_t[]> map;  // device code per logical button, -1 unmapped
  uint32_t codeCount = 0;
  int32_t countdown = 0;  // decreased by each update while positive
  uint32_t disabled = 0;  // while non-zero Execute does nothing
  uint32_t forcedMask = 0;
  uint32_t forceHeld = 0;  // when set, the next update takes the held state from forcedMask
  int32_t player = -1;     // side 0 or 1 once a manager created it

 protected:
  // Device lookup shared by the concrete classes.
  bool DeviceIsDown(int32_t code) const;

 private:
  void FreeHistory();
};

class GAME_BattleKeyControler : public GAME_KeyControler {};
class GAME_SystemKeyControler : public GAME_KeyControler {};

// On an I/O-board pad.
class GAMEJVS_BattleKeyControler : public GAME_BattleKeyControler {
 public:
  bool IsDown(int32_t code) const override { return DeviceIsDown(code); }
  bool SetDefaultMap() override;
};

// On a PC pad, or on the PC keyboard with the map of one side.
class GAMEDX_BattleKeyControler : public GAME_BattleKeyControler {
 public:
  bool IsDown(int32_t code) const override { return DeviceIsDown(code); }
  // The PC pad map.
  bool SetDefaultMap() override;
  // The PC keyboard map of side 0 or 1 (set in place of the pad map when no pad
  // opened for that side); false for another side.
  bool SetKeyboardMap(int32_t side);
};

// On the PC keyboard, with the 29 system buttons.
class GAMEDX_SystemKeyControler : public GAME_SystemKeyControler {
 public:
  bool IsDown(int32_t code) const override { return DeviceIsDown(code); }
  bool SetDefaultMap() override;
};

class GAMEJVS_BattleKeyControlerFactory : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEJVS_BattleKeyControler; }
};
class GAMEDX_BattleKeyControlerFactory : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEDX_BattleKeyControler; }
};
class GAMEDX_SystemKeyControlerFactory : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEDX_SystemKeyControler; }
};
