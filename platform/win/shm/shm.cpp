// POSIX shared memory and file locks behind the named objects of shm.h.
#include "platform/win/shm/shm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/paths.h"
#include "platform/win/time.h"

namespace plat::shm {

namespace {

// Lets processes share zeroed memory blocks, locks and flags, with flock as the means of telling
// who is there. A lock file in the run dir serves as the mutex. A shared lock on the memory object
// marks presence: an opener that can get it exclusively is alone and sets the block up, and a
// closer that can is the last and removes the object. Those steps take several calls, so they
// belong under a named mutex, as NamedEvent does with its own guard.
constexpr mode_t kObjectMode = 0660;

int Flock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Each process must get the same hash for the same run dir, or they would open different objects.
// The product wraps modulo 2^64, which is defined for unsigned types.
uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

int32_t CurrentProcessId() { return static_cast<int32_t>(::getpid()); }

std::string ObjectName(std::string_view name) {
  std::error_code error;
  std::filesystem::path runDir = std::filesystem::absolute(plat::RunDir(), error).lexically_normal();
  char scope[32];
  std::snprintf(scope, sizeof(scope), "%016llx", static_cast<unsigned long long>(Fnv1a(runDir.string())));
  return "/quillon." + std::string(scope) + "." + std::string(name);
}

// ---------------------------------------------------------------------------------
// NamedMutex
// ---------------------------------------------------------------------------------
int NamedMutex::Open(std::string_view name) {
  Close();
  m_errorText.clear();
  if (int error = plat::EnsureRunDir(&m_errorText); error != 0) return error;
  std::filesystem::path file = plat::RunDir() / (std::string(name) + ".lock");
  int fd;
  do {
    // Without O_CLOEXEC a program started from here would inherit the descriptor, and with it a
    // flock held at the time. O_NOFOLLOW refuses a symbolic link in place of the lock file.
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kObjectMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    m_errorText = file.string() + ": " + std::strerror(error);
    return error;
  }
  m_fd = fd;
  return 0;
}

void NamedMutex::Close() {
  // Waits for a thread that holds the mutex, so the caller must not hold it itself.
  std::lock_guard threads(m_threads);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void NamedMutex::lock() {
  // flock belongs to the open file, so a second thread on the same descriptor would be granted the
  // lock too; the in-process mutex has to come first. On a closed object it is the only lock.
  m_threads.lock();
  if (m_fd >= 0) Flock(m_fd, LOCK_EX);
}

void NamedMutex::unlock() {
  // The file lock goes first: were m_threads freed before it, the next thread could pass its own
  // flock and then lose the lock to this LOCK_UN.
  if (m_fd >= 0) Flock(m_fd, LOCK_UN);
  m_threads.unlock();
}

// flock has no timed wait, so the lock (and the in-process mutex before it) is tried
// again with short pauses until the time is up. A holder that dies releases it at once;
// one that holds on costs the caller its bound and no more.
bool NamedMutex::try_lock_for(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  bool threads = false;
  // Pauses run 1, 2, 4, 5, 5 ms, each cut to the time left. The first try comes before the
  // deadline test, so a zero timeout still makes one attempt.
  for (uint32_t pauseMs = 1;; pauseMs = std::min<uint32_t>(pauseMs * 2, 5)) {
    if (!threads) threads = m_threads.try_lock();
    if (threads) {
      if (m_fd < 0 || Flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK) break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    plat::SleepMs(std::min<uint32_t>(pauseMs, static_cast<uint32_t>(left.count())));
  }
  // m_threads is kept between rounds once taken, so a failed wait has to give it back.
  if (threads) m_threads.unlock();
  return false;
}

// ---------------------------------------------------------------------------------
// SharedMemory
// ---------------------------------------------------------------------------------
int SharedMemory::Vet(int fd, size_t size, bool first) {
  const std::string object = "/dev/shm" + m_name;
  auto refuse = [&](int error, const std::string& why) {
    m_refused = true;
    m_errorText = object + ": " + why;
    return error;
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    m_errorText = object + ": " + std::strerror(errno);
    return errno;
  }
  if (!S_ISREG(info.st_mode)) return refuse(EACCES, "not a shared-memory object");
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    return refuse(EPERM, "owned by uid " + std::to_string(info.st_uid) + ", not by this user");
  }
  if ((info.st_mode & S_IRWXO) != 0) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return refuse(EACCES, std::string("other users may open it (mode ") + mode + ")");
  }
  // A holder that sees another size disagrees with us about the block; mapping past
  // its end would fault on the first access.
  if (!first && static_cast<uint64_t>(info.st_size) != size) {
    return refuse(EINVAL, "its size is " + std::to_string(info.st_size) + " bytes, not " + std::to_string(size));
  }
  return 0;
}

int SharedMemory::Open(std::string_view name, size_t size, bool& first) {
  Close();
  first = false;
  m_refused = false;
  m_errorText.clear();
  m_name = ObjectName(name);
  int fd = ::shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kObjectMode);
  if (fd < 0) {
    int error = errno;
    m_errorText = "/dev/shm" + m_name + ": " + std::strerror(error);
    return error;
  }
  // Alone when nobody else holds the presence lock; then keep it shared like the rest.
  first = Flock(fd, LOCK_EX | LOCK_NB) == 0;
  int error = Flock(fd, LOCK_SH) == 0 ? 0 : errno;
  if (error == 0) error = Vet(fd, size, first);
  // Only the first opener sizes the block: a new object has 0 bytes, and one left by a dead holder
  // may have another size.
  if (error == 0 && first && ::ftruncate(fd, static_cast<off_t>(size)) != 0) error = errno;
  void* view = MAP_FAILED;
  if (error == 0) {
    view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) error = errno;
  }
  if (error != 0) {
    if (m_errorText.empty()) m_errorText = "/dev/shm" + m_name + ": " + std::strerror(error);
    ::close(fd);
    return error;
  }
  // Resizing to an equal size keeps the old bytes, so a block left by a dead holder must be
  // cleared here.
  if (first) std::memset(view, 0, size);
  m_fd = fd;
  m_view = view;
  m_size = size;
  return 0;
}

