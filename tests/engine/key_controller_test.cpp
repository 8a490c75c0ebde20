// Key controllers: edges, the history ring, forced states and the default maps.

#include "engine/key_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/engine/input_fakes.h"

namespace {

using inputtest::ScriptedDevice;

// Each test gets a jvs_ bound to scripted device 0. Device 1 is left free for the tests that build
// controllers of other kinds.
class KeyControlerTest : public inputtest::ScriptedDevices {
 protected:
  void SetUp() override {
    ScriptedDevices::SetUp();
    // Init comes after the base SetUp, because that is what puts device 0 into the table. TearDown
    // is inherited and clears the table again.
    jvs_.Init(0, kBattleKeyCount);
  }
  // Holds the I/O pad's push 1 (logical button 1, bit 12) on the frames asked.
  void Frame(bool push1) {
    // The device is set before Execute, so the controller sees the new state in this update. One
    // Execute counts as one frame: edges and history lengths are measured between consecutive
    // calls.
    Device(0).Set({kPadCodePush1}, push1);
    jvs_.Execute();
  }

  GAMEJVS_BattleKeyControler jvs_;
};

constexpr uint32_t kButton1Bit = 1u << kKeyButton1;

TEST_F(KeyControlerTest, HoldingOneButtonFor100FramesIsOneHistoryEntry) {
  for (int frame = 1; frame <= 100; ++frame) {
    Frame(true);
    // The press edge shows on frame 1 and is gone from frame 2 on, while the held bit stays set
    // for the whole press.
    EXPECT_EQ(jvs_.IsTriggered(kButton1Bit), frame == 1 ? kButton1Bit : 0u) << frame;
    EXPECT_EQ(jvs_.IsHeld(kButton1Bit), kButton1Bit);
  }
  // count is the size of the ring, not the number of states seen: it is already 50 although just
  // two states have occurred.
  ASSERT_EQ(jvs_.history.count, kKeyHistoryLength);
  EXPECT_EQ(jvs_.HistoryEntry(0)->mask, kButton1Bit);
  EXPECT_EQ(jvs_.HistoryEntry(0)->frames, 100u);
  // Init leaves a state with mask 0 behind, so the first press opens a second entry instead of
  // overwriting the first.
  EXPECT_EQ(jvs_.HistoryEntry(1)->mask, 0u) << "the released state before the press";

  Frame(false);
  EXPECT_EQ(jvs_.released, kButton1Bit);
  EXPECT_EQ(jvs_.IsHeld(kButton1Bit), 0u);
  // The release opens a new newest entry with a length of 1 frame, which moves the 100-frame press
  // from position 0 to position 1.
  EXPECT_EQ(jvs_.HistoryEntry(0)->frames, 1u);
  EXPECT_EQ(jvs_.HistoryEntry(1)->frames, 100u);
}

TEST_F(KeyControlerTest, AlternatingPressesOverwriteTheOldestEntryAfter50Changes) {
  // Odd frames press and even frames release, so frame 60 ends released. The 50 entries then cover
  // frames 11 to 60, and an even distance back is a released frame.
  for (int frame = 1; frame <= 60; ++frame) Frame(frame % 2 == 1);
  // Every entry now is one frame of a state, alternating, the newest released; the
  // entry of the start (0 frames) has been reused.
  for (uint32_t back = 0; back < kKeyHistoryLength; ++back) {
    const GAME_CKeyRingBuffer* entry = jvs_.HistoryEntry(back);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->frames, 1u) << back;
    EXPECT_EQ(entry->mask, back % 2 == 0 ? 0u : kButton1Bit) << back;
  }
  // Valid distances are 0 to 49. A distance of 50 gives null rather than wrapping round to the
  // newest entry.
  EXPECT_EQ(jvs_.HistoryEntry(kKeyHistoryLength), nullptr);
}

TEST_F(KeyControlerTest, ForcedStateReplacesTheDeviceForOneUpdate) {
  Frame(true);
  // forceHeld makes the next Execute take forcedMask as the held state. Here the mask is 0, so the
  // button counts as let go although the device still has it down.
  jvs_.forceHeld = 1;
  jvs_.forcedMask = 0;
  Frame(true);
  EXPECT_EQ(jvs_.raw & kButton1Bit, kButton1Bit) << "the device still shows it";
  EXPECT_EQ(jvs_.IsHeld(kButton1Bit), 0u);
  // Edges are worked out from the forced state: held on the frame before and forced up now gives a
  // release.
  EXPECT_EQ(jvs_.released, kButton1Bit);
  // Execute clears the request itself, so a caller has to set forceHeld again for each frame it
  // wants to force.
  EXPECT_EQ(jvs_.forceHeld, 0u);

  jvs_.forceHeld = 1;
  jvs_.forcedMask = 1u << kKeyStart;
  Frame(false);
  EXPECT_EQ(jvs_.IsTriggered(1u << kKeyStart), 1u << kKeyStart) << "a forced press is a press";
  // No force is pending now, so the state comes from the device again, where start is up. The
  // forced press therefore ends with an ordinary release edge.
  Frame(false);
  EXPECT_EQ(jvs_.released, 1u << kKeyStart);
}

