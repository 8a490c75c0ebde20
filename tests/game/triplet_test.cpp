// Triplet control: the beat grade of a press, the piece's timing, its turns, moves and
// drops frame by frame, the drop bonus, the scatter of a miss and where jewels land.
//
// The frame-level cases run at 120 BPM from beat 0: 32 ticks a frame, and frame f sees
// the clock of frame f − 1, so frame 30b + t/32 + 1 sees tick t of beat b. A new piece
// comes into control in frame 12 (its record in frame 0, a spawn wait of 12 frames).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "engine/buttons.h"
#include "engine/random.h"
#include "game/rules/chain.h"
#include "game/rules/matching.h"
#include "game/play_state.h"
#include "game/rules/triplet.h"
#include "netclient/player_data_block.h"
#include "tests/support/rules_fixture.h"

namespace {

// Checks the control rules for a falling three-jewel piece against hand-worked numbers, at two
// levels. Low-level cases set g_BeatClockSnapshot, a PlayField or button records by hand and call
// one rule directly, so nothing but that input decides the result. Whole-frame cases reset the
// rules, script key presses on a RulesDriver by frame number, step it and read g_PlayFields[0]
// afterwards. The rules work on global state, so the reset has to come before any field setup, and
// presses have to be scripted before their frame is run.
constexpr int kControlFrame = 12;  // the first piece is in control after this frame

// The division drops the remainder, so a tick that is not a multiple of 32 gives the frame of the
// multiple below it. Tick 480 of beat 0 gives 15 + 1 = 16, and tick 0 of beat 1 gives 30 + 1 = 31;
// most scenarios below press in one of these two frames.
int FrameSeeing(int beat, int tick) { return 30 * beat + tick / 32 + 1; }

// Takes the whole clock of frame 0 at this tempo and replaces just the tick, so the
// tempo-dependent values the grade needs stay consistent with bpm.
BeatClock ClockAtTick(double bpm, int32_t tick) {
  BeatClock c = rules::BeatSource{bpm}.At(0);
  c.tick = tick;
  return c;
}

// Obstacles are left out, so a rise in this count between two frames means that a piece has been
// placed; the scenario loop relies on that.
int JewelsOnBoard(const PlayField& field) {
  int n = 0;
  for (const auto& row : field.cells) {
    for (const FieldCell& c : row) n += c.occupied != 0 && c.isObstacle == 0 ? 1 : 0;
  }
  return n;
}

// ---------------------------------------------------------------------------------
// Timing values
// ---------------------------------------------------------------------------------

TEST(TripletTiming, GradeOfAPressByTick) {
  // The grades fit 20 minus the steps beyond the window edge, rounded up, with the distance taken
  // to the nearer beat. At 120 BPM tick 233 is (233 − 32) / 22.4 = 8.97, so 9 steps and grade 11,
  // while tick 234 is 9.02, so 10 steps and grade 10. Tick 736 is 224 ticks before the next beat:
  // 8.57, again grade 11.
  struct GradeCase {
    double bpm;
    int32_t tick;
    int32_t grade;
  };
  // 120 BPM: 32.000064 ticks a frame; the window edge starts there and moves by
  // 22.4 ticks a grade. 150 BPM: 40.00008 ticks a frame, 22.0 a grade.
  const GradeCase cases[] = {
      {120, 0, 20},  {120, 32, 20},  {120, 33, 19},  {120, 64, 18},  {120, 233, 11}, {120, 234, 10},
      {120, 480, 0}, {120, 736, 11}, {120, 927, 19}, {120, 928, 20}, {120, 959, 20}, {150, 40, 20},
      {150, 41, 19}, {150, 237, 11}, {150, 240, 10}, {150, 480, 0},
  };
  for (const GradeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM, tick " << c.tick);
    g_BeatClockSnapshot = ClockAtTick(c.bpm, c.tick);
    EXPECT_EQ(GradePress(), c.grade);
  }
  // No music: no beat to hit (a division by the stopped clock's zero tick length would
  // grade every press perfect).
  g_BeatClockSnapshot = BeatClock{};
  EXPECT_EQ(GradePress(), 0);
}

TEST(TripletTiming, SpawnWaitAndDropLimits) {
  rules::BeatSource source{120.0};
  g_BeatClockSnapshot = source.At(100);
  EXPECT_EQ(SpawnWaitFrames(), 12);  // 0.5 s × 0.4 × 60
  g_BeatClockSnapshot = rules::BeatSource{150.0}.At(100);
  EXPECT_EQ(SpawnWaitFrames(), 9);  // 9.6
  g_BeatClockSnapshot = rules::BeatSource{900.0}.At(100);
  EXPECT_EQ(SpawnWaitFrames(), 2);  // 1.6, held to 2
  // A stopped clock has no beat length to derive a wait from, so a fixed 10 frames is expected.
  g_BeatClockSnapshot = BeatClock{};
  EXPECT_EQ(SpawnWaitFrames(), 10);

  // The limits fit 360 frames less one per whole second of music played, held at 180, and the
  // warning is two thirds of the limit, rounded down. Finished loops count as played time: 10.5 s
  // + 2 × 50 s = 110.5 s, so 360 − 110 = 250 and a warning at 166. The 90.9 s row shows that the
  // seconds are cut before the subtraction, since 360 − 90.9 = 269.1 would otherwise end up as
  // 269.
  struct LimitCase {
    double position;
    int32_t loops;
    double length;
    int32_t limit, warn;
  };
  const LimitCase cases[] = {
      {0.0, 0, 100.0, 360, 240},   {90.0, 0, 100.0, 270, 180},  {90.9, 0, 100.0, 270, 180},
      {180.0, 0, 200.0, 180, 120}, {250.0, 0, 300.0, 180, 120}, {10.5, 2, 50.0, 250, 166},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.position);
    BeatClock clock{};
    clock.songPosition = c.position;
    clock.loopCount = c.loops;
    clock.songLength = c.length;
    g_BeatClockSnapshot = clock;
    EXPECT_EQ(DropTimeLimit(), c.limit);
    EXPECT_EQ(DropWarnTime(), c.warn);
  }
}

