// The application framework: the window, the graphics device, the main loop and its
// callbacks, the hot keys and the command-line switches. The game registers its
// callbacks, initialises the framework, creates the window and the device and then
// runs the main loop, which calls, on each turn, the message callback for every
// pending event, the frame-move callback, the frame-render callback, and presents.
//
// Switches (Init parses them from the command line, case-insensitive):
//   -windowed / -fullscreen    force the window mode over the game's choice
//   -headless                  no display and no sound card: SDL's dummy drivers and
//                              the software renderer (also chosen when no display exists)
//   -quitafterframe:N          close after N frames
//   -constantframetime[:S]     every frame lasts S seconds (default 1/60) on a manual
//                              clock, so time in the game is a pure function of the frame
//   -presskey:F:KEY            press KEY (an SDL key name, e.g. PrintScreen) at frame F and
//                              release it two frames later, through the ordinary event path
//
// In a window the loop paces itself to 60 frames per second (the game counts frames);
// headless it runs as fast as it can.
//
// Threads: everything here is for the main thread, except RequestClose, which any
// thread may call. The framework owns the window and the device.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat::gfx {
class Device;
}

namespace plat::framework {

// The message id of an input event (keyboard, mouse, pad): the framework passes every
// such event to the message callback with `param` pointing at the input layer's
// raw-input record (plat::input::RawInputEvent), valid for the duration of the call.
constexpr uint32_t kMsgInput = 255;
// The window is about to close (close box, Escape, RequestClose).
constexpr uint32_t kMsgClose = 0x10;

struct Message {
  uint32_t id = 0;
  uintptr_t wParam = 0;
  const void* param = nullptr;
};

struct DeviceCaps {
  bool backBufferBlends = true;  // the back-buffer format can alpha-blend
};

struct DeviceSettings {
  int width = 0;
  int height = 0;
  bool windowed = true;
};

using IsDeviceAcceptableFn = bool (*)(const DeviceCaps& caps, bool windowed);
using ModifyDeviceSettingsFn = bool (*)(DeviceSettings& settings);
using DeviceCreatedFn = int32_t (*)(gfx::Device& device);
using DeviceLostFn = void (*)();
using FrameMoveFn = void (*)(double time, float elapsed);
using FrameRenderFn = int32_t (*)(gfx::Device& device, double time, float elapsed);
using MsgProcFn = intptr_t (*)(const Message& message, bool* noFurtherProcessing);

void SetCallbackDeviceAcceptable(IsDeviceAcceptableFn fn);
void SetCallbackDeviceCreated(DeviceCreatedFn fn);
void SetCallbackDeviceReset(DeviceCreatedFn fn);
void SetCallbackDeviceLost(DeviceLostFn fn);
void SetCallbackDeviceDestroyed(DeviceLostFn fn);
void SetCallbackModifyDeviceSettings(ModifyDeviceSettingsFn fn);
void SetCallbackFrameMove(FrameMoveFn fn);
void SetCallbackFrameRender(FrameRenderFn fn);
void SetCallbackMsgProc(MsgProcFn fn);

// What the command line asked for (after Init).
struct Switches {
  int forceWindowed = -1;  // -1 as the game says, 0 full screen, 1 windowed
  bool headless = false;
  bool paced = false;            // -paced: headless frames too wait for their 1/60 s, as
                                 // a display's vsync paces a window's
  uint32_t quitAfterFrame = 0;   // 0: run until closed
  double constantFrameTime = 0;  // 0: real time
  static constexpr int kMaxKeyPresses = 8;
  struct KeyPress {
    uint32_t frame;
    int32_t scancode;
  } keyPresses[kMaxKeyPresses] = {};
  int keyPressCount = 0;
};

// Chooses SDL's drivers before anything opens a device (the program's start-up calls it
// first): the dummy video and audio drivers when -headless is given or there is no
// display. True when that made the run headless. With a display it also starts the
// check of the display's OpenGL in a child process, which CreateDevice waits for: call
// it while the program is still one thread and before Init. A window whose OpenGL the
// check refuses (a CPU rasteriser, none at all, a check that hung or crashed) draws with
// the software renderer without the OpenGL libraries ever loading into the game. A run
// that did not call this checks on the window itself, in the process.
bool SelectDrivers(int argc, const char* const* argv);

// Parses the switches (when parseCommandLine) and starts SDL's video and event parts.
// Returns 0, or a negative value with a message on stderr for a bad switch.
int Init(bool parseCommandLine, bool showErrors, int argc, const char* const* argv);
const Switches& GetSwitches();

void SetHotkeyHandling(bool altEnterTogglesFullscreen, bool escapeQuits, bool pauseTogglesTime);
void SetCursorSettings(bool showInFullscreen, bool clipInFullscreen);

// Creates the window (hidden until the device exists). 0 or a negative error.
int CreateWindow(std::string_view caption);
// Creates the graphics device and its back buffer of width × height, windowed or
// full screen (the -windowed/-fullscreen switches win). 0 or a negative error.
int CreateDevice(bool windowed, int width, int height);
// Runs frames until the window closes; returns the exit code.
int MainLoop();
// Releases the device and the window; called by MainLoop's caller at the end.
void Shutdown();

gfx::Device* GetDevice();
// The window as an opaque handle (null before CreateWindow).
void* GetWindow();
int GetExitCode();
uint32_t GetFrameCount();
bool IsTimePaused();

// Asks the loop to stop before its next frame. Any thread.
void RequestClose();
// Whether a close was asked since the framework's Init. Any thread.
bool IsCloseRequested();
// Forgets an asked close, as Init does: for a host that runs the program's frames itself
// and boots it more than once in one process (the frame harness).
void ClearCloseRequest();

}  // namespace plat::framework
