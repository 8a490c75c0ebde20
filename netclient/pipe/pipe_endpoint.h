// PipeEndpoint: one end of the game-to-service pipe, the same code in both programs.
// The service opens it as the server, the game as the client.
//
// Producers put whole messages (header and payload, pipe_message.h) into the send ring
// and return at once; a writer thread per instance writes them. A reader thread per
// instance reassembles what arrives and puts each whole message into the receive ring,
// from which the owner's consumer thread takes them:
//
//   send:     LockRing(1); Push(1, message, size); UnlockRing(1);
//   receive:  loop { WaitRing(0, ms); LockRing(0); m = Peek(0);
//                    if (!m.empty()) { handle m; Pop(0); } UnlockRing(0); }
//
// The endpoint looks at nothing but the header's length. Each ring holds at most 7
// messages: a full send ring refuses the Push (0); a full receive ring makes the reader
// wait for room, so no reply the peer sent is lost. Messages still unsent when a
// connection ends are dropped (logged when a server instance takes its next client, or
// when the endpoint closes): a server's next client, and a reopened client's service,
// get only what is sent after they connected.
//
// Threads: Open and Close on the owner's thread, never on the endpoint's own threads
// (so never inside the end callback). Push, Peek, Pop, the lock calls and the flag
// getters from any thread. Ring 1 is emptied only by the writer threads (and by the
// drops above), ring 0 only by the owner's one consumer. The end callback runs on the
// reader (direction 0) or writer (direction 1) thread whose loop ended, after a failure
// and after an orderly stop; after a failure, the instance already reads as
// disconnected.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "netclient/pipe/message_ring.h"
#include "netclient/pipe/pipe_message.h"
#include "platform/win/pipe/pipe.h"

// The end of a reader (direction 0) or writer (direction 1) loop, with the last error.
using PipeEndCallback = void (*)(uint32_t direction, uint32_t lastError, void* context);

enum PipeMode : int32_t {
  kPipeModeServer = 0,
  kPipeModeClient = 1,
};

inline constexpr int kPipeReceiveRing = 0;
inline constexpr int kPipeSendRing = 1;
inline constexpr int kPipeThreadReader = 0;
inline constexpr int kPipeThreadWriter = 1;

// The pipe between the game (client) and the service (server).
inline constexpr char kBrimoPipeName[] = "\\\\.\\pipe\\brimo_games";

// How long a client's Open waits for a busy server instance before it gives up.
inline constexpr uint32_t kPipeConnectTimeoutMs = 2000;

// One pipe instance: its connection, its connected flag and its two threads.
struct PipeInstance {
  plat::pipe::PipeConnection pipe;
  std::atomic<int32_t> connected{0};
  std::thread reader;
  std::thread writer;
  std::atomic<std::thread::id> readerId{};
  std::atomic<std::thread::id> writerId{};
};

class PipeEndpoint {
 public:
  PipeEndpoint() = default;
  ~PipeEndpoint();
  PipeEndpoint(const PipeEndpoint&) = delete;
  PipeEndpoint& operator=(const PipeEndpoint&) = delete;

  // Client (one instance, connected on return) or server (instanceCount instances,
  // listening). 1 on success, 0 on failure with GetLastPipeError telling why; after a
  // failure the caller still calls Close (or lets the destructor do it).
  [[nodiscard]] int Open(PipeMode mode, uint32_t instanceCount, const char* pipeName, PipeEndCallback endCallback,
                         void* context);
  // Stops and joins every thread (a blocked read or write is woken), releases the
  // connections. Returns 1; safe twice and on an endpoint never opened.
  int Close();

  // Ring operations on ring 0 (receive) or 1 (send); an invalid ring gives 0 / empty.
  // Push refuses (0) a message longer than kMaxPipeMessage.
  [[nodiscard]] int Push(int ring, const void* data, uint32_t length);
  std::span<const uint8_t> Peek(int ring);
  int Pop(int ring);
  // The endpoint lock of a ring, held around a sequence of ring operations. Recursive.
  void LockRing(int ring);
  void UnlockRing(int ring);
  // Waits up to timeoutMs for a message in the ring, so a consumer need not poll.
  // Call it without holding the ring's lock. With `stop`, it also ends once *stop is set
  // and WakeRing is called after it: a consumer's stop never waits for the clock.
  bool WaitRing(int ring, uint32_t timeoutMs, const std::atomic<bool>* stop = nullptr);
  // Wakes every waiter of the ring.
  void WakeRing(int ring);
  // Waits up to timeoutMs for the ring to be empty: on the send ring, for every queued
  // message to have been written. Call it without holding the ring's lock.
  bool WaitRingEmpty(int ring, uint32_t timeoutMs);
  // Waits up to timeoutMs for room in the ring (fewer than 7 messages waiting). Call it
  // without holding the ring's lock.
  bool WaitRingRoom(int ring, uint32_t timeoutMs);

  int IsConnected(int instance) const;  // 0 when there is no such instance
  void SetConnected(int instance);
  void ClearConnected(int instance);
  plat::pipe::PipeConnection* GetPipeHandle(int instance);  // borrowed; null when none
  // The process id of a server instance's client, taken from the connection itself;
  // 0 when the instance has none.
  int32_t GetPeerProcessId(int instance) const;
  PipeMode GetMode() const { return mode_; }
  int IsStopping() const { return stop_ ? 1 : 0; }
  uint32_t GetLastPipeError() const { return lastError_; }
  void SetLastPipeError(uint32_t code) { lastError_ = code; }
  // Index of the instance whose reader (kind 0) or writer (kind 1) thread has this id;
  // -1 when none or for another kind.
  int FindInstanceByThread(int kind, std::thread::id threadId) const;

 private:
  MessageRing* RingAt(int ring);
  PipeInstance* InstanceAt(int instance) const;
  void ReaderLoop(uint32_t index);
  void WriterLoop(uint32_t index);
  bool ReadMessages(PipeInstance& instance);
  int WriteMessages();
  bool QueueReceived(std::span<const uint8_t> message);
  void EndConnection(uint32_t index);
  // Drops every unsent message unless an instance other than `taking` has a client.
  void DropUnsent(int taking, const char* why);
  void NotifyEnd(uint32_t direction);
  bool IsEndpointThread() const;

  MessageRing rings_[2];
  std::recursive_mutex ringLocks_[2];
  std::mutex writeMutex_;  // one message in flight at a time, whichever writer has it
  PipeMode mode_ = kPipeModeServer;
  plat::pipe::PipeServer server_;
  // Kept until the next Open or destruction, so that a flag read racing Close is safe.
  std::unique_ptr<PipeInstance[]> instances_;
  uint32_t capacity_ = 0;
  std::atomic<uint32_t> count_{0};
  PipeEndCallback endCallback_ = nullptr;
  void* context_ = nullptr;
  std::atomic<uint32_t> lastError_{0};
  std::atomic<bool> stop_{false};
};
