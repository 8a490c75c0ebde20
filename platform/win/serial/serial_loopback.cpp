// The in-process loopback backend for unit tests: the host end is a SerialPort, the
// far end a LoopbackPeer that the test drives. Each peer Write arrives as one chunk, so
// a test decides exactly how a reply is split across the host's reads.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/serial/serial_local.h"

namespace plat::serial {

namespace {

// Joins a host end and a device end in memory, so that a test can play the board. One shared
// object holds both byte queues, the modem lines and the write hook under one lock; the port class
// only forwards to it. CreateLoopback registers the object by name; OpenLoopbackPort must come
// after it, finds the object and marks it open until the port is destroyed. Host bytes merge into
// one string, while device bytes stay in the chunks they were written in.
class Loopback final : public LoopbackPeer {
 public:
  // ----- device end -----
  void Write(const uint8_t* data, int length) override {
    // An empty chunk would end a HostRead's wait with 0 bytes, which the host takes for a
    // time-out.
    if (length <= 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    toHost_.emplace_back(data, data + length);
    // Both ends wait on this one condition variable, so waking a single waiter could pick the
    // wrong end.
    changed_.notify_all();
  }
  std::string Read(int timeoutMs) override {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !fromHost_.empty(); });
    std::string bytes;
    bytes.swap(fromHost_);
    return bytes;
  }
  bool Rts() const override {
    std::lock_guard<std::mutex> guard(lock_);
    return rts_;
  }
  void SetCts(int value) override {
    std::lock_guard<std::mutex> guard(lock_);
    cts_ = value;
  }
  void SetOnHostWrite(void (*hook)(void*, const uint8_t*, int), void* context) override {
    std::lock_guard<std::mutex> guard(lock_);
    hook_ = hook;
    hookContext_ = context;
  }

  // ----- host end -----
  int HostWrite(const uint8_t* data, int length) {
    void (*hook)(void*, const uint8_t*, int);
    void* context;
    {
      std::lock_guard<std::mutex> guard(lock_);
      fromHost_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
      hook = hook_;
      context = hookContext_;
      changed_.notify_all();
    }
    // Runs after the lock is released, because a hook that answers through Write takes the same
    // non-recursive mutex. The bytes are queued before it, so the hook can also Read them.
    if (hook != nullptr) hook(context, data, length);
    return length;
  }
  int HostWaiting() {
    std::lock_guard<std::mutex> guard(lock_);
    // Counts the front chunk alone, as one HostRead goes no further: with chunks of 3 and 5 bytes
    // queued the answer is 3.
    return toHost_.empty() ? 0 : static_cast<int>(toHost_.front().size());
  }
  int HostRead(uint8_t* buffer, int capacity, int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !toHost_.empty(); });
    if (toHost_.empty() || capacity <= 0) return 0;
    std::vector<uint8_t>& chunk = toHost_.front();
    // A chunk of 5 bytes read with capacity 3 gives 3 bytes, then 2; the second read is not topped
    // up from the next chunk.
    const int n = std::min(capacity, static_cast<int>(chunk.size()));
    std::copy(chunk.begin(), chunk.begin() + n, buffer);
    chunk.erase(chunk.begin(), chunk.begin() + n);
    if (chunk.empty()) toHost_.pop_front();
    return n;
  }
  void HostDiscard() {
    std::lock_guard<std::mutex> guard(lock_);
    toHost_.clear();
  }
  void HostSetRts(bool on) {
    std::lock_guard<std::mutex> guard(lock_);
    rts_ = on;
  }
  int HostCts() {
    std::lock_guard<std::mutex> guard(lock_);
    return cts_;
  }

  bool opened = false;  // guarded by the registry lock

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> toHost_;
  std::string fromHost_;
  bool rts_ = false;
  int cts_ = 1;
  void (*hook_)(void*, const uint8_t*, int) = nullptr;
  void* hookContext_ = nullptr;
};

std::mutex g_registryLock;
// Weak entries let a loopback die with its users; a dead entry stays until its name is registered
// again. Callers hold g_registryLock, which also guards the opened flags.
std::map<std::string, std::weak_ptr<Loopback>>& Registry() {
  static std::map<std::string, std::weak_ptr<Loopback>> registry;
  return registry;
}

class LoopbackPort final : public SerialPort {
 public:
  explicit LoopbackPort(std::shared_ptr<Loopback> loop) : loop_(std::move(loop)) {}
  ~LoopbackPort() override {
    std::lock_guard<std::mutex> guard(g_registryLock);
    loop_->opened = false;
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  int Write(const uint8_t* data, int length) override { return loop_->HostWrite(data, length); }
  int BytesWaiting() override { return loop_->HostWaiting(); }
  int Read(uint8_t* buffer, int capacity, int timeoutMs) override {
    return loop_->HostRead(buffer, capacity, timeoutMs);
  }
  void DiscardInput() override { loop_->HostDiscard(); }
  bool SetRts(bool on) override {
    // Writes reach the peer at once, so there is nothing to drain first.
    loop_->HostSetRts(on);
    return true;
  }
  int ReadCts() override { return loop_->HostCts(); }

 private:
  std::shared_ptr<Loopback> loop_;
};

}  // namespace

std::shared_ptr<LoopbackPeer> CreateLoopback(const std::string& name) {
  auto loop = std::make_shared<Loopback>();
  std::lock_guard<std::mutex> guard(g_registryLock);
  Registry()[name] = loop;
  return loop;
}

std::unique_ptr<SerialPort> OpenLoopbackPort(const std::string& name, std::string* error) {
  std::lock_guard<std::mutex> guard(g_registryLock);
  auto found = Registry().find(name);
  std::shared_ptr<Loopback> loop = found == Registry().end() ? nullptr : found->second.lock();
  if (!loop) {
    *error = "no loopback named " + name;
    return nullptr;
  }
  if (loop->opened) {
    *error = "loopback " + name + " is open already";
    return nullptr;
  }
  loop->opened = true;
  loop->HostSetRts(true);  // opening a tty raises RTS
  return std::make_unique<LoopbackPort>(std::move(loop));
}

}  // namespace plat::serial
