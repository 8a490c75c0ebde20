// The backend constructors that CreateDevice chooses between (gfx.cpp). Only the
// graphics layer includes this header.
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/gfx.h"

namespace plat::gfx {

// An image not drawn for this many frames (a minute) gives its pixels back: long enough
// that what a round of play draws stays decoded from one round to the next. The images
// are looked over for that every kIdleCheckEveryFrames frames.
constexpr uint64_t kIdleFramesBeforeDrop = 3600;
constexpr uint64_t kIdleCheckEveryFrames = 60;

// SDL's `opengl` renderer on the framework's SDL window (sdl_device.cpp); refused, with
// the reason in `error`, when its OpenGL is a rasteriser on the CPU, unless
// `keepSoftwareOpenGl`.
std::unique_ptr<Device> CreateSdlWindowDevice(void* window, bool keepSoftwareOpenGl, std::string* error);
// Our own software renderer (soft_device.cpp): on a window, shown through its surface,
// the back buffer the window's size; with a null window, headless at the given size.
std::unique_ptr<Device> CreateSoftwareDevice(void* window, int width, int height, std::string* error);

}  // namespace plat::gfx
