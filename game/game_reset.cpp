// The game state reset; see game_reset.h.
#include "game/game_reset.h"

#include <type_traits>

#include "engine/beat_clock.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "game/end_screens.h"
#include "game/join_in.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/rules/rule_events.h"
#include "game/stage_background.h"
#include "game/title_scene.h"

GameRules g_GameRules;

static_assert(std::is_trivially_copyable_v<PlayBlock>);

namespace {

constexpr GameRules kPowerOnRules = {
    .tripletActRule = 0,
    .addAttackRule = 0,
    .quickFallErase = 1,
    .updateAttackRule = 0,
    .landingRule = 1,
    .obstacleColourLimit = 3,
    .timeCaptionRule = 1,
    .beatLaneStyle = 2,
    .dropBonusRow = 3,
};

}  // namespace

void ResetGameData(int32_t mode) {
  if (mode == kResetPowerOn) g_GameRules = kPowerOnRules;
  g_ReadyBlock = ReadyBlock{};
  g_Ending = EndingRecord{};
  g_GameOver = GameOverRecord{};
  g_BeatClockSnapshot = BeatClock{};
  g_BeatClock = BeatClock{};
  g_GlintParams = GlintParams{};
  g_TitleScene = TitleScene{};
  g_TitleState = mode == kResetPowerOn ? kTitleEnter : kTitleEnterAgain;
  ClearPlayBlock();
  // The song caption belongs to the cleared play state; its picture goes with it.
  g_SongCaptionTexture.reset();
  ClearBalanceGauge();
  if (mode != kResetBetweenStages) {
    g_RunCarryArea = RunCarryArea{};
    // The play scene has ended (or never began): the rules report to no one until the
    // next stage's set-up hooks them again.
    SetRuleHooks(RuleHooks{});
  }
  ShutdownSoundSystem();
  InitSoundSystem();
}
