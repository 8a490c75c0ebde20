// Triplet control: the falling piece of three jewels in an L. It is taken from the
// side's piece ring, starts at the top of the board, moves sideways, turns, and drops
// on a press graded against the song's beat: a hit (grade 11 or more) sends the jewels
// straight down into their columns, a miss or a time-out scatters them into other
// columns. After the landing the board is evaluated, and the next piece starts once any
// waiting obstacles have dropped.
//
// The frame of play calls UpdateTriplet once per frame per played field; all state is
// the field's TripletState. Buttons come from the side's record in g_SideButtons (a CPU
// side writes the same record). Beat timing reads g_BeatClockSnapshot, the previous
// frame's clock. Main thread only.
#pragma once

#include <array>
#include <cstdint>

struct PlayField;

// tripletState
enum : int32_t {
  kTripletWaitDrop = 0,  // waiting for the obstacle drop to finish; then a new piece
  kTripletSpawnWait = 1,
  kTripletControl = 2,
  kTripletTurnRight = 6,  // 6..10 clockwise: in place, column −1, column +1, row +1, row −1
  kTripletTurnLeft = 11,  // 11..15 counter-clockwise, the same order
  kTripletMoveLeft = 16,
  kTripletMoveRight = 17,
  kTripletFlight = 20,  // landing flight
  kTripletSettle = 21,  // jewels placed, board evaluated
};

constexpr int32_t kGradePerfect = 20;
constexpr int32_t kGradeHit = 11;  // the lowest grade that is a hit

// 0.9^min(2i, 19): the fade of a missed drop's afterimages.
extern const std::array<double, 20> g_PowerTable09;

// Frames from a new piece's record to its spawn: 0.4 of a beat, at least 2; 10 without music.
int32_t SpawnWaitFrames();
// Frames a piece may wait for its drop: 360 less the whole seconds of music played
// (loops counted), at least 180.
int32_t DropTimeLimit();
int32_t DropWarnTime();
// The beat grade 0..20 of a press now: 20 within a frame's ticks of the beat, 0 in the
// middle of it, and 0 when the music is stopped.
int32_t GradePress();

void UpdateTriplet(PlayField& field);
void TripletAct(PlayField& field);

// The cells of a piece with its pivot at (row, column): pivot, second, third.
void TripletShape(int32_t row, int32_t column, int32_t orientation, int32_t (&rows)[3], int32_t (&columns)[3]);
// Bit 0, 1, 2: the pivot, second or third cell lies outside the used board.
uint32_t IsOutOfBoard(const PlayField& field, int32_t row, int32_t column, int32_t orientation);
bool IsTripletBlocked(const PlayField& field);
bool IsAnyCellErasing(const PlayField& field);
// Landing row and column of each jewel (pivot first) into the landing result: the jewel
// lands on its column's height plus the jewels of the piece in that column below it
// (and, in one row, those before it).
// The same rule into the caller's arrays, leaving the landing result alone.
void LandingCellsOf(const PlayField& field, const int32_t (&rows)[3], const int32_t (&columns)[3],
                    int32_t (&landRows)[3], int32_t (&landColumns)[3]);
void ComputeLandingCells(PlayField& field, const int32_t (&rows)[3], const int32_t (&columns)[3], int32_t orientation);
// The next column of the scatter order 0, 5, 1, 4, 2, 3 (6 columns) or 6, 0, 5, 1, 4, 2, 3.
int32_t NextScatterColumn(PlayField& field);
void JudgeDropPress(PlayField& field, int32_t grade, bool clearLanding);
// Writes the landed jewels into their cells (a jewel above the used board is lost).
void PlaceLandedJewels(PlayField& field);
void MarkLandingCells(PlayField& field);
void UpdateTripletDraw(PlayField& field);
