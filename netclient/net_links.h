// What the network client reaches of the program and the game that compose it. The
// network client builds on the engine and the cabinet; the live and draw tasks belong
// to the cabinet system manager and the card entry's screens, lists and records to the
// game, which links the network client. The platform build hands all of it over once,
// after the network tasks exist, the way it hands the game its links.
//
// Main thread only. Every pointer is borrowed for the run; an entry left null reads as
// "not there": no live task (nothing is online, every upload finishes at once), no
// card-reader task (the entry never sees a card), no game state (mode 0, side 0, no
// entry-done byte to set), no select lists to rebuild or name entry to open.
#pragma once

#include <cstdint>

class GAMEBRIMO_CLiveTask;
class GAMEBRIMO_CDrawTask;
class GAMEKtoIO_CCardTask;
class GAME_CCreditTask;
class GAME_KeyControler;

struct NetLinks {
  // ----- the cabinet system manager's -----
  GAMEBRIMO_CLiveTask* liveTask = nullptr;
  GAMEBRIMO_CDrawTask* drawTask = nullptr;
  GAMEKtoIO_CCardTask* cardTasks[2] = {};
  GAME_CCreditTask* creditTask = nullptr;
  // The battle key controller of a side (QB_SystemManager::GetBattleKeyControler).
  GAME_KeyControler* (*battleKeyControler)(int side) = nullptr;
  const uint32_t* userSelectEnable = nullptr;  // registry "UserSelectEnable"

  // ----- the game's -----
  const int32_t* gameMode = nullptr;   // g_GameMode
  const int32_t* humanSide = nullptr;  // g_HumanSide
  // The entry-done byte and the character of each side's SidePlayRecord.
  uint8_t* entryDone[2] = {};
  const int32_t* sideCharacter[2] = {};
  const int64_t* runScore = nullptr;  // runScore of g_RunResults
  // Rebuilds the select screen's character and song lists (BuildSelectLists).
  void (*buildSelectLists)() = nullptr;
  // Moves the side's character cursor to the character in its list (the first entry
  // when the list lacks it) and makes that entry the side's character.
  void (*takeCardCharacter)(int side, int32_t character) = nullptr;
  // Clears the name entry, gives it to the human side with this name (eight
  // characters, zero-filled, and a terminating zero) and opens it over the select.
  void (*openNameEntry)(const char16_t (&name)[9]) = nullptr;
};

void SetNetLinks(const NetLinks& links);
const NetLinks& GetNetLinks();

// Small readers over the links, for the game's words that may be absent.
int32_t NetGameMode();
int32_t NetHumanSide();
// The side's income start (or continue) went out: its game over may send the end.
void NetNoteIncomeStarted(int side);
