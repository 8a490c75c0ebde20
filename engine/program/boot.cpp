// The entry, the boot and the frame callbacks; see boot.h.
//
// Index:
//   entry
//   boot
//   device and message callbacks
//   frame move
//   frame render: offscreen target, stretch and icon, screenshot
#include "engine/program/boot.h"

#include <cstdio>

#include "cabinet/coin_credit.h"
#include "cabinet/operator_settings.h"
#include "engine/application.h"
#include "engine/buttons.h"
#include "engine/dev_settings.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/profiler.h"
#include "engine/random.h"
#include "engine/raw_input.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/program/system_manager.h"
#include "engine/timers.h"
#include "game/game_reset.h"
#include "game/join_in.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "netclient/live_task.h"
#include "platform/gfx/gfx.h"
#include "platform/input/input.h"
#include "platform/log.h"
#include "platform/win/time.h"

namespace fw = plat::framework;

int64_t g_BootTime = 0;
OffscreenTarget g_OffscreenTarget;
uint8_t g_ScreenshotKeyPrev = 0;

namespace {

constexpr const char* kWindowCaption = "Korvasel [Win x86, x64, AC]";
constexpr const char* kDevSettingsFile = "settings.ini";
constexpr uint32_t kClearColor = 0xFF000000;

bool IsLowResolution() { return g_JvsSystemManager != nullptr && g_JvsSystemManager->lowResolution == 1; }

void RegisterCallbacks() {
  fw::SetCallbackDeviceAcceptable(IsDeviceAcceptable);
  fw::SetCallbackDeviceCreated(OnDeviceCreated);
  fw::SetCallbackDeviceReset(OnDeviceCreated);
  fw::SetCallbackFrameRender(OnFrameRender);
  fw::SetCallbackDeviceLost(OnDeviceLostOrDestroyed);
  fw::SetCallbackDeviceDestroyed(OnDeviceLostOrDestroyed);
  fw::SetCallbackModifyDeviceSettings(ModifyDeviceSettings);
  fw::SetCallbackMsgProc(OnMsgProc);
  fw::SetCallbackFrameMove(OnFrameMove);
}

// Each step of the start-up and of the exit names itself in the diagnostic log as it
// is taken, so that the order can be followed there (and is checked by the tests).
void Step(const char* name) { plat::DebugLog("boot: %s\n", name); }

// What the frame code created, in the order it goes.
void ReleaseFrameResources() {
  Step("release the character images");
  for (int character = 0; character < kCharacterCount; ++character) ReleaseCharacterImages(character);
  Step("release the other image groups");
  ReleaseUiImages();  // with the skins, result and ending images
  ReleaseImageGroup489();
  ReleaseNoteImages();
  ReleaseEffectImages();
  Step("release the sound system");
  ReleaseSoundSystem();
  Step("release the fonts");
  ReleaseFonts();
  Step("release the start-up images");
  ReleaseStartupImages();
  Step("release the line and sprite objects");
  ReleaseLineObject();
  ReleaseSpriteObject();
  Step("release the join-in and caption textures");
  g_JoinCaptureTexture.reset();
  g_SongCaptionTexture.reset();
  Step("release the offscreen target");
  g_OffscreenTarget.target.reset();
  g_OffscreenTarget.created = 0;
}

}  // namespace

// =================================================================================
// Entry
// =================================================================================

void StartProgram(const BootOptions& options) {
  Step("register the callbacks");
  RegisterCallbacks();
  ResetPhaseDispatch();
  if (options.fixedSeed) {
    BootGame(options.seed);
  } else {
    BootGame();
  }
  // The boot's reset started the sound system; it counts as not started until the
  // start-up phase starts it again (the output stays open in between).
  Step("clear the sound state");
  ShutdownSoundSystem();
  Step("register raw input");
  RegisterRawInput();
  Step("build the pad table");
  BuildWinmmPadTable();
}

void EndProgram() {
  ReleaseFrameResources();
  Step("shut down the platform");
  ShutdownPlatform();
}

int QuillonMain(int argc, const char* const* argv) {
  StartProgram(BootOptions{});
  // Failures of the framework's steps are reported by the framework and end in its
  // exit code.
  Step("run the framework");
  if (fw::Init(true, true, argc, argv) == 0) {
    fw::SetHotkeyHandling(false, true, true);
    fw::SetCursorSettings(true, true);
    if (fw::CreateWindow(kWindowCaption) == 0) {
      const bool low = IsLowResolution();
      if (fw::CreateDevice(g_Windowed != 0, low ? 640 : 1280, low ? 480 : 720) == 0) fw::MainLoop();
    }
  }
  const int exitCode = fw::GetExitCode();
  EndProgram();
  fw::Shutdown();
  return exitCode;
}

// =================================================================================
// Boot
// =================================================================================

namespace {

// The operator settings file: load and check it, or start from the defaults; either
// way the game data gets a copy. The coin counters' record beside it waits for the coin
// state's first readings.
void BootOperatorSettings() {
  LoadCheckedSettings();
  ApplySettings();
  LoadCoinCounterRecord();
}

}  // namespace

namespace {

bool IsPlayRunning() { return g_GamePhase == kPhasePlay && g_PlayState == kPlayStatePlay; }

// What the sound system reads at every cue: the booster, the volumes and balance,
// whether the attract is silent, and whether play runs (the metronome clicks then).
void ConnectSoundInputs() {
  SoundInputs inputs;
  inputs.booster = &g_SoundBooster;
  inputs.operatorWords = g_OperatorSettings.words;
  inputs.isAttractSoundOn = IsAttractSoundOn;
  inputs.isPlayRunning = IsPlayRunning;
  SetSoundInputs(inputs);
}

}  // namespace

