// Message pipes on Unix domain stream sockets (see pipe.h for the mapping).
//
// Every system call of the layer is here: descriptors are close-on-exec from creation
// and closed on every failure path, EINTR is retried, sends use MSG_NOSIGNAL.
// Disconnect shuts the socket down rather than closing it, so a thread blocked in
// recv or send on it returns at once and the descriptor number cannot be reused under
// it; the descriptor is closed when the last user lets go of the PipeSocket.
#include "platform/win/pipe/pipe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/log.h"
#include "platform/win/paths.h"
#include "platform/win/pipe/pipe_local.h"
#include "platform/win/pipe/record_reader.h"
#include "platform/win/time.h"

namespace plat::pipe {

// The byte a server sends a client it has taken, and the one it sends a stranger.
constexpr uint8_t kHandshakeAccepted = 1;
constexpr uint8_t kHandshakeRefused = 0;
// Clients that wait for the one instance queue here; one that gave up meanwhile is
// taken off and dropped at once when its turn comes.
constexpr int kListenBacklog = 16;

struct PipeSocket {
  explicit PipeSocket(int descriptor) : fd(descriptor) {}
  ~PipeSocket() { ::close(fd); }
  PipeSocket(const PipeSocket&) = delete;
  PipeSocket& operator=(const PipeSocket&) = delete;

  const int fd;
  int32_t peerProcessId = 0;         // of an accepted client, from its credentials
  std::atomic<bool> aborted{false};  // set by Disconnect: failures then read as aborted
  std::atomic<bool> broken{false};   // set by a failed write: nothing more is read either
  std::mutex writeMutex;             // one message at a time on the stream
  RecordReader reader;               // touched only by the reading thread
};

uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN: return kErrorBrokenPipe;
    case ENOENT:
    case ECONNREFUSED: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENOMEM:
    case ENOBUFS: return kErrorNotEnoughMemory;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    default: return kErrorGenFailure;
  }
}

namespace {

bool HasPrefixNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

uint32_t MakeAddress(const std::filesystem::path& path, sockaddr_un* address) {
  const std::string& text = path.native();
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (text.size() >= sizeof address->sun_path) return kErrorFilenameTooLong;
  std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
  return kErrorSuccess;
}

// Waits for `events` on fd (and for the wake descriptor, when given) up to timeoutMs;
// a negative timeout waits without limit. Returns the poll result: 0 on time-out.
int PollFor(int fd, short events, int wakeFd, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
  const nfds_t count = wakeFd >= 0 ? 2 : 1;
  const int64_t deadline = QueryCounter() + int64_t{timeoutMs} * 1000000;
  for (;;) {
    const int r = ::poll(fds, count, timeoutMs);
    if (r >= 0 || errno != EINTR) {
      if (r > 0 && count == 2 && fds[1].revents != 0) return -2;  // woken
      return r;
    }
    if (timeoutMs >= 0) {
      const int64_t left = (deadline - QueryCounter()) / 1000000;
      timeoutMs = left > 0 ? static_cast<int>(left) : 0;
    }
  }
}

// Moves past the `sent` bytes that went out of the parts from *next on.
void SkipSent(iovec** next, int* left, size_t sent) {
  while (*left > 0 && sent >= (*next)->iov_len) {
    sent -= (*next)->iov_len;
    ++*next;
    --*left;
  }
  if (*left > 0) {
    (*next)->iov_base = static_cast<uint8_t*>((*next)->iov_base) + sent;
    (*next)->iov_len -= sent;
  }
}

constexpr int64_t kNoDeadline = -1;

// Sends the parts without blocking, waiting for room until the deadline (kNoDeadline: as
// long as it takes). 0 when all went out; else the errno of the failure (ETIMEDOUT when
// the time ran out), with *sent telling how many bytes had gone out before it.
int SendBounded(int fd, const iovec* parts, int partCount, int64_t deadline, size_t* sent) {
  iovec iov[2];
  std::memcpy(iov, parts, sizeof(iovec) * partCount);
  iovec* next = iov;
  int left = partCount;
  *sent = 0;
  while (left > 0) {
    msghdr msg{};
    msg.msg_iov = next;
    msg.msg_iovlen = static_cast<size_t>(left);
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return errno;
      int waitMs = -1;
      if (deadline != kNoDeadline) {
        const int64_t leftMs = (deadline - QueryCounter()) / 1000000;
        if (leftMs <= 0) return ETIMEDOUT;
        waitMs = static_cast<int>(std::min<int64_t>(leftMs, INT32_MAX));
      }
      const int r = PollFor(fd, POLLOUT, -1, waitMs);
      if (r < 0) return errno;
      continue;  // room, an error to collect, or the time is up: the next send tells
    }
    *sent += static_cast<size_t>(n);
    SkipSent(&next, &left, static_cast<size_t>(n));
  }
  return 0;
}

