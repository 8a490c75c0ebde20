// ShellLink: the game's side of its link with the cabinet's platform launcher, which
// starts the game and stays beside it. The game tells the launcher whether the cabinet
// is busy (coins or credits, players in a game, the operator menu) and which players
// start and end; the launcher can ask the game to quit after a countdown.
//
//   busy event          signalled while the cabinet is busy
//   pipe-failed event   signalled when the launcher's pipe could not be opened
//   launcher pipe       one-byte messages from the game: side (a player started),
//                       side + 8 (that player ended), 12 (operator menu or error
//                       screen), 14 (the game hands the cabinet back and closes)
//   shared block        128 bytes under a named mutex: byte 0 the launcher's valid
//                       flag, byte 1 the game's busy flag, bytes 4-7 the launcher's
//                       status (milliseconds until it wants the game closed)
//
// The game creates what the launcher has not made, so it also runs without one. The
// launcher is another program that may stall or die: every wait on it is bounded. A
// pipe write gives up after kLauncherWriteMs (that byte is lost), the block's mutex is
// waited for at most kLauncherLockMs (ReadStatus then answers -1, and a busy flag that
// could not be written goes out with the next call), the pipe's connect at most
// kLauncherConnectMs.
//
// Main thread only. The game result goes to the registry value GameResult.
#pragma once

#include <cstdint>

#include "platform/win/pipe/pipe.h"
#include "platform/win/shm/shm.h"

inline constexpr char kShellBusyEventName[] = "KtoEvent_132DEB27-291E-40e0-AFD7-B2C7FFA647FE";
inline constexpr char kShellPipeFailedEventName[] = "KtoEvent_84FADEF4-1F43-4c66-B219-883B1C0D6F90";
inline constexpr char kShellPipeName[] = "\\\\.\\pipe\\KtoPipe9EA63591-AF42-4ce9-8CE1-F61D24A2C40C";
inline constexpr char kShellMemoryName[] = "KtoMMF_a864b357682e48f8b37c9d1acd833041";
inline constexpr char kShellMutexName[] = "KtoMTX_a864b357682e48f8b37c9d1acd833041";
inline constexpr char kShellGameResultKey[] = "SOFTWARE\\VELDOR\\Quorelink";
inline constexpr char kShellGameResultValue[] = "GameResult";

inline constexpr uint32_t kLauncherConnectMs = 200;
inline constexpr uint32_t kLauncherWriteMs = 10;
inline constexpr uint32_t kLauncherLockMs = 100;

// The 128-byte block shared with the launcher.
struct ShellBlock {
  static constexpr uint32_t kValidOffset = 0;   // launcher: not 0 when its status is set
  static constexpr uint32_t kBusyOffset = 1;    // game: 1 busy, 0 idle
  static constexpr uint32_t kStatusOffset = 4;  // launcher: ms until it wants the game closed
  static constexpr uint32_t kSize = 128;
};

// The launcher pipe's one-byte messages.
enum ShellMessage : uint8_t {
  kShellPlayerEndBase = 8,  // + side
  kShellHold = 12,
  kShellLeave = 14,
};

class ShellSharedMemory {
 public:
  ShellSharedMemory() = default;
  ~ShellSharedMemory() { Close(); }
  ShellSharedMemory(const ShellSharedMemory&) = delete;
  ShellSharedMemory& operator=(const ShellSharedMemory&) = delete;

  // Opens (or creates) the block and its mutex. 0, or the platform error.
  int Open();
  void Close();
  bool IsOpen() const { return memory_.Data() != nullptr; }

  // Under the mutex, waited for at most kLauncherLockMs; false when it was not taken in
  // time (nothing was written or read) or the block is not open.
  [[nodiscard]] bool Write(uint32_t offset, uint32_t length, const void* data);
  bool Read(uint8_t (&buffer)[ShellBlock::kSize]);
  // Reads the block, writing `length` bytes at `offset` first, under one taking of the
  // mutex.
  [[nodiscard]] bool WriteThenRead(uint32_t offset, uint32_t length, const void* data,
                                   uint8_t (&buffer)[ShellBlock::kSize]);

 private:
  plat::shm::NamedMutex mutex_;
  plat::shm::SharedMemory memory_;
};

class ShellLink {
 public:
  static constexpr uint32_t kFlagNoPipe = 1;  // bit 0: do not open the launcher's pipe

  // connectMs bounds the wait for the launcher to take the pipe's connection; tests
  // give a launcher process on a busy machine longer than the cabinet's bound.
  explicit ShellLink(uint32_t flags, uint32_t connectMs = kLauncherConnectMs);
  ~ShellLink() = default;
  ShellLink(const ShellLink&) = delete;
  ShellLink& operator=(const ShellLink&) = delete;

  // A player on `side` (0 to 2) started a game.
  void PlayerStart(int32_t side);
  // That player ended; false (nothing sent) when no player had started.
  bool PlayerEnd(int32_t side);
  // The game enters the operator test menu or the cabinet error screen.
  void BeginHold();
  // The game hands the cabinet back and closes; false without a hold.
  bool Leave();
  // Coins (service coins included) and credits of both pools, every frame.
  void SetCoinsCredits(int32_t coins, int32_t credits);
  // The launcher's status word (ms until it wants the game closed), or -1 when it has
  // set none or its block cannot be read now.
  int32_t ReadStatus();
  int32_t GetStartedPlayers() const { return startedPlayers_; }
  // Whether the launcher's pipe was opened (messages go nowhere otherwise).
  bool IsPipeOpen() const { return pipeOpen_; }

  // Writes one byte on the launcher's pipe; false when there is no pipe or the launcher
  // did not take it within kLauncherWriteMs.
  bool SendByte(uint8_t value);
  // GameResult in the registry; false when it could not be written.
  [[nodiscard]] static bool WriteGameResult(uint32_t value);

 private:
  void UpdateBusy();

  plat::shm::NamedEvent busyEvent_;
  plat::shm::NamedEvent pipeFailedEvent_;
  plat::pipe::PipeConnection pipe_;
  bool pipeOpen_ = false;
  int32_t coins_ = 0;
  int32_t credits_ = 0;
  int32_t startedPlayers_ = 0;
  int32_t holdCount_ = 0;
  uint32_t gameResult_ = 0;
  uint8_t busy_ = 0;
  bool busyUnwritten_ = false;  // the block's mutex was not free: write the flag next time
  ShellSharedMemory memory_;
};
