// Named shared memory and named locks shared between processes of the cabinet (the
// service's mailbox, the launcher link).
//
//   shared memory   a POSIX shared-memory object. Every process that has it open
//                   holds a shared file lock on it, so the opener can tell whether it
//                   is the only one (and then starts from a zeroed block of the right
//                   size), even after a holder died without closing.
//   named mutex     an exclusive file lock on <run dir>/<name>.lock. The kernel drops
//                   the lock when its holder dies, so a crashed peer never leaves the
//                   mutex taken. Threads of one process sharing one object are
//                   serialised by an in-process mutex as well.
//   named event     a manual-reset flag: a 4-byte shared-memory object that any process
//                   of the run dir can set, reset and test. Not signalled when no other
//                   process has it open.
//
// Names are scoped by the run dir ($QUILLON_RUN_DIR), as pipe sockets are, so that two
// installations (or two tests) on one machine never meet. Objects are created with
// mode 0660: never world-readable or world-writable.
//
// Other local users: the lock files live in the private run dir, but shared-memory
// objects live in the world-writable /dev/shm under a name anyone can work out. So an
// object that is already there is trusted only when this user (or root) owns it, it is
// a plain object that no other user may open, and, while another process holds it, it
// has exactly the size asked for. Anything else is refused before it is mapped: a
// stranger's block could be truncated under us (SIGBUS on the next access) or carry
// messages we must not act on.
//
// Thread use: an object is opened and closed by its owner; `NamedMutex::lock` and
// `unlock` (usable with std::lock_guard) may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace plat::shm {

// This process's id, as the mailbox records its sender.
int32_t CurrentProcessId();

// The POSIX shared-memory name that stands for `name` in this run dir.
std::string ObjectName(std::string_view name);

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the lock, creating the run dir and the lock file. 0, or the platform error
  // with `ErrorText` naming the path and the reason.
  int Open(std::string_view name);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& ErrorText() const { return m_errorText; }

  // Waits without limit; a holder that died has already released it.
  void lock();
  void unlock();
  // Waits at most `timeout` (a peer may hold the lock for as long as it likes); true
  // when the lock was taken.
  bool try_lock_for(std::chrono::milliseconds timeout);

 private:
  int m_fd = -1;
  std::mutex m_threads;
  std::string m_errorText;
};

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory() { Close(); }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Opens the block of `size` bytes for reading and writing, creating it when missing.
  // `first` is true when no other process has it open; the block is then set to `size`
  // bytes and zeroed. 0, or the platform error with `ErrorText` naming the object and
  // the reason; `Refused` tells that the object exists but is not one to trust (see
  // the top of this file). Call under the block's named mutex, so that the test for
  // other holders and the set-up form one step.
  int Open(std::string_view name, size_t size, bool& first);
  // Unmaps the block; removes the object when no other process has it open. Call
  // under the named mutex.
  void Close();

  void* Data() const { return m_view; }
  size_t Size() const { return m_size; }
  bool Refused() const { return m_refused; }
  const std::string& ErrorText() const { return m_errorText; }

 private:
  // Checks an opened object before it is mapped; 0, or the error with the reason set.
  int Vet(int fd, size_t size, bool first);

  int m_fd = -1;
  void* m_view = nullptr;
  size_t m_size = 0;
  std::string m_name;
  bool m_refused = false;
  std::string m_errorText;
};

class NamedEvent {
 public:
  NamedEvent() = default;
  ~NamedEvent() { Close(); }
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Opens the event, creating it not signalled when no other process has it. 0, or the
  // platform error.
  int Open(std::string_view name);
  void Close();
  bool IsOpen() const { return m_flag != nullptr; }

  // Any thread. Set and Reset on a closed event do nothing; IsSet answers false.
  void Set();
  void Reset();
  bool IsSet() const;

 private:
  NamedMutex m_guard;  // makes "am I the first" and the zeroing one step across processes
  SharedMemory m_memory;
  uint32_t* m_flag = nullptr;
};

}  // namespace plat::shm
