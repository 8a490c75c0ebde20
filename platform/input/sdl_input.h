// The input layer's intake from SDL's event queue, for the framework's event pump
// only (it sits inside platform/ and may know SDL's types). The framework passes
// every event it takes from SDL here first; when this returns true, `out` is the
// raw-input record (RawInputEvent, input.h) for the game, and the framework
// hands its address to the game's message callback (message 255, lParam) for the
// duration of that call.
// Main thread only.
#pragma once

#include "platform/input/input.h"

union SDL_Event;

namespace plat::input {

// Keeps the keyboard state and the attached-pad list current and translates the
// event into a raw-input record of a registered class.
bool TranslateSdlEvent(const SDL_Event& event, RawInputEvent* out);

// The key tables (total functions: an unknown scancode gives 0).
uint16_t ScancodeToVirtualKey(int sdlScancode);
uint8_t ScancodeToDirectInputKey(int sdlScancode);

}  // namespace plat::input
