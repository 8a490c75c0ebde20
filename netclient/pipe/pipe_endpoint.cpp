// PipeEndpoint (see pipe_endpoint.h).
//
// Contents: open and close - rings and flags - reader - writer.
#include "netclient/pipe/pipe_endpoint.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

#include "netclient/pipe/message_assembler.h"
#include "platform/log.h"
#include "platform/win/time.h"

namespace {

namespace pipe = plat::pipe;
using plat::DebugLog;
using plat::SleepMs;

constexpr uint32_t kReadChunk = 4096;    // one message-mode read
constexpr uint32_t kAcceptWaitMs = 500;  // a server reader rechecks the stop flag
constexpr uint32_t kIdleWaitMs = 50;     // a writer with nothing to send
constexpr uint32_t kRoomWaitMs = 50;     // a reader waiting for the consumer

}  // namespace

// ---------------------------------------------------------------------------------------
// Open and close

PipeEndpoint::~PipeEndpoint() { Close(); }

int PipeEndpoint::Open(PipeMode mode, uint32_t instanceCount, const char* pipeName, PipeEndCallback endCallback,
                       void* context) {
  if (count_ != 0 || pipeName == nullptr) return 0;
  const uint32_t count = mode == kPipeModeClient ? 1 : instanceCount;
  if (count == 0) return 0;
  stop_ = false;
  mode_ = mode;
  endCallback_ = endCallback;
  context_ = context;
  if (capacity_ < count) {
    instances_.reset(new (std::nothrow) PipeInstance[count]);
    capacity_ = instances_ ? count : 0;
    if (!instances_) {
      lastError_ = pipe::kErrorNotEnoughMemory;
      return 0;
    }
  }
  for (uint32_t i = 0; i < count; ++i) instances_[i].connected = 0;
  // What an earlier connection received and the owner never took was meant for that
  // connection: the peer of this one must not seem to have sent it.
  LockRing(kPipeReceiveRing);
  while (rings_[kPipeReceiveRing].Pop()) {
  }
  UnlockRing(kPipeReceiveRing);

  const uint32_t error = mode == kPipeModeClient ? instances_[0].pipe.Connect(pipeName, kPipeConnectTimeoutMs)
                                                 : server_.Create(pipeName);
  if (error != pipe::kErrorSuccess) {
    lastError_ = error;
    return 0;
  }
  lastError_ = 0;
  if (mode == kPipeModeClient) instances_[0].connected = 1;

  count_ = count;
  for (uint32_t i = 0; i < count; ++i) {
    PipeInstance& instance = instances_[i];
    // Each thread is handed its instance: looking it up by its own id could race the
    // storing of that id.
    try {
      instance.reader = std::thread(&PipeEndpoint::ReaderLoop, this, i);
      instance.readerId = instance.reader.get_id();
      instance.writer = std::thread(&PipeEndpoint::WriterLoop, this, i);
      instance.writerId = instance.writer.get_id();
    } catch (const std::system_error& e) {
      DebugLog("pipe: cannot start a pipe thread: %s\n", e.what());
      lastError_ = pipe::kErrorNotEnoughMemory;
      return 0;
    }
  }
  return 1;
}

bool PipeEndpoint::IsEndpointThread() const {
  const std::thread::id self = std::this_thread::get_id();
  return FindInstanceByThread(kPipeThreadReader, self) >= 0 || FindInstanceByThread(kPipeThreadWriter, self) >= 0;
}

