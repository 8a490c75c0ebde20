// The play field record: the whole state of one player's side of the puzzle (board,
// falling piece, piece rings, chains, obstacles, score, the pools of visual objects and
// the working copy of the board on which matches are computed). Four slots live in the
// play-state block (play_state.h); slots 0 (left) and 1 (right) are played, slots 2 and
// 3 are only touched by loops over all four.
//
// Board coordinates: rows count upward from 0 at the bottom, columns from 0 at the left;
// the cell array is always 14 × 7 (cell index row × 7 + column) whatever part of it is
// in use (11 × 6 in this game), and no rule indexes outside it. Positions inside the
// board are fixed units of 9600 per cell; angles are tenths of a degree; time is frames.
//
// The play scene's records of a field (its character, effects pool and round-end show)
// live beside it, in field_scene.h: this record and the rules know nothing of them.
//
// Every visual object of the field lives in a fixed pool (a live count, fixed entries,
// lowest free index first, a full pool drops the spawn): nothing here allocates.
// Main thread only.
//
// Index:
//   constants and states
//   cells and the evaluation records
//   pools and their entries
//   the Triplet record, the attack block, the working evaluation
//   PlayField
//   helpers
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "game/rules/cpu_opponent.h"

// =================================================================================
// Constants and states
// =================================================================================

constexpr int kPlayFieldSlots = 4;
constexpr int kBoardRows = 14;    // rows of the cell array
constexpr int kBoardColumns = 7;  // columns of the cell array
constexpr int kBoardCells = kBoardRows * kBoardColumns;
constexpr int32_t kFieldRows = 11;    // rows in use
constexpr int32_t kFieldColumns = 6;  // columns in use
constexpr float kFieldCellSize = 48.0f;
constexpr int32_t kCellUnits = 9600;  // fixed units per cell
constexpr int kJewelColours = 5;      // colours 0..4 at most in this game
constexpr int kPieceRings = 3;
constexpr int kRingEntries = 1024;
constexpr int kObstacleColourEntries = 2048;
constexpr int kMaxGroups = kBoardCells / 2;  // groups of two or more

// fieldState
enum : int32_t {
  kFieldControl = 1,       // a piece may be played
  kFieldErasePending = 2,  // the erase is shown and waits for the fourth beat
  kFieldKorvasel = 3,      // the clear runs
  kFieldFalling = 4,       // jewels falling
  kFieldAfterFall = 5,     // the next chain step is evaluated
  kFieldInitial = 10,      // set up, before play
  kFieldRoundOver = 11,    // topped out, or won by the opponent's top-out
};

// FieldCell::cellState
enum : uint32_t {
  kCellEmpty = 0,
  kCellSettled = 1,
  kCellBreaking = 3,  // an obstacle breaking
  kCellErasing = 4,   // set when the Korvasel starts
  kCellInGroup = 5,   // member of a group of three or more
  kCellInPair = 6,
};

// =================================================================================
// Cells and the evaluation records
// =================================================================================

struct FieldCell {
  uint32_t cellState;
  uint8_t erased;       // erased by the evaluation
  uint8_t obstacleHit;  // an obstacle next to an erased jewel, cleared with it
  uint8_t touched;      // next to an erased jewel
  uint8_t falls;        // must fall
  int32_t fallRow, fallColumn;
  int32_t fallOrder;  // place among the jewels falling above the same gap, 0 lowest
  uint8_t occupied;
  uint8_t freshGroup;
  uint8_t isObstacle;
  int32_t colour;  // a jewel's 0..4, an obstacle's 0..2
  int32_t groupSize;
  int32_t cellAge;  // frames since it settled or its cellState last changed
  int32_t groupId;
  uint8_t twinkleOn;
  int32_t twinkleFrame;
};

struct EraseStats {
  int32_t step;         // the chain step + 1
  int32_t colourKinds;  // how many colours were erased
  int32_t erasedCount;
  int32_t perColour[kJewelColours];
  int64_t eraseValue;
  // The attack of the last scored Korvasel (the field's attackAmount). Every copy of the
  // working stats into the field's stats overwrites it with 0; scoring writes it after.
  int32_t attackAmount;
  int32_t obstaclesBroken;
};

// GroupEntry::links: a neighbour of the same colour in that direction.
enum : uint32_t { kLinkUp = 1, kLinkRight = 2, kLinkDown = 4, kLinkLeft = 8 };