TEST_F(KeyControlerTest, DisabledControlerDoesNotUpdateAndCountdownStopsAtZero) {
  // While disabled, Execute leaves both the key state and the countdown alone, so the 2 survives
  // the first frame. The three enabled frames then take it 2, 1, 0, 0, without going below zero.
  jvs_.countdown = 2;
  jvs_.disabled = 1;
  Frame(true);
  EXPECT_EQ(jvs_.IsHeld(kButton1Bit), 0u);
  EXPECT_EQ(jvs_.countdown, 2);
  jvs_.disabled = 0;
  for (int i = 0; i < 3; ++i) Frame(true);
  EXPECT_EQ(jvs_.countdown, 0);
}

TEST_F(KeyControlerTest, UnmappedAndOutOfRangeButtonsAreNeverDown) {
  // With every device code down, a logical button reads as up only if no code is mapped to it.
  for (int32_t code = 0; code < 256; ++code) Device(0).down[code] = true;
  jvs_.SetMap(30, 0);  // beyond the 26 buttons: ignored
  jvs_.SetMap(1000, 0);
  jvs_.Execute();
  // 0x3FFF00F has bits 0 to 3 and 12 to 25 set. Bit 30 is missing, which shows that the SetMap
  // call for button 30 had no effect.
  EXPECT_EQ(jvs_.IsHeld(0xFFFFFFFF), 0x3FFF00Fu) << "buttons 4 to 11 are unmapped";

  GAMEJVS_BattleKeyControler fresh;
  fresh.SetMap(0, 5);  // before Init: nothing to write into
  // Without Init the controller has no map and no history, and Execute has to cope with both being
  // empty.
  fresh.Execute();
  EXPECT_EQ(fresh.IsHeld(0xFFFFFFFF), 0u);
}

// A second Init starts over: a fresh map and a fresh 50-entry history in place of the
// old ones (which it frees), and a button count capped at 32.
TEST_F(KeyControlerTest, InitAgainStartsOverWithOneHistoryAndAFreshMap) {
  Frame(true);
  // Moves button 1 to another code, so that the check at the end can tell a rebuilt map from a
  // kept one.
  jvs_.SetMap(kKeyButton1, 200);
  // The order matters: 8 buttons would not include button 1 (bit 12), so the run ends with the
  // larger count, which is capped from 40 to 32.
  for (uint32_t count : {8u, 40u}) {
    jvs_.Init(0, count);
    EXPECT_EQ(jvs_.history.count, kKeyHistoryLength) << count;
    EXPECT_EQ(jvs_.codeCount, std::min(count, 32u));
    for (uint32_t back = 0; back < kKeyHistoryLength; ++back) {
      ASSERT_NE(jvs_.HistoryEntry(back), nullptr) << back;
      EXPECT_EQ(jvs_.HistoryEntry(back)->frames, 0u) << back;
    }
  }
  Frame(true);
  // The device code has been down since the first frame. A new press edge therefore also shows
  // that Init forgot the earlier held state.
  EXPECT_EQ(jvs_.IsTriggered(kButton1Bit), kButton1Bit) << "the default map is back";
}

TEST_F(KeyControlerTest, IsConnectedFollowsTheDeviceTable) {
  EXPECT_TRUE(jvs_.IsConnected());
  GAMEJVS_BattleKeyControler nowhere;
  // Index 4 lies within the five allocated places, but the fixture fills just 0 and 1.
  nowhere.Init(4, kBattleKeyCount);
  EXPECT_FALSE(nowhere.IsConnected());
  nowhere.Execute();  // a missing device reads as all up
  EXPECT_EQ(nowhere.IsHeld(0xFFFFFFFF), 0u);
}

