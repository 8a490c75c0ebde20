// SDL scancodes to the two key numberings the game reads: Windows virtual-key codes
// (raw input) and DirectInput key codes (the PC keyboard device, which numbers keys
// by their PC set-1 scancode, extended keys with bit 7 set). Keys outside the table
// give 0. Any thread.

#include <SDL_scancode.h>

#include "platform/input/sdl_input.h"

namespace plat::input {
namespace {

// Translates an SDL scancode by looking it up in one constant table, where each row pairs it with
// a virtual-key code and a DirectInput code. Both public functions share the same search and
// differ only in the column they return, so a key is either known to both numberings or to
// neither. No row holds 0 in either column, which leaves 0 free to mean "not in the table".
// Nothing here changes at run time, so calls need no order or lock.
struct KeyRow {
  SDL_Scancode scancode;
  // Letters and digits use their ASCII capitals and digits, which are also their Windows codes.
  uint16_t virtualKey;
  // Eight bits, so it can index the 256-byte key state in input_sdl.cpp without a range check.
  uint8_t directInput;
};

// The DirectInput column is unique to each key, but the virtual-key column is not: both shifts
// give 0x10, and Return and keypad Enter both give 0x0D. Extended keys are the base code plus 128:
// right Ctrl is 29 + 128 = 157, and Up is 72 + 128 = 200, where 72 alone is keypad 8. A new row
// needs a scancode not yet listed, because the search stops at the first match.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x1B, 1},
    {SDL_SCANCODE_1, '1', 2},
    {SDL_SCANCODE_2, '2', 3},
    {SDL_SCANCODE_3, '3', 4},
    {SDL_SCANCODE_4, '4', 5},
    {SDL_SCANCODE_5, '5', 6},
    {SDL_SCANCODE_6, '6', 7},
    {SDL_SCANCODE_7, '7', 8},
    {SDL_SCANCODE_8, '8', 9},
    {SDL_SCANCODE_9, '9', 10},
    {SDL_SCANCODE_0, '0', 11},
    {SDL_SCANCODE_MINUS, 0xBD, 12},
    {SDL_SCANCODE_EQUALS, 0xBB, 13},
    {SDL_SCANCODE_BACKSPACE, 0x08, 14},
    {SDL_SCANCODE_TAB, 0x09, 15},
    {SDL_SCANCODE_Q, 'Q', 16},
    {SDL_SCANCODE_W, 'W', 17},
    {SDL_SCANCODE_E, 'E', 18},
    {SDL_SCANCODE_R, 'R', 19},
    {SDL_SCANCODE_T, 'T', 20},
    {SDL_SCANCODE_Y, 'Y', 21},
    {SDL_SCANCODE_U, 'U', 22},
    {SDL_SCANCODE_I, 'I', 23},
    {SDL_SCANCODE_O, 'O', 24},
    {SDL_SCANCODE_P, 'P', 25},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, 27},
    {SDL_SCANCODE_RETURN, 0x0D, 28},
    {SDL_SCANCODE_LCTRL, 0x11, 29},
    {SDL_SCANCODE_A, 'A', 30},
    {SDL_SCANCODE_S, 'S', 31},
    {SDL_SCANCODE_D, 'D', 32},
    {SDL_SCANCODE_F, 'F', 33},
    {SDL_SCANCODE_G, 'G', 34},
    {SDL_SCANCODE_H, 'H', 35},
    {SDL_SCANCODE_J, 'J', 36},
    {SDL_SCANCODE_K, 'K', 37},
    {SDL_SCANCODE_L, 'L', 38},
    {SDL_SCANCODE_SEMICOLON, 0xBA, 39},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, 40},
    {SDL_SCANCODE_GRAVE, 0xC0, 41},
    {SDL_SCANCODE_LSHIFT, 0x10, 42},
    {SDL_SCANCODE_BACKSLASH, 0xDC, 43},
    {SDL_SCANCODE_Z, 'Z', 44},
    {SDL_SCANCODE_X, 'X', 45},
    {SDL_SCANCODE_C, 'C', 46},
    {SDL_SCANCODE_V, 'V', 47},
    {SDL_SCANCODE_B, 'B', 48},
    {SDL_SCANCODE_N, 'N', 49},
    {SDL_SCANCODE_M, 'M', 50},
    {SDL_SCANCODE_COMMA, 0xBC, 51},
    {SDL_SCANCODE_PERIOD, 0xBE, 52},
    {SDL_SCANCODE_SLASH, 0xBF, 53},
    {SDL_SCANCODE_RSHIFT, 0x10, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, 55},
    {SDL_SCANCODE_LALT, 0x12, 56},
    {SDL_SCANCODE_SPACE, 0x20, 57},
    {SDL_SCANCODE_CAPSLOCK, 0x14, 58},
    {SDL_SCANCODE_F1, 0x70, 59},
    {SDL_SCANCODE_F2, 0x71, 60},
    {SDL_SCANCODE_F3, 0x72, 61},
    {SDL_SCANCODE_F4, 0x73, 62},
    {SDL_SCANCODE_F5, 0x74, 63},
    {SDL_SCANCODE_F6, 0x75, 64},
    {SDL_SCANCODE_F7, 0x76, 65},
    {SDL_SCANCODE_F8, 0x77, 66},
    {SDL_SCANCODE_F9, 0x78, 67},
    {SDL_SCANCODE_F10, 0x79, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, 69},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, 70},
    {SDL_SCANCODE_KP_7, 0x67, 71},
    {SDL_SCANCODE_KP_8, 0x68, 72},
    {SDL_SCANCODE_KP_9, 0x69, 73},
    {SDL_SCANCODE_KP_MINUS, 0x6D, 74},
    {SDL_SCANCODE_KP_4, 0x64, 75},
    {SDL_SCANCODE_KP_5, 0x65, 76},
    {SDL_SCANCODE_KP_6, 0x66, 77},
    {SDL_SCANCODE_KP_PLUS, 0x6B, 78},
    {SDL_SCANCODE_KP_1, 0x61, 79},
    {SDL_SCANCODE_KP_2, 0x62, 80},
    {SDL_SCANCODE_KP_3, 0x63, 81},
    {SDL_SCANCODE_KP_0, 0x60, 82},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, 83},
    {SDL_SCANCODE_F11, 0x7A, 87},
    {SDL_SCANCODE_F12, 0x7B, 88},
    {SDL_SCANCODE_KP_ENTER, 0x0D, 156},
    {SDL_SCANCODE_RCTRL, 0x11, 157},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, 181},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, 183},
    {SDL_SCANCODE_RALT, 0x12, 184},
    {SDL_SCANCODE_PAUSE, 0x13, 197},
    {SDL_SCANCODE_HOME, 0x24, 199},
    {SDL_SCANCODE_UP, 0x26, 200},
    {SDL_SCANCODE_PAGEUP, 0x21, 201},
    {SDL_SCANCODE_LEFT, 0x25, 203},
    {SDL_SCANCODE_RIGHT, 0x27, 205},
    {SDL_SCANCODE_END, 0x23, 207},
    {SDL_SCANCODE_DOWN, 0x28, 208},
    {SDL_SCANCODE_PAGEDOWN, 0x22, 209},
    {SDL_SCANCODE_INSERT, 0x2D, 210},
    {SDL_SCANCODE_DELETE, 0x2E, 211},
    {SDL_SCANCODE_LGUI, 0x5B, 219},
    {SDL_SCANCODE_RGUI, 0x5C, 220},
    {SDL_SCANCODE_APPLICATION, 0x5D, 221},
};

// Walks the table from the top, so the rows may stand in any order; a scancode that is not listed
// costs a full pass and gives null.
const KeyRow* Find(int scancode) {
  for (const KeyRow& row : kKeys)
    if (row.scancode == scancode) return &row;
  return nullptr;
}

}  // namespace

// Right Alt, for example, gives 0x12, the same as left Alt; a caller that must tell the two apart
// needs the DirectInput code.
uint16_t ScancodeToVirtualKey(int sdlScancode) {
  const KeyRow* row = Find(sdlScancode);
  return row ? row->virtualKey : 0;
}

// Right Alt gives 184 here and left Alt 56.
uint8_t ScancodeToDirectInputKey(int sdlScancode) {
  const KeyRow* row = Find(sdlScancode);
  return row ? row->directInput : 0;
}

}  // namespace plat::input
