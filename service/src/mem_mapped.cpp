// The shared-memory mailbox (see mem_mapped.h).
#include "service/src/mem_mapped.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace {
// Exchanges single messages with another process through one shared block, whose fields are
// touched only under the named mutex. Post fills the slot if it is empty, and the watch thread
// polls for a message that another process left, hands it to the callback and empties the slot.
// Open counts this process in before it starts the thread; Close stops the thread before it counts
// the process out.
constexpr auto kWatchPeriod = std::chrono::milliseconds(100);
}  // namespace

int CMemMapped::Open(Callback callback, void* user) {
  Close();
  // Close has just set this flag; left set, it would end the new watch thread at once and make
  // Post drop its messages.
  m_closing = false;
  m_processId = plat::shm::CurrentProcessId();
  m_callback = callback;
  m_user = user;
  m_refused = false;
  m_errorText.clear();
  std::string name(kMailboxName);
  if (int error = m_mutex.Open(name + kMailboxMutexSuffix); error != 0) {
    m_lastError = static_cast<uint32_t>(error);
    m_errorText = m_mutex.ErrorText();
    return 0;
  }
  m_mutex.lock();
  bool first = false;
  int error = m_mapping.Open(name + kMailboxMapSuffix, sizeof(MailboxBlock), first);
  if (error == 0) {
    m_view = static_cast<MailboxBlock*>(m_mapping.Data());
    if (first) {
      m_view->attachCount = 0;
      m_view->messagePresent = 0;
    }
    // The count is written by other processes too: never let it overflow.
    if (m_view->attachCount < INT32_MAX) m_view->attachCount += 1;
  }
  m_mutex.unlock();
  if (error != 0) {
    m_lastError = static_cast<uint32_t>(error);
    m_refused = m_mapping.Refused();
    m_errorText = m_mapping.ErrorText();
    m_mutex.Close();
    return 0;
  }
  try {
    m_watchThread = std::thread(&CMemMapped::WatchThread, this);
  } catch (const std::system_error& failure) {
    m_lastError = static_cast<uint32_t>(failure.code().value());
    m_errorText = std::string("mailbox watch thread: ") + failure.what();
    // The block is already attached and counted, so Close has to undo both.
    Close();
    return 0;
  }
  return 1;
}

int CMemMapped::Close() {
  {
    // Setting the flag under the lock keeps the notification from falling between the watch
    // thread's test and its wait.
    std::lock_guard lock(m_wakeLock);
    m_closing = true;
  }
  m_wake.notify_all();
  // The join comes before the named mutex is taken, because the thread needs that mutex to finish
  // its pass, and before the view is cleared, because TakeWaitingMessage uses it without a null
  // test.
  if (m_watchThread.joinable()) m_watchThread.join();
  if (m_mutex.IsOpen()) {
    m_mutex.lock();
    if (m_view != nullptr && m_view->attachCount > 0) m_view->attachCount -= 1;
    m_view = nullptr;
    m_mapping.Close();
    m_mutex.unlock();
    m_mutex.Close();
  }
  return 1;
}

int CMemMapped::Post(const uint8_t* message) {
  if (m_closing) return 1;
  if (message == nullptr) return 0;
  std::lock_guard lock(m_mutex);  // Close clears the view under this lock
  if (m_view == nullptr) return 0;
  // The count includes this process, so 1 means it is alone.
  if (m_view->attachCount < 2) return 1;  // nobody to read it: dropped
  if (m_view->messagePresent != 0) return 0;
  std::memcpy(m_view->data, message, kMailboxMessageSize);
  m_view->dataSize = kMailboxMessageSize;
  m_view->messagePresent = 1;
  m_view->sender = m_processId;
  return 1;
}

bool CMemMapped::CopyData(uint8_t* out) {
  if (out == nullptr) return false;
  std::lock_guard lock(m_mutex);
  if (m_view == nullptr) return false;
  std::memcpy(out, m_view->data, kMailboxDataSize);
  return true;
}

void CMemMapped::TakeWaitingMessage() {
  std::lock_guard lock(m_mutex);
  // Our own message stays for the other process to take; until then Post returns 0.
  if (m_view->messagePresent == 0 || m_view->sender == m_processId) return;
  // The size comes from another process: never let it reach past the data area.
  int32_t size = std::clamp<int32_t>(m_view->dataSize, 0, static_cast<int32_t>(kMailboxDataSize));
  // The slot is emptied only after the callback returns, so the bytes stay valid during the call.
  // The callback must not call Close, which would join its own thread.
  if (m_callback != nullptr) m_callback(m_view->data, size, m_view->sender, m_user);
  m_view->dataSize = 0;
  m_view->messagePresent = 0;
  m_view->sender = 0;
}

void CMemMapped::WatchThread() {
  std::unique_lock wakeLock(m_wakeLock);
  while (!m_closing) {
    // Released during the pass so that Close can set the flag while a callback runs.
    wakeLock.unlock();
    TakeWaitingMessage();
    m_watchPasses += 1;
    wakeLock.lock();
    m_wake.wait_for(wakeLock, kWatchPeriod, [this] { return m_closing.load(); });
  }
}