struct GroupEntry {
  uint32_t links;  // bits are removed as the labelling walks them
  int32_t groupSize;
  int32_t groupId;
  uint8_t hasFresh;
  uint8_t done;
  uint8_t visited;
  uint8_t spare;
};

// =================================================================================
// Pools and their entries
// =================================================================================

struct PointF {
  float x, y;
};

struct FieldBox {
  float left, top, right, bottom;
};

// A live count and fixed entries, each with an `active` byte. Take gives the lowest free
// entry, cleared and active, or null when all are busy; Free clears an entry.
template <class Entry, int N>
struct FieldPool {
  static_assert(std::is_trivially_copyable_v<Entry>);
  static constexpr int kCapacity = N;

  int32_t count;
  Entry entries[N];

  Entry* Take() {
    for (Entry& e : entries) {
      if (e.active != 0) continue;
      e = Entry{};
      e.active = 1;
      ++count;
      return &e;
    }
    return nullptr;
  }
  void Free(Entry& e) {
    if (e.active == 0) return;
    e = Entry{};
    --count;
  }
  void Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
};

struct EraseEffect {  // gates the end of the Korvasel's clear; not drawn
  uint8_t active;
  uint8_t started;
  int32_t frames;
  int32_t row, column;
};

struct FallingJewel {
  uint8_t active;
  uint8_t touched;
  uint8_t isObstacle;
  int32_t delay;  // moves once above 0
  float startX, startY, targetX, targetY, drawX, drawY;
  int32_t startPosY, targetPosY, posY;  // fixed units
  int32_t speed;                        // fixed units per frame
  int32_t fallRow, fallColumn;
  int32_t colour;
};

// One erased cell of a gather effect: where it is, the corner of its L-shaped path to
// its group's gather point, its colour and its group.
struct GatherMember {
  uint8_t used;
  int32_t groupId;
  PointF centre;
  PointF corner;
  int32_t colour;
};

struct GatherGroup {
  uint8_t used;
  PointF point;   // the centre of the group's first cell
  int32_t angle;  // 0..3599
};

enum : int32_t { kGatherWaiting = 1, kGatherGathering = 2, kGatherFlying = 3, kGatherFinished = 7 };
constexpr int kGatherPathPoints = 50;

struct GatherEffect {
  uint8_t active;
  int32_t gatherState;  // 1, 2, 3, 7
  int32_t gatherFrames;
  int32_t angle;  // 0..359
  float scaleA, scaleB;
  GatherMember members[kBoardCells];   // by cell index
  GatherGroup groups[kMaxGroups + 1];  // by group id
  PointF start, target;
  int32_t pathCount;
  PointF path[kGatherPathPoints];
  int32_t strength;  // at most 8
  uint8_t perfect;
};

struct BreakingObstacle {
  uint8_t active;
  int32_t frames;
  int32_t row, column;
  float x, y;  // the cell's centre
  float scale[3];
};

struct GroupLabel {
  uint8_t active;
  int32_t labelState;  // 1 waiting, 2 rising in, 3 holding, 4 rising out
  int32_t labelFrames;
  int32_t groupSize;
  int32_t colour;
  int32_t row, column;
  char16_t text[64];  // "%d+" of the size
};

struct DropTrail {
  int32_t frames;
  int32_t colour;
  PointF from, to;
  uint8_t active;
};

struct FallingObstacle {
  uint8_t active;
  int32_t delay;  // counts up from a negative value; moves once 0 or more
  int32_t colour;
  int32_t targetRow, column;
  float startX, startY, targetX, targetY, drawX, drawY;
  int32_t startPosY, targetPosY, posY;
  int32_t spare;
  int32_t rowOffset;
};

struct ObstacleDropBlock {
  uint8_t dropActive;
  int32_t dropFrames;
  uint8_t dropFinished;
  uint8_t dropSoundPlayed;
  int32_t dropLiveCount;
  int32_t dropAmount;
  int32_t scatterCounter;  // NextScatterColumn's; survives ResetObstacleDrop
  FallingObstacle obstacles[kBoardCells];
};

struct SpawnColumn {
  uint8_t enabled;  // a scattered jewel may be placed here
  int32_t limit;    // the row limit of the free-space count (rows − 2)
};

struct PieceEntry {
  int32_t colour[3];  // pivot, second, third
  int32_t orientation;
};

// =================================================================================
// The Triplet record, the attack block, the working evaluation
// =================================================================================

enum : int32_t { kLandMiss = 0, kLandHit = 3 };

