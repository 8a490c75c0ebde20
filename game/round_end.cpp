// The round end; see round_end.h.
//
// Index:
//   the win and the judgement: versus, attract demo, stage runs
//   booking a stage
//   the return to the song step
#include "game/round_end.h"

#include <algorithm>
#include <numeric>

#include "cabinet/operator_settings.h"
#include "engine/buttons.h"
#include "engine/dev_settings.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "engine/timers.h"
#include "game/battle_result.h"
#include "game/game_links.h"
#include "game/game_reset.h"
#include "game/game_setup.h"
#include "game/join_in.h"
#include "game/phase.h"
#include "game/rules/play_field.h"
#include "game/play_state.h"
#include "game/ranking_screen.h"
#include "game/round_end_show.h"
#include "game/run_tallies.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "netclient/live_task.h"
#include "netclient/net_session.h"
#include "netclient/player_data_block.h"

namespace {

// Carries a finished round from its win to whatever is played next. WinRound arms the winner's
// round-end block; UpdateRoundEnd then counts each field's block through the show and, once field
// 0 has reached kind 2, hands the field to the judge for the game mode. The versus and stage
// judges keep one order: write what must survive into g_SidePlayRecords, reset the game data, then
// rebuild the field from the record. Scores travel the same way: BookStageResult stores a stage's
// points, and the field's score comes back as the sum of the booked stages.
constexpr float kShowMs = 2000.0f;  // the round-end show before anyone may go on
// Counted from the end of the show, not from the win: UpdateRoundEnd zeroes roundEndMs when the
// kind becomes 2.
constexpr float kWaitMs = 5000.0f;  // then a button, or this long
constexpr int32_t kSeDecided = 42;
constexpr int32_t kBgmTitleMusic = 40;

bool ValidRound(int32_t round) { return round >= 0 && round < kRecordRounds; }

bool AnyPlayButton(int32_t side) {
  if (side < 0 || side > 1) return false;
  const ButtonRecord& b = g_SideButtons[side];
  return b.entries[kButton1].pressed != 0 || b.entries[kButton2].pressed != 0 || b.entries[kButton3].pressed != 0;
}

// Must run after the booking, which reads roundBestErase; entries left behind would count into the
// next stage's bestErase.
void ClearRoundRecords() {
  for (int s = 0; s < 2; ++s) {
    std::fill(std::begin(g_SidePlayRecords[s].roundBestErase), std::end(g_SidePlayRecords[s].roundBestErase), 0);
    std::fill(std::begin(g_SidePlayRecords[s].roundResult), std::end(g_SidePlayRecords[s].roundResult), 0);
  }
}

// The field takes its run back from its side's record after the reset.
void RestoreFieldFromRecord(PlayField& field, const SidePlayRecord& record, int32_t stages) {
  // The score is rebuilt from the booked stages, bonuses included, rather than carried: booked
  // stages of 11010 and 8000 give a field score of 19010.
  field.score = SumStageScores(record, stages);
  field.colourLevel = record.colourLevel;
  field.characterId = record.characterId;
}

}  // namespace

void WinRound(PlayField& winner) {
  SetFieldState(winner, kFieldRoundOver);
  // The reset has to precede the other writes to this block, which it would wipe. The winner's
  // banner enters the same block later, when UpdateCollapseFall finishes on the losing field.
  ResetRoundEndBlock(winner);
  SceneOf(winner).roundEnd.lostRound = 0;
  const bool valid = winner.side >= 0 && winner.side < kPlayFieldSlots;
  if (g_GameMode == kModeVersus && valid) {
    ++g_SidePlayRecords[winner.side].roundWins;
    if (PlayerDataBlock* data = SideDataBlock(winner)) data->AddValue(kCounterRoundWins, 1);
  }
  // Pending points are folded in now because the booking reads only score.
  winner.score += winner.scorePending;
  winner.scorePending = 0;
  winner.attack.incomingObstacles = 0;
  winner.attack.pendingAttack = 0;
  // RoundResultOf reads this entry for the banner: 1 selects the win text, any other value the
  // loss text.
  if (valid && ValidRound(g_VsRoundCounter)) g_SidePlayRecords[winner.side].roundResult[g_VsRoundCounter] = 1;
  SceneOf(winner).roundEnd.roundEndMs = 0.0f;
  SceneOf(winner).roundEnd.roundEndFrames = 0;
  // Kind 1 starts the show; UpdateRoundEnd ignores a field whose kind is 0.
  SceneOf(winner).roundEnd.roundEndKind = 1;
}

