// The test menu in the program itself: QuillonMain, headless on the fixed frame clock,
// against the JVS board simulator on a pseudo-terminal. The simulator's script (timed by
// the game's switch reads) presses TEST on the system byte, drops a coin, then Up
// (wrapping to "EXIT(RESET)") and a button: the program writes its game result, has the
// board take the coin off its counter, and ends with exit code 0 long before its frame
// limit. And the program on a settings file it cannot read: it runs and books a coin
// without writing over the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cabinet/jvs_host.h"
#include "cabinet/operator_settings.h"
#include "cabinet/test_menu.h"
#include "engine/program/boot.h"
#include "engine/draw_listener.h"
#include "game/phase.h"
#include "platform/framework/framework.h"
#include "platform/log.h"
#include "platform/win/registry.h"
#include "tests/engine/boot_state.h"
#include "tests/support/temp_dir.h"
#include "tools/jvs_sim/sim_client.h"

namespace {

// Paces the program's frames to the board, as a cabinet's 60 Hz frame does: each frame's
// drawing waits (bounded) until the bus has finished the cycle that the frame's update
// asked for. The script counts cycles while the menu counts frames (a held key repeats
// after 30), so unpaced, a busy machine could stretch a four-cycle hold over enough
// frames to move the cursor twice.
class CyclePerFrame final : public DrawListener {
 public:
  void OnSprite(const SpriteDraw&) override { Wait(); }
  void OnText(const TextDraw&) override { Wait(); }
  void OnFill(const FillDraw&) override { Wait(); }

 private:
  static void Wait() { JvsWaitCycleDone(10000); }
};

int RunGame(std::vector<const char*> args) {
  testsupport::ResetBootState();
  JvsWaits waits = JvsDefaultWaits();
  waits.readMs = 200;  // the simulator is another process; on a loaded machine it may lag
  JvsSetWaits(waits);
  args.insert(args.begin(), "Quillon");
  CyclePerFrame pace;
  SetDrawListener(&pace);
  const int exitCode = QuillonMain(static_cast<int>(args.size()), args.data());
  SetDrawListener(nullptr);
  JvsSetWaits(JvsDefaultWaits());
  return exitCode;
}

TEST(TestMenuRun, ExitThroughTheMenuClosesTheProgram) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv root("QUILLON_ROOT", (dir.path() / "var").string());
  const auto script = dir.path() / "script";
  std::ofstream(script) << "wait-cycles 30\n"
                           "press 1 0 test\nwait-cycles 4\nrelease 1 0 test\n"
                           "wait-cycles 10\ncoin 1 1 1\n"
                           "wait-cycles 20\npress 1 1 up\nwait-cycles 4\nrelease 1 1 up\n"
                           "wait-cycles 10\npress 1 1 push1\nwait-cycles 4\nrelease 1 1 push1\n";
  JvsSimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(JVS_SIM_BINARY, dir.path().string(), {"--script", script.string()}, &error)) << error;
  testsupport::ScopedEnv port("QUILLON_COM2", sim.Setting());
  testsupport::WorkingDir cwd(dir.path());

  constexpr int kFrameLimit = 3000;
  const std::string limit = "-quitafterframe:" + std::to_string(kFrameLimit);
  EXPECT_EQ(RunGame({"-headless", "-constantframetime", limit.c_str()}), 0);

  EXPECT_EQ(g_GamePhase, kPhaseTestMenu);
  EXPECT_EQ(g_TestMode.page, kTestPageExitClose);
  EXPECT_LT(plat::framework::GetFrameCount(), static_cast<uint32_t>(kFrameLimit)) << "closed by the menu";
  EXPECT_EQ(plat::registry::QueryDword("SOFTWARE\\VELDOR\\Quorelink", "GameResult"), 0u);
  EXPECT_EQ(sim.Query("coins 1 1"), 0) << "the coin left on the counter was taken off before the close";
}

// A saved.dat that is there but cannot be read may hold the only record of the
// bookkeeping. The program boots on the defaults, says so in the diagnostic log with
// the file and the error, books a coin in memory, and leaves the file as it was (the
// coin log beside it still takes its lines).
TEST(SettingsFileRun, AFileThatCannotBeReadIsLeftAsItIsAndTheGameRuns) {
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& file);
    const char* error;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "not a regular file"},
      {"a loop of links",
       [](const std::filesystem::path& file) {
         std::filesystem::create_symlink("loop", file);
         std::filesystem::create_symlink("saved.dat", file.parent_path() / "loop");
       },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    testsupport::ScopedEnv root("QUILLON_ROOT", (dir.path() / "var").string());
    const std::filesystem::path folder = dir.path() / "var" / "D";
    const std::filesystem::path file = folder / "saved.dat";
    std::filesystem::create_directories(folder);
    ASSERT_NO_FATAL_FAILURE(c.make(file));
    const auto listing = [&] {
      std::vector<std::string> entries;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() == "coin.log") continue;  // the operator's log, beside the file
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::string text = entry.path().filename().string() + " " + std::to_string(st.st_mode);
        if (S_ISLNK(st.st_mode)) text += " -> " + std::filesystem::read_symlink(entry.path()).string();
        entries.push_back(text);
      }
      std::sort(entries.begin(), entries.end());
      return entries;
    };
    const std::vector<std::string> before = listing();

    const auto script = dir.path() / "script";
    // A coin now and then: the start-up's ready wait runs cycles of its own, as many as
    // a busy machine needs, and a coin on the counter before the credit task's first
    // update is taken as already booked.
    std::ofstream(script) << "wait-cycles 100\ncoin 1 1 1\nwait-cycles 100\ncoin 1 1 1\n"
                             "wait-cycles 100\ncoin 1 1 1\n";
    JvsSimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start(JVS_SIM_BINARY, dir.path().string(), {"--script", script.string()}, &error)) << error;
    testsupport::ScopedEnv port("QUILLON_COM2", sim.Setting());
    testsupport::WorkingDir cwd(dir.path());
    std::string log;
    plat::CaptureDebugLog(&log);
    EXPECT_EQ(RunGame({"-headless", "-constantframetime", "-quitafterframe:500"}), 0);
    plat::CaptureDebugLog(nullptr);

    EXPECT_EQ(plat::framework::GetFrameCount(), 500u) << "ran to its frame limit";
    EXPECT_GE(g_OperatorSettings.Row(0)[kRowCoins], 1u) << "coins were booked";
    EXPECT_LE(g_OperatorSettings.Row(0)[kRowCoins], 3u);
    EXPECT_EQ(g_OperatorSettings.words[kSetPlayCredits], 0u) << "on the defaults";
    EXPECT_EQ(listing(), before) << "nothing written into the folder but the coin log";
    EXPECT_NE(log.find(file.string()), std::string::npos) << log;
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
  }
}

}  // namespace
