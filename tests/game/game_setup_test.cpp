// The set-up of a stage or round by mode: what follows it (introduction, ready
// count-down or the run's results), the CPU side's level and character, the pieces
// both fields share (against a reference MT19937 stream), and the song and free-level
// tables at their edges.
#include <gtest/gtest.h>

#include <random>

#include "cabinet/operator_settings.h"
#include "engine/dev_settings.h"
#include "engine/random.h"
#include "game/game_reset.h"
#include "game/game_setup.h"
#include "game/play_state.h"
#include "game/profile_screens.h"
#include "netclient/player_data_block.h"

namespace {

// Every test starts from a cleared play block, two reset player cards, known switches and a fixed
// seed. The tests that loop over cases also call SetUp by hand, since gtest runs it once per test
// and one case's leftovers would otherwise reach the next.
class GameSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPlayBlock();
    // The ring test relies on this limit: with 3 the obstacle colours are drawn from 0..2.
    g_GameRules.obstacleColourLimit = 3;
    g_OneStageFlag = 0;
    g_ComUsesAi = 1;
    g_HumanSide = 0;
    g_OperatorSettings.words[kSetFreeModeStages] = 5;
    g_PlayerDataBlocks[0].Reset();
    g_PlayerDataBlocks[1].Reset();
    // The same seed as the reference generator in the ring test; the two streams agree only while
    // both start from 42.
    SeedGameRng(42);
    FillTrigTables();
  }
  // These two switches are globals that outlive the test, so they go back to the values SetUp
  // gives them.
  void TearDown() override {
    g_OneStageFlag = 0;
    g_ComUsesAi = 1;
  }
};

// One set-up through the play scene's update.
void RunSetup() {
  // The set-up is itself a play state: one update runs it and leaves the state that follows in
  // g_PlayState, which the cases then read.
  g_PlayState = kPlayStateSetup;
  UpdatePlayScene();
}

