// The stage banner and run tallies; see run_tallies.h.
//
// Index:
//   bonus percentages
//   stage and battle tallies
//   the banner
#include "game/run_tallies.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/font.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "game/battle_result.h"
#include "game/game_setup.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/shared_drawing.h"
#include "game/stage_results.h"
#include "netclient/player_data_block.h"

// =================================================================================
// Bonus percentages
// =================================================================================

namespace {

// Turns a side's play record into the numbers of the result screens and draws the stage banner.
// TallyRun sums the record's per-stage arrays, writes totals and bonuses back into the record and
// then copies them to g_RunResults; TallyBattle reads the winner's field and record and writes
// g_BattleResult. Both reset their result before checking the side, so an invalid side leaves an
// empty result. Both take their streak bonus from the same percentage function. The banner does
// not depend on the tallies: it reads the game mode, the stage counters and the ready block.
constexpr int32_t kStreakTableRows = 101;

// Row t (0..100): nothing up to 10; from there each block of ten streaks adds its own
// step (1 over 11..20, 2 over 21..30, ... 9 over 91..100) on top of the block before.
constexpr std::array<int32_t, kStreakTableRows> MakeStreakTable() {
  std::array<int32_t, kStreakTableRows> table{};
  for (int32_t t = 11; t < kStreakTableRows; ++t) {
    // Subtracting 1 keeps the round numbers in the lower block: 20 gives step 1, 21 gives step 2,
    // so row 21 is 10 + 2 = 12.
    const int32_t step = (t - 1) / 10;
    table[t] = table[t - 1] + step;
  }
  return table;
}

constexpr std::array<int32_t, kStreakTableRows> kStreakTable = MakeStreakTable();
// The checks cover the start of each block at compile time; row 31, for example, is 10 + 20 + 3 =
// 33.
static_assert(kStreakTable[10] == 0 && kStreakTable[11] == 1 && kStreakTable[20] == 10);
static_assert(kStreakTable[21] == 12 && kStreakTable[31] == 33 && kStreakTable[41] == 64);
static_assert(kStreakTable[51] == 105 && kStreakTable[61] == 156 && kStreakTable[71] == 217);
static_assert(kStreakTable[81] == 288 && kStreakTable[91] == 369 && kStreakTable[100] == 450);

constexpr int32_t kContinueTable[6] = {100, 90, 80, 70, 60, 50};
constexpr int64_t kStageBonus = 5000000;
constexpr int64_t kWinBonus = 5000000;

}  // namespace

int32_t StreakBonusPercent(int32_t streak) {
  if (streak <= 0) return 0;
  if (streak < kStreakTableRows) return kStreakTable[static_cast<size_t>(streak)];
  // Continues the table by 10 a streak: 101 gives 460 after the 450 of 100, and 355 reaches the
  // cap of 3000. The product is 64-bit so that a huge streak cannot overflow before the cap
  // applies.
  return static_cast<int32_t>(std::min<int64_t>(10 * static_cast<int64_t>(streak) - 550, 3000));
}

int32_t ContinueBonusPercent(int32_t continues) {
  if (continues < 0) return kContinueTable[0];
  return continues < 6 ? kContinueTable[continues] : 0;
}

// =================================================================================
// Stage and battle tallies
// =================================================================================

void TallyRun(int32_t side) {
  g_RunResults = RunResults{};
  if (side < 0 || side >= kPlayFieldSlots) return;
  SidePlayRecord& r = g_SidePlayRecords[side];
  RunResults& out = g_RunResults;
  // The clamp keeps the loop inside the per-stage arrays, and the same count later sets the stage
  // bonus.
  const int32_t n = std::clamp(r.stagesReached, 0, kRecordStages);
  // The record's totals are accumulated in place, so they must start at zero; a second call then
  // gives the same result.
  r.runTotal = 0;
  r.totalStreak = 0;
  for (int32_t k = 0; k < n; ++k) {
    r.runTotal += r.stageScore[k];
    r.totalStreak += r.maxDropStreak[k];
    // The best single stage, unlike totalStreak, which adds up the stages' maxima and sets the
    // bonus. Stages of 12 and 15 give a maximum of 15 but a total of 27, worth 24 percent.
    out.maxStreak = std::max(out.maxStreak, r.maxDropStreak[k]);
    out.bestErase = std::max(out.bestErase, r.bestErase[k]);
    out.missCount += r.missCount[k];
    out.seconds += r.stageSeconds[k];
    out.perfectCount += r.perfectCount[k];
    out.goodCount += r.goodCount[k];
  }
  r.streakBonusPercent = StreakBonusPercent(r.totalStreak);
  r.continueBonusPercent = ContinueBonusPercent(r.continues);
  // Multiplying before dividing keeps the precision: 1234567 at 12 percent gives 148148.
  r.streakBonusAmount = r.runTotal * r.streakBonusPercent / 100;
  r.continueBonusAmount = r.runTotal * r.continueBonusPercent / 100;
  r.stageBonus = n * kStageBonus;
  // With a run total of 1000000, one stage, a total streak of 20 and no continue this is 100000 +
  // 5000000 + 1000000 + 1000000 = 7100000.
  r.grandTotal = r.streakBonusAmount + r.stageBonus + r.runTotal + r.continueBonusAmount;

  out.score = r.runTotal;
  out.continues = r.continues;
  out.continueRate = r.continueBonusPercent / 100.0;
  out.runScore = r.grandTotal;
  out.stagesCleared = n;
  out.stageBonus = r.stageBonus;
  out.totalStreak = r.totalStreak;
  out.streakBonus = r.streakBonusAmount;
}

