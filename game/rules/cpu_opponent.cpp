// The CPU opponent; see cpu_opponent.h.
//
// Index:
//   tables
//   level and block
//   analysis: pressure, placements, ranks, the chain look-ahead
//   the target
//   plans: delays, turns and shifts, actions and presses
//   buttons
#include "game/rules/cpu_opponent.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/buttons.h"
#include "engine/random.h"
#include "game/rules/matching.h"
#include "game/rules/play_field.h"
#include "game/rules/triplet.h"

// =================================================================================
// Tables
// =================================================================================

// High jewels, high height, timed drop %, at ease, then per pressure (calm, high,
// critical): delay base, delay span, long-turn %, random %.
const CpuParams g_CpuParamTable[kCpuLevels] = {
    {24, 7, 50, 1, {{20, 60, 70, 10}, {20, 60, 70, 10}, {10, 30, 35, 15}}},
    {24, 7, 65, 1, {{20, 60, 65, 10}, {20, 60, 65, 10}, {10, 30, 30, 15}}},
    {24, 6, 85, 1, {{2, 30, 50, 10}, {2, 30, 50, 10}, {0, 10, 25, 15}}},
    {24, 6, 90, 1, {{0, 60, 40, 5}, {0, 60, 40, 5}, {0, 10, 20, 15}}},
    {24, 6, 95, 1, {{0, 60, 30, 0}, {0, 60, 30, 0}, {0, 10, 15, 15}}},
    {24, 6, 65, 0, {{12, 60, 20, 20}, {12, 60, 20, 20}, {12, 60, 50, 20}}},
    {24, 6, 70, 0, {{10, 50, 20, 10}, {10, 50, 20, 10}, {10, 50, 50, 10}}},
    {30, 4, 80, 0, {{8, 40, 20, 10}, {8, 40, 20, 10}, {8, 40, 40, 10}}},
    {24, 4, 85, 0, {{8, 36, 20, 5}, {8, 40, 20, 5}, {8, 36, 20, 15}}},
    {24, 6, 90, 0, {{8, 30, 20, 5}, {8, 36, 20, 5}, {4, 36, 20, 15}}},
    {24, 6, 95, 0, {{4, 18, 15, 5}, {4, 18, 15, 5}, {0, 24, 10, 15}}},
    {24, 6, 95, 0, {{2, 30, 15, 5}, {2, 24, 15, 15}, {2, 20, 15, 15}}},
    {24, 6, 95, 0, {{0, 16, 0, 0}, {0, 24, 10, 5}, {0, 16, 10, 5}}},
    {24, 6, 95, 0, {{0, 16, 10, 5}, {0, 16, 10, 5}, {0, 16, 10, 5}}},
    {12, 3, 95, 0, {{0, 16, 0, 0}, {0, 12, 0, 0}, {0, 8, 0, 0}}},
    {12, 3, 95, 0, {{0, 8, 0, 0}, {0, 6, 0, 0}, {0, 4, 0, 0}}},
};

