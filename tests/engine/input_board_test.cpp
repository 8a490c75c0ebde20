// The cabinet's controls end to end: switches set on the JVS board simulator travel
// over a pseudo-terminal to the JVS board, through the CabinetIo facade to the
// I/O-board pads, the battle key controllers and the logical button records, with
// frames stepped as the game steps them. The simulator's path comes from the build
// (JVS_SIM_BINARY).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "cabinet/cabinet_io.h"
#include "cabinet/input_pad_ktoio.h"
#include "cabinet/jvs_host.h"
#include "engine/buttons.h"
#include "engine/input_device.h"
#include "engine/key_controller.h"
#include "tests/support/temp_dir.h"
#include "tools/jvs_sim/sim_client.h"

namespace {

// Bounds the wait for the bus thread: frames are stepped until the condition holds.
constexpr auto kBound = std::chrono::seconds(15);

class BoardInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator is another process, which a busy machine may leave unscheduled for
    // a second: the ten resets give it three seconds to take one, the reads of a reply
    // more than one.
    JvsWaits waits;
    waits.resetMs = 300;
    waits.readMs = 200;
    waits.boardValueMs = 10;
    JvsSetWaits(waits);
    std::string error;
    ASSERT_TRUE(sim_.Start(JVS_SIM_BINARY, dir_.path().string(), {}, &error)) << error;
    testsupport::ScopedEnv port("QUILLON_COM2", sim_.Setting());
    ASSERT_TRUE(GetCabinetIo().Open("COM2", kBoardKindJvs));
    ASSERT_TRUE(Until([] { return GetCabinetIo().IsReady(); }));
    ASSERT_EQ(GetCabinetIo().GetBoardCount(), 1u);

    // As the cabinet manager builds a one-unit cabinet with two players.
    ClearLogicalButtons();
    InputDeviceTable& table = GetInputDeviceTable();
    table.Allocate(5);
    QBKtoIO_CInputPadFactory padFactory;
    for (int side = 0; side < 2; ++side) {
      int32_t index = -1;
      ASSERT_TRUE(table.Add(&padFactory, &index));
      static_cast<QBKtoIO_CInputPad*>(table.Get(index))->SetPlayer(0, side + 1);
      controllers_[side].Init(index, kBattleKeyCount);
      controllers_[side].player = side;
    }
  }
  void TearDown() override {
    GetInputDeviceTable().Clear();
    GetCabinetIo().Close();
    JvsSetWaits(JvsDefaultWaits());
    ClearLogicalButtons();
  }

  // One frame in the root list's order (input task, key controllers, board watch),
  // then the frame's button fill.
  void Frame() {
    input_.Execute();
    for (GAMEJVS_BattleKeyControler& c : controllers_) c.Execute();
    GetCabinetIo().Poll();
    UpdateLogicalButtons(&controllers_[0], &controllers_[1]);
  }
  // Polls the board until the condition holds; false when the bound passed first. Each
  // poll waits for the bus cycle it started; the end of the bus's start gives no signal,
  // so that alone is looked at every millisecond.
  bool Until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      GetCabinetIo().Poll();
      if (JvsGetState() == kJvsStarting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        JvsWaitCycleDone(15000);
      }
    }
    return true;
  }
  bool FramesUntil(const std::function<bool()>& condition) {
    return Until([&] {
      Frame();
      return condition();
    });
  }
  std::string Command(const std::string& line) { return sim_.Command(line); }

  testsupport::TempDir dir_;
  JvsSimProcess sim_;
  GAME_InputTask input_;
  GAMEJVS_BattleKeyControler controllers_[2];
};

