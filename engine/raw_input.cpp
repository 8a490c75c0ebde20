// Raw input: registration, the device registry with its default assignment, the
// record handler, and the joystick table. Main thread only.

#include "engine/raw_input.h"

#include <cstdio>
#include <cstring>

#include "platform/log.h"

// Keeps a table of the attached keyboards, mice and pads, and turns raw input records into key
// states and idle times. Registration reads the device list, sorts each accepted device into one
// of four lists by kind, and then assigns players 1 and 2 from the list counts. Later records are
// matched by handle to a list position, which selects the state entry to update. The joystick
// table is built from the DirectInput list, so the registry must be filled before it. All of this
// lives in three globals without locking.
RawInputRegistry g_RawInputRegistry;
// The first index is the list number and the second the position within that list, not the
// device's index in the registry.
RawDeviceState g_RawInputStates[4][kRawDeviceMax];
WinmmPadTable g_WinmmPads;

namespace {

using plat::input::RawDeviceInfo;

bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// Appends device `index` of the registry to a list; returns its list number (from
// 1), which its label shows with its handle.
int AppendToList(int list, uint32_t index) {
  // The returned number is one above the position stored: the first keyboard is labelled "Keyboard
  // 1" but sits at position 0. There is no bounds check here; a list stays within kRawDeviceMax
  // entries because the registry is zeroed before a build and each device is appended at most
  // once.
  RawDeviceList& l = g_RawInputRegistry.lists[list];
  l.indexes[l.count++] = index;
  return static_cast<int>(l.count);
}

// The handle goes through uintptr_t only so that it can be printed with %p; the pointer is not one
// to dereference.
void* HandleText(plat::input::RawDeviceHandle handle) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
}

void AddDevice(uint32_t index, const RawDeviceInfo& info) {
  RawDeviceEntry& d = g_RawInputRegistry.devices[index];
  // These fields are filled before the device is accepted, so a skipped device still occupies its
  // registry slot, with present left at 0 and no list pointing to it.
  d.type = info.type;
  d.handle = info.handle;
  std::snprintf(d.name, sizeof d.name, "%s", info.name);
  switch (info.type) {
    case plat::input::kRawKeyboard:
      // A remote-desktop session's keyboard is not a player's.
      if (Contains(d.name, "RDP_KBD")) return;
      d.present = 1;
      // Formatting the label is also what registers the device: AppendToList runs as an argument,
      // so dropping this call would leave the keyboard out of its list.
      std::snprintf(d.label, sizeof d.label, "Keyboard %d (%p)", AppendToList(kRawListKeyboards, index),
                    HandleText(d.handle));
      return;
    case plat::input::kRawMouse:
      if (Contains(d.name, "RDP_MOU")) return;
      d.present = 1;
      std::snprintf(d.label, sizeof d.label, "Mouse %d (%p)", AppendToList(kRawListMice, index), HandleText(d.handle));
      return;
    case plat::input::kRawHid:
      // BuildWinmmPadTable later pairs joystick ids with pads by these two numbers.
      d.vendorId = info.vendorId;
      d.productId = info.productId;
      d.present = 1;
      // "IG_" in the interface name marks a pad of the Xbox family.
      if (!Contains(d.name, "IG_")) {
        std::snprintf(d.label, sizeof d.label, "DirectInput Controller %d (%p)",
                      AppendToList(kRawListDirectInput, index), HandleText(d.handle));
      } else if (Contains(d.name, "VID_045E&PID_028E")) {
        std::snprintf(d.label, sizeof d.label, "XInput Controller %d (Xbox 360) (%p)",
                      AppendToList(kRawListXInput, index), HandleText(d.handle));
      } else {
        std::snprintf(d.label, sizeof d.label, "XInput Controller %d (Generic) (%p)",
                      AppendToList(kRawListXInput, index), HandleText(d.handle));
      }
      return;
  }
}

// Players 1 and 2 from what is attached: pads of the Xbox family first, then other
// pads, then keyboards; players 3 and 4 get nothing.
void AssignPlayers() {
  const uint32_t xinput = g_RawInputRegistry.lists[kRawListXInput].count;
  const uint32_t dinput = g_RawInputRegistry.lists[kRawListDirectInput].count;
  const uint32_t keyboards = g_RawInputRegistry.lists[kRawListKeyboards].count;
  PlayerAssignment* a = g_RawInputRegistry.assignment;
  // Every player is reset first because the branches below write only the players they can fill.
  // The second value of an assignment is a position in the matching list. With one XInput pad, two
  // DirectInput pads and a keyboard, player 1 gets XInput 0, player 2 gets DirectInput 0, and the
  // rest stay unused.
  for (int p = 0; p < 4; ++p) a[p] = {kAssignNone, 0};
  if (xinput >= 2) {
    a[0] = {kAssignXInput, 0};
    a[1] = {kAssignXInput, 1};
  } else if (xinput == 1) {
    a[0] = {kAssignXInput, 0};
    if (dinput > 0) a[1] = {kAssignDirectInput, 0};
    else if (keyboards > 0) a[1] = {kAssignKeyboard, 0};
  } else if (dinput >= 2) {
    a[0] = {kAssignDirectInput, 0};
    a[1] = {kAssignDirectInput, 1};
  } else if (dinput == 1) {
    a[0] = {kAssignDirectInput, 0};
    if (keyboards > 0) a[1] = {kAssignKeyboard, 0};
  } else if (keyboards >= 2) {
    a[0] = {kAssignKeyboard, 0};
    a[1] = {kAssignKeyboard, 1};
  } else if (keyboards == 1) {
    a[0] = {kAssignKeyboard, 0};
  }
}

