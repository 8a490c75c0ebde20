// The input layer over SDL2: event intake, the raw-input device list and records,
// the keyboard state, pads and the joystick ids. Main thread only.
//
// Index
//   - layer state
//   - raw pads
//   - start-up and registration
//   - device list
//   - event intake
//   - pads
//   - joystick ids

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/input/input.h"
#include "platform/input/sdl_input.h"
#include "platform/log.h"

namespace plat::input {
namespace {

// =================================================================================
// Layer state
// =================================================================================

// SDL has one logical keyboard and one logical mouse; pads are told apart by SDL's
// instance id, which is never reused, and their handles are built from it.
constexpr RawDeviceHandle kKeyboardHandle = 1;
// Both fixed handles stay below kPadHandleBase, so no pad handle built on that base can be
// mistaken for the keyboard or the mouse.
constexpr RawDeviceHandle kMouseHandle = 2;
constexpr RawDeviceHandle kPadHandleBase = 0x100;

// Adds the instance id to the base: instance 0 gives 0x100, instance 3 gives 0x103. The cast
// through uint32_t keeps the signed id from being sign-extended should the handle type be wider.
RawDeviceHandle PadHandle(SDL_JoystickID instance) {
  return kPadHandleBase + static_cast<RawDeviceHandle>(static_cast<uint32_t>(instance));
}

// The classes the game has asked for. RegisterRawInputDevices only turns flags on;
// UnregisterRawInputDevices clears them all together.
struct Registration {
  bool keyboard = false;
  bool mouse = false;
  bool pads = false;
};

struct LayerState {
  // Set before the first attempt and never cleared, so a failed start is remembered rather than
  // tried again by each later Init.
  bool sdlTried = false;
  bool sdlReady = false;
  Registration registered;
  // Indexed by DirectInput key code, 0x80 for down and 0 for up. Entry 0 stays 0, because code 0
  // means a key outside the table.
  uint8_t keyState[256] = {};
  // Pads opened so that their events reach us while pads are registered; an entry
  // leaves (and its joystick is closed) when SDL reports the pad removed.
  std::vector<SDL_Joystick*> rawPads;
};

// The state is built on the first call, so it does not depend on the order in which static objects
// of other files are constructed.
LayerState& State() {
  static LayerState state;
  return state;
}

// Cuts a text that does not fit and still ends it with a zero byte; a null text, which SDL gives
// for an unnamed device, becomes the empty string.
void CopyText(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// =================================================================================
// Raw pads (opened for their events while pads are registered)
// =================================================================================

void OpenRawPad(int deviceIndex) {
  LayerState& s = State();
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  // A pad can arrive twice, once from the loop at registration and once from its "added" event.
  // SDL counts the opens of a joystick, so a second open would need a second close; the instance
  // id tells that it is already held.
  for (SDL_Joystick* j : s.rawPads)
    if (SDL_JoystickInstanceID(j) == id) return;
  if (SDL_Joystick* j = SDL_JoystickOpen(deviceIndex)) s.rawPads.push_back(j);
}

// Takes the instance id, not a device index, because a removed pad no longer has an index. An id
// not in the list is ignored, as happens when pads were never registered.
void CloseRawPad(SDL_JoystickID instance) {
  auto& pads = State().rawPads;
  auto it =
      std::find_if(pads.begin(), pads.end(), [&](SDL_Joystick* j) { return SDL_JoystickInstanceID(j) == instance; });
  if (it == pads.end()) return;
  SDL_JoystickClose(*it);
  pads.erase(it);
}

// The list is emptied after the closes so that no closed joystick can be looked at by a later
// OpenRawPad or CloseRawPad.
void CloseAllRawPads() {
  for (SDL_Joystick* j : State().rawPads) SDL_JoystickClose(j);
  State().rawPads.clear();
}

// Works from the device index alone, so the pad need not be open. GetRawInputDeviceList uses the
// answer to put "&IG_00" in the name, the mark by which Windows programs recognise XInput pads.
bool IsXboxFamily(int deviceIndex) {
  SDL_GameControllerType type = SDL_GameControllerTypeForIndex(deviceIndex);
  return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

}  // namespace

// =================================================================================
// Start-up and registration
// =================================================================================

bool Init() {
  LayerState& s = State();
  if (!s.sdlTried) {
    s.sdlTried = true;
    // SDL_InitSubSystem gives 0 on success. The result is kept in sdlReady, which is what later
    // calls return.
    s.sdlReady = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    if (!s.sdlReady) DebugLog("input: no joystick subsystem: %s\n", SDL_GetError());
  }
  return s.sdlReady;
}

// All or nothing: the flags are gathered in a copy, and one unknown page or usage returns false
// before the layer state is touched. Classes registered earlier stay registered, since the copy
// starts from them.
bool RegisterRawInputDevices(const RawDeviceClass* classes, uint32_t count) {
  // A null list with a count of 0 is accepted and changes nothing.
  if (!classes && count) return false;
  Registration next = State().registered;
  for (uint32_t i = 0; i < count; ++i) {
    const RawDeviceClass& c = classes[i];
    if (c.usagePage != kUsagePageGenericDesktop) return false;
    switch (c.usage) {
      case kUsageMouse: next.mouse = true; break;
      case kUsageKeyboard: next.keyboard = true; break;
      case kUsageJoystick:
      case kUsageGamePad: next.pads = true; break;
      default: return false;
    }
  }
  LayerState& s = State();
  // Pads already plugged in are opened only when the class goes from unregistered to registered;
  // later arrivals come through SDL_JOYDEVICEADDED. If Init fails, the class still counts as
  // registered, only with no pads opened.
  if (next.pads && !s.registered.pads && Init()) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) OpenRawPad(i);
  }
  s.registered = next;
  return true;
}

// Affects the records only: the key state goes on being tracked, and joysticks held by Pad objects
// stay open under their own handles.
void UnregisterRawInputDevices() {
  CloseAllRawPads();
  State().registered = {};
}

// =================================================================================
// Device list
// =================================================================================

uint32_t GetRawInputDeviceList(RawDeviceInfo* out, uint32_t max) {
  // SDL_NumJoysticks gives a negative number on error, which must not reach the unsigned total
  // below.
  const int pads = Init() ? std::max(SDL_NumJoysticks(), 0) : 0;
  const uint32_t total = 2 + static_cast<uint32_t>(pads);
  // A null list asks only for the number of entries, so a caller can size its array first.
  if (!out) return total;
  uint32_t n = 0;
  // Hands out the next slot, reset to defaults, or null once `max` slots are used; every write to
  // `out` goes through it.
  auto next = [&]() -> RawDeviceInfo* { return n < max ? &(out[n++] = RawDeviceInfo{}) : nullptr; };
  if (RawDeviceInfo* d = next()) {
    d->type = kRawKeyboard;
    d->handle = kKeyboardHandle;
    CopyText(d->name, sizeof d->name, "SDL#KEYBOARD#0");
  }
  if (RawDeviceInfo* d = next()) {
    d->type = kRawMouse;
    d->handle = kMouseHandle;
    CopyText(d->name, sizeof d->name, "SDL#MOUSE#0");
  }
  for (int i = 0; i < pads; ++i) {
    RawDeviceInfo* d = next();
    if (!d) break;
    d->type = kRawHid;
    // The same handle that TranslateSdlEvent puts in this pad's records, so a record can be
    // matched to its list entry.
    d->handle = PadHandle(SDL_JoystickGetDeviceInstanceID(i));
    d->vendorId = SDL_JoystickGetDeviceVendor(i);
    d->productId = SDL_JoystickGetDeviceProduct(i);
    // Vendor 0x1234, product 0x00AB and instance 2 outside the Xbox family give
    // "HID#VID_1234&PID_00AB#2#" and then the pad's name. The instance id keeps two pads of the
    // same model apart.
    std::snprintf(d->name, sizeof d->name, "HID#VID_%04X&PID_%04X%s#%d#%s", d->vendorId, d->productId,
                  IsXboxFamily(i) ? "&IG_00" : "", static_cast<int>(SDL_JoystickGetDeviceInstanceID(i)),
                  SDL_JoystickNameForIndex(i));
  }
  // The full count, even when the array was too short: with three pads and a `max` of 4, four
  // entries are filled and 5 is returned.
  return total;
}

// =================================================================================
// Event intake
// =================================================================================

bool TranslateSdlEvent(const SDL_Event& event, RawInputEvent* out) {
  LayerState& s = State();
  RawInputEvent record{};
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = event.type == SDL_KEYDOWN;
      const int scancode = event.key.keysym.scancode;
      // Done before the registration check, so ReadKeyboardState works without the keyboard class
      // being registered. Key repeats simply write 0x80 again.
      if (uint8_t dik = ScancodeToDirectInputKey(scancode)) s.keyState[dik] = down ? 0x80 : 0;
      if (!s.registered.keyboard) return false;
      // The record carries the virtual key and, on release, the break flag. A key outside the
      // table still makes a record, with virtual key 0.
      record = {kRawKeyboard, kKeyboardHandle, ScancodeToVirtualKey(scancode),
                static_cast<uint16_t>(down ? 0 : kRawKeyBreak)};
      break;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      if (!s.registered.mouse) return false;
      // Only the class and the handle are filled in; motion, buttons and wheel are not carried
      // over.
      record = {kRawMouse, kMouseHandle, 0, 0};
      break;
    case SDL_JOYAXISMOTION:
    case SDL_JOYBALLMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (!s.registered.pads) return false;
      // All five events keep the instance id at the same place.
      record = {kRawHid, PadHandle(event.jaxis.which), 0, 0};
      break;
    case SDL_JOYDEVICEADDED:
      // For this event `which` is a device index, as OpenRawPad expects; for the removal event
      // below it is an instance id.
      if (s.registered.pads) OpenRawPad(event.jdevice.which);
      return false;
    case SDL_JOYDEVICEREMOVED: CloseRawPad(event.jdevice.which); return false;
    // Losing the focus marks every key as up at once; other window events change nothing here.
    case SDL_WINDOWEVENT:
      // The keyboard is read only while the game's window has the focus.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) std::memset(s.keyState, 0, sizeof s.keyState);
      return false;
    default: return false;
  }
  // With a null `out` the return value still tells whether the event makes a record.
  if (out) *out = record;
  return true;
}

