// The application framework over SDL2: switches, window, device, main loop, hot keys
// and pacing. See framework.h for the contract.
//
// Index:
//   state and callbacks
//   switches
//   window and device
//   events and hot keys
//   time and pacing
//   main loop
#include "platform/framework/framework.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/framework/app_time.h"
#include "platform/framework/opengl_check.h"
#include "platform/gfx/gfx.h"
#include "platform/input/sdl_input.h"
#include "platform/log.h"

namespace plat::framework {

// =================================================================================
// State and callbacks
// =================================================================================

namespace {

constexpr double kDefaultFrameTime = 1.0 / 60.0;
constexpr int kScriptedReleaseDelay = 2;  // frames a scripted key stays down
// The OpenGL check starts with the program and usually answers within half a second;
// a driver that hangs longer than this leaves the window to our renderer.
constexpr std::chrono::milliseconds kOpenGlCheckBound{10000};

struct Callbacks {
  IsDeviceAcceptableFn deviceAcceptable = nullptr;
  ModifyDeviceSettingsFn modifySettings = nullptr;
  DeviceCreatedFn deviceCreated = nullptr;
  DeviceCreatedFn deviceReset = nullptr;
  DeviceLostFn deviceLost = nullptr;
  DeviceLostFn deviceDestroyed = nullptr;
  FrameMoveFn frameMove = nullptr;
  FrameRenderFn frameRender = nullptr;
  MsgProcFn msgProc = nullptr;
};

struct State {
  Callbacks callbacks;
  Switches switches;
  bool showErrors = true;
  bool sdlStarted = false;
  bool altEnterToggles = false;
  bool escapeQuits = true;
  bool pauseTogglesTime = true;
  bool showCursorFullscreen = true;
  bool clipCursorFullscreen = true;
  bool windowed = true;
  SDL_Window* window = nullptr;
  std::unique_ptr<gfx::Device> device;
  int exitCode = 0;
  uint32_t frameCount = 0;
  bool timePaused = false;
  double manualClock = 0.0;
  double previousTime = 0.0;
};

State& S() {
  static State state;
  return state;
}

// Written by any thread, read by the loop.
std::atomic<bool> g_closeRequested{false};

// Forgets a close asked for earlier: the flag, and the quit event RequestClose queued.
// That event outlives the run that asked (a close asked inside the loop's last pump is
// queued behind that pump's end; a host that runs the frames itself never pumps), and
// SDL keeps its queue while the input layer's joysticks hold the event loop open.
void ForgetCloseRequest() {
  g_closeRequested = false;
  if (SDL_WasInit(SDL_INIT_EVENTS) != 0) SDL_FlushEvent(SDL_QUIT);
}

// A failure of the framework's own work ends the run with a non-zero exit code.
void ReportError(const char* what) {
  S().exitCode = 1;
  plat::DebugLog("framework: %s", what);
  if (S().showErrors) std::fprintf(stderr, "Quillon: %s\n", what);
}

}  // namespace

void SetCallbackDeviceAcceptable(IsDeviceAcceptableFn fn) { S().callbacks.deviceAcceptable = fn; }
void SetCallbackDeviceCreated(DeviceCreatedFn fn) { S().callbacks.deviceCreated = fn; }
void SetCallbackDeviceReset(DeviceCreatedFn fn) { S().callbacks.deviceReset = fn; }
void SetCallbackDeviceLost(DeviceLostFn fn) { S().callbacks.deviceLost = fn; }
void SetCallbackDeviceDestroyed(DeviceLostFn fn) { S().callbacks.deviceDestroyed = fn; }
void SetCallbackModifyDeviceSettings(ModifyDeviceSettingsFn fn) { S().callbacks.modifySettings = fn; }
void SetCallbackFrameMove(FrameMoveFn fn) { S().callbacks.frameMove = fn; }
void SetCallbackFrameRender(FrameRenderFn fn) { S().callbacks.frameRender = fn; }
void SetCallbackMsgProc(MsgProcFn fn) { S().callbacks.msgProc = fn; }

// =================================================================================
// Switches
// =================================================================================

namespace {

// "-name" or "-name:value", case-insensitive on the name. Sets *value to the text after
// the colon (empty when there is none).
bool MatchSwitch(const char* arg, const char* name, std::string* value) {
  const size_t n = std::strlen(name);
  if (arg[0] != '-' || SDL_strncasecmp(arg + 1, name, n) != 0) return false;
  const char* rest = arg + 1 + n;
  if (*rest == '\0') {
    value->clear();
    return true;
  }
  if (*rest != ':') return false;
  value->assign(rest + 1);
  return true;
}

bool ParseUnsigned(const std::string& text, uint32_t* out) {
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ParseKeyPress(const std::string& text, Switches& sw) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || sw.keyPressCount >= Switches::kMaxKeyPresses) return false;
  uint32_t frame = 0;
  if (!ParseUnsigned(text.substr(0, colon), &frame)) return false;
  const SDL_Scancode code = SDL_GetScancodeFromName(text.c_str() + colon + 1);
  if (code == SDL_SCANCODE_UNKNOWN) return false;
  sw.keyPresses[sw.keyPressCount++] = {frame, static_cast<int32_t>(code)};
  return true;
}

bool ParseSwitch(const char* arg, Switches& sw) {
  std::string value;
  if (MatchSwitch(arg, "windowed", &value)) {
    sw.forceWindowed = 1;
  } else if (MatchSwitch(arg, "fullscreen", &value)) {
    sw.forceWindowed = 0;
  } else if (MatchSwitch(arg, "headless", &value)) {
    sw.headless = true;
  } else if (MatchSwitch(arg, "paced", &value)) {
    sw.paced = true;
  } else if (MatchSwitch(arg, "quitafterframe", &value)) {
    return ParseUnsigned(value, &sw.quitAfterFrame);
  } else if (MatchSwitch(arg, "constantframetime", &value)) {
    if (value.empty()) {
      sw.constantFrameTime = kDefaultFrameTime;
      return true;
    }
    char* end = nullptr;
    sw.constantFrameTime = std::strtod(value.c_str(), &end);
    return *end == '\0' && sw.constantFrameTime > 0.0 && sw.constantFrameTime < 10.0;
  } else if (MatchSwitch(arg, "presskey", &value)) {
    return ParseKeyPress(value, sw);
  }
  // Unknown switches are left for the game to read.
  return true;
}

bool HaveDisplay() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && *driver != '\0') return std::strcmp(driver, "dummy") != 0;
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// The check of the display's OpenGL that SelectDrivers starts and CreateDevice waits for.
OpenGlCheck& GlCheck() {
  static OpenGlCheck check;
  return check;
}