struct LandingResult {
  int32_t hitType;  // 0 miss, 3 hit
  int32_t landingLevel;
  int32_t landRows[3];
  int32_t landColumns[3];
  uint8_t landFlags[3];
};

constexpr int kTrailSteps = 20;

// The falling piece; cleared whenever a new piece starts.
struct TripletState {
  int32_t tripletState;   // 0..21 (triplet.h)
  int32_t tripletFrames;  // frames in the state
  int32_t tripletAge;     // frames since the record was cleared
  int32_t dropTimeLimit;
  int32_t dropWarnTime;
  int32_t colours[3];   // pivot, second, third
  int32_t orientation;  // 0..3
  int32_t posY, posX;   // the pivot, fixed units
  int32_t cellRow[3];
  int32_t cellColumn[3];
  PointF drawPos[3];
  int32_t angle;
  // Input latches.
  uint8_t rotateLeft, rotateRight, moveLeft, moveRight, dropPress;
  uint8_t dropDeferred;  // a judged press waits for the field to take the jewels
  uint8_t timeOut;
  int32_t queuedRotate;  // 0 none, 1 clockwise, 2 counter-clockwise
  uint8_t queuedDrop;
  LandingResult landing;
  PointF trailPoints[kTrailSteps][3];  // row 19 is the landing points (the burst)
  float trailAlpha[kTrailSteps];
  uint8_t burstOn;
  uint8_t landingBusy;  // from the drop until the next piece
};

struct AttackBlock {
  int32_t attackShow;  // 0 none, 1 or 3 attacking, 4 obstacles waiting
  uint8_t attacking;
  int32_t attackTarget;  // the field that receives this side's attacks
  int32_t attackTarget2;
  uint8_t pendingBlink;
  int32_t pendingBlinkFrames;
  int32_t pendingShown;
  int32_t pendingAttack;
  uint8_t incomingBlink;
  int32_t incomingBlinkFrames;
  int32_t incomingShown;
  int32_t incomingObstacles;
};

// The working copy of the board on which matches are computed, and the labelling's
// work area (group entries by cell index, its stack and member list).
struct WorkingEvaluation {
  int32_t groupChain;  // chainCount when prepared
  int32_t groupLevel;  // korvaselLevel when prepared
  int32_t workGroupsFound;
  GroupEntry groups[kBoardCells];
  int32_t stackCount;
  int32_t stack[kBoardCells];
  int32_t memberCount;
  int32_t members[kBoardCells];
  EraseStats workStats;
  FieldCell workCells[kBoardRows][kBoardColumns];
};

// The field's sounds, played on the beat's sixteenth steps.
struct FieldSoundFlags {
  uint8_t moveSound;
  uint8_t rotateSound;
};

// =================================================================================
// PlayField
// =================================================================================

struct PlayField {
  // ----- header -----
  int32_t side;         // the slot number: 0 left, 1 right (2 and 3 unplayed)
  int32_t characterId;  // 0..34
  int32_t pressMark;    // the last drop press: 1 perfect, 2 miss, 3 good
  uint8_t pressPerfect;
  uint8_t isCpu;
  int64_t score;         // as shown, earlier stages of the run included
  int32_t colourLevel;   // the piece ring in use, 0..2
  int64_t scorePending;  // gained, not yet rolled into score
  int32_t maxChain;
  float sideHue;  // 330 side 0, 180 side 1
  float pan;      // side − 0.5; every effect of the field plays with it
  int32_t fieldState;
  int32_t chainCount;   // the chain step now running
  int32_t stateFrames;  // frames since fieldState last changed
  int32_t pressMarkFrames, pressMarkPrevFrames;
  int32_t pressBar, pressBeatsPerBar, pressBeat;
  int32_t rows, columns;  // in use: 11 and 6
  float cellSize;         // 48
  int32_t opponentSide;
  FieldBox boardBox;         // picture pixels; rows 0..9 inside, row 10 above
  FieldBox previewBoxes[4];  // the next pieces

  // ----- board -----
  FieldCell cells[kBoardRows][kBoardColumns];

  // ----- Korvasel block and pools -----
  uint8_t korvaselActive;
  int32_t korvaselFrames;
  uint8_t korvaselDone;
  FieldPool<EraseEffect, kBoardCells> eraseEffects;
  FieldPool<FallingJewel, kBoardCells> fallingJewels;
  FieldPool<GatherEffect, 100> gatherEffects;
  EraseStats eraseStats;  // of the last evaluation copied back; holds attackAmount
  int32_t groupsFound;
  GroupLabel groupLabels[kBoardCells];  // no count
  ObstacleDropBlock drop;
  FieldPool<BreakingObstacle, kBoardCells> breakingObstacles;

