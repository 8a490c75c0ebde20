// The name entry: a modal panel over the character select in which a player with an
// IC card gives the card a new player name of up to eight characters from a grid of
// three pages (hiragana, katakana, letters with digits and signs). The card login
// opens it (OpenNameEntry); the select calls RunNameEntry once per frame while it is
// open; the entry closes itself (nameEntryOpen of g_TitleScene) after the card update
// has left the live queue. Main thread only.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

struct NameEntryRecord {
  int32_t player;  // whose card gets the name
  int32_t state;   // 0 start, 1 fade in, 2 input, 3 sending, 4 fade out
  int32_t page;    // 0 hiragana, 1 katakana, 2 letters, digits and signs
  int32_t frames;
  float elapsedMs;
  int32_t blinkFrames;
  int32_t gridBlinkFrames;
  int32_t namePos;      // the slot the next character goes to, 0..7
  int32_t cursorBlock;  // the grid block under the cursor
  int32_t cursorCell;   // 0..4
  char16_t name[9];     // eight characters and a terminating zero
  uint8_t confirmed;
  uint8_t tabMoving;
  int32_t tabFrames;
  int32_t fromPage;
  int32_t toPage;
};

extern NameEntryRecord g_NameEntry;

constexpr int kNameSlots = 8;
constexpr float kNameEntryLimitMs = 91000.0f;
// The sending step waits for the live queue to empty, but not longer than this: a live
// task that never drains must not hold the select for good (the request stays queued).
constexpr float kNameEntryQueueWaitMs = 30000.0f;

// The words a name may not hold, lower case, null-ended (rejected_name_words.cpp).
constexpr int kRejectedNameWords = 112;
extern const char16_t* const g_RejectedNameWords[kRejectedNameWords + 1];

// Clears the record, gives it to the human side with this name and opens it over the
// select (nameEntryOpen of g_TitleScene).
void OpenNameEntry(const char16_t (&name)[9]);

void RunNameEntry(plat::gfx::Device& device);

// A name whose last character that is neither a space nor empty stands before slot 3,
// or that holds one of `words` (null-ended) with A-Z lower-cased, becomes "NO NAME ".
void CheckPlayerName(char16_t (&name)[9], const char16_t* const* words = g_RejectedNameWords);

struct CharPage {
  const char16_t* cells;
  int32_t count;  // 90 on pages 0 and 1, 85 on page 2
};
CharPage GetCharPage(int32_t page);  // any page but 0 and 1 is page 2
int32_t GetCursorCharIndex(int32_t block, int32_t cell);
void DrawCharGrid(plat::gfx::Device& device, int32_t page, int32_t block, int32_t cell);
