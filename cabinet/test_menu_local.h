// What the test menu's page files share and nobody else needs: the text and key
// conventions every page follows. See test_menu.h.
#pragma once

#include <cstdint>

#include "cabinet/test_menu.h"

namespace testmenu {

constexpr float kRowPitch = 24.0f;
constexpr float kCentreX = 640.0f;

// Draws an 8-bit (code page 932) text at (x, y), placed by the alignment's low byte.
void Print(const char* text, float x, float y, uint32_t alignment);
// printf into a line buffer, then Print.
void PrintF(float x, float y, uint32_t alignment, const char* format, ...) __attribute__((format(printf, 4, 5)));
// A table's rows at their own x and y, up to the terminating row; a row whose word is
// 1 is left out when `hideFlagged`.
void PrintRows(const TestMenuRow* rows, bool hideFlagged = false);
inline float RowY(const TestMenuRow& row) { return row.row * kRowPitch; }

// The help lines most pages end with, centred at x 640.
void PrintSelectionHelp();      // "SELECTION : JOYSTICK Up or Down" at y 480
void PrintActionHelp();         // "ACTION : Press BUTTON" at y 504
void PrintChangeHelp();         // "CHANGE VALUE : JOYSTICK Right or Left" at y 504
void PrintReturnHelp(float y);  // "RETURN : Press TEST or SERVICE BUTTON"

// A line for the operator when the settings file does not hold what the game counts
// (it could not be read at start-up, or the last save failed); null when it does.
const char* SettingsFileTrouble();

// The key terms of the frame, from the merged buttons: a direction pressed or
// repeating; Action is BUTTON 1 to 4 or START pressed; Return is TEST or SERVICE
// pressed.
struct MenuKeys {
  bool up, down, left, right;
  bool action;
  bool back;  // Return
};
MenuKeys ReadMenuKeys();
// One logical button (an entry of engine/buttons.h) pressed this frame.
bool Pressed(int entry);

// An index stepped by `step` and wrapped into [low, high].
int32_t Wrap(int32_t value, int32_t step, int32_t low, int32_t high);
// A value stepped by `step` and held within [low, high].
int32_t Clamp(int32_t value, int32_t step, int32_t low, int32_t high);

}  // namespace testmenu
