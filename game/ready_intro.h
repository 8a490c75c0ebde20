// Three screens of the play scene that frame a stage: the stage introduction (play
// state 3: jewels fly across the picture and the jingle starts), the ready count-down
// that starts the music and the play (play state 6, timed in milliseconds so that it
// lasts five seconds at any frame rate), and the continue offer after a lost stage
// (play state 9, whose count-down every coin puts back to 1100). Each is one function
// of logic and drawing that the play drawing calls.
//
// The ready block lives outside the play-state block so that a game start's clear of
// that block leaves it alone; the game state reset clears it.
// Main thread only, in the frame render (ContinueCreditHook: in the credit task's run).
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

struct ReadyParticle {
  uint8_t active;
  int32_t kind;  // 0..4, a jewel colour
  float angle;   // degrees
  float spin;    // degrees per millisecond
  float x, y;
  float vx, vy;  // pixels per millisecond
  float hue;
  float scaleX, scaleY;
};
static_assert(sizeof(ReadyParticle) == 44);
constexpr int kReadyParticles = 75;

struct ReadyBlock {
  int32_t readyState;  // 0 start, 1 fade-in, 5 count-down, 6 go
  float readyMs;       // milliseconds in the state
  uint8_t ticksPlayed[3];
  ReadyParticle particles[kReadyParticles];
};

enum : int32_t { kReadyStart = 0, kReadyFadeIn = 1, kReadyCountdown = 5, kReadyGo = 6 };

extern ReadyBlock g_ReadyBlock;
// Set when the introduction played one of the two rare jingles; the profile screens read
// and clear it.
extern uint8_t g_RareJingle;

constexpr int32_t kContinueCountdownStart = 1100;

void RunStageIntro(plat::gfx::Device& device);
void RunReadyCountdown(plat::gfx::Device& device);
void RunContinue(plat::gfx::Device& device);
void DrawContinuePrompt(plat::gfx::Device& device);
// The play scene without its moving parts, under the ready count-down.
void DrawPlaySceneBackdrop(plat::gfx::Device& device);

// The ready step: the ready block cleared, play state 6, the music stopped.
void EnterReadyCountdown();
// The continue offer for the human side: count-down 1100, play state 9.
void StartContinue();
// The credit task's call after each coin sound: while the continue screen shows, its
// count-down starts again; 1 then, else 0.
int ContinueCreditHook();