// Top row first. The last three rows and the seventh column are for larger boards and
// hold nothing on this one.
const int32_t g_CpuBoardPatterns[kCpuPatterns][kCpuPatternRows][kCpuPatternColumns] = {
    {{0, 0, 0, 0, 0, 0, 0},  // pattern 0
     {0, 0, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 1, 1, 0},
     {2, 2, 0, 0, 2, 2, 0},
     {3, 3, 0, 0, 3, 3, 0},
     {4, 4, 0, 0, 4, 4, 0},
     {5, 5, 1, 1, 5, 5, 0},
     {6, 6, 2, 2, 6, 6, 0},
     {7, 7, 3, 3, 7, 7, 0},
     {8, 8, 4, 4, 8, 8, 0},
     {9, 9, 5, 5, 9, 9, 0},
     {},
     {},
     {}},
    {{0, 0, 0, 0, 0, 0, 0},  // pattern 1
     {0, 0, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 1, 1, 0},
     {2, 2, 0, 0, 2, 2, 0},
     {3, 3, 0, 0, 3, 3, 0},
     {4, 4, 0, 0, 4, 4, 0},
     {299, 289, 279, 269, 259, 249, 0},
     {299, 289, 279, 269, 259, 249, 0},
     {439, 449, 459, 469, 479, 489, 0},
     {439, 449, 459, 469, 479, 489, 0},
     {699, 689, 679, 669, 659, 649, 0},
     {},
     {},
     {}},
    {{0, 0, 0, 0, 0, 0, 0},  // pattern 2
     {0, 0, 0, 0, 0, 0, 0},
     {89, 1, 0, 0, 1, 1, 0},
     {169, 2, 0, 0, 2, 2, 0},
     {249, 3, 0, 0, 3, 3, 0},
     {329, 4, 0, 0, 4, 4, 0},
     {409, 5, 1, 1, 5, 5, 0},
     {489, 6, 2, 2, 6, 6, 0},
     {569, 7, 3, 3, 7, 7, 0},
     {649, 8, 4, 4, 8, 8, 0},
     {729, 9, 5, 5, 9, 9, 0},
     {},
     {},
     {}},
    {{0, 0, 0, 0, 0, 0, 0},  // pattern 3
     {0, 0, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 1, 1, 0},
     {2, 2, 0, 0, 2, 2, 0},
     {3, 3, 0, 0, 3, 3, 0},
     {4, 4, 0, 0, 4, 4, 0},
     {59, 5, 1, 1, 5, 5, 0},
     {109, 6, 2, 2, 6, 6, 0},
     {159, 59, 3, 3, 7, 59, 0},
     {209, 109, 4, 4, 8, 109, 0},
     {259, 159, 59, 5, 59, 159, 0},
     {},
     {},
     {}},
    {{0, 0, 0, 0, 0, 0, 0},  // pattern 4
     {0, 0, 0, 0, 0, 0, 0},
     {89, 89, 0, 0, 1, 89, 0},
     {169, 169, 0, 0, 2, 169, 0},
     {249, 249, 0, 0, 3, 249, 0},
     {329, 329, 0, 0, 4, 329, 0},
     {409, 409, 1, 1, 5, 409, 0},
     {489, 489, 2, 2, 6, 489, 0},
     {569, 569, 3, 3, 7, 569, 0},
     {649, 649, 4, 4, 8, 649, 0},
     {729, 729, 5, 5, 9, 729, 0},
     {},
     {},
     {}},
    {{0, 0, 0, 0, 0, 0, 0},  // pattern 5
     {0, 0, 0, 0, 0, 0, 0},
     {89, 89, 0, 0, 89, 89, 0},
     {169, 169, 0, 0, 169, 169, 0},
     {249, 249, 0, 0, 249, 249, 0},
     {329, 329, 0, 0, 329, 329, 0},
     {409, 409, 0, 0, 409, 409, 0},
     {489, 489, 0, 0, 489, 489, 0},
     {569, 569, 0, 0, 569, 569, 0},
     {649, 649, 0, 0, 649, 649, 0},
     {729, 729, 0, 0, 729, 729, 0},
     {},
     {},
     {}},
    {{0, 0, 0, 0, 0, 0, 0},  // pattern 6
     {0, 0, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 449, 449, 0},
     {2, 2, 0, 0, 499, 499, 0},
     {3, 3, 0, 0, 549, 549, 0},
     {4, 4, 0, 0, 599, 599, 0},
     {5, 5, 1, 1, 649, 649, 0},
     {6, 6, 2, 2, 699, 699, 0},
     {7, 7, 3, 3, 749, 749, 0},
     {8, 8, 4, 4, 799, 799, 0},
     {9, 9, 5, 5, 849, 849, 0},
     {},
     {},
     {}},
    {{0, 0, 0, 0, 0, 0, 0},  // pattern 7
     {0, 0, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 1, 1, 0},
     {2, 2, 0, 0, 2, 2, 0},
     {3, 3, 0, 0, 3, 3, 0},
     {4, 4, 0, 0, 4, 4, 0},
     {101, 101, 101, 101, 101, 101, 0},
     {102, 102, 102, 102, 102, 102, 0},
     {103, 103, 103, 103, 103, 103, 0},
     {104, 104, 104, 104, 104, 104, 0},
     {105, 105, 105, 105, 105, 105, 0},
     {},
     {},
     {}},
    {{0, 0, 0, 0, 0, 0, 0},  // pattern 8
     {0, 0, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 1, 1, 0},
     {2, 2, 0, 0, 2, 2, 0},
     {3, 3, 0, 0, 3, 3, 0},
     {4, 4, 0, 0, 4, 4, 0},
     {301, 201, 0, 0, 201, 301, 0},
     {302, 202, 0, 0, 202, 302, 0},
     {303, 203, 0, 0, 203, 303, 0},
     {304, 204, 0, 0, 204, 304, 0},
     {305, 205, 0, 0, 205, 305, 0},
     {},
     {},
     {}},
    {{0, 0, 0, 0, 0, 0, 0},  // pattern 9
     {0, 0, 0, 0, 0, 0, 0},
     {101, 101, 0, 0, 101, 101, 0},
     {102, 102, 0, 0, 102, 102, 0},
     {103, 103, 0, 0, 103, 103, 0},
     {104, 104, 0, 0, 104, 104, 0},
     {301, 201, 1, 1, 201, 301, 0},
     {302, 202, 2, 2, 202, 302, 0},
     {303, 203, 3, 3, 203, 303, 0},
     {304, 204, 4, 4, 204, 304, 0},
     {305, 205, 105, 105, 205, 305, 0},
     {},
     {},
     {}},
};

