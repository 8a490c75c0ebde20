// The program's spine: the entry, the boot that runs before any window exists, and the
// callbacks through which the framework drives every frame (frame move: the root task
// list and the game update; frame render: the game's picture into the offscreen
// 1280×720 target, its stretch onto the back buffer, the network icon and the
// screenshot on the Print Screen edge).
//
// Everything here runs on the main thread. The offscreen target is created on the first
// frame render and released at exit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/framework/framework.h"

namespace plat::gfx {
class Device;
class Texture;
}  // namespace plat::gfx

// The program entry (the wide-character WinMain of the platform): boots, opens the
// window and the device, runs the main loop, releases everything and returns the exit
// code.
int QuillonMain(int argc, const char* const* argv);

// The entry's steps around the framework, for a host that drives the frames itself
// (the frame harness of the tests and benchmarks):
//   StartProgram: the callbacks, the phase dispatch back to phase 0, the boot, the
//                 sound system marked not started, raw input and the pad table;
//   EndProgram:   the release of what the frames created, then the platform shutdown.
// The boot seeds the game's random generator from the local time unless a seed is
// given.
struct BootOptions {
  bool fixedSeed = false;
  uint32_t seed = 0;
};
void StartProgram(const BootOptions& options);
void EndProgram();

void BootGame();
void BootGame(uint32_t seed);

// Calendar seconds at boot; the operator menu's power-on time counts from it.
extern int64_t g_BootTime;

struct OffscreenTarget {
  std::unique_ptr<plat::gfx::Texture> target;  // 1280×720
  uint8_t created = 0;
};
extern OffscreenTarget g_OffscreenTarget;
// Print Screen as the previous frame render saw it.
extern uint8_t g_ScreenshotKeyPrev;

// The callbacks registered with the framework.
bool IsDeviceAcceptable(const plat::framework::DeviceCaps& caps, bool windowed);
bool ModifyDeviceSettings(plat::framework::DeviceSettings& settings);
int32_t OnDeviceCreated(plat::gfx::Device& device);
void OnDeviceLostOrDestroyed();
void OnFrameMove(double time, float elapsed);
int32_t OnFrameRender(plat::gfx::Device& device, double time, float elapsed);
intptr_t OnMsgProc(const plat::framework::Message& message, bool* noFurtherProcessing);

// The screenshot's file name for a local time:
// "image-YYYY-MM-DD-hh-mm-ss-mmm.png".
std::string ScreenshotFileName(int year, int month, int day, int hour, int minute, int second, int millisecond);
