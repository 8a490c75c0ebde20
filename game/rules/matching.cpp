// Matching, erasing and falling; see matching.h.
//
// Index:
//   labelling
//   erasures and fall plans
//   copy back, heights, gravity
//   falling jewels
#include "game/rules/matching.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/beat_clock.h"
#include "game/rules/play_field.h"
#include "game/rules/rule_events.h"

namespace {

// Finds groups of same-coloured jewels, marks what they erase and carries the remaining jewels
// down. PrepareEvaluation copies the board into field.work and labels the copy, and MarkErasures
// adds erase, obstacle and fall marks there; the live board sees none of this until a copy back.
// StartMarkedFalls then lifts the marked cells into the falling pool, and UpdateFallingJewels
// lands them and moves the field to kFieldAfterFall. PlanGravityFalls is the exception, as it
// plans directly on the live cells. Row 0 is the bottom, and the top used row takes no part in
// matching.
constexpr int CellIndex(int32_t row, int32_t column) { return row * kBoardColumns + column; }

// The rows of the matching area: everything but the top row.
int32_t MatchRows(const PlayField& field) { return std::max(0, UsedRows(field) - 1); }

}  // namespace

// =================================================================================
// Labelling
// =================================================================================

void ClearGroupWorkArea(PlayField& field) {
  // Covers only the tables and counts of the flood fill; the working cells and statistics are left
  // alone.
  WorkingEvaluation& w = field.work;
  std::memset(w.groups, 0, sizeof w.groups);
  std::memset(w.stack, 0, sizeof w.stack);
  std::memset(w.members, 0, sizeof w.members);
  w.stackCount = 0;
  w.memberCount = 0;
}

void PrepareEvaluation(PlayField& field, EvalClear clear) {
  WorkingEvaluation& w = field.work;
  if (clear == EvalClear::All) {
    ClearGroupWorkArea(field);
    w.workStats = EraseStats{};
  }
  // MarkErasures later numbers its chain step from this copy, not from the field's live count.
  w.groupChain = field.chainCount;
  w.groupLevel = field.korvaselLevel;
  // Must be zero before LabelGroups, which does not reset it: FillGroup raises it to number the
  // groups, so the first one gets id 1.
  w.workGroupsFound = 0;
  std::memcpy(w.workCells, field.cells, sizeof w.workCells);
  LabelGroups(field);
}

