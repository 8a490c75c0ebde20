// Matching, erasing and falling: which jewels of a board vanish and how the rest fall,
// as one table of board pictures worked by hand; the live falls and their speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rules/matching.h"
#include "game/play_state.h"
#include "tests/support/rules_fixture.h"

namespace {

// A picture of one mark of the working cells: 'x' erased, 'h' an obstacle hit, a digit
// the row a falling cell lands on, '.' anything else; top row first, as many rows as given.
std::string WorkPicture(const PlayField& field, int rows, char (*mark)(const FieldCell&)) {
  // Row 0 is the bottom of the board, so the loop runs downwards to give the same top-first order
  // as the board tables. The marks come from the working cells, so PrepareEvaluation must have run
  // on the field first.
  std::string text;
  for (int r = rows - 1; r >= 0; --r) {
    for (int c = 0; c < field.columns; ++c) text += mark(field.work.workCells[r][c]);
    text += '\n';
  }
  return text;
}

// An erased cell shows as 'x' even if its obstacleHit is set as well, so the picture alone cannot
// show both.
char EraseMark(const FieldCell& c) { return c.erased != 0 ? 'x' : (c.obstacleHit != 0 ? 'h' : '.'); }
// One character holds the landing row, so this reads properly only for rows 0 to 9; the highest
// landing row in the tables here is 7.
char FallMark(const FieldCell& c) { return c.falls != 0 ? static_cast<char>('0' + c.fallRow) : '.'; }

// Every line ends with a newline, the last one too, because WorkPicture writes its rows that way
// and the two strings are compared whole.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + '\n';
  return text;
}

// One board, top row first, with what MarkErasures must leave in the working state. A board may
// have fewer rows than the field; the picture covers just the rows given.
struct MatchCase {
  const char* name;
  std::initializer_list<std::string_view> board;
  bool erased;
  std::string erasePicture;
  int32_t erasedCount;
  // Grows with the total erased as 100 * n * (n - 1) / 2: 3 give 300, 4 give 600, 5 give 1000. The
  // total counts and not the groups, so two separate threes give 1500 like one six, not 2 * 300.
  int64_t eraseValue;
  // Distinct colours among the erased jewels, hence 0 when nothing vanishes, whatever the board
  // holds.
  int32_t colourKinds;
  // Counts contacts between obstacles and erased jewels, not obstacles: one obstacle with an
  // erased jewel below it and another to its right adds 2.
  int32_t obstaclesBroken;
  // Counts groups of two or more whether or not they vanish; singles are left out. "001100" has
  // three pairs and so 3. In the top row case the two jewels below the top row still make one
  // pair.
  int32_t groupsFound;
};

TEST(Matching, BoardsAgainstTheirErasures) {
  const MatchCase cases[] = {
      {"a line of three", {"000..."}, true, Lines({"xxx..."}), 3, 300, 1, 0, 1},
      {"an L of three", {"0.....", "00...."}, true, Lines({"x.....", "xx...."}), 3, 300, 1, 0, 1},
      {"two do not", {"0.....", "0....1"}, false, Lines({"......", "......"}), 0, 0, 0, 0, 1},
      {"other colours do not join", {"001100"}, false, Lines({"......"}), 0, 0, 0, 0, 3},
      {"a row of three and one on top: four", {".0....", "000..."}, true, Lines({".x....", "xxx..."}), 4, 600, 1, 0, 1},
      {"two pairs joined by a third: five", {"0.0...", "000..."}, true, Lines({"x.x...", "xxx..."}), 5, 1000, 1, 0, 1},
      {"six in a row", {"222222"}, true, Lines({"xxxxxx"}), 6, 1500, 1, 0, 1},
      {"two separate threes", {"000111"}, true, Lines({"xxxxxx"}), 6, 1500, 2, 0, 2},
      {"the top row never matches",
       {"000...", "0.....", "0.....", "......", "......", "......", "......", "......", "......", "......", "......"},
       false,
       Lines({"......", "......", "......", "......", "......", "......", "......", "......", "......", "......",
              "......"}),
       0,
       0,
       0,
       0,
       1},
      {"obstacles never group", {"###...", "###..."}, false, Lines({"......", "......"}), 0, 0, 0, 0, 0},
      {"obstacles beside an erase break", {"#.....", "000#.."}, true, Lines({"h.....", "xxxh.."}), 3, 300, 1, 2, 1},
      {"an obstacle beside two erased jewels counts twice",
       {"#0....", "00...."},
       true,
       Lines({"hx....", "xx...."}),
       3,
       300,
       1,
       2,
       1},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    rules::SetBoard(field, c.board);
    // The order matters: this takes the board over into the working cells and finds the groups,
    // and MarkErasures then decides from those groups what vanishes.
    PrepareEvaluation(field, EvalClear::All);
    EXPECT_EQ(MarkErasures(field), c.erased);
    const EraseStats& s = field.work.workStats;
    EXPECT_EQ(WorkPicture(field, static_cast<int>(c.board.size()), EraseMark), c.erasePicture);
    EXPECT_EQ(s.erasedCount, c.erasedCount);
    EXPECT_EQ(s.eraseValue, c.eraseValue);
    EXPECT_EQ(s.colourKinds, c.colourKinds);
    EXPECT_EQ(s.obstaclesBroken, c.obstaclesBroken);
    EXPECT_EQ(field.work.workGroupsFound, c.groupsFound);
    if (c.erased) {
      EXPECT_EQ(s.step, 1);
    }
  }
}

