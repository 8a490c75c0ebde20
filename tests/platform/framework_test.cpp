/*
 * Drives the application framework through whole headless runs and checks what its callbacks saw.
 * The fixture clears a global record and installs the callbacks; Run then goes through Init,
 * window, device and main loop, and the test reads the record and the framework's state before
 * TearDown shuts it down. Anything a test changes, such as the closing frame or the hotkeys, must
 * be set before Run. Command-line switches are also checked on their own, by a table that calls
 * Init without entering the loop.
 */
#include "platform/framework/framework.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/framework/app_time.h"
#include "platform/gfx/gfx.h"
#include "platform/input/input.h"

namespace fw = plat::framework;

namespace {

// What the callbacks saw during one run.
struct Record {
  // One entry is added per frame move, so an index here is also the frame number, counted from 0.
  std::vector<double> moveTimes;
  std::vector<std::chrono::steady_clock::time_point> moveClock;  // when each frame moved
  std::vector<float> elapsed;
  int renders = 0;
  std::vector<plat::input::RawInputEvent> inputs;
  int closes = 0;
  int closeAtFrame = -1;  // frame move of that frame asks to close from another thread
};
// Global because the callbacks are plain functions whose parameters carry no pointer back to the
// test.
Record g_record;

void OnMove(double time, float elapsed) {
  g_record.moveTimes.push_back(time);
  g_record.moveClock.push_back(std::chrono::steady_clock::now());
  g_record.elapsed.push_back(elapsed);
  EXPECT_EQ(fw::GetTime(), time);
  // The current frame is already recorded, so its number is size - 1. The default of -1 never
  // matches, as the size is at least 1 here.
  if (static_cast<int>(g_record.moveTimes.size()) - 1 == g_record.closeAtFrame) {
    std::thread closer([] { fw::RequestClose(); });
    // Joining inside the callback ensures the request has been made before this frame goes on,
    // which makes the frame count after it exact.
    closer.join();
  }
}
int32_t OnRender(plat::gfx::Device& device, double, float) {
  EXPECT_EQ(&device, fw::GetDevice());
  ++g_record.renders;
  return 0;
}
intptr_t OnMsg(const fw::Message& message, bool*) {
  if (message.id == fw::kMsgInput) {
    // The event is copied out, so the record does not depend on the message's pointer after the
    // callback returns.
    g_record.inputs.push_back(*static_cast<const plat::input::RawInputEvent*>(message.param));
  }
  if (message.id == fw::kMsgClose) ++g_record.closes;
  return 0;
}

class FrameworkRun : public ::testing::Test {
 protected:
  void SetUp() override {
    g_record = Record{};
    fw::SetCallbackFrameMove(OnMove);
    fw::SetCallbackFrameRender(OnRender);
    fw::SetCallbackMsgProc(OnMsg);
    // The second argument governs Escape: EscapeIgnoredWhenNotAHotkey changes that one alone, and
    // the key no longer ends the run.
    fw::SetHotkeyHandling(false, true, true);
  }
  void TearDown() override { fw::Shutdown(); }