namespace {

// Links of a working jewel to same-coloured jewels inside the matching area.
uint32_t JewelLinks(const PlayField& field, int32_t row, int32_t column) {
  // The caller has already ruled out empty cells, obstacles and the top row for the cell itself,
  // so only the neighbours are tested. Links are mutual: if one jewel links up to another, that
  // one links down to it.
  const auto& c = field.work.workCells;
  const FieldCell& self = c[row][column];
  auto same = [&](int32_t r, int32_t col) {
    const FieldCell& n = c[r][col];
    return n.occupied != 0 && n.isObstacle == 0 && n.colour == self.colour;
  };
  uint32_t links = 0;
  if (row + 1 < MatchRows(field) && same(row + 1, column)) links |= kLinkUp;
  if (column + 1 < UsedColumns(field) && same(row, column + 1)) links |= kLinkRight;
  if (row > 0 && same(row - 1, column)) links |= kLinkDown;
  if (column > 0 && same(row, column - 1)) links |= kLinkLeft;
  return links;
}

// One group by flood fill from `start`; every member is marked done with the group's
// size and id.
void FillGroup(PlayField& field, int start) {
  // A depth-first fill with its own stack. A cell stays on the stack until a pass over its links
  // pushes nothing. For three jewels in a row, the first pushes the second and the second pushes
  // the third; then all three are popped and memberCount is 3.
  WorkingEvaluation& w = field.work;
  static constexpr uint32_t kBits[4] = {kLinkUp, kLinkRight, kLinkDown, kLinkLeft};
  static constexpr int kStep[4] = {kBoardColumns, 1, -kBoardColumns, -1};
  static constexpr uint32_t kBack[4] = {kLinkDown, kLinkLeft, kLinkUp, kLinkRight};
  w.stackCount = 0;
  w.memberCount = 0;
  w.stack[w.stackCount++] = start;
  w.members[w.memberCount++] = start;
  // Cells are marked visited when pushed, not when popped, so each enters the stack and the member
  // list at most once and neither outgrows the number of cells.
  w.groups[start].visited = 1;
  while (w.stackCount > 0) {
    const int top = w.stack[w.stackCount - 1];
    bool pushed = false;
    for (int d = 0; d < 4; ++d) {
      if ((w.groups[top].links & kBits[d]) == 0) continue;
      const int n = top + kStep[d];
      if (w.groups[n].visited == 0) {
        w.stack[w.stackCount++] = n;
        w.members[w.memberCount++] = n;
        w.groups[n].visited = 1;
        // Removes the link back to the cell it was reached from, which needs no second look.
        w.groups[n].links &= ~kBack[d];
        pushed = true;
      }
      w.groups[top].links &= ~kBits[d];
    }
    if (!pushed) --w.stackCount;
  }
  ++w.workGroupsFound;
  bool fresh = false;
  for (int m = 0; m < w.memberCount; ++m) {
    // The size is known only when the fill has ended, hence a separate pass. The done mark keeps
    // LabelGroups from filling the same group again from another member.
    GroupEntry& g = w.groups[w.members[m]];
    g.groupSize = w.memberCount;
    g.groupId = w.workGroupsFound;
    g.done = 1;
    if (w.workCells[w.members[m] / kBoardColumns][w.members[m] % kBoardColumns].freshGroup != 0) fresh = true;
  }
  // One fresh member makes the whole group fresh, so the flag needs a second pass once all members
  // have been read.
  if (fresh) {
    for (int m = 0; m < w.memberCount; ++m) w.groups[w.members[m]].hasFresh = 1;
  }
}

}  // namespace

void LabelGroups(PlayField& field) {
  WorkingEvaluation& w = field.work;
  const int32_t rows = UsedRows(field);
  const int32_t matchRows = MatchRows(field);
  const int32_t columns = UsedColumns(field);
  // Every cell's entry starts afresh, so a cell that joins no group reads as a single.
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t col = 0; col < columns; ++col) {
      const FieldCell& cell = w.workCells[r][col];
      GroupEntry& g = w.groups[CellIndex(r, col)];
      g = GroupEntry{};
      if (r >= matchRows) {
        g.visited = g.done = 1;
        // A jewel in the top row counts as a single, whatever colours lie beside or below it.
        g.groupSize = cell.occupied != 0 ? 1 : 0;
      } else if (cell.occupied == 0) {
        g.visited = g.done = 1;
      } else if (cell.isObstacle != 0) {
        g.visited = g.done = 1;
        g.groupSize = 1;
      } else {
        // The links of all cells must be ready before the first fill, because FillGroup follows
        // and clears the links of neighbours that this loop may not have reached yet.
        g.links = JewelLinks(field, r, col);
        if (g.links == 0) {
          g.visited = g.done = 1;
          g.groupSize = 1;
        }
      }
    }
  }
  for (int32_t r = 0; r < matchRows; ++r) {
    for (int32_t col = 0; col < columns; ++col) {
      // The scan runs from the bottom row up and from left to right, so ids follow the order in
      // which each group's first cell is met.
      if (w.groups[CellIndex(r, col)].done == 0) FillGroup(field, CellIndex(r, col));
    }
  }
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t col = 0; col < columns; ++col) {
      const GroupEntry& g = w.groups[CellIndex(r, col)];
      FieldCell& cell = w.workCells[r][col];
      cell.groupSize = g.groupSize;
      cell.groupId = g.groupId;
      // Overwrites the flag that FillGroup reads, so it has to wait until every group is filled.
      cell.freshGroup = g.hasFresh;
    }
  }
}

// =================================================================================
// Erasures and fall plans
// =================================================================================

