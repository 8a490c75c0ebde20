// The test menu in the program itself: QuillonMain, headless on the fixed frame clock,
// against the JVS board simulator on a pseudo-terminal. The simulator's script (timed by
// the game's switch reads) presses TEST on the system byte, drops a coin, then Up
// (wrapping to "EXIT(RESET)") and a button: the program writes its game result, has the
// board take the coin off its counter, and ends with exit code 0 long before its frame
// limit.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cabinet/jvs_host.h"
#include "cabinet/test_menu.h"
#include "engine/program/boot.h"
#include "engine/draw_listener.h"
#include "game/phase.h"
#include "platform/framework/framework.h"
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

}  // namespace
