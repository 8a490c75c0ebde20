// The CPU opponent: plays a field whose isCpu flag is set. It never moves jewels
// itself. When a new piece is about to be taken it scores every placement of the
// coming piece (a pattern of preferred landing cells, and a look-ahead of the chain the
// placement would set off); when the piece comes into play it picks a target column
// and orientation and plans a list of presses; then, one press code a frame, it writes
// the side's button record in g_SideButtons, which the Triplet control reads exactly as
// it reads a player's. Its strength is one parameter row and one landing pattern per
// level.
//
// The Triplet control calls it at three places (new piece, piece taken, each control
// frame; triplet.cpp). Every list is a fixed array inside the field; nothing allocates.
// Main thread only, inside the play update.
//
// Index:
//   levels, parameters and patterns
//   placements and the CPU block
//   operations
//   steps the operations are made of
#pragma once

#include <cstdint>

struct PlayField;

// =================================================================================
// Levels, parameters and patterns
// =================================================================================

constexpr int kCpuLevels = 16;
constexpr int kCpuPatterns = 10;
constexpr int kCpuPatternRows = 14;
constexpr int kCpuPatternColumns = 7;

// pressure
enum : int32_t { kCpuCalm = 0, kCpuHigh = 1, kCpuCritical = 2 };

struct CpuPressureParams {
  int32_t delayBase;        // frames
  int32_t delaySpan;        // frames drawn on top of the base (see GetCpuDelay)
  int32_t longTurnPercent;  // chance to turn the long way round
  int32_t randomPercent;    // chance to place at random
};

struct CpuParams {
  int32_t highJewels;             // the pressure is high at this many jewels on the board
  int32_t highHeight;             // ... or at this column height
  int32_t timedDropPercent;       // chance that a wanted drop waits for a well-timed beat
  uint8_t atEaseEnabled;          // whether atEase can be set at all
  CpuPressureParams pressure[3];  // calm, high, critical
};

// One row per level 0..15.
extern const CpuParams g_CpuParamTable[kCpuLevels];
// Per pattern, the preferred landing cells, top row first: stored row k is field row
// rows − 1 − k. Higher is better.
extern const int32_t g_CpuBoardPatterns[kCpuPatterns][kCpuPatternRows][kCpuPatternColumns];
// Per pattern, a bonus per landing column.
extern const int32_t g_CpuColumnBonus[kCpuPatterns][kCpuPatternColumns];

// =================================================================================
// Placements and the CPU block
// =================================================================================

constexpr int kCpuPlacementColumns = 7;
constexpr int kCpuOrientations = 4;
constexpr int kCpuPlacements = kCpuPlacementColumns * kCpuOrientations;
constexpr int kCpuMaxActions = 30;
constexpr int kCpuMaxPresses = 600;
constexpr int32_t kCpuInvalidScore = -999999;

// Where a piece of the analysed colours would land with its pivot in a column and
// turned to an orientation.
struct CpuPlacement {
  uint8_t valid;
  int32_t landRow[3];  // pivot, second, third
  int32_t landColumn[3];
  int32_t patternScore;  // kCpuInvalidScore when not valid
  int32_t patternRank;   // 0 = best
  int64_t chainValue;    // the erase value of the chain it sets off
  // Boards the look-ahead labelled: one per chain step and the last, where nothing erases.
  int32_t chainLooks;
};

// controlState
enum : int32_t {
  kCpuBeforePlan = 0,  // before the first plan for the piece
  kCpuFirstMoves = 3,  // the first turns and shifts being pressed
  kCpuCheck = 4,       // checking the position
  kCpuCorrecting = 5,  // correction presses
  kCpuBeatWait = 6,    // waiting for a well-timed moment to drop
  kCpuFinished = 13,   // the last code repeats until the next piece
};

// Action kinds; each expands to its press code and then `count` codes 0 (a wait only to
// the codes 0).
enum : int32_t {
  kCpuActWait = 1,
  kCpuActTurnForward = 2,
  kCpuActTurnBack = 3,
  kCpuActShiftLeft = 4,
  kCpuActShiftRight = 5,
  kCpuActDrop = 6,
};

// Press codes, one a frame.
enum : int32_t {
  kCpuPressNone = 0,
  kCpuPressTurnForward = 1,  // Button 3: clockwise
  kCpuPressTurnBack = 2,     // Button 2: counter-clockwise
  kCpuPressLeft = 3,         // Left and the CPU's own left
  kCpuPressRight = 4,        // Right and the CPU's own right
  kCpuPressDrop = 6,         // Button 1
};

// The CPU block of a play field. Everything from cpuLevel to atEase is the per-piece
// part (ClearCpuPieceState); the level's parameters and pattern follow it.
struct CpuState {
  int32_t cpuLevel;  // the reduced level 0..15
  int32_t jewelCount;
  int32_t incoming;
  int32_t maxHeight;
  int32_t colours[3];  // of the piece analysed
  int32_t pressure;    // calm, high, critical
  CpuPlacement placements[kCpuPlacementColumns][kCpuOrientations];
  int32_t heightLimit;
  uint8_t reachMask[kCpuPlacementColumns];
  uint8_t placementFlags[kCpuPlacements];  // column × 4 + orientation
  uint8_t randomPick;
  int32_t targetColumn;
  int32_t targetOrientation;
  uint8_t dropWanted;
  int32_t controlState;
  int32_t actionCount;
  int32_t actionKinds[kCpuMaxActions];
  int32_t actionCounts[kCpuMaxActions];
  int32_t corrections;
  int32_t beatWaitFrames;
  int32_t pressRead;
  int32_t pressCount;
  int32_t presses[kCpuMaxPresses];
  uint8_t atEase;
  // ----- the level's, kept across pieces -----
  CpuParams params;
  int32_t cpuPattern[kCpuPatternRows][kCpuPatternColumns];  // by field row and column
  int32_t columnBonus[kCpuPatternColumns];
};

// =================================================================================
// Operations
// =================================================================================

// The whole CPU block cleared (the game set-up does this for every CPU side).
void ClearCpuState(PlayField& field);
// The level the side plays at (only its low four bits count), its parameter row, its
// landing pattern and column bonus (level modulo 10 of the reduced level).
void SetCpuLevel(PlayField& field, int32_t level);
// Zeroes the per-piece part.
void ClearCpuPieceState(PlayField& field);
// The pressure and the 28 placements of a piece of these three colours. The chain
// look-ahead runs on the field's working evaluation block and leaves it cleared; the
// live cells, eraseStats and groupsFound are not touched.
void AnalyseCpuBoard(PlayField& field, const int32_t (&colours)[3]);
// targetColumn, targetOrientation and dropWanted among the placements the piece can reach.
void SelectCpuTarget(PlayField& field);
// Plans the presses for controlState 0 (the first plan) or 4 (the check after the first
// moves); any other state is left alone.
void PlanCpuMoves(PlayField& field);
void UpdateCpuAtEase(PlayField& field);
// Writes this frame's presses into g_SideButtons[field.side].
void DriveCpuButtons(PlayField& field);

// =================================================================================
// Steps the operations are made of
// =================================================================================

// Frames of the pressure's delay: base + a draw below the span, at most 30.
int32_t GetCpuDelay(PlayField& field);
void PlanCpuTurnsAndShifts(PlayField& field);
void ExpandCpuActions(PlayField& field);
// Both ignore what does not fit (30 actions, 600 codes).
void PushCpuAction(PlayField& field, int32_t kind, int32_t count);
void PushCpuPress(PlayField& field, int32_t code);
void ClearCpuActions(PlayField& field);
void ClearCpuPresses(PlayField& field);
