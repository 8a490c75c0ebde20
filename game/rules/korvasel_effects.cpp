// Korvasel effects and the beat displays; see korvasel_effects.h.
//
// Index:
//   the Korvasel's start
//   gather effects
//   erase effects and breaking obstacles
//   beat lane
//   beat display cycle
#include "game/rules/korvasel_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/beat_clock.h"
#include "engine/random.h"
#include "game/rules/rule_events.h"
#include "game/rules/triplet.h"
#include "netclient/player_data_block.h"

// Turns the erase marks on a board into timed effects and drives two beat displays.
// StartKorvaselEffects reads the marks and group ids in field.cells and fills three pools of the
// field: gather, erase and breaking records. The update functions then step those records, and
// each kind begins only once field.fieldState allows it. The beat lanes and the display cycle
// stand apart from this: both follow the shared beat clock snapshot, and a lane stays idle until
// ResetBeatLane has queued its marks.
BeatLane g_BeatLanes[2];

namespace {

constexpr int32_t kGatherMaxStrength = 8;

}  // namespace

// =================================================================================
// The Korvasel's start
// =================================================================================

void StartKorvaselEffects(PlayField& field) {
  field.animTrigger = 2;
  // The group ids, erased marks and groupsFound must already be copied back to the field. The
  // attack amount must be set after that copy, because CopyBackEvaluation replaces the whole of
  // eraseStats.
  SpawnGatherEffect(field, GatherTarget(field), field.eraseStats.attackAmount, field.korvaselLevel >= kGradePerfect);
  PlayerDataBlock* data = SideDataBlock(field);
  for (int32_t r = 0; r < kBoardRows; ++r) {
    for (int32_t col = 0; col < kBoardColumns; ++col) {
      FieldCell& c = field.cells[r][col];
      if (c.erased == 0) continue;
      // When the effect pool is full only the effect is lost; the cell still turns to erasing and
      // is still counted.
      SpawnEraseEffect(field, r, col);
      c.cellAge = 0;
      c.cellState = kCellErasing;
      if (data != nullptr) data->AddValue(kCounterErasedJewels, 1);
    }
  }
  // Old marks go first, since MarkBreakingObstacle skips a cell that already has an active record.
  field.breakingObstacles.Clear();
  for (int32_t r = 0; r < kBoardRows; ++r) {
    for (int32_t col = 0; col < kBoardColumns; ++col) {
      const FieldCell& c = field.cells[r][col];
      if (c.obstacleHit != 0 && c.erased == 0) MarkBreakingObstacle(field, r, col);
    }
  }
}

// =================================================================================
// Gather effects
// =================================================================================

int32_t CollectGroupCells(const PlayField& field, int32_t groupId, int32_t (&rows)[kBoardCells],
                          int32_t (&columns)[kBoardCells]) {
  // Each cell is visited at most once, so arrays of kBoardCells are enough. The order matters:
  // entry 0 is the group's first cell, which GatherGroupMembers uses as the gather point, and
  // FindGroupCell must scan the same way to name the same cell.
  int32_t count = 0;
  for (int32_t r = 0; r < UsedRows(field); ++r) {
    for (int32_t col = UsedColumns(field) - 1; col >= 0; --col) {
      if (field.cells[r][col].groupId != groupId) continue;
      rows[count] = r;
      columns[count] = col;
      ++count;
    }
  }
  return count;
}

bool FindGroupCell(const PlayField& field, int32_t groupId, int32_t& row, int32_t& column) {
  for (int32_t r = 0; r < UsedRows(field); ++r) {
    for (int32_t col = UsedColumns(field) - 1; col >= 0; --col) {
      if (field.cells[r][col].groupId != groupId) continue;
      row = r;
      column = col;
      return true;
    }
  }
  // Row and column keep the caller's values in this case.
  return false;
}