// The dummy drivers must be chosen before SDL starts its video and audio parts.
void SetDummyDrivers() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace

bool SelectDrivers(int argc, const char* const* argv) {
  bool headless = !HaveDisplay();
  std::string value;
  for (int i = 1; i < argc && !headless; ++i) headless = MatchSwitch(argv[i], "headless", &value);
  if (headless) {
    SetDummyDrivers();
  } else if (!GlCheck().Start(gfx::ProbeOpenGlRenderer)) {
    plat::DebugLog("framework: the OpenGL check could not start (%s)\n", std::strerror(errno));
  }
  return headless;
}

int Init(bool parseCommandLine, bool showErrors, int argc, const char* const* argv) {
  State& s = S();
  // A new run: the switches, counters and clocks of an earlier one are gone.
  s.switches = Switches{};
  s.showErrors = showErrors;
  s.exitCode = 0;
  s.frameCount = 0;
  s.timePaused = false;
  s.manualClock = 0.0;
  ForgetCloseRequest();
  if (parseCommandLine) {
    for (int i = 1; i < argc; ++i) {
      if (!ParseSwitch(argv[i], s.switches)) {
        ReportError((std::string("bad switch ") + argv[i]).c_str());
        return -1;
      }
    }
  }
  if (s.switches.headless || !HaveDisplay()) {
    s.switches.headless = true;
    SetDummyDrivers();
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    ReportError(SDL_GetError());
    return -2;
  }
  s.sdlStarted = true;
  if (s.switches.constantFrameTime > 0.0) {
    s.manualClock = 0.0;
    SetManualTime(0.0);
  }
  return 0;
}

const Switches& GetSwitches() { return S().switches; }

void SetHotkeyHandling(bool altEnterTogglesFullscreen, bool escapeQuits, bool pauseTogglesTime) {
  S().altEnterToggles = altEnterTogglesFullscreen;
  S().escapeQuits = escapeQuits;
  S().pauseTogglesTime = pauseTogglesTime;
}

void SetCursorSettings(bool showInFullscreen, bool clipInFullscreen) {
  S().showCursorFullscreen = showInFullscreen;
  S().clipCursorFullscreen = clipInFullscreen;
}

