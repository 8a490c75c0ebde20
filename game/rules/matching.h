// Matching, erasing and falling: which jewels vanish and how the rest fall.
//
// Matching is computed on the field's working copy of the board (work.workCells), never
// on the live cells: the board is copied in, groups are labelled, erasures and broken
// obstacles are marked, the falls are planned, and the caller copies the results back.
// The CPU opponent's look-ahead uses LabelGroups and MarkErasures on its own copies the
// same way. The second half moves falling jewels on the live board.
//
// Groups are 4-connected jewels of one colour inside the matching area, rows 0 ..
// rows − 2: the top row never joins a group. Obstacles never group. Main thread only.
#pragma once

#include <cstdint>

struct PlayField;

enum class EvalClear : uint8_t { Keep, All };
enum class CopyBack : uint8_t { GroupsOnly, Full };

// Copies the live cells into the working board and labels it; with All the group
// entries, the labelling's work area, the working stats and cells are cleared first.
void PrepareEvaluation(PlayField& field, EvalClear clear);
// groupSize, groupId and freshGroup of every working cell.
void LabelGroups(PlayField& field);
// Whether MarkErasures tells the lesson about each erased jewel: the CPU's look-ahead
// marks erasures on boards that are never played, which the lesson must not hear of.
enum class ErasureReports : uint8_t { ToLesson, Quiet };
// Marks every working jewel of a group of three or more erased, with the working stats,
// the broken obstacles and the fall plan; true when something is erased.
bool MarkErasures(PlayField& field, ErasureReports reports = ErasureReports::ToLesson);
// Marks the occupied neighbours of erased jewels touched (and obstacles among them hit).
void BreakAdjacentObstacles(PlayField& field);
// The fall plan of the working board after its erasures.
void PlanFallsAfterErase(PlayField& field);
// Working results into the live cells (Full: the erase and fall marks and freshGroup as
// well as the groups), groupsFound and eraseStats (whose attack it zeroes).
void CopyBackEvaluation(PlayField& field, CopyBack what);
// As CopyBackEvaluation, leaving eraseStats alone: an obstacle landing during a pending
// erase must not change what that erase will score.
void CopyBackCells(PlayField& field, CopyBack what);
void UpdateColumnHeights(PlayField& field);
// Marks every live jewel standing above an empty cell to fall; true when one was marked.
bool PlanGravityFalls(PlayField& field);
// Clears the whole labelling work area (group entries, stack, members).
void ClearGroupWorkArea(PlayField& field);

// ----- falling jewels on the live board -----
void ClearFallingJewels(PlayField& field);
// Lifts the jewel of a marked cell into the falling pool (a full pool leaves it).
void StartFallingJewel(PlayField& field, int32_t row, int32_t column);
// Starts every marked cell's fall; the field goes to falling (4) when one falls, else to
// after-the-fall (5).
void StartMarkedFalls(PlayField& field);
void LandFallingJewel(PlayField& field, int32_t entry);
void UpdateFallingJewels(PlayField& field);
