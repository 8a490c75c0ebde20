// The game end to end, headless: it boots against the JVS board simulator on a
// pseudo-terminal, runs a fixed number of frames on the fixed frame clock, and saves a
// screenshot when Print Screen is pressed through the framework's input path. Without
// the simulator it must reach the cabinet error screen, promptly and without a crash.
// The start-up and the exit take their steps in order and leave nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/error_screen.h"
#include "cabinet/jvs_host.h"
#include "engine/program/boot.h"
#include "engine/buttons.h"
#include "engine/dev_settings.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/input_device.h"
#include "engine/line.h"
#include "engine/profiler.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/program/system_manager.h"
#include "engine/timers.h"
#include "game/phase.h"
#include "platform/log.h"
#include "tests/engine/boot_state.h"
#include "tests/support/cabinet_peers.h"
#include "tests/support/temp_dir.h"
#include "tools/jvs_sim/sim_client.h"

namespace {

// The runs work inside the test's directory (settings.ini and the screenshots live
// there).
using testsupport::WorkingDir;

std::vector<std::filesystem::path> Screenshots(const std::filesystem::path& dir) {
  static const std::regex kName(R"(image-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-\d{3}\.png)");
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (std::regex_match(entry.path().filename().string(), kName)) found.push_back(entry.path());
  }
  return found;
}

// Width and height from a PNG's header chunk; 0, 0 when it is not a PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof(head));
  const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!in || std::memcmp(head, signature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return {0, 0};
  auto be32 = [&](int at) {
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 |
           uint32_t{head[at + 3]};
  };
  return {be32(16), be32(20)};
}

// The simulator answers over a pseudo-terminal from another process; on a loaded
// machine a reply byte may take longer than the cabinet's 20 ms, and the game runs
// long enough to reach the title, so the bus reads wait as the other simulator tests'
// do.
int RunGame(std::vector<const char*> args) {
  testsupport::ResetBootState();
  JvsWaits waits = JvsDefaultWaits();
  waits.readMs = 200;
  JvsSetWaits(waits);
  args.insert(args.begin(), "Quillon");
  const int exitCode = QuillonMain(static_cast<int>(args.size()), args.data());
  JvsSetWaits(JvsDefaultWaits());
  return exitCode;
}

// The monitor the board reports sets the back buffer, and so the screenshot's size:
// 1280×720, or 640×480 (the picture letter-boxed) on a low-resolution cabinet.
TEST(GameRun, BootsAgainstTheSimulatorAndSavesAScreenshot) {
  struct Case {
    const char* config;
    uint32_t width, height;
  };
  for (const Case& c : {Case{"1", 1280, 720}, Case{"0", 640, 480}}) {
    SCOPED_TRACE(c.config);
    testsupport::TempDir dir;
    testsupport::ScopedEnv root("QUILLON_ROOT", (dir.path() / "var").string());
    JvsSimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start(JVS_SIM_BINARY, dir.path().string(), {"--config", c.config}, &error)) << error;
    testsupport::ScopedEnv port("QUILLON_COM2", sim.Setting());
    WorkingDir cwd(dir.path());

    EXPECT_EQ(RunGame({"-headless", "-constantframetime", "-quitafterframe:240", "-presskey:20:PrintScreen"}), 0);

    EXPECT_EQ(GetCabinetIo().BoardKind(), kBoardKindJvs) << "no driver library: the JVS board";
    EXPECT_EQ(g_CabinetErrorKind, 0);
    EXPECT_EQ(g_GamePhase, 5);  // the start-up phases faded through to the title
    const std::vector<std::filesystem::path> shots = Screenshots(dir.path());
    ASSERT_EQ(shots.size(), 1u);  // one press, held over frames, is one file
    EXPECT_EQ(PngSize(shots[0]), (std::pair<uint32_t, uint32_t>{c.width, c.height}));
    // The boot wrote the operator settings file with its defaults.
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "var" / "D" / "saved.dat"), 368u);
  }
}

