// A pipe client in byte mode: one plain byte stream to the server of a pipe name, with
// no message framing and no handshake, as the software card reader's pipe is opened.
// The name maps to its socket as pipe.h says ("\\.\pipe\NAME" -> <run dir>/NAME).
//
// The server must run as our user or as root: connecting checks its credentials. Every
// wait is bounded, and writes never raise SIGPIPE. Results are the Windows system error
// codes of pipe.h.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/win/pipe/pipe.h"  // the error codes

namespace plat::pipe {

class BytePipeClient {
 public:
  BytePipeClient() = default;
  ~BytePipeClient();
  BytePipeClient(const BytePipeClient&) = delete;
  BytePipeClient& operator=(const BytePipeClient&) = delete;

  // Connects, waiting at most timeoutMs while the server's backlog is full.
  // kErrorFileNotFound when nothing listens, kErrorPipeBusy when the wait ran out,
  // kErrorAccessDenied when the server runs as another user.
  uint32_t Connect(std::string_view pipeName, uint32_t timeoutMs);

  // One exchange: writes the whole request, then reads exactly answerSize bytes, all
  // within timeoutMs. kErrorSemTimeout when the time ran out (a late or short answer
  // that the server left open), kErrorBrokenPipe when the server closed the stream
  // (also in the middle of the answer), kErrorInvalidData when the stream holds bytes
  // nobody asked for: before the request, or beyond the answer (an answer longer than
  // answerSize). After a failure the stream's position is unknown; the caller closes it.
  uint32_t Transact(const void* request, uint32_t requestSize, void* answer, uint32_t answerSize, uint32_t timeoutMs);

  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace plat::pipe
