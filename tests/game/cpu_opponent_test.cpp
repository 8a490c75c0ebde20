// The CPU opponent: its level tables, the board analysis (pressure, placements, ranks,
// the chain look-ahead), the target it picks, the draws it makes from the game's
// generator, its press plans and the buttons it writes, and a CPU side played frame
// by frame through the rules.
//
// The game generator's draws are checked against std::mt19937 with the same seed
// (RandomInt(n) is the draw shifted right by one, modulo n).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/beat_clock.h"
#include "engine/buttons.h"
#include "engine/random.h"
#include "game/rules/cpu_opponent.h"
#include "game/rules/matching.h"
#include "game/play_state.h"
#include "game/rules/triplet.h"
#include "tests/support/rules_fixture.h"

namespace {

// ---------------------------------------------------------------------------------
// Aids
// ---------------------------------------------------------------------------------

// The game generator's draws worked out apart from it: MT19937, the top 31 bits of a
// word modulo n.
struct Mt19937Model {
  std::mt19937 mt;
  explicit Mt19937Model(uint32_t seed) : mt(seed) {}
  int32_t Int(int32_t n) { return static_cast<int32_t>((mt() >> 1) % static_cast<uint32_t>(n)); }
};

// Field 0 as a CPU side at `level`, set up with seed 1; the game generator then reseeded.
PlayField& CpuField(int32_t level, uint32_t seed = 1) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  field.isCpu = 1;
  ClearCpuState(field);
  SetCpuLevel(field, level);
  SeedGameRng(seed);
  return field;
}

// The piece in play with its pivot at (row, column), turned to `orientation`.
void PutPiece(PlayField& field, int32_t row, int32_t column, int32_t orientation, int32_t c0 = 0, int32_t c1 = 1,
              int32_t c2 = 2) {
  TripletState& t = field.triplet;
  t.tripletState = kTripletControl;
  t.orientation = orientation;
  TripletShape(row, column, orientation, t.cellRow, t.cellColumn);
  t.colours[0] = c0;
  t.colours[1] = c1;
  t.colours[2] = c2;
}

// Where a new piece comes into play: pivot (9, 2), orientation 0.
void PutSpawnedPiece(PlayField& field) { PutPiece(field, 9, 2, 0); }

// The bottom rows of a board picture (row 0 last), as rules::SetBoard takes them.
void SetRows(PlayField& field, const std::vector<std::string_view>& rows) {
  std::vector<std::string_view> full(11 - rows.size(), "......");
  full.insert(full.end(), rows.begin(), rows.end());
  rules::SetBoard(field,
                  {full[0], full[1], full[2], full[3], full[4], full[5], full[6], full[7], full[8], full[9], full[10]});
}

void NoRandomPlacing(PlayField& field) {
  for (CpuPressureParams& g : field.cpu.params.pressure) g.randomPercent = 0;
}

// Every delay `frames` frames, every chance fixed.
void FixedPlans(PlayField& field, int32_t frames, int32_t longTurn, int32_t timedDrop) {
  for (CpuPressureParams& g : field.cpu.params.pressure) {
    g.delayBase = frames;
    g.delaySpan = 0;
    g.longTurnPercent = longTurn;
  }
  field.cpu.params.timedDropPercent = timedDrop;
}

const CpuPlacement& At(const PlayField& field, int32_t column, int32_t orientation) {
  return field.cpu.placements[column][orientation];
}

void Analyse(PlayField& field, int32_t c0, int32_t c1, int32_t c2) {
  const int32_t colours[3] = {c0, c1, c2};
  AnalyseCpuBoard(field, colours);
}

// The entries of a button record that are held, and whether each is also pressed.
std::vector<int> HeldEntries(const ButtonRecord& record) {
  std::vector<int> held;
  for (int e = 0; e < kButtonEntries; ++e) {
    if (record.entries[e].held != 0) {
      EXPECT_EQ(record.entries[e].pressed, 1) << "entry " << e;
      held.push_back(e);
    }
  }
  return held;
}

// ---------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------

// Each level's parameters: level, pattern, high jewels, high height, timed drop %, at
// ease, and per pressure group delay base+span, long-turn %, random %.
constexpr const char* kParamText = R"(
| 0 | 0 | 24 | 7 | 50 | yes | 20+60, 70, 10 | 20+60, 70, 10 | 10+30, 35, 15 |
| 1 | 1 | 24 | 7 | 65 | yes | 20+60, 65, 10 | 20+60, 65, 10 | 10+30, 30, 15 |
| 2 | 2 | 24 | 6 | 85 | yes | 2+30, 50, 10 | 2+30, 50, 10 | 0+10, 25, 15 |
| 3 | 3 | 24 | 6 | 90 | yes | 0+60, 40, 5 | 0+60, 40, 5 | 0+10, 20, 15 |
| 4 | 4 | 24 | 6 | 95 | yes | 0+60, 30, 0 | 0+60, 30, 0 | 0+10, 15, 15 |
| 5 | 5 | 24 | 6 | 65 | no | 12+60, 20, 20 | 12+60, 20, 20 | 12+60, 50, 20 |
| 6 | 6 | 24 | 6 | 70 | no | 10+50, 20, 10 | 10+50, 20, 10 | 10+50, 50, 10 |
| 7 | 7 | 30 | 4 | 80 | no | 8+40, 20, 10 | 8+40, 20, 10 | 8+40, 40, 10 |
| 8 | 8 | 24 | 4 | 85 | no | 8+36, 20, 5 | 8+40, 20, 5 | 8+36, 20, 15 |
| 9 | 9 | 24 | 6 | 90 | no | 8+30, 20, 5 | 8+36, 20, 5 | 4+36, 20, 15 |
| 10 | 0 | 24 | 6 | 95 | no | 4+18, 15, 5 | 4+18, 15, 5 | 0+24, 10, 15 |
| 11 | 1 | 24 | 6 | 95 | no | 2+30, 15, 5 | 2+24, 15, 15 | 2+20, 15, 15 |
| 12 | 2 | 24 | 6 | 95 | no | 0+16, 0, 0 | 0+24, 10, 5 | 0+16, 10, 5 |
| 13 | 3 | 24 | 6 | 95 | no | 0+16, 10, 5 | 0+16, 10, 5 | 0+16, 10, 5 |
| 14 | 4 | 12 | 3 | 95 | no | 0+16, 0, 0 | 0+12, 0, 0 | 0+8, 0, 0 |
| 15 | 5 | 12 | 3 | 95 | no | 0+8, 0, 0 | 0+6, 0, 0 | 0+4, 0, 0 |
)";