// With a driver library the cabinet I/O board comes first: its board controller on the
// JVS chain (here beside one card reader node) picks the 640×480 monitor, and the pads
// read input register 0 of its one unit (bit 4 player 1's start, bit 5 player 2's).
TEST(GameRun, BootsOnTheDriverBoardWithReaderNodes) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv root("QUILLON_ROOT", (dir.path() / "var").string());
  testsupport::FakeDriver driver;
  ASSERT_TRUE(driver.Install(dir.path(), FAKE_CABIO_LIBRARY));
  driver.State().Register(0x4004) = 0;  // unit 1 does not answer
  driver.State().Register(0x4120) = 1u << 4 | 1u << 5;
  JvsSimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(JVS_SIM_BINARY, dir.path().string(), {"--config", "0", "--node", "kind=reader"}, &error))
      << error;
  testsupport::ScopedEnv port("QUILLON_COM2", sim.Setting());
  WorkingDir cwd(dir.path());

  EXPECT_EQ(RunGame({"-headless", "-constantframetime", "-quitafterframe:240", "-presskey:20:PrintScreen"}), 0);

  EXPECT_EQ(GetCabinetIo().BoardKind(), kBoardKindFastIo);
  EXPECT_EQ(g_CabinetErrorKind, 0);
  EXPECT_EQ(g_GamePhase, 5);
  const std::vector<std::filesystem::path> shots = Screenshots(dir.path());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(PngSize(shots[0]), (std::pair<uint32_t, uint32_t>{640, 480}));
  EXPECT_EQ(g_PlayerButtons[0].entries[kButtonStart].held, 1);
  EXPECT_EQ(g_PlayerButtons[1].entries[kButtonStart].held, 1);
  EXPECT_EQ(sim.Query("light 1"), 0x80) << "the reader node was polled";
}

TEST(GameRun, WithoutTheBoardShowsTheIoError) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv root("QUILLON_ROOT", (dir.path() / "var").string());
  testsupport::ScopedEnv port("QUILLON_COM2", (dir.path() / "no-such-port").string());
  WorkingDir cwd(dir.path());

  EXPECT_EQ(RunGame({"-headless", "-constantframetime", "-quitafterframe:10"}), 0);

  EXPECT_EQ(g_GamePhase, 16);
  EXPECT_EQ(g_CabinetErrorKind, 1);
  EXPECT_TRUE(Screenshots(dir.path()).empty());
}

TEST(GameRun, SettingsFileIsReadFromTheWorkingDirectory) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv root("QUILLON_ROOT", (dir.path() / "var").string());
  testsupport::ScopedEnv port("QUILLON_COM2", (dir.path() / "no-such-port").string());
  WorkingDir cwd(dir.path());
  std::ofstream(dir.path() / "settings.ini") << "SOUND_BOOSTER=2.5\nCOM_USES_AI=0\n";

  EXPECT_EQ(RunGame({"-headless", "-constantframetime", "-quitafterframe:1"}), 0);
  EXPECT_EQ(g_SoundBooster, 2.5f);
  EXPECT_EQ(g_ComUsesAi, 0);
}

// The start-up and the exit take their steps in this order; the boot names each in the
// diagnostic log as it takes it.
TEST(GameRun, StartAndExitTakeTheirStepsInOrder) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv root("QUILLON_ROOT", (dir.path() / "var").string());
  testsupport::ScopedEnv port("QUILLON_COM2", (dir.path() / "no-such-port").string());
  WorkingDir cwd(dir.path());
  std::string log;
  plat::CaptureDebugLog(&log);
  EXPECT_EQ(RunGame({"-headless", "-constantframetime", "-quitafterframe:2"}), 0);
  plat::CaptureDebugLog(nullptr);

  std::vector<std::string> steps;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("boot: ", 0) == 0) steps.push_back(line.substr(6));
  }
  const std::vector<std::string> expected = {
      // program start
      "register the callbacks",
      // the boot
      "reset the timers, start stopwatches 4, 2, 1", "seed the game generator", "fill the trig tables",
      "reset the game data", "clear raw input", "clear the logical buttons", "build the platform", "operator settings",
      "boot time", "developer settings",
      // program start, after the boot
      "clear the sound state", "register raw input", "build the pad table", "run the framework",
      // the exit
      "release the character images", "release the other image groups", "release the sound system", "release the fonts",
      "release the start-up images", "release the line and sprite objects", "release the join-in and caption textures",
      "release the offscreen target", "shut down the platform"};
  EXPECT_EQ(steps, expected);
}

