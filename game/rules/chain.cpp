// Chains and the Korvasel move; see chain.h.
//
// Index:
//   press record and beat counting
//   evaluation after a landing or a fall
//   the Korvasel
//   per-frame chain step
#include "game/rules/chain.h"

#include <algorithm>

#include "engine/beat_clock.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "game/rules/field_pools.h"
#include "game/rules/korvasel_effects.h"
#include "game/rules/matching.h"
#include "game/rules/obstacles.h"
#include "game/rules/play_field.h"
#include "game/rules/rule_events.h"
#include "game/rules/score.h"
#include "game/rules/triplet.h"
#include "netclient/player_data_block.h"

namespace {

constexpr std::array<double, 21> MakeMultiplierTable() {
  std::array<double, 21> table{};
  for (double& m : table) m = 1.0;
  table[kGradePerfect] = 1.5;
  return table;
}

// The Korvasel's sounds, then one of three calls.
constexpr int32_t kKorvaselSounds[4] = {18, 19, 20, 21};
constexpr int32_t kKorvaselCallFirst = 45;


constexpr int32_t kBeatsBeforeKorvasel = 3;  // fires when more beats than this have passed

}  // namespace

const std::array<double, 21> g_KorvaselMultiplierTable = MakeMultiplierTable();

// =================================================================================
// Press record and beat counting
// =================================================================================

void RecordPressGrade(PlayField& field, int32_t grade) {
  const BeatClock& clock = g_BeatClockSnapshot;
  grade = std::clamp(grade, 0, kGradePerfect);
  ++field.gradedPresses;
  field.korvaselLevel = grade;
  field.korvaselMultiplier = static_cast<float>(g_KorvaselMultiplierTable[grade]);
  field.pressTick = clock.tick;
  field.pressBeatIndex = clock.beatIndex;
  if (grade > 10) {
    field.goodPressEffect = 1;
    field.goodPressFrames = 0;
    field.goodPressTick = clock.tick;
    field.goodPressBeat = clock.beatIndex;
  }
}

void ResetMultiplier(PlayField& field) {
  field.korvaselMultiplier = 1.0f;
  field.gradedPresses = 0;
}

void ClearPressRecord(PlayField& field) {
  field.pressTick = -1;
  field.pressBeatIndex = 0;
}

void RestartBeatCount(PlayField& field) {
  const BeatClock& clock = g_BeatClockSnapshot;
  field.beatsWaited = clock.tick <= 480 ? 0 : -1;
  field.waitBeatId[0] = clock.bar;
  field.waitBeatId[1] = clock.beatInBar;
}

namespace {

// True once per new beat: bar or beat in bar changed since last seen.
bool TakeNewBeat(PlayField& field) {
  const BeatClock& clock = g_BeatClockSnapshot;
  if (clock.bar == field.waitBeatId[0] && clock.beatInBar == field.waitBeatId[1]) return false;
  field.waitBeatId[0] = clock.bar;
  field.waitBeatId[1] = clock.beatInBar;
  return true;
}

// =================================================================================
// Evaluation after a landing or a fall
// =================================================================================

// Statistics of the erase carried out last (the live stats still hold it).
void CountLastErase(PlayField& field) {
  const int32_t erased = field.eraseStats.erasedCount;
  field.totalErased += erased;
  ReportRuleEvent(RuleEvent::EraseCounted, field, erased);
  PlayerDataBlock* data = SideDataBlock(field);
  if (data != nullptr && erased > 0 && static_cast<uint32_t>(erased) > data->GetValue(kCounterMostErased)) {
    data->SetValue(kCounterMostErased, static_cast<uint32_t>(erased));
  }
}

void PlayKorvaselSounds(const PlayField& field) {
  for (int32_t n : kKorvaselSounds) PlaySePan(n, field.pan);
}

// A chain step whose evaluation falls on a beat fires at once, without score or attack.
void FireOnBeat(PlayField& field) {
  MakeGroupLabels(field);
  field.korvaselActive = 1;
  PlayKorvaselSounds(field);
  SetFieldState(field, kFieldKorvasel);
  StartKorvaselEffects(field);
  UpdateGroupStates(field);
}

}  // namespace