// A copy of the state as of the last translated event; it does not ask SDL for newer ones.
void ReadKeyboardState(uint8_t out[256]) { std::memcpy(out, State().keyState, 256); }

// =================================================================================
// Pads
// =================================================================================

namespace {

// Maps SDL's range to -1000..1000, rounding toward zero: 32767 gives 1000, 16384 gives 500, and
// values from -32 to 32 give 0. The product is formed in 32 bits, as it can reach 32,768,000.
int32_t ScaleAxis(int16_t value) { return std::max<int32_t>(-1000, static_cast<int32_t>(value) * 1000 / 32767); }

// SDL's hat bits to hundredths of a degree clockwise from up.
uint32_t HatToPov(uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    // Covers the centred hat and bit combinations that name no direction, such as up with down.
    default: return kPovCentred;
  }
}

}  // namespace

Pad::~Pad() { Close(); }

bool Pad::Open(int index) {
  // The old joystick is let go first, so after a failed Open the object holds none rather than the
  // previous one.
  Close();
  // Init comes first because the joystick count means nothing until the subsystem runs.
  if (!Init() || index < 0 || index >= SDL_NumJoysticks()) return false;
  joystick_ = SDL_JoystickOpen(index);
  if (!joystick_) {
    DebugLog("input: pad %d does not open: %s\n", index, SDL_GetError());
    return false;
  }
  info_ = {};
  CopyText(info_.name, sizeof info_.name, SDL_JoystickName(joystick_));
  info_.vendorId = SDL_JoystickGetVendor(joystick_);
  info_.productId = SDL_JoystickGetProduct(joystick_);
  SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick_);
  // Kept for Acquire, which finds a replugged pad by this GUID.
  std::memcpy(info_.guid, guid.data, sizeof info_.guid);
  // Read takes these counts as its loop bounds instead of asking SDL on every call.
  info_.axes = SDL_JoystickNumAxes(joystick_);
  info_.buttons = SDL_JoystickNumButtons(joystick_);
  info_.hats = SDL_JoystickNumHats(joystick_);
  return true;
}