TEST(TripletTiming, APieceComesIntoControlAfterTheSpawnWait) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "120 BPM");
    rules::ResetRules(3);
    PlayField& field = g_PlayFields[0];
    // Starts at the last ring position, so taking the next piece has to wrap the index round to 0,
    // which is checked below.
    field.ringPos = 1023;
    rules::SetNextPiece(field, 1, 2, 3);
    rules::RulesDriver drive(rules::BeatSource{120.0, 0, 4, stopped});
    const int expected = stopped ? 10 : 12;
    // Runs frames 0 to expected − 1, which the wait must fill completely; the single step after it
    // is the one that hands over control.
    drive.Run(expected);
    EXPECT_EQ(field.triplet.tripletState, kTripletSpawnWait);
    drive.Step();
    ASSERT_EQ(field.triplet.tripletState, kTripletControl);
    EXPECT_EQ(field.ringPos, 0);
    EXPECT_EQ(field.triplet.colours[0], 1);
    EXPECT_EQ(field.triplet.colours[2], 3);
    // Column 2, row 9, orientation 0: the second jewel above, the third to the right.
    EXPECT_EQ(field.triplet.cellRow[0], 9);
    EXPECT_EQ(field.triplet.cellColumn[0], 2);
    EXPECT_EQ(field.triplet.cellRow[1], 10);
    EXPECT_EQ(field.triplet.cellColumn[2], 3);
    EXPECT_EQ(field.triplet.dropTimeLimit, 360);
    // The centre of a 48-pixel cell: 231 + 96 + 24 = 351 across. Rows count upwards from the
    // bottom edge at 686 while y grows downwards, so row 9 gives 686 − 24 − 432 = 230.
    EXPECT_FLOAT_EQ(field.triplet.drawPos[0].x, 231.0f + 2 * 48.0f + 24.0f);
    EXPECT_FLOAT_EQ(field.triplet.drawPos[0].y, 686.0f - 24.0f - 9 * 48.0f);
    EXPECT_NEAR(field.triplet.drawPos[1].y, field.triplet.drawPos[0].y - 48.0f, 1e-3);
    EXPECT_NEAR(field.triplet.drawPos[2].x, field.triplet.drawPos[0].x + 48.0f, 1e-3);
  }
}

// ---------------------------------------------------------------------------------
// Frame by frame
// ---------------------------------------------------------------------------------

struct Scenario {
  const char* name;
  // Sets up the board and scripts the keys before frame 0 runs.
  std::function<void(PlayField&, rules::RulesDriver&)> prepare;
  // Between frames: called before each frame with its number.
  std::function<void(PlayField&, int frame)> between;
  int frames;
  // placedFrame is the first frame in which the jewel count rose, or −1 if no piece was placed
  // during the run.
  std::function<void(const PlayField&, int placedFrame)> check;
};

// Column 2 full to row 9 (so the piece overlaps it) and left out of the top-out check.
void BlockSpawnColumn(PlayField& field) {
  rules::SetBoard(field,
                  {"..1...", "..2...", "..1...", "..2...", "..1...", "..2...", "..1...", "..2...", "..1...", "..2..."});
  field.spawnColumns[2].enabled = 0;
}

