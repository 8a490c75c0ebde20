// The per-frame fill of the logical button records. Main thread only.

#include "engine/buttons.h"

#include <cstring>

#include "engine/key_controller.h"
#include "engine/timers.h"

// Turns controller state into button records in three steps: fill the player records, merge them
// into one, then copy them for the play logic. Press edges and repeat times carry over from one
// call to the next, so the fill must run exactly once per frame.
ButtonRecord g_PlayerButtons[4];
ButtonRecord g_SideButtons[4];
ButtonRecord g_AllButtons;

namespace {

// The entries filled from a battle key controller, and the controller bit of each.
struct FilledEntry {
  int entry;
  // A bit number, not a mask; the fill shifts 1 by it.
  uint32_t bit;
};
constexpr FilledEntry kFilledEntries[] = {
    {kButtonUp, kKeyUp},           {kButtonDown, kKeyDown}, {kButtonLeft, kKeyLeft},   {kButtonRight, kKeyRight},
    {kButton2, kKeyButton2},       {kButton3, kKeyButton3}, {kButton1, kKeyButton1},   {kButton4, kKeyButton4},
    {kButtonService, kKeyService}, {kButtonTest, kKeyTest}, {kButtonStart, kKeyStart},
};

void FillFromControler(ButtonRecord& record, const GAME_KeyControler& controller, float deltaMs) {
  // Saved before held is overwritten, as the press edge needs the last update's value.
  for (ButtonState& s : record.entries) s.previous = s.held;
  record.active = 1;
  for (const FilledEntry& f : kFilledEntries) record.entries[f.entry].held = controller.IsHeld(1u << f.bit) != 0;
  record.anyPressed = record.anyHeld = record.anyRepeat = 0;
  for (ButtonState& s : record.entries) {
    s.pressed = s.held && !s.previous;
    UpdateButtonRepeat(s, deltaMs);
    record.anyPressed |= s.pressed;
    record.anyHeld |= s.held;
    record.anyRepeat |= s.repeat;
  }
}

}  // namespace

void ClearLogicalButtons() {
  std::memset(g_PlayerButtons, 0, sizeof g_PlayerButtons);
  std::memset(g_SideButtons, 0, sizeof g_SideButtons);
  std::memset(&g_AllButtons, 0, sizeof g_AllButtons);
}

void UpdateLogicalButtons(GAME_KeyControler* side0, GAME_KeyControler* side1) {
  GAME_KeyControler* sides[2] = {side0, side1};
  for (int s = 0; s < 2; ++s)
    if (sides[s] && sides[s]->IsConnected()) FillFromControler(g_PlayerButtons[s], *sides[s], g_FrameTime.deltaMs);
  MergeButtonRecords(g_AllButtons);
  // Overwrites whatever was written into the side records last frame. The merge reads the player
  // records, so such writes do not reach g_AllButtons.
  std::memcpy(g_SideButtons, g_PlayerButtons, sizeof g_SideButtons);
}

// Repeats at 500, 550, 600, ... ms of holding, at most one per frame, so a long
// frame delays the next repeat rather than firing several at once.
void UpdateButtonRepeat(ButtonState& state, float deltaMs) {
  // Releasing clears the time and count, so the next hold waits the full 500 ms again.
  if (!state.held) {
    state.repeatCount = 0;
    state.heldMs = 0.0f;
    state.repeat = 0;
    return;
  }
  state.heldMs += deltaMs;
  if (state.heldMs >= kRepeatDelayMs && state.repeatCount == 0) {
    state.repeat = 1;
    // With a count of 1 the next repeat is due at 550 ms, with 2 at 600 ms. If a long frame jumps
    // from 490 to 700 ms, this fires once and the following frames fire one each until the count
    // catches up.
    state.repeatCount = 1;
  } else if (state.heldMs - kRepeatDelayMs - static_cast<float>(state.repeatCount - 1) * kRepeatIntervalMs >=
             kRepeatIntervalMs) {
    state.repeat = 1;
    ++state.repeatCount;
  } else {
    state.repeat = 0;
  }
}

void MergeButtonRecords(ButtonRecord& out) {
  std::memset(&out, 0, sizeof out);
  for (const ButtonRecord& record : g_PlayerButtons) {
    if (!record.active) continue;
    for (int i = 0; i < kButtonEntries; ++i) {
      out.entries[i].held |= record.entries[i].held;
      // A press on one side shows here even while the other side already holds the same button.
      out.entries[i].pressed |= record.entries[i].pressed;
      out.entries[i].repeat |= record.entries[i].repeat;
    }
    out.anyPressed |= record.anyPressed;
    out.anyHeld |= record.anyHeld;
    out.anyRepeat |= record.anyRepeat;
  }
}
