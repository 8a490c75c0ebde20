// The title scene (phase 5): its record g_TitleScene with the sub-state word
// g_TitleState inside it (0 or 1 enter the title, 3 title, 5 mode select, 6 character
// and song select), the title's update and drawing.
//
// Stand-ins until the title and select screens exist: the update turns the entry
// states 0 and 1 into the title (3) on its first frame, clearing the record and the
// balance gauge as the title does. In the character and song select (6), while the
// name entry is not open: at the song step (opened by the round end between versus
// rounds and stages of the free run) the chooser takes the song under its cursor at
// once and the play scene starts, as the select's last step does; at the character
// step it runs the card entry of every taking-part side (a side whose player slot is
// in use) until that side's entry is done, and the drawing draws those sides' card
// prompts. The title draws nothing else, and the attract demo's start check and
// prompt do nothing.
// Main thread only.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

// The record's leading fields and those that the play scene and the card entry use;
// the title and select screens bring the rest, in their order, between and behind them.
struct TitleScene {
  int32_t modeIdleFrames;
  int32_t modeFramesLeft;
  int32_t titleState;
  int32_t stateFrames;
  float stepMs;                 // the select step's time
  int32_t selectStep;           // 0 characters, 1 song, 2 start
  int32_t characterCursor[4];   // per side, an index into its character list
  int32_t songCursor[4];        // per side, into the song list
  uint8_t rouletteRunning;
  int32_t rouletteSwitchTarget;
  uint8_t nameEntryOpen;        // the name entry is open over the select
  uint8_t keepCharacters;       // the next versus round keeps the sides' characters
  uint8_t reselectAfterBattle;  // the mode select after a joiner's won battle
};

extern TitleScene g_TitleScene;
extern int32_t& g_TitleState;

enum : int32_t {
  kTitleEnter = 0,        // after the power-on reset
  kTitleEnterAgain = 1,   // after every later reset
  kTitleAttract = 3,
  kTitleModeSelect = 5,
  kTitleSelect = 6,
};

enum : int32_t { kSelectStepCharacters = 0, kSelectStepSong = 1, kSelectStepStart = 2 };

void UpdateTitleScene();
void DrawTitleScene(plat::gfx::Device& device);

// The attract demo: a player who starts ends it (run by the play scene in mode 7), and
// its start prompt.
void CheckAttractDemoStart();
void DrawStartPrompt(plat::gfx::Device& device);