// The landing patterns on the 11 × 6 board, field row 10 first: patterns 0-4, then 5-9.
constexpr const char* kPatternText = R"(
| 10 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 |
| 9 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 |
| 8 | 1 1 0 0 1 1 | 1 1 0 0 1 1 | 89 1 0 0 1 1 | 1 1 0 0 1 1 | 89 89 0 0 1 89 |
| 7 | 2 2 0 0 2 2 | 2 2 0 0 2 2 | 169 2 0 0 2 2 | 2 2 0 0 2 2 | 169 169 0 0 2 169 |
| 6 | 3 3 0 0 3 3 | 3 3 0 0 3 3 | 249 3 0 0 3 3 | 3 3 0 0 3 3 | 249 249 0 0 3 249 |
| 5 | 4 4 0 0 4 4 | 4 4 0 0 4 4 | 329 4 0 0 4 4 | 4 4 0 0 4 4 | 329 329 0 0 4 329 |
| 4 | 5 5 1 1 5 5 | 299 289 279 269 259 249 | 409 5 1 1 5 5 | 59 5 1 1 5 5 | 409 409 1 1 5 409 |
| 3 | 6 6 2 2 6 6 | 299 289 279 269 259 249 | 489 6 2 2 6 6 | 109 6 2 2 6 6 | 489 489 2 2 6 489 |
| 2 | 7 7 3 3 7 7 | 439 449 459 469 479 489 | 569 7 3 3 7 7 | 159 59 3 3 7 59 | 569 569 3 3 7 569 |
| 1 | 8 8 4 4 8 8 | 439 449 459 469 479 489 | 649 8 4 4 8 8 | 209 109 4 4 8 109 | 649 649 4 4 8 649 |
| 0 | 9 9 5 5 9 9 | 699 689 679 669 659 649 | 729 9 5 5 9 9 | 259 159 59 5 59 159 | 729 729 5 5 9 729 |
| 10 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 |
| 9 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 | 0 0 0 0 0 0 |
| 8 | 89 89 0 0 89 89 | 1 1 0 0 449 449 | 1 1 0 0 1 1 | 1 1 0 0 1 1 | 101 101 0 0 101 101 |
| 7 | 169 169 0 0 169 169 | 2 2 0 0 499 499 | 2 2 0 0 2 2 | 2 2 0 0 2 2 | 102 102 0 0 102 102 |
| 6 | 249 249 0 0 249 249 | 3 3 0 0 549 549 | 3 3 0 0 3 3 | 3 3 0 0 3 3 | 103 103 0 0 103 103 |
| 5 | 329 329 0 0 329 329 | 4 4 0 0 599 599 | 4 4 0 0 4 4 | 4 4 0 0 4 4 | 104 104 0 0 104 104 |
| 4 | 409 409 0 0 409 409 | 5 5 1 1 649 649 | 101 101 101 101 101 101 | 301 201 0 0 201 301 | 301 201 1 1 201 301 |
| 3 | 489 489 0 0 489 489 | 6 6 2 2 699 699 | 102 102 102 102 102 102 | 302 202 0 0 202 302 | 302 202 2 2 202 302 |
| 2 | 569 569 0 0 569 569 | 7 7 3 3 749 749 | 103 103 103 103 103 103 | 303 203 0 0 203 303 | 303 203 3 3 203 303 |
| 1 | 649 649 0 0 649 649 | 8 8 4 4 799 799 | 104 104 104 104 104 104 | 304 204 0 0 204 304 | 304 204 4 4 204 304 |
| 0 | 729 729 0 0 729 729 | 9 9 5 5 849 849 | 105 105 105 105 105 105 | 305 205 0 0 205 305 | 305 205 105 105 205 305 |
)";

// The cells of a table line between its bars.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  std::getline(in, cell, '|');
  while (std::getline(in, cell, '|')) {
    const auto first = cell.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    cells.push_back(cell.substr(first, cell.find_last_not_of(' ') - first + 1));
  }
  return cells;
}

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<int32_t> Numbers(const std::string& text) {
  std::vector<int32_t> numbers;
  std::string digits;
  for (const char ch : text + " ") {
    if (ch >= '0' && ch <= '9') {
      digits += ch;
    } else if (!digits.empty()) {
      numbers.push_back(std::stoi(digits));
      digits.clear();
    }
  }
  return numbers;
}

// patterns[p][fieldRow][column] from the text above.
using PatternValues = std::vector<std::vector<std::vector<int32_t>>>;
PatternValues TablePatterns() {
  PatternValues patterns(10, std::vector<std::vector<int32_t>>(11, std::vector<int32_t>(6)));
  const std::vector<std::string> lines = Lines(kPatternText);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> cells = Cells(lines[i]);
    const int32_t row = std::stoi(cells[0]);
    for (int g = 0; g < 5; ++g) {
      const std::vector<int32_t> values = Numbers(cells[static_cast<size_t>(g) + 1]);
      for (int c = 0; c < 6; ++c) patterns[(i < 11 ? 0 : 5) + g][row][c] = values[c];
    }
  }
  return patterns;
}

TEST(CpuTables, EveryLevelsParametersAndPatternAreTheTables) {
  const PatternValues patterns = TablePatterns();
  const std::vector<std::string> lines = Lines(kParamText);
  ASSERT_EQ(lines.size(), 16u);
  for (const std::string& line : lines) {
    const std::vector<std::string> cells = Cells(line);
    const int32_t level = std::stoi(cells[0]);
    SCOPED_TRACE(level);
    PlayField& field = CpuField(level);
    const CpuParams& p = field.cpu.params;
    EXPECT_EQ(field.cpu.cpuLevel, level);
    EXPECT_EQ(p.highJewels, std::stoi(cells[2]));
    EXPECT_EQ(p.highHeight, std::stoi(cells[3]));
    EXPECT_EQ(p.timedDropPercent, std::stoi(cells[4]));
    EXPECT_EQ(p.atEaseEnabled, cells[5] == "yes" ? 1 : 0);
    for (int g = 0; g < 3; ++g) {
      const std::vector<int32_t> v = Numbers(cells[static_cast<size_t>(g) + 6]);
      EXPECT_EQ(p.pressure[g].delayBase, v[0]) << g;
      EXPECT_EQ(p.pressure[g].delaySpan, v[1]) << g;
      EXPECT_EQ(p.pressure[g].longTurnPercent, v[2]) << g;
      EXPECT_EQ(p.pressure[g].randomPercent, v[3]) << g;
    }
    const int32_t pattern = std::stoi(cells[1]);
    for (int r = 0; r < kCpuPatternRows; ++r) {
      for (int c = 0; c < kCpuPatternColumns; ++c) {
        const int32_t want = r < 11 && c < 6 ? patterns[pattern][r][c] : 0;
        EXPECT_EQ(field.cpu.cpuPattern[r][c], want) << "row " << r << " column " << c;
      }
    }
    for (int c = 0; c < kCpuPatternColumns; ++c) EXPECT_EQ(field.cpu.columnBonus[c], 0);
  }
}