bool MarkErasures(PlayField& field, ErasureReports reports) {
  WorkingEvaluation& w = field.work;
  const int32_t rows = UsedRows(field);
  const int32_t columns = UsedColumns(field);
  w.workStats = EraseStats{};
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t col = 0; col < columns; ++col) {
      FieldCell& c = w.workCells[r][col];
      // Old marks are cleared before either early return, so a call that erases nothing also
      // leaves no falls or hits behind in the working cells.
      c.erased = c.obstacleHit = c.touched = c.falls = 0;
      c.fallRow = c.fallColumn = c.fallOrder = 0;
    }
  }
  if (w.workGroupsFound == 0) return false;

  EraseStats& s = w.workStats;
  bool colourSeen[kJewelColours] = {};
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t col = 0; col < columns; ++col) {
      FieldCell& c = w.workCells[r][col];
      // Pairs, singles and obstacles stay, as obstacles are labelled with size 1.
      if (c.groupSize <= 2) continue;
      c.erased = 1;
      ++s.erasedCount;
      // A colour outside the range is still erased and counted in the total, but in no colour's
      // count.
      if (c.colour >= 0 && c.colour < kJewelColours) {
        ++s.perColour[c.colour];
        colourSeen[c.colour] = true;
      }
      if (reports == ErasureReports::ToLesson) ReportRuleEvent(RuleEvent::JewelErased, field);
    }
  }
  s.colourKinds = static_cast<int32_t>(std::count(std::begin(colourSeen), std::end(colourSeen), true));
  if (s.erasedCount == 0) return false;

  // Obstacles come first, because the fall plan treats a hit obstacle as a gap just like an erased
  // jewel.
  BreakAdjacentObstacles(field);
  PlanFallsAfterErase(field);
  // 100 per jewel, and half as much again for each jewel beyond three.
  const double factor = s.erasedCount < 3 ? 1.0 : 1.0 + 0.5 * (s.erasedCount - 3);
  // Three jewels give 300, four give 400 * 1.5 = 600 and five give 500 * 2 = 1000. The count
  // covers all groups erased together, so two groups of three score as six: 600 * 2.5 = 1500.
  s.eraseValue = static_cast<int64_t>(std::trunc(s.erasedCount * 100 * factor));
  s.step = w.groupChain + 1;
  return true;
}

void BreakAdjacentObstacles(PlayField& field) {
  WorkingEvaluation& w = field.work;
  w.workStats.obstaclesBroken = 0;
  const int32_t rows = UsedRows(field);
  const int32_t columns = UsedColumns(field);
  static constexpr int kNeighbour[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};  // below, above, left, right
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t col = 0; col < columns; ++col) {
      if (w.workCells[r][col].erased == 0) continue;
      for (const auto& d : kNeighbour) {
        const int32_t nr = r + d[0];
        const int32_t nc = col + d[1];
        // The limit is all used rows, not the matching rows, so an obstacle in the top row can be
        // hit from below.
        if (nr < 0 || nr >= rows || nc < 0 || nc >= columns) continue;
        FieldCell& n = w.workCells[nr][nc];
        if (n.occupied == 0) continue;
        // Set on every occupied neighbour, erased ones included. A jewel that falls takes the mark
        // along and has it again after landing.
        n.touched = 1;
        if (n.isObstacle != 0) {
          n.obstacleHit = 1;
          ++w.workStats.obstaclesBroken;  // once per erased neighbour
        }
      }
    }
  }
}

void PlanFallsAfterErase(PlayField& field) {
  const int32_t rows = UsedRows(field);
  const int32_t columns = UsedColumns(field);
  // Each column is planned from the bottom up. With a jewel in row 0, rows 1 and 2 erased and
  // jewels in rows 3 and 4, the last two get fall rows 1 and 2 and orders 0 and 1. The order
  // restarts above every gap. A cell that was already empty opens no gap here, unlike in
  // PlanGravityFalls.
  for (int32_t col = 0; col < columns; ++col) {
    bool gap = false;
    int32_t survivors = 0;
    int32_t order = 0;
    for (int32_t r = 0; r < rows; ++r) {
      FieldCell& c = field.work.workCells[r][col];
      if (c.erased != 0 || c.obstacleHit != 0) {
        gap = true;
        order = 0;
      } else if (c.occupied != 0) {
        if (gap) {
          c.falls = 1;
          c.fallRow = survivors;
          c.fallColumn = col;
          c.fallOrder = order++;
        }
        ++survivors;
      }
    }
  }
}

