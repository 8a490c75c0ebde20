// card_peer: the software card reader, a local pipe server that answers the game's
// card detect and read requests. It serves the pipe
// "\\.\pipe\ED1A8B17-4606-47f2-AE0C-CF29207A7F7E", that is the socket of that name in
// the run dir (QUILLON_RUN_DIR, private as the pipe layer makes it; the socket is 0600
// and only peers of our own user or root are served), in byte mode:
//   detect  {0x00, P, 0, 0, 0, 0}   -> status (0 no card, 1 a card, 255 error), 8-byte id
//   read    {0x01, P, key (8 bytes)} -> status (1 success), 16 data bytes, 4 zero bytes
// A read serves only the card present on player P's reader, and only for its own id
// as the key; anything else answers status 0.
//
// What each player's reader holds, and the faults of its next answer, come from
// commands, one per line, from a script (--script FILE, run first) and then stdin;
// each is answered "ok" or "err REASON" on stdout:
//   card P ID DATA     a card: ID 16 hex digits (8 bytes), DATA its 16 characters
//   none P             no card
//   error P            the reader fails: detect answers 255
//   read-status P V    reads of the card answer status V (1 normal)
//   short P N          the next answer to P carries only its first N bytes
//   long P N           the next answer to P carries N bytes more (each 0x01, as the
//                      start of another answer would be)
//   stray N            N bytes (0x01) sent at once on every connection, unasked
//   silence P          the next request of P is not answered
//   close              the next request closes its connection unanswered
//   ping               answered "pong"
//   quit
// Every connection and request is logged on stdout ("connect", "request detect P",
// "request read P KEY", "closed"). Once listening it prints "ready PATH". SIGTERM,
// SIGINT or "quit" end it; the end of stdin does not.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/paths.h"
#include "platform/win/pipe/pipe.h"

namespace {

constexpr const char* kPipeName = "\\\\.\\pipe\\ED1A8B17-4606-47f2-AE0C-CF29207A7F7E";

volatile std::sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }

struct Reader {
  enum Status { kNone, kCard, kError } status = kNone;
  uint8_t id[8] = {};
  uint8_t data[16] = {};
  int readStatus = 1;
  int shortBytes = -1;  // the next answer's length, -1 whole
  int longBytes = 0;    // bytes the next answer carries beyond its length
  bool silence = false;
};

struct Client {
  int fd;
  std::vector<uint8_t> input;
};

Reader g_readers[2];
bool g_closeNext = false;
std::vector<Client> g_clients;

void SendAll(int fd, const uint8_t* bytes, size_t count);

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char two[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    text += two;
  }
  return text;
}