TEST(CpuTables, LevelsCountByTheirLowFourBits) {
  struct LevelCase {
    int32_t level, row, pattern;
  };
  const PatternValues patterns = TablePatterns();
  for (const LevelCase& c : {LevelCase{40, 8, 8}, {47, 15, 5}, {48, 0, 0}, {49, 1, 1}, {12, 12, 2}}) {
    SCOPED_TRACE(c.level);
    PlayField& field = CpuField(c.level);
    EXPECT_EQ(field.cpu.cpuLevel, c.row);
    EXPECT_EQ(std::memcmp(&field.cpu.params, &g_CpuParamTable[c.row], sizeof(CpuParams)), 0);
    for (int r = 0; r < 11; ++r) {
      for (int col = 0; col < 6; ++col) EXPECT_EQ(field.cpu.cpuPattern[r][col], patterns[c.pattern][r][col]);
    }
  }
  const PlayField& one = CpuField(49);
  EXPECT_EQ(one.cpu.cpuPattern[0][0], 699);
  EXPECT_EQ(one.cpu.cpuPattern[4][5], 249);
  for (int r : {9, 10}) {
    for (int col = 0; col < kCpuPatternColumns; ++col) EXPECT_EQ(one.cpu.cpuPattern[r][col], 0);
  }
}

// ---------------------------------------------------------------------------------
// Analysis
// ---------------------------------------------------------------------------------

TEST(CpuAnalysis, PressureFromJewelsHeightsAndIncomingObstacles) {
  struct PressureCase {
    const char* what;
    int32_t level;
    std::vector<std::string_view> board;
    int32_t incoming;
    int32_t pressure;
  };
  const std::vector<std::string_view> jewels23 = {"01230.", "123012", "230123", "301230"};
  const std::vector<std::string_view> jewels24 = {"012301", "123012", "230123", "301230"};
  const std::vector<std::string_view> column7 = {"1.....", "0.....", "1.....", "0.....", "1.....", "0.....", "1....."};
  const std::vector<std::string_view> column6 = {"0.....", "1.....", "0.....", "1.....", "0.....", "1....."};
  const std::vector<std::string_view> column8 = {"0.....", "1.....", "0.....", "1.....",
                                                 "0.....", "1.....", "0.....", "1....."};
  const std::vector<std::string_view> jewels18 = {"012301", "123012", "230123"};
  const std::vector<std::string_view> column4 = {"1.....", "0.....", "1.....", "0....."};
  const PressureCase cases[] = {
      {"23 jewels", 0, jewels23, 0, kCpuCalm},
      {"24 jewels", 0, jewels24, 0, kCpuHigh},
      {"a column of 7", 0, column7, 0, kCpuHigh},
      {"24 jewels and 24 coming", 0, jewels24, 24, kCpuCritical},
      {"24 jewels and 23 coming", 0, jewels24, 23, kCpuHigh},
      {"height 6 and 1 coming", 0, column6, 1, kCpuCritical},
      {"height 6 and none coming", 0, column6, 0, kCpuCalm},
      {"height 8 and none coming", 0, column8, 0, kCpuCritical},
      {"level 7: 18 jewels, height 3", 7, jewels18, 0, kCpuCalm},
      {"level 7: 24 jewels, height 4", 7, jewels24, 0, kCpuHigh},
      {"level 7: a column of 4", 7, column4, 0, kCpuHigh},
      {"level 7: 24 jewels and 24 coming", 7, jewels24, 24, kCpuCritical},
  };
  for (const PressureCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayField& field = CpuField(c.level);
    SetRows(field, c.board);
    field.attack.incomingObstacles = c.incoming;
    Analyse(field, 0, 1, 2);
    EXPECT_EQ(field.cpu.pressure, c.pressure);
    EXPECT_EQ(field.cpu.incoming, c.incoming);
  }
}

TEST(CpuAnalysis, PlacementsAndRanksOnTheEmptyBoard) {
  PlayField& field = CpuField(0);
  Analyse(field, 0, 1, 2);
  int valid = 0;
  for (int32_t c = 0; c < 7; ++c) {
    for (int32_t o = 0; o < 4; ++o) {
      const CpuPlacement& p = At(field, c, o);
      const bool shouldBeValid = c < 6 && !(c == 0 && o >= 2) && !(c == 5 && o <= 1);
      EXPECT_EQ(p.valid, shouldBeValid ? 1 : 0) << c << "," << o;
      if (p.valid == 0) {
        EXPECT_EQ(p.patternScore, -999999) << c << "," << o;
      }
      valid += p.valid;
    }
  }
  EXPECT_EQ(valid, 20);
  // (0, 0): the pivot at (0, 0) scores 9, the second above it 8, the third at (0, 1) 9.
  EXPECT_EQ(At(field, 0, 0).patternScore, 2600);
  EXPECT_EQ(At(field, 0, 0).patternRank, 0);
  EXPECT_EQ(At(field, 0, 0).landRow[1], 1);
  // Equal scores keep the exchange sort's order, not the enumeration's.
  EXPECT_EQ(At(field, 4, 2).patternRank, 8);
  EXPECT_EQ(At(field, 1, 0).patternRank, 10);
  EXPECT_EQ(At(field, 5, 0).patternRank, 20);
  EXPECT_EQ(At(field, 0, 2).patternRank, 22);
  std::vector<int32_t> ranks;
  for (const auto& column : field.cpu.placements) {
    for (const CpuPlacement& p : column) ranks.push_back(p.patternRank);
  }
  std::sort(ranks.begin(), ranks.end());
  for (int32_t k = 0; k < 28; ++k) EXPECT_EQ(ranks[static_cast<size_t>(k)], k);
}

TEST(CpuAnalysis, LandingCellsAreTheControlsOnAnUnevenBoard) {
  PlayField& field = CpuField(3);
  rules::SetBoard(field, {"....1.", "..0.2.", "3.1.3.", "0#2.01"});
  Analyse(field, 0, 1, 2);
  for (int32_t c = 0; c < 6; ++c) {
    for (int32_t o = 0; o < 4; ++o) {
      const CpuPlacement& p = At(field, c, o);
      if (p.valid == 0) continue;
      int32_t rows[3], columns[3];
      TripletShape(17, c, o, rows, columns);
      ComputeLandingCells(field, rows, columns, o);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.landRow[k], field.triplet.landing.landRows[k]) << c << "," << o << " jewel " << k;
        EXPECT_EQ(p.landColumn[k], field.triplet.landing.landColumns[k]) << c << "," << o << " jewel " << k;
      }
    }
  }
  // Column 4 is 4 high: (4, 0) lands its pivot on 4, the second above it on 5, the third
  // on column 5's height of 1.
  EXPECT_EQ(At(field, 4, 0).landRow[0], 4);
  EXPECT_EQ(At(field, 4, 0).landRow[1], 5);
  EXPECT_EQ(At(field, 4, 0).landRow[2], 1);
}

