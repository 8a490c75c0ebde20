// The title scene (phase 5): its record g_TitleScene with the sub-state word
// g_TitleState inside it (0 or 1 enter the title, 3 title, 5 mode select, 6 character
// and song select), the title's update and drawing.
//
// Stand-ins until the title and select screens exist: the update turns the entry
// states 0 and 1 into the title (3) on its first frame, clearing the record and the
// balance gauge as the title does; in the character select (6) it runs the card entry
// of every taking-part side (a side whose player slot is in use) until that side's
// entry is done, unless the name entry is open, and the drawing draws those sides'
// card prompts; the title draws nothing else.
// Main thread only.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

// The record's leading fields and the two the card entry uses; the title and select
// screens bring the rest, in their order, between and behind them.
struct TitleScene {
  int32_t modeIdleFrames;
  int32_t modeFramesLeft;
  int32_t titleState;
  int32_t stateFrames;
  int32_t characterCursor[4];  // per side, an index into its character list
  uint8_t nameEntryOpen;       // the name entry is open over the select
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

void UpdateTitleScene();
void DrawTitleScene(plat::gfx::Device& device);
