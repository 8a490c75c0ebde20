// The tutorial: the first stage of the five-stage run doubles as a guided lesson. A
// panel over the player's field explains the game in eleven steps (0..10; 11 is the
// lesson's end); some wait for the player to do what they ask, the others run for a
// fixed time. While the lesson guides, the pieces never time out, the CPU side idles,
// attacks are not added, and the taught side's controls unlock one group at a time.
//
// The rules ask the lock and guide queries and report the player's actions from the
// frame update; RunTutorial drives the lesson from the play drawing of play state 7, so
// the lesson's clocks count rendered frames of play only. Main thread only.
#pragma once

#include <cstdint>
#include <span>

namespace plat::gfx {
class Device;
}
struct PlayField;
struct Vec2;

// The actions the rules report to the lesson.
enum : int32_t {
  kTutorialMoveLeft = 0,       // a side move to the left starts
  kTutorialMoveRight = 1,      // a side move to the right starts
  kTutorialRotateLeft = 2,     // a counter-clockwise turn starts (button 2)
  kTutorialRotateRight = 3,    // a clockwise turn starts (button 3)
  kTutorialDropJudged = 4,     // a drop press is judged a hit
  kTutorialJewelErased = 5,    // a jewel is marked erased
  kTutorialBackToControl = 6,  // an evaluation found nothing and the field took control again
};
constexpr int kTutorialActions = 7;

constexpr int32_t kTutorialSteps = 11;  // 0..10 teach
constexpr int32_t kTutorialOver = 11;   // the lesson's end: nothing drawn, nothing locked
constexpr int kTutorialPraiseSlots = 4;
constexpr int32_t kTutorialPraiseFrames = 60;

// A burst of light praising a first success.
struct TutorialPraise {
  uint8_t active;
  int32_t frames;
  float x, y;
  float angle;  // degrees
};

struct TutorialRecord {
  int32_t side;  // the side being taught
  uint8_t active;
  int32_t step;        // 0..11
  int32_t stepFrames;  // since the step began
  int32_t doneFrames;  // since the step was completed
  TutorialPraise praise[kTutorialPraiseSlots];
  uint8_t done;                          // the step's goal is met and its panel is closing
  uint8_t actionSeen[kTutorialActions];  // never cleared during the lesson
};
extern TutorialRecord g_Tutorial;

// Per step: the panel's opening, the frames from completion to the next step, the
// closing squeeze, the closed frames before the next step, and the time after which the
// step completes by itself.
struct TutorialStepTiming {
  int32_t openFrames;
  int32_t closeAfter;
  int32_t closeFrames;
  int32_t closeMargin;
  int32_t timeLimit;
};
extern const TutorialStepTiming g_TutorialStepTimings[kTutorialSteps];

// One run of a step's text. A segment on a later line starts that line; the hue is used
// only when highlighted.
struct TutorialTextSegment {
  const char16_t* text;
  uint8_t highlighted;
  float hue;  // degrees
  int32_t line;
};
extern const std::span<const TutorialTextSegment> g_TutorialTexts[kTutorialSteps];

// The lesson runs only in the five-stage run's first stage: a lesson cut off by a
// join-in or a round end guides and locks nothing afterwards, even before RunTutorial
// next sees the change and ends it.
bool IsTutorialGuiding();
bool IsTutorialMoveLocked(int32_t side);
bool IsTutorialRotateLocked(int32_t side);
bool IsTutorialDropLocked(int32_t side);
// An action of a side; counts (and is praised) only in the step that asks for it.
void TutorialNotifyAction(int32_t action, int32_t side);

// Starts the lesson at step 0 for a side (every ready count-down of the five-stage
// run's first stage, so a continue of that stage starts it again).
void StartTutorial(int32_t side);
// Steps above 11 change nothing.
void SetTutorialStep(int32_t step);
void CompleteTutorialStep();
// The lesson's per-frame driver and drawing, last in the play drawing of play state 7.
void RunTutorial(plat::gfx::Device& device);

// The lesson's pieces of drawing, for the golden pictures.
void DrawTutorialPanel(plat::gfx::Device& device, const Vec2& position, const Vec2& scale);
void DrawTutorialEraseFrame(plat::gfx::Device& device, const PlayField& field);
void DrawTutorialLaneFrame(plat::gfx::Device& device, const PlayField& field);