TEST(CpuAnalysis, ChainValuesOfTheLookAhead) {
  struct ChainCase {
    const char* what;
    std::vector<std::string_view> board;
    int32_t colours[3];
    int32_t column, orientation;
    int64_t chainValue;
  };
  const ChainCase cases[] = {
      // The pivot completes AAA (300); the third jewel (C) falls onto B's column beside
      // the second jewel (B) fallen into the gap: BBB (300).
      {"a two-step chain", {"2.....", "00.11."}, {0, 1, 2}, 2, 0, 600},
      // The pivot lands beside an obstacle of its colour, which stops being one in the
      // look-ahead and completes the group.
      {"an obstacle beside a landing cell", {"0#...."}, {0, 1, 2}, 2, 0, 300},
      {"nothing erased", {"0#...."}, {1, 2, 3}, 2, 0, 0},
      // The third jewel lands on column 3's jewel, above the row of four.
      {"four in a row", {"00.0.."}, {0, 1, 2}, 2, 0, 600},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayField& field = CpuField(0);
    SetRows(field, c.board);
    const std::string before = rules::BoardText(field);
    AnalyseCpuBoard(field, c.colours);
    EXPECT_EQ(At(field, c.column, c.orientation).chainValue, c.chainValue);
    EXPECT_EQ(rules::BoardText(field), before);
  }
}

// Random boards as play leaves them: columns of random height (the top row included),
// jewels of four colours and obstacles.
void RandomBoard(PlayField& field, std::mt19937& rng) {
  std::memset(field.cells, 0, sizeof field.cells);
  for (int32_t c = 0; c < field.columns; ++c) {
    const auto height = static_cast<int32_t>(rng() % 12);
    for (int32_t r = 0; r < height; ++r) {
      FieldCell& cell = field.cells[r][c];
      cell.occupied = 1;
      cell.cellState = kCellSettled;
      cell.isObstacle = rng() % 6 == 0 ? 1 : 0;
      cell.colour = static_cast<int32_t>(rng() % (cell.isObstacle != 0 ? 3 : 4));
      cell.groupSize = static_cast<int32_t>(rng() % 4);
      cell.touched = static_cast<uint8_t>(rng() % 2);
    }
  }
  UpdateColumnHeights(field);
}

TEST(CpuAnalysis, LeavesTheLiveBoardAndItsLastEvaluationAlone) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    PlayField& field = CpuField(static_cast<int32_t>(trial % 16));
    RandomBoard(field, rng);
    field.eraseStats.erasedCount = 7;
    field.eraseStats.eraseValue = 1500;
    field.groupsFound = 3;
    field.attack.incomingObstacles = static_cast<int32_t>(rng() % 30);
    FieldCell before[kBoardRows][kBoardColumns];
    std::memcpy(before, field.cells, sizeof before);
    const int32_t colours[3] = {static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 4),
                                static_cast<int32_t>(rng() % 4)};
    AnalyseCpuBoard(field, colours);
    EXPECT_EQ(std::memcmp(before, field.cells, sizeof before), 0);
    EXPECT_EQ(field.eraseStats.erasedCount, 7);
    EXPECT_EQ(field.eraseStats.eraseValue, 1500);
    EXPECT_EQ(field.groupsFound, 3);
    // The working block is left cleared.
    EXPECT_EQ(field.work.workStats.erasedCount, 0);
    FieldCell empty[kBoardRows][kBoardColumns] = {};
    EXPECT_EQ(std::memcmp(empty, field.work.workCells, sizeof empty), 0);
    for (const auto& column : field.cpu.placements) {
      for (const CpuPlacement& p : column) EXPECT_GE(p.chainValue, 0);
    }
  }
}

// The look-ahead stops at the first board where nothing erases: it labels one board per
// step of the placement's chain and one more. Each step here erases three jewels (300);
// the placement is the last column's (5) turned to orientation 3: pivot there, the
// second jewel on column 4, the third above the pivot. On boards as play leaves them,
// every step empties at least three cells, which bounds the boards of every placement.
TEST(CpuAnalysis, TheLookAheadStopsAtTheFirstStepThatErasesNothing) {
  struct StepCase {
    const char* what;
    std::vector<std::string_view> board;
    int32_t steps;
  };
  const StepCase cases[] = {
      {"nothing erased", {"......"}, 0},
      // The pivot completes 000 on row 0.
      {"one step", {"...00."}, 1},
      // The pivot tops 00 on column 5; the third jewel (2) falls beside 22.
      {"two steps", {".....0", "...220"}, 2},
      // ... and then the 1 above column 3 and the second jewel fall beside the 1 on column 2.
      {"three steps", {"...1.0", "..1220"}, 3},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayField& field = CpuField(0);
    SetRows(field, c.board);
    ASSERT_EQ(field.columns, 6);
    Analyse(field, 0, 1, 2);
    EXPECT_EQ(At(field, 5, 3).chainValue, 300 * c.steps);
    EXPECT_EQ(At(field, 5, 3).chainLooks, c.steps + 1);
  }

  std::mt19937 rng(58);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    PlayField& field = CpuField(0);
    RandomBoard(field, rng);
    int32_t cells = 3;  // the piece's
    for (int32_t c = 0; c < field.columns; ++c) cells += field.columnHeights[c];
    const int32_t colours[3] = {static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 4),
                                static_cast<int32_t>(rng() % 4)};
    AnalyseCpuBoard(field, colours);
    for (const auto& column : field.cpu.placements) {
      for (const CpuPlacement& p : column) {
        if (p.valid == 0) continue;
        EXPECT_GE(p.chainLooks, 1);
        EXPECT_LE(p.chainLooks, cells / 3 + 1);
      }
    }
  }
}

// A drop on the beat sets off an erase that waits for the fourth beat; the score it
// brings is the same whether or not the CPU analyses the board while it waits.
TEST(CpuAnalysis, APendingEraseScoresTheSameWithAnAnalysisWhileItWaits) {
  int64_t scores[2] = {};
  std::string boards[2];
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "without" : "with an analysis");
    rules::ResetRules(11);
    PlayField& field = g_PlayFields[0];
    rules::SetBoard(field, {"00.11."});
    rules::SetNextPiece(field, 0, 1, 2);
    rules::RulesDriver drive(rules::BeatSource{120.0});
    drive.Tap(0, kButton1, 31);  // frame 31 sees beat 1's tick 0
    ASSERT_TRUE(drive.RunUntil([&] { return field.fieldState == kFieldErasePending; }, 60));
    if (run == 1) {
      SetCpuLevel(field, 0);
      Analyse(field, 0, 0, 0);
    }
    ASSERT_TRUE(drive.RunUntil([&] { return field.fieldState == kFieldControl; }, 600));
    scores[run] = field.score + field.scorePending;
    boards[run] = rules::BoardText(field);
  }
  EXPECT_GT(scores[0], 0);
  EXPECT_EQ(scores[1], scores[0]);
  EXPECT_EQ(boards[1], boards[0]);
}

// ---------------------------------------------------------------------------------
// The target
// ---------------------------------------------------------------------------------