// No level favours a column.
const int32_t g_CpuColumnBonus[kCpuPatterns][kCpuPatternColumns] = {};

namespace {

constexpr int32_t kMaxDelay = 30;
constexpr int32_t kTurnSettleFrames = 4;   // codes 0 after a turn, on top of the delay
constexpr int32_t kShiftSettleFrames = 6;  // codes 0 after a shift, on top of the delay
constexpr int32_t kMaxCorrections = 3;
constexpr int32_t kBeatWaitLimit = 120;
constexpr int32_t kQuietAfterDrop = 60;
constexpr int32_t kNotionalPivotRow = 17;  // above any board, so every jewel falls
// The chances grow by a fifth (turning the long way, placing at random) or shrink to
// three fifths (waiting for a well-timed drop) while the CPU is at ease; the factors
// are single-precision values.
constexpr float kAtEaseBoost = 1.2f;
constexpr float kAtEaseTimedDrop = 0.6f;

const CpuPressureParams& PressureParams(const PlayField& field) {
  return field.cpu.params.pressure[std::clamp<int32_t>(field.cpu.pressure, kCpuCalm, kCpuCritical)];
}

int32_t AtEaseScaled(const PlayField& field, int32_t percent, float factor) {
  if (field.cpu.atEase == 0) return percent;
  return static_cast<int32_t>(static_cast<double>(percent) * static_cast<double>(factor));
}

CpuPlacement& PlacementAt(CpuState& cpu, int32_t index) {
  return cpu.placements[index / kCpuOrientations][index % kCpuOrientations];
}

}  // namespace

// =================================================================================
// Level and block
// =================================================================================

void ClearCpuState(PlayField& field) { field.cpu = CpuState{}; }

void SetCpuLevel(PlayField& field, int32_t level) {
  CpuState& cpu = field.cpu;
  const int32_t reduced = level & (kCpuLevels - 1);
  const int32_t pattern = reduced % kCpuPatterns;
  cpu.cpuLevel = reduced;
  cpu.params = g_CpuParamTable[reduced];
  std::memset(cpu.cpuPattern, 0, sizeof cpu.cpuPattern);
  const int32_t rows = std::min<int32_t>(UsedRows(field), kCpuPatternRows);
  const int32_t columns = std::min<int32_t>(UsedColumns(field), kCpuPatternColumns);
  for (int32_t k = 0; k < rows; ++k) {
    for (int32_t c = 0; c < columns; ++c) cpu.cpuPattern[rows - 1 - k][c] = g_CpuBoardPatterns[pattern][k][c];
  }
  std::copy(std::begin(g_CpuColumnBonus[pattern]), std::end(g_CpuColumnBonus[pattern]), cpu.columnBonus);
}

void ClearCpuPieceState(PlayField& field) {
  // The per-piece part is every field up to and including atEase.
  std::memset(static_cast<void*>(&field.cpu), 0, offsetof(CpuState, atEase) + sizeof field.cpu.atEase);
}

