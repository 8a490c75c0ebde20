// Obstacles and attacks; see obstacles.h.
//
// Index:
//   adding and sending an attack
//   the per-frame attack update: cancel, throw, drop start, shown counters
//   spawning a drop
//   the falling obstacles
#include "game/rules/obstacles.h"

#include <algorithm>
#include <type_traits>

#include "engine/dev_settings.h"
#include "engine/sound.h"
#include "game/rules/field_pools.h"
#include "game/rules/matching.h"
#include "game/rules/play_field.h"
#include "game/rules/rule_events.h"
#include "game/rules/triplet.h"

namespace {

enum : int32_t {
  kSeAttackArrives = 49,
  kSeDropSmall = 26,   // the first landing of a drop of fewer than 8
  kSeDropMiddle = 25,  // fewer than 21
  kSeDropLarge = 24,
};

// attackShow
enum : int32_t { kShowNone = 0, kShowAttackMet = 1, kShowAttacking = 3, kShowWaiting = 4 };

// The attack levels 0..5, one per threshold of the developer settings.
constexpr int32_t kAttackLevels = 6;
static_assert(std::extent_v<std::remove_reference_t<decltype(g_JammerThresholds)>> == kAttackLevels);

constexpr int32_t kBlinkFrames = 30;
constexpr int32_t kMeterFlashLength = 30;
constexpr int32_t kFirstRowWait = 15;
constexpr int32_t kRowWaitStep = 3;
constexpr int32_t kFallPerFrame = 5760;  // 0.6 of a cell

// The colours the obstacles of this field's ring may take; never 0 (a field before its
// set-up has no colours yet).
int32_t ObstacleColourCount(const PlayField& field) { return std::max(1, g_ColourCount + field.colourLevel); }

}  // namespace

// =================================================================================
// Adding and sending an attack
// =================================================================================

void AddAttack(PlayField& field, int32_t amount) {
  if (IsLessonGuiding()) return;
  AttackBlock& a = field.attack;
  if (a.incomingObstacles > 0) {
    if (amount < a.incomingObstacles) {
      a.incomingObstacles -= amount;
    } else {
      a.pendingAttack += amount - a.incomingObstacles;
      a.incomingObstacles = 0;
    }
    return;
  }
  a.pendingAttack += amount;
}

void SendAttack(PlayField& from, PlayField& to, int32_t amount) {
  from.attack.pendingAttack -= amount;
  from.attack.attacking = 1;
  AttackBlock& target = to.attack;
  if (target.pendingAttack > 0) {
    if (amount < target.pendingAttack) {
      target.pendingAttack -= amount;
      return;
    }
    target.pendingAttack = 0;
  }
  target.incomingObstacles += amount;
  StartMeterFlash(to);
  PlaySePan(kSeAttackArrives, to.pan);
}

// =================================================================================
// The per-frame attack update
// =================================================================================

namespace {

void CancelMutually(AttackBlock& a) {
  if (a.incomingObstacles <= 0 || a.pendingAttack <= 0) return;
  const int32_t smaller = std::min(a.incomingObstacles, a.pendingAttack);
  a.incomingObstacles -= smaller;
  a.pendingAttack -= smaller;
}

// A landing has just started a drop (dropActive, nothing in the air yet): the first
// rows of the waiting obstacles start to fall.
void StartDrop(PlayField& field) {
  AttackBlock& a = field.attack;
  const int32_t fullDrop = field.columns * g_ObstacleDropRows;
  field.drop.dropAmount = std::min(a.incomingObstacles, fullDrop);
  field.obstacleRingPos = (field.obstacleRingPos + 1) % ObstacleColourCount(field);
  DropObstacles(field, field.drop.dropAmount);
  field.meterFlashOn = 1;
  field.meterFlashFrames = 0;
  field.meterFlashLength = kMeterFlashLength;
  ReportRuleEvent(RuleEvent::ObstaclesLand, field, field.drop.dropAmount == fullDrop ? 1 : 0);
  a.attackShow = a.incomingObstacles > 0 ? kShowWaiting : kShowNone;
}

void StepBlink(uint8_t& on, int32_t& frames) {
  if (on == 0) return;
  if (++frames > kBlinkFrames - 1) {
    on = 0;
    frames = 0;
  }
}

// The meters count towards the real amounts, faster the further off they are.
void StepIncomingShown(PlayField& field) {
  AttackBlock& a = field.attack;
  const int32_t columns = field.columns;
  const int32_t d = a.incomingShown - a.incomingObstacles;
  if (d == 0) return;
  a.incomingBlink = 1;
  a.incomingBlinkFrames = 0;
  if (d >= 9 * columns) {
    a.incomingShown -= 3 * columns;
  } else if (d >= 2 * columns) {
    a.incomingShown -= columns;
  } else if (d >= 1) {
    a.incomingShown -= 1;
  } else if (d >= -10) {
    a.incomingShown += 1;
  } else if (d >= -50) {
    a.incomingShown += 5;
  } else {
    a.incomingShown += 10;
  }
}

void StepPendingShown(PlayField& field) {
  AttackBlock& a = field.attack;
  const int32_t d = a.pendingShown - a.pendingAttack;
  if (d == 0) return;
  a.pendingBlink = 1;
  a.pendingBlinkFrames = 0;
  if (d >= 999) a.pendingShown -= 100;  // and the next step as well
  if (d >= field.columns) {
    a.pendingShown -= field.columns;
  } else if (d >= 1) {
    a.pendingShown -= 1;
  } else if (d >= -10) {
    a.pendingShown += 1;
  } else if (d >= -100) {
    a.pendingShown += 10;
  } else {
    a.pendingShown += 100;
  }
}

}  // namespace

