// What the cabinet code reaches of the program that composes it. The cabinet library
// builds on the engine alone; the cabinet system manager's words, the game's phase and
// scene questions and the network client's live task belong to the program, which
// hands them over once, at the start of the platform build, the way the boot hands
// the sound system its inputs (SetSoundInputs).
//
// Main thread only. Every pointer is borrowed for the run; an entry left null reads as
// "not there": no error word to raise, no launcher to tell, no phase to switch, no
// join-in allowed, no live task to queue on, no key controller pressed.
#pragma once

#include <cstdint>

class GAME_CCreditTask;
class GAME_KeyControler;
class GAMEKtoIO_CCardTask;

struct CabinetLinks {
  uint32_t* errorCode = nullptr;         // the cabinet manager's error word (1 I/O, 2 coin)
  uint32_t* coinCredit = nullptr;        // registry "CoinCredit"
  uint32_t* userSelectEnable = nullptr;  // registry "UserSelectEnable"
  // The cabinet manager's credit task field (null inside while there is none).
  GAME_CCreditTask* const* creditTask = nullptr;
  // The cabinet manager's two card-reader task fields, player 1's first.
  GAMEKtoIO_CCardTask* const* cardTasks = nullptr;
  // The game's phase word (the break checker leaves the test menu alone) and the coin
  // and credit totals of the previous frame's update (the attract-sound check).
  const int32_t* gamePhase = nullptr;
  const int32_t* lastCoins = nullptr;
  const int32_t* lastCredits = nullptr;
  // The board's 640×480 monitor flag and the calendar seconds at boot.
  const uint32_t* lowResolution = nullptr;
  const int64_t* bootTime = nullptr;
  // The live task's notice to the platform launcher (0 a player started, 1 ended,
  // 2 a hold begins, 3 the game leaves, 4 the coin and credit totals).
  void (*notifyShell)(int kind, int a, int b) = nullptr;
  // The live task's queue (GAMEBRIMO_CLiveTask::PushRequest and PushTextRequest; the
  // payload is what a settings upload sends, null for any other command), and whether
  // every pushed command has finished (true without a live task).
  int (*pushRequest)(int32_t command, int32_t argument, int32_t value, int32_t player, const char* text) = nullptr;
  int (*pushTextRequest)(int32_t command, int32_t argument, int32_t value, const char* extra, const char* text,
                         const void* payload) = nullptr;
  bool (*isLiveQueueEmpty)() = nullptr;
  // A text the network results store holds for the network test (code page 932,
  // terminated; "" before its reply came), valid until the next call.
  const char* (*networkInfoText)(int item) = nullptr;
  // Forgets a player's card on the network side: the card data block and the card of
  // the player's web-API manager.
  void (*resetCardData)(int player) = nullptr;
  // Switches the game to the cabinet error screen (phase 16).
  void (*showErrorScreen)() = nullptr;
  // The game's answers: whether a second player may join now, and the continue
  // screen's coin hook (its countdown back to the start; 1 when it is shown).
  bool (*isJoinInAllowed)() = nullptr;
  int (*continueCreditHook)() = nullptr;
  // A side's battle key controller (QB_SystemManager::GetBattleKeyControler).
  GAME_KeyControler* (*battleKeyControler)(int side) = nullptr;
};

// The texts of networkInfoText.
enum : int {
  kNetInfoShopName,
  kNetInfoShopAddress,
  kNetInfoGlobalAddress,
  kNetInfoIpAddress,
  kNetInfoSubnetMask,
  kNetInfoMacAddress,
  kNetInfoGateway,
  kNetInfoDhcpServer,
  kNetInfoDnsServer,
  kNetInfoServiceVersion,
  kNetInfoLibraryVersion,
  kNetInfoCount,
};

void SetCabinetLinks(const CabinetLinks& links);
const CabinetLinks& GetCabinetLinks();