// =================================================================================
// Analysis: pressure, placements, ranks, the chain look-ahead
// =================================================================================

namespace {

void CountBoard(PlayField& field) {
  CpuState& cpu = field.cpu;
  cpu.jewelCount = 0;
  cpu.maxHeight = 0;
  for (int32_t r = 0; r < UsedRows(field); ++r) {
    for (int32_t c = 0; c < UsedColumns(field); ++c) cpu.jewelCount += field.cells[r][c].occupied != 0 ? 1 : 0;
  }
  for (int32_t c = 0; c < UsedColumns(field); ++c) cpu.maxHeight = std::max(cpu.maxHeight, field.columnHeights[c]);
  cpu.incoming = field.attack.incomingObstacles;
}

int32_t PressureOf(const PlayField& field) {
  const CpuState& cpu = field.cpu;
  // The board is nearly full once what lies on it and what is coming fill all but the
  // top three rows; from 48 jewels on that test gives way to the height tests.
  const bool nearlyFull = cpu.jewelCount >= 24 && cpu.jewelCount < 48 &&
                          cpu.incoming + cpu.jewelCount >= (UsedRows(field) - 3) * UsedColumns(field);
  if (nearlyFull || (cpu.maxHeight >= 6 && cpu.incoming > 0) || (cpu.maxHeight >= 8 && cpu.incoming <= 0)) {
    return kCpuCritical;
  }
  if (cpu.jewelCount >= cpu.params.highJewels || cpu.maxHeight >= cpu.params.highHeight) return kCpuHigh;
  return kCpuCalm;
}

bool IsPlacementValid(const PlayField& field, int32_t column, int32_t orientation) {
  const int32_t columns = UsedColumns(field);
  if (column >= columns) return false;
  if (column == 0 && orientation >= 2) return false;            // the piece would stick out left
  if (column == columns - 1 && orientation <= 1) return false;  // ... or right
  return true;
}

void ScorePlacement(PlayField& field, int32_t column, int32_t orientation) {
  CpuState& cpu = field.cpu;
  CpuPlacement& p = cpu.placements[column][orientation];
  p = CpuPlacement{};
  p.valid = IsPlacementValid(field, column, orientation) ? 1 : 0;
  if (p.valid == 0) {
    p.patternScore = kCpuInvalidScore;
    return;
  }
  int32_t rows[3], columns[3];
  TripletShape(kNotionalPivotRow, column, orientation, rows, columns);
  LandingCellsOf(field, rows, columns, p.landRow, p.landColumn);
  p.patternScore = 0;
  for (int k = 0; k < 3; ++k) {
    // A jewel landing above the board (it tops the side out) is worth nothing.
    if (p.landRow[k] >= UsedRows(field) || p.landRow[k] >= kCpuPatternRows) continue;
    p.patternScore += cpu.cpuPattern[p.landRow[k]][p.landColumn[k]] * 100 + cpu.columnBonus[p.landColumn[k]];
  }
}

// Ranks by score, best first, with the exchange sort whose order among equal scores
// the levels were tuned against: a stable sort ranks ties differently.
void RankPlacements(CpuState& cpu) {
  struct Entry {
    int32_t index, score;
  };
  Entry list[kCpuPlacements];
  for (int32_t k = 0; k < kCpuPlacements; ++k) list[k] = {k, PlacementAt(cpu, k).patternScore};
  for (int i = 0; i < kCpuPlacements - 1; ++i) {
    for (int j = i + 1; j < kCpuPlacements; ++j) {
      if (list[j].score > list[i].score) std::swap(list[i], list[j]);
    }
  }
  for (int32_t k = 0; k < kCpuPlacements; ++k) PlacementAt(cpu, list[k].index).patternRank = k;
}

void ClearWorkingBlock(PlayField& field) {
  ClearGroupWorkArea(field);
  field.work.workStats = EraseStats{};
  std::memset(field.work.workCells, 0, sizeof field.work.workCells);
}

// The working board with the piece's jewels in their landing cells; the obstacles they
// touch stop being obstacles, so that they may join a group in the look-ahead.
void PlacePieceOnWorkingBoard(PlayField& field, const CpuPlacement& p) {
  auto& cells = field.work.workCells;
  const int32_t aboveLimit = std::min<int32_t>(UsedRows(field) + 1, kBoardRows);
  for (int k = 0; k < 3; ++k) {
    if (!IsInsideArray(p.landRow[k], p.landColumn[k])) continue;
    FieldCell& cell = cells[p.landRow[k]][p.landColumn[k]];
    cell = FieldCell{};
    cell.cellState = kCellSettled;
    cell.occupied = 1;
    cell.colour = field.cpu.colours[k];
    cell.freshGroup = 1;
  }
  for (int k = 0; k < 3; ++k) {
    const int32_t r = p.landRow[k], c = p.landColumn[k];
    if (!IsInsideArray(r, c)) continue;
    const int32_t near[4][2] = {{r, c - 1}, {r, c + 1}, {r + 1, c}, {r - 1, c}};
    for (const auto& n : near) {
      if (!IsInsideArray(n[0], n[1]) || n[0] >= aboveLimit) continue;
      FieldCell& cell = cells[n[0]][n[1]];
      if (cell.occupied != 0 && cell.isObstacle != 0) cell.isObstacle = 0;
    }
  }
}

// Carries out one chain step on the working board. Broken obstacles stay where they are
// (only their mark goes); a jewel falling onto one takes its place.
void ResolveChainStep(PlayField& field) {
  WorkingEvaluation& w = field.work;
  auto& cells = w.workCells;
  for (auto& row : cells) {
    for (FieldCell& cell : row) {
      if (cell.occupied != 0 && cell.erased != 0) cell = FieldCell{};
    }
  }
  for (auto& row : cells) {
    for (FieldCell& cell : row) {
      if (cell.occupied == 0 || cell.falls == 0 || !IsInsideArray(cell.fallRow, cell.fallColumn)) continue;
      FieldCell& to = cells[cell.fallRow][cell.fallColumn];
      if (&to == &cell) continue;
      to = cell;
      to.falls = 0;
      cell = FieldCell{};
    }
  }
  for (auto& row : cells) {
    for (FieldCell& cell : row) {
      if (cell.occupied != 0) {
        cell.freshGroup = cell.touched;
        cell.touched = 0;
      }
      cell.erased = cell.obstacleHit = cell.touched = cell.falls = 0;
      cell.fallRow = cell.fallColumn = cell.fallOrder = 0;
    }
  }
  ClearGroupWorkArea(field);
  w.workStats = EraseStats{};
  ++w.groupChain;
  w.workGroupsFound = 0;
}

// The erase value of the whole chain the placement sets off.
int64_t SimulateChain(PlayField& field, CpuPlacement& p) {
  WorkingEvaluation& w = field.work;
  ClearGroupWorkArea(field);
  w.workStats = EraseStats{};
  std::memcpy(w.workCells, field.cells, sizeof w.workCells);
  w.groupChain = 0;
  w.workGroupsFound = 0;
  PlacePieceOnWorkingBoard(field, p);
  int64_t value = 0;
  // Every step empties at least three cells, so the board runs out of steps long before this.
  for (int step = 0; step < kBoardCells; ++step) {
    ++p.chainLooks;
    LabelGroups(field);
    if (!MarkErasures(field, ErasureReports::Quiet)) break;
    value += w.workStats.eraseValue;
    ResolveChainStep(field);
  }
  ClearWorkingBlock(field);
  return value;
}

}  // namespace

