// What the game reaches of the program that composes it. The game library builds on
// the engine, the cabinet and the network client; the two system managers and the
// preload task belong to the program, which hands their parts over once, at the end of
// the platform build, the way the boot hands the sound system its inputs.
//
// Main thread only. Every pointer is borrowed from the system managers for the run; an
// entry left null reads as "not there" (no controller, no credit task, no live task,
// no preload left to run).
#pragma once

#include <cstdint>

class GAME_KeyControler;
class GAME_CCreditTask;
class GAMEBRIMO_CLiveTask;

struct GameLinks {
  // The battle key controller of a side (QB_SystemManager::GetBattleKeyControler).
  GAME_KeyControler* (*battleKeyControler)(int side) = nullptr;
  GAME_CCreditTask* creditTask = nullptr;  // none on a cabinet without coin slots
  GAMEBRIMO_CLiveTask* liveTask = nullptr;
  uint32_t* cabinetErrorCode = nullptr;  // the cabinet manager's error word
  // The start-up preload, stepped once per frame of phase 3: when it has finished it is
  // deleted and the answer is true; otherwise it runs one step and the answer is false.
  bool (*finishOrStepPreload)() = nullptr;
  // The launcher link's status word (milliseconds until the launcher wants the game
  // closed, -1 when it asks nothing). Null while the live task holds no launcher link:
  // no countdown shows.
  int32_t (*launcherStatus)() = nullptr;
};

void SetGameLinks(const GameLinks& links);
const GameLinks& GetGameLinks();