TEST(TripletControl, EdgeCasesFrameByFrame) {
  const Scenario scenarios[] = {
      {"a hit lands one frame after its press",
       [](PlayField&, rules::RulesDriver& d) { d.Tap(0, kButton1, FrameSeeing(1, 0)); }, nullptr, 60,
       [](const PlayField& f, int placed) {
         // The press is made in frame 31 on the beat itself, so the jewels are on the board in
         // frame 32.
         EXPECT_EQ(placed, FrameSeeing(1, 0) + 1);
         EXPECT_EQ(f.perfectCount, 1);
       }},
      {"a miss lands 21 frames after its press",
       [](PlayField&, rules::RulesDriver& d) { d.Tap(0, kButton1, FrameSeeing(0, 480)); }, nullptr, 60,
       [](const PlayField& f, int placed) {
         // The press in frame 16 starts a flight that is still running at age 20 before frame 37,
         // and frame 37 places the jewels.
         EXPECT_EQ(placed, FrameSeeing(0, 480) + 21);
         EXPECT_EQ(f.missCount, 1);
       }},
      {"a drop pressed with a turn is lost",
       [](PlayField&, rules::RulesDriver& d) {
         d.Tap(0, kButton1, FrameSeeing(1, 0));
         d.Tap(0, kButton3, FrameSeeing(1, 0));
       },
       nullptr, 80,
       [](const PlayField& f, int placed) {
         EXPECT_EQ(placed, -1);
         // The lost drop is not even judged, so it costs the player neither a miss nor a streak.
         EXPECT_EQ(f.gradedPresses, 0);
         EXPECT_EQ(f.triplet.orientation, 1);
       }},
      {"a drop pressed during a turn follows it",
       [](PlayField&, rules::RulesDriver& d) {
         d.Tap(0, kButton3, FrameSeeing(1, 0));
         d.Tap(0, kButton1, FrameSeeing(1, 0) + 1);
       },
       nullptr, 80,
       [](const PlayField& f, int placed) {
         // The turn ends 3 frames after it began; the queued press is taken the frame
         // after (tick 128: grade 15) and lands the next.
         EXPECT_EQ(placed, FrameSeeing(1, 0) + 5);
         // The grade belongs to the frame that takes the queued press, not to the frame of the
         // key. The key went down at tick 32, worth grade 20; at tick 128 it is (128 − 32) / 22.4
         // = 4.29, so 5 steps down to 15.
         EXPECT_EQ(f.korvaselLevel, 15);
       }},
      {"a drop while the field is busy is judged at once and lands when it is free",
       [](PlayField&, rules::RulesDriver& d) { d.Tap(0, kButton1, FrameSeeing(1, 0)); },
       [](PlayField& f, int frame) {
         // The field state is forced by hand, busy before frame 20 and free again before frame 41,
         // so that the press in frame 31 falls in between.
         if (frame == 20) f.fieldState = kFieldFalling;
         if (frame == 41) f.fieldState = kFieldControl;
         // This runs before frame 32, so it sees what the press frame left behind: the grade is
         // already fixed and only the landing is held back. Judged in frame 41 instead, tick 320
         // would be (320 − 32) / 22.4 = 12.86, so 13 steps down to grade 7.
         if (frame == FrameSeeing(1, 0) + 1) {
           EXPECT_EQ(f.gradedPresses, 1);
           EXPECT_EQ(f.korvaselLevel, 20);
           EXPECT_EQ(f.pressTick, 0);
           EXPECT_EQ(f.triplet.dropDeferred, 1);
         }
       },
       80,
       [](const PlayField& f, int placed) {
         EXPECT_EQ(placed, 42);         // the frame after the field took control again
         EXPECT_EQ(f.perfectCount, 1);  // a hit, though frame 41's tick is off the beat
       }},
      {"a drop onto occupied cells is ignored",
       [](PlayField& f, rules::RulesDriver& d) {
         BlockSpawnColumn(f);
         d.Tap(0, kButton1, FrameSeeing(1, 0));
       },
       nullptr, 100,
       [](const PlayField& f, int placed) {
         EXPECT_EQ(placed, -1);
         // The press is refused before it is graded. The run of 100 frames stays below the
         // 360-frame limit, so the time limit cannot drop the piece here.
         EXPECT_EQ(f.gradedPresses, 0);
         EXPECT_EQ(f.triplet.tripletState, kTripletControl);
       }},
      {"the time limit drops a blocked piece as a miss", [](PlayField& f, rules::RulesDriver&) { BlockSpawnColumn(f); },
       nullptr, 400,
       [](const PlayField& f, int placed) {
         // The limit, 360 frames, counts from the piece's record (frame 0).
         EXPECT_EQ(placed, 360 + 21);
         EXPECT_EQ(f.missCount, 1);
         // No key was involved in this drop, and −1 marks that; tick 0 could not, because it is a
         // real press on the beat.
         EXPECT_EQ(f.pressTick, -1);
       }},
      {"side moves take five frames and stop at the wall",
       [](PlayField&, rules::RulesDriver& d) { d.Hold(0, kButtonLeft, 13, 20); },
       [](PlayField& f, int frame) {
         // The callback runs before the numbered frame, so a move ending in frame 18 is first
         // visible at 19. The held key starts the next move in frame 19, which is complete when
         // frame 25 is about to run.
         if (frame == 19) {
           EXPECT_EQ(f.triplet.cellColumn[0], 1);  // moved in frames 14..18
         }
         if (frame == 25) {
           EXPECT_EQ(f.triplet.cellColumn[0], 0);
         }
         if (frame == 26) {  // frame 25 found the wall
           EXPECT_EQ(f.triplet.tripletState, kTripletControl);
           EXPECT_EQ(f.triplet.moveLeft, 0);
         }
       },
       40,
       [](const PlayField& f, int placed) {
         EXPECT_EQ(placed, -1);
         EXPECT_EQ(f.triplet.cellColumn[0], 0);
       }},
      {"a turn pressed during a side move follows it; the first one pressed counts",
       [](PlayField&, rules::RulesDriver& d) {
         d.Tap(0, kButtonLeft, 13);
         d.Tap(0, kButton2, 15);  // counter-clockwise
         d.Tap(0, kButton3, 16);  // too late: one is queued already
       },
       [](PlayField& f, int frame) {
         // Before frame 17 both turn keys have been seen. The value 2 stands for the
         // counter-clockwise turn of frame 15, which the later clockwise key must not overwrite.
         if (frame == 17) {
           EXPECT_EQ(f.triplet.tripletState, kTripletMoveLeft) << "the move is not cut";
           EXPECT_EQ(f.triplet.queuedRotate, 2);
         }
         // The move finishes in frame 18 and leaves one frame in plain control; frame 19 takes the
         // queued turn, so the turn state shows at 20.
         if (frame == 19) {
           EXPECT_EQ(f.triplet.tripletState, kTripletControl);
           EXPECT_EQ(f.triplet.cellColumn[0], 1);
         }
         if (frame == 20) {
           // 0 → 3 counter-clockwise shifts the pivot a column right.
           EXPECT_EQ(f.triplet.tripletState, kTripletTurnLeft + 2);
           EXPECT_EQ(f.triplet.queuedRotate, 0);
         }
       },
       30,
       [](const PlayField& f, int placed) {
         EXPECT_EQ(placed, -1);
         EXPECT_EQ(f.triplet.orientation, 3);
         // One column left by the move, then one right by the turn's pivot shift: 2 → 1 → 2.
         EXPECT_EQ(f.triplet.cellColumn[0], 2);
       }},
      {"a clockwise turn queued during a side move",
       [](PlayField&, rules::RulesDriver& d) {
         d.Tap(0, kButtonLeft, 13);
         d.Tap(0, kButton3, 17);
       },
       [](PlayField& f, int frame) {
         if (frame == 20) {
           EXPECT_EQ(f.triplet.tripletState, kTripletTurnRight + 3) << "0 → 1 shifts the pivot a row up";
         }
       },
       30,
       [](const PlayField& f, int placed) {
         EXPECT_EQ(placed, -1);
         EXPECT_EQ(f.triplet.orientation, 1);
         EXPECT_EQ(f.triplet.cellColumn[0], 1);
       }},
      {"the time limit passing during a side move drops a miss once the move ends",
       [](PlayField&, rules::RulesDriver& d) { d.Tap(0, kButtonLeft, 13); },
       [](PlayField& f, int frame) {
         // Shortens the limit instead of waiting 360 frames. The age grows by one a frame, so it
         // reaches age + 2 in the second frame from here, in the middle of the move.
         if (frame == 14) f.triplet.dropTimeLimit = f.triplet.tripletAge + 2;  // reached in frame 15
         if (frame == 16) {
           EXPECT_EQ(f.triplet.tripletState, kTripletMoveLeft);
           EXPECT_EQ(f.triplet.timeOut, 1);
         }
         if (frame == 19) {
           EXPECT_EQ(f.triplet.tripletState, kTripletControl) << "the move ran its five frames";
           EXPECT_EQ(f.triplet.cellColumn[0], 1);
           EXPECT_EQ(f.gradedPresses, 0);
         }
         if (frame == 20) {
           EXPECT_EQ(f.triplet.tripletState, kTripletFlight) << "dropped in frame 19";
         }
       },
       60,
       [](const PlayField& f, int placed) {
         // The timeout is only noted during the move; the drop starts in frame 19, and the usual
         // 21 frames of a miss count from there.
         EXPECT_EQ(placed, 19 + 21);
         EXPECT_EQ(f.missCount, 1);
         EXPECT_EQ(f.pressTick, -1);
       }},
      {"a miss's afterimages fade by the 0.9 table along an arc that rises",
       [](PlayField&, rules::RulesDriver& d) { d.Tap(0, kButton1, FrameSeeing(0, 480)); },
       [](PlayField& f, int frame) {
         // trailPoints is indexed by afterimage first and jewel second. Point 0 is where the jewel
         // was drawn at the press and the last point is the end of its path.
         const int flight = FrameSeeing(0, 480);  // the press starts the flight
         const TripletState& t = f.triplet;
         if (frame == flight + 1) {
           ASSERT_EQ(t.tripletState, kTripletFlight);
           for (int k = 0; k < 3; ++k) {
             const PointF a = t.trailPoints[0][k];
             const PointF b = t.trailPoints[kTrailSteps - 1][k];
             EXPECT_NEAR(a.x, t.drawPos[k].x, 1e-3);
             EXPECT_NEAR(a.y, t.drawPos[k].y, 1e-3);
             // Two cells plus half the fall above the straight line at the middle.
             const float rise = std::fabs(b.y - a.y) / 2.0f + 2.0f * f.cellSize;
             for (int i = 1; i < kTrailSteps - 1; ++i) {
               // Twenty points span 19 equal steps. The points are evenly spaced across, so only
               // the height departs from the straight line; a smaller y is higher on the screen.
               const float u = static_cast<float>(i) / 19.0f;
               EXPECT_NEAR(t.trailPoints[i][k].x, a.x + (b.x - a.x) * u, 1e-3);
               EXPECT_LT(t.trailPoints[i][k].y, a.y + (b.y - a.y) * u) << "above the line, point " << i;
             }
             const float line9 = a.y + (b.y - a.y) * 9.0f / 19.0f;
             // The arc fits a parabola, rise × 4u(1 − u). No point lies exactly at the middle, so
             // point 9 is used: 4 × 9/19 × 10/19 = 360/361 of the full rise.
             EXPECT_NEAR(line9 - t.trailPoints[9][k].y, rise * 360.0f / 361.0f, 1e-2);
           }
         }
         struct Fade {
           int32_t age, i;
           float alpha;
         };
         // The values fit 0.9 to the power 2 × (age − i), with the power held at 19. At age 5,
         // afterimage 3 has 0.9^4 = 0.6561; at age 10, afterimage 0 would need power 20 and gets
         // 0.9^19 = 0.1350852. An afterimage the jewel has not reached yet (i above age) is
         // invisible, and so is one 20 frames behind it, such as age 20 with i = 0.
         const Fade fades[] = {{1, 0, 0.81f},       {1, 1, 1.0f},  {1, 2, 0.0f},        {5, 0, 0.3486784f},
                               {5, 3, 0.6561f},     {5, 5, 1.0f},  {5, 6, 0.0f},        {9, 0, 0.1500946f},
                               {10, 0, 0.1350852f}, {20, 0, 0.0f}, {20, 1, 0.1350852f}, {20, 19, 0.81f}};
         for (const Fade& fade : fades) {
           // The age is 0 before frame flight + 1, so age n is visible before frame flight + n +
           // 1. Rows for other ages wait for their own frame.
           if (frame != flight + fade.age + 1) continue;
           ASSERT_EQ(t.tripletState, kTripletFlight);
           ASSERT_EQ(t.tripletFrames, fade.age);
           EXPECT_NEAR(t.trailAlpha[fade.i], fade.alpha, 1e-6) << "age " << fade.age << " afterimage " << fade.i;
         }
       },
       60,
       [](const PlayField& f, int placed) {
         EXPECT_EQ(placed, FrameSeeing(0, 480) + 21);
         EXPECT_EQ(f.missCount, 1);
       }},
      {"a turn never tests the board",
       [](PlayField& f, rules::RulesDriver& d) {
         // Column 3 is filled through row 10, so the turned second jewel, at row 10 and column 3,
         // must overlap it.
         rules::SetBoard(f, {"...1..", "...2..", "...1..", "...2..", "...1..", "...2..", "...1..", "...2..", "...1..",
                             "...2..", "...1.."});
         f.spawnColumns[3].enabled = 0;
         d.Tap(0, kButton3, 13);
       },
       nullptr, 17,
       [](const PlayField& f, int) {
         EXPECT_EQ(f.triplet.orientation, 1);
         EXPECT_EQ(f.triplet.cellRow[0], 10);
         EXPECT_EQ(f.triplet.cellColumn[1], 3);  // on an occupied cell
       }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    rules::ResetRules(5);
    PlayField& field = g_PlayFields[0];
    rules::RulesDriver drive(rules::BeatSource{120.0});
    s.prepare(field, drive);
    // Counted after prepare, so jewels the scenario put on the board itself are not taken for a
    // placed piece.
    const int before = JewelsOnBoard(field);
    int placed = -1;
    for (int i = 0; i < s.frames; ++i) {
      if (s.between) s.between(field, drive.Frame());
      drive.Step();
      // Step has already advanced the frame number, hence the − 1. Only the first rise is kept, so
      // later changes on the board cannot move the result.
      if (placed < 0 && JewelsOnBoard(field) > before) placed = drive.Frame() - 1;
    }
    s.check(field, placed);
  }
}

// ---------------------------------------------------------------------------------
// Turns
// ---------------------------------------------------------------------------------

TEST(TripletControl, TheEightTurnsKeepTheBox) {
  // Covers the four orientations in both directions. The state tells how the pivot shifts, as an
  // offset from the direction's base state: 1 left, 2 right, 3 up, 4 down. Clockwise from
  // orientation 0 shifts up and is 9, counter-clockwise shifts right and is 13, matching the + 3
  // and + 2 in the scenarios above.
  struct TurnCase {
    int32_t orientation;
    int entry;  // Button 3 clockwise, Button 2 counter-clockwise
    int32_t state;
    int32_t row, column;  // the pivot afterwards, from (5, 2)
  };
  const TurnCase cases[] = {
      {0, kButton3, 9, 6, 2},  {1, kButton3, 8, 5, 3},  {2, kButton3, 10, 4, 2}, {3, kButton3, 7, 5, 1},
      {0, kButton2, 13, 5, 3}, {3, kButton2, 14, 6, 2}, {2, kButton2, 12, 5, 1}, {1, kButton2, 15, 4, 2},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", button entry " << c.entry);
    rules::ResetRules(1);
    PlayField& field = g_PlayFields[0];
    TripletState& t = field.triplet;
    t.tripletState = kTripletControl;
    // The piece is built by hand here without a spawn, so its time limit, angle and position have
    // to be filled in to agree with each other.
    t.dropTimeLimit = 360;
    t.orientation = c.orientation;
    t.angle = c.orientation * 900;
    t.posY = 5 * kCellUnits;
    t.posX = 2 * kCellUnits;
    TripletShape(5, 2, c.orientation, t.cellRow, t.cellColumn);
    // The L covers two rows and two columns. Orientation 0 at (5, 2) uses rows 5 and 6 and columns
    // 2 and 3; after a clockwise turn the pivot sits at (6, 2) and the same rows and columns must
    // be in use.
    const std::set<int32_t> boxRows(std::begin(t.cellRow), std::end(t.cellRow));
    const std::set<int32_t> boxColumns(std::begin(t.cellColumn), std::end(t.cellColumn));
    g_SideButtons[0] = ButtonRecord{};
    g_SideButtons[0].entries[c.entry].pressed = 1;
    UpdateTriplet(field);
    EXPECT_EQ(t.tripletState, c.state);
    // Releases the button so that the following updates carry on the turn without seeing a new
    // press.
    g_SideButtons[0] = ButtonRecord{};
    UpdateTriplet(field);
    UpdateTriplet(field);
    // The press and two more updates leave the turn running; the fourth update in all completes it
    // and commits the orientation, angle and cells.
    EXPECT_EQ(t.tripletState, c.state);
    UpdateTriplet(field);
    EXPECT_EQ(t.tripletState, kTripletControl);
    // Adding 3 modulo 4 is one step back without going negative: 0 counter-clockwise becomes 3.
    EXPECT_EQ(t.orientation, (c.orientation + (c.entry == kButton3 ? 1 : 3)) % 4);
    EXPECT_EQ(t.angle, t.orientation * 900);
    EXPECT_EQ(t.cellRow[0], c.row);
    EXPECT_EQ(t.cellColumn[0], c.column);
    EXPECT_EQ(std::set<int32_t>(std::begin(t.cellRow), std::end(t.cellRow)), boxRows);
    EXPECT_EQ(std::set<int32_t>(std::begin(t.cellColumn), std::end(t.cellColumn)), boxColumns);
  }
  EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(2), 1u);  // the last case turned counter-clockwise
}