void SharedMemory::Close() {
  if (m_view != nullptr) ::munmap(m_view, m_size);
  m_view = nullptr;
  m_size = 0;
  if (m_fd < 0) return;
  // The last one out removes the object, so the next first opener makes a fresh one.
  if (Flock(m_fd, LOCK_EX | LOCK_NB) == 0) ::shm_unlink(m_name.c_str());
  ::close(m_fd);
  m_fd = -1;
}

// ---------------------------------------------------------------------------------
// NamedEvent
// ---------------------------------------------------------------------------------
int NamedEvent::Open(std::string_view name) {
  Close();
  int error = m_guard.Open(name);
  if (error != 0) return error;
  bool first = false;
  {
    std::lock_guard lock(m_guard);
    error = m_memory.Open(name, sizeof(uint32_t), first);
  }
  if (error != 0) {
    // The lock_guard's scope has ended by now, which Close needs, as it takes the same in-process
    // mutex.
    m_guard.Close();
    return error;
  }
  // The mapping is page-aligned, so the word is fit for atomic access.
  m_flag = static_cast<uint32_t*>(m_memory.Data());
  return 0;
}

void NamedEvent::Close() {
  if (m_flag != nullptr) {
    std::lock_guard lock(m_guard);
    m_memory.Close();
  }
  m_flag = nullptr;
  m_guard.Close();
}

void NamedEvent::Set() {
  // Release here pairs with the acquire in IsSet: a thread that sees this store also sees what the
  // setter wrote before it.
  if (m_flag != nullptr) std::atomic_ref<uint32_t>(*m_flag).store(1, std::memory_order_release);
}

void NamedEvent::Reset() {
  if (m_flag != nullptr) std::atomic_ref<uint32_t>(*m_flag).store(0, std::memory_order_release);
}

bool NamedEvent::IsSet() const {
  return m_flag != nullptr && std::atomic_ref<uint32_t>(*m_flag).load(std::memory_order_acquire) != 0;
}

}  // namespace plat::shm