TEST(CpuTarget, AColumnAboveThePiecesLowestRowCutsItAndThoseBeyond) {
  struct ReachCase {
    const char* what;
    std::vector<int32_t> heights;
    uint8_t reach[7];
  };
  const ReachCase cases[] = {
      {"column 4 at 10", {0, 0, 0, 0, 10, 0}, {1, 1, 1, 1, 0, 0, 0}},
      {"column 4 at 9, the piece's lowest row", {0, 0, 0, 0, 9, 0}, {1, 1, 1, 1, 1, 1, 0}},
      {"column 1 at 10", {0, 10, 0, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 0}},
      {"the pivot's own column", {0, 0, 10, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayField& field = CpuField(14);
    for (int32_t col = 0; col < 6; ++col) {
      for (int32_t r = 0; r < c.heights[static_cast<size_t>(col)]; ++r) {
        field.cells[r][col].occupied = 1;
        field.cells[r][col].colour = r % 2;
      }
    }
    UpdateColumnHeights(field);
    PutSpawnedPiece(field);
    Analyse(field, 0, 1, 2);
    SelectCpuTarget(field);
    EXPECT_EQ(field.cpu.heightLimit, 9);
    for (int col = 0; col < 7; ++col) EXPECT_EQ(field.cpu.reachMask[col], c.reach[col]) << col;
    for (int32_t col = 0; col < 7; ++col) {
      for (int32_t o = 0; o < 4; ++o) {
        const bool partner = o <= 1 ? col + 1 < 7 && c.reach[col + 1] != 0 : col >= 1 && c.reach[col - 1] != 0;
        EXPECT_EQ(field.cpu.placementFlags[col * 4 + o], c.reach[col] != 0 && partner ? 1 : 0) << col << "," << o;
      }
    }
  }
}

TEST(CpuTarget, TheRankedChoice) {
  struct TargetCase {
    const char* what;
    int32_t level;
    std::vector<int32_t> heights;  // alternating colours 1, 2 from the bottom ...
    bool pairAtBottom;             // ... and jewels of colour 0 at (0, 2) and (0, 3)
    int32_t colours[3];
    int32_t column, orientation;
  };
  // Columns 1 and 4 rise above the piece: only (2, 0), (2, 1), (3, 2), (3, 3) are in
  // reach. On pattern 1 the last two land higher-scored and rank 0 and 1; the first two
  // rank 2 and 3.
  const TargetCase cases[] = {
      {"nothing erases: the best rank", 1, {0, 10, 1, 1, 10, 0}, true, {3, 1, 3}, 3, 2},
      {"(2, 0) and (3, 3) both erase 300: the better rank", 1, {0, 10, 1, 1, 10, 0}, true, {0, 1, 2}, 3, 3},
      // Column 0 cut off on level 0's pattern: (4, 0) ranks first of those in reach.
      {"column 0 out of reach", 0, {10, 0, 0, 0, 0, 0}, false, {3, 0, 3}, 4, 0},
      {"nothing in reach", 0, {0, 0, 10, 0, 0, 0}, false, {3, 0, 3}, 0, 0},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayField& field = CpuField(c.level);
    NoRandomPlacing(field);
    for (int32_t col = 0; col < 6; ++col) {
      for (int32_t r = 0; r < c.heights[static_cast<size_t>(col)]; ++r) {
        FieldCell& cell = field.cells[r][col];
        cell.occupied = 1;
        cell.cellState = kCellSettled;
        cell.colour = col == 4 ? 2 - r % 2 : 1 + r % 2;
      }
    }
    if (c.pairAtBottom) field.cells[0][2].colour = field.cells[0][3].colour = 0;
    UpdateColumnHeights(field);
    PutSpawnedPiece(field);
    AnalyseCpuBoard(field, c.colours);
    SelectCpuTarget(field);
    EXPECT_EQ(field.cpu.randomPick, 0);
    EXPECT_EQ(field.cpu.targetColumn, c.column);
    EXPECT_EQ(field.cpu.targetOrientation, c.orientation);
    EXPECT_EQ(field.cpu.dropWanted, 1);
  }
}

TEST(CpuTarget, AtEase) {
  struct EaseCase {
    const char* what;
    int32_t level;
    int32_t pressure;
    int32_t theirPending, ourPending, ourIncoming;
    uint8_t atEase;
  };
  const EaseCase cases[] = {
      {"calm, nothing coming", 0, kCpuCalm, 0, 0, 0, 1},
      {"high", 4, kCpuHigh, 0, 0, 0, 1},
      {"critical", 0, kCpuCritical, 0, 0, 0, 0},
      {"a level without it", 5, kCpuCalm, 0, 0, 0, 0},
      {"five coming", 0, kCpuCalm, 3, 0, 2, 1},
      {"six coming", 0, kCpuCalm, 4, 0, 2, 0},
      {"nine building against four of ours", 0, kCpuCalm, 9, 4, 0, 1},
      {"ten building against four of ours", 0, kCpuCalm, 10, 4, 0, 0},
  };
  for (const EaseCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayField& field = CpuField(c.level);
    field.cpu.pressure = c.pressure;
    g_PlayFields[1].attack.pendingAttack = c.theirPending;
    field.attack.pendingAttack = c.ourPending;
    field.attack.incomingObstacles = c.ourIncoming;
    UpdateCpuAtEase(field);
    EXPECT_EQ(field.cpu.atEase, c.atEase);
  }
}

// ---------------------------------------------------------------------------------
// Draws from the game generator
// ---------------------------------------------------------------------------------

TEST(CpuDraws, TheGeneratorIsPlainMt19937) {
  SeedGameRng(77);
  Mt19937Model ref(77);
  for (int n : {100, 7, 2, 60, 65536}) EXPECT_EQ(RandomInt(n), ref.Int(n));
  const uint32_t before = g_GameRng.index;
  EXPECT_EQ(RandomInt(0), -1);
  EXPECT_EQ(g_GameRng.index, before) << "nothing to pick draws nothing";
}

// Level 5 places at random one time in five: a roll, the pick among the placements in
// reach in enumeration order, and whether to drop; otherwise no further draw.
TEST(CpuDraws, TheRandomPlacementAndTheRankedOne) {
  int randomSeen = 0, rankedSeen = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    PlayField& field = CpuField(5, seed);
    rules::SetBoard(field, {"....11"});
    PutSpawnedPiece(field);
    Analyse(field, 0, 1, 2);
    SeedGameRng(seed);
    Mt19937Model ref(seed);
    SelectCpuTarget(field);
    // Columns 0 to 5 in reach: 20 placements flagged.
    int32_t flagged[28];
    int32_t n = 0;
    for (int32_t k = 0; k < 28; ++k) {
      if (field.cpu.placementFlags[k] != 0) flagged[n++] = k;
    }
    ASSERT_EQ(n, 20);
    if (ref.Int(100) < 20) {
      ++randomSeen;
      const int32_t pick = flagged[ref.Int(n)];
      EXPECT_EQ(field.cpu.randomPick, 1);
      EXPECT_EQ(field.cpu.targetColumn * 4 + field.cpu.targetOrientation, pick);
      EXPECT_EQ(field.cpu.dropWanted, ref.Int(2) != 0 ? 1 : 0);
    } else {
      ++rankedSeen;
      EXPECT_EQ(field.cpu.randomPick, 0);
      EXPECT_EQ(field.cpu.dropWanted, 1);
    }
    EXPECT_EQ(RandomInt(1000), ref.Int(1000)) << "no other draw";
  }
  EXPECT_GT(randomSeen, 3);
  EXPECT_GT(rankedSeen, 30);
}

TEST(CpuDraws, NoneForTheChoiceAtAChanceOfNothing) {
  PlayField& field = CpuField(14, 5);
  PutSpawnedPiece(field);
  Analyse(field, 0, 1, 2);
  SeedGameRng(5);
  Mt19937Model ref(5);
  SelectCpuTarget(field);
  EXPECT_EQ(RandomInt(1000), ref.Int(1000));
  // With nothing in reach the random pick draws nothing either and keeps (0, 0).
  PlayField& cut = CpuField(5, 9);
  rules::SetBoard(cut,
                  {"..1...", "..0...", "..1...", "..0...", "..1...", "..0...", "..1...", "..0...", "..1...", "..0..."});
  PutSpawnedPiece(cut);
  Analyse(cut, 0, 1, 2);
  for (uint32_t seed = 1; seed < 40; ++seed) {
    SeedGameRng(seed);
    Mt19937Model ref2(seed);
    SelectCpuTarget(cut);
    const bool random = ref2.Int(100) < 20;
    EXPECT_EQ(cut.cpu.randomPick, random ? 1 : 0) << seed;
    if (random) {
      EXPECT_EQ(cut.cpu.dropWanted, ref2.Int(2) != 0 ? 1 : 0) << seed;
    }
    EXPECT_EQ(cut.cpu.targetColumn, 0);
    EXPECT_EQ(cut.cpu.targetOrientation, 0);
    EXPECT_EQ(RandomInt(1000), ref2.Int(1000)) << seed;
  }
}

TEST(CpuDraws, DelaysDrawOnceEachAndStopAtThirty) {
  PlayField& field = CpuField(0, 3);  // calm: 20 + a draw below 60
  Mt19937Model ref(3);
  int capped = 0;
  for (int i = 0; i < 300; ++i) {
    const int32_t want = std::min(30, 20 + ref.Int(60));
    capped += want == 30 ? 1 : 0;
    EXPECT_EQ(GetCpuDelay(field), want);
  }
  EXPECT_GT(capped, 100);
  // A span of nothing draws nothing: the base, or 0.
  field.cpu.params.pressure[kCpuCalm] = {7, 0, 0, 0};
  EXPECT_EQ(GetCpuDelay(field), 7);
  field.cpu.params.pressure[kCpuCalm] = {-3, 0, 0, 0};
  EXPECT_EQ(GetCpuDelay(field), 0);
  EXPECT_EQ(RandomInt(1000), ref.Int(1000));
}

// The first plan: the long-way roll, then a delay for each turn, then one for each shift.
TEST(CpuDraws, AFirstPlansOrder) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    PlayField& field = CpuField(0, seed);  // calm: long way 70 %, delays 20 + a draw below 60
    PutSpawnedPiece(field);
    field.cpu.targetColumn = 4;
    field.cpu.targetOrientation = 3;
    field.cpu.dropWanted = 1;
    PlanCpuMoves(field);
    Mt19937Model ref(seed);
    const bool longWay = ref.Int(100) < 70;
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int i = 0; i < (longWay ? 3 : 1); ++i) {
      want.push_back({longWay ? kCpuActTurnForward : kCpuActTurnBack, std::min(30, 20 + ref.Int(60)) + 4});
    }
    for (int i = 0; i < 2; ++i) want.push_back({kCpuActShiftRight, std::min(30, 20 + ref.Int(60)) + 6});
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t a = 0; a < field.cpu.actionCount; ++a) {
      got.push_back({field.cpu.actionKinds[a], field.cpu.actionCounts[a]});
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(field.cpu.controlState, kCpuFirstMoves);
    EXPECT_EQ(RandomInt(1000), ref.Int(1000));
  }
}

