// Score; see score.h.
#include "game/rules/score.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/dev_settings.h"
#include "engine/sound.h"
#include "game/rules/play_field.h"
#include "game/rules/rule_events.h"
#include "game/rules/triplet.h"

// Uses the undecayed g_JammerRate, so late in a play the score of a kind or chain step stays the
// same while the attack divisor shrinks.
int64_t JammerRateUnit() { return static_cast<int64_t>(std::trunc(g_JammerRate * 100.0)); }

float PowerInt(float base, int32_t n) {
  const bool negative = n < 0;
  // Negating in unsigned arithmetic keeps INT32_MIN defined: it gives 2147483648 where a signed
  // negation would overflow.
  uint32_t e = negative ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  float result = 1.0f;
  float square = base;
  while (e != 0) {
    if ((e & 1u) != 0) result *= square;
    square *= square;
    e >>= 1;
  }
  return negative ? 1.0f / result : result;
}

float CurrentJammerRate() {
  const int32_t frames = g_PlayStateFrames;
  if (frames < g_JammerRateChangeFrames) return g_JammerRate;
  // Whole intervals only: 700 frames past the change with an interval of 300 give 2 steps. An
  // interval of 0 or less turns the decay off instead of dividing by it.
  const int32_t steps = g_JammerRateDecInterval > 0 ? (frames - g_JammerRateChangeFrames) / g_JammerRateDecInterval : 0;
  return PowerInt(g_JammerRateDecRatio, steps) * g_JammerRate;
}

void ScoreKorvasel(PlayField& field) {
  const EraseStats& stats = field.eraseStats;
  const double multiplier = field.korvaselMultiplier;
  const int64_t unit = JammerRateUnit();
  const auto valuePart = static_cast<int64_t>(std::trunc(static_cast<double>(stats.eraseValue) * multiplier));
  // Three colour kinds with chainCount 2 give 3 - 1 + 2 = 4 units.
  const int64_t kindsPart = (static_cast<int64_t>(stats.colourKinds) - 1 + field.chainCount) * unit;
  const int64_t gain = kindsPart + valuePart;
  field.scorePending += gain;
  const double rate = CurrentJammerRate();
  // The 0.5 makes the later truncation round to nearest. With rate 10, a gain of 16000 gives
  // 16^0.75 = 8.
  const double attack = std::pow(static_cast<double>(gain) / (rate * 100.0), 0.75) + 0.5;
  // Late in a long play the divisor decays toward 0; the attack saturates there instead
  // of overflowing its conversion.
  field.eraseStats.attackAmount =
      std::isfinite(attack) && attack < kMaxAttack ? static_cast<int32_t>(std::trunc(attack)) : kMaxAttack;
}

void RollUpScore(PlayField& field) {
  if (field.scorePending == 0) return;
  // The repunit with one digit fewer than scorePending has: 1 below 100, 11 below
  // 1000, ..., 18 ones from 10^18 on.
  int64_t step = 1;
  int64_t bound = 100;
  // For 5000 pending, step grows 1, 11, 111 and stops at bound 10000, so 111 points move this
  // frame. Having one digit fewer than the amount, the step cannot overshoot it.
  for (int digits = 1; digits < 18 && field.scorePending >= bound; ++digits) {
    step = step * 10 + 1;
    bound = bound < INT64_MAX / 10 ? bound * 10 : INT64_MAX;
  }
  field.score += step;
  field.scorePending -= step;
}

namespace {

// The leftmost enabled column full to its limit, or -1.
int32_t ToppedOutColumn(const PlayField& field) {
  for (int32_t col = 0; col < UsedColumns(field); ++col) {
    const SpawnColumn& spawn = field.spawnColumns[col];
    if (spawn.enabled == 0 || spawn.limit < 0 || spawn.limit >= kBoardRows) continue;
    if (field.cells[spawn.limit][col].occupied != 0) return col;
  }
  return -1;
}

}  // namespace

void CheckDefeat(PlayField& field) {
  // In the settle state the landed jewels are on the board but not yet evaluated; an erase they
  // cause must get its chance before the column counts as full.
  if (field.fieldState != kFieldControl || field.triplet.tripletState == kTripletSettle) return;
  const int32_t column = ToppedOutColumn(field);
  if (column < 0) return;
  // Banks what RollUpScore had still to move, so the report below finds the final score in place.
  field.score += field.scorePending;
  field.scorePending = 0;
  SetFieldState(field, kFieldRoundOver);
  field.attack.incomingObstacles = 0;
  field.attack.pendingAttack = 0;
  ReportRuleEvent(RuleEvent::RoundLost, field, column);
}
