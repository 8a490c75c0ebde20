// A game pad that exists only in SDL (its virtual joystick driver), for tests of the
// input layer and the devices above it: plug it in, move its sticks, press its
// buttons, pull it out. Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/input/input.h"

namespace testsupport {

class VirtualPad {
 public:
  VirtualPad(uint16_t vendor, uint16_t product, const char* name = "Test pad") {
    plat::input::Init();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 16;
    desc.nhats = 1;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0) {
      instance_ = SDL_JoystickGetDeviceInstanceID(index);
      joystick_ = SDL_JoystickOpen(index);
    }
  }
  ~VirtualPad() { Unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool Plugged() const { return joystick_ != nullptr; }
  SDL_JoystickID Instance() const { return instance_; }

  void SetAxis(int axis, int16_t value) { Apply(SDL_JoystickSetVirtualAxis(joystick_, axis, value)); }
  void SetHat(int hat, uint8_t value) { Apply(SDL_JoystickSetVirtualHat(joystick_, hat, value)); }
  void SetButton(int button, bool down) { Apply(SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0)); }

  void Unplug() {
    if (!joystick_) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_) SDL_JoystickDetachVirtual(i);
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    SDL_JoystickUpdate();
  }

 private:
  void Apply(int) { SDL_JoystickUpdate(); }

  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID instance_ = -1;
};

}  // namespace testsupport