void UpdateAttack(PlayField& field) {
  AttackBlock& a = field.attack;
  CancelMutually(a);
  ReportRuleEvent(RuleEvent::AttackStep, field);  // the character's throw and its sounds
  a.attacking = 0;
  if (a.incomingObstacles == 0 && a.pendingAttack == 0) a.attackShow = kShowNone;
  if (a.pendingAttack <= 0 && a.incomingObstacles > 0) {
    if (field.drop.dropActive == 0 || field.drop.dropLiveCount > 0) {
      a.attackShow = kShowWaiting;
    } else {
      StartDrop(field);
    }
  }
  if (a.pendingAttack > 0) {
    a.attacking = 1;
    field.attackThrowCount = 0;
    field.animTrigger = 3;
    const bool targetAttacking = a.attackTarget >= 0 && a.attackTarget < kPlayFieldSlots &&
                                 g_PlayFields[a.attackTarget].attack.attacking != 0;
    a.attackShow = targetAttacking ? kShowAttackMet : kShowAttacking;
  }
  StepBlink(a.incomingBlink, a.incomingBlinkFrames);
  StepBlink(a.pendingBlink, a.pendingBlinkFrames);
  if (g_PlayStateFrames % 2 != 0) {
    StepIncomingShown(field);
    StepPendingShown(field);
  }
}

int32_t PendingAttackLevel(const PlayField& field) {
  for (int32_t i = 0; i < kAttackLevels; ++i) {
    if (field.attack.pendingAttack >= g_JammerThresholds[i]) return i;
  }
  return kAttackLevels - 1;
}

int32_t IncomingLevel(const PlayField& field) {
  for (int32_t i = 0; i < kAttackLevels; ++i) {
    if (field.attack.incomingObstacles >= g_JammerThresholds[i]) return i;
  }
  return kAttackLevels - 1;
}

// =================================================================================
// Spawning a drop
// =================================================================================

void DropObstacles(PlayField& field, int32_t n) {
  const int32_t columns = std::max(1, field.columns);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t row = i / columns;
    SpawnObstacle(field, row, row * kRowWaitStep + kFirstRowWait);
  }
  field.attack.incomingObstacles -= n;
}

void SpawnObstacle(PlayField& field, int32_t rowOffset, int32_t delay) {
  ObstacleDropBlock& drop = field.drop;
  FallingObstacle* entry = nullptr;
  for (FallingObstacle& o : drop.obstacles) {
    if (o.active == 0) {
      entry = &o;
      break;
    }
  }
  if (entry == nullptr) return;
  const int32_t column = NextScatterColumn(field);
  const int32_t targetRow = field.columnHeights[column] + rowOffset;
  if (targetRow >= UsedRows(field)) return;
  const int32_t ring = std::clamp(field.colourLevel, 0, kPieceRings - 1);
  *entry = FallingObstacle{};
  entry->delay = -delay;
  entry->colour =
      (field.obstacleColours[ring][field.obstacleReadPos & (kObstacleColourEntries - 1)] + field.obstacleRingPos) %
      ObstacleColourCount(field);
  field.obstacleReadPos = (field.obstacleReadPos + 1) & (kObstacleColourEntries - 1);
  const int32_t startRow = field.rows + rowOffset;
  entry->startPosY = entry->posY = startRow * kCellUnits;
  entry->targetPosY = targetRow * kCellUnits;
  const PointF start = CellCentre(field, startRow, column);
  const PointF target = CellCentre(field, targetRow, column);
  entry->startX = entry->targetX = entry->drawX = start.x;
  entry->startY = entry->drawY = start.y;
  entry->targetY = target.y;
  entry->targetRow = targetRow;
  entry->column = column;
  entry->rowOffset = rowOffset;
  entry->active = 1;
  ++drop.dropLiveCount;
}