namespace {

// Enters an erased group into the effect: every member flies along an L to the
// group's gather point, the centre of its first cell. False when the group is not erased.
bool GatherGroupMembers(const PlayField& field, GatherEffect& g, int32_t groupId) {
  int32_t rows[kBoardCells], columns[kBoardCells];
  const int32_t count = CollectGroupCells(field, groupId, rows, columns);
  // Testing one cell is enough: MarkErasures decides by group size, which all members of a group
  // share.
  if (count == 0 || field.cells[rows[0]][columns[0]].erased == 0) return false;
  const PointF point = CellCentre(field, rows[0], columns[0]);
  for (int32_t m = 0; m < count; ++m) {
    // The slot is the cell's own board index, so members of different groups never share one.
    GatherMember& member = g.members[rows[m] * kBoardColumns + columns[m]];
    member.used = 1;
    member.groupId = groupId;
    member.centre = CellCentre(field, rows[m], columns[m]);
    member.colour = field.cells[rows[m]][columns[m]].colour;
    // The bend of the L: along the shorter way first.
    const bool columnNearer = std::abs(columns[m] - columns[0]) < std::abs(rows[m] - rows[0]);
    // With the first cell at row 2, column 5, a member at row 4, column 4 is 1 column and 2 rows
    // away: it moves sideways to the point's x, then vertically. On a tie it moves vertically
    // first.
    member.corner = columnNearer ? PointF{point.x, member.centre.y} : PointF{member.centre.x, point.y};
  }
  g.groups[groupId] = {1, point, RandomInt(3600)};
  return true;
}

// The path from the start to the target: a straight line swung sideways by a half sine
// wave of a random amplitude up to 35% of its length.
void PlanGatherPath(const PlayField& field, GatherEffect& g) {
  const float dx = g.target.x - g.start.x;
  const float dy = g.target.y - g.start.y;
  const float distance = std::sqrt(dx * dx + dy * dy);
  // One point per cell size of distance: 600 pixels with 40-pixel cells give 15 points. The lower
  // bound of 10 also keeps the division by pathCount - 1 below away from zero.
  g.pathCount = std::clamp(static_cast<int32_t>(distance / field.cellSize), 10, kGatherPathPoints);
  const float swing = static_cast<float>(RandomInt(70) - 35) / 100.0f * distance;
  // A unit vector at right angles to the straight line. When start and target coincide it is zero,
  // which avoids dividing by a zero distance.
  const PointF across = distance > 0.0f ? PointF{-dy / distance, dx / distance} : PointF{0.0f, 0.0f};
  for (int32_t i = 0; i < g.pathCount; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(g.pathCount - 1);
    // The sine is zero at both ends, so the swing leaves start and target in place and is widest
    // halfway. A draw of 60 over 400 pixels gives (60 - 35) / 100 * 400 = 100 pixels there.
    const float side = swing * std::sin(std::numbers::pi_v<float> * u);
    g.path[i] = {g.start.x + dx * u + across.x * side, g.start.y + dy * u + across.y * side};
  }
}

}  // namespace

void SpawnGatherEffect(PlayField& field, PointF target, int32_t strength, bool perfect) {
  GatherEffect* g = field.gatherEffects.Take();
  if (g == nullptr) return;
  bool started = false;
  const int32_t groups = std::min(field.groupsFound, kMaxGroups);
  for (int32_t id = 1; id <= groups; ++id) {
    // GatherGroupMembers must stay on the left of the ||: it has to run for every group, while
    // `started` only keeps later groups from moving the start.
    if (!GatherGroupMembers(field, *g, id) || started) continue;
    g->start = g->groups[id].point;  // the path leaves from the first erased group
    started = true;
  }
  if (!started) {
    // With no erased group the path leaves from the middle of the board.
    g->start = {(field.boardBox.left + field.boardBox.right) / 2.0f,
                (field.boardBox.top + field.boardBox.bottom) / 2.0f};
  }
  g->target = target;
  // Needs both start and target, so it comes after the group loop and the target assignment.
  PlanGatherPath(field, *g);
  g->scaleA = g->scaleB = 1.0f;
  g->strength = std::min(strength, kGatherMaxStrength);
  g->perfect = perfect ? 1 : 0;
  g->gatherState = kGatherWaiting;
  g->angle = RandomInt(360);
}

void UpdateGatherEffects(PlayField& field) {
  auto& pool = field.gatherEffects;
  if (pool.count == 0) return;
  for (GatherEffect& g : pool.entries) {
    if (g.active == 0) continue;
    if (g.gatherState == kGatherWaiting) {
      // The jewels stay put while the erase is pending; leaving that state starts the ten
      // gathering frames, then thirty of flight.
      if (field.fieldState != kFieldErasePending) g.gatherState = kGatherGathering;
    } else if (g.gatherState == kGatherGathering) {
      if (++g.gatherFrames >= 10) {
        g.gatherState = kGatherFlying;
        // Without this reset the flight would begin at 10 and last only 20 frames.
        g.gatherFrames = 0;
      }
    } else if (g.gatherState == kGatherFlying) {
      // A finished effect is freed here (it draws nothing), so that a stage of a
      // hundred Korvasels never finds the pool full.
      if (++g.gatherFrames >= 30) pool.Free(g);
    }
  }
}