// The boot's own steps leave what the frames rely on: the sine and cosine tables
// filled, and stopwatches 4, 2 and 1 running (3 starts with the music, 0 never).
TEST(GameRun, BootFillsTheTrigTablesAndStartsStopwatchesFourTwoAndOne) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv root("QUILLON_ROOT", (dir.path() / "var").string());
  testsupport::ScopedEnv port("QUILLON_COM2", (dir.path() / "no-such-port").string());
  WorkingDir cwd(dir.path());
  testsupport::ResetBootState();
  std::fill(std::begin(g_SinTable), std::end(g_SinTable), 0.0f);
  std::fill(std::begin(g_CosTable), std::end(g_CosTable), 0.0f);
  for (Stopwatch& watch : g_Stopwatches) watch.Start();

  BootGame();

  EXPECT_FLOAT_EQ(g_SinTable[900], 1.0f);
  EXPECT_FLOAT_EQ(g_CosTable[0], 1.0f);
  EXPECT_FLOAT_EQ(g_CosTable[1800], -1.0f);
  const uint32_t expected[5] = {kStopwatchReset, kStopwatchRunning, kStopwatchRunning, kStopwatchReset,
                                kStopwatchRunning};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(g_Stopwatches[n].state, expected[n]) << "stopwatch " << n;
  ShutdownPlatform();
  ReleaseSoundSystem();
}

// A whole run against the board: the profiler is on for each frame and off after it,
// and the exit leaves nothing of the run behind (tasks and managers, the input device
// table, the board, the fonts, the images, the sprite, line and offscreen target).
TEST(GameRun, FramesAreProfiledAndTheExitReleasesEverythingTheRunHeld) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv root("QUILLON_ROOT", (dir.path() / "var").string());
  JvsSimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(JVS_SIM_BINARY, dir.path().string(), {"--config", "1"}, &error)) << error;
  testsupport::ScopedEnv port("QUILLON_COM2", sim.Setting());
  WorkingDir cwd(dir.path());
  GetProfiler() = Profiler{};

  EXPECT_EQ(RunGame({"-headless", "-constantframetime", "-quitafterframe:5"}), 0);

  const Profiler& profiler = GetProfiler();
  EXPECT_EQ(profiler.active, 0u) << "switched off when the frame render ends";
  for (int section : {kProfileTaskList, kProfileUpdate, kProfileDraw, kProfileFrame}) {
    EXPECT_EQ(profiler.sections[section].lastCount, 1u) << "section " << section << " timed in the last frame";
  }
  EXPECT_EQ(g_DxSystemManager, nullptr);
  EXPECT_EQ(g_JvsSystemManager, nullptr);
  EXPECT_EQ(GetInputDeviceTable().Capacity(), 0u);
  EXPECT_EQ(GetInputDeviceTable().Count(), 0u);
  EXPECT_FALSE(GetCabinetIo().IsOpen());
  for (int font = 0; font < kFontCount; ++font) {
    EXPECT_EQ(g_FontTextures[font], nullptr) << font;
    EXPECT_EQ(g_FontTools[font], nullptr) << font;
    EXPECT_TRUE(g_FontBlobs[font].empty()) << font;
  }
  for (int id = 0; id < kImageCount; ++id) ASSERT_EQ(ImageTexture(id), nullptr) << id;
  EXPECT_EQ(g_StartupLogoTexture, nullptr);
  EXPECT_EQ(g_SpriteObject, nullptr);
  EXPECT_EQ(g_LineObject, nullptr);
  EXPECT_EQ(g_OffscreenTarget.target, nullptr);
  EXPECT_EQ(g_SoundState.engine, nullptr);
}

TEST(GameRun, ScreenshotNamePattern) {
  EXPECT_EQ(ScreenshotFileName(2026, 1, 2, 3, 4, 5, 6), "image-2026-01-02-03-04-05-006.png");
  EXPECT_EQ(ScreenshotFileName(2026, 12, 31, 23, 59, 59, 999), "image-2026-12-31-23-59-59-999.png");
}

}  // namespace
