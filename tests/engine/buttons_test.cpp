// Logical buttons: the fill from the battle key controllers, the key repeat over
// frame times, the merge and the per-side copies.

#include "engine/buttons.h"

#include <gtest/gtest.h>

#include "engine/key_controller.h"
#include "engine/timers.h"
#include "tests/engine/input_fakes.h"

namespace {

class ButtonsTest : public inputtest::ScriptedDevices {
 protected:
  void SetUp() override {
    ScriptedDevices::SetUp();
    ClearLogicalButtons();
    for (int side = 0; side < 2; ++side) {
      sides_[side].Init(side, kBattleKeyCount);
      sides_[side].player = side;
    }
  }
  void TearDown() override {
    ClearLogicalButtons();
    g_FrameTime = {};
    ScriptedDevices::TearDown();
  }
  // One frame: the key controllers run in the task list, then the frame's fill.
  void Frame(float deltaMs, GAME_KeyControler* side1 = nullptr) {
    g_FrameTime.deltaMs = deltaMs;
    sides_[0].Execute();
    if (side1) side1->Execute();
    UpdateLogicalButtons(&sides_[0], side1);
  }

  GAMEJVS_BattleKeyControler sides_[2];
};

TEST_F(ButtonsTest, EachPadSwitchReachesItsEntry) {
  struct Row {
    int32_t padCode;
    int entry;
  } rows[] = {
      {kPadCodeUp, kButtonUp},       {kPadCodeDown, kButtonDown},   {kPadCodeLeft, kButtonLeft},
      {kPadCodeRight, kButtonRight}, {kPadCodePush1, kButton1},     {kPadCodePush1 + 1, kButton2},
      {kPadCodePush1 + 2, kButton3}, {kPadCodePush1 + 3, kButton4}, {kPadCodeService, kButtonService},
      {kPadCodeTest, kButtonTest},   {kPadCodeStart, kButtonStart},
  };
  for (const Row& r : rows) {
    Device(0).Set({r.padCode});
    Frame(16.0f);
    for (int e = 0; e < kButtonEntries; ++e) {
      EXPECT_EQ(g_PlayerButtons[0].entries[e].held, e == r.entry) << "code " << r.padCode << " entry " << e;
      EXPECT_EQ(g_PlayerButtons[0].entries[e].pressed, e == r.entry) << "code " << r.padCode << " entry " << e;
    }
    EXPECT_EQ(g_PlayerButtons[0].active, 1u);
    EXPECT_EQ(g_PlayerButtons[0].anyPressed, 1);
    EXPECT_EQ(g_SideButtons[0].entries[r.entry].held, 1) << "the side's copy";
    EXPECT_EQ(g_AllButtons.entries[r.entry].pressed, 1) << "the merge";
    Device(0).ReleaseAll();
    Frame(16.0f);
    EXPECT_EQ(g_PlayerButtons[0].anyHeld, 0);
  }
}

// The repeat of one held button over frames of varying length: no repeat before
// 500 ms, then one every 50 ms, at most one per frame (a long frame is caught up
// one repeat per frame); a release starts over.
TEST_F(ButtonsTest, RepeatFollowsTheFrameMilliseconds) {
  struct Row {
    float deltaMs;
    bool held;
    uint8_t pressed;
    uint8_t repeat;
    int32_t repeatCount;
    float heldMs;
  } rows[] = {
      {16, true, 1, 0, 0, 16},                                                       // the press frame
      {400, true, 0, 0, 0, 416}, {80, true, 0, 0, 0, 496}, {4, true, 0, 1, 1, 500},  // first repeat at 500 ms
      {16, true, 0, 0, 1, 516},  {33, true, 0, 0, 1, 549}, {1, true, 0, 1, 2, 550},  // then every 50 ms
      {200, true, 0, 1, 3, 750},                                                     // a long frame fires once ...
      {1, true, 0, 1, 4, 751},                                                       // ... and the next frames catch up
      {1, true, 0, 1, 5, 752},   {1, true, 0, 1, 6, 753},  {1, true, 0, 0, 6, 754},
      {16, false, 0, 0, 0, 0},  // release resets
      {16, true, 1, 0, 0, 16},  // a new press waits 500 ms again
      {480, true, 0, 0, 0, 496}, {8, true, 0, 1, 1, 504},
  };
  int frame = 0;
  for (const Row& r : rows) {
    ++frame;
    Device(0).Set({kPadCodePush1}, r.held);
    Frame(r.deltaMs);
    const ButtonState& s = g_PlayerButtons[0].entries[kButton1];
    EXPECT_EQ(s.held, r.held) << "frame " << frame;
    EXPECT_EQ(s.pressed, r.pressed) << "frame " << frame;
    EXPECT_EQ(s.repeat, r.repeat) << "frame " << frame;
    EXPECT_EQ(s.repeatCount, r.repeatCount) << "frame " << frame;
    EXPECT_FLOAT_EQ(s.heldMs, r.heldMs) << "frame " << frame;
    EXPECT_EQ(g_PlayerButtons[0].anyRepeat, r.repeat) << "frame " << frame;
  }
}

TEST_F(ButtonsTest, AtSixtyFramesASecondRepeatsComeAboutEveryThirdFrame) {
  Device(0).Set({kPadCodeUp});
  int first = 0, repeats = 0;
  for (int frame = 1; frame <= 120; ++frame) {
    Frame(1000.0f / 60.0f);
    if (g_PlayerButtons[0].entries[kButtonUp].repeat) {
      if (!first) first = frame;
      ++repeats;
    }
  }
  EXPECT_GE(first, 30);
  EXPECT_LE(first, 31);
  // 2000 ms held: repeats at 500, 550, ..., 2000 ms.
  EXPECT_GE(repeats, 30);
  EXPECT_LE(repeats, 31);
}

TEST_F(ButtonsTest, ASideWithoutControlerKeepsItsRecord) {
  Device(0).Set({kPadCodeStart});
  Frame(16.0f);
  EXPECT_EQ(g_PlayerButtons[1].active, 0u);
  EXPECT_EQ(g_PlayerButtons[1].entries[kButtonStart].held, 0);
  EXPECT_EQ(g_AllButtons.entries[kButtonStart].held, 1);

  // A side whose device is gone from the table is left out the same way.
  GAMEJVS_BattleKeyControler orphan;
  orphan.Init(4, kBattleKeyCount);
  Frame(16.0f, &orphan);
  EXPECT_EQ(g_PlayerButtons[1].active, 0u);
}

TEST_F(ButtonsTest, MergeCombinesActiveRecordsOnly) {
  Device(0).Set({kPadCodeUp});
  Device(1).Set({kPadCodeStart});
  Frame(16.0f, &sides_[1]);
  EXPECT_EQ(g_AllButtons.entries[kButtonUp].held, 1);
  EXPECT_EQ(g_AllButtons.entries[kButtonStart].pressed, 1);
  EXPECT_EQ(g_AllButtons.anyPressed, 1);
  EXPECT_EQ(g_SideButtons[1].entries[kButtonStart].held, 1);

  // A record never filled from a controller does not count, whatever it holds.
  g_PlayerButtons[2].entries[kButtonDown].held = 1;
  g_PlayerButtons[2].anyHeld = 1;
  ButtonRecord merged;
  MergeButtonRecords(merged);
  EXPECT_EQ(merged.entries[kButtonDown].held, 0);
  EXPECT_EQ(merged.active, 0u);
}

TEST_F(ButtonsTest, EntriesNotFilledKeepWhatWasWrittenAndRunTheirRepeat) {
  // An entry the fill leaves alone keeps a value written between frames; the next
  // update takes it as the previous state as well, so it counts as held, not pressed.
  Frame(16.0f);
  g_PlayerButtons[0].entries[9].held = 1;
  Frame(16.0f);
  Frame(16.0f);
  const ButtonState& s = g_PlayerButtons[0].entries[9];
  EXPECT_EQ(s.held, 1);
  EXPECT_EQ(s.previous, 1);
  EXPECT_EQ(s.pressed, 0);
  EXPECT_FLOAT_EQ(s.heldMs, 32.0f);
  EXPECT_EQ(g_PlayerButtons[0].anyHeld, 1);
}

}  // namespace
