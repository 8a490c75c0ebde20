// The OpenGL check in a child process: what its answers mean, and a child that hangs or
// crashes refusing OpenGL within the bound and leaving no process behind. The children
// here run small stand-ins for the real probe, so no display is needed.
#include "platform/framework/opengl_check.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace fw = plat::framework;
using namespace std::chrono_literals;

namespace {

// What the stand-in probe answers; the child sees it as it was when forked.
bool g_started = false;
std::string g_answer;

bool Answer(std::string* answer) {
  *answer = g_answer;
  return g_started;
}

bool Hang(std::string*) {
  for (;;) ::pause();
}

bool Crash(std::string*) { std::abort(); }

// The processes this thread has started and not yet collected (a killed child that
// nobody waited for is still listed).
std::string Children() {
  std::ifstream file("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/children");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(OpenGlCheckTest, OnlyAnOpenGlOnAGraphicsCardIsUsed) {
  const struct {
    bool started;
    const char* answer;
    bool use;
    const char* reasonHas;
  } kCases[] = {
      {true, "llvmpipe (LLVM 15.0.6, 256 bits)", false, "llvmpipe (LLVM 15.0.6, 256 bits), a rasteriser on the CPU"},
      {true, "softpipe", false, "a rasteriser on the CPU"},
      {true, "Mesa X11 Software Rasterizer", false, "a rasteriser on the CPU"},
      {true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"},
      // An OpenGL that does not name itself is used, as it was when checked in-process.
      {true, "", true, "unnamed"},
      {false, "SDL_CreateRenderer: Couldn't find matching GLX visual", false,
       "no OpenGL on the display: SDL_CreateRenderer: Couldn't find matching GLX visual"},
  };
  const std::string before = Children();
  for (const auto& c : kCases) {
    g_started = c.started;
    g_answer = c.answer;
    fw::OpenGlCheck check;
    ASSERT_TRUE(check.Start(Answer));
    const fw::OpenGlVerdict verdict = check.Wait(60s);
    EXPECT_EQ(verdict.useOpenGl, c.use) << c.answer;
    EXPECT_NE(verdict.reason.find(c.reasonHas), std::string::npos) << verdict.reason;
    EXPECT_FALSE(check.Started());
  }
  EXPECT_EQ(Children(), before);
}

// A driver that hangs or crashes in the child costs the game at most the bound, and
// the window then draws with our renderer.
TEST(OpenGlCheckTest, AHungOrCrashedCheckRefusesOpenGlAndLeavesNoProcess) {
  const std::string before = Children();
  {
    fw::OpenGlCheck check;
    ASSERT_TRUE(check.Start(Hang));
    const auto start = std::chrono::steady_clock::now();
    const fw::OpenGlVerdict verdict = check.Wait(200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(verdict.useOpenGl);
    EXPECT_EQ(verdict.reason, "the OpenGL check did not answer within 200 ms");
    EXPECT_EQ(Children(), before);
  }
  {
    fw::OpenGlCheck check;
    ASSERT_TRUE(check.Start(Crash));
    const fw::OpenGlVerdict verdict = check.Wait(60s);
    EXPECT_FALSE(verdict.useOpenGl);
    EXPECT_EQ(verdict.reason, "the OpenGL check crashed (signal " + std::to_string(SIGABRT) + ")");
    EXPECT_EQ(Children(), before);
  }
  {
    // Not waited for: the run went headless or ended before its device.
    fw::OpenGlCheck check;
    ASSERT_TRUE(check.Start(Hang));
    check.Abandon();
    EXPECT_FALSE(check.Started());
    EXPECT_EQ(Children(), before);
  }
  {
    fw::OpenGlCheck check;
    ASSERT_TRUE(check.Start(Hang));
  }
  EXPECT_EQ(Children(), before);
}

}  // namespace