// Sends the parts whatever it takes; false with errno set when the stream failed.
bool SendAll(int fd, const iovec* parts, int partCount) {
  size_t sent = 0;
  const int err = SendBounded(fd, parts, partCount, kNoDeadline, &sent);
  errno = err;
  return err == 0;
}

// Receives what is there into the reader's buffer; false at end of stream or on error
// (errno tells which; 0 for end of stream).
bool ReceiveMore(PipeSocket& socket) {
  const std::span<uint8_t> space = socket.reader.FreeSpace();
  for (;;) {
    const ssize_t n = ::recv(socket.fd, space.data(), space.size(), 0);
    if (n > 0) {
      socket.reader.Commit(static_cast<size_t>(n));
      return true;
    }
    if (n == 0) {
      errno = 0;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

void ClearNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The client's side of the handshake: the server's first message is one byte.
uint32_t AwaitHandshake(PipeSocket& socket, int64_t deadline) {
  uint8_t answer = 0;
  uint32_t got = 0;
  for (;;) {
    const RecordReader::Step step = socket.reader.Take(&answer, 1, &got);
    if (step == RecordReader::Step::kComplete && got == 1) {
      return answer == kHandshakeAccepted ? kErrorSuccess : kErrorAccessDenied;
    }
    if (step != RecordReader::Step::kNeedBytes) return kErrorGenFailure;  // not our server
    const int64_t left = (deadline - QueryCounter()) / 1000000;
    if (left <= 0) return kErrorPipeBusy;
    const int r = PollFor(socket.fd, POLLIN, -1, static_cast<int>(left));
    if (r == 0) return kErrorPipeBusy;
    if (r < 0) return ErrorFromErrno(errno);
    // The server closing on us before answering: it had no instance for us after all.
    if (!ReceiveMore(socket)) return errno == 0 ? kErrorPipeBusy : ErrorFromErrno(errno);
  }
}

bool SendHandshake(int fd, uint8_t answer) {
  uint8_t prefix[kRecordPrefixSize];
  PutRecordPrefix(prefix, 1);
  const iovec parts[2] = {{prefix, sizeof prefix}, {&answer, 1}};
  return SendAll(fd, parts, 2);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Names

uint32_t PipeSocketPath(std::string_view pipeName, std::filesystem::path* socketPath) {
  constexpr std::string_view kPrefix = "\\\\.\\pipe\\";
  if (!HasPrefixNoCase(pipeName, kPrefix)) return kErrorInvalidName;
  const std::string_view name = pipeName.substr(kPrefix.size());
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return kErrorInvalidName;
  }
  std::filesystem::path path = RunDir() / std::string(name);
  sockaddr_un address;
  const uint32_t error = MakeAddress(path, &address);
  if (error != kErrorSuccess) return error;
  *socketPath = std::move(path);
  return kErrorSuccess;
}

// ---------------------------------------------------------------------------------------
// Connecting, and checking a peer (shared with the byte-mode client, pipe_local.h)

uint32_t ConnectSocket(std::string_view pipeName, int64_t deadline, int* fd) {
  std::filesystem::path path;
  const uint32_t error = PipeSocketPath(pipeName, &path);
  if (error != kErrorSuccess) return error;
  sockaddr_un address;
  MakeAddress(path, &address);

  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return ErrorFromErrno(errno);
  for (;;) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno == EINTR) continue;
    // A full backlog: the server is alive but busy; try again until the bound.
    if (errno == EAGAIN && QueryCounter() < deadline) {
      SleepMs(1);
      continue;
    }
    const uint32_t failure = errno == EAGAIN ? kErrorPipeBusy : ErrorFromErrno(errno);
    ::close(s);
    return failure;
  }
  *fd = s;
  return kErrorSuccess;
}

namespace {

// The peer's credentials as the kernel took them at connect time; false when they
// cannot be read (a peer that is then nobody we trust).
bool ReadPeer(int fd, ucred* peer) {
  socklen_t size = sizeof *peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, peer, &size) == 0;
}

bool IsTrustedUser(const ucred& peer) { return peer.uid == ::geteuid() || peer.uid == 0; }

}  // namespace