int PipeEndpoint::Close() {
  if (IsEndpointThread()) {
    // Joining ourselves cannot work; this is a programming error in the owner.
    std::fprintf(stderr, "PipeEndpoint::Close called on the endpoint's own thread\n");
    std::abort();
  }
  stop_ = true;
  const uint32_t count = count_;
  server_.Cancel();
  for (uint32_t i = 0; i < count; ++i) instances_[i].pipe.Disconnect();
  rings_[kPipeReceiveRing].Wake();
  rings_[kPipeSendRing].Wake();
  for (uint32_t i = 0; i < count; ++i) {
    PipeInstance& instance = instances_[i];
    if (instance.reader.joinable()) instance.reader.join();
    if (instance.writer.joinable()) instance.writer.join();
    instance.readerId = std::thread::id();
    instance.writerId = std::thread::id();
    // A client accepted just before the stop was seen goes too.
    instance.pipe.Disconnect();
    instance.connected = 0;
  }
  DropUnsent(-1, "the endpoint closed");
  server_.Close();
  count_ = 0;
  mode_ = kPipeModeServer;
  return 1;
}

// ---------------------------------------------------------------------------------------
// Rings and flags

MessageRing* PipeEndpoint::RingAt(int ring) {
  return ring == kPipeReceiveRing || ring == kPipeSendRing ? &rings_[ring] : nullptr;
}

int PipeEndpoint::Push(int ring, const void* data, uint32_t length) {
  MessageRing* r = RingAt(ring);
  if (r == nullptr || length > kMaxPipeMessage) return 0;
  return r->Push(data, length);
}

std::span<const uint8_t> PipeEndpoint::Peek(int ring) {
  MessageRing* r = RingAt(ring);
  return r != nullptr ? r->Peek() : std::span<const uint8_t>();
}

int PipeEndpoint::Pop(int ring) {
  MessageRing* r = RingAt(ring);
  return r != nullptr ? r->Pop() : 0;
}

void PipeEndpoint::LockRing(int ring) {
  if (RingAt(ring) != nullptr) ringLocks_[ring].lock();
}

void PipeEndpoint::UnlockRing(int ring) {
  if (RingAt(ring) != nullptr) ringLocks_[ring].unlock();
}

bool PipeEndpoint::WaitRing(int ring, uint32_t timeoutMs, const std::atomic<bool>* stop) {
  MessageRing* r = RingAt(ring);
  return r != nullptr && r->WaitForMessage(timeoutMs, stop);
}

void PipeEndpoint::WakeRing(int ring) {
  if (MessageRing* r = RingAt(ring)) r->Wake();
}

bool PipeEndpoint::WaitRingEmpty(int ring, uint32_t timeoutMs) {
  MessageRing* r = RingAt(ring);
  return r != nullptr && r->WaitForEmpty(timeoutMs);
}

bool PipeEndpoint::WaitRingRoom(int ring, uint32_t timeoutMs) {
  MessageRing* r = RingAt(ring);
  return r != nullptr && r->WaitForRoom(timeoutMs);
}

PipeInstance* PipeEndpoint::InstanceAt(int instance) const {
  if (instance < 0 || static_cast<uint32_t>(instance) >= count_) return nullptr;
  return &instances_[instance];
}

int PipeEndpoint::IsConnected(int instance) const {
  const PipeInstance* p = InstanceAt(instance);
  return p != nullptr ? p->connected.load() : 0;
}

void PipeEndpoint::SetConnected(int instance) {
  if (PipeInstance* p = InstanceAt(instance)) p->connected = 1;
}

void PipeEndpoint::ClearConnected(int instance) {
  if (PipeInstance* p = InstanceAt(instance)) p->connected = 0;
}

plat::pipe::PipeConnection* PipeEndpoint::GetPipeHandle(int instance) {
  PipeInstance* p = InstanceAt(instance);
  return p != nullptr && p->pipe.IsOpen() ? &p->pipe : nullptr;
}

int32_t PipeEndpoint::GetPeerProcessId(int instance) const {
  const PipeInstance* p = InstanceAt(instance);
  return p != nullptr ? p->pipe.PeerProcessId() : 0;
}