// =================================================================================
// Copy back, heights, gravity
// =================================================================================

void CopyBackCells(PlayField& field, CopyBack what) {
  const WorkingEvaluation& w = field.work;
  for (int r = 0; r < kBoardRows; ++r) {
    for (int col = 0; col < kBoardColumns; ++col) {
      const FieldCell& from = w.workCells[r][col];
      FieldCell& to = field.cells[r][col];
      // Without Full, only group size and id go back, and the erase and fall marks on the board
      // stay as they are. Colour, occupation, state and age are not copied in either mode, so the
      // board's running animation is undisturbed.
      if (what == CopyBack::Full) {
        to.erased = from.erased;
        to.obstacleHit = from.obstacleHit;
        to.touched = from.touched;
        to.falls = from.falls;
        to.fallRow = from.fallRow;
        to.fallColumn = from.fallColumn;
        to.fallOrder = from.fallOrder;
        to.freshGroup = from.freshGroup;
      }
      to.groupSize = from.groupSize;
      to.groupId = from.groupId;
    }
  }
  field.groupsFound = w.workGroupsFound;
}

void CopyBackEvaluation(PlayField& field, CopyBack what) {
  CopyBackCells(field, what);
  field.eraseStats = field.work.workStats;  // the working stats never carry an attack
}

void UpdateColumnHeights(PlayField& field) {
  const int32_t rows = UsedRows(field);
  for (int32_t col = 0; col < UsedColumns(field); ++col) {
    int32_t height = 0;
    for (int32_t r = 0; r < rows; ++r) {
      // The height is that of the highest occupied cell, holes included: cells in rows 0, 1 and 4
      // give 5.
      if (field.cells[r][col].occupied != 0) height = r + 1;
    }
    field.columnHeights[col] = height;
  }
}

bool PlanGravityFalls(PlayField& field) {
  bool any = false;
  const int32_t rows = UsedRows(field);
  for (int32_t col = 0; col < UsedColumns(field); ++col) {
    bool gap = false;
    int32_t below = 0;
    int32_t order = 0;
    for (int32_t r = 0; r < rows; ++r) {
      FieldCell& c = field.cells[r][col];
      // Any empty cell opens a gap, and obstacles fall like jewels. With rows 0, 2, 3 and 5
      // occupied, row 2 goes to 1, row 3 to 2 and row 5 to 3, with orders 0, 1 and 0. Marks are
      // only set here, never cleared.
      if (c.occupied == 0) {
        gap = true;
        order = 0;
        continue;
      }
      if (gap) {
        c.falls = 1;
        c.fallRow = below;
        c.fallColumn = col;
        c.fallOrder = order++;
        any = true;
      }
      ++below;
    }
  }
  return any;
}

// =================================================================================
// Falling jewels
// =================================================================================

void ClearFallingJewels(PlayField& field) { field.fallingJewels.Clear(); }

namespace {

// Fixed units per frame for a fall of `distance` units: the jewel arrives in about a
// beat's worth of frames (less 8), and never slower than half a cell per frame.
int32_t FallSpeed(int32_t distance) {
  const BeatClock& clock = g_BeatClockSnapshot;
  double bpm = clock.clockState == kClockPlaying && clock.bpm >= 30.0 ? clock.bpm : 120.0;
  // Brings fast tempos under 300 by a whole divisor: 360 becomes 180 and 600 becomes 200. The
  // frame count below is therefore at least 12 - 8 = 4 and never zero.
  if (bpm > 300.0) bpm /= std::trunc(bpm / 300.0 + 1.0);
  // At 120 BPM a beat is 30 frames, which leaves 22 for the fall.
  const int32_t frames = static_cast<int32_t>(std::trunc(3600.0 / bpm)) - 8;
  const int32_t speed = (distance + 10) / frames;
  return std::max(speed, kCellUnits / 2);
}

}  // namespace

