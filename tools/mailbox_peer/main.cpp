// mailbox_peer: the other end of the service's shared-memory mailbox, for tests and
// for operators. It attaches to "service_common" in the run dir ($QUILLON_RUN_DIR or
// <$QUILLON_ROOT>/run), takes the messages that other processes post (while taking is
// on) and runs commands read from standard input, one per line:
//
//   take on|off          take the service's messages (on at start) or leave them
//   store N              write the store number (word 3) into the block
//   stop                 post a stop request (word 1 = 1), the other words as they are
//   post SIZE W0 W1 ...  post a message: data size SIZE (as given, even out of range)
//                        and the words listed from word 0 on
//   wait-taken MS        "taken" once our message was taken, "untaken" after MS ms
//   dump                 "block attach=A present=P sender=S size=N store=T"
//   lock                 take the mailbox mutex and keep it (to show it dies with us);
//                        every later command but quit answers "held: ..."
//   quit                 detach and end (also at the end of the input)
//
// Output lines: "ready attach=A first=F", "message sender=S size=N words=W0,...,W4",
// and the answers above. Threads: the main thread reads commands; a watch thread
// takes messages every 100 ms. Both touch the block only under the mailbox mutex.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/win/shm/shm.h"
#include "service/src/mailbox_block.h"

namespace {

using WordValue = std::pair<int, int32_t>;  // word index, value

std::mutex g_OutputLock;

[[gnu::format(printf, 1, 2)]] void Say(const char* format, ...) {
  std::lock_guard lock(g_OutputLock);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int32_t Word(const MailboxBlock& block, int index) {
  int32_t value;
  std::memcpy(&value, block.data + index * 4, sizeof(value));
  return value;
}

void SetWord(MailboxBlock& block, int index, int32_t value) {
  std::memcpy(block.data + index * 4, &value, sizeof(value));
}

class Peer {
 public:
  // False with the reason on standard error when the mailbox cannot be opened.
  bool Attach() {
    std::string name(kMailboxName);
    if (m_mutex.Open(name + kMailboxMutexSuffix) != 0) {
      std::fprintf(stderr, "mailbox_peer: %s\n", m_mutex.ErrorText().c_str());
      return false;
    }
    std::lock_guard lock(m_mutex);
    bool first = false;
    if (m_mapping.Open(name + kMailboxMapSuffix, sizeof(MailboxBlock), first) != 0) {
      std::fprintf(stderr, "mailbox_peer: %s\n", m_mapping.ErrorText().c_str());
      return false;
    }
    m_block = static_cast<MailboxBlock*>(m_mapping.Data());
    if (first) {
      m_block->attachCount = 0;
      m_block->messagePresent = 0;
    }
    if (m_block->attachCount < INT32_MAX) m_block->attachCount += 1;
    Say("ready attach=%d first=%d", m_block->attachCount, first ? 1 : 0);
    return true;
  }

  void StartWatch() { m_watch = std::thread(&Peer::Watch, this); }

  void Detach() {
    {
      std::lock_guard lock(m_wakeLock);
      m_quit = true;
    }
    m_wake.notify_all();
    // The watch thread may be waiting for the mutex we keep: let it go first.
    if (m_held) {
      m_mutex.unlock();
      m_held = false;
    }
    if (m_watch.joinable()) m_watch.join();
    std::lock_guard lock(m_mutex);
    if (m_block->attachCount > 0) m_block->attachCount -= 1;
    m_block = nullptr;
    m_mapping.Close();
  }

  void Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (m_held && !command.empty()) {
      // Every other command needs the mutex, which this thread already keeps.
      Say(command == "lock" ? "locked" : "held: only quit ends it");
    } else if (command == "take") {
      std::string mode;
      in >> mode;
      // Under the mutex: once "take off" is said, no take is still under way.
      std::lock_guard lock(m_mutex);
      m_take = mode != "off";
      Say("take %s", m_take ? "on" : "off");
    } else if (command == "store") {
      int32_t store = 0;
      in >> store;
      std::lock_guard lock(m_mutex);
      SetWord(*m_block, kMailboxStoreNumber, store);
      Say("stored %d", store);
    } else if (command == "stop") {
      const WordValue stop[] = {{kMailboxStop, 1}};
      Post(kMailboxMessageSize, stop);
    } else if (command == "post") {
      int32_t size = 0;
      in >> size;
      WordValue words[kMailboxWordCount];
      size_t count = 0;
      for (int32_t value; count < std::size(words) && in >> value; ++count) {
        words[count] = {static_cast<int>(count), value};
      }
      Post(size, std::span(words, count));
    } else if (command == "wait-taken") {
      int ms = 0;
      in >> ms;
      Say(WaitTaken(ms) ? "taken" : "untaken");
    } else if (command == "dump") {
      std::lock_guard lock(m_mutex);
      Say("block attach=%d present=%d sender=%d size=%d store=%d", m_block->attachCount, m_block->messagePresent,
          m_block->sender, m_block->dataSize, Word(*m_block, kMailboxStoreNumber));
    } else if (command == "lock") {
      m_mutex.lock();  // kept until the process ends or quits
      m_held = true;
      Say("locked");
    } else if (!command.empty()) {
      Say("unknown command: %s", command.c_str());
    }
  }

 private:
  void Post(int32_t size, std::span<const WordValue> words) {
    std::lock_guard lock(m_mutex);
    for (auto [index, value] : words) SetWord(*m_block, index, value);
    m_block->dataSize = size;
    m_block->sender = plat::shm::CurrentProcessId();
    m_block->messagePresent = 1;
    Say("posted");
  }

  bool OurMessageWaits() {
    std::lock_guard lock(m_mutex);
    return m_block->messagePresent != 0 && m_block->sender == plat::shm::CurrentProcessId();
  }

  // The taker is another process, so there is nothing to be woken by: look every 10 ms.
  bool WaitTaken(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock wakeLock(m_wakeLock);
    while (OurMessageWaits()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      m_wake.wait_for(wakeLock, std::chrono::milliseconds(10));
    }
    return true;
  }

  void Watch() {
    std::unique_lock wakeLock(m_wakeLock);
    while (!m_quit) {
      wakeLock.unlock();
      TakeMessage();
      wakeLock.lock();
      m_wake.wait_for(wakeLock, std::chrono::milliseconds(100), [this] { return m_quit; });
    }
  }

  void TakeMessage() {
    std::lock_guard lock(m_mutex);
    MailboxBlock& block = *m_block;
    if (!m_take || block.messagePresent == 0 || block.sender == plat::shm::CurrentProcessId()) return;
    Say("message sender=%d size=%d words=%d,%d,%d,%d,%d", block.sender, block.dataSize, Word(block, 0), Word(block, 1),
        Word(block, 2), Word(block, 3), Word(block, 4));
    block.dataSize = 0;
    block.messagePresent = 0;
    block.sender = 0;
  }

  plat::shm::NamedMutex m_mutex;
  plat::shm::SharedMemory m_mapping;
  MailboxBlock* m_block = nullptr;
  std::thread m_watch;
  bool m_take = true;     // under m_mutex
  bool m_held = false;    // the main thread keeps m_mutex (the lock command)
  std::mutex m_wakeLock;  // with m_wake: the watch thread's and WaitTaken's pauses
  std::condition_variable m_wake;
  bool m_quit = false;
};

}  // namespace

int main() {
  Peer peer;
  if (!peer.Attach()) return 1;
  peer.StartWatch();
  for (std::string line; std::getline(std::cin, line) && line != "quit";) peer.Run(line);
  peer.Detach();
  return 0;
}