// =================================================================================
// Erase effects and breaking obstacles
// =================================================================================

void SpawnEraseEffect(PlayField& field, int32_t row, int32_t column) {
  EraseEffect* e = field.eraseEffects.Take();
  if (e == nullptr) return;
  // Only the cell is set here, so the frame count and the started flag rely on the pool handing
  // out a cleared entry.
  e->row = row;
  e->column = column;
}

void UpdateEraseEffects(PlayField& field) {
  auto& pool = field.eraseEffects;
  if (pool.count == 0) return;
  // Runs only while at least one erase effect is alive, so the clear's frame count stops with the
  // last of them.
  if (field.korvaselActive != 0) ++field.korvaselFrames;
  field.korvaselDone = 1;
  for (EraseEffect& e : pool.entries) {
    if (e.active == 0) continue;
    if (e.started != 0) {
      // The update that sets `started` does not count a frame; the thirtieth one after it frees
      // the effect.
      if (++e.frames > 29) pool.Free(e);
    } else if (field.fieldState == kFieldKorvasel) {
      e.started = 1;
    }
  }
}

void MarkBreakingObstacle(PlayField& field, int32_t row, int32_t column) {
  if (!IsInsideArray(row, column)) return;
  auto& pool = field.breakingObstacles;
  // An obstacle beside several erased jewels may be marked again; one record per cell is enough.
  for (const BreakingObstacle& b : pool.entries) {
    if (b.active != 0 && b.row == row && b.column == column) return;
  }
  BreakingObstacle* b = pool.Take();
  // With the pool full the cell keeps its state and gets no record, so UpdateBreakingObstacles
  // will not clear it.
  if (b == nullptr) return;
  b->row = row;
  b->column = column;
  const PointF centre = CellCentre(field, row, column);
  b->x = centre.x;
  b->y = centre.y;
  std::fill(std::begin(b->scale), std::end(b->scale), 1.0f);
  field.cells[row][column].cellState = kCellBreaking;
}

bool UpdateBreakingObstacles(PlayField& field) {
  auto& pool = field.breakingObstacles;
  if (pool.count == 0 || field.fieldState == kFieldErasePending) return false;
  bool cleared = false;
  for (BreakingObstacle& b : pool.entries) {
    if (b.active == 0) continue;
    ++b.frames;
    // The whole cell is emptied, not just its obstacle flag. Row and column were checked when the
    // record was made, and they are read before the record is freed.
    field.cells[b.row][b.column] = FieldCell{};
    pool.Free(b);
    cleared = true;
  }
  return cleared;
}

// =================================================================================
// Beat lane
// =================================================================================

namespace {

constexpr float kLaneBaseX[2] = {96.0f, 1120.0f};
constexpr float kLaneSlotWidth = 16.0f;
constexpr float kLaneImageOffset[5] = {40.0f, 40.0f, 40.0f, 40.0f, 50.0f};
constexpr float kLaneBeatHeight = 180.0f;
// About 4.71 beats of 960 ticks; at 180 pixels a beat that is a height of 848 before the image
// offset.
constexpr float kLaneLastPosition = 4522.6665f;

float MarkHeight(const LaneMark& mark) {
  const int32_t image = std::clamp(mark.image - kLaneFirstImage, 0, 4);
  // The cast keeps the fraction of a beat: position 480 is half a beat, so 90 pixels, less 40 for
  // the first four images or 50 for the last.
  return static_cast<float>(mark.position) / kTicksPerBeat * kLaneBeatHeight - kLaneImageOffset[image];
}

LaneMark MakeMark(int32_t side, int32_t slot, int32_t beats) {
  LaneMark mark{};
  // Position and y stay zero here; ResetBeatLane or the loop at the end of UpdateBeatLane fills
  // them.
  mark.slot = slot;
  mark.x = kLaneBaseX[side] + kLaneSlotWidth * static_cast<float>(slot);
  mark.image = kLaneFirstImage + RandomInt(5);
  mark.beats = beats;
  mark.kind = 4;
  return mark;
}

}  // namespace

void ClearBeatLane(int32_t side) {
  if (side < 0 || side > 1) return;
  // This also sets lastBeatIndex to 0, so the first update that sees another index moves the marks
  // on by a beat.
  g_BeatLanes[side] = BeatLane{};
}

