// The name entry that the card login opens over the character select: its record
// g_NameEntry.
//
// Stand-in until the name entry exists: the record and its opening; nothing runs or
// draws the entry yet, so it stays open until a test or the screen closes it.
// Main thread only.
#pragma once

#include <cstdint>

struct NameEntryRecord {
  int32_t player;  // whose card gets the name
  int32_t state;
  int32_t page;
  int32_t frames;
  float elapsedMs;
  int32_t blinkFrames;
  int32_t gridBlinkFrames;
  int32_t namePos;
  int32_t cursorBlock;
  int32_t cursorCell;
  char16_t name[9];  // eight characters and a terminating zero
  uint8_t confirmed;
  uint8_t tabMoving;
  int32_t tabFrames;
  int32_t fromPage;
  int32_t toPage;
};

extern NameEntryRecord g_NameEntry;

// Clears the record, gives it to the human side with this name and opens it over the
// select (nameEntryOpen of g_TitleScene).
void OpenNameEntry(const char16_t (&name)[9]);