// A piece already on target: the long-way roll, then the timed-drop roll; without it a
// wait of one delay. Neither roll is made for a drop not wanted.
TEST(CpuDraws, APieceAlreadyOnTarget) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    PlayField& field = CpuField(0, seed);  // timed drop 50 %
    PutSpawnedPiece(field);
    field.cpu.targetColumn = 2;
    field.cpu.dropWanted = 1;
    PlanCpuMoves(field);
    Mt19937Model ref(seed);
    ref.Int(100);
    if (ref.Int(100) < 50) {
      EXPECT_EQ(field.cpu.controlState, kCpuBeatWait);
      EXPECT_EQ(field.cpu.pressCount, 0);
    } else {
      EXPECT_EQ(field.cpu.controlState, kCpuFinished);
      EXPECT_EQ(field.cpu.pressCount, std::min(30, 20 + ref.Int(60)));
      for (int32_t i = 0; i < field.cpu.pressCount; ++i) EXPECT_EQ(field.cpu.presses[i], kCpuPressNone);
    }
    EXPECT_EQ(RandomInt(1000), ref.Int(1000));
  }
  PlayField& field = CpuField(0, 4);
  PutSpawnedPiece(field);
  field.cpu.targetColumn = 2;
  PlanCpuMoves(field);
  Mt19937Model ref(4);
  ref.Int(100);
  EXPECT_EQ(field.cpu.controlState, kCpuFinished);
  EXPECT_EQ(field.cpu.pressCount, 0);
  EXPECT_EQ(RandomInt(1000), ref.Int(1000));
}

// The chances at ease: random 10 → 12 and long way 70 → 84 (level 0), timed drop
// 65 → 39 (level 1) and 95 → 57 (level 4). A seed whose roll lies between the two
// values tells them apart.
TEST(CpuDraws, ChancesAtEase) {
  struct EaseCase {
    const char* what;
    int32_t level;
    int rollIndex;  // which draw of the operation is the roll
    int32_t plain, eased;
  };
  const EaseCase cases[] = {
      {"random placing", 0, 0, 10, 12},
      {"the long way", 0, 0, 70, 84},
      {"timed drop", 1, 1, 65, 39},
      {"timed drop", 4, 1, 95, 57},
  };
  for (const EaseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", level " << c.level);
    // A seed whose roll is in [min, max).
    uint32_t seed = 1;
    for (; seed < 100000; ++seed) {
      Mt19937Model ref(seed);
      int32_t roll = 0;
      for (int i = 0; i <= c.rollIndex; ++i) roll = ref.Int(100);
      if (roll >= std::min(c.plain, c.eased) && roll < std::max(c.plain, c.eased)) break;
    }
    ASSERT_LT(seed, 100000u);
    for (const uint8_t atEase : {uint8_t{0}, uint8_t{1}}) {
      PlayField& field = CpuField(c.level, seed);
      PutSpawnedPiece(field);
      field.cpu.atEase = atEase;
      const bool eased = atEase != 0;
      const int32_t chance = eased ? c.eased : c.plain;
      const bool rollWins = chance > std::min(c.plain, c.eased);
      if (c.plain == 10) {
        Analyse(field, 0, 1, 2);
        field.cpu.atEase = atEase;
        SelectCpuTarget(field);
        EXPECT_EQ(field.cpu.randomPick, rollWins ? 1 : 0) << int{atEase};
      } else if (c.plain == 70) {
        field.cpu.targetOrientation = 1;
        field.cpu.targetColumn = 2;
        PlanCpuMoves(field);
        EXPECT_EQ(field.cpu.actionCount, rollWins ? 3 : 1) << int{atEase};
      } else {
        field.cpu.targetColumn = 2;
        field.cpu.dropWanted = 1;
        PlanCpuMoves(field);
        EXPECT_EQ(field.cpu.controlState, rollWins ? kCpuBeatWait : kCpuFinished) << int{atEase};
      }
    }
  }
}