// The stage index counts from 0, so a run is over when the index equals its number of stages: five
// stages play 0..4, and index 5 leads to the results. A continue or a later versus round skips the
// introduction and goes straight to the ready count-down.
TEST_F(GameSetup, WhatFollowsTheSetupByMode) {
  struct Case {
    const char* what;
    int32_t mode, stage, round, continues;
    uint8_t oneStage;
    uint32_t freeStages;
    int32_t state, introNext;
    int clearedByte;  // of the human's card, -1 none
  };
  // With FREE MODE STAGES at 3, free index 2 still plays and index 3 gives the results. The
  // one-stage flag ends a run at index 1 whatever the mode's length, and in mode 9 it still marks
  // byte 510.
  const Case cases[] = {
      {"demo", 7, 3, 0, 0, 0, 5, kPlayStateReady, 0, -1},
      {"versus round 0", 12, 8, 0, 0, 0, 5, kPlayStateIntro, kPlayStateVersusProfile, -1},
      {"versus round 1", 12, 8, 1, 0, 0, 5, kPlayStateReady, 0, -1},
      {"five stages, first", 9, 0, 0, 0, 0, 5, kPlayStateIntro, kPlayStateProfile, -1},
      {"five stages, last", 9, 4, 0, 0, 0, 5, kPlayStateIntro, kPlayStateProfile, -1},
      {"five stages, done", 9, 5, 0, 0, 0, 5, kPlayStateResults, 0, 510},
      {"after a continue", 9, 2, 0, 1, 0, 5, kPlayStateReady, 0, -1},
      {"one stage", 9, 1, 0, 0, 1, 5, kPlayStateResults, 0, 510},
      {"ten stages, last", 10, 9, 0, 0, 0, 5, kPlayStateIntro, kPlayStateProfile, -1},
      {"ten stages, done", 10, 10, 0, 0, 0, 5, kPlayStateResults, 0, 511},
      {"ultra, done", 11, 10, 0, 0, 0, 5, kPlayStateResults, 0, 512},
      {"free, first", 13, 0, 0, 0, 0, 5, kPlayStateReady, 0, -1},
      {"free, FREE MODE STAGES 3", 13, 2, 0, 0, 0, 3, kPlayStateReady, 0, -1},
      {"free, done", 13, 3, 0, 0, 0, 3, kPlayStateResults, 0, -1},
      {"free, one stage", 13, 1, 0, 0, 1, 5, kPlayStateResults, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets both cards, so a byte marked by an earlier finished run cannot satisfy or spoil this
    // case.
    SetUp();
    g_GameMode = c.mode;
    (c.mode == kModeFree ? g_FreeStageIndex : g_StageIndex) = c.stage;
    g_VsRoundCounter = c.round;
    g_StageContinues = c.continues;
    g_OneStageFlag = c.oneStage;
    g_OperatorSettings.words[kSetFreeModeStages] = c.freeStages;
    // A marker value: the way into the single-player profile zeroes it, while the other
    // introduction, the versus one, must leave the 9 alone.
    g_ProfileScreen.totalFrames = 9;
    RunSetup();
    EXPECT_EQ(g_PlayState, c.state);
    if (c.state == kPlayStateIntro) {
      EXPECT_EQ(g_PlayBlock.intro.introNextState, c.introNext);
      EXPECT_EQ(g_ProfileScreen.totalFrames, c.introNext == kPlayStateProfile ? 0 : 9);
    }
    // All three bytes are checked in every case, so a run that marks another mode's byte fails as
    // well as one that marks none. Free mode marks none of them.
    for (int byte : {510, 511, 512}) {
      EXPECT_EQ(g_PlayerDataBlocks[0].bytes[byte], byte == c.clearedByte ? 1 : 0) << byte;
    }
    // Holds for the cases that end in the results too: the fields are set up even when no stage
    // follows.
    EXPECT_EQ(g_PlayFields[0].fieldState, kFieldInitial);
    EXPECT_EQ(g_PlayFields[1].fieldState, kFieldInitial);
  }
}

// A finished run's set-up still sets up the fields; its stage indexes past the tables
// read their first rows.
TEST_F(GameSetup, AFinishedRunReadsTheFirstRowsOfTheStageTables) {
  struct Case {
    int32_t mode, stage, cpuCharacter;
  };
  for (const Case c : {Case{9, 5, 1}, Case{10, 10, 3}, Case{11, 10, 3}, Case{13, 46, 3}}) {
    SetUp();
    g_GameMode = c.mode;
    // Free mode also picks its opponent by this index, whereas the end of a free run is decided by
    // g_FreeStageIndex.
    g_StageIndex = c.stage;
    SetupPlayFields();
    EXPECT_EQ(g_PlayFields[1].characterId, c.cpuCharacter) << c.mode;
  }
}

// Level, character and colour count come from the mode with its stage or free level. In ten
// stages, stage 3 gives level 8, and one continue on the computer's record makes it 7.
TEST_F(GameSetup, TheComputerSidesLevelCharacterAndControl) {
  struct Case {
    const char* what;
    int32_t mode, stage, freeLevel, cpuContinues, humanContinues;
    uint8_t comUsesAi;
    int32_t level, character, colours;
    uint8_t isCpu;
  };
  const Case cases[] = {
      {"five stages", 9, 3, 0, 0, 0, 1, 3, 8, 4, 1},
      {"ten stages", 10, 3, 0, 0, 0, 1, 8, 5, 4, 1},
      // The continues lower the level only from the computer side's own record.
      {"ten stages, the computer continued once", 10, 3, 0, 1, 2, 1, 7, 5, 4, 1},
      {"ultra, clamped at two", 11, 0, 0, 5, 0, 1, 13, 3, 5, 1},
      {"free level 3", 13, 20, 3, 0, 0, 1, 13, 22, 4, 1},
      {"free level 8", 13, 20, 8, 0, 0, 1, 13, 22, 5, 1},
      {"COM_USES_AI 0", 9, 0, 0, 0, 0, 0, 0, 1, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g_GameMode = c.mode;
    g_StageIndex = c.stage;
    g_FreeLevel = c.freeLevel;
    g_ComUsesAi = c.comUsesAi;
    // The two records get different counts so that a mix-up shows: taking the human's 2 instead of
    // the computer's 1 would give level 6, not 7.
    g_SidePlayRecords[1].stageContinues = c.cpuContinues;
    g_SidePlayRecords[0].stageContinues = c.humanContinues;
    // The human keeps the character of the side's own record, while the computer's comes from the
    // stage; 17 matches no expected opponent.
    g_SidePlayRecords[0].characterId = 17;
    SetupPlayFields();
    const PlayField& human = g_PlayFields[0];
    const PlayField& cpu = g_PlayFields[1];
    EXPECT_EQ(cpu.cpu.cpuLevel, c.level);
    EXPECT_EQ(cpu.characterId, c.character);
    EXPECT_EQ(cpu.isCpu, c.isCpu);
    EXPECT_EQ(human.isCpu, 0);
    EXPECT_EQ(human.characterId, 17);
    EXPECT_EQ(g_ColourCount, c.colours);
  }
}

// The levels keep their low four bits, so the right side's range wraps: 45..47 become 13..15,
// while 48 and 49 become 0 and 1.
TEST_F(GameSetup, TheDemoPlaysTwoComputerSidesAtLevelsFortyToFortyNine) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SetUp();
    // Must follow SetUp, which seeds with 42; the other way round all forty passes would repeat
    // the same draw.
    SeedGameRng(seed);
    g_GameMode = kModeAttractDemo;
    SetupPlayFields();
    const int32_t left = g_PlayFields[0].cpu.cpuLevel;
    const int32_t right = g_PlayFields[1].cpu.cpuLevel;
    EXPECT_TRUE(left >= 8 && left <= 12) << left;                      // 40..44 & 15
    EXPECT_TRUE((right >= 13 && right <= 15) || right <= 1) << right;  // 45..49 & 15
    EXPECT_EQ(g_PlayFields[0].isCpu, 1);
    EXPECT_EQ(g_PlayFields[1].isCpu, 1);
    for (int f = 0; f < 2; ++f) {
      const int32_t c = g_PlayFields[f].characterId;
      EXPECT_TRUE(c >= 0 && c < 35) << c;
    }
  }
  EXPECT_EQ(DemoCharacterList().count, 35);
}