// The position in a list of the device with this handle; the last match wins.
// -1 when the handle is in no entry of the list.
int FindInList(int list, plat::input::RawDeviceHandle handle) {
  const RawDeviceList& l = g_RawInputRegistry.lists[list];
  int found = -1;
  for (uint32_t k = 0; k < l.count; ++k)
    if (g_RawInputRegistry.devices[l.indexes[k]].handle == handle) found = static_cast<int>(k);
  return found;
}

}  // namespace

void ClearRawInput() {
  std::memset(&g_RawInputRegistry, 0, sizeof g_RawInputRegistry);
  std::memset(g_RawInputStates, 0, sizeof g_RawInputStates);
  std::memset(&g_WinmmPads, 0, sizeof g_WinmmPads);
}

void RegisterRawInput() {
  using namespace plat::input;
  const RawDeviceClass classes[] = {
      {kUsagePageGenericDesktop, kUsageGamePad, 0},
      {kUsagePageGenericDesktop, kUsageJoystick, 0},
      {kUsagePageGenericDesktop, kUsageKeyboard, 0},
      {kUsagePageGenericDesktop, kUsageMouse, 0},
  };
  // A failed registration is only logged; the registry is built either way.
  const bool ok = RegisterRawInputDevices(classes, 4);
  plat::DebugLog("raw input: registration %s\n", ok ? "done" : "failed");
  BuildRawInputRegistry();
}

void BuildRawInputRegistry() {
  RawDeviceInfo devices[kRawDeviceMax];
  const uint32_t reported = plat::input::GetRawInputDeviceList(devices, kRawDeviceMax);
  // The count is capped to the local array, while the uncapped number is passed on for the
  // registry's record and the log.
  BuildRawInputRegistryFrom(devices, reported < kRawDeviceMax ? reported : kRawDeviceMax, reported);
}

void BuildRawInputRegistryFrom(const RawDeviceInfo* devices, uint32_t count, uint32_t reported) {
  std::memset(&g_RawInputRegistry, 0, sizeof g_RawInputRegistry);
  g_RawInputRegistry.reported = reported;
  if (!devices) count = 0;
  if (count > kRawDeviceMax) count = kRawDeviceMax;
  for (uint32_t i = 0; i < count; ++i) AddDevice(i, devices[i]);
  uint32_t connected = 0;
  // Only listed devices count as connected: with five reported, one of them a remote-desktop
  // keyboard, the sum is at most four.
  for (const RawDeviceList& l : g_RawInputRegistry.lists) connected += l.count;
  g_RawInputRegistry.connected = connected;
  AssignPlayers();
  plat::DebugLog("raw input: %u reported, %u in lists\n", reported, connected);
}

// Records from a device that is in no list, such as one skipped during the build, change nothing.
void OnRawInput(const plat::input::RawInputEvent* record) {
  if (!record) return;
  switch (record->type) {
    case plat::input::kRawMouse: {
      const int k = FindInList(kRawListMice, record->device);
      if (k >= 0) g_RawInputStates[kRawListMice][k].idleTime = 0.0f;
      return;
    }
    case plat::input::kRawKeyboard: {
      const int k = FindInList(kRawListKeyboards, record->device);
      if (k < 0) return;
      RawDeviceState& state = g_RawInputStates[kRawListKeyboards][k];
      state.idleTime = 0.0f;
      // Virtual-key codes are 16-bit on the wire; the table has room for 256.
      if (record->vkey < sizeof state.keys)
        state.keys[record->vkey] = (record->flags & plat::input::kRawKeyBreak) ? 0 : 1;
      return;
    }
    case plat::input::kRawHid: {
      int list = kRawListXInput;
      int k = FindInList(list, record->device);
      // The assignment inside the call moves `list` along with the search, so the state written
      // below belongs to the list where the handle was found.
      if (k < 0) k = FindInList(list = kRawListDirectInput, record->device);
      if (k >= 0) g_RawInputStates[list][k].idleTime = 0.0f;
      return;
    }
  }
}

void BuildWinmmPadTable() {
  std::memset(&g_WinmmPads, 0, sizeof g_WinmmPads);
  const uint32_t n = plat::input::JoystickCount();
  const RawDeviceList& pads = g_RawInputRegistry.lists[kRawListDirectInput];
  for (uint32_t id = 0; id < n; ++id) {
    plat::input::JoystickCaps caps;
    if (!plat::input::GetJoystickCaps(id, &caps)) continue;
    // A joystick reporting zero for both ids cannot be told apart by them, so it is not matched.
    if (caps.manufacturerId == 0 && caps.productId == 0) continue;
    // An Xbox 360 pad is read as an XInput device, never through these ids.
    if (caps.manufacturerId == 0x045E && caps.productId == 0x028E) continue;
    // The search does not stop at the first match: two pads with equal ids, seen under two
    // joystick ids, give four entries. The count check keeps the table within kRawDeviceMax.
    for (uint32_t k = 0; k < pads.count && g_WinmmPads.count < kRawDeviceMax; ++k) {
      const RawDeviceEntry& d = g_RawInputRegistry.devices[pads.indexes[k]];
      if (d.vendorId != caps.manufacturerId || d.productId != caps.productId) continue;
      g_WinmmPads.pads[g_WinmmPads.count++] = {id, k, pads.indexes[k], caps};
    }
  }
  plat::DebugLog("joysticks: %u ids, %u matched\n", n, g_WinmmPads.count);
}

// Only the first listed keyboard is consulted. The key reads as pressed from its press record
// until its release record arrives.
bool GetScreenshotKeyState() { return g_RawInputStates[kRawListKeyboards][0].keys[kVirtualKeySnapshot] != 0; }