// ---------------------------------------------------------------------------------
// Plans and presses
// ---------------------------------------------------------------------------------

TEST(CpuPlans, TurnsAndShifts) {
  struct PlanCase {
    const char* what;
    int32_t orientation;  // the piece's, pivot in column 2
    int32_t targetColumn, targetOrientation;
    int32_t longTurn;  // % chance
    std::vector<int32_t> kinds;
  };
  const int32_t F = kCpuActTurnForward, B = kCpuActTurnBack, L = kCpuActShiftLeft, R = kCpuActShiftRight;
  const PlanCase cases[] = {
      {"on target", 0, 2, 0, 100, {}},
      {"t = 1", 0, 2, 1, 0, {F}},
      {"t = 1 the long way", 0, 2, 1, 100, {B, B, B}},
      {"t = 2", 1, 2, 3, 0, {F, F}},
      {"t = 2 the long way", 1, 2, 3, 100, {B, B}},
      {"t = 3", 0, 2, 3, 0, {B}},
      {"t = 3 the long way", 0, 2, 3, 100, {F, F, F}},
      {"turns before shifts", 3, 0, 0, 0, {F, L, L}},
      {"three right", 0, 5, 2, 0, {F, F, R, R, R}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayField& field = CpuField(9);
    FixedPlans(field, 5, c.longTurn, 0);
    PutPiece(field, 9, 2, c.orientation);
    field.cpu.targetColumn = c.targetColumn;
    field.cpu.targetOrientation = c.targetOrientation;
    PlanCpuMoves(field);
    std::vector<int32_t> kinds(field.cpu.actionKinds, field.cpu.actionKinds + field.cpu.actionCount);
    EXPECT_EQ(kinds, c.kinds);
    // Each turn is followed by the delay + 4 codes 0, each shift by the delay + 6.
    std::vector<int32_t> presses;
    for (const int32_t kind : c.kinds) {
      presses.push_back(kind == F ? 1 : kind == B ? 2 : kind == L ? 3 : 4);
      presses.insert(presses.end(), kind == F || kind == B ? 9 : 11, 0);
    }
    EXPECT_EQ(std::vector<int32_t>(field.cpu.presses, field.cpu.presses + field.cpu.pressCount), presses);
    EXPECT_EQ(field.cpu.controlState, c.kinds.empty() ? kCpuFinished : kCpuFirstMoves);
  }
}

// The check after the moves: up to three corrections, then the drop however the piece
// stands: the delay's codes 0, the drop and a code 0, and one more drop to repeat.
TEST(CpuPlans, ThreeCorrectionsThenTheDrop) {
  PlayField& field = CpuField(9);
  FixedPlans(field, 2, 0, 0);
  PutSpawnedPiece(field);
  field.cpu.targetColumn = 4;
  field.cpu.dropWanted = 1;
  for (int32_t round = 1; round <= 3; ++round) {
    field.cpu.controlState = kCpuCheck;
    PlanCpuMoves(field);
    EXPECT_EQ(field.cpu.controlState, kCpuCorrecting);
    EXPECT_EQ(field.cpu.corrections, round);
    EXPECT_EQ(field.cpu.actionCount, 2);
  }
  field.cpu.controlState = kCpuCheck;
  PlanCpuMoves(field);
  EXPECT_EQ(field.cpu.corrections, 3);
  EXPECT_EQ(field.cpu.controlState, kCpuFinished);
  EXPECT_EQ(std::vector<int32_t>(field.cpu.presses, field.cpu.presses + field.cpu.pressCount),
            (std::vector<int32_t>{0, 0, 6, 0, 6}));
  // On target, without a wanted drop: only the repeating drop.
  PutPiece(field, 9, 4, 0);
  field.cpu.dropWanted = 0;
  field.cpu.controlState = kCpuCheck;
  PlanCpuMoves(field);
  EXPECT_EQ(field.cpu.controlState, kCpuFinished);
  EXPECT_EQ(std::vector<int32_t>(field.cpu.presses, field.cpu.presses + field.cpu.pressCount),
            (std::vector<int32_t>{6}));
  // Any other state plans nothing.
  field.cpu.controlState = kCpuCorrecting;
  field.cpu.pressCount = 0;
  PlanCpuMoves(field);
  EXPECT_EQ(field.cpu.pressCount, 0);
}

TEST(CpuPlans, FullListsDropWhatDoesNotFit) {
  PlayField& field = CpuField(9);
  for (int32_t i = 0; i < 31; ++i) PushCpuAction(field, kCpuActWait, i);
  EXPECT_EQ(field.cpu.actionCount, 30);
  EXPECT_EQ(field.cpu.actionCounts[29], 29);
  for (int32_t i = 0; i < 601; ++i) PushCpuPress(field, i == 599 ? 6 : i == 600 ? 4 : 0);
  EXPECT_EQ(field.cpu.pressCount, 600);
  EXPECT_EQ(field.cpu.presses[599], 6);
  // 30 waits of up to 29 codes make 435, all of which fit after a cleared list.
  ClearCpuPresses(field);
  ExpandCpuActions(field);
  EXPECT_EQ(field.cpu.pressCount, 435);
  PushCpuAction(field, kCpuActDrop, 1);  // the list is full: ignored
  EXPECT_EQ(field.cpu.actionKinds[29], kCpuActWait);
}

// ---------------------------------------------------------------------------------
// Buttons
// ---------------------------------------------------------------------------------

// A plan's last list read out frame by frame; the held entries of each frame.
std::vector<std::vector<int>> DriveFrames(PlayField& field, int frames) {
  std::vector<std::vector<int>> seen;
  for (int i = 0; i < frames; ++i) {
    g_SideButtons[0].entries[kButtonStart].held = 1;  // whatever the board gave is released
    DriveCpuButtons(field);
    seen.push_back(HeldEntries(g_SideButtons[0]));
  }
  return seen;
}

void SetPresses(PlayField& field, int32_t state, std::initializer_list<int32_t> codes) {
  field.cpu.controlState = state;
  ClearCpuPresses(field);
  for (const int32_t code : codes) PushCpuPress(field, code);
}

TEST(CpuButtons, EachCodeHoldsAndPressesItsEntries) {
  struct CodeCase {
    int32_t code;
    std::vector<int> entries;
  };
  const CodeCase cases[] = {
      {0, {}},
      {1, {kButton3}},
      {2, {kButton2}},
      {3, {kButtonLeft, kButtonCpuLeft}},
      {4, {kButtonRight, kButtonCpuRight}},
      {5, {}},
      {6, {kButton1}},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    PlayField& field = CpuField(9);
    SetPresses(field, kCpuFinished, {c.code});
    EXPECT_EQ(DriveFrames(field, 1)[0], c.entries);
  }
  // The codes in turn, and the last one again and again.
  PlayField& field = CpuField(9);
  SetPresses(field, kCpuFinished, {0, 3, 0, 6});
  const auto frames = DriveFrames(field, 7);
  const std::vector<int> drop = {kButton1};
  EXPECT_TRUE(frames[0].empty());
  EXPECT_EQ(frames[1], (std::vector<int>{kButtonLeft, kButtonCpuLeft}));
  EXPECT_TRUE(frames[2].empty());
  for (int f = 3; f < 7; ++f) EXPECT_EQ(frames[static_cast<size_t>(f)], drop) << f;
}

TEST(CpuButtons, TheEndOfAListMovesThePlanOn) {
  // The first moves end in the check: the piece on target, no drop wanted.
  PlayField& field = CpuField(9);
  FixedPlans(field, 0, 0, 0);
  PutSpawnedPiece(field);
  field.cpu.targetColumn = 2;
  SetPresses(field, kCpuFirstMoves, {0, 0});
  DriveFrames(field, 2);
  EXPECT_EQ(field.cpu.controlState, kCpuFinished);
  EXPECT_EQ(field.cpu.pressCount, 1);
  EXPECT_EQ(DriveFrames(field, 3), (std::vector<std::vector<int>>(3, std::vector<int>{kButton1})));
}

// The end of a correction chooses the target again and plans afresh. With the piece
// on it and a wait of no frames the new list is empty: nothing is pressed, and the
// codes of the old list, still in the array, are not read again.
TEST(CpuButtons, AnEmptyListAfterACorrectionPressesNothing) {
  PlayField& field = CpuField(15);
  NoRandomPlacing(field);
  FixedPlans(field, 0, 0, 0);
  // Only column 0 in reach: nothing flagged, so the target is (0, 0), where the piece is.
  rules::SetBoard(field,
                  {".1....", ".0....", ".1....", ".0....", ".1....", ".0....", ".1....", ".0....", ".1....", ".0...."});
  PutPiece(field, 9, 0, 0);
  Analyse(field, 2, 3, 2);
  SetPresses(field, kCpuCorrecting, {2, 3, 3, 0});
  field.cpu.pressRead = 3;
  field.cpu.dropWanted = 1;
  const auto frames = DriveFrames(field, 8);
  EXPECT_EQ(field.cpu.controlState, kCpuFinished);
  EXPECT_EQ(field.cpu.pressCount, 0);
  EXPECT_EQ(field.cpu.pressRead, 0);
  for (size_t f = 0; f < frames.size(); ++f) EXPECT_TRUE(frames[f].empty()) << f;
}

TEST(CpuButtons, TheBeatWaitDropsOnAHitOrAfterTwoSeconds) {
  struct WaitCase {
    const char* what;
    int32_t tick;  // -1: no music
    int dropFrame;
  };
  const WaitCase cases[] = {
      {"on the beat", 0, 0},      {"grade 11", 233, 0},  {"grade 10", 234, 119},
      {"off the beat", 480, 119}, {"no music", -1, 119},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayField& field = CpuField(9);
    g_BeatClockSnapshot = c.tick < 0 ? BeatClock{} : rules::BeatSource{120.0}.At(0);
    g_BeatClockSnapshot.tick = std::max(c.tick, 0);
    field.cpu.controlState = kCpuBeatWait;
    const auto frames = DriveFrames(field, 130);
    for (int f = 0; f < 130; ++f) {
      const bool drop = f == c.dropFrame;
      EXPECT_EQ(frames[static_cast<size_t>(f)], drop ? std::vector<int>{kButton1} : std::vector<int>{}) << f;
    }
    EXPECT_EQ(field.cpu.controlState, kCpuFinished);
    EXPECT_EQ(field.cpu.pressCount, 60);
  }
}

// ---------------------------------------------------------------------------------
// A CPU side in the frame of play
// ---------------------------------------------------------------------------------

// Level 0 may be at ease; a new piece's block starts without it, so the first control
// frame finds it changed and analyses again, with the colours of the piece in play (the
// ring's next entry differs).
TEST(CpuInPlay, AChangeOfEaseAnalysesThePieceInPlay) {
  rules::ResetRules(21);
  PlayField& field = g_PlayFields[0];
  field.isCpu = 1;
  ClearCpuState(field);
  SetCpuLevel(field, 0);
  rules::SetNextPiece(field, 1, 2, 3);
  field.pieceRings[0][1] = PieceEntry{{0, 0, 0}, 0};
  rules::RulesDriver drive(rules::BeatSource{120.0});
  ASSERT_TRUE(drive.RunUntil([&] { return field.triplet.tripletState == kTripletSpawnWait; }, 5));
  EXPECT_EQ(field.cpu.colours[0], 1);
  EXPECT_EQ(field.cpu.atEase, 0);
  ASSERT_TRUE(drive.RunUntil([&] { return field.triplet.tripletState == kTripletControl; }, 20));
  EXPECT_EQ(field.cpu.atEase, 0) << "the piece was taken; no control frame yet";
  drive.Step();
  EXPECT_EQ(field.cpu.atEase, 1);
  EXPECT_EQ(field.cpu.colours[0], 1);
  EXPECT_EQ(field.cpu.colours[1], 2);
  EXPECT_EQ(field.cpu.colours[2], 3);
  EXPECT_NE(field.cpu.controlState, kCpuBeforePlan);
}

// A CPU side plays pieces on its own: each lands, and every drop it presses finds the
// piece on its target or its corrections spent.
TEST(CpuInPlay, PlaysPiecesToTheirTargets) {
  for (const int32_t level : {0, 7, 15}) {
    SCOPED_TRACE(level);
    rules::ResetRules(static_cast<uint32_t>(30 + level));
    PlayField& field = g_PlayFields[0];
    field.isCpu = 1;
    ClearCpuState(field);
    SetCpuLevel(field, level);
    rules::RulesDriver drive(rules::BeatSource{120.0});
    int drops = 0;
    for (int f = 0; f < 3000 && field.fieldState != kFieldRoundOver; ++f) {
      drive.Step();
      if (g_SideButtons[0].entries[kButton1].pressed != 0) {
        ++drops;
        const bool onTarget = field.triplet.cellColumn[0] == field.cpu.targetColumn &&
                              field.triplet.orientation == field.cpu.targetOrientation;
        EXPECT_TRUE(onTarget || field.cpu.corrections == 3) << "frame " << f;
      }
    }
    EXPECT_GT(drops, 5);
    EXPECT_GT(field.hitCount + field.missCount, 10);
  }
}

}  // namespace