void StartFallingJewel(PlayField& field, int32_t row, int32_t column) {
  if (!IsInsideArray(row, column)) return;
  FieldCell& cell = field.cells[row][column];
  FallingJewel* j = field.fallingJewels.Take();
  // With the pool full the jewel simply stays in its cell.
  if (j == nullptr) return;
  j->colour = cell.colour;
  j->isObstacle = cell.isObstacle;
  j->fallRow = cell.fallRow;
  j->fallColumn = cell.fallColumn;
  j->touched = cell.touched;
  const PointF start = CellCentre(field, row, column);
  const PointF target = CellCentre(field, cell.fallRow, column);
  // The fall is vertical: x comes from the present column, which both planners also store as
  // fallColumn.
  j->startX = j->targetX = start.x;
  j->startY = start.y;
  j->targetY = target.y;
  j->drawX = start.x;
  j->drawY = start.y;
  // Position is kept in whole units, row 0 at zero and kCellUnits per row. It decides the landing,
  // and the drawn height is derived from it.
  j->posY = j->startPosY = row * kCellUnits;
  j->targetPosY = cell.fallRow * kCellUnits;
  j->delay = 0;
  j->speed = FallSpeed(j->posY - j->targetPosY);
  // Comes last because `cell` refers to the live board and everything above reads from it. From
  // here on the jewel exists only in the pool.
  cell = FieldCell{};
}

void StartMarkedFalls(PlayField& field) {
  ClearFallingJewels(field);
  for (int32_t r = 0; r < UsedRows(field); ++r) {
    for (int32_t col = 0; col < UsedColumns(field); ++col) {
      // All marked cells are lifted before any jewel lands, so a landing cannot overwrite a jewel
      // still waiting to fall.
      if (field.cells[r][col].falls != 0) StartFallingJewel(field, r, col);
    }
  }
  // With nothing to drop the falling state is skipped, since UpdateFallingJewels returns at once
  // on an empty pool and would never leave it.
  SetFieldState(field, field.fallingJewels.count > 0 ? kFieldFalling : kFieldAfterFall);
}

void LandFallingJewel(PlayField& field, int32_t entry) {
  if (entry < 0 || entry >= field.fallingJewels.kCapacity) return;
  FallingJewel& j = field.fallingJewels.entries[entry];
  if (IsInsideArray(j.fallRow, j.fallColumn)) {
    FieldCell& cell = field.cells[j.fallRow][j.fallColumn];
    // The cell restarts from empty, so old group labels and fall marks do not survive; only
    // colour, obstacle flag and touched mark travel with the jewel. A target outside the array
    // drops the jewel, but its entry is still freed.
    cell = FieldCell{};
    cell.colour = j.colour;
    cell.isObstacle = j.isObstacle;
    cell.occupied = 1;
    cell.cellState = kCellSettled;
    cell.touched = j.touched;
  }
  field.fallingJewels.Free(j);
}

void UpdateFallingJewels(PlayField& field) {
  auto& pool = field.fallingJewels;
  if (pool.count == 0) return;
  // The y of the centre of row 0. Screen y grows downwards: with the bottom at 700 and 40-pixel
  // cells this is 680, and a jewel 2.5 cells up is drawn at 580.
  const float rowTop = field.boardBox.bottom - field.cellSize / 2.0f;
  for (int i = 0; i < pool.kCapacity; ++i) {
    FallingJewel& j = pool.entries[i];
    if (j.active == 0) continue;
    ++j.delay;
    // A delay of 0 moves on the first update; one of -3 would hold the jewel for three updates.
    if (j.delay > 0) {
      j.posY -= j.speed;
      j.drawY = rowTop - (static_cast<float>(j.posY) / kCellUnits) * field.cellSize;
    }
    // A step may pass the target, hence <=. The landing cell comes from fallRow, so the overshoot
    // has no effect on it.
    if (j.posY <= j.targetPosY) LandFallingJewel(field, i);
  }
  if (pool.count == 0) {
    pool.Clear();
    // Heights are refreshed only when the last jewel has landed and before the state changes, so
    // whatever runs in kFieldAfterFall finds them up to date.
    UpdateColumnHeights(field);
    SetFieldState(field, kFieldAfterFall);
  }
}