// ---------------------------------------------------------------------------------
// Drops, landing cells and the scatter
// ---------------------------------------------------------------------------------

TEST(TripletControl, DropBonusByGrade) {
  // A hit from row 9 onto the empty board falls 9 rows; the bonus per row comes from
  // the grade's bin (grade / 2).
  struct BonusCase {
    // Ticks are multiples of 32, so each is seen exactly by one frame. Tick 224 gives (224 − 32) /
    // 22.4 = 8.57, so grade 11, bin 5 and 240 points a row.
    int32_t tick;
    int32_t grade;
    int64_t perRow;
  };
  const BonusCase cases[] = {
      {224, 11, 240}, {192, 12, 320}, {160, 14, 400}, {96, 17, 600}, {64, 18, 1000}, {0, 20, 2000},
  };
  for (const BonusCase& c : cases) {
    SCOPED_TRACE(c.grade);
    rules::ResetRules(2);
    PlayField& field = g_PlayFields[0];
    rules::RulesDriver drive(rules::BeatSource{120.0});
    const int press = FrameSeeing(1, c.tick);
    drive.Tap(0, kButton1, press);
    // Runs up to and including the press frame. The jewels land one frame later, so the bonus must
    // already be credited by the press itself.
    drive.Run(press + 1);
    EXPECT_EQ(field.korvaselLevel, c.grade);
    // The sum counts points whether they are still pending or already moved to the score. Grade 11
    // makes 9 × 240 = 2,160.
    EXPECT_EQ(field.scorePending + field.score, 9 * c.perRow);
  }
}