void AnalyseCpuBoard(PlayField& field, const int32_t (&colours)[3]) {
  CpuState& cpu = field.cpu;
  CountBoard(field);
  std::copy(std::begin(colours), std::end(colours), cpu.colours);
  cpu.pressure = PressureOf(field);
  for (int32_t c = 0; c < kCpuPlacementColumns; ++c) {
    for (int32_t o = 0; o < kCpuOrientations; ++o) ScorePlacement(field, c, o);
  }
  RankPlacements(cpu);
  for (auto& column : cpu.placements) {
    for (CpuPlacement& p : column) {
      if (p.valid != 0) p.chainValue = SimulateChain(field, p);
    }
  }
}

// =================================================================================
// The target
// =================================================================================

namespace {

// Columns the piece can be shifted to: walking away from the pivot's column on each
// side, a column higher than the piece's lowest row cuts off itself and everything
// beyond it.
void MarkReachableColumns(PlayField& field) {
  CpuState& cpu = field.cpu;
  const int32_t columns = std::min<int32_t>(UsedColumns(field), kCpuPlacementColumns);
  const int32_t pivot = field.triplet.cellColumn[0];
  std::memset(cpu.reachMask, 0, sizeof cpu.reachMask);
  auto open = [&](int32_t c) { return c >= 0 && c < columns && field.columnHeights[c] <= cpu.heightLimit; };
  for (int32_t c = pivot; open(c); --c) cpu.reachMask[c] = 1;
  for (int32_t c = pivot; open(c); ++c) cpu.reachMask[c] = 1;
}

void FlagReachablePlacements(CpuState& cpu) {
  std::memset(cpu.placementFlags, 0, sizeof cpu.placementFlags);
  for (int32_t c = 0; c < kCpuPlacementColumns; ++c) {
    if (cpu.reachMask[c] == 0) continue;
    if (c + 1 < kCpuPlacementColumns && cpu.reachMask[c + 1] != 0) {
      cpu.placementFlags[c * kCpuOrientations + 0] = cpu.placementFlags[c * kCpuOrientations + 1] = 1;
    }
    if (c - 1 >= 0 && cpu.reachMask[c - 1] != 0) {
      cpu.placementFlags[c * kCpuOrientations + 2] = cpu.placementFlags[c * kCpuOrientations + 3] = 1;
    }
  }
}

// The flagged placements in enumeration order; their number.
int32_t FlaggedPlacements(const CpuState& cpu, int32_t (&list)[kCpuPlacements]) {
  int32_t n = 0;
  for (int32_t k = 0; k < kCpuPlacements; ++k) {
    if (cpu.placementFlags[k] != 0) list[n++] = k;
  }
  return n;
}

void SetTarget(CpuState& cpu, int32_t index) {
  cpu.targetColumn = index / kCpuOrientations;
  cpu.targetOrientation = index % kCpuOrientations;
}

}  // namespace

