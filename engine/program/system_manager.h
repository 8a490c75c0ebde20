// The two system managers that assemble the engine, and the platform build.
//
//   QBDX_SystemManager   the PC side: the application object with the root task list,
//                        the profiler's timer, the engine's generators, the input device
//                        table and the input task;
//   QBJVS_SystemManager  the cabinet side: the I/O board on "COM2", the credit and board
//                        watch tasks, the pads and battle key controllers, the card-reader
//                        tasks, the network live and draw tasks and two registry values.
//
// BuildPlatform creates both and calls their build steps in one fixed, interleaved
// order; ShutdownPlatform deletes them. Every task lives in the PC manager's root task
// list and dies with it. The managers are reached through g_DxSystemManager and
// g_JvsSystemManager. Main thread only.
//
// Also here: the preload task that queues the start-up network requests while the boot
// picture shows. (The input task is the input devices' own, engine/input_device.h.)
#pragma once

#include <cstdint>
#include <memory>

#include "engine/application.h"
#include "engine/random.h"
#include "engine/task_list.h"

class GAME_CCreditTask;
class GAME_KeyControler;
class GAMEKtoIO_CCardTask;
class GAMEBRIMO_CLiveTask;
class GAMEBRIMO_CDrawTask;

// =================================================================================
// Managers
// =================================================================================

// The build steps are virtual slots; a manager that has nothing to do in a step returns
// 0 (or 1 for the slots that report success). Borrowed task pointers stay valid while
// the root task list holds the tasks, which is the whole run.
class QB_SystemManager {
 public:
  QB_SystemManager() = default;
  virtual ~QB_SystemManager();
  QB_SystemManager(const QB_SystemManager&) = delete;
  QB_SystemManager& operator=(const QB_SystemManager&) = delete;

  virtual int Init(const void* argument) = 0;
  virtual int CreateSystemTasks() = 0;
  virtual int Slot3(int argument) = 0;
  virtual int Slot4() = 0;
  virtual int CreateInputManager() = 0;
  virtual int CreateSystemKeyControler() = 0;
  virtual int CreateBattleKeyControlers() = 0;
  virtual int CreateDeviceTasks() = 0;
  virtual int Slot9() = 0;
  virtual int Slot10() = 0;
  virtual int Slot11() = 0;
  virtual int Slot12() = 0;
  virtual int Slot13() { return 1; }
  virtual int CreateNetworkTasks() { return 1; }

  // The battle key controller of a side, through the game data's controller side table;
  // null for a side without one (a one-player cabinet, or no board).
  GAME_KeyControler* GetBattleKeyControler(int side) const;

  std::unique_ptr<QBWin_CApplication> application;
  GAME_CCreditTask* creditTask = nullptr;  // borrowed from the root list
  GAME_KeyControler* systemKeyControler = nullptr;
  GAME_KeyControler* secondBattleKeyControlers[2] = {};
  GAME_KeyControler* battleKeyControlers[2] = {};
};

class QBDX_SystemManager final : public QB_SystemManager {
 public:
  QBDX_SystemManager();
  // Removes every task, deletes the application and empties the input device table.
  ~QBDX_SystemManager() override;

  int Init(const void* argument) override;
  int CreateSystemTasks() override { return 0; }
  int Slot3(int) override { return 1; }
  int Slot4() override { return 1; }
  int CreateInputManager() override;
  int CreateSystemKeyControler() override;
  int CreateBattleKeyControlers() override;
  int CreateDeviceTasks() override;
  int Slot9() override { return 1; }
  int Slot10() override { return 1; }
  int Slot11() override { return 1; }
  int Slot12() override { return 1; }

  int32_t keyboardDeviceIndex = -1;
  EngineRng unusedRng;  // constructed, never seeded or drawn from
};

// Sleeps the given milliseconds while the board starts; tests replace it.
using BoardWaitSleepFn = void (*)(uint32_t ms);

class QBJVS_SystemManager final : public QB_SystemManager {
 public:
  QBJVS_SystemManager() = default;
  // Closes the I/O board.
  ~QBJVS_SystemManager() override;

  int Init(const void* argument) override;
  int CreateSystemTasks() override;
  int Slot3(int) override { return 0; }
  int Slot4() override { return 0; }
  int CreateInputManager() override { return 0; }
  int CreateSystemKeyControler() override { return 0; }
  int CreateBattleKeyControlers() override;
  int CreateDeviceTasks() override;
  int Slot9() override { return 0; }
  int Slot10() override { return 0; }
  int Slot11() override { return 0; }
  int Slot12() override { return 0; }
  int CreateNetworkTasks() override;

  uint32_t boardReady = 0;
  uint32_t lowResolution = 0;  // 1: the board reports a 640×480 monitor
  uint32_t errorCode = 0;      // 0 none, 1 I/O error, 2 coin error
  GAMEKtoIO_CCardTask* cardTasks[2] = {};
  GAMEBRIMO_CLiveTask* liveTask = nullptr;
  GAMEBRIMO_CDrawTask* drawTask = nullptr;
  uint32_t coinCredit = 1;
  uint32_t userSelectEnable = 0;

  // Polls the board allows to become ready (about 10 s at 16 ms), and to report its
  // configuration after that (the same bound: a board that is ready but never says
  // which monitor it drives is as unusable as one that never gets ready).
  static constexpr int kReadyTries = 600;
  static constexpr int kConfigTries = 600;
  static constexpr uint32_t kBoardWaitMs = 16;
  static BoardWaitSleepFn sleepFn;
};

extern QBDX_SystemManager* g_DxSystemManager;
extern QBJVS_SystemManager* g_JvsSystemManager;

// =================================================================================
// Tasks of the build
// =================================================================================

// Queues the start-up network requests, one step per frame, driven by the boot phase
// (not by a task list). Each step waits while the live task still has requests queued.
class QB_PreloadTask final : public QB_TaskNode {
 public:
  int32_t Execute() override;
  void Step();

  uint32_t step = 0;  // 0..4
  uint8_t done = 0;

  // A card id announced by the game server arrives within a few frames of the
  // connection; a reply without one must not hold the boot forever.
  static constexpr uint32_t kCardIdWaitFrames = 600;

 private:
  void StepQueueInfoRequests();
  void StepQueueSettings();
  void StepWaitCardId();
  void StepQueueRankings();

  uint32_t runState_ = 0;  // Execute works only in state 6, which nothing sets
  uint32_t cardIdWaitFrames_ = 0;
};

extern QB_PreloadTask* g_PreloadTask;

// =================================================================================
// Build and shutdown
// =================================================================================

int BuildPlatform();
int ShutdownPlatform();