void BootGame() { BootGame(LocalTimeSeed()); }

void BootGame(uint32_t seed) {
  ConnectSoundInputs();
  Step("reset the timers, start stopwatches 4, 2, 1");
  ResetTimers();
  g_Stopwatches[kStopwatchGeneral].Start();
  g_Stopwatches[kStopwatchPlay].Start();
  g_Stopwatches[kStopwatchBoot].Start();
  Step("seed the game generator");
  SeedGameRng(seed);
  Step("fill the trig tables");
  FillTrigTables();
  Step("reset the game data");
  ResetGameData(kResetPowerOn);
  Step("clear raw input");
  ClearRawInput();
  Step("clear the logical buttons");
  ClearLogicalButtons();
  Step("build the platform");
  BuildPlatform();
  Step("operator settings");
  BootOperatorSettings();
  Step("boot time");
  g_BootTime = plat::CalendarSeconds();
  Step("developer settings");
  ReadDevSettings(kDevSettingsFile, g_DevSettings);
}

// =================================================================================
// Device and message callbacks
// =================================================================================

// Back-buffer formats that cannot alpha-blend are refused.
bool IsDeviceAcceptable(const fw::DeviceCaps& caps, bool /*windowed*/) { return caps.backBufferBlends; }

bool ModifyDeviceSettings(fw::DeviceSettings& /*settings*/) { return true; }

// Resources are created lazily inside the frame, so there is nothing to do here.
int32_t OnDeviceCreated(plat::gfx::Device& /*device*/) { return 0; }

void OnDeviceLostOrDestroyed() {}

intptr_t OnMsgProc(const fw::Message& message, bool* /*noFurtherProcessing*/) {
  if (message.id == fw::kMsgInput) {
    OnRawInput(static_cast<const plat::input::RawInputEvent*>(message.param));
  }
  return 0;
}

// =================================================================================
// Frame move
// =================================================================================

void OnFrameMove(double /*time*/, float /*elapsed*/) {
  Profiler& profiler = GetProfiler();
  profiler.active = 1;
  profiler.BeginFrame();
  profiler.BeginSection(kProfileTaskList);
  profiler.BeginSection(kProfileFrame);
  if (g_DxSystemManager != nullptr && g_DxSystemManager->application != nullptr) {
    g_DxSystemManager->application->taskList.Execute();
  }
  profiler.EndSection(kProfileTaskList);
  profiler.BeginSection(kProfileUpdate);
  UpdateGameFrame();
  profiler.EndSection(kProfileUpdate);
}

// =================================================================================
// Frame render
// =================================================================================

std::string ScreenshotFileName(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  char name[256];
  std::snprintf(name, sizeof(name), "image-%04d-%02d-%02d-%02d-%02d-%02d-%03d.png", year, month, day, hour, minute,
                second, millisecond);
  return name;
}

namespace {

// The picture onto the back buffer (whole, or letter-boxed on a 640×480 cabinet) and
// the network icon in its corner, online or offline.
void PresentPicture(plat::gfx::Device& device) {
  const bool low = IsLowResolution();
  device.SetRenderTarget(nullptr);
  device.Clear(kClearColor);
  const plat::gfx::IntRect dest = low ? plat::gfx::IntRect{0, 60, 640, 420}
                                      : plat::gfx::IntRect{0, 0, device.BackBufferWidth(), device.BackBufferHeight()};
  device.StretchRect(g_OffscreenTarget.target.get(), dest, plat::gfx::Filter::Point);

  const GAMEBRIMO_CLiveTask* live = g_JvsSystemManager != nullptr ? g_JvsSystemManager->liveTask : nullptr;
  const bool online = live != nullptr && live->online != 0;
  const int icon = low ? (online ? 1684 : 1682) : (online ? 1685 : 1683);
  const Vec2 position = low ? Vec2(626.0f, 406.0f) : Vec2(1257.0f, 697.0f);
  Vec2 size;
  GetImageSize(&size, icon);
  DrawSprite(&device, ImageTexture(icon), size, position, Vec2(1.0f, 1.0f), MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f),
             false, false);
}

// One file per press of Print Screen, named by the local time to the millisecond, in
// the working directory; an existing file of that name is replaced.
void CheckScreenshot(plat::gfx::Device& device) {
  const uint8_t current = GetScreenshotKeyState() ? 1 : 0;
  const uint8_t previous = g_ScreenshotKeyPrev;
  g_ScreenshotKeyPrev = current;
  if (previous != 0 || current == 0) return;
  const plat::LocalTime t = plat::GetLocalTime();
  const std::string name = ScreenshotFileName(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
  device.SavePng(nullptr, name);
}

}  // namespace

int32_t OnFrameRender(plat::gfx::Device& device, double /*time*/, float /*elapsed*/) {
  Profiler& profiler = GetProfiler();
  if (g_OffscreenTarget.created == 0) {
    g_OffscreenTarget.target = device.CreateRenderTarget(plat::gfx::kPictureWidth, plat::gfx::kPictureHeight);
    g_OffscreenTarget.created = 1;
  }
  device.SetRenderTarget(g_OffscreenTarget.target.get());
  device.Clear(kClearColor);
  profiler.BeginSection(kProfileDraw);
  RenderGameFrame(device);
  profiler.EndSection(kProfileDraw);
  PresentPicture(device);
  profiler.EndSection(kProfileFrame);
  profiler.EndFrame();
  profiler.active = 0;
  CheckScreenshot(device);
  return 0;
}
