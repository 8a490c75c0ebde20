// jvs_sim: a JVS board simulator on a pseudo-terminal, the cabinet of tests and of
// the demo. It plays the board controller at address 0 and the configured I/O nodes,
// answers every command the host sends, carries the sense line and RTS over the
// pty's line socket, and takes commands from a control socket and a script (the
// protocol is described in sim_client.h). One thread: a poll loop over every socket
// and the clock, since replies may be held back and a noisy line talks on its own.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/serial/pty_lines.h"
#include "tools/jvs_sim/sim_chain.h"

namespace {

volatile std::sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }

using Clock = std::chrono::steady_clock;

struct Options {
  std::string port;
  std::string control;
  std::string script;
  int config = 0x01;
  uint32_t seed = 1;  // of the line noise
  std::vector<SimNodeSpec> nodes;
};

// 115200 baud, 10 bits a byte: what a line carries in one millisecond.
constexpr double kLineBytesPerMs = 11.52;

// ----- command line -----

bool ParseNodeSpec(const std::string& text, SimNodeSpec* spec) {
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    if (key == "id") {
      spec->ident = value.substr(0, 100);
      continue;
    }
    if (key == "kind") {
      if (value != "io" && value != "reader") return false;
      spec->reader = value == "reader";
      if (spec->reader && spec->ident == SimNodeSpec{}.ident) spec->ident = "Quillon JVS simulator;card reader;Ver1.00";
      continue;
    }
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 0);
    if (end == value.c_str() || *end != '\0' || n < 0 || n > 255) return false;
    if (key == "players") spec->players = static_cast<int>(n);
    else if (key == "switches") spec->switches = static_cast<int>(n);
    else if (key == "coins") spec->coins = static_cast<int>(n);
    else if (key == "outputs") spec->outputs = static_cast<int>(n);
    else if (key == "analog") spec->analog = static_cast<int>(n);
    else if (key == "sticky-sense") spec->stickySense = n != 0;
    else return false;
  }
  return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--port") options->port = value;
    else if (arg == "--control") options->control = value;
    else if (arg == "--script") options->script = value;
    else if (arg == "--config") options->config = static_cast<int>(std::strtol(value.c_str(), nullptr, 0)) & 0xFF;
    else if (arg == "--seed") options->seed = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
    else if (arg == "--node") {
      SimNodeSpec spec;
      if (!ParseNodeSpec(value, &spec)) return false;
      options->nodes.push_back(spec);
    } else {
      return false;
    }
  }
  if (options->nodes.empty()) options->nodes.push_back(SimNodeSpec{});
  if (options->control.empty()) options->control = options->port + ".ctl";
  return !options->port.empty();
}

// ----- sockets and the pty -----

// What lies at a path this simulator is to take: nothing, a leftover of a simulator
// that has ended (taken over), or something live or not ours (refused, left as it is).
enum class PathState { kFree, kStale, kRefused };

// A socket path: stale when nobody listens on it any more; a listening socket or a
// file of another kind is refused. Connecting is harmless to a live control socket and
// to a line socket whose simulator has ended.
PathState SocketPathState(const std::string& path, std::string* why) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? PathState::kFree : PathState::kRefused;
  if (!S_ISSOCK(info.st_mode)) {
    *why = path + " is there and is not a socket";
    return PathState::kRefused;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return PathState::kRefused;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return PathState::kRefused;
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(fd);
  if (rc != 0 && error == ECONNREFUSED) return PathState::kStale;
  *why = rc == 0 ? path + " is a live socket: another process listens on it"
                 : path + " cannot be checked: " + std::strerror(error);
  return PathState::kRefused;
}

// The pty's path: a link into /dev/pts is a simulator's; with the port's lock held,
// whoever made it has ended. Anything else is not ours to replace.
PathState PtyPathState(const std::string& path, std::string* why) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? PathState::kFree : PathState::kRefused;
  char target[256] = {};
  const ssize_t n = S_ISLNK(info.st_mode) ? ::readlink(path.c_str(), target, sizeof target - 1) : -1;
  if (n > 0 && std::string_view(target, static_cast<size_t>(n)).starts_with("/dev/pts/")) return PathState::kStale;
  *why = path + " is there and is not a simulator's pty link";
  return PathState::kRefused;
}