// =================================================================================
// Window and device
// =================================================================================

namespace {

void ApplyCursorSettings() {
  State& s = S();
  if (s.window == nullptr) return;
  const bool full = !s.windowed;
  SDL_ShowCursor(!full || s.showCursorFullscreen ? SDL_ENABLE : SDL_DISABLE);
  SDL_SetWindowGrab(s.window, full && s.clipCursorFullscreen ? SDL_TRUE : SDL_FALSE);
}

}  // namespace

int CreateWindow(std::string_view caption) {
  State& s = S();
  if (!s.sdlStarted) {
    ReportError("CreateWindow before Init");
    return -1;
  }
  if (s.window != nullptr) return 0;
  const std::string title(caption);
  // The size is set again when the device is created; the window stays hidden until then.
  s.window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720, SDL_WINDOW_HIDDEN);
  if (s.window == nullptr) {
    ReportError(SDL_GetError());
    return -2;
  }
  return 0;
}

int CreateDevice(bool windowed, int width, int height) {
  State& s = S();
  if (s.window == nullptr) {
    ReportError("CreateDevice without a window");
    return -1;
  }
  DeviceSettings settings{width, height, windowed};
  if (s.switches.forceWindowed >= 0) settings.windowed = s.switches.forceWindowed == 1;
  if (s.callbacks.modifySettings != nullptr && !s.callbacks.modifySettings(settings)) {
    ReportError("device settings refused");
    return -2;
  }
  const DeviceCaps caps{};
  if (s.callbacks.deviceAcceptable != nullptr && !s.callbacks.deviceAcceptable(caps, settings.windowed)) {
    ReportError("no acceptable device");
    return -3;
  }
  s.windowed = settings.windowed;
  SDL_SetWindowSize(s.window, settings.width, settings.height);
  SDL_SetWindowPosition(s.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  if (!settings.windowed && SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN) != 0) {
    plat::DebugLog("framework: full screen refused (%s), staying windowed", SDL_GetError());
    s.windowed = true;
  }
  // Headless, the device draws into an offscreen back buffer of its own.
  gfx::DeviceConfig config;
  config.window = s.switches.headless ? nullptr : s.window;
  config.width = settings.width;
  config.height = settings.height;
  if (config.window == nullptr) {
    GlCheck().Abandon();
  } else if (GlCheck().Started()) {
    const OpenGlVerdict verdict = GlCheck().Wait(kOpenGlCheckBound);
    plat::DebugLog("framework: %s\n", verdict.reason.c_str());
    config.offerOpenGl = verdict.useOpenGl;
  }
  s.device = gfx::CreateDevice(config);
  if (s.device == nullptr) {
    ReportError("the graphics device could not be created");
    return -4;
  }
  SDL_ShowWindow(s.window);
  ApplyCursorSettings();
  gfx::SetSharedDevice(s.device.get());
  if (s.callbacks.deviceCreated != nullptr) s.callbacks.deviceCreated(*s.device);
  if (s.callbacks.deviceReset != nullptr) s.callbacks.deviceReset(*s.device);
  return 0;
}

void Shutdown() {
  State& s = S();
  GlCheck().Abandon();
  if (s.device != nullptr) {
    if (s.callbacks.deviceLost != nullptr) s.callbacks.deviceLost();
    if (s.callbacks.deviceDestroyed != nullptr) s.callbacks.deviceDestroyed();
    gfx::SetSharedDevice(nullptr);
    s.device.reset();
  }
  if (s.window != nullptr) {
    SDL_DestroyWindow(s.window);
    s.window = nullptr;
  }
  if (s.sdlStarted) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    s.sdlStarted = false;
  }
  UseRealTime();
}

gfx::Device* GetDevice() { return S().device.get(); }
void* GetWindow() { return S().window; }
int GetExitCode() { return S().exitCode; }
uint32_t GetFrameCount() { return S().frameCount; }
bool IsTimePaused() { return S().timePaused; }

bool IsCloseRequested() { return g_closeRequested; }
void ClearCloseRequest() { ForgetCloseRequest(); }

void RequestClose() {
  g_closeRequested = true;
  // Wakes a loop that waits for events; SDL_PushEvent may be called from any thread.
  if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
}

// =================================================================================
// Events and hot keys
// =================================================================================