void SelectCpuTarget(PlayField& field) {
  CpuState& cpu = field.cpu;
  const TripletState& t = field.triplet;
  cpu.heightLimit = std::min({t.cellRow[0], t.cellRow[1], t.cellRow[2]});
  MarkReachableColumns(field);
  FlagReachablePlacements(cpu);
  int32_t list[kCpuPlacements];
  const int32_t n = FlaggedPlacements(cpu, list);
  SetTarget(cpu, 0);
  cpu.randomPick = 0;  // a correction chooses again, perhaps the other way

  const int32_t p = AtEaseScaled(field, PressureParams(field).randomPercent, kAtEaseBoost);
  if (p >= 1 && RandomInt(100) < p) {
    cpu.randomPick = 1;
    const int32_t pick = RandomInt(n);  // draws nothing when none is flagged
    if (pick >= 0) SetTarget(cpu, list[pick]);
    cpu.dropWanted = RandomInt(2) != 0 ? 1 : 0;
    return;
  }
  // The best-ranked of the placements with the largest chain, the best-ranked of all
  // when none chains.
  std::sort(list, list + n,
            [&](int32_t a, int32_t b) { return PlacementAt(cpu, a).patternRank < PlacementAt(cpu, b).patternRank; });
  int32_t best = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (best < 0 || PlacementAt(cpu, list[k]).chainValue > PlacementAt(cpu, list[best]).chainValue) best = k;
  }
  if (n > 0) SetTarget(cpu, PlacementAt(cpu, list[best]).chainValue > 0 ? list[best] : list[0]);
  cpu.dropWanted = 1;
}

void UpdateCpuAtEase(PlayField& field) {
  CpuState& cpu = field.cpu;
  const PlayField& opponent = g_PlayFields[field.side == 1 ? 0 : 1];
  // What will land here: the opponent's attack still building, less ours that will
  // cancel it, plus what already waits to drop.
  const int32_t threat = opponent.attack.pendingAttack - field.attack.pendingAttack + field.attack.incomingObstacles;
  cpu.atEase = cpu.params.atEaseEnabled != 0 && cpu.pressure != kCpuCritical && threat < UsedColumns(field) ? 1 : 0;
}

