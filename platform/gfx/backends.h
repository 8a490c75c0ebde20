// The backend constructors that CreateDevice chooses between (gfx.cpp). Only the
// graphics layer includes this header.
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/gfx.h"

namespace plat::gfx {

// A renderer on the framework's SDL window: the `opengl` driver when `software` is
// false, else SDL's software renderer on the window surface.
std::unique_ptr<Device> CreateSdlWindowDevice(void* window, bool software, std::string* error);
// SDL's software renderer on an offscreen ARGB surface of the given size.
std::unique_ptr<Device> CreateSdlHeadlessDevice(int width, int height, std::string* error);

}  // namespace plat::gfx