TEST(Matching, GroupSizesIdsAndFreshGroups) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"1.....", "1.22..", "00.2.3"});
  // Set before the evaluation, which spreads the mark from this one cell to its whole group; the
  // other jewel of the pair is expected to carry it too.
  field.cells[0][1].freshGroup = 1;  // a landing cell of the pair 00
  PrepareEvaluation(field, EvalClear::All);
  const auto& w = field.work.workCells;
  EXPECT_EQ(w[0][0].groupSize, 2);
  EXPECT_EQ(w[0][0].groupId, 1);  // found first: rows from the bottom, columns from the left
  EXPECT_EQ(w[0][0].freshGroup, 1);
  EXPECT_EQ(w[0][1].freshGroup, 1);
  EXPECT_EQ(w[0][3].groupSize, 3);  // 2 at (0,3), (1,3), (1,2)
  EXPECT_EQ(w[1][2].groupId, w[0][3].groupId);
  EXPECT_EQ(w[1][2].freshGroup, 0);
  // A single has size 1 but keeps id 0, so an id of 0 means no group and real ids start at 1.
  EXPECT_EQ(w[0][5].groupSize, 1);  // a single
  EXPECT_EQ(w[0][5].groupId, 0);
  EXPECT_EQ(w[2][0].groupSize, 2);  // 1 at (1,0), (2,0)
  // The pair of 0, the three 2s and the pair of 1; the lone 3 is not counted.
  EXPECT_EQ(field.work.workGroupsFound, 3);
}

TEST(Matching, FallPlansAfterAnErase) {
  struct FallCase {
    const char* name;
    std::initializer_list<std::string_view> board;
    std::string fallPicture;
  };
  // A jewel lands as many rows lower as there are gaps below it in its column. In the first case
  // the 3 stays in row 0 and the erase empties row 1, so the 1 goes from row 2 to 1 and the 2 from
  // row 3 to 2.
  const FallCase cases[] = {
      {"jewels above an erase drop onto the survivors",
       {"2.....", "1.....", "000...", "3....."},
       Lines({"2.....", "1.....", "......", "......"})},
      {"an obstacle hit is a gap too", {"2.....", "#.....", "000..."}, Lines({"0.....", "......", "......"})},
      {"the top row falls with the rest",
       {"2.....", "1.....", "2.....", "1.....", "2.....", "1.....", "2.....", "1.....", "0.....", "0.....", "0....."},
       Lines({"7.....", "6.....", "5.....", "4.....", "3.....", "2.....", "1.....", "0.....", "......", "......",
              "......"})},
  };
  for (const FallCase& c : cases) {
    SCOPED_TRACE(c.name);
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    rules::SetBoard(field, c.board);
    PrepareEvaluation(field, EvalClear::All);
    // The fall plan is made along with the erasures, so a board that erases nothing would make the
    // picture below meaningless.
    ASSERT_TRUE(MarkErasures(field));
    EXPECT_EQ(WorkPicture(field, static_cast<int>(c.board.size()), FallMark), c.fallPicture);
  }
  // The order among the jewels falling above one gap, from the lowest.
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"2.....", "1.....", "000..."});
  PrepareEvaluation(field, EvalClear::All);
  MarkErasures(field);
  EXPECT_EQ(field.work.workCells[1][0].fallOrder, 0);
  EXPECT_EQ(field.work.workCells[2][0].fallOrder, 1);
  EXPECT_EQ(field.work.workCells[1][0].touched, 1);  // beside an erased jewel
  EXPECT_EQ(field.work.workCells[2][0].touched, 0);
}