  // ----- beat and Korvasel timing -----
  int32_t pressTick;  // -1 when cleared
  int32_t pressBeatIndex;
  int32_t columnHeights[kBoardColumns];  // 1 + the highest occupied row, 0 when empty
  int32_t beatsWaited;
  int32_t waitBeatId[2];  // bar and beat in bar last seen
  int32_t korvaselLevel;  // grade 0..20 of the last graded press
  float korvaselMultiplier;
  int32_t gradedPresses;
  SpawnColumn spawnColumns[kBoardColumns];

  // ----- piece rings -----
  int32_t ringPos;  // 0..1023
  PieceEntry pieceRings[kPieceRings][kRingEntries];
  int32_t obstacleReadPos;
  int32_t obstacleRingPos;
  int32_t obstacleColours[kPieceRings][kObstacleColourEntries];

  // ----- the Triplet, the attack block, the CPU block -----
  TripletState triplet;
  AttackBlock attack;
  CpuState cpu;

  // ----- working evaluation -----
  WorkingEvaluation work;

  // ----- sounds -----
  FieldSoundFlags sounds;

  // ----- statistics -----
  int32_t attackAnimLevel;  // 0..5
  int32_t animTrigger;
  int32_t bumpPhase;  // the landing bump
  uint8_t bumpRequest;
  int32_t bumpFrames;
  int32_t bumpRepeat;
  uint8_t attackThrow;
  uint8_t attackThrowDone;
  int32_t attackThrowCount;
  int32_t totalErased;
  int32_t hitCount;
  int32_t laneDirection;  // +1 or -1, the beat lane's step
  int32_t dropStreak, maxDropStreak;
  int32_t perfectCount, goodCount, missCount;
  FieldPool<DropTrail, 9> dropTrails;
  uint8_t goodPressEffect;
  int32_t goodPressFrames;
  int32_t goodPressTick;
  int32_t goodPressBeat;
  int32_t savedDrawX, savedDrawY;  // the piece's draw position at the drop
  // The obstacle meter's flash, started when an attack arrives or obstacles drop.
  uint8_t meterFlashOn;
  int32_t meterFlashFrames;
  int32_t meterFlashLength;
  // The grade pop-up over the field, started when a drop press is judged.
  uint8_t gradePopupOn;
  int32_t gradePopupFrames;
  int32_t gradePopupGrade;  // 0 best, 1 good, 2 bad
  // The beat lane's perfect-press flash (stopwatch seconds, 0 when none) and press window.
  // Seconds since boot: a float would lose the flash's tenths after days of uptime.
  double pressFlashStart;
  uint8_t pressWindowOn;
  int32_t pressWindowFrames;
};
static_assert(std::is_trivially_copyable_v<PlayField>);

// =================================================================================
// Helpers
// =================================================================================

// fieldState = state; every change of the state restarts stateFrames.
inline void SetFieldState(PlayField& field, int32_t state) {
  field.fieldState = state;
  field.stateFrames = 0;
}

// The used rows and columns, never beyond the cell array.
int32_t UsedRows(const PlayField& field);
int32_t UsedColumns(const PlayField& field);
inline bool IsInsideArray(int32_t row, int32_t column) {
  return row >= 0 && row < kBoardRows && column >= 0 && column < kBoardColumns;
}
inline bool IsInsideUsed(const PlayField& field, int32_t row, int32_t column) {
  return row >= 0 && row < UsedRows(field) && column >= 0 && column < UsedColumns(field);
}

// The picture position of a cell's centre (rows above the box included).
PointF CellCentre(const PlayField& field, int32_t row, int32_t column);

// Side number, the 11 × 6 board of 48-pixel cells, the opponent, the board box and the
// four preview boxes of a played side (side 1 mirrored).
void InitPlayFieldGeometry(PlayField& field, int32_t side);

// The four slots and the two play-state words the rules read. They live in the
// play-state block (play_state.h), whose layout is fixed; play_state.cpp binds them.
extern PlayField (&g_PlayFields)[kPlayFieldSlots];
extern int32_t& g_ColourCount;      // jewel colours of the run's pieces
extern int32_t& g_PlayStateFrames;  // frames since the play state last changed

// The side's card-data block, or null for the unplayed slots.
class PlayerDataBlock;
PlayerDataBlock* SideDataBlock(const PlayField& field);