void TallyBattle(int32_t winner) {
  g_BattleResult = BattleResult{};
  if (winner < 0 || winner >= kPlayFieldSlots) return;
  BattleResult& b = g_BattleResult;
  const PlayField& f = g_PlayFields[winner];
  const SidePlayRecord& r = g_SidePlayRecords[winner];
  // Only winners 0 and 1 index a data block; for a higher slot the card counters keep their reset
  // values.
  if (winner < 2) {
    const PlayerDataBlock& d = g_PlayerDataBlocks[winner];
    b.wins = static_cast<int32_t>(d.GetValue(kCounterMatchWins));
    b.battles = static_cast<int32_t>(d.GetValue(kCounterMatchWins) + d.GetValue(kCounterMatchLosses));
    b.winStreak = static_cast<int32_t>(d.GetValue(kCounterWinStreak));
    b.maxWinStreak = static_cast<int32_t>(d.GetValue(kCounterBestWinStreak));
  }
  b.score = f.score;
  b.maxStreak = f.maxDropStreak;
  // The round counter is zero-based and its round is included, so the loop below runs at least
  // once.
  const int32_t lastRound = std::clamp(g_VsRoundCounter, 0, kRecordRounds - 1);
  for (int32_t round = 0; round <= lastRound; ++round) b.bestErase = std::max(b.bestErase, r.roundBestErase[round]);
  b.runMatchWins = r.matchWins;
  b.winBonus = b.runMatchWins * kWinBonus;
  b.bonusStreak = f.maxDropStreak;
  b.streakBonusAmount = b.score * StreakBonusPercent(b.bonusStreak) / 100;
  b.finalScore = b.streakBonusAmount + b.winBonus + b.score;
}

// =================================================================================
// The banner
// =================================================================================

namespace {

constexpr int kBannerFont = 18;
constexpr float kSlideOffPerMs = 0.4f;

// "FINAL STAGE" on the last stage of a run, else the stage's or the round's number.
void FormatBannerCaption(char (&text)[128]) {
  int32_t stage = -1;
  bool last = false;
  switch (g_GameMode) {
    case kModeFiveStage:
      stage = g_StageIndex + 1;
      last = g_StageIndex == 4;
      break;
    case kModeTenStage:
    case kModeUltra:
      stage = g_StageIndex + 1;
      last = g_StageIndex == 9;
      break;
    case kModeFree:
      stage = g_FreeStageIndex + 1;
      last = stage == FreeModeStages();
      break;
    // Modes without a stage count return here and so cannot reach the "FINAL STAGE" text.
    default: std::snprintf(text, sizeof text, "ROUND %d", g_VsRoundCounter + 1); return;
  }
  if (last) {
    std::snprintf(text, sizeof text, "FINAL STAGE");
  } else {
    std::snprintf(text, sizeof text, "STAGE %d", stage);
  }
}

void DrawBannerText(plat::gfx::Device& device, const char16_t* text, float y, float scale) {
  DrawText(&device, kBannerFont, text, Vec2(640.0f, y), Vec2(scale, scale), Vec2(0.0f, 0.0f), false,
           MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f), 4, false);
}

}  // namespace

void DrawStageBanner(plat::gfx::Device& device) {
  // The offset in pixels, zero before the last phase: 100 ms into it gives 40. It is subtracted
  // above and added below, so the two halves leave in opposite directions.
  const float o = g_ReadyBlock.readyState == kReadyGo ? g_ReadyBlock.readyMs * kSlideOffPerMs : 0.0f;
  const uint32_t black = MakeColorHsva(0.0f, 0.0f, 0.0f, 1.0f);
  VQMLineDrawSquareFill(&device, RectF{0.0f, 17.0f - o, 1280.0f, 80.0f - o}, black, false);
  VQMLineDrawSquareFill(&device, RectF{0.0f, 592.0f + o, 1280.0f, 660.0f + o}, black, false);
  VQMLineDrawSquareFill(&device, RectF{0.0f, 650.0f + o, 1280.0f, 699.0f + o}, black, false);

  char caption[128];
  FormatBannerCaption(caption);
  char16_t wide[128];
  WidenAscii(caption, wide, 128);
  DrawBannerText(device, wide, 48.5f - o, 1.2f);

  const int32_t row = GetSongForStage(g_GameMode, g_StageIndex);
  // Without a valid song row the stage caption, already drawn, stands alone.
  if (row < 0 || row >= kBgmCueCount) return;
  const CueTableRow& song = g_BgmCueTable[row];
  if (song.title != nullptr) DrawBannerText(device, song.title, 628.0f + o, 1.0f);
  if (song.label != nullptr) DrawBannerText(device, song.label, 668.5f + o, 0.8f);
}