// Clearing the pointer makes a second Close do nothing, so Open and the destructor may call it
// freely. info_ is left as it was.
void Pad::Close() {
  if (joystick_) SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
}

// Has SDL refresh its joysticks, then reports whether this one is still attached. Read does no
// refresh of its own, so without a Poll or event pumping before it, it returns old values.
bool Pad::Poll() {
  if (!joystick_) return false;
  SDL_JoystickUpdate();
  return SDL_JoystickGetAttached(joystick_) == SDL_TRUE;
}

bool Pad::Acquire() {
  if (!joystick_) return false;
  if (SDL_JoystickGetAttached(joystick_)) return true;
  // The pad was unplugged: SDL keeps our handle to it until we close it. Take
  // the same pad again when it has come back (under a new instance id).
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
    if (std::memcmp(guid.data, info_.guid, sizeof info_.guid) != 0) continue;
    SDL_Joystick* again = SDL_JoystickOpen(i);
    if (!again) return false;
    // The old handle is closed only after the new one is open; when the open fails the old one
    // stays, and a later Acquire can search again.
    SDL_JoystickClose(joystick_);
    joystick_ = again;
    return true;
  }
  return false;
}

PadRead Pad::Read(JoyState* out) {
  *out = JoyState{};
  // Zero would mean "up" for a hat, so the cleared state needs the centred value put in before any
  // early return.
  for (uint32_t& pov : out->pov) pov = kPovCentred;
  // The caller gets a neutral state along with the loss; Acquire is the way to get the pad back.
  if (!joystick_ || !SDL_JoystickGetAttached(joystick_)) return PadRead::kInputLost;
  // Fixes the axis order: SDL axis 0 goes to x, axis 3 to rx, axes 6 and 7 to the sliders. Axes
  // the pad lacks stay 0, and from the ninth on they are dropped.
  int32_t* axes[8] = {&out->x, &out->y, &out->z, &out->rx, &out->ry, &out->rz, &out->sliders[0], &out->sliders[1]};
  const int axisCount = std::min(info_.axes, 8);
  for (int i = 0; i < axisCount; ++i) *axes[i] = ScaleAxis(SDL_JoystickGetAxis(joystick_, i));
  const int hatCount = std::min(info_.hats, 4);
  for (int i = 0; i < hatCount; ++i) out->pov[i] = HatToPov(SDL_JoystickGetHat(joystick_, i));
  const int buttonCount = std::min(info_.buttons, 32);
  for (int i = 0; i < buttonCount; ++i) out->buttons[i] = SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
  return PadRead::kOk;
}

// =================================================================================
// Joystick ids
// =================================================================================

uint32_t JoystickCount() { return Init() ? static_cast<uint32_t>(std::max(SDL_NumJoysticks(), 0)) : 0; }

// The id is SDL's device index, not the instance id in the raw handles, so it can name another pad
// after one is plugged in or removed.
bool GetJoystickCaps(uint32_t id, JoystickCaps* out) {
  // JoystickCount also starts the subsystem; if that fails the count is 0 and every id is refused.
  if (!out || id >= JoystickCount()) return false;
  const int index = static_cast<int>(id);
  *out = JoystickCaps{};
  out->manufacturerId = SDL_JoystickGetDeviceVendor(index);
  out->productId = SDL_JoystickGetDeviceProduct(index);
  CopyText(out->name, sizeof out->name, SDL_JoystickNameForIndex(index));
  return true;
}

}  // namespace plat::input
