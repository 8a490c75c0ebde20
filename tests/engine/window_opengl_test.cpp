// The game in a window on a display whose OpenGL is Mesa's CPU rasteriser: an X server
// of the test's own (Xvfb, which scripts/setup.sh installs; skipped without it) and
// the program itself as a real process. It must draw with our renderer and, once its
// device is chosen, have none of the OpenGL libraries mapped: they stay resident once
// loaded, tens of megabytes for a run that never draws with them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Starts Xvfb on a free display; its number ("" when it did not start in time).
std::string StartXvfb(testsupport::ChildProcess& xvfb) {
  if (!xvfb.Start({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"})) return "";
  // The number comes as a line of its own once the server takes connections; anything
  // else on the merged output is the server's chatter.
  for (int lines = 0; lines < 100; ++lines) {
    const auto line = xvfb.WaitForLine("", 30000);
    if (!line) return "";
    if (!line->empty() && std::all_of(line->begin(), line->end(), [](unsigned char c) { return std::isdigit(c); })) {
      return *line;
    }
  }
  return "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(WindowOpenGlTest, ACpuOpenGlLeavesNoOpenGlLibraryInTheGame) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  testsupport::ChildProcess xvfb;
  const std::string display = StartXvfb(xvfb);
  if (display.empty()) GTEST_SKIP() << "Xvfb did not start: " << xvfb.Output();

  testsupport::TempDir root;
  testsupport::ChildProcess game;
  // Far more frames than the test needs: it ends the game itself.
  ASSERT_TRUE(game.Start({QUILLON_BINARY, "-windowed", "-constantframetime", "-quitafterframe:36000"},
                         {{"DISPLAY", ":" + display},
                          {"WAYLAND_DISPLAY", ""},
                          {"SDL_VIDEODRIVER", "x11"},
                          {"SDL_AUDIODRIVER", "dummy"},
                          {"LIBGL_ALWAYS_SOFTWARE", "1"},
                          {"QUILLON_DEBUG_LOG", "1"},
                          {"QUILLON_ROOT", root.path().string()},
                          {"QUILLON_COM2", (root.path() / "no-port").string()}}));
  const auto chosen = game.WaitForLine("gfx: drawing with", 60000);
  ASSERT_TRUE(chosen) << game.Output();
  if (game.Output().find("a rasteriser on the CPU") == std::string::npos) {
    GTEST_SKIP() << "no CPU OpenGL on Xvfb here: " << game.Output();
  }
  EXPECT_NE(chosen->find("software (on the window)"), std::string::npos) << *chosen;
  // Held still while its mappings are read.
  game.Signal(SIGSTOP);
  const std::string maps = ReadFile("/proc/" + std::to_string(game.Pid()) + "/maps");
  game.Signal(SIGKILL);
  ASSERT_NE(maps.find("Quillon"), std::string::npos);
  for (const char* library : {"libGL.so", "libGLX_mesa", "libEGL_mesa", "swrast_dri", "llvmpipe", "libLLVM"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped in the game";
  }
  xvfb.Signal(SIGTERM);  // killed outright, it would leave its lock file behind
  EXPECT_TRUE(xvfb.Wait(30000));
}

}  // namespace
