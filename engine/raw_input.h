// Raw input: the registration of keyboards, mice and game pads for raw-input
// records, the registry of the devices attached at start-up with a default
// player-to-device assignment, the handler of each raw-input record, and the table
// of joystick ids matched to the registry's pads. The only consumer in play is the
// screenshot key (Print Screen of the first keyboard). The registry and the tables
// are built once at start-up and kept for the run; devices that come later are not
// added, and records of devices outside the registry change nothing.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/input/input.h"

constexpr uint32_t kRawDeviceMax = 20;

// The four device lists of the registry, also the four state tables.
enum : int { kRawListKeyboards = 0, kRawListMice = 1, kRawListXInput = 2, kRawListDirectInput = 3 };

// Player assignment kinds ("None", "Keyboard (Raw Input)", "Mouse (Raw Input)",
// "HID (XInput)", "HID (Direct Input)").
enum : int32_t { kAssignNone = 0, kAssignKeyboard = 1, kAssignMouse = 2, kAssignXInput = 3, kAssignDirectInput = 4 };

struct RawDeviceList {
  uint32_t count;
  uint32_t indexes[kRawDeviceMax];  // into RawInputRegistry::devices
};

struct RawDeviceEntry {
  uint8_t present;
  uint32_t type;  // plat::input::RawDeviceType: 0 mouse, 1 keyboard, 2 HID
  plat::input::RawDeviceHandle handle;
  char name[256];
  char label[128];
  uint16_t vendorId;   // HID only
  uint16_t productId;  // HID only
};

struct PlayerAssignment {
  int32_t kind;
  int32_t index;  // into the list of that kind
};

struct RawInputRegistry {
  uint32_t reported;   // devices reported by the system (at most 20 are examined)
  uint32_t connected;  // the sum of the four list counts
  RawDeviceList lists[4];
  RawDeviceEntry devices[kRawDeviceMax];
  PlayerAssignment assignment[4];
};
extern RawInputRegistry g_RawInputRegistry;

// Per device of a list: idleTime is set to 0 by each of its records (nothing else
// reads or advances it); keys (keyboards only) is 1 while the virtual key is down.
struct RawDeviceState {
  float idleTime;
  uint8_t keys[256];
};
extern RawDeviceState g_RawInputStates[4][kRawDeviceMax];

constexpr uint16_t kVirtualKeySnapshot = 44;  // Print Screen

struct WinmmPad {
  uint32_t joystickId;
  uint32_t listPosition;   // in the DirectInput list
  uint32_t registryIndex;  // in RawInputRegistry::devices
  plat::input::JoystickCaps caps;
};
struct WinmmPadTable {
  uint32_t count;
  WinmmPad pads[kRawDeviceMax];
};
extern WinmmPadTable g_WinmmPads;

// Clears the registry, the state tables, the assignment and the joystick table.
void ClearRawInput();
// Registers game pads, joysticks, keyboards and mice; then BuildRawInputRegistry.
void RegisterRawInput();
void BuildRawInputRegistry();
// The registry from a given device list (at most 20 entries are examined).
void BuildRawInputRegistryFrom(const plat::input::RawDeviceInfo* devices, uint32_t count, uint32_t reported);
// The handler of one raw-input record (null is ignored).
void OnRawInput(const plat::input::RawInputEvent* record);
void BuildWinmmPadTable();

// Whether Print Screen of the first keyboard is down.
bool GetScreenshotKeyState();