int PipeEndpoint::FindInstanceByThread(int kind, std::thread::id threadId) const {
  if (kind != kPipeThreadReader && kind != kPipeThreadWriter) return -1;
  const uint32_t count = count_;
  for (uint32_t i = 0; i < count; ++i) {
    const PipeInstance& p = instances_[i];
    if ((kind == kPipeThreadReader ? p.readerId.load() : p.writerId.load()) == threadId) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void PipeEndpoint::NotifyEnd(uint32_t direction) {
  if (endCallback_ != nullptr) endCallback_(direction, lastError_, context_);
}

// A read or write failed on an instance: it is no longer connected. The client's
// connection is over for good (the owner opens a new endpoint); a server instance
// drops its client and listens for the next.
void PipeEndpoint::EndConnection(uint32_t index) {
  instances_[index].connected = 0;
  instances_[index].pipe.Disconnect();
}

// Messages still in the send ring when no other instance has a client were meant for
// a client that has gone (replies to its requests, notices of its session): the next
// client must not get them as answers to its own. A writer that is still writing drops
// each message that finds no connected instance; one that left its loop after a failed
// write leaves them queued, so they go here, before a new client is taken, and when
// the endpoint closes. Waits for a write in flight.
void PipeEndpoint::DropUnsent(int taking, const char* why) {
  const uint32_t count = count_;
  for (uint32_t i = 0; i < count; ++i) {
    if (static_cast<int>(i) != taking && instances_[i].connected) return;
  }
  std::lock_guard<std::mutex> writing(writeMutex_);
  LockRing(kPipeSendRing);
  uint32_t dropped = 0;
  while (rings_[kPipeSendRing].Pop()) ++dropped;
  UnlockRing(kPipeSendRing);
  if (dropped != 0) DebugLog("pipe: dropped %u unsent message(s): %s\n", dropped, why);
}

// ---------------------------------------------------------------------------------------
// Reader

void PipeEndpoint::ReaderLoop(uint32_t index) {
  PipeInstance& instance = instances_[index];
  while (!stop_) {
    if (mode_ == kPipeModeServer && !instance.connected) {
      const uint32_t error = server_.Accept(&instance.pipe, kAcceptWaitMs);
      if (error == pipe::kErrorSuccess) {
        // Whatever was queued while nobody was connected is not for this client.
        DropUnsent(static_cast<int>(index), "queued for an earlier client or for none");
        instance.connected = 1;
      } else if (error != pipe::kErrorSemTimeout && error != pipe::kErrorAccessDenied &&
                 error != pipe::kErrorBrokenPipe && error != pipe::kErrorOperationAborted) {
        // Out of descriptors or the like: do not spin on it. A client that gave up
        // while it waited (broken pipe) is no such trouble: the next one is taken at once.
        SleepMs(kAcceptWaitMs);
      }
      continue;
    }
    lastError_ = 0;
    const bool failed = !ReadMessages(instance);
    // The instance reads as disconnected before the owner hears of its end.
    if (failed) EndConnection(index);
    NotifyEnd(kPipeThreadReader);
    if (failed && mode_ == kPipeModeClient) break;
  }
  instance.connected = 0;
}

// Puts a whole message into the receive ring, waiting while the ring is full: dropping
// it would lose a reply the peer will never send again. Gives up only on stop.
bool PipeEndpoint::QueueReceived(std::span<const uint8_t> message) {
  MessageRing& ring = rings_[kPipeReceiveRing];
  for (;;) {
    LockRing(kPipeReceiveRing);
    const int queued = ring.Push(message.data(), static_cast<uint32_t>(message.size()));
    UnlockRing(kPipeReceiveRing);
    if (queued) return true;
    if (stop_) return false;
    ring.WaitForRoom(kRoomWaitMs, &stop_);
  }
}

bool PipeEndpoint::ReadMessages(PipeInstance& instance) {
  MessageAssembler assembler(kMaxPipePayload);
  uint8_t buffer[kReadChunk + 1];
  bool failed = false;
  while (!stop_ && !failed) {
    uint32_t got = 0;
    const uint32_t error = instance.pipe.Read(buffer, kReadChunk, &got);
    if (error != pipe::kErrorSuccess && error != pipe::kErrorMoreData) {
      if (stop_) break;  // woken by Close
      lastError_ = error;
      failed = true;
      break;
    }
    switch (assembler.Feed(buffer, got, error == pipe::kErrorMoreData)) {
      case MessageAssembler::Outcome::kNeedMore: break;
      case MessageAssembler::Outcome::kMessage: QueueReceived(assembler.Message()); break;
      case MessageAssembler::Outcome::kDropped:
        DebugLog("pipe: dropped a message whose size disagrees with its header\n");
        break;
      case MessageAssembler::Outcome::kBroken:
        DebugLog("pipe: the peer broke the message framing; ending the connection\n");
        lastError_ = pipe::kErrorInvalidData;
        failed = true;
        break;
    }
  }
  return !failed;
}

// ---------------------------------------------------------------------------------------
// Writer

void PipeEndpoint::WriterLoop(uint32_t index) {
  PipeInstance& instance = instances_[index];
  while (!stop_) {
    if (!instance.connected) {
      SleepMs(1);  // a server instance waiting for its client
      continue;
    }
    const int failedInstance = WriteMessages();
    // A server's connections belong to its reader, which alone accepts the next client:
    // the failed write has already shut its socket, so the reader ends that connection
    // and listens again. A client's connection is over for good.
    const bool clientEnded = failedInstance >= 0 && mode_ == kPipeModeClient;
    if (clientEnded) EndConnection(static_cast<uint32_t>(failedInstance));
    NotifyEnd(kPipeThreadWriter);
    if (clientEnded) break;
  }
  instance.connected = 0;
}

// Writes each queued message to every connected instance, then pops it; a message whose
// write failed is dropped with it. Returns the failed instance, or -1 after a stop.
// Neither ring lock is held while the socket may block, so a stalled peer holds up the
// writer alone, never a producer; the write mutex keeps a second writer thread off the
// message in flight.
int PipeEndpoint::WriteMessages() {
  MessageRing& ring = rings_[kPipeSendRing];
  int failedInstance = -1;
  while (!stop_ && failedInstance < 0) {
    std::unique_lock<std::mutex> writing(writeMutex_);
    LockRing(kPipeSendRing);
    const std::span<const uint8_t> message = ring.Peek();
    UnlockRing(kPipeSendRing);
    if (message.empty()) {
      writing.unlock();
      ring.WaitForMessage(kIdleWaitMs, &stop_);
      continue;
    }
    const uint32_t count = count_;
    for (uint32_t i = 0; i < count; ++i) {
      PipeInstance& target = instances_[i];
      if (mode_ == kPipeModeServer && !target.connected) continue;
      const uint32_t error = target.pipe.Write(message.data(), static_cast<uint32_t>(message.size()));
      if (error == pipe::kErrorSuccess) continue;
      if (stop_) break;  // woken by Close: not the peer's failure
      // Aborted: the reader ended this connection meanwhile and said why; a server
      // instance simply loses the message, a client's writer ends here too.
      if (error == pipe::kErrorOperationAborted && mode_ == kPipeModeServer) continue;
      if (error != pipe::kErrorOperationAborted) lastError_ = error;
      failedInstance = static_cast<int>(i);
      // A server's client is gone as of this write: it reads as disconnected now, not
      // only once the reader is through what it had sent, so that nothing is queued or
      // waits for room for it meanwhile (a producer waiting is woken). Under the write
      // lock, which the reader takes before it accepts the next client: that one is
      // never the one marked.
      if (mode_ == kPipeModeServer) {
        target.connected = 0;
        ring.Wake();
      }
      break;
    }
    LockRing(kPipeSendRing);
    ring.Pop();
    UnlockRing(kPipeSendRing);
  }
  return failedInstance;
}