// =================================================================================
// Plans: delays, turns and shifts, actions and presses
// =================================================================================

int32_t GetCpuDelay(PlayField& field) {
  const CpuPressureParams& g = PressureParams(field);
  int32_t delay = 0;
  if (g.delaySpan >= 1) {
    delay = g.delayBase + RandomInt(g.delaySpan);
  } else if (g.delayBase >= 1) {
    delay = g.delayBase;
  }
  return std::min(delay, kMaxDelay);
}

void PlanCpuTurnsAndShifts(PlayField& field) {
  CpuState& cpu = field.cpu;
  bool longWay = false;
  if (cpu.controlState == kCpuBeforePlan) {
    // Drawn on every first plan, whether or not a turn follows.
    longWay = RandomInt(100) < AtEaseScaled(field, PressureParams(field).longTurnPercent, kAtEaseBoost);
  }
  const int32_t turns = (((cpu.targetOrientation - field.triplet.orientation) % 4) + 4) % 4;
  auto turn = [&](int32_t kind, int32_t count) {
    for (int32_t i = 0; i < count; ++i) PushCpuAction(field, kind, GetCpuDelay(field) + kTurnSettleFrames);
  };
  if (turns == 1) {
    longWay ? turn(kCpuActTurnBack, 3) : turn(kCpuActTurnForward, 1);
  } else if (turns == 2) {
    turn(longWay ? kCpuActTurnBack : kCpuActTurnForward, 2);
  } else if (turns == 3) {
    longWay ? turn(kCpuActTurnForward, 3) : turn(kCpuActTurnBack, 1);
  }
  const int32_t shift = cpu.targetColumn - field.triplet.cellColumn[0];
  const int32_t kind = shift < 0 ? kCpuActShiftLeft : kCpuActShiftRight;
  for (int32_t i = 0; i < std::abs(shift); ++i) PushCpuAction(field, kind, GetCpuDelay(field) + kShiftSettleFrames);
}

void PushCpuAction(PlayField& field, int32_t kind, int32_t count) {
  CpuState& cpu = field.cpu;
  if (cpu.actionCount < 0 || cpu.actionCount >= kCpuMaxActions) return;
  cpu.actionKinds[cpu.actionCount] = kind;
  cpu.actionCounts[cpu.actionCount] = count;
  ++cpu.actionCount;
}

void PushCpuPress(PlayField& field, int32_t code) {
  CpuState& cpu = field.cpu;
  if (cpu.pressCount < 0 || cpu.pressCount >= kCpuMaxPresses) return;
  cpu.presses[cpu.pressCount++] = code;
}

void ClearCpuActions(PlayField& field) { field.cpu.actionCount = 0; }

void ClearCpuPresses(PlayField& field) {
  field.cpu.pressCount = 0;
  field.cpu.pressRead = 0;
}

void ExpandCpuActions(PlayField& field) {
  const CpuState& cpu = field.cpu;
  for (int32_t a = 0; a < std::min(cpu.actionCount, kCpuMaxActions); ++a) {
    const int32_t kind = cpu.actionKinds[a];
    if (kind >= kCpuActTurnForward && kind <= kCpuActDrop) {
      // Each kind's code is one below it but the drop's, which is its own.
      PushCpuPress(field, kind == kCpuActDrop ? kCpuPressDrop : kind - 1);
    }
    const int32_t zeros = std::clamp(cpu.actionCounts[a], 0, kCpuMaxPresses);
    for (int32_t i = 0; i < zeros; ++i) PushCpuPress(field, kCpuPressNone);
  }
}