// =================================================================================
// The falling obstacles
// =================================================================================

namespace {

bool IsBusy(const PlayField& field) {
  return field.fieldState == kFieldKorvasel || field.fieldState == kFieldFalling || field.fieldState == kFieldAfterFall;
}

// The obstacle lands on its cell (a target above the board loses it), the ones above
// it in its column close up, and the field bumps.
void LandObstacle(PlayField& field, FallingObstacle& o) {
  ObstacleDropBlock& drop = field.drop;
  if (IsInsideUsed(field, o.targetRow, o.column)) {
    FieldCell& cell = field.cells[o.targetRow][o.column];
    cell = FieldCell{};
    cell.colour = o.colour;
    cell.isObstacle = 1;
    cell.occupied = 1;
    cell.cellState = kCellSettled;
  }
  if (drop.dropSoundPlayed == 0) {
    drop.dropSoundPlayed = 1;
    const int32_t sound = drop.dropAmount < 8 ? kSeDropSmall : drop.dropAmount < 21 ? kSeDropMiddle : kSeDropLarge;
    PlaySePan(sound, field.pan);
  }
  for (FallingObstacle& other : drop.obstacles) {
    if (&other != &o && other.active != 0 && other.column == o.column && other.rowOffset > o.rowOffset) {
      --other.rowOffset;
    }
  }
  o = FallingObstacle{};
  --drop.dropLiveCount;
  UpdateColumnHeights(field);
  if (field.bumpPhase == 0) field.bumpRequest = 1;
}

// Moves one obstacle; true when it landed.
bool MoveObstacle(PlayField& field, FallingObstacle& o) {
  o.targetRow = field.columnHeights[o.column] + o.rowOffset;
  o.targetPosY = o.targetRow * kCellUnits;
  o.posY -= kFallPerFrame;
  if (IsBusy(field) || o.posY > o.targetPosY) {
    // While the field is busy the obstacle keeps its time but is shown resting on its
    // target, never inside the jewels below it.
    const int32_t shownPosY = std::max(o.posY, o.targetPosY);
    o.drawY = field.boardBox.bottom - (static_cast<float>(shownPosY) / kCellUnits + 0.5f) * field.cellSize;
    return false;
  }
  LandObstacle(field, o);
  return true;
}

// Obstacles that landed next to jewels of a pending erase break with them.
void MarkAfterLanding(PlayField& field) {
  PrepareEvaluation(field, EvalClear::Keep);
  BreakAdjacentObstacles(field);
  PlanFallsAfterErase(field);
  CopyBackCells(field, CopyBack::Full);
}

void FinishDrop(PlayField& field) {
  PrepareEvaluation(field, EvalClear::All);
  CopyBackCells(field, CopyBack::GroupsOnly);
  field.drop.dropFinished = 1;
  ResetObstacleDrop(field);
  field.triplet.tripletFrames = 0;
  field.triplet.tripletState = kTripletWaitDrop;
}

}  // namespace

void UpdateObstacleDrop(PlayField& field) {
  ObstacleDropBlock& drop = field.drop;
  ++drop.dropFrames;
  if (drop.dropActive == 0) return;
  bool landed = false;
  for (FallingObstacle& o : drop.obstacles) {
    if (o.active == 0 || ++o.delay < 0) continue;
    landed |= MoveObstacle(field, o);
  }
  if (landed) MarkAfterLanding(field);
  if (drop.dropLiveCount == 0) FinishDrop(field);
}

void ResetObstacleDrop(PlayField& field) {
  const int32_t scatter = field.drop.scatterCounter;
  field.drop = ObstacleDropBlock{};
  field.drop.scatterCounter = scatter;
}