TEST_F(BoardInputTest, SwitchesReachTheButtonsOfTheirPlayerAndEntry) {
  struct Row {
    int simPlayer;  // 0: the system byte, shared by both players of the unit
    const char* switchName;
    int entry;
  } rows[] = {
      {1, "start", kButtonStart}, {1, "push1", kButton1},         {1, "push2", kButton2},     {1, "push3", kButton3},
      {1, "up", kButtonUp},       {1, "right", kButtonRight},     {2, "start", kButtonStart}, {2, "push1", kButton1},
      {2, "push3", kButton3},     {2, "service", kButtonService}, {0, "test", kButtonTest},
  };
  for (const Row& r : rows) {
    const std::string what = std::to_string(r.simPlayer) + " " + r.switchName;
    ASSERT_EQ(Command("press 1 " + std::to_string(r.simPlayer) + " " + r.switchName), "ok") << what;
    const int side = r.simPlayer == 2 ? 1 : 0;
    ASSERT_TRUE(FramesUntil([&] { return g_PlayerButtons[side].entries[r.entry].held != 0; })) << what;
    EXPECT_EQ(g_PlayerButtons[side].entries[r.entry].pressed, 1) << what;
    for (int e = 0; e < kButtonEntries; ++e) {
      if (e != r.entry) {
        EXPECT_EQ(g_PlayerButtons[side].entries[e].held, 0) << what << " entry " << e;
      }
    }
    if (r.simPlayer != 0) {
      EXPECT_EQ(g_PlayerButtons[1 - side].anyHeld, 0) << what;
    }
    EXPECT_EQ(g_AllButtons.entries[r.entry].held, 1) << what;

    Frame();
    EXPECT_EQ(g_PlayerButtons[side].entries[r.entry].pressed, 0) << "one press edge: " << what;
    ASSERT_EQ(Command("release 1 " + std::to_string(r.simPlayer) + " " + r.switchName), "ok");
    ASSERT_TRUE(FramesUntil([&] { return g_AllButtons.anyHeld == 0; })) << what;
  }
}

// The pad's view of whole switch answers (system byte, player 1's two bytes, player
// 2's two bytes), for each switch group.
TEST_F(BoardInputTest, PadReadsItsGroupMostSignificantBitFirst) {
  QBKtoIO_CInputPad systemOnly;
  systemOnly.SetPlayer(0, 0);
  auto* one = static_cast<QBKtoIO_CInputPad*>(GetInputDeviceTable().Get(0));
  auto* two = static_cast<QBKtoIO_CInputPad*>(GetInputDeviceTable().Get(1));

  // Test switch; player 1 start and push 2 (bit 0 of byte one) and push 3 (bit 7 of
  // byte two); player 2 right, and bit 1 of byte two: the 15th switch, beyond the pad.
  ASSERT_EQ(Command("switches 1 80"
                    "81"
                    "80"
                    "04"
                    "02"),
            "ok");
  ASSERT_TRUE(Until([&] {
    one->Poll();
    return one->IsDown(kPadCodeStart);
  }));
  two->Poll();
  systemOnly.Poll();

  EXPECT_TRUE(one->IsDown(kPadCodeTest));
  EXPECT_TRUE(two->IsDown(kPadCodeTest)) << "the unit's test switch is every pad's";
  EXPECT_TRUE(one->IsDown(kPadCodePush1 + 1));
  EXPECT_TRUE(one->IsDown(kPadCodePush1 + 2));
  EXPECT_FALSE(one->IsDown(kPadCodePush1));
  EXPECT_FALSE(one->IsDown(18)) << "no code beyond the system switches";
  EXPECT_FALSE(one->IsDown(-1));
  EXPECT_TRUE(two->IsDown(kPadCodeRight));
  EXPECT_FALSE(two->IsDown(kPadCodeStart));
  for (int code = 8; code < 14; ++code) EXPECT_FALSE(two->IsDown(code)) << code;

  // Group 0 reads the system byte as the player's too, and only its first 4 bits.
  EXPECT_TRUE(systemOnly.IsDown(kPadCodeStart)) << "bit 7 of the system byte";
  for (int code = 1; code < 14; ++code) EXPECT_FALSE(systemOnly.IsDown(code)) << code;
  EXPECT_EQ(systemOnly.playerBits[4], 0u);
}

TEST_F(BoardInputTest, APadKeepsItsLastSnapshotWhileTheBoardCannotBeRead) {
  ASSERT_EQ(Command("press 1 1 push1"), "ok");
  ASSERT_TRUE(FramesUntil([] { return g_PlayerButtons[0].entries[kButton1].held != 0; }));
  GetCabinetIo().Close();
  auto* pad = static_cast<QBKtoIO_CInputPad*>(GetInputDeviceTable().Get(0));
  EXPECT_EQ(pad->Poll(), 0);
  EXPECT_TRUE(pad->IsDown(kPadCodePush1));
  Frame();
  EXPECT_EQ(g_PlayerButtons[0].entries[kButton1].held, 1);
  EXPECT_EQ(g_PlayerButtons[0].entries[kButton1].pressed, 0);
}

}  // namespace
