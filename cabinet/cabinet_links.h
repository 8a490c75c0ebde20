// What the cabinet code reaches of the program that composes it. The cabinet library
// builds on the engine alone; the cabinet system manager's words and the game's phase
// belong to the program, which hands them over once, at the start of the platform
// build, the way the boot hands the sound system its inputs (SetSoundInputs).
//
// Main thread only. Every pointer is borrowed for the run; an entry left null reads as
// "not there": no error word to raise, no launcher to tell, no phase to switch.
#pragma once

#include <cstdint>

class GAME_CCreditTask;

struct CabinetLinks {
  uint32_t* errorCode = nullptr;         // the cabinet manager's error word (1 I/O, 2 coin)
  uint32_t* coinCredit = nullptr;        // registry "CoinCredit"
  uint32_t* userSelectEnable = nullptr;  // registry "UserSelectEnable"
  // The cabinet manager's credit task field (null inside while there is none).
  GAME_CCreditTask* const* creditTask = nullptr;
  // The live task's notice to the platform launcher (kind 2: a hold begins).
  void (*notifyShell)(int kind, int a, int b) = nullptr;
  // Switches the game to the cabinet error screen (phase 16).
  void (*showErrorScreen)() = nullptr;
};

void SetCabinetLinks(const CabinetLinks& links);
const CabinetLinks& GetCabinetLinks();