void ResetBeatLane(int32_t side) {
  if (side < 0 || side > 1) return;
  ClearBeatLane(side);
  BeatLane& lane = g_BeatLanes[side];
  for (int32_t k = 0; k < kLaneMarks; ++k) {
    LaneMark mark = MakeMark(side, k, -k);
    mark.position = -kTicksPerBeat * k;
    mark.y = MarkHeight(mark);
    lane.marks[lane.count++] = mark;
  }
}

void UpdateBeatLane(PlayField& field) {
  if (field.side < 0 || field.side > 1) return;
  BeatLane& lane = g_BeatLanes[field.side];
  if (lane.count == 0) return;  // before the ready count-down there is no lane
  const BeatClock& clock = g_BeatClockSnapshot;
  if (clock.beatIndex != lane.lastBeatIndex) {
    lane.lastBeatIndex = clock.beatIndex;
    // A changed index adds one beat, however far the index has jumped since the last frame.
    for (int32_t i = 0; i < lane.count; ++i) ++lane.marks[i].beats;
  }
  // Tests the position of the previous update. The first mark leaves when its beats are 4 and the
  // tick passes 682; the others then stand at 3, 2, 1 and 0, so the new mark's -1 keeps the
  // spacing even.
  if (static_cast<float>(lane.marks[0].position) > kLaneLastPosition) {
    const int32_t lastSlot = lane.marks[lane.count - 1].slot;
    // The ranges overlap, which std::copy allows because the destination begins before the source.
    std::copy(lane.marks + 1, lane.marks + lane.count, lane.marks);
    // The direction changes only at the ends and otherwise carries over in the field. After the
    // initial slots 0 to 4 the new marks take 3, 2, 1, 0, 1, 2, 3, 2 and so on.
    if (lastSlot > 2) field.laneDirection = -1;
    if (lastSlot < 1) field.laneDirection = 1;
    lane.marks[lane.count - 1] = MakeMark(field.side, lastSlot + field.laneDirection, -1);
  }
  for (int32_t i = 0; i < lane.count; ++i) {
    LaneMark& mark = lane.marks[i];
    // Computed afresh from beats and tick, so no drift builds up: 2 beats and tick 959 give 2879,
    // and the next beat at tick 0 gives 2880.
    mark.position = mark.beats * kTicksPerBeat + clock.tick;
    mark.y = MarkHeight(mark);
  }
}

// =================================================================================
// Beat display cycle
// =================================================================================

namespace {

constexpr int32_t kCycleStepSeconds[3] = {2, 5, 1};

}  // namespace

void UpdateBeatDisplay() {
  BeatDisplayCycle& d = g_BeatDisplay;
  const int32_t tick = g_BeatClockSnapshot.tick;
  // A tick lower than last frame's means the clock has passed into a new beat. This relies on
  // lastTick being stored at the very end.
  const bool beatBoundary = tick < d.lastTick;
  ++d.frames;
  if (d.phase == 0) {
    // Nothing counts until the first half beat.
    d.frames = 0;
    if (tick >= 480) {
      d.phase = 1;
      d.rememberedTick = tick;
    }
  } else if (d.phase == 1) {
    if (tick < d.rememberedTick) {
      d.phase = 2;
    } else {
      d.value = tick - d.rememberedTick;
    }
  } else {
    // Twice as fast, wrapping round the beat: a tick early in the beat gives a negative
    // difference, which counts from the top of the range.
    if (beatBoundary) {
      d.phase = 1;
    } else {
      // With a remembered tick of 500, tick 100 gives 200 - 500 = -300, which becomes 660; tick
      // 800 gives 1100, which becomes 140. Adding kTicksPerBeat is needed because % keeps the sign
      // of a negative number.
      d.value = ((2 * tick - d.rememberedTick) % kTicksPerBeat + kTicksPerBeat) % kTicksPerBeat;
    }
  }
  // Both cycle states wait for their minimum time and then for a beat boundary, so changes fall on
  // the beat. The tempo stays for at least 300 frames, the three caption steps for at least 120,
  // 300 and 60.
  if (d.cycleState == 0) {
    if (d.frames > 299 && beatBoundary) {
      d.cycleState = 1;
      d.changed = 1;
      d.frames = 0;
    }
  } else if (d.frames >= kCycleStepSeconds[d.step] * 60 && beatBoundary) {
    d.frames = 0;
    // Going back to step 0 keeps the index inside kCycleStepSeconds. Moving between caption steps
    // does not set `changed`; only leaving the cycle does.
    if (++d.step > 2) {
      d.changed = 1;
      d.cycleState = 0;
      d.step = 0;
    }
  }
  d.lastTick = tick;
}
