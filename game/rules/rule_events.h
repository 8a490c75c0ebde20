// What the rules of a field tell the play scene and the lesson, and what they ask of
// them. The rules (play_field, triplet, matching, chain, obstacles, score, field_pools,
// korvasel_effects, cpu_opponent) include no file of the screens: where a step of the
// rules has something for the character, the effects, the round-end show, the lesson
// or the play state to do, it reports a RuleEvent at that point of the step, and the
// hook the play scene set (play_scene_rules.cpp) does it there and then. So every
// change, sound and random draw comes in the same order as if the rule had made the
// call itself.
//
// The play scene sets its hooks when it starts a stage or round (UpdatePlayScene's
// set-up) and a return to the title or a power-on reset clears them (game_reset.cpp);
// nothing sets them before. With no hooks set, a report does nothing, the lesson never
// guides, no control is locked and the gather effects fly to the picture's top-left
// corner (0, 0): the rules alone, as a test that sets no hooks runs them.
// Main thread only.
#pragma once

#include <cstdint>

struct PlayField;
struct PointF;

enum class RuleEvent : uint8_t {
  // The player's actions the lesson waits for, in the lesson's own order (tutorial.h).
  MoveLeft,       // a side move to the left starts
  MoveRight,      // a side move to the right starts
  RotateLeft,     // a counter-clockwise turn starts
  RotateRight,    // a clockwise turn starts
  DropHit,        // a drop press is judged a hit
  JewelErased,    // a jewel is marked erased
  BackToControl,  // an evaluation found nothing and the field took control again
  // What the character, the run's records and the round end show.
  PieceInPlay,    // the new piece came into play
  EraseFound,     // an evaluation marked jewels to erase
  EraseCounted,   // detail: the jewels the evaluation erased (0 when none)
  KorvaselDone,   // the clear ended and its attack was added
  AttackStep,     // the per-frame attack update: the character's throw
  ObstaclesLand,  // obstacles start to drop; detail 1 for a full drop
  RoundLost,      // the field topped out; detail: the column that overflowed
};
constexpr int kLessonActions = 7;  // the events before PieceInPlay

enum class RuleControl : uint8_t { Move, Rotate, Drop };

// Null entries read as "nothing to do" and "not locked".
struct RuleHooks {
  void (*happened)(RuleEvent event, PlayField& field, int32_t detail) = nullptr;
  // While the lesson guides, pieces never time out, the CPU idles and attacks are not added.
  bool (*lessonGuiding)() = nullptr;
  bool (*controlLocked)(RuleControl control, int32_t side) = nullptr;
  // Where the field's gather effects fly: its character.
  PointF (*gatherTarget)(const PlayField& field) = nullptr;
};

void SetRuleHooks(const RuleHooks& hooks);
// The hooks now set; every entry null while no play scene has hooked them.
const RuleHooks& CurrentRuleHooks();

void ReportRuleEvent(RuleEvent event, PlayField& field, int32_t detail = 0);
bool IsLessonGuiding();
bool IsControlLocked(RuleControl control, int32_t side);
PointF GatherTarget(const PlayField& field);