// Every colour is drawn once and written to both fields, in the order ring 0's pieces,
// ring 0's obstacle colours, ring 1's, ring 2's; a second set-up goes on with the stream.
TEST_F(GameSetup, BothFieldsGetTheSameRingsFromOneUnreseededStream) {
  std::mt19937 reference(42);
  // One colour takes one generator output: the lowest bit is dropped and the rest reduced modulo
  // n, so an output of 11 becomes 5 and, with four colours, 1. One draw too many or too few shifts
  // everything after it.
  auto next = [&](int32_t n) { return static_cast<int32_t>((reference() >> 1) % static_cast<uint32_t>(n)); };
  g_GameMode = kModeFiveStage;
  // Neither generator is reseeded between the passes, so the second pass fails if a set-up
  // restarts the stream.
  for (int setup = 0; setup < 2; ++setup) {
    SetupPlayFields();
    const PlayField& a = g_PlayFields[0];
    const PlayField& b = g_PlayFields[1];
    for (int r = 0; r < kPieceRings; ++r) {
      for (int e = 0; e < kRingEntries; ++e) {
        for (int k = 0; k < 3; ++k) {
          // The range widens with the ring: four colours in ring 0, five in ring 1, six in ring 2.
          const int32_t expected = next(4 + r);
          // A fatal check, because after the first difference the streams may be out of step and
          // later mismatches would say nothing new.
          ASSERT_EQ(a.pieceRings[r][e].colour[k], expected) << setup << " ring " << r << " entry " << e;
          ASSERT_EQ(b.pieceRings[r][e].colour[k], expected);
        }
        ASSERT_EQ(a.pieceRings[r][e].orientation, 0);
      }
      for (int e = 0; e < kObstacleColourEntries; ++e) {
        const int32_t expected = next(3);  // the obstacle-colour rule holds them to 0..2
        ASSERT_EQ(a.obstacleColours[r][e], expected);
        ASSERT_EQ(b.obstacleColours[r][e], expected);
      }
    }
    EXPECT_EQ(a.ringPos, 0);
    EXPECT_EQ(b.obstacleRingPos, 0);
  }
}