TEST(TripletControl, JudgedPressesKeepTheTallies) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  // The order matters for the streak: it goes 1, 2, back to 0 on the grade 5, then 1, so the
  // current streak ends at 1 while the maximum stays 2. The grade 11 at the end is a hit but not a
  // perfect one, which also clears pressPerfect.
  const int32_t grades[] = {20, 15, 5, 11};
  const int32_t marks[] = {1, 3, 2, 3};
  for (int i = 0; i < 4; ++i) {
    JudgeDropPress(field, grades[i], true);
    EXPECT_EQ(field.pressMark, marks[i]);
    EXPECT_EQ(field.triplet.landing.landingLevel, grades[i]);
  }
  EXPECT_EQ(field.perfectCount, 1);
  EXPECT_EQ(field.goodCount, 2);
  EXPECT_EQ(field.missCount, 1);
  EXPECT_EQ(field.hitCount, 3);
  EXPECT_EQ(field.dropStreak, 1);
  EXPECT_EQ(field.maxDropStreak, 2);
  EXPECT_EQ(field.pressPerfect, 0);
  EXPECT_EQ(field.gradedPresses, 4);
  EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(0), 3u);
  EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(1), 1u);
  EXPECT_EQ(g_PlayerDataBlocks[0].GetValue(11), 2u);
}