// Makes a path free for this simulator: a stale one is removed. False (with the reason)
// when the path is refused.
bool ClaimPath(const std::string& path, PathState (*state)(const std::string&, std::string*), std::string* why) {
  switch (state(path, why)) {
    case PathState::kFree: return true;
    case PathState::kStale: return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    case PathState::kRefused:
      if (why->empty()) *why = path + ": " + std::strerror(errno);
      return false;
  }
  return false;
}

int Listen(const std::string& path, std::string* why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    *why = path + ": the path is too long for a socket";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (!ClaimPath(path, SocketPathState, why)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    *why = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

// Opens a pty, puts its tty side into raw mode and keeps it open (so the master never
// sees a hang-up while the game reopens the port), and links path to it.
bool OpenPty(const std::string& path, int* master, int* slave) {
  *master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0 || ::grantpt(*master) != 0 || ::unlockpt(*master) != 0) return false;
  const char* name = ::ptsname(*master);
  if (name == nullptr) return false;
  *slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*slave < 0) return false;
  termios tio{};
  ::tcgetattr(*slave, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(*slave, TCSANOW, &tio);
  ::fcntl(*master, F_SETFL, ::fcntl(*master, F_GETFL) | O_NONBLOCK);
  return ::symlink(name, path.c_str()) == 0;
}

// ----- the simulator -----

class Simulator {
 public:
  explicit Simulator(const Options& options) : options_(options), chain_(options.nodes, options.seed) {
    chain_.config = static_cast<uint8_t>(options.config);
  }

  bool Start(std::string* why);
  void Run();
  void Cleanup();

 private:
  struct Client {
    int fd;
    std::string input;
  };

  void OnPty();
  void WriteLine(const uint8_t* bytes, size_t length);
  void FlushDue();
  void TalkNoise();
  int PollTimeout() const;
  void OnLines();
  void OnControl(Client& client);
  void PublishSense();
  std::string Execute(const std::string& line);
  std::string Query(std::istringstream& in);
  std::string LineFault(const std::string& verb, std::istringstream& in);
  std::string ReaderControl(const std::string& verb, std::istringstream& in);
  SimNode* Node(long n);
  void StepScript();

  Options options_;
  SimChain chain_;
  int master_ = -1, slave_ = -1, linesListen_ = -1, lines_ = -1, controlListen_ = -1;
  int rts_ = 0;
  int sentSense_ = -1;
  // The port's lock (held for the simulator's life) and the paths this one made, the
  // only ones it removes at its end.
  int portLock_ = -1;
  std::vector<std::string> made_;
  std::vector<Client> clients_;
  std::vector<std::string> script_;
  size_t scriptAt_ = 0;
  Clock::time_point resumeAt_{};
  long waitCycles_ = -1;
  // Replies on their way out, in line order: a late one holds back those after it.
  struct Outgoing {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
  };
  std::deque<Outgoing> outgoing_;
  std::vector<Outgoing> detached_;  // duplicates: out at their time, the line not waiting
  Clock::time_point lineFreeAt_{};  // when the line has carried everything queued
  bool lineNoise_ = false;
  Clock::time_point noiseSince_{};
};

// How long the line takes to carry count bytes.
Clock::duration LineTime(size_t count) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::milli>(static_cast<double>(count) / kLineBytesPerMs));
}

bool Simulator::Start(std::string* why) {
  // One simulator a port: the port's lock file says who serves it (kept, not removed,
  // so that two starting simulators never lock two different files).
  const std::string lockPath = options_.port + ".lock";
  portLock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (portLock_ < 0) {
    *why = lockPath + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(portLock_, LOCK_EX | LOCK_NB) != 0) {
    char holder[32] = {};
    const ssize_t n = ::pread(portLock_, holder, sizeof holder - 1, 0);
    const std::string pid = n > 0 ? std::string(holder, static_cast<size_t>(n)) : std::string("?");
    *why = options_.port + " is served by process " + pid.substr(0, pid.find('\n')) + "; it is left as it is";
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(portLock_, 0) != 0 || ::pwrite(portLock_, pid.data(), pid.size(), 0) < 0) {
    *why = lockPath + ": " + std::strerror(errno);
    return false;
  }

  const std::string linesPath = options_.port + plat::serial::kPtyLinesSuffix;
  if (!ClaimPath(options_.port, PtyPathState, why) || !ClaimPath(linesPath, SocketPathState, why)) return false;
  if (!OpenPty(options_.port, &master_, &slave_)) {
    *why = options_.port + ": " + std::strerror(errno);
    return false;
  }
  made_.push_back(options_.port);
  linesListen_ = Listen(linesPath, why);
  if (linesListen_ < 0) return false;
  made_.push_back(linesPath);
  controlListen_ = Listen(options_.control, why);
  if (controlListen_ < 0) return false;
  made_.push_back(options_.control);
  if (!options_.script.empty()) {
    std::ifstream in(options_.script);
    if (!in) {
      *why = options_.script + ": cannot be read";
      return false;
    }
    for (std::string line; std::getline(in, line);) script_.push_back(line);
  }
  return true;
}

