// The input layer: what the engine reads of the PC's keyboards, mice and game pads.
// It stands for three Windows interfaces and rests on SDL2's events and joysticks:
//   - raw input: the attached-device list, the classes registered for raw input and
//     one record per input event (RawInputEvent), which the framework hands to the
//     game's message callback;
//   - the WinMM joystick functions: how many pads there are and their ids;
//   - DirectInput 8: the keyboard state by DirectInput key code, and one pad read as
//     the 80-byte joystick state with axes in -1000..1000.
// Every SDL event the framework pumps passes through plat::input first
// (platform/input/sdl_input.h), which keeps the keyboard state and the attached-pad
// list current.
//
// Device handles are never reused during a run: a device that vanishes takes its
// handle with it, and a device that appears later gets a new one, so a handle kept
// by a caller can go stale but never names another device.
//
// Main thread only.
#pragma once

#include <cstdint>

struct _SDL_Joystick;

namespace plat::input {

// Starts SDL's joystick subsystem (idempotent). False when SDL cannot provide it;
// the pads then read as absent and everything else still works.
bool Init();

// ---------------------------------------------------------------------------------
// Raw input
// ---------------------------------------------------------------------------------

enum RawDeviceType : uint32_t { kRawMouse = 0, kRawKeyboard = 1, kRawHid = 2 };
using RawDeviceHandle = uint64_t;  // 0 is no device

// One device class to register, as usage page and usage of the generic desktop page:
// 2 mouse, 4 joystick, 5 game pad, 6 keyboard.
struct RawDeviceClass {
  uint16_t usagePage;
  uint16_t usage;
  uint32_t flags;
};
enum : uint16_t {
  kUsagePageGenericDesktop = 1,
  kUsageMouse = 2,
  kUsageJoystick = 4,
  kUsageGamePad = 5,
  kUsageKeyboard = 6,
};
// Registers the classes whose events become raw-input records. False (and nothing
// registered) when a class is not one of the four above.
bool RegisterRawInputDevices(const RawDeviceClass* classes, uint32_t count);
// Forgets every registration (start of a run, tests).
void UnregisterRawInputDevices();

struct RawDeviceInfo {
  RawDeviceType type;
  RawDeviceHandle handle;
  // The device interface name. Pads follow the Windows convention the engine reads:
  // "HID#VID_vvvv&PID_pppp[&IG_00]#..."; "&IG_" marks a pad of the Xbox family.
  char name[256];
  uint16_t vendorId;   // pads only
  uint16_t productId;  // pads only
};
// Writes up to `max` attached devices and returns how many are attached (possibly
// more than `max`). The system keyboard and mouse come first, then the pads.
uint32_t GetRawInputDeviceList(RawDeviceInfo* out, uint32_t max);

enum : uint16_t { kRawKeyBreak = 1 };  // RawInputEvent::flags: the key went up

struct RawInputEvent {
  RawDeviceType type;
  RawDeviceHandle device;
  uint16_t vkey;   // keyboard: Windows virtual-key code (Print Screen is 44)
  uint16_t flags;  // keyboard: kRawKeyBreak on key up
};

// ---------------------------------------------------------------------------------
// Keyboard (DirectInput codes)
// ---------------------------------------------------------------------------------

// Copies the keyboard state: one byte per DirectInput key code, bit 7 set while the
// key is down. All up while the game's window does not have the keyboard focus.
void ReadKeyboardState(uint8_t out[256]);

// ---------------------------------------------------------------------------------
// Pads (DirectInput joystick state)
// ---------------------------------------------------------------------------------

// The joystick state the engine reads (80 bytes): axes and sliders in -1000..1000,
// point-of-view hats in hundredths of a degree clockwise from up (0xFFFFFFFF when
// centred), buttons with bit 7 set while down.
struct JoyState {
  int32_t x, y, z;
  int32_t rx, ry, rz;
  int32_t sliders[2];
  uint32_t pov[4];
  uint8_t buttons[32];
};
static_assert(sizeof(JoyState) == 80);

enum : uint32_t { kPovCentred = 0xFFFFFFFF };

struct PadInfo {
  char name[128];
  uint16_t vendorId;
  uint16_t productId;
  uint8_t guid[16];  // SDL's stable device identifier, used to find the pad again
  int32_t axes;
  int32_t buttons;
  int32_t hats;
};

enum class PadRead { kOk, kInputLost };

// One opened pad. Constructing it opens nothing; a pad that is not open reads as
// not acquired.
class Pad {
 public:
  Pad() = default;
  ~Pad();
  Pad(const Pad&) = delete;
  Pad& operator=(const Pad&) = delete;

  // Opens the index-th attached pad (0-based, in SDL's enumeration order).
  bool Open(int index);
  void Close();
  bool IsOpen() const { return joystick_ != nullptr; }
  const PadInfo& Info() const { return info_; }

  // Refreshes the device; false when the pad is gone (unplugged).
  bool Poll();
  // Takes the pad again after it was lost: true when it is attached, or when a pad
  // with the same identifier has come back (it is then reopened).
  bool Acquire();
  // Reads the current state; kInputLost (and a cleared state) once the pad is gone.
  PadRead Read(JoyState* out);

 private:
  _SDL_Joystick* joystick_ = nullptr;
  PadInfo info_{};
};

// ---------------------------------------------------------------------------------
// WinMM joysticks
// ---------------------------------------------------------------------------------

struct JoystickCaps {
  uint16_t manufacturerId;  // USB vendor id, 0 when unknown
  uint16_t productId;       // USB product id, 0 when unknown
  char name[64];
};
// The number of joystick ids (the attached pads); ids run from 0.
uint32_t JoystickCount();
// False when no pad has that id.
bool GetJoystickCaps(uint32_t id, JoystickCaps* out);

}  // namespace plat::input
