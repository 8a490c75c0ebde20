// pipe_peer: the other process in the pipe tests. It plays a well-behaved service or a
// misbehaving client on the pipe named by its second argument (the run dir comes from
// QUILLON_RUN_DIR, as for the programs):
//
//   echo NAME      server endpoint; sends every message back as it came; prints "ready"
//                  once listening and ends when stdin closes.
//   partial NAME   client that starts a 10000-byte message, sends half of it and exits.
//   huge NAME      client whose message announces 0xFFFFFFF0 payload bytes; then waits
//                  (up to 30 s) for the server to end the connection: exit 0 if it did.
//   stranger NAME  switches to user 65534 and connects by hand. Exit 10: the socket
//                  file refused it; 11: the server refused it; 12: it was let in.
//
// Raw modes speak the layer's framing by hand (record_reader.h) because the point is
// to send what the layer itself never would.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_endpoint.h"
#include "platform/win/pipe/record_reader.h"

namespace {

int RunEcho(const char* name) {
  PipeEndpoint endpoint;
  if (!endpoint.Open(kPipeModeServer, 1, name, nullptr, nullptr)) {
    std::fprintf(stderr, "echo: open failed: %u\n", endpoint.GetLastPipeError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, 0) > 0) {
      char c;
      if (::read(0, &c, 1) <= 0) break;  // the test is done with us
    }
    if (!endpoint.WaitRing(kPipeReceiveRing, 20)) continue;
    endpoint.LockRing(kPipeReceiveRing);
    const std::span<const uint8_t> received = endpoint.Peek(kPipeReceiveRing);
    const std::vector<uint8_t> message(received.begin(), received.end());
    endpoint.Pop(kPipeReceiveRing);
    endpoint.UnlockRing(kPipeReceiveRing);
    // Push until there is room: a reply is never dropped here.
    for (;;) {
      endpoint.LockRing(kPipeSendRing);
      const int queued = endpoint.Push(kPipeSendRing, message.data(), static_cast<uint32_t>(message.size()));
      endpoint.UnlockRing(kPipeSendRing);
      if (queued) break;
      ::usleep(1000);
    }
  }
  endpoint.Close();
  return 0;
}

// Connects to the socket by hand; -1 with errno on failure.
int RawConnect(const char* name) {
  std::filesystem::path path;
  if (plat::pipe::PipeSocketPath(name, &path) != 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Reads the server's one-byte answer (a one-byte record); -1 when none came.
int ReadHandshake(int fd) {
  uint8_t answer[5];
  size_t got = 0;
  while (got < sizeof answer) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return -1;
    const ssize_t n = ::read(fd, answer + got, sizeof answer - got);
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  return answer[4];
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// A record prefix announcing `recordLength`, a pipe header announcing `payloadLength`,
// then `bodyBytes` bytes of payload.
std::vector<uint8_t> Fragment(uint32_t recordLength, uint32_t payloadLength, size_t bodyBytes) {
  std::vector<uint8_t> bytes(plat::pipe::kRecordPrefixSize + PipeMessageHeader::kSize + bodyBytes, 0x5A);
  plat::pipe::PutRecordPrefix(bytes.data(), recordLength);
  PipeMessageHeader{LCOMMAND_CARD_SELECT_REQUEST, payloadLength}.Write(bytes.data() + plat::pipe::kRecordPrefixSize);
  return bytes;
}

int RunPartial(const char* name) {
  const int fd = RawConnect(name);
  if (fd < 0 || ReadHandshake(fd) != 1) return 1;
  // A 10000-byte message of which 5000 bytes are sent.
  const bool ok = SendAll(fd, Fragment(10000, 10000 - PipeMessageHeader::kSize, 5000 - PipeMessageHeader::kSize));
  ::close(fd);
  return ok ? 0 : 1;
}

int RunHuge(const char* name) {
  const int fd = RawConnect(name);
  if (fd < 0 || ReadHandshake(fd) != 1) return 1;
  if (!SendAll(fd, Fragment(0xFFFFFFF0u, 0xFFFFFFF0u - PipeMessageHeader::kSize, 8192))) return 1;
  // The server must end the connection rather than wait for four gigabytes.
  pollfd p{fd, POLLIN, 0};
  char sink[256];
  while (::poll(&p, 1, 30000) > 0) {
    if (::read(fd, sink, sizeof sink) <= 0) {
      ::close(fd);
      return 0;
    }
  }
  ::close(fd);
  return 1;
}

int RunStranger(const char* name) {
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
  const int fd = RawConnect(name);
  if (fd < 0) return errno == EACCES || errno == EPERM ? 10 : 13;
  const int answer = ReadHandshake(fd);
  ::close(fd);
  if (answer == 0) return 11;
  return answer == 1 ? 12 : 13;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pipe_peer echo|partial|huge|stranger PIPE_NAME\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "echo") return RunEcho(argv[2]);
  if (mode == "partial") return RunPartial(argv[2]);
  if (mode == "huge") return RunHuge(argv[2]);
  if (mode == "stranger") return RunStranger(argv[2]);
  return 2;
}
