// Korvasel effects and the beat displays. When the Korvasel fires, the marked jewels
// turn to erasing and the move's visual objects start: an erase effect per erased jewel
// (which also times the clear), a gather effect in which each group's jewels fly
// together and then on to the side's character, and a breaking mark on each obstacle
// cleared. Beside that: each side's beat lane (marks that scroll with the beats) and the
// play scene's beat display cycle read by the head-up display.
//
// The drawing of all of them lives with the play-scene drawing; this file owns their
// records and rules. Main thread only.
#pragma once

#include <cstdint>

#include "game/rules/play_field.h"

// ----- Korvasel effects -----
void StartKorvaselEffects(PlayField& field);
// A gather effect of every erased group flying to `target` (strength at most 8).
void SpawnGatherEffect(PlayField& field, PointF target, int32_t strength, bool perfect);
// The group's cells, rows from the bottom and in each row columns from the right; the count.
int32_t CollectGroupCells(const PlayField& field, int32_t groupId, int32_t (&rows)[kBoardCells],
                          int32_t (&columns)[kBoardCells]);
// The first cell of the group in that order; false when the group has no cell.
bool FindGroupCell(const PlayField& field, int32_t groupId, int32_t& row, int32_t& column);
void SpawnEraseEffect(PlayField& field, int32_t row, int32_t column);
// Counts the clear's frames and marks it done once effects exist.
void UpdateEraseEffects(PlayField& field);
void MarkBreakingObstacle(PlayField& field, int32_t row, int32_t column);
// Once the erase no longer waits, clears every breaking obstacle's cell; true when one was cleared.
bool UpdateBreakingObstacles(PlayField& field);
// Steps each gather effect; one that has finished is freed.
void UpdateGatherEffects(PlayField& field);

// ----- beat lane -----
constexpr int kLaneMarks = 5;
constexpr int32_t kLaneFirstImage = 342;  // five mark images, 342..346

struct LaneMark {
  float x;
  float y;           // height on the screen, pixels
  int32_t position;  // ticks
  int32_t beats;
  int32_t kind;  // 4
  int32_t zero;
  int32_t image;  // an image row, 342..346
  int32_t slot;
};

// A side's lane: five marks from the ready count-down on, none before.
struct BeatLane {
  int32_t count;
  LaneMark marks[kLaneMarks];
  int32_t lastBeatIndex;  // the beat clock's beatIndex last seen
};
extern BeatLane g_BeatLanes[2];

// Empties a side's lane.
void ClearBeatLane(int32_t side);
// Empties a side's lane and queues its five marks, k beats before the first beat for
// k = 0..4, in slots 0..4 (one image draw each).
void ResetBeatLane(int32_t side);
// On each new beat every mark moves down a beat; the first mark leaves when it is past
// 4522.6665 ticks and a new one joins at the top, its slot stepping between 0 and 3.
void UpdateBeatLane(PlayField& field);

// ----- beat display cycle -----
struct BeatDisplayCycle {
  int32_t phase;       // 0 waiting for the first half beat, 1 slow, 2 fast
  int32_t cycleState;  // 0 tempo shown, 1 caption scrolling
  int32_t step;        // 0..2 of the caption cycle
  int32_t frames;
  int32_t lastTick;  // the previous frame's tick
  int32_t rememberedTick;
  int32_t value;    // 0..959
  uint8_t changed;  // set at each change of cycleState; the display clears it
};
// In the play-state block, so that every game starts it afresh.
extern BeatDisplayCycle& g_BeatDisplay;

void UpdateBeatDisplay();