// =================================================================================
// The judgement
// =================================================================================

namespace {

// The match goes on: the next round's song is chosen at the select, the sides taking
// turns.
void NextVersusRound() {
  ++g_VsRoundCounter;
  for (int slot = 0; slot < kPlayFieldSlots; ++slot)
    g_SidePlayRecords[slot].characterId = g_PlayFields[slot].characterId;
  // The characters are parked in the records before this call and copied back after it, so the
  // choice outlasts the reset of the fields.
  CarryRunOverReset();
  for (int slot = 0; slot < kPlayFieldSlots; ++slot)
    g_PlayFields[slot].characterId = g_SidePlayRecords[slot].characterId;
  PlaySe(kSeDecided);
  // With firstSongSide 1 and the counter now 1, 2 % 2 gives side 0, so the choice alternates. The
  // remainder of a negative sum is negative in C++, hence the + 2 below.
  const int32_t chooser = (g_PlayBlock.globals.run.firstSongSide + g_VsRoundCounter) % 2;
  ReturnToSongStep(chooser < 0 ? chooser + 2 : chooser, 0, 1);
}

// Ends the versus match and puts the winner back into the game mode that the match interrupted, as
// the human side. The run resumes from the winner's own record: score, colour level, character and
// stage reached.
void DecideMatch(int32_t winner) {
  SidePlayRecord& record = g_SidePlayRecords[winner];
  ++record.matchWins;
  const int32_t previousHuman = g_HumanSide;
  g_HumanSide = winner;
  if (winner <= 1) {
    PlayerDataBlock& won = g_PlayerDataBlocks[winner];
    PlayerDataBlock& lost = g_PlayerDataBlocks[1 - winner];
    won.AddValue(kCounterMatchWins, 1);
    lost.AddValue(kCounterMatchLosses, 1);
    won.AddValue(kCounterWinStreak, 1);
    // The streak was raised just above, so the best value is compared with the streak that
    // includes this match.
    if (won.GetValue(kCounterWinStreak) > won.GetValue(kCounterBestWinStreak)) {
      won.SetValue(kCounterBestWinStreak, won.GetValue(kCounterWinStreak));
    }
    lost.SetValue(kCounterWinStreak, 0);
  }
  // Called while g_GameMode and g_VsRoundCounter still describe the versus match; both are
  // overwritten below.
  TallyBattle(winner);
  record.characterId = g_PlayFields[winner].characterId;
  g_GameMode = g_ReturnGameMode;
  g_VsRoundCounter = 0;
  CarryRunOverReset();
  const SidePlayRecord& kept = g_SidePlayRecords[winner];
  RestoreFieldFromRecord(g_PlayFields[winner], kept, kRecordStages);
  if (g_GameMode == kModeFree) {
    g_FreeStageIndex = kept.stagesReached;
  } else {
    g_StageIndex = kept.stagesReached;
  }
  ClearRoundRecords();
  g_PlayState = kPlayStateBattleResult;
  // A winner who was not the human side before starts a run from stage 0. This has to follow the
  // restore above, which set the stage index from stagesReached.
  if (winner != previousHuman) {
    g_BattleResult.joinerWon = 1;
    g_StageIndex = 0;
    g_FreeStageIndex = 0;
    g_StageContinues = 0;
    g_FreeLevel = 0;
  }
}

void JudgeVersus(PlayField& field) {
  // Either field can end the wait, with its own side's button or its own timer.
  if (!AnyPlayButton(field.side) && SceneOf(field).roundEnd.roundEndMs <= kWaitMs) return;
  for (int32_t slot = 0; slot < kPlayFieldSlots; ++slot) {
    // Slots are tested in ascending order, so the lowest one that has enough wins takes the match.
    if (g_SidePlayRecords[slot].roundWins >= g_VsRoundsToWin) {
      DecideMatch(slot);
      return;
    }
  }
  NextVersusRound();
}

// The demo's round is over: the ranking tour when the network is there, else the title.
void EndAttractDemo() {
  // A missing live task counts as offline and leads to the title.
  const GAMEBRIMO_CLiveTask* live = GetGameLinks().liveTask;
  if (live != nullptr && live->online != 0) {
    g_RankingScreen = RankingScreen{};
    g_NetSession.RefreshRankingCache();
    g_RankingScreen.fromTitle = 0;
    g_GamePhase = kPhaseRanking;
    return;
  }
  ResetGameData(kResetToTitle);
  BuildTitleParade();
  g_GamePhase = kPhaseTitle;
  PlayBgm(kBgmTitleMusic);
}

// The human's stage is over (won, or lost in modes 9 and 13): it is booked and the run
// goes on with the next stage.
void JudgeStageRun(PlayField& field) {
  const bool lost = SceneOf(field).roundEnd.lostRound != 0;
  // Only the human side's field is judged. A lost stage goes on to the next one in the five-stage
  // and free modes alone.
  if (field.side != g_HumanSide || (lost && g_GameMode != kModeFiveStage && g_GameMode != kModeFree)) return;
  if (!AnyPlayButton(g_HumanSide) && SceneOf(field).roundEnd.roundEndMs <= kWaitMs) return;
  const bool free = g_GameMode == kModeFree;
  const int32_t n = g_GameMode == kModeFiveStage ? 5 : free ? FreeModeStages() : 10;
  const int32_t k = free ? g_FreeStageIndex : g_StageIndex;
  SidePlayRecord& record = g_SidePlayRecords[field.side];
  // Booking comes before the reset because it reads the score, the counters and the stopwatch of
  // the stage just played.
  BookStageResult(field, k);
  record.characterId = field.characterId;
  record.stagesReached = k + 1;
  g_StageContinues = 0;
  record.stageContinues = 0;
  const int32_t side = field.side;
  // The carry is saved and restored around the reset, for the human side only; the record read
  // below relies on it.
  SaveRunCarry(side);
  ResetGameData(kResetBetweenStages);
  RestoreRunCarry(side);
  PlayField& restored = g_PlayFields[side];
  const SidePlayRecord& kept = g_SidePlayRecords[side];
  RestoreFieldFromRecord(restored, kept, n);
  (free ? g_FreeStageIndex : g_StageIndex) = kept.stagesReached;
  // The round entries have been merged into the stage's bestErase by now.
  ClearRoundRecords();
  if (free) {
    // The index already names the next stage, so reaching the stage count means the run is
    // complete. The other modes go to the set-up state without such a test here.
    if (g_FreeStageIndex >= RunStageCount(kModeFree)) {
      TallyRun(g_HumanSide);
      g_PlayState = kPlayStateResults;
    } else {
      ReturnToSongStep(g_HumanSide, 0, 0);
    }
    return;
  }
  g_GamePhase = kPhasePlay;
  g_PlayState = kPlayStateSetup;
}

}  // namespace

