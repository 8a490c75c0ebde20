// The game state reset: which records each mode clears (one table of records by modes
// 0, 2 and 4), what no reset touches, the play fields' side numbers, the rule words of
// the power-on reset, and the music stopping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cabinet/operator_settings.h"
#include "engine/beat_clock.h"
#include "engine/dev_settings.h"
#include "engine/game_data.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "game/end_screens.h"
#include "game/game_reset.h"
#include "game/join_in.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/title_scene.h"
#include "platform/audio/audio.h"
#include "tests/game/title_fixture.h"

namespace {

struct Record {
  const char* name;
  void* bytes;
  size_t size;
  bool keptByMode4;
};

std::vector<Record> ClearedRecords() {
  return {
      {"play block", &g_PlayBlock, sizeof g_PlayBlock, false},
      {"ready block", &g_ReadyBlock, sizeof g_ReadyBlock, false},
      {"ending", &g_Ending, sizeof g_Ending, false},
      {"game over", &g_GameOver, sizeof g_GameOver, false},
      {"beat clock", &g_BeatClock, sizeof g_BeatClock, false},
      {"beat clock snapshot", &g_BeatClockSnapshot, sizeof g_BeatClockSnapshot, false},
      {"glint", &g_GlintParams, sizeof g_GlintParams, false},
      {"title scene", &g_TitleScene, sizeof g_TitleScene, false},
      {"run carry-over", &g_RunCarryArea, sizeof g_RunCarryArea, true},
  };
}

bool AllBytes(const void* bytes, size_t size, uint8_t value) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

// Every record filled with a pattern, then one reset: what is zero afterwards, apart
// from the side numbers of the four fields and the title's sub-state, which the reset
// writes.
TEST(GameReset, RecordsClearedByMode) {
  for (int32_t mode : {kResetPowerOn, kResetToTitle, kResetBetweenStages}) {
    SCOPED_TRACE(mode);
    for (const Record& r : ClearedRecords()) std::memset(r.bytes, 0xA5, r.size);
    ResetGameData(mode);
    for (int k = 0; k < kPlayFieldSlots; ++k) EXPECT_EQ(g_PlayFields[k].side, k);
    EXPECT_EQ(g_TitleState, mode == kResetPowerOn ? kTitleEnter : kTitleEnterAgain);
    for (int k = 0; k < kPlayFieldSlots; ++k) g_PlayFields[k].side = 0;
    g_TitleState = 0;
    for (const Record& r : ClearedRecords()) {
      const bool cleared = !(mode == kResetBetweenStages && r.keptByMode4);
      EXPECT_TRUE(AllBytes(r.bytes, r.size, cleared ? 0x00 : 0xA5)) << r.name;
    }
    EXPECT_EQ(g_GameMode, 0);
    EXPECT_EQ(g_PlayState, 0);
  }
}

// The rule words are the power-on reset's alone; later resets keep whatever they hold.
TEST(GameReset, RuleWordsOnlyAtPowerOn) {
  std::memset(&g_GameRules, 0x5A, sizeof g_GameRules);
  ResetGameData(kResetPowerOn);
  const GameRules& r = g_GameRules;
  EXPECT_EQ(r.tripletActRule, 0);
  EXPECT_EQ(r.addAttackRule, 0);
  EXPECT_EQ(r.quickFallErase, 1);
  EXPECT_EQ(r.updateAttackRule, 0);
  EXPECT_EQ(r.landingRule, 1);
  EXPECT_EQ(r.obstacleColourLimit, 3);
  EXPECT_EQ(r.timeCaptionRule, 1);
  EXPECT_EQ(r.beatLaneStyle, 2);
  EXPECT_EQ(r.dropBonusRow, 3);
  for (int32_t mode : {kResetToTitle, kResetBetweenStages}) {
    g_GameRules.dropBonusRow = 77;
    ResetGameData(mode);
    EXPECT_EQ(g_GameRules.dropBonusRow, 77) << mode;
  }
  ResetGameData(kResetPowerOn);
}

// What belongs to the game data, the settings and the frame's own bookkeeping stays.
TEST(GameReset, NeverTouches) {
  GameData& data = GetGameData();
  for (int32_t mode : {kResetPowerOn, kResetToTitle, kResetBetweenStages}) {
    SCOPED_TRACE(mode);
    data.players[1].state = kSlotPlaying;
    data.leadPlayer = 1;
    g_OperatorSettings.words[kSetBgmVolume] = 33;
    g_OneStageFlag = 1;
    g_HumanSide = 1;
    g_LastCoins = 3;
    g_LastCredits = 4;
    g_GamePhase = kPhasePlay;
    ResetGameData(mode);
    EXPECT_EQ(data.players[1].state, kSlotPlaying);
    EXPECT_EQ(data.leadPlayer, 1);
    EXPECT_EQ(g_OperatorSettings.words[kSetBgmVolume], 33u);
    EXPECT_EQ(g_OneStageFlag, 1);
    EXPECT_EQ(g_HumanSide, 1);
    EXPECT_EQ(g_LastCoins, 3);
    EXPECT_EQ(g_LastCredits, 4);
    EXPECT_EQ(g_GamePhase, kPhasePlay);
  }
  data.players[1].state = kSlotNone;
  data.leadPlayer = 0;
  g_OneStageFlag = 0;
  g_HumanSide = 0;
  ResetPhaseDispatch();
}

// On the title the music plays; a reset restarts the sound system and nothing plays.
TEST(GameReset, StopsTheMusic) {
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  ASSERT_EQ(g_SoundState.ready, 1);
  ASSERT_TRUE(g_SoundState.musicBank->IsInUse());
  ASSERT_EQ(g_SoundState.currentMusic, 40);
  ResetGameData(kResetToTitle);
  EXPECT_EQ(g_SoundState.ready, 1);
  EXPECT_FALSE(g_SoundState.musicBank->IsInUse());
  EXPECT_FALSE(g_SoundState.effectBank->IsInUse());
  EXPECT_NE(g_SoundState.currentMusic, 40);
  EXPECT_EQ(g_BeatClock.running, 0);
}

}  // namespace