TEST_F(KeyControlerTest, DefaultMapsTakeTheirDeviceCodes) {
  GAMEDX_BattleKeyControler pad, keyboard0, keyboard1;
  GAMEDX_SystemKeyControler system;
  pad.Init(1, kBattleKeyCount);
  keyboard0.Init(1, kBattleKeyCount);
  // The pad keeps the map that Init gives it, while the two keyboard controllers replace theirs
  // after Init.
  keyboard0.SetKeyboardMap(0);
  keyboard1.Init(1, kBattleKeyCount);
  keyboard1.SetKeyboardMap(1);
  // There are maps for sides 0 and 1. The refused call must leave map 1 in place, since the
  // keyboard 1 rows below still depend on it.
  EXPECT_FALSE(keyboard1.SetKeyboardMap(2));
  system.Init(1, kSystemKeyCount);

  // One device code may drive several logical buttons. Push 8 (code 13) gives 7u << 19, which is
  // bits 19, 20 and 21, and numeric 0 gives bits 13 and 16.
  struct Row {
    const char* what;
    GAME_KeyControler* controller;
    int32_t code;
    uint32_t logical;  // the held mask when only `code` is down
  } rows[] = {
      {"I/O pad up", &jvs_, 2, 1u << kKeyUp},
      {"I/O pad right", &jvs_, 5, 1u << kKeyRight},
      {"I/O pad push 1", &jvs_, 6, 1u << kKeyButton1},
      {"I/O pad push 3", &jvs_, 8, 1u << kKeyButton3},
      {"I/O pad push 8", &jvs_, 13, 7u << 19},
      {"I/O pad test", &jvs_, 14, 1u << kKeyTest},
      {"I/O pad second system switch", &jvs_, 15, 1u << 22},
      {"I/O pad start", &jvs_, 0, 1u << kKeyStart},
      {"I/O pad service", &jvs_, 1, 1u << kKeyService},
      {"PC pad left", &pad, 35, 1u << kKeyLeft},
      {"PC pad button 0", &pad, 0, 1u << kKeyButton1},
      {"PC pad button 8", &pad, 8, 1u << kKeyStart},
      {"PC pad button 13", &pad, 13, 1u << kKeyTest},
      {"keyboard 0 cursor down", &keyboard0, 208, 1u << kKeyDown},
      {"keyboard 0 period", &keyboard0, 52, 1u << kKeyButton1},
      {"keyboard 0 key 0", &keyboard0, 11, 0x7Fu << 17},
      {"keyboard 0 right shift", &keyboard0, 54, 1u << kKeyStart},
      {"keyboard 1 Z", &keyboard1, 44, 1u << kKeyButton1},
      {"keyboard 1 C", &keyboard1, 46, 1u << kKeyButton5},
      {"keyboard 1 left control", &keyboard1, 29, 1u << kKeyService},
      {"keyboard 1 cursor up (side 0's)", &keyboard1, 200, 0},
      {"system return", &system, 28, 1u << 4},
      {"system numeric 0", &system, 82, (1u << 13) | (1u << 16)},
      {"system numeric 2", &system, 80, (1u << 10) | (1u << 18)},
      {"system key 6", &system, 7, 1u << 28},
  };
  for (const Row& r : rows) {
    const int32_t device = r.controller->deviceIndex;
    Device(device).ReleaseAll();
    Device(device).Set({r.code});
    r.controller->Execute();
    // The whole held mask is compared, so a code that also sets an unexpected button fails the
    // row.
    EXPECT_EQ(r.controller->IsHeld(0xFFFFFFFF), r.logical) << r.what;
    // Several controllers share device 1. Releasing it and updating once more keeps one row's key
    // out of the next row.
    Device(device).ReleaseAll();
    r.controller->Execute();
  }
}

TEST_F(KeyControlerTest, FactoriesBuildUnboundControlers) {
  const GAMEJVS_BattleKeyControlerFactory jvs;
  const GAMEDX_BattleKeyControlerFactory pad;
  const GAMEDX_SystemKeyControlerFactory system;
  // The factories have different types, so each pointer is cast to the common base to form one
  // list.
  for (const QB_TaskNodeFactory* factory :
       {static_cast<const QB_TaskNodeFactory*>(&jvs), static_cast<const QB_TaskNodeFactory*>(&pad),
        static_cast<const QB_TaskNodeFactory*>(&system)}) {
    // Create hands over a raw pointer that the caller owns, and the node is deleted through its
    // base type.
    std::unique_ptr<QB_TaskNode> node(factory->Create());
    auto* controller = dynamic_cast<GAME_KeyControler*>(node.get());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->player, -1);
    EXPECT_EQ(controller->history.count, 0u);
    EXPECT_EQ(controller->codeCount, 0u);
  }
}

}  // namespace
