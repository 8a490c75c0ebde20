// The tutorial: the guided first stage of the five-stage run, which locks parts of the
// control while it teaches them and hears about the player's actions.
//
// Stand-in until the lesson is built: it is never active (starting it does nothing), so it guides nothing, locks
// nothing and ignores every report. The puzzle rules already ask it at every place the
// lesson will answer. Main thread only.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

// The actions the rules report to the lesson.
enum : int32_t {
  kTutorialMoveLeft = 0,        // a side move to the left starts
  kTutorialMoveRight = 1,       // a side move to the right starts
  kTutorialRotateLeft = 2,      // a counter-clockwise turn starts (button 2)
  kTutorialRotateRight = 3,     // a clockwise turn starts (button 3)
  kTutorialDropJudged = 4,      // a drop press is judged a hit
  kTutorialJewelErased = 5,     // a jewel is marked erased
  kTutorialBackToControl = 6,   // an evaluation found nothing and the field took control again
};

// True while the lesson guides play: no time-out, the CPU side idles, attacks are not added.
bool IsTutorialGuiding();
bool IsTutorialMoveLocked(int32_t side);
bool IsTutorialRotateLocked(int32_t side);
bool IsTutorialDropLocked(int32_t side);
void TutorialNotifyAction(int32_t action, int32_t side);

// Starts the lesson for a side (every ready count-down of the five-stage run's first stage).
void StartTutorial(int32_t side);
// The lesson's per-frame driver, last in the play drawing.
void RunTutorial(plat::gfx::Device& device);