// Advances one field's show and then, if due, judges it. The collapse runs before the two-second
// test because StartFall sets roundEndMs back to 0, which makes the show last two seconds from the
// start of the fall.
void UpdateRoundEnd(PlayField& field) {
  RoundEndBlock& end = SceneOf(field).roundEnd;
  if (end.roundEndKind == 0) return;
  ++end.roundEndFrames;
  end.roundEndMs += g_FrameTime.deltaMs;
  if (end.collapseStage == 1) {
    UpdateCollapse(field);
  } else if (end.collapseStage == 2) {
    UpdateCollapseFall(field);
  }
  if (end.bannerState == 1) UpdateRoundBanner(field);
  // Kind 2 marks the end of the show. Clearing the timer here lets the judges measure their five
  // seconds from this moment.
  if (end.roundEndKind != 2 && end.roundEndMs >= kShowMs) {
    end.roundEndFrames = 0;
    end.roundEndMs = 0.0f;
    end.roundEndKind = 2;
  }
  // Field 0 gates both fields: until its show is over nothing is decided, even if the other field
  // is already at kind 2.
  if (SceneOf(g_PlayFields[0]).roundEnd.roundEndKind != 2) return;
  switch (g_GameMode) {
    case kModeVersus: JudgeVersus(field); break;
    case kModeAttractDemo:
      // Once, for the first field: the title path resets both fields, but the ranking
      // path leaves the second field to come here again in the same frame.
      if (g_GamePhase == kPhasePlay) EndAttractDemo();
      break;
    case kModeFiveStage:
    case kModeTenStage:
    case kModeUltra:
    case kModeFree: JudgeStageRun(field); break;
    default: break;
  }
}

// =================================================================================
// Booking a stage
// =================================================================================

