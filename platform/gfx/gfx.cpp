// The backend chain of the graphics device, and the shared device pointer.
// Main thread only.
#include "platform/gfx/gfx.h"

#include "platform/gfx/backends.h"
#include "platform/log.h"

namespace plat::gfx {
namespace {

Device* g_SharedDevice = nullptr;

std::unique_ptr<Device> Started(std::unique_ptr<Device> device, const char* name) {
  DebugLog("gfx: drawing with the %s renderer, %dx%d\n", name, device->BackBufferWidth(), device->BackBufferHeight());
  return device;
}

}  // namespace

std::unique_ptr<Device> CreateDevice(const DeviceConfig& config) {
  std::string error;
  // A window gets the accelerated renderer first; our software renderer on the same
  // window still shows the picture where there is no usable OpenGL, or where OpenGL is
  // itself drawn by the CPU (a display without a graphics card).
  if (config.window) {
    if (!config.offerOpenGl) {
      DebugLog("gfx: not the opengl renderer on the window: its OpenGL was refused beforehand\n");
    } else if (auto device = CreateSdlWindowDevice(config.window, config.keepSoftwareOpenGl, &error)) {
      return Started(std::move(device), "opengl");
    } else {
      DebugLog("gfx: not the opengl renderer on the window: %s\n", error.c_str());
    }
    if (auto device = CreateSoftwareDevice(config.window, config.width, config.height, &error)) {
      return Started(std::move(device), "software (on the window)");
    }
    DebugLog("gfx: software renderer on the window failed: %s\n", error.c_str());
  }
  // Without a window (or when it could not get a renderer) the picture is drawn
  // offscreen by the software renderer, so tests and the headless demo still see every
  // frame. (Headless, OpenGL would mean a CPU rasteriser behind EGL, several times
  // slower than ours: bench/frame_bench measures both.)
  if (auto device = CreateSoftwareDevice(nullptr, config.width, config.height, &error)) {
    return Started(std::move(device), "software (headless)");
  }
  DebugLog("gfx: headless renderer failed: %s\n", error.c_str());
  return Started(CreateNullDevice(), "null");
}

bool Device::CapturePicture(Texture*, Filter) { return false; }
void Device::DecodeAhead(Texture*, int) {}
int Device::RowsDecoded(const Texture*) const { return -1; }

Device* SharedDevice() { return g_SharedDevice; }
void SetSharedDevice(Device* device) { g_SharedDevice = device; }

}  // namespace plat::gfx