TEST(Matching, CopyBackZeroesTheAttackAndCarriesTheMarks) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"1.....", "000..."});
  // A value other than 0, so that the zeroing by the copy back shows.
  field.eraseStats.attackAmount = 7;
  PrepareEvaluation(field, EvalClear::All);
  MarkErasures(field);
  CopyBackEvaluation(field, CopyBack::GroupsOnly);
  EXPECT_EQ(field.eraseStats.attackAmount, 0);
  EXPECT_EQ(field.eraseStats.erasedCount, 3);
  EXPECT_EQ(field.cells[0][0].erased, 0);  // groups only
  EXPECT_EQ(field.cells[0][0].groupSize, 3);
  // The same working state can be copied back again without a new evaluation; this time the erase
  // and fall marks reach the live cells.
  CopyBackEvaluation(field, CopyBack::Full);
  EXPECT_EQ(field.cells[0][0].erased, 1);
  EXPECT_EQ(field.cells[1][0].falls, 1);
  EXPECT_EQ(field.groupsFound, 1);
}

// PlanGravityFalls reads and marks the live cells directly, so no PrepareEvaluation comes first.
// The 1 in row 2 has one empty cell below it and lands in row 1, on the 0.
TEST(Matching, GravityFindsOnlyJewelsOverEmptyCells) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"1.....", "......", "0.2..."});
  EXPECT_TRUE(PlanGravityFalls(field));
  EXPECT_EQ(field.cells[2][0].falls, 1);
  EXPECT_EQ(field.cells[2][0].fallRow, 1);
  EXPECT_EQ(field.cells[0][2].falls, 0);
  rules::SetBoard(field, {"1.....", "0.2..."});
  EXPECT_FALSE(PlanGravityFalls(field));
}

// Fall speed in units a frame of a jewel ten rows up (96000 units): (D + 10) over a
// beat's frames less 8, never under half a cell a frame.
TEST(Matching, FallSpeedFollowsTheTempo) {
  struct SpeedCase {
    double bpm;
    bool stopped;
    int32_t speed;
  };
  // At 60 frames a second a beat lasts 3600 / bpm frames: 30 at 120, 12 at 300. At 600 it would
  // last 6, which less 8 is negative, so the tempo is divided by 3 first: 18 frames, less 8 is 10.
  // Fractions are dropped, as in 96010 / 4 = 24002.
  const SpeedCase cases[] = {
      {120.0, false, 4800},   // 96010 / 22 = 4364: held to 4800
      {300.0, false, 24002},  // 96010 / 4
      {600.0, false, 9601},   // 600 / 3 = 200: 96010 / 10
      {20.0, false, 4800},    // below 30 counts as 120
      {120.0, true, 4800},    // stopped: 120
  };
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(c.bpm);
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    rules::SetBoard(field, {"1.....", "......", "......", "......", "......", "......", "......", "......", "......",
                            "......", "......"});
    field.cells[10][0].falls = 1;
    field.cells[10][0].fallRow = 0;
    // The tempo must be in the snapshot before the fall starts, because the speed is worked out at
    // that moment and stored in the entry.
    g_BeatClockSnapshot = rules::BeatSource{c.bpm, 0, 4, c.stopped}.At(100);
    StartFallingJewel(field, 10, 0);
    ASSERT_EQ(field.fallingJewels.count, 1);
    EXPECT_EQ(field.fallingJewels.entries[0].speed, c.speed);
    // The jewel has moved from its cell into the list of falling jewels, so the cell counts as
    // empty while it is in the air.
    EXPECT_EQ(field.cells[10][0].occupied, 0);
  }
}

TEST(Matching, FallingJewelsLandAndEndTheFall) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"2.....", "1.....", "0.....", "......", "......", "......", "......", "......", "......",
                          "......", "......"});
  for (int r = 8; r <= 10; ++r) {
    field.cells[r][0].falls = 1;
    // Each jewel drops exactly 8 rows, so all three travel the same distance, land in the same
    // update and keep their order.
    field.cells[r][0].fallRow = r - 8;
  }
  g_BeatClockSnapshot = rules::BeatSource{120.0}.At(100);
  StartMarkedFalls(field);
  EXPECT_EQ(field.fieldState, kFieldFalling);
  EXPECT_EQ(field.fallingJewels.count, 3);
  // 76800 units at 4800 a frame: the first update after 15 lands them all.
  for (int i = 0; i < 15; ++i) UpdateFallingJewels(field);
  // 15 updates cover 72000 of the 76800 units, one step short. The tempo alone would give 76810 /
  // 22 = 3491 a frame, so it is the minimum of 4800 that makes the fall take 16 updates.
  EXPECT_EQ(field.fieldState, kFieldFalling);
  UpdateFallingJewels(field);
  EXPECT_EQ(field.fieldState, kFieldAfterFall);
  EXPECT_EQ(field.stateFrames, 0);
  // A row of the text is six columns and a newline, 7 characters; skipping the upper 8 of the 11
  // rows leaves rows 2 to 0.
  EXPECT_EQ(rules::BoardText(field).substr(8 * 7), "2.....\n1.....\n0.....\n");
  EXPECT_EQ(field.columnHeights[0], 3);
}

}  // namespace