namespace {

constexpr int64_t kChainBonus[12] = {0,      10000,  16000,  25000,  40000,  64000,
                                     100000, 160000, 250000, 400000, 640000, 1000000};
constexpr int64_t kStreakBonus[11] = {0, 2000, 4000, 6000, 8000, 10000, 20000, 30000, 50000, 80000, 100000};

int64_t ChainBonus(int32_t chain) {
  // The table ends at chain 11 with 1000000; from 12 on the bonus is linear: 12 gives 3 * 500000 =
  // 1500000. A negative chain counts as 0.
  if (chain >= 12) return static_cast<int64_t>(chain - 9) * 500000;
  return kChainBonus[std::max(chain, 0)];
}

int64_t StreakBonus(int32_t streak) {
  // Same scheme: a streak of 10 gives 100000 from the table, 11 gives 3 * 50000 = 150000.
  if (streak >= 11) return static_cast<int64_t>(streak - 8) * 50000;
  return kStreakBonus[std::max(streak, 0)];
}

}  // namespace

int64_t SumStageScores(const SidePlayRecord& record, int32_t count) {
  const int32_t n = std::clamp(count, 0, kRecordStages);
  // The 64-bit start value sets the type of the running sum; a plain 0 would add up in int.
  return std::accumulate(record.stageScore, record.stageScore + n, int64_t{0});
}

void BookStageResult(PlayField& field, int32_t stage) {
  if (field.side < 0 || field.side >= kPlayFieldSlots || stage < 0 || stage >= kRecordStages) return;
  SidePlayRecord& r = g_SidePlayRecords[field.side];
  const int32_t k = stage;
  // Outside versus the field's score runs on across stages, so the earlier stages are subtracted.
  // A score of 20000 with 11010 booked leaves 8990 for this stage.
  r.rawScore[k] = g_GameMode == kModeVersus ? field.score : field.score - SumStageScores(r, k);
  r.stageSeconds[k] = g_Stopwatches[kStopwatchPlay].GetElapsed();
  r.maxChain[k] = field.maxChain;
  r.maxDropStreak[k] = field.maxDropStreak;
  r.totalErased[k] = field.totalErased;
  r.goodCount[k] = field.goodCount;
  r.perfectCount[k] = field.perfectCount;
  r.missCount[k] = field.missCount;
  // Takes the best erase over the rounds up to the current one, both ends included; a counter of 0
  // still reads entry 0.
  const int32_t rounds = std::clamp(g_VsRoundCounter, 0, kRecordRounds - 1);
  for (int32_t i = 0; i <= rounds; ++i) r.bestErase[k] = std::max(r.bestErase[k], r.roundBestErase[i]);
  r.chainBonus[k] = static_cast<int32_t>(ChainBonus(field.maxChain));
  r.streakBonus[k] = StreakBonus(field.maxDropStreak);
  r.extraBonus[k] = 0;
  // A first stage with 5000 raw points and a streak of 3 books 0 + 6000 + 5000 + 10 = 11010.
  r.stageScore[k] = r.extraBonus[k] + r.streakBonus[k] + r.rawScore[k] + 10;  // the chain bonus is only shown
}

// =================================================================================
// The return to the song step
// =================================================================================

void ReturnToSongStep(int32_t side, uint8_t withRoulette, uint8_t keepCharacters) {
  // Clearing the scene comes first, since the fields set below would be lost otherwise.
  g_TitleScene = TitleScene{};
  g_TitleScene.keepCharacters = keepCharacters;
  if (withRoulette != 0) {
    g_TitleScene.rouletteRunning = 1;
    g_TitleScene.rouletteSwitchTarget = RandomInt(6) + 10;
  }
  const int32_t s = std::clamp(side, 0, 3);
  // An empty song list yields cursor 0, and the bounds test below then falls back to song 0.
  const int32_t cursor = std::max(0, RandomInt(static_cast<int32_t>(g_SongList.size())));
  g_TitleScene.songCursor[s] = cursor;
  const int32_t song = static_cast<size_t>(cursor) < g_SongList.size() ? g_SongList[static_cast<size_t>(cursor)] : 0;
  PlayBgm(GetSongForStage(g_GameMode, song));
  g_TitleState = kTitleSelect;
  g_TitleScene.selectStep = kSelectStepSong;
  g_GamePhase = kPhaseTitle;
}

int64_t StageScore(const PlayField& field) {
  if (g_GameMode == kModeVersus) return field.score;
  if (field.side < 0 || field.side >= kPlayFieldSlots) return field.score;
  // The index is the number of finished stages, so the stage in play is left out of the sum.
  // Clamping keeps the loop inside stageScore.
  const int32_t stages = std::clamp(g_GameMode == kModeFree ? g_FreeStageIndex : g_StageIndex, 0, kRecordStages);
  int64_t booked = 0;
  for (int32_t s = 0; s < stages; ++s) booked += g_SidePlayRecords[field.side].stageScore[s];
  return field.score - booked;
}