bool ParseHex(const std::string& text, uint8_t* out, size_t count) {
  if (text.size() != 2 * count) return false;
  for (size_t i = 0; i < count; ++i) {
    char* end = nullptr;
    const std::string two = text.substr(2 * i, 2);
    const long value = std::strtol(two.c_str(), &end, 16);
    if (end != two.c_str() + 2) return false;
    out[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// ----- commands -----

std::string Execute(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  if (!(in >> verb) || verb[0] == '#') return "";
  if (verb == "quit") {
    g_quit = 1;
    return "ok";
  }
  if (verb == "ping") return "pong";  // every line logged before it has been written
  if (verb == "close") {
    g_closeNext = true;
    return "ok";
  }
  if (verb == "stray") {
    int count = 0;
    if (!(in >> count) || count < 1 || count > 64) return "err usage: stray N(1..64)";
    const std::vector<uint8_t> bytes(static_cast<size_t>(count), 0x01);
    for (const Client& client : g_clients) SendAll(client.fd, bytes.data(), bytes.size());
    return "ok";
  }
  int player = -1;
  if (!(in >> player) || player < 0 || player > 1) return "err usage: " + verb + " PLAYER(0|1) ...";
  Reader& reader = g_readers[player];
  if (verb == "card") {
    std::string id, data;
    if (!(in >> id >> data) || data.size() != 16 || !ParseHex(id, reader.id, sizeof reader.id)) {
      return "err usage: card P ID(16 hex digits) DATA(16 characters)";
    }
    std::memcpy(reader.data, data.data(), sizeof reader.data);
    reader.status = Reader::kCard;
  } else if (verb == "none") {
    reader.status = Reader::kNone;
  } else if (verb == "error") {
    reader.status = Reader::kError;
  } else if (verb == "read-status") {
    if (!(in >> reader.readStatus) || reader.readStatus < 0 || reader.readStatus > 255)
      return "err usage: read-status P V";
  } else if (verb == "short") {
    if (!(in >> reader.shortBytes) || reader.shortBytes < 0) return "err usage: short P N";
  } else if (verb == "long") {
    if (!(in >> reader.longBytes) || reader.longBytes < 1 || reader.longBytes > 64) return "err usage: long P N(1..64)";
  } else if (verb == "silence") {
    reader.silence = true;
  } else {
    return "err unknown command " + verb;
  }
  return "ok";
}

void RunLine(const std::string& line) {
  const std::string answer = Execute(line);
  if (!answer.empty()) Say(answer);
}

// ----- requests -----

void SendAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::send(fd, bytes, count, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// Answers one whole request; false when the connection is to be closed.
bool Answer(Client& client, const uint8_t* request) {
  const bool read = request[0] == 0x01;
  const int player = request[1];
  Say(read ? "request read " + std::to_string(player) + " " + Hex(request + 2, 8)
           : "request detect " + std::to_string(player));
  if (g_closeNext) {
    g_closeNext = false;
    return false;
  }
  Reader none;
  Reader& reader = player <= 1 ? g_readers[player] : none;
  std::vector<uint8_t> answer;
  if (!read) {
    answer.assign(9, 0);
    if (reader.status == Reader::kError) answer[0] = 255;
    if (reader.status == Reader::kCard) {
      answer[0] = 1;
      std::memcpy(answer.data() + 1, reader.id, sizeof reader.id);
    }
  } else {
    answer.assign(21, 0);
    if (reader.status == Reader::kCard && std::memcmp(request + 2, reader.id, sizeof reader.id) == 0) {
      answer[0] = static_cast<uint8_t>(reader.readStatus);
      std::memcpy(answer.data() + 1, reader.data, sizeof reader.data);
    }
  }
  if (reader.silence) {
    reader.silence = false;
    return true;
  }
  if (reader.shortBytes >= 0) {
    answer.resize(std::min(answer.size(), static_cast<size_t>(reader.shortBytes)));
    reader.shortBytes = -1;
  }
  answer.insert(answer.end(), static_cast<size_t>(reader.longBytes), 0x01);
  reader.longBytes = 0;
  SendAll(client.fd, answer.data(), answer.size());
  return true;
}

// Takes the whole requests waiting; false when the connection is to be closed.
bool OnRequests(Client& client) {
  while (!client.input.empty()) {
    const uint8_t kind = client.input[0];
    if (kind != 0x00 && kind != 0x01) {
      Say("bad request " + Hex(client.input.data(), 1));
      return false;
    }
    const size_t size = kind == 0x00 ? 6 : 10;
    if (client.input.size() < size) return true;
    if (!Answer(client, client.input.data())) return false;
    client.input.erase(client.input.begin(), client.input.begin() + static_cast<long>(size));
  }
  return true;
}

// ----- the socket -----

bool PeerIsTrusted(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid() || peer.uid == 0;
}

int Listen(std::string* where) {
  std::filesystem::path path;
  if (plat::pipe::PipeSocketPath(kPipeName, &path) != plat::pipe::kErrorSuccess) return -1;
  std::string reason;
  if (plat::EnsureRunDir(&reason) != 0) {
    std::fprintf(stderr, "card_peer: %s\n", reason.c_str());
    return -1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);  // length checked by the layer
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A socket left by a dead peer goes; one that somebody serves stays theirs.
    struct stat info;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) ::close(probe);
    if (alive || ::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || ::unlink(path.c_str()) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return -1;
  }
  *where = path.string();
  return fd;
}

void Serve(int listenFd) {
  std::vector<Client>& clients = g_clients;
  std::string stdinText;
  bool stdinOpen = true;
  while (!g_quit) {
    std::vector<pollfd> fds{{listenFd, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
    for (const Client& client : clients) fds.push_back({client.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    const size_t polled = clients.size();  // a client accepted below waits for the next poll
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0 && PeerIsTrusted(fd)) {
        Say("connect");
        clients.push_back({fd, {}});
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[1024];
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n <= 0) stdinOpen = false;
      if (n > 0) stdinText.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = stdinText.find('\n')) != std::string::npos;) {
        RunLine(stdinText.substr(0, end));
        stdinText.erase(0, end + 1);
      }
    }
    for (size_t i = 0; i < polled; ++i) {
      Client& client = clients[i];
      if ((fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      uint8_t buffer[256];
      const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
      bool keep = n > 0;
      if (keep) {
        client.input.insert(client.input.end(), buffer, buffer + n);
        keep = OnRequests(client);
      }
      if (!keep) {
        Say("closed");
        ::close(client.fd);
        client.fd = -1;
      }
    }
    std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
  }
  for (const Client& client : clients) ::close(client.fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--script" && i + 1 < argc) {
      script = argv[++i];
    } else {
      std::fprintf(stderr, "usage: card_peer [--script FILE]\n");
      return 2;
    }
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  if (!script.empty()) {
    std::ifstream in(script);
    if (!in) {
      std::fprintf(stderr, "card_peer: cannot read %s\n", script.c_str());
      return 1;
    }
    for (std::string line; std::getline(in, line);) RunLine(line);
  }
  std::string path;
  const int listenFd = Listen(&path);
  if (listenFd < 0) {
    std::fprintf(stderr, "card_peer: cannot serve the card reader's pipe: %s\n", std::strerror(errno));
    return 1;
  }
  Say("ready " + path);
  Serve(listenFd);
  ::close(listenFd);
  ::unlink(path.c_str());
  return 0;
}
