// The backend constructors that CreateDevice chooses between (gfx.cpp). Only the
// graphics layer includes this header.
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/gfx.h"

namespace plat::gfx {

// SDL's `opengl` renderer on the framework's SDL window (sdl_device.cpp).
std::unique_ptr<Device> CreateSdlWindowDevice(void* window, std::string* error);
// Our own software renderer (soft_device.cpp): on a window, shown through its surface,
// the back buffer the window's size; with a null window, headless at the given size.
std::unique_ptr<Device> CreateSoftwareDevice(void* window, int width, int height, std::string* error);

}  // namespace plat::gfx