void Simulator::Cleanup() {
  for (const std::string& path : made_) ::unlink(path.c_str());
  made_.clear();
}

void Simulator::PublishSense() {
  const int sense = chain_.Sense();
  if (lines_ < 0 || sense == sentSense_) return;
  const char event = sense ? plat::serial::kLineSenseOn : plat::serial::kLineSenseOff;
  SendAll(lines_, &event, 1);
  sentSense_ = sense;
}

void Simulator::OnPty() {
  uint8_t buffer[1024];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    const std::vector<SimOutput> replies = chain_.Feed(buffer, static_cast<int>(n));
    PublishSense();  // before the reply: the host reads the line after the reply
    const Clock::time_point now = Clock::now();
    for (const SimOutput& reply : replies) {
      if (reply.detached) {
        detached_.push_back({now + std::chrono::milliseconds(reply.delayMs), reply.bytes});
        continue;
      }
      // One after another, each once the line has carried the one before.
      const Clock::time_point due = std::max(now + std::chrono::milliseconds(reply.delayMs), lineFreeAt_);
      lineFreeAt_ = due + LineTime(reply.bytes.size());
      outgoing_.push_back({due, reply.bytes});
    }
    FlushDue();
  }
}

void Simulator::WriteLine(const uint8_t* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t w = ::write(master_, bytes + done, length - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;  // nobody reads the line: the rest is lost, as on a wire
    done += static_cast<size_t>(w);
  }
}

void Simulator::FlushDue() {
  const Clock::time_point now = Clock::now();
  while (!outgoing_.empty() && outgoing_.front().due <= now) {
    WriteLine(outgoing_.front().bytes.data(), outgoing_.front().bytes.size());
    outgoing_.pop_front();
  }
  for (size_t i = 0; i < detached_.size();) {
    if (detached_[i].due > now) {
      ++i;
      continue;
    }
    WriteLine(detached_[i].bytes.data(), detached_[i].bytes.size());
    detached_.erase(detached_.begin() + static_cast<long>(i));
  }
}

// A noisy line carries bytes at the line's rate whether anyone talks or not.
void Simulator::TalkNoise() {
  if (!lineNoise_) return;
  const Clock::time_point now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - noiseSince_).count();
  const int count = std::min(static_cast<int>(ms * kLineBytesPerMs), 4096);
  if (count <= 0) return;
  const std::vector<uint8_t> noise = chain_.Noise(count);
  WriteLine(noise.data(), noise.size());
  noiseSince_ = now;
}

int Simulator::PollTimeout() const {
  int timeout = lineNoise_ ? 1 : 20;
  if (!outgoing_.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(outgoing_.front().due - Clock::now());
    timeout = std::clamp(static_cast<int>(left.count()), 0, timeout);
  }
  for (const Outgoing& out : detached_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(out.due - Clock::now());
    timeout = std::clamp(static_cast<int>(left.count()), 0, timeout);
  }
  return timeout;
}

void Simulator::OnLines() {
  char events[64];
  const ssize_t n = ::recv(lines_, events, sizeof events, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    ::close(lines_);
    lines_ = -1;
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (events[i] == plat::serial::kLineRtsOn) rts_ = 1;
    if (events[i] == plat::serial::kLineRtsOff) rts_ = 0;
  }
}

void Simulator::OnControl(Client& client) {
  char buffer[512];
  const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    ::close(client.fd);
    client.fd = -1;
    return;
  }
  if (n > 0) client.input.append(buffer, static_cast<size_t>(n));
  if (client.input.size() > 65536) client.input.clear();  // nobody sends lines that long
  size_t end;
  while ((end = client.input.find('\n')) != std::string::npos) {
    const std::string answer = Execute(client.input.substr(0, end)) + "\n";
    client.input.erase(0, end + 1);
    SendAll(client.fd, answer.data(), answer.size());
    if (g_quit) return;
  }
}