bool PeerIsTrusted(int fd) {
  ucred peer{};
  return ReadPeer(fd, &peer) && IsTrustedUser(peer);
}

// ---------------------------------------------------------------------------------------
// Connections

PipeConnection::PipeConnection() = default;

PipeConnection::~PipeConnection() { Disconnect(); }

std::shared_ptr<PipeSocket> PipeConnection::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return socket_;
}

void PipeConnection::Attach(std::shared_ptr<PipeSocket> socket) {
  std::shared_ptr<PipeSocket> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::exchange(socket_, std::move(socket));
  }
  if (previous) {
    previous->aborted = true;
    ::shutdown(previous->fd, SHUT_RDWR);
  }
}

void PipeConnection::Disconnect() { Attach(nullptr); }

bool PipeConnection::IsOpen() const { return Current() != nullptr; }

int32_t PipeConnection::PeerProcessId() const {
  const std::shared_ptr<PipeSocket> socket = Current();
  return socket != nullptr ? socket->peerProcessId : 0;
}

uint32_t PipeConnection::Connect(std::string_view pipeName, uint32_t timeoutMs) {
  const int64_t deadline = QueryCounter() + int64_t{timeoutMs} * 1000000;
  int fd = -1;
  uint32_t error = ConnectSocket(pipeName, deadline, &fd);
  if (error != kErrorSuccess) return error;
  ClearNonBlocking(fd);
  auto socket = std::make_shared<PipeSocket>(fd);
  error = AwaitHandshake(*socket, deadline);
  if (error != kErrorSuccess) return error;
  Attach(std::move(socket));
  return kErrorSuccess;
}

uint32_t PipeConnection::Read(void* buffer, uint32_t capacity, uint32_t* bytesRead) {
  *bytesRead = 0;
  const std::shared_ptr<PipeSocket> socket = Current();
  if (!socket) return kErrorBrokenPipe;
  for (;;) {
    // What the peer sent before a write of ours failed is not read: the peer may have
    // gone with it unanswered, and the stream is over.
    if (socket->broken) return kErrorBrokenPipe;
    switch (socket->reader.Take(static_cast<uint8_t*>(buffer), capacity, bytesRead)) {
      case RecordReader::Step::kComplete: return kErrorSuccess;
      case RecordReader::Step::kMoreData: return kErrorMoreData;
      case RecordReader::Step::kNeedBytes: break;
    }
    if (!ReceiveMore(*socket)) {
      if (socket->aborted) return kErrorOperationAborted;
      return errno == 0 ? kErrorBrokenPipe : ErrorFromErrno(errno);
    }
  }
}

uint32_t PipeConnection::Write(const void* data, uint32_t length) {
  if (data == nullptr && length != 0) return kErrorInvalidParameter;
  const std::shared_ptr<PipeSocket> socket = Current();
  if (!socket) return kErrorBrokenPipe;
  uint8_t prefix[kRecordPrefixSize];
  PutRecordPrefix(prefix, length);
  const iovec parts[2] = {{prefix, sizeof prefix}, {const_cast<void*>(data), length}};
  std::lock_guard<std::mutex> lock(socket->writeMutex);
  if (SendAll(socket->fd, parts, length != 0 ? 2 : 1)) return kErrorSuccess;
  if (socket->aborted) return kErrorOperationAborted;
  const uint32_t error = ErrorFromErrno(errno);
  // Part of a message may be out: the stream is useless now, for the reader too.
  socket->broken = true;
  ::shutdown(socket->fd, SHUT_RDWR);
  return error;
}

uint32_t PipeConnection::Write(const void* data, uint32_t length, uint32_t timeoutMs) {
  if (data == nullptr && length != 0) return kErrorInvalidParameter;
  const std::shared_ptr<PipeSocket> socket = Current();
  if (!socket) return kErrorBrokenPipe;
  uint8_t prefix[kRecordPrefixSize];
  PutRecordPrefix(prefix, length);
  const iovec parts[2] = {{prefix, sizeof prefix}, {const_cast<void*>(data), length}};
  const int64_t deadline = QueryCounter() + int64_t{timeoutMs} * 1000000;
  std::lock_guard<std::mutex> lock(socket->writeMutex);
  size_t sent = 0;
  const int err = SendBounded(socket->fd, parts, length != 0 ? 2 : 1, deadline, &sent);
  if (err == 0) return kErrorSuccess;
  if (socket->aborted) return kErrorOperationAborted;
  if (err == ETIMEDOUT && sent == 0) return kErrorSemTimeout;
  // Part of a message may be out: the stream is useless now, for the reader too.
  socket->broken = true;
  ::shutdown(socket->fd, SHUT_RDWR);
  return err == ETIMEDOUT ? kErrorSemTimeout : ErrorFromErrno(err);
}