TEST(TripletControl, JewelsOfOneColumnNeverShareACell) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  // The landing rows come from the column heights, so setting a height is enough and no cells need
  // filling.
  field.columnHeights[4] = 2;
  // Orientation 0 at row 9: the pivot and the third jewel share row 9. Scattered into one
  // column, the pivot lands first, the third on it, the second (a row higher) on top.
  ComputeLandingCells(field, {9, 10, 9}, {4, 4, 4}, 0);
  EXPECT_EQ(field.triplet.landing.landRows[0], 2);
  EXPECT_EQ(field.triplet.landing.landRows[2], 3);
  EXPECT_EQ(field.triplet.landing.landRows[1], 4);
  // A hit's L keeps its shape.
  field.columnHeights[2] = 1;
  field.columnHeights[3] = 3;
  // Columns are settled separately: the pivot and second jewel stack on height 1 as rows 1 and 2,
  // while the third rests on its own column's height at row 3.
  ComputeLandingCells(field, {9, 10, 9}, {2, 2, 3}, 0);
  EXPECT_EQ(field.triplet.landing.landRows[0], 1);
  EXPECT_EQ(field.triplet.landing.landRows[1], 2);
  EXPECT_EQ(field.triplet.landing.landRows[2], 3);
}

TEST(TripletControl, AJewelAboveTheBoardIsLost) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  TripletState& t = field.triplet;
  t.colours[0] = 1;
  t.colours[1] = 2;
  t.colours[2] = 3;
  // Row 10 is the highest row that keeps a jewel. Row 11 tests the first one beyond it and row 13
  // one further up.
  t.landing.landRows[0] = 10;
  t.landing.landRows[1] = 11;
  t.landing.landRows[2] = 13;
  t.landing.landColumns[0] = t.landing.landColumns[1] = t.landing.landColumns[2] = 5;
  PlaceLandedJewels(field);
  EXPECT_EQ(field.cells[10][5].occupied, 1);
  EXPECT_EQ(field.cells[10][5].colour, 1);
  EXPECT_EQ(field.cells[11][5].occupied, 0);
  EXPECT_EQ(field.cells[13][5].occupied, 0);
}