SimNode* Simulator::Node(long n) {
  if (n == 0) return &chain_.controller;
  if (n < 1 || n > static_cast<long>(chain_.nodes.size())) return nullptr;
  return &chain_.nodes[static_cast<size_t>(n - 1)];
}

// Switch names: player bits from bit 7 of the first byte; system bits from bit 7.
int SwitchIndex(const std::string& name, bool system) {
  static const char* const kPlayer[] = {"start", "service", "up",    "down",  "left",  "right", "push1",
                                        "push2", "push3",   "push4", "push5", "push6", "push7", "push8"};
  static const char* const kSystem[] = {"test", "tilt1", "tilt2", "tilt3"};
  if (system) {
    for (int i = 0; i < 4; ++i)
      if (name == kSystem[i]) return i;
  } else {
    for (int i = 0; i < 14; ++i)
      if (name == kPlayer[i]) return i;
  }
  char* end = nullptr;
  const long n = std::strtol(name.c_str(), &end, 0);
  if (end == name.c_str() || *end != '\0' || n < 0 || n > (system ? 7 : 15)) return -1;
  return static_cast<int>(n);
}

std::string Simulator::Execute(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  if (!(in >> verb) || verb[0] == '#') return "ok";
  long a = 0, b = 0;
  std::string word;
  if (verb == "press" || verb == "release") {
    if (!(in >> a >> b >> word)) return "err usage: press NODE PLAYER SWITCH";
    SimNode* node = Node(a);
    if (node == nullptr || a == 0 || b < 0) return "err no such node";
    const int bytes = (node->spec.switches + 7) / 8;
    if (b > node->spec.players || bytes == 0) return "err no such player";
    const int sw = SwitchIndex(word, b == 0);
    if (sw < 0) return "err no such switch";
    const int at = b == 0 ? 0 : 1 + (b - 1) * bytes + sw / 8;
    if (at >= static_cast<int>(sizeof node->switches)) return "err no such switch";
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (sw % 8));
    if (verb == "press") node->switches[at] |= bit;
    else node->switches[at] &= static_cast<uint8_t>(~bit);
    return "ok";
  }
  if (verb == "switches") {
    if (!(in >> a >> word)) return "err usage: switches NODE HEX";
    SimNode* node = Node(a);
    if (node == nullptr || a == 0 || word.size() % 2 != 0 || word.size() / 2 > sizeof node->switches)
      return "err bad switches";
    std::memset(node->switches, 0, sizeof node->switches);
    for (size_t i = 0; i < word.size() / 2; ++i) {
      node->switches[i] = static_cast<uint8_t>(std::strtol(word.substr(i * 2, 2).c_str(), nullptr, 16));
    }
    return "ok";
  }
  if (verb == "coin" || verb == "coin-status") {
    if (!(in >> a >> b >> word)) return "err usage: coin NODE SLOT COUNT";
    SimNode* node = Node(a);
    if (node == nullptr || a == 0 || b < 1 || b > 16) return "err no such slot";
    uint16_t& count = node->coins[b - 1];
    if (verb == "coin") {
      const long add = std::strtol(word.c_str(), nullptr, 0);
      const uint16_t before = count;
      count = static_cast<uint16_t>(std::min(0x3FFFL, std::max(0L, count + add)));
      if (count > before) node->inserted[b - 1] += static_cast<uint32_t>(count - before);
      return "ok";
    }
    static const char* const kStatus[] = {"normal", "jam", "disconnected", "busy"};
    for (int i = 0; i < 4; ++i) {
      if (word == kStatus[i]) {
        node->coinStatus[b - 1] = static_cast<uint16_t>(i << 14);
        return "ok";
      }
    }
    return "err no such status";
  }
  if (verb == "drop" || verb == "rejoin" || verb == "lose-address") {
    if (!(in >> a)) return "err usage: " + verb + " NODE";
    SimNode* node = Node(a);
    if (node == nullptr) return "err no such node";
    if (verb == "lose-address") {
      if (a == 0) return "err the board controller keeps address 0";
      node->address = 0;
    } else {
      node->dropped = verb == "drop";
    }
    PublishSense();
    return "ok";
  }
  if (verb == "bad-checksum" || verb == "status-byte" || verb == "report-byte") {
    if (!(in >> a >> b)) return "err usage: " + verb + " NODE VALUE";
    SimNode* node = Node(a);
    if (node == nullptr || b < 0 || b > 255) return "err bad node or value";
    if (verb == "bad-checksum") node->badChecksums = static_cast<int>(b);
    else if (verb == "status-byte") node->status = static_cast<uint8_t>(b);
    else node->report = static_cast<uint8_t>(b);
    return "ok";
  }
  if (verb == "card" || verb == "card-remove" || verb == "card-fail" || verb == "cut-card") {
    return ReaderControl(verb, in);
  }
  if (verb == "coin-on-decrement") {
    if (!(in >> a >> b >> word)) return "err usage: coin-on-decrement NODE SLOT COUNT";
    SimNode* node = Node(a);
    if (node == nullptr || a == 0 || b < 1 || b > 16) return "err no such slot";
    node->faults.coinsAfterDecrementSlot = static_cast<int>(b);
    node->faults.coinsAfterDecrement = static_cast<int>(std::clamp(std::strtol(word.c_str(), nullptr, 0), 0L, 0x3FFFL));
    return "ok";
  }
  if (verb == "lose-request" || verb == "lose-reply" || verb == "late-reply" || verb == "merge-replies" ||
      verb == "noise" || verb == "hold-reply" || verb == "duplicate-reply" || verb == "long-retransmit" ||
      verb == "long-answer" || verb == "growing-retransmit" || verb == "lose-decrement-request" ||
      verb == "lose-decrement-reply" || verb == "lose-rate" || verb == "late-decrement-reply" ||
      verb == "lose-retransmit-reply") {
    return LineFault(verb, in);
  }
  if (verb == "line-noise") {
    if (!(in >> word) || (word != "on" && word != "off")) return "err usage: line-noise on|off";
    lineNoise_ = word == "on";
    noiseSince_ = Clock::now();
    return "ok";
  }
  if (verb == "config") {
    if (!(in >> word)) return "err usage: config VALUE";
    chain_.config = static_cast<uint8_t>(std::strtol(word.c_str(), nullptr, 0));
    return "ok";
  }
  if (verb == "query") return Query(in);
  if (verb == "take-frames") {
    std::string answer = "ok " + std::to_string(chain_.frames.size());
    for (const std::string& frame : chain_.frames) answer += "\n" + frame;
    chain_.frames.clear();
    return answer;
  }
  if (verb == "quit") {
    g_quit = 1;
    return "ok";
  }
  return "err unknown command " + verb;
}

