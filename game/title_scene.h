// The title scene (phase 5): its record g_TitleScene with the sub-state word
// g_TitleState inside it (0 or 1 enter the title, 3 title, 5 mode select, 6 character
// and song select), the title with its attract cycle, the paid start and the demo's
// start, the title's drawing and the blinking start prompt other scenes draw too.
//
// The mode, character and song selects' update is select_update.cpp, their drawing
// select_drawing.cpp; both live in the same record.
// Main thread only; frames of 1/60 s, except stepMs, fed by the frame's milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::gfx {
class Device;
}

struct TitleScene {
  int32_t modeIdleFrames;     // since the mode cursor last moved
  int32_t modeFramesLeft;     // the mode select's time, 3100 when it opens
  int32_t titleState;         // g_TitleState
  int32_t stateFrames;        // since the current state began
  int32_t sideIdleFrames[4];  // per side, since it last moved a cursor or decided
  int32_t allDecidedFrames;   // since every taking-part side decided
  float stepMs;               // since the title or the select step began
  // ---- the select part: the game start clears selectStep .. flipScale ----
  int32_t selectStep;  // 0 characters, 1 song, 2 start
  uint8_t allDecided;
  int32_t stepFrames;          // since the select step began
  int32_t modeCursor[4];       // 0..2
  int32_t characterCursor[4];  // per side, an index into its character list
  int32_t songCursor[4];       // per side, into the song list
  uint8_t decided[4];
  float stripeScroll;  // the character stripes' scroll, kept by the drawing
  uint8_t moving[4];   // a cursor move's slide runs (the drawing ends it)
  uint8_t moveUp[4];
  uint8_t rouletteRunning;
  int32_t rouletteSide;  // the side the roulette highlights
  int32_t rouletteSwitchTarget;
  int32_t rouletteSwitches;
  int32_t rouletteNextFrame;   // stepFrames of the next switch
  int32_t rouletteDoneFrames;  // since the roulette stopped, counted by the drawing
  uint8_t nameEntryOpen;       // the name entry is open over the select
  uint8_t flipRunning;         // the middle mode panel turns
  int32_t flipFace;
  int32_t flipFrame;
  float flipScale;
  // ---- end of the select part ----
  uint8_t keepCharacters;       // the next versus round keeps the sides' characters
  uint8_t reselectAfterBattle;  // the mode select after a joiner's won battle
};

extern TitleScene g_TitleScene;
extern int32_t& g_TitleState;

// Which face the middle mode panel shows (0 ten-stage battle, 1 free battle). Outside
// the record: no clear of the title touches it.
extern uint8_t g_ModePanelFreeShown;

enum : int32_t {
  kTitleEnter = 0,       // after the power-on reset
  kTitleEnterAgain = 1,  // after every later reset
  kTitleAttract = 3,
  kTitleModeSelect = 5,
  kTitleSelect = 6,
};

enum : int32_t { kSelectStepCharacters = 0, kSelectStepSong = 1, kSelectStepStart = 2 };

constexpr int32_t kModeSelectFrames = 3100;
constexpr float kAttractDemoMs = 15000.0f;

// The foot-of-screen help texts (entry 0 empty; 16 + k and 22 + k title ranking list k).
constexpr int kExplainTextCount = 28;
extern const char16_t* const g_ExplainTexts[kExplainTextCount];
// The title's rights notice (placeholder content, content_texts.cpp).
extern const char16_t* const g_TitleRightsNotice;

void UpdateTitleScene();
void DrawTitleScene(plat::gfx::Device& device);

// A player's start confirmed: the game starts (mode select, or in EVENT MODE straight
// to the versus character select) and the answer is true. Called on every attract screen.
bool StartGameFromTitle();
// The CPU-against-CPU demo on a random song of all 46.
void StartAttractDemo();
// "Press Start Button" / "Insert %d Coin(s)", blinking; nothing in phase 6 or under
// COIN SETTING INDIVIDUAL.
void DrawStartPrompt(plat::gfx::Device& device);
// The title's scrolling layers, bars and character parade.
void DrawTitleBackground(plat::gfx::Device& device);
// Has the device decode ahead the pictures the title's first frame draws: the images
// and captions; the parade's portraits as the parade would be built now.
void DecodeTitleAhead(plat::gfx::Device& device);
void DecodeTitleParadeAhead(plat::gfx::Device& device);

// The start prompt's text for a COIN SETTING, coins per credit and player 0's pool;
// cut to `size` − 1 characters.
void FormatStartPrompt(char* out, int size, uint32_t coinSetting, int32_t coinsPerCredit, int32_t coins,
                       int32_t credits);

// Zeroes the select part of the record, selectStep to flipScale: a game start, and the
// versus a join-in opens.
void ClearSelectPart();

// The time a select step may take, by selectStep (select_update.cpp).
extern const int32_t g_SelectStepLimitsMs[3];

// The state 5 and 6 update (select_update.cpp).
void UpdateModeAndSongSelect();
// The song chooser of the song step: the human side in mode 13, else the first chooser
// plus the versus round, modulo 2.
int32_t SongChooser();
// Whether side 0 or 1 takes part in the select: both in the versus, else the human side.
bool TakesPartInSelect(int side);