namespace {

bool IsOnTarget(const PlayField& field) {
  return field.triplet.cellColumn[0] == field.cpu.targetColumn &&
         field.triplet.orientation == field.cpu.targetOrientation;
}

bool RollTimedDrop(PlayField& field) {
  return RandomInt(100) < AtEaseScaled(field, field.cpu.params.timedDropPercent, kAtEaseTimedDrop);
}

void StartPlan(PlayField& field) {
  ClearCpuActions(field);
  field.cpu.beatWaitFrames = 0;
  ClearCpuPresses(field);
}

// No moves are left: wait for a well-timed beat, or wait a delay and (when `thenDrop`)
// drop; without a wanted drop, just finish.
void PlanWithoutMoves(PlayField& field, bool thenDrop) {
  CpuState& cpu = field.cpu;
  if (cpu.dropWanted == 0) {
    cpu.controlState = kCpuFinished;
  } else if (RollTimedDrop(field)) {
    cpu.controlState = kCpuBeatWait;
  } else {
    PushCpuAction(field, kCpuActWait, GetCpuDelay(field));
    if (thenDrop) PushCpuAction(field, kCpuActDrop, 1);
    cpu.controlState = kCpuFinished;
  }
}

}  // namespace

void PlanCpuMoves(PlayField& field) {
  CpuState& cpu = field.cpu;
  if (cpu.controlState == kCpuBeforePlan) {
    StartPlan(field);
    PlanCpuTurnsAndShifts(field);
    // A piece that starts on target is not dropped here: only the beat wait presses it.
    if (cpu.actionCount > 0) {
      cpu.controlState = kCpuFirstMoves;
    } else {
      PlanWithoutMoves(field, false);
    }
    ExpandCpuActions(field);
  } else if (cpu.controlState == kCpuCheck) {
    StartPlan(field);
    if (!IsOnTarget(field) && cpu.corrections < kMaxCorrections) {
      ++cpu.corrections;
      PlanCpuTurnsAndShifts(field);
    }
    if (cpu.actionCount > 0) {
      cpu.controlState = kCpuCorrecting;
    } else {
      PlanWithoutMoves(field, true);
    }
    ExpandCpuActions(field);
    if (cpu.controlState == kCpuFinished) PushCpuPress(field, kCpuPressDrop);
  }
}

// =================================================================================
// Buttons
// =================================================================================

namespace {

void PressCode(ButtonRecord& record, int32_t code) {
  auto press = [&](int entry) {
    record.entries[entry].held = 1;
    record.entries[entry].pressed = 1;
  };
  switch (code) {
    case kCpuPressTurnForward: press(kButton3); break;
    case kCpuPressTurnBack: press(kButton2); break;
    case kCpuPressLeft:
      press(kButtonLeft);
      press(kButtonCpuLeft);
      break;
    case kCpuPressRight:
      press(kButtonRight);
      press(kButtonCpuRight);
      break;
    case kCpuPressDrop: press(kButton1); break;
    default: break;
  }
}

// Drops now, then stays quiet until the next piece.
void DropAfterBeatWait(PlayField& field, ButtonRecord& record) {
  PressCode(record, kCpuPressDrop);
  ClearCpuPresses(field);
  for (int32_t i = 0; i < kQuietAfterDrop; ++i) PushCpuPress(field, kCpuPressNone);
  field.cpu.controlState = kCpuFinished;
}

}  // namespace

void DriveCpuButtons(PlayField& field) {
  if (field.side < 0 || field.side >= 4) return;
  CpuState& cpu = field.cpu;
  ButtonRecord& record = g_SideButtons[field.side];
  record = ButtonRecord{};
  const int32_t state = cpu.controlState;
  if (state == kCpuFirstMoves || state == kCpuCorrecting || state == kCpuFinished) {
    // An empty list (a finished plan without codes, or a fresh one after a correction)
    // presses nothing: reading on would replay the codes of an earlier plan.
    if (cpu.pressRead < 0 || cpu.pressRead >= cpu.pressCount) return;
    PressCode(record, cpu.presses[cpu.pressRead]);
    if (++cpu.pressRead < cpu.pressCount) return;
    if (state == kCpuCorrecting) {
      SelectCpuTarget(field);
      cpu.controlState = kCpuBeforePlan;
      PlanCpuMoves(field);
    } else if (state == kCpuFirstMoves) {
      cpu.controlState = kCpuCheck;
      PlanCpuMoves(field);
    } else {
      --cpu.pressRead;  // the last code repeats
    }
  } else if (state == kCpuBeatWait) {
    if (GradePress() >= kGradeHit || ++cpu.beatWaitFrames >= kBeatWaitLimit) DropAfterBeatWait(field, record);
  }
}