// card NODE DATA (16 characters), card-remove NODE, card-fail NODE, cut-card NODE BYTES.
std::string Simulator::ReaderControl(const std::string& verb, std::istringstream& in) {
  long n = 0;
  if (!(in >> n)) return "err usage: " + verb + " NODE ...";
  SimNode* node = Node(n);
  if (node == nullptr || n == 0 || !node->spec.reader) return "err not a card reader node";
  SimReader& reader = node->reader;
  if (verb == "card") {
    std::string data;
    if (!(in >> data) || data.size() != 16) return "err usage: card NODE DATA (16 characters)";
    std::memset(reader.card, 0, sizeof reader.card);
    std::memcpy(reader.card + 8, data.data(), 16);
    reader.status = 0x10;
  } else if (verb == "card-remove") {
    std::memset(reader.card, 0, sizeof reader.card);
    reader.status = 0;
  } else if (verb == "card-fail") {
    reader.status = 0x20;
  } else {
    long bytes = -1;
    if (!(in >> bytes) || bytes < -1 || bytes > 24) return "err usage: cut-card NODE BYTES (0..24, -1 all)";
    reader.cutBytes = static_cast<int>(bytes);
  }
  return "ok";
}

// lose-request NODE [COUNT [AFTER]], lose-reply NODE [COUNT], late-reply NODE MS [COUNT],
// merge-replies NODE, noise NODE COUNT, hold-reply NODE [COUNT [WHICH]],
// duplicate-reply NODE MS [COUNT], long-retransmit NODE [COUNT], long-answer NODE [COUNT [AFTER]],
// growing-retransmit NODE [COUNT] (without COUNT: for good; 0 ends it),
// lose-decrement-request NODE [COUNT], lose-decrement-reply NODE [COUNT], lose-rate NODE PERCENT,
// late-decrement-reply NODE MS [COUNT], lose-retransmit-reply NODE [COUNT].
std::string Simulator::LineFault(const std::string& verb, std::istringstream& in) {
  long n = 0;
  if (!(in >> n)) return "err usage: " + verb + " NODE ...";
  SimNode* node = Node(n);
  if (node == nullptr) return "err no such node";
  std::vector<int> args;
  for (long value; in >> value;) {
    if (value < 0 || value > 60000) return "err bad value";
    args.push_back(static_cast<int>(value));
  }
  auto arg = [&](size_t i, int fallback) { return i < args.size() ? args[i] : fallback; };
  SimLineFaults& faults = node->faults;
  if (verb == "lose-request") {
    faults.lostRequests = arg(0, 1);
    faults.heardFirst = arg(1, 0);
  } else if (verb == "lose-reply") {
    faults.lostReplies = arg(0, 1);
  } else if (verb == "lose-decrement-request") {
    faults.lostDecrementRequests = arg(0, 1);
  } else if (verb == "lose-decrement-reply") {
    faults.lostDecrementReplies = arg(0, 1);
  } else if (verb == "lose-rate") {
    if (args.empty() || args[0] > 100) return "err usage: lose-rate NODE PERCENT (0..100)";
    faults.lossPercent = args[0];
  } else if (verb == "merge-replies") {
    faults.mergeNext = true;
  } else if (verb == "noise") {
    if (args.empty()) return "err usage: noise NODE COUNT";
    faults.noiseBytes = std::min(args[0], 4096);
  } else if (verb == "hold-reply") {
    faults.heldReplies = arg(0, 1);
    const int which = arg(1, 0);
    if (which > SimLineFaults::kHeldPastDecrement) return "err usage: hold-reply NODE [COUNT [0|1|2]]";
    faults.held = static_cast<SimLineFaults::Held>(which);
  } else if (verb == "duplicate-reply") {
    if (args.empty()) return "err usage: duplicate-reply NODE MS [COUNT]";
    faults.duplicateMs = args[0];
    faults.duplicates = arg(1, 1);
  } else if (verb == "long-retransmit") {
    faults.longRetransmits = arg(0, 1);
  } else if (verb == "long-answer") {
    faults.longAnswers = arg(0, 1);
    faults.longAnswersAfter = arg(1, 0);
  } else if (verb == "growing-retransmit") {
    faults.growingRetransmits = args.empty() ? -1 : args[0];
    faults.grownBytes = 0;
  } else if (verb == "lose-retransmit-reply") {
    faults.lostRetransmitReplies = arg(0, 1);
  } else if (verb == "late-decrement-reply") {
    if (args.empty()) return "err usage: late-decrement-reply NODE MS [COUNT]";
    faults.lateDecrementMs = args[0];
    faults.lateDecrementReplies = arg(1, 1);
  } else {
    if (args.empty()) return "err usage: late-reply NODE MS [COUNT]";
    faults.lateMs = args[0];
    faults.lateReplies = arg(1, 1);
  }
  return "ok";
}