void EvaluateAfterLanding(PlayField& field) {
  PrepareEvaluation(field, EvalClear::All);
  const bool erasedNow = MarkErasures(field);
  CountLastErase(field);
  if (erasedNow) {
    ReportRuleEvent(RuleEvent::EraseFound, field);
    CopyBackEvaluation(field, CopyBack::Full);
    ClearGroupWorkArea(field);
    const int32_t step = g_BeatClockSnapshot.newStep;
    if (field.chainCount != 0 && step >= 0 && step % 4 == 0) {
      FireOnBeat(field);
    } else {
      SetFieldState(field, kFieldErasePending);
      UpdateGroupStates(field);
    }
    return;
  }
  CopyBackEvaluation(field, CopyBack::GroupsOnly);
  for (auto& row : field.cells) {
    for (FieldCell& c : row) c.freshGroup = 0;
  }
  ClearGroupWorkArea(field);
  field.chainCount = 0;
  SetFieldState(field, kFieldControl);
  ReportRuleEvent(RuleEvent::BackToControl, field);
  ResetMultiplier(field);
  UpdateGroupStates(field);
}

// =================================================================================
// The Korvasel
// =================================================================================

namespace {

void FireKorvasel(PlayField& field) {
  RestartBeatCount(field);
  ScoreKorvasel(field);
  StartKorvaselEffects(field);
  MakeGroupLabels(field);
  field.korvaselActive = 1;
  PlayKorvaselSounds(field);
  PlaySePan(kKorvaselCallFirst + RandomInt(3), field.pan);
  SetFieldState(field, kFieldKorvasel);
}

// The clear is done: the attack is added, the character reacts, the survivors fall.
void FinishKorvasel(PlayField& field) {
  AddAttack(field, field.eraseStats.attackAmount);
  ReportRuleEvent(RuleEvent::KorvaselDone, field);
  StartMarkedFalls(field);
}

// After the fall: the next chain step is evaluated, with the touched jewels as its
// fresh groups.
void NextChainStep(PlayField& field) {
  UpdateColumnHeights(field);
  field.korvaselFrames = 0;
  field.korvaselDone = 0;
  field.korvaselActive = 0;
  for (int32_t r = 0; r < UsedRows(field); ++r) {
    for (int32_t col = 0; col < UsedColumns(field); ++col) {
      FieldCell& c = field.cells[r][col];
      c.freshGroup = c.touched;
      c.erased = c.obstacleHit = c.touched = c.falls = 0;
      c.fallRow = c.fallColumn = c.fallOrder = 0;
    }
  }
  ++field.chainCount;
  if (field.chainCount > field.maxChain) {
    field.maxChain = field.chainCount;
    PlayerDataBlock* data = SideDataBlock(field);
    if (data != nullptr && static_cast<uint32_t>(field.maxChain) > data->GetValue(kCounterLongestChain)) {
      data->SetValue(kCounterLongestChain, static_cast<uint32_t>(field.maxChain));
    }
  }
  EvaluateAfterLanding(field);
}

}  // namespace

// =================================================================================
// Per-frame chain step
// =================================================================================

void UpdateChain(PlayField& field) {
  ++field.stateFrames;
  // The step is chosen by the state the frame began in; a state entered on the way
  // waits for the next frame.
  switch (field.fieldState) {
    case kFieldErasePending:
      if (TakeNewBeat(field)) ++field.beatsWaited;
      if (field.triplet.landingBusy == 0 && field.drop.dropActive == 0 && field.beatsWaited > kBeatsBeforeKorvasel) {
        FireKorvasel(field);
      }
      break;
    case kFieldKorvasel:
      if (field.korvaselDone != 0) FinishKorvasel(field);
      break;
    case kFieldAfterFall: NextChainStep(field); break;
    default: break;
  }
  // A jewel standing over a gap falls in any state but while jewels already fall.
  if (field.fieldState != kFieldFalling && PlanGravityFalls(field)) {
    StartMarkedFalls(field);
    SetFieldState(field, kFieldFalling);
  }
}