namespace {

bool SendMessage(uint32_t id, const void* param) {
  bool noFurther = false;
  if (S().callbacks.msgProc != nullptr) S().callbacks.msgProc(Message{id, 0, param}, &noFurther);
  return noFurther;
}

void TogglePause() {
  State& s = S();
  s.timePaused = !s.timePaused;
  if (s.switches.constantFrameTime > 0.0) return;  // the manual clock simply stops advancing
  if (s.timePaused) {
    SetManualTime(GetTime());
  } else {
    UseRealTime();
  }
}

void HandleHotkey(const SDL_KeyboardEvent& key) {
  State& s = S();
  if (key.type != SDL_KEYDOWN || key.repeat != 0) return;
  if (key.keysym.scancode == SDL_SCANCODE_ESCAPE && s.escapeQuits) {
    RequestClose();
  } else if (key.keysym.scancode == SDL_SCANCODE_PAUSE && s.pauseTogglesTime) {
    TogglePause();
  } else if (key.keysym.scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT) != 0 && s.altEnterToggles) {
    s.windowed = !s.windowed;
    SDL_SetWindowFullscreen(s.window, s.windowed ? 0 : SDL_WINDOW_FULLSCREEN);
    ApplyCursorSettings();
  }
}

// Pushes the scripted key events due at this frame; they reach the game through the
// same queue as real ones.
void PushScriptedKeys() {
  State& s = S();
  for (int i = 0; i < s.switches.keyPressCount; ++i) {
    const Switches::KeyPress& press = s.switches.keyPresses[i];
    uint32_t type = 0;
    if (s.frameCount == press.frame) type = SDL_KEYDOWN;
    if (s.frameCount == press.frame + kScriptedReleaseDelay) type = SDL_KEYUP;
    if (type == 0) continue;
    SDL_Event event{};
    event.type = type;
    event.key.windowID = s.window != nullptr ? SDL_GetWindowID(s.window) : 0;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(press.scancode);
    event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
    SDL_PushEvent(&event);
  }
}

void PumpEvents() {
  PushScriptedKeys();
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    const bool closing = event.type == SDL_QUIT ||
                         (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
    if (closing) {
      SendMessage(kMsgClose, nullptr);
      g_closeRequested = true;
      continue;
    }
    // The input layer sees every event first (it keeps the keyboard and pad state);
    // what it turns into a raw-input record goes to the game.
    input::RawInputEvent raw{};
    bool noFurther = false;
    if (input::TranslateSdlEvent(event, &raw)) noFurther = SendMessage(kMsgInput, &raw);
    if (!noFurther && (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)) HandleHotkey(event.key);
  }
}

// =================================================================================
// Time and pacing
// =================================================================================

// The time of this frame: the manual clock steps by the constant frame time unless
// paused; the real clock is frozen by the pause itself.
double AdvanceTime() {
  State& s = S();
  if (s.switches.constantFrameTime > 0.0) {
    if (!s.timePaused && s.frameCount > 0) s.manualClock += s.switches.constantFrameTime;
    SetManualTime(s.manualClock);
    return s.manualClock;
  }
  return GetTime();
}

class Pacer {
 public:
  void Wait() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    // The first frame, or one too far behind to catch up, waits a whole period from now:
    // returning at once would let two frames run back to back.
    if (deadline_ == Clock::time_point{} || now > deadline_ + kPeriod) deadline_ = now + kPeriod;
    std::this_thread::sleep_until(deadline_);
    deadline_ += kPeriod;
  }

 private:
  static constexpr std::chrono::nanoseconds kPeriod{16'666'667};
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace

// =================================================================================
// Main loop
// =================================================================================

int MainLoop() {
  State& s = S();
  if (s.device == nullptr) {
    ReportError("MainLoop without a device");
    return s.exitCode;
  }
  Pacer pacer;
  s.previousTime = AdvanceTime();
  while (true) {
    PumpEvents();
    if (g_closeRequested) break;
    const double time = AdvanceTime();
    const float elapsed = static_cast<float>(time - s.previousTime);
    s.previousTime = time;
    if (s.callbacks.frameMove != nullptr) s.callbacks.frameMove(time, elapsed);
    if (s.callbacks.frameRender != nullptr) s.callbacks.frameRender(*s.device, time, elapsed);
    s.device->Present();
    ++s.frameCount;
    if (s.switches.quitAfterFrame != 0 && s.frameCount >= s.switches.quitAfterFrame) break;
    if (!s.switches.headless || s.switches.paced) pacer.Wait();
  }
  return s.exitCode;
}

}  // namespace plat::framework