std::string Simulator::Query(std::istringstream& in) {
  std::string what;
  in >> what;
  if (what == "coins") {
    long a = 0, b = 0;
    in >> a >> b;
    SimNode* node = Node(a);
    if (node == nullptr || a == 0 || b < 1 || b > 16) return "err no such slot";
    return "ok " + std::to_string(node->coins[b - 1]);
  }
  if (what == "light") {
    long a = 0;
    in >> a;
    SimNode* node = Node(a);
    if (node == nullptr || a == 0 || !node->spec.reader) return "err not a card reader node";
    return "ok " + std::to_string(node->reader.light);
  }
  if (what == "taken" || what == "inserted") {
    long a = 0, b = 0;
    in >> a >> b;
    SimNode* node = Node(a);
    if (node == nullptr || a == 0 || b < 1 || b > 16) return "err no such slot";
    return "ok " + std::to_string(what == "taken" ? node->taken[b - 1] : node->inserted[b - 1]);
  }
  if (what == "board-value") return "ok " + std::to_string(chain_.boardValue);
  if (what == "cycles") return "ok " + std::to_string(chain_.cycles);
  if (what == "retransmits") return "ok " + std::to_string(chain_.retransmits);
  if (what == "resets") return "ok " + std::to_string(chain_.resets);
  if (what == "rts") return "ok " + std::to_string(rts_);
  if (what == "sense") return "ok " + std::to_string(chain_.Sense());
  if (what == "addressed") {
    int count = 0;
    for (const SimNode& node : chain_.nodes) count += node.address != 0;
    return "ok " + std::to_string(count);
  }
  if (what == "address") {
    long a = 0;
    in >> a;
    SimNode* node = Node(a);
    if (node == nullptr || a == 0) return "err no such node";
    return "ok " + std::to_string(node->address);
  }
  return "err unknown query " + what;
}

