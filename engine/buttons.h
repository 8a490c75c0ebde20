// Logical buttons: the per-player button records that every screen and the play
// logic read. Once per frame, before any screen logic, UpdateLogicalButtons turns
// the battle key controllers of the two sides into these records: per button its
// held state, the press edge, and a key repeat (first after 500 ms held, then every
// 50 ms, from the frame's milliseconds in g_FrameTime), plus summary flags; it also
// builds one record that merges every filled player record.
//
// Main thread only. The records are plain globals; the CPU opponent overwrites its
// side's record in g_SideButtons for the rest of the frame.
#pragma once

#include <cstdint>

class GAME_KeyControler;

struct ButtonState {
  uint8_t held;
  uint8_t pressed;   // 1 in the frame the button went down
  uint8_t previous;  // held of the previous update
  uint8_t repeat;    // 1 in each frame a key repeat fires
  float heldMs;      // milliseconds held
  int32_t repeatCount;
};

constexpr int kButtonEntries = 22;

// Entry numbers of ButtonRecord::entries.
enum : int {
  kButtonUp = 0,
  kButtonDown = 1,
  kButtonLeft = 2,
  kButtonRight = 3,
  kButton2 = 4,
  kButton3 = 5,
  kButton1 = 6,
  kButton4 = 7,
  kButtonService = 10,
  kButtonTest = 11,
  kButtonStart = 12,
  kButtonCpuLeft = 16,   // written only by the CPU opponent: held as Left
  kButtonCpuRight = 17,  // written only by the CPU opponent: held as Right
};

struct ButtonRecord {
  uint32_t active;  // 1 once the record has been filled from a controller
  ButtonState entries[kButtonEntries];
  uint8_t anyPressed;
  uint8_t anyHeld;
  uint8_t anyRepeat;
};

constexpr float kRepeatDelayMs = 500.0f;
constexpr float kRepeatIntervalMs = 50.0f;

// Filled from the controllers: sides 0 and 1 (records 2 and 3 stay empty).
extern ButtonRecord g_PlayerButtons[4];
// Copies of g_PlayerButtons made after each fill: what the play logic reads.
extern ButtonRecord g_SideButtons[4];
// The merge of the filled player records: what menus and the test menu read.
extern ButtonRecord g_AllButtons;

void ClearLogicalButtons();
// The frame's fill, from the battle key controller of each side as
// QB_SystemManager::GetBattleKeyControler gives it on the PC manager. A null
// controller (a side without one) leaves that side's record as it was.
void UpdateLogicalButtons(GAME_KeyControler* side0, GAME_KeyControler* side1);
// The repeat rule for one button, with the frame's milliseconds.
void UpdateButtonRepeat(ButtonState& state, float deltaMs);
// Zeroes out, then ORs in every active player record's flags.
void MergeButtonRecords(ButtonRecord& out);
