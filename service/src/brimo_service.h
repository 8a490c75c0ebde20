// The service core, `CBrimoService`: the one object that the shell creates,
// initialises, runs on its command thread and stops.
//
// This is the core's frame: start-up (folders, default periods, log channels, the
// mailbox), the command ring and the command loop with its pause and quit flags, stop,
// and the mailbox writers. The game pipe (and the feed thread that fills the command
// ring from it), the command handlers and the timers join it later.
//
// Thread use: `Init`, `Stop` and destruction on the shell's thread; `CommandLoop` on
// the command thread; `PushCommand`, `RequestQuit`, `SetPaused` and the mailbox
// writers from any thread; `OnMailboxMessage` on the mailbox's watch thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "netclient/pipe/message_ring.h"
#include "service/src/mem_mapped.h"

class CLogFile;

// How long a mailbox post waits for the peer to take the previous message.
inline constexpr uint32_t kMailboxPostLimitMs = 1000;

// Income error codes that go only to the mailbox.
inline constexpr uint32_t kIncomeErrorStatus500 = 0x21000020;
inline constexpr uint32_t kIncomeErrorOther = 0x21000021;

class CBrimoService {
 public:
  CBrimoService() = default;
  ~CBrimoService();
  CBrimoService(const CBrimoService&) = delete;
  CBrimoService& operator=(const CBrimoService&) = delete;

  // Start-up; 1, or 0 with `LastError` holding the failing step's platform error and
  // `FailureText` saying which step, which path and why.
  int Init();
  // Body of the command thread: takes the game's commands from the command ring one by
  // one; returns 1 once the quit flag is set.
  int CommandLoop();
  // Closes the mailbox and ends the command loop. Safe to call twice. 1.
  int Stop();

  // Queues one message of the game for the command loop. 1, or 0 when 7 already wait
  // (the message is dropped).
  int PushCommand(const void* data, uint32_t size);
  uint32_t WaitingCommands() const { return m_commandRing.Count(); }

  // While paused, the command loop takes no command (they wait in the ring) and holds
  // no lock; it still ends at once on quit.
  void SetPaused(bool paused);
  void RequestQuit();
  bool IsQuit() const { return m_quit != 0; }
  uint32_t LastError() const { return m_lastError; }
  const std::string& FailureText() const { return m_failureText; }

  // Mailbox writers. A post waits at most kMailboxPostLimitMs for the peer to take
  // the previous message; then it gives up and logs.
  void PublishGameState(int32_t gameRunning);
  void PostIncomeError(uint32_t code);
  int32_t GameRunning() const { return m_gameRunning; }
  CMemMapped& Mailbox() { return m_mailbox; }

  // The mailbox callback: a message with its stop word at 1 sets the quit flag.
  static void OnMailboxMessage(const uint8_t* data, int32_t size, int32_t sender, void* user);

 private:
  // Builds a message from the block's current words and posts it.
  void PostMailboxMessage(int32_t gameRunning, int32_t stop, int32_t error, uint32_t code);
  bool OpenMailbox();
  // Handles the oldest waiting command and frees it.
  void TakeCommand();

  uint32_t m_lastError = 0;
  std::string m_failureText;
  std::atomic<int32_t> m_quit{0};
  std::atomic<int32_t> m_paused{0};
  std::atomic<int32_t> m_gameRunning{0};
  MessageRing m_commandRing;
  std::mutex m_loopLock;  // with m_loopWake: pause, continue and quit reach the loop at once
  std::condition_variable m_loopWake;
  CMemMapped m_mailbox;
};

// Creates every missing folder of a configured (Windows-style) path; paths of 260
// characters or more are ignored.
void CreateDirectoryTree(const char* path);