  // Init, window, 1280×720 device, main loop; the loop's exit code.
  static int Run(std::vector<const char*> args) {
    // The first argument is the program's name, so the switches start at index 1.
    args.insert(args.begin(), "Quillon");
    // These are EXPECT checks because gtest's ASSERT macros need a function returning void; after
    // a failed step the loop is therefore still entered.
    EXPECT_EQ(fw::Init(true, true, static_cast<int>(args.size()), args.data()), 0);
    EXPECT_EQ(fw::CreateWindow("test"), 0);
    EXPECT_EQ(fw::CreateDevice(true, 1280, 720), 0);
    return fw::MainLoop();
  }
};

TEST(FrameworkSwitches, Table) {
  struct Case {
    std::vector<const char*> args;
    int result;
    // -1 when neither switch is given, 1 for windowed, 0 for full screen.
    int forceWindowed;
    // 32 bits wide, so the 99999999999 row is beyond its range and Init must refuse it.
    uint32_t quitAfter;
    double frameTime;
    int keyPresses;
  };
  const Case cases[] = {
      {{}, 0, -1, 0, 0.0, 0},
      {{"-windowed"}, 0, 1, 0, 0.0, 0},
      {{"-FullScreen"}, 0, 0, 0, 0.0, 0},
      {{"-quitafterframe:120"}, 0, -1, 120, 0.0, 0},
      {{"-constantframetime"}, 0, -1, 0, 1.0 / 60.0, 0},
      {{"-constantframetime:0.02"}, 0, -1, 0, 0.02, 0},
      {{"-presskey:10:PrintScreen", "-presskey:20:Escape"}, 0, -1, 0, 0.0, 2},
      {{"-unknownswitch", "somefile"}, 0, -1, 0, 0.0, 0},  // left for the game
      {{"-quitafterframe:"}, -1, -1, 0, 0.0, 0},
      {{"-quitafterframe:-3"}, -1, -1, 0, 0.0, 0},
      {{"-quitafterframe:99999999999"}, -1, -1, 0, 0.0, 0},
      {{"-constantframetime:0"}, -1, -1, 0, 0.0, 0},
      {{"-constantframetime:abc"}, -1, -1, 0, 0.0, 0},
      {{"-presskey:10:NoSuchKey"}, -1, -1, 0, 0.0, 0},
      {{"-presskey:PrintScreen"}, -1, -1, 0, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    std::vector<const char*> argv = c.args;
    argv.insert(argv.begin(), "Quillon");
    EXPECT_EQ(fw::Init(true, false, static_cast<int>(argv.size()), argv.data()), c.result);
    // In rows where Init fails, the remaining columns are fillers and are not compared.
    if (c.result == 0) {
      const fw::Switches& s = fw::GetSwitches();
      EXPECT_EQ(s.forceWindowed, c.forceWindowed);
      EXPECT_EQ(s.quitAfterFrame, c.quitAfter);
      EXPECT_DOUBLE_EQ(s.constantFrameTime, c.frameTime);
      EXPECT_EQ(s.keyPressCount, c.keyPresses);
      EXPECT_TRUE(s.headless);  // the tests run without a display
    }
    fw::Shutdown();
  }
}

TEST_F(FrameworkRun, StopsAfterNFramesOnTheFixedClock) {
  EXPECT_EQ(Run({"-constantframetime", "-quitafterframe:5"}), 0);
  ASSERT_EQ(g_record.moveTimes.size(), 5u);
  EXPECT_EQ(g_record.renders, 5);
  // The first frame moves at time 0, so the fifth is at 4/60 s.
  for (size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(g_record.moveTimes[i], i / 60.0);
  EXPECT_FLOAT_EQ(g_record.elapsed[3], 1.0f / 60.0f);
  EXPECT_EQ(fw::GetFrameCount(), 5u);
  ASSERT_NE(fw::GetDevice(), nullptr);
  EXPECT_EQ(fw::GetDevice()->BackBufferWidth(), 1280);
  EXPECT_NE(fw::GetWindow(), nullptr);
}

TEST_F(FrameworkRun, CloseFromAnotherThreadStopsBeforeTheNextFrame) {
  g_record.closeAtFrame = 3;
  EXPECT_EQ(Run({"-constantframetime", "-quitafterframe:100"}), 0);
  EXPECT_EQ(g_record.moveTimes.size(), 4u);  // frames 0..3, the asking frame completes
  EXPECT_EQ(g_record.renders, 4);
}

// Headless frames run as fast as they can unless -paced holds each to its 1/60 s, as a
// display's vsync would: 13 paced frames wait out at least 12 periods (a busy machine
// only makes that longer), while the game's clock still steps by the fixed frame time.
TEST_F(FrameworkRun, PacedHeadlessFramesTakeTheirSixtiethOfASecond) {
  EXPECT_EQ(Run({"-headless", "-paced", "-constantframetime", "-quitafterframe:13"}), 0);
  EXPECT_TRUE(fw::GetSwitches().paced);
  ASSERT_EQ(g_record.moveTimes.size(), 13u);
  // Twelve periods come to 200,000,004 ns, about 0.2 s, measured between the first and last frame
  // moves.
  EXPECT_GE(g_record.moveClock.back() - g_record.moveClock.front(), std::chrono::nanoseconds(12 * 16'666'667));
  EXPECT_DOUBLE_EQ(g_record.moveTimes[12], 12 / 60.0);
}

TEST_F(FrameworkRun, EscapeQuits) {
  EXPECT_EQ(Run({"-constantframetime", "-quitafterframe:100", "-presskey:2:Escape"}), 0);
  // Frames 0 and 1 move; the key pressed for frame 2 ends the loop before that frame's move.
  EXPECT_EQ(g_record.moveTimes.size(), 2u);
}

TEST_F(FrameworkRun, EscapeIgnoredWhenNotAHotkey) {
  fw::SetHotkeyHandling(false, false, true);
  EXPECT_EQ(Run({"-constantframetime", "-quitafterframe:6", "-presskey:2:Escape"}), 0);
  EXPECT_EQ(g_record.moveTimes.size(), 6u);
}

TEST_F(FrameworkRun, PauseStopsTheClockButNotTheFrames) {
  EXPECT_EQ(Run({"-constantframetime", "-quitafterframe:5", "-presskey:2:Pause"}), 0);
  ASSERT_EQ(g_record.moveTimes.size(), 5u);
  const double t = 1.0 / 60.0;
  // Frame 1 has already stepped to t when the pause takes hold at frame 2. The vectors compare
  // exactly, so the paused clock must repeat the same double.
  EXPECT_EQ(g_record.moveTimes, (std::vector<double>{0.0, t, t, t, t}));
  EXPECT_TRUE(fw::IsTimePaused());
}

// Keys reach the game's message callback as raw-input records, down and then up.
TEST_F(FrameworkRun, KeysArriveAsRawInput) {
  const plat::input::RawDeviceClass keyboard{plat::input::kUsagePageGenericDesktop, plat::input::kUsageKeyboard, 0};
  ASSERT_TRUE(plat::input::RegisterRawInputDevices(&keyboard, 1));
  EXPECT_EQ(Run({"-constantframetime", "-quitafterframe:5", "-presskey:1:PrintScreen"}), 0);
  // Registration is outside what the fixture resets, so it is undone here, ahead of the ASSERT
  // that could leave the test early.
  plat::input::UnregisterRawInputDevices();
  ASSERT_EQ(g_record.inputs.size(), 2u);
  EXPECT_EQ(g_record.inputs[0].type, plat::input::kRawKeyboard);
  EXPECT_EQ(g_record.inputs[0].vkey, 44);
  EXPECT_EQ(g_record.inputs[0].flags, 0);
  EXPECT_EQ(g_record.inputs[1].vkey, 44);
  EXPECT_EQ(g_record.inputs[1].flags, plat::input::kRawKeyBreak);
}

TEST_F(FrameworkRun, NoLoopWithoutADevice) {
  const char* argv[] = {"Quillon"};
  ASSERT_EQ(fw::Init(true, false, 1, argv), 0);
  // Init alone made no device, so the loop must return a nonzero code without calling frame move.
  EXPECT_NE(fw::MainLoop(), 0);
  EXPECT_EQ(g_record.moveTimes.size(), 0u);
}

}  // namespace