uint32_t CreatePipePair(PipeConnection* first, PipeConnection* second) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return ErrorFromErrno(errno);
  first->Attach(std::make_shared<PipeSocket>(fds[0]));
  second->Attach(std::make_shared<PipeSocket>(fds[1]));
  return kErrorSuccess;
}

// ---------------------------------------------------------------------------------------
// Server

namespace {

// When the name is taken: a socket nobody listens on is a dead server's and goes;
// a live one, or a file that is not a socket, keeps the name.
uint32_t ReclaimStaleSocket(const std::filesystem::path& path, const sockaddr_un& address) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return kErrorSuccess;  // gone meanwhile
  if (!S_ISSOCK(info.st_mode)) return kErrorAccessDenied;
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return ErrorFromErrno(errno);
  const int r = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int err = errno;
  ::close(probe);
  if (r == 0 || err != ECONNREFUSED) return kErrorPipeBusy;
  ::unlink(path.c_str());
  return kErrorSuccess;
}

}  // namespace

PipeServer::PipeServer() = default;

PipeServer::~PipeServer() { Close(); }

uint32_t PipeServer::Create(std::string_view pipeName) {
  Close();
  std::filesystem::path path;
  uint32_t error = PipeSocketPath(pipeName, &path);
  if (error != kErrorSuccess) return error;
  sockaddr_un address;
  MakeAddress(path, &address);
  // The socket's own mode is not what keeps strangers out (the peer check below is),
  // but a run dir of another user could hold a socket file of theirs under our name.
  std::string reason;
  if (const int err = EnsureRunDir(&reason); err != 0) {
    DebugLog("pipe: %s\n", reason.c_str());
    return ErrorFromErrno(err);
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ErrorFromErrno(errno);
  for (int attempt = 0;; ++attempt) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int err = errno;
    error = err == EADDRINUSE && attempt == 0 ? ReclaimStaleSocket(path, address)
                                              : (err == EADDRINUSE ? kErrorPipeBusy : ErrorFromErrno(err));
    if (error != kErrorSuccess) {
      ::close(fd);
      return error;
    }
  }
  struct stat info;
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kListenBacklog) != 0 || ::stat(path.c_str(), &info) != 0) {
    error = ErrorFromErrno(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    error = ErrorFromErrno(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  }
  listenFd_ = fd;
  wakeFd_ = wake;
  socketInode_ = info.st_ino;
  socketPath_ = std::move(path);
  return kErrorSuccess;
}

uint32_t PipeServer::Accept(PipeConnection* connection, uint32_t timeoutMs) {
  if (listenFd_ < 0) return kErrorInvalidParameter;
  const int r = PollFor(listenFd_, POLLIN, wakeFd_, static_cast<int>(timeoutMs));
  if (r == -2) return kErrorOperationAborted;
  if (r == 0) return kErrorSemTimeout;
  if (r < 0) return ErrorFromErrno(errno);
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    // The client gave up between poll and accept: nothing came after all.
    if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) return kErrorSemTimeout;
    return ErrorFromErrno(errno);
  }
  ucred peer{};
  if (!ReadPeer(fd, &peer) || !IsTrustedUser(peer)) {
    SendHandshake(fd, kHandshakeRefused);
    ::close(fd);
    DebugLog("pipe: refused a client of another user on %s\n", socketPath_.c_str());
    return kErrorAccessDenied;
  }
  if (!SendHandshake(fd, kHandshakeAccepted)) {
    // Mostly a client that gave up while it waited in the queue (broken pipe).
    const uint32_t error = ErrorFromErrno(errno);
    ::close(fd);
    return error;
  }
  auto socket = std::make_shared<PipeSocket>(fd);
  socket->peerProcessId = peer.pid;
  connection->Attach(std::move(socket));
  return kErrorSuccess;
}

void PipeServer::Cancel() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void PipeServer::Close() {
  if (listenFd_ >= 0) {
    struct stat info;
    if (::stat(socketPath_.c_str(), &info) == 0 && info.st_ino == socketInode_) {
      ::unlink(socketPath_.c_str());
    }
    ::close(listenFd_);
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
  listenFd_ = -1;
  wakeFd_ = -1;
  socketInode_ = 0;
  socketPath_.clear();
}

}  // namespace plat::pipe
