// The shared-memory mailbox between the service and one other process of the
// cabinet (the mailbox peer): a 256-byte block (mailbox_block.h) under a named mutex.
// The service publishes whether a game runs and reports income errors through it,
// reads the store number the peer keeps there, and takes the peer's stop request.
//
// Thread use: `Open` and `Close` by the owner (the core). `Post` and `CopyData` from
// any thread; they take the named mutex. The watch thread calls the callback every
// 100 ms at most, under the named mutex, for each message another process posted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/shm/shm.h"
#include "service/src/mailbox_block.h"

class CMemMapped {
 public:
  // Called on the watch thread with the message's bytes (size at most 240), the
  // sender's process id and the user pointer given to Open.
  using Callback = void (*)(const uint8_t* data, int32_t size, int32_t sender, void* user);

  CMemMapped() = default;
  ~CMemMapped() { Close(); }
  CMemMapped(const CMemMapped&) = delete;
  CMemMapped& operator=(const CMemMapped&) = delete;

  // Opens mutex and block, counts this process in and starts the watch thread.
  // Non-zero on success; 0 with `LastError()` and `ErrorText()` set on failure.
  // `Refused()` then tells that the block exists but belongs to someone we do not
  // trust (shm.h), as opposed to a failure of the system.
  int Open(Callback callback, void* user);
  // Stops the watch thread and counts this process out. Safe to call twice. 1.
  int Close();

  // Places a 48-byte message. 1 when it was placed, or need not be (closed, or no
  // other process attached); 0 when a message still waits to be taken.
  int Post(const uint8_t* message);
  // The 240 data bytes as they are now. False when the mailbox is not open.
  bool CopyData(uint8_t* out);

  uint32_t LastError() const { return m_lastError; }
  bool Refused() const { return m_refused; }
  const std::string& ErrorText() const { return m_errorText; }
  // Passes the watch thread has completed (tests wait on this, not on time).
  uint64_t WatchPasses() const { return m_watchPasses; }

 private:
  void WatchThread();
  void TakeWaitingMessage();

  std::thread m_watchThread;
  int32_t m_processId = 0;
  Callback m_callback = nullptr;
  void* m_user = nullptr;
  plat::shm::NamedMutex m_mutex;
  plat::shm::SharedMemory m_mapping;
  MailboxBlock* m_view = nullptr;
  uint32_t m_lastError = 0;
  bool m_refused = false;
  std::string m_errorText;
  std::atomic<bool> m_closing{false};
  std::atomic<uint64_t> m_watchPasses{0};
  std::mutex m_wakeLock;  // with m_wake: lets Close end the watch thread's wait at once
  std::condition_variable m_wake;
};