TEST(TripletControl, ScatterOrder) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  std::string order;
  for (int i = 0; i < 8; ++i) order += std::to_string(NextScatterColumn(field));
  // The order alternates from the outer columns inwards, 0 5 1 4 2 3, and starts again after six.
  // The position is kept in the field, so successive calls continue it.
  EXPECT_EQ(order, "05142305");
  field.columns = 7;
  // Without this the seven-column order would start from where the six-column calls left the
  // counter.
  field.drop.scatterCounter = 0;
  order.clear();
  for (int i = 0; i < 7; ++i) order += std::to_string(NextScatterColumn(field));
  EXPECT_EQ(order, "6051423");
}

// Every column at its limit: a miss scatters its jewels into consecutive columns of the
// scatter order, each enabled.
TEST(TripletControl, AMissOnAFullBoardGoesToEnabledColumns) {
  rules::ResetRules(4);
  PlayField& field = g_PlayFields[0];
  // Nine rows without a group: colour (row + 2 × column) mod 4.
  for (int r = 0; r < 9; ++r) {
    for (int c = 0; c < 6; ++c) {
      field.cells[r][c].occupied = 1;
      field.cells[r][c].cellState = kCellSettled;
      // Neighbours above differ by 1 and neighbours beside by 2, and diagonal ones by an odd
      // number, so no two touching cells share a colour.
      field.cells[r][c].colour = (r + 2 * c) % 4;
    }
  }
  // The cells were written directly, so the stored heights have to be brought up to date before
  // the drop reads them.
  UpdateColumnHeights(field);
  rules::RulesDriver drive(rules::BeatSource{120.0});
  drive.Tap(0, kButton1, FrameSeeing(0, 480));
  drive.Run(FrameSeeing(0, 480) + 1);
  ASSERT_EQ(field.triplet.tripletState, kTripletFlight);
  static constexpr int32_t kOrder[6] = {0, 5, 1, 4, 2, 3};
  bool consecutive = false;
  // Any starting point in the order is accepted, wrapping past its end; only that the three
  // columns follow one another is required.
  for (int start = 0; start < 6; ++start) {
    bool all = true;
    for (int k = 0; k < 3; ++k) all = all && field.triplet.landing.landColumns[k] == kOrder[(start + k) % 6];
    consecutive = consecutive || all;
  }
  EXPECT_TRUE(consecutive);
  // Three different columns of nine rows each put every jewel on row 9, with none stacked on
  // another.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(field.triplet.landing.landRows[k], 9);
}