// Runs script lines until one has to wait.
void Simulator::StepScript() {
  while (scriptAt_ < script_.size()) {
    if (Clock::now() < resumeAt_) return;
    if (waitCycles_ >= 0 && chain_.cycles < waitCycles_) return;
    waitCycles_ = -1;
    std::istringstream in(script_[scriptAt_++]);
    std::string verb;
    in >> verb;
    long n = 0;
    if (verb == "sleep" && (in >> n)) {
      resumeAt_ = Clock::now() + std::chrono::milliseconds(n);
    } else if (verb == "wait-cycles" && (in >> n)) {
      waitCycles_ = chain_.cycles + n;
    } else {
      const std::string answer = Execute(script_[scriptAt_ - 1]);
      if (answer.rfind("err", 0) == 0) std::fprintf(stderr, "jvs_sim: script: %s\n", answer.c_str());
    }
  }
}

void Simulator::Run() {
  while (!g_quit) {
    StepScript();
    FlushDue();
    TalkNoise();
    std::vector<pollfd> fds{{master_, POLLIN, 0}, {linesListen_, POLLIN, 0}, {controlListen_, POLLIN, 0}};
    if (lines_ >= 0) fds.push_back({lines_, POLLIN, 0});
    for (const Client& client : clients_) fds.push_back({client.fd, POLLIN, 0});
    const int n = ::poll(fds.data(), fds.size(), PollTimeout());
    if (n <= 0) continue;
    if (fds[0].revents & POLLIN) OnPty();
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(linesListen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        if (lines_ >= 0) ::close(lines_);  // the newest opener of the port owns the lines
        lines_ = fd;
        sentSense_ = -1;
        PublishSense();
      }
    }
    if (fds[2].revents & POLLIN) {
      const int fd = ::accept4(controlListen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) clients_.push_back({fd, {}});
    }
    size_t at = 3;
    if (lines_ >= 0 && at < fds.size() && fds[at].fd == lines_) {
      if (fds[at].revents & (POLLIN | POLLHUP | POLLERR)) OnLines();
      ++at;
    }
    for (size_t i = 0; i < clients_.size() && at < fds.size(); ++i, ++at) {
      if (fds[at].revents & (POLLIN | POLLHUP | POLLERR)) OnControl(clients_[i]);
    }
    std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
  }
}

// The host gives a node six read windows of 20 ms to answer; a busy machine can leave
// a process of normal priority waiting longer than that, which the host rightly takes
// for a dead node. The serial loop sleeps in poll between events, so it runs at the
// lowest real-time priority where the system allows it, else at a raised nice value.
void RaisePriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (::sched_setscheduler(0, SCHED_FIFO, &param) == 0) return;
  if (::setpriority(PRIO_PROCESS, 0, -10) == 0) return;
  std::fprintf(stderr, "jvs_sim: no higher priority allowed; on a busy machine answers may come late\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: jvs_sim --port PATH [--control SOCKET] [--script FILE] [--config BYTE] [--seed N]\n"
                 "               [--node kind=io|reader,players=2,switches=13,coins=2,outputs=0,analog=0,id=TEXT,"
                 "sticky-sense=0]...\n");
    return 2;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  Simulator simulator(options);
  std::string why;
  if (!simulator.Start(&why)) {
    std::fprintf(stderr, "jvs_sim: cannot set up %s: %s\n", options.port.c_str(), why.c_str());
    simulator.Cleanup();
    return 1;
  }
  RaisePriority();
  std::printf("ready pty:%s\n", options.port.c_str());
  std::fflush(stdout);
  simulator.Run();
  simulator.Cleanup();
  return 0;
}
