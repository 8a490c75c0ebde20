// Message pipes between the game and the service: named pipes in message mode, on Unix
// domain stream sockets.
//
//   "\\.\pipe\NAME"  ->  <run dir>/NAME   (run dir created with mode 0700, socket 0600)
//
// One Write is one message; a Read returns at most `capacity` bytes of the current
// message and answers kErrorMoreData while the message goes on, as a message-mode
// ReadFile does. On the stream each message travels behind a 4-byte little-endian length
// (record_reader.h). A server hands each client it accepts one byte, 1 (accepted) or 0
// (refused), before any message; a client that waits in vain for it sees the pipe busy.
// The server only accepts peers of its own user (or root), checked with the peer's
// credentials, whatever the file modes say.
//
// Results are the Windows system error codes below (0 for success), because the callers
// keep them as their "last error" and explain them to the operator.
//
// Threads: a PipeConnection may be read by one thread and written by another at the
// same time; Disconnect may come from any thread and wakes both. A PipeServer's Accept
// runs on one thread at a time per connection slot; Cancel may come from any thread.
// Writes never raise SIGPIPE.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

namespace plat::pipe {

// The Windows system error codes these operations answer with.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;  // no server listens on the name
inline constexpr uint32_t kErrorAccessDenied = 5;  // the server refused this peer
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorInvalidData = 13;  // the peer broke the message framing
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;   // the other end has gone
inline constexpr uint32_t kErrorSemTimeout = 121;   // a bounded wait ran out
inline constexpr uint32_t kErrorInvalidName = 123;  // not a "\\.\pipe\NAME" name
inline constexpr uint32_t kErrorFilenameTooLong = 206;
inline constexpr uint32_t kErrorPipeBusy = 231;          // every instance has a client
inline constexpr uint32_t kErrorMoreData = 234;          // the message goes on
inline constexpr uint32_t kErrorOperationAborted = 995;  // woken by Disconnect/Cancel
inline constexpr uint32_t kErrorGenFailure = 31;         // any other system failure

// The socket path standing for a pipe name. Fails with kErrorInvalidName for anything
// that is not "\\.\pipe\" followed by one plain file name, and kErrorFilenameTooLong
// when the path does not fit a socket address.
uint32_t PipeSocketPath(std::string_view pipeName, std::filesystem::path* socketPath);

struct PipeSocket;  // the descriptor and the stream's read state (pipe.cpp)

// One connected end. Constructed empty; filled by Connect, PipeServer::Accept or
// CreatePipePair. Reads and writes on an empty or disconnected end fail with
// kErrorBrokenPipe.
class PipeConnection {
 public:
  PipeConnection();
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // Client side: connects to the pipe's server and waits up to timeoutMs for an
  // instance to take it. kErrorFileNotFound when nothing listens (at once),
  // kErrorPipeBusy when no instance took it in time, kErrorAccessDenied when refused.
  [[nodiscard]] uint32_t Connect(std::string_view pipeName, uint32_t timeoutMs);

  // Reads the next piece of the current message into buffer. kErrorSuccess when the
  // message ends with this piece, kErrorMoreData when more of it follows (the piece
  // then fills the buffer, or the internal buffer's size), kErrorBrokenPipe when the
  // peer has gone, kErrorOperationAborted after Disconnect. Blocks until the piece is
  // complete. One reading thread at a time.
  uint32_t Read(void* buffer, uint32_t capacity, uint32_t* bytesRead);

  // Writes one whole message; blocks while the peer's buffer is full. kErrorSuccess
  // only when every byte went out. A failed write shuts the connection down (part of
  // the message may be out, so the stream cannot go on): a blocked Read then returns,
  // and no later Read gives what the peer had sent before (kErrorBrokenPipe).
  [[nodiscard]] uint32_t Write(const void* data, uint32_t length);

  // Writes one whole message, waiting at most timeoutMs for the peer to make room: for a
  // peer that may stop reading without the writer being allowed to stall.
  // kErrorSemTimeout when the time ran out; the message is then lost, and the
  // connection stays usable when none of it had gone out (otherwise it is shut down, as
  // after a failed Write).
  [[nodiscard]] uint32_t Write(const void* data, uint32_t length, uint32_t timeoutMs);

  // Ends the connection: blocked Read and Write calls on other threads return, the
  // peer sees the pipe broken. The descriptor is released when the last call using it
  // returns. Safe on an empty end and twice.
  void Disconnect();

  bool IsOpen() const;

  // The process id of the client a server accepted on this end, as the kernel saw it
  // when the client connected (not what the client says of itself); 0 when unknown.
  int32_t PeerProcessId() const;

 private:
  friend class PipeServer;
  friend uint32_t CreatePipePair(PipeConnection*, PipeConnection*);
  std::shared_ptr<PipeSocket> Current() const;
  void Attach(std::shared_ptr<PipeSocket> socket);

  mutable std::mutex mutex_;  // guards socket_ (not the I/O on it)
  std::shared_ptr<PipeSocket> socket_;
};

// The listening side of one pipe name, shared by the server's instances.
class PipeServer {
 public:
  PipeServer();
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Creates the run dir when missing (EnsureRunDir, paths.h) and listens on the name.
  // A run dir that others could have put things in gives kErrorAccessDenied. A stale
  // socket file left by a dead server is replaced; a live server on the name gives
  // kErrorPipeBusy.
  uint32_t Create(std::string_view pipeName);

  // Waits up to timeoutMs for a client and gives it to `connection`. kErrorSemTimeout
  // when none came, kErrorAccessDenied when a peer of another user was refused and
  // kErrorBrokenPipe when the client gave up before it was taken (in both cases the
  // caller simply listens again), kErrorOperationAborted after Cancel.
  uint32_t Accept(PipeConnection* connection, uint32_t timeoutMs);

  // Wakes every Accept and makes later ones fail at once. Any thread.
  void Cancel();

  // Stops listening and removes the socket file if it is still ours.
  void Close();

 private:
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint64_t socketInode_ = 0;
  std::filesystem::path socketPath_;
};

// Two connected ends without a name, for tests and tools.
uint32_t CreatePipePair(PipeConnection* first, PipeConnection* second);

}  // namespace plat::pipe