TEST_F(GameSetup, FieldsGetTheirSidesGeometryAndTargets) {
  g_GameMode = kModeVersus;
  g_SidePlayRecords[0].characterId = 4;
  g_SidePlayRecords[1].characterId = 9;
  // Slot 3 is not one of the two sides in play; its character shows that a versus fills the slots
  // beyond them as well.
  g_SidePlayRecords[3].characterId = 12;
  SetupPlayFields();
  for (int f = 0; f < 2; ++f) {
    const PlayField& field = g_PlayFields[f];
    EXPECT_EQ(field.side, f);
    EXPECT_EQ(field.rows, 11);
    EXPECT_EQ(field.columns, 6);
    EXPECT_FLOAT_EQ(field.pan, f - 0.5f);
    EXPECT_FLOAT_EQ(field.sideHue, f == 0 ? 330.0f : 180.0f);
    EXPECT_EQ(field.attack.attackTarget, 1 - f);
    EXPECT_EQ(field.opponentSide, 1 - f);
    EXPECT_EQ(field.isCpu, 0);
    EXPECT_EQ(SceneOf(field).character.animState, 2);
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(field.spawnColumns[c].enabled, 1);
      EXPECT_EQ(field.spawnColumns[c].limit, 9);
    }
  }
  EXPECT_EQ(g_PlayFields[0].characterId, 4);
  EXPECT_EQ(g_PlayFields[1].characterId, 9);
  EXPECT_EQ(g_PlayFields[3].characterId, 12) << "in a versus all four slots take their records' characters";
  EXPECT_EQ(g_PlayBlock.balance.level, 0) << "no meter preset in a versus";

  // Clears the versus set-up first, so the meter preset seen below can come only from the
  // ten-stage set-up.
  SetUp();
  g_GameMode = kModeTenStage;
  SetupPlayFields();
  EXPECT_EQ(g_PlayBlock.balance.level, -10);
  for (const BalanceLight& light : g_PlayBlock.balance.lights) EXPECT_EQ(light.lightState, 3);
}

// Indexes outside a mode's table fall back instead of reading past it: five-stage index 5 gives
// row 4, the same as index 0, and versus index -1 gives row 1. Modes 0 and 8 give row 0.
TEST(SongAndFreeTables, EdgesOfTheTables) {
  struct Song {
    int32_t mode, index, row;
  };
  const Song songs[] = {{9, 0, 4}, {9, 4, 5},   {9, 5, 4},   {12, 46, 1}, {12, 16, 50}, {13, 45, 39},
                        {7, 0, 1}, {10, 9, 10}, {11, 10, 1}, {0, 3, 0},   {8, 3, 0},    {12, -1, 1}};
  for (const Song& s : songs) EXPECT_EQ(GetSongForStage(s.mode, s.index), s.row) << s.mode << " " << s.index;

  struct Free {
    int32_t freeLevel, level, colours;
  };
  // The two ends behave differently: 10 gives the same as level 9, but -1 gives level 0 with four
  // colours, not free level 0's level 5.
  for (const Free f : {Free{3, 13, 4}, Free{8, 13, 5}, Free{0, 5, 4}, Free{9, 15, 5}, Free{-1, 0, 4}, Free{10, 15, 5}}) {
    FreeLevelParams params{};
    GetFreeLevelParams(&params, f.freeLevel);
    EXPECT_EQ(params.level, f.level) << f.freeLevel;
    EXPECT_EQ(params.colours, f.colours) << f.freeLevel;
  }
}

}  // namespace