// A board with no enabled column and no room: the scatter search gives up after one
// round of the order and the jewels keep their columns.
TEST(TripletControl, ScatterWithoutAnyColumnKeepsTheColumns) {
  rules::ResetRules(1);
  PlayField& field = g_PlayFields[0];
  for (int r = 0; r < 11; ++r) {
    for (int c = 0; c < 6; ++c) {
      field.cells[r][c].occupied = 1;
      field.cells[r][c].colour = (r + 2 * c) % 4;
    }
  }
  for (SpawnColumn& s : field.spawnColumns) s.enabled = 0;
  UpdateColumnHeights(field);
  TripletState& t = field.triplet;
  t.tripletState = kTripletControl;
  TripletShape(9, 2, 0, t.cellRow, t.cellColumn);
  // Makes TripletAct drop the piece as a miss without a key press, which is what brings in the
  // scatter search.
  t.timeOut = 1;
  TripletAct(field);
  ASSERT_EQ(t.tripletState, kTripletFlight);
  // These are the columns of the orientation 0 shape at column 2, so nothing was moved.
  EXPECT_EQ(t.landing.landColumns[0], 2);
  EXPECT_EQ(t.landing.landColumns[1], 2);
  EXPECT_EQ(t.landing.landColumns[2], 3);
}

TEST(TripletControl, OutOfBoardBits) {
  rules::ResetRules(1);
  const PlayField& field = g_PlayFields[0];
  // The result has one bit per jewel: 1 for the pivot, 2 for the second, 4 for the third.
  EXPECT_EQ(IsOutOfBoard(field, 9, 2, 0), 0u);
  EXPECT_EQ(IsOutOfBoard(field, 9, 5, 0), 4u);   // the third jewel right of the wall
  EXPECT_EQ(IsOutOfBoard(field, 10, 2, 0), 2u);  // the second above the board
  // The pivot and the second jewel are both in column −1, 1 + 2 = 3, while the third is in column
  // 0 and still inside.
  EXPECT_EQ(IsOutOfBoard(field, 9, -1, 0), 3u);
  // Orientation 2 points the other way: the second jewel is at row −1 and the third at column −1,
  // so 2 + 4 = 6.
  EXPECT_EQ(IsOutOfBoard(field, 0, 0, 2), 6u);
}

}  // namespace
