// A byte-mode pipe client on a Unix domain stream socket; see byte_pipe.h.
//
// The socket stays non-blocking: every read, write and the connect wait through poll()
// against one deadline, so no call can outlast its bound. EINTR is retried, sends use
// MSG_NOSIGNAL, the descriptor is close-on-exec and closed on every failure path.
#include "platform/win/pipe/byte_pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/pipe/pipe.h"
#include "platform/win/pipe/pipe_local.h"
#include "platform/win/time.h"

namespace plat::pipe {

namespace {

int MsUntil(int64_t deadline) {
  const int64_t left = (deadline - QueryCounter()) / 1000000;
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until the deadline: 1 ready, 0 the time ran out, -1 failed.
int WaitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int r = ::poll(&entry, 1, MsUntil(deadline));
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// True when the stream holds a byte that can be read at once.
bool HasBytesWaiting(int fd) {
  uint8_t byte = 0;
  ssize_t n;
  do {
    n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

}  // namespace

BytePipeClient::~BytePipeClient() { Close(); }

void BytePipeClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint32_t BytePipeClient::Connect(std::string_view pipeName, uint32_t timeoutMs) {
  Close();
  int fd = -1;
  const uint32_t error = ConnectSocket(pipeName, QueryCounter() + int64_t{timeoutMs} * 1000000, &fd);
  if (error != kErrorSuccess) return error;
  if (!PeerIsTrusted(fd)) {
    ::close(fd);
    return kErrorAccessDenied;
  }
  fd_ = fd;
  return kErrorSuccess;
}

uint32_t BytePipeClient::Transact(const void* request, uint32_t requestSize, void* answer, uint32_t answerSize,
                                  uint32_t timeoutMs) {
  if (fd_ < 0) return kErrorBrokenPipe;
  // Bytes nobody asked for yet (the tail of an earlier answer that was longer than its
  // size) would be read as the start of this answer and shift every later one.
  if (HasBytesWaiting(fd_)) return kErrorInvalidData;
  const int64_t deadline = QueryCounter() + int64_t{timeoutMs} * 1000000;
  const auto* out = static_cast<const uint8_t*>(request);
  for (uint32_t sent = 0; sent < requestSize;) {
    const ssize_t n = ::send(fd_, out + sent, requestSize - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return ErrorFromErrno(errno);
    const int ready = WaitFor(fd_, POLLOUT, deadline);
    if (ready <= 0) return ready == 0 ? kErrorSemTimeout : ErrorFromErrno(errno);
  }
  auto* in = static_cast<uint8_t*>(answer);
  for (uint32_t got = 0; got < answerSize;) {
    const ssize_t n = ::recv(fd_, in + got, answerSize - got, 0);
    if (n > 0) {
      got += static_cast<uint32_t>(n);
      continue;
    }
    if (n == 0) return kErrorBrokenPipe;  // closed, perhaps in the middle of the answer
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return ErrorFromErrno(errno);
    const int ready = WaitFor(fd_, POLLIN, deadline);
    if (ready <= 0) return ready == 0 ? kErrorSemTimeout : ErrorFromErrno(errno);
  }
  // An answer longer than its size: the stream's framing is lost, as with a short one.
  if (HasBytesWaiting(fd_)) return kErrorInvalidData;
  return kErrorSuccess;
}

}  // namespace plat::pipe
