// The JVS host: bus thread, command queues, node records; see jvs_host.h.
//
// Index
//   module state
//   bus-thread primitives (port, lines, frames, reply reading)
//   bus thread (reset, addressing, identification, cycle)
//   main-thread operations
#include "cabinet/jvs_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/log.h"
#include "platform/win/serial/serial.h"

namespace {

// =================================================================================
// Module state
// =================================================================================

struct JvsBus {
  std::mutex lock;                  // the bus lock: guards state
  std::condition_variable changed;  // signalled on every state change and on stop
  int state = kJvsStopped;

  std::atomic<bool> running{false};
  std::atomic<bool> stop{true};
  std::thread thread;
  std::unique_ptr<plat::serial::SerialPort> port;
  JvsReplyHook hook = nullptr;
  JvsWaits waits;
  JvsWaits nextWaits;

  std::atomic<int> nodeSlots{0};  // assigned addresses + 1 (node 0)
  JvsNodeInfo info[kJvsNodeSlots] = {};
  JvsCommandQueue queues[kJvsQueues] = {};
  uint8_t lastFrame[kJvsMaxFrame] = {};
  int lastFrameLength = 0;
  uint8_t lastAddress = 0;
  // Each node's latest reply as received (status first; bus thread only): what the
  // node repeats when asked for a retransmission of a frame it never heard.
  uint8_t lastReply[kJvsNodeSlots][kJvsReplyBuffer] = {};
  int lastReplyLength[kJvsNodeSlots] = {};
};

using Clock = std::chrono::steady_clock;

// The longest frame (516 bytes) takes about 45 ms on the line at 115200 baud.
constexpr auto kFrameOnTheLine = std::chrono::milliseconds(50);

// Never destroyed: the facade singleton stops the bus from its own destructor at
// program exit, which may run after function-local statics made later are gone.
JvsBus& Bus() {
  static JvsBus* bus = new JvsBus;
  return *bus;
}

int QueueIndex(int node) { return (node < 0 || node > 32) ? 32 : node; }
uint8_t QueueAddress(int index) { return index >= 32 ? uint8_t{kJvsBroadcast} : static_cast<uint8_t>(index); }

void SetState(int state) {
  JvsBus& bus = Bus();
  {
    std::lock_guard<std::mutex> guard(bus.lock);
    bus.state = state;
  }
  bus.changed.notify_all();
}

int ReadState() {
  JvsBus& bus = Bus();
  std::lock_guard<std::mutex> guard(bus.lock);
  return bus.state;
}

// A stop asked of the running bus thread. (The flag stays set while no bus runs, when
// a test calls the bus-thread primitives directly.)
bool StopAsked() {
  const JvsBus& bus = Bus();
  return bus.running && bus.stop;
}

// Sleeps up to ms, returning early (false) when a stop is asked.
bool WaitUnlessStopped(uint32_t ms) {
  JvsBus& bus = Bus();
  std::unique_lock<std::mutex> guard(bus.lock);
  return !bus.changed.wait_for(guard, std::chrono::milliseconds(ms),
                               [&] { return bus.stop.load(); });
}

}  // namespace

// =================================================================================
// Bus-thread primitives
// =================================================================================

int JvsOpenPort(const char* port) {
  JvsBus& bus = Bus();
  if (bus.port || port == nullptr) return 0;
  std::string error;
  bus.port = plat::serial::OpenSerialPort(port, &error);
  if (!bus.port) {
    plat::DebugLog("jvs: cannot open %s: %s\n", port, error.c_str());
    return 0;
  }
  // Opening raised RTS; the chain expects it low until the host reads a reply.
  bus.port->SetRts(false);
  return 1;
}

void JvsClosePort() { Bus().port.reset(); }

void JvsSetRts(bool on) {
  if (Bus().port) Bus().port->SetRts(on);
}

int JvsReadSense() { return Bus().port ? Bus().port->ReadCts() : -1; }

int JvsWrite(const uint8_t* bytes, int length) {
  if (!Bus().port || length <= 0) return 0;
  const int written = Bus().port->Write(bytes, length);
  return written < 0 ? 0 : written;
}

namespace {

// JvsRead with the wait for a first byte given.
int ReadWithin(uint8_t* buffer, int capacity, uint32_t waitMs) {
  JvsBus& bus = Bus();
  if (!bus.port || capacity <= 0) return 0;
  const int waiting = bus.port->BytesWaiting();
  if (waiting > 0) {
    const int n = bus.port->Read(buffer, std::min(waiting, capacity), 0);
    return n < 0 ? 0 : n;
  }
  // The cabinet expects RTS dropped while the host waits for a byte.
  bus.port->SetRts(false);
  const int n = bus.port->Read(buffer, 1, static_cast<int>(waitMs));
  bus.port->SetRts(true);
  return n < 0 ? 0 : n;
}

}  // namespace

int JvsRead(uint8_t* buffer, int capacity) { return ReadWithin(buffer, capacity, Bus().waits.readMs); }

int JvsSendFrame(int node) {
  JvsBus& bus = Bus();
  const int index = QueueIndex(node);
  const JvsCommandQueue& queue = bus.queues[index];
  uint8_t frame[kJvsMaxFrame];
  const int length = JvsBuildFrame(QueueAddress(index), queue.data, queue.TotalLength(), frame);
  if (length == 0) return 0;
  std::memcpy(bus.lastFrame, frame, static_cast<size_t>(length));
  bus.lastFrameLength = length;
  bus.lastAddress = QueueAddress(index);
  // Whatever waits now answers an earlier frame (a late reply, a repeat): left there,
  // it would be read as the answer to this one.
  if (bus.port) bus.port->DiscardInput();
  JvsWrite(frame, length);  // a failed write shows as a missing reply
  return 1;
}

namespace {

// After the reply, the answers still owed to the exchange's retries (a first answer
// that came late, the repeats asked for) are read away until the line has been quiet
// for one read, so that none is taken for the next frame's answer. Bounded in bytes
// and time.
void DrainOwedAnswers() {
  JvsBus& bus = Bus();
  const auto window = std::chrono::milliseconds(bus.waits.readMs) + kFrameOnTheLine;
  const Clock::time_point end = Clock::now() + 2 * window;
  for (int bytes = 0; bytes < 4 * kJvsMaxFrame && Clock::now() < end && !StopAsked();) {
    uint8_t chunk[kJvsMaxFrame];
    const int n = JvsRead(chunk, sizeof chunk);
    if (n <= 0) return;
    bytes += n;
  }
}

}  // namespace

// Reads one reply. Each write (the frame, a repeat of it, a retransmission request)
// opens a window that ends with a frame, or counts a retry: a damaged frame, a read
// with no byte, or a window that brings more than a frame's bytes or takes longer than
// a read and a frame's time on the line without one (line noise).
int JvsReadReply(uint8_t* buffer, bool* retried) {
  JvsBus& bus = Bus();
  const bool broadcast = bus.lastAddress == kJvsBroadcast;
  JvsReplyParser parser;
  parser.Reset();
  const auto windowLength = std::chrono::milliseconds(bus.waits.readMs) + kFrameOnTheLine;
  int retries = 0;
  int written = 1;  // transmissions of this exchange
  int heard = 0;    // good frames back
  bool askedAgain = false;
  Clock::time_point windowStart = Clock::now();
  int windowBytes = 0;

  // Counts a retry and writes what it takes: the frame again, or a retransmission
  // request. False when the retries are used up.
  auto retry = [&](bool frameAgain) {
    if (++retries > 5) return false;
    if (frameAgain) {
      JvsWrite(bus.lastFrame, bus.lastFrameLength);
    } else {
      uint8_t request[5];
      JvsBuildRetransmit(bus.lastAddress, request);
      JvsWrite(request, sizeof request);
    }
    askedAgain = askedAgain || !frameAgain || broadcast;
    ++written;
    windowStart = Clock::now();
    windowBytes = 0;
    return true;
  };

  for (;;) {
    if (StopAsked()) return -1;
    uint8_t chunk[kJvsMaxFrame];
    const int n = JvsRead(chunk, sizeof chunk);
    // A broadcast is never answered by a retransmission request: every node would
    // repeat itself at once. It goes out again instead.
    if (n <= 0 && !retry(broadcast)) return -1;
    windowBytes += std::max(n, 0);
    for (int i = 0; i < n; ++i) {
      const JvsReplyParser::Event event = parser.Feed(chunk[i]);
      if (event == JvsReplyParser::kBadChecksum || event == JvsReplyParser::kFramingError) {
        if (!retry(broadcast)) return -1;
      } else if (event == JvsReplyParser::kFrame) {
        ++heard;
        const uint8_t status = parser.Data()[0];
        if (status == 1 || status == 2 || status == 4) {
          std::memcpy(buffer, parser.Data(), static_cast<size_t>(parser.Length()));
          if (retried != nullptr) *retried = askedAgain;
          if (written > heard) DrainOwedAnswers();
          return parser.Length();
        }
        if (status != 3) return -1;
        // The node saw our frame damaged: send it again as it was, but only when this
        // answers the latest write. A repeat of an older status 3 (asked for by a
        // retransmission request) would send it twice, and a node that heard both would
        // carry out the frame twice.
        if (heard == written) {
          if (!retry(true)) return -1;
        } else if (++retries > 5) {
          return -1;
        }
      }
    }
    if (n > 0 && (windowBytes > kJvsMaxFrame || Clock::now() - windowStart > windowLength)) {
      if (!retry(broadcast)) return -1;
    }
  }
}

// =================================================================================
// Bus thread
// =================================================================================

namespace {

bool SameAsLastReply(int node, const uint8_t* reply, int length) {
  const JvsBus& bus = Bus();
  return node >= 0 && node < kJvsNodeSlots && bus.lastReplyLength[node] == length &&
         std::memcmp(bus.lastReply[node], reply, static_cast<size_t>(length)) == 0;
}

void KeepLastReply(int node, const uint8_t* reply, int length) {
  JvsBus& bus = Bus();
  if (node < 0 || node >= kJvsNodeSlots) return;
  std::memcpy(bus.lastReply[node], reply, static_cast<size_t>(length));
  bus.lastReplyLength[node] = length;
}

enum : int { kNoAnswer = -1, kRefused = -2 };

// One exchange outside the cycle: queue {bytes} alone for node, send, read. Answers
// the reply length (status first) when the status and the first report are 1, else
// kNoAnswer or kRefused. These commands only read, so a frame that the node never
// heard (its previous answer came back for it) simply goes out again.
int Exchange(int node, const uint8_t* bytes, int length, uint8_t* reply) {
  JvsBus& bus = Bus();
  JvsCommandQueue& queue = bus.queues[QueueIndex(node)];
  int n = kNoAnswer;
  for (int attempt = 0; attempt < 3 && !bus.stop; ++attempt) {
    queue.Clear();
    queue.Append(bytes, length);
    JvsSendFrame(node);
    bool retried = false;
    n = JvsReadReply(reply, &retried);
    if (n < 0) break;
    const bool repeat = retried && SameAsLastReply(node, reply, n);
    KeepLastReply(node, reply, n);
    if (!repeat) break;
    n = kNoAnswer;
  }
  queue.Clear();
  if (n < 0) return kNoAnswer;
  return n < 2 || reply[0] != 1 || reply[1] != 1 ? kRefused : n;
}

bool ResetChain() {
  static const uint8_t kReset[] = {0xF0, 0xD9};
  JvsBus& bus = Bus();
  for (int i = 0; i < 10; ++i) {
    JvsCommandQueue& queue = bus.queues[32];
    queue.Clear();
    queue.Append(kReset, sizeof kReset);
    JvsSendFrame(kJvsBroadcast);  // nobody answers a reset
    queue.Clear();
    if (!WaitUnlessStopped(bus.waits.resetMs)) return false;
    if (JvsReadSense() == 0) return true;
  }
  return false;
}

// Addressing. An assignment {F1,a} goes out once per pass and never again: the node it
// reached took the address and passed the sense line on to the next node, which would
// take the same address from a second {F1,a}. Whether it was reached cannot be told
// when the answer is missing or damaged (the sense line shows only that some node still
// waits), so then the whole chain is reset and addressed again from 1.

enum class Assignment { kTaken, kUnsure, kRefused };

// Reads the answer to an assignment. A node answers at once, but a late answer is given
// the whole address wait. After an answer the line is read until it has been quiet for
// as long as it takes to carry a frame: a second answer (two nodes took the address,
// or the first was a stale one from before the reset) would be on it by then. Bounded
// in bytes and time (a noisy line).
Assignment ReadAssignmentAnswer() {
  const JvsBus& bus = Bus();
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(bus.waits.addressMs);
  const Clock::time_point noisyEnd = end + std::chrono::milliseconds(bus.waits.readMs) + kFrameOnTheLine;
  const auto quietMs = static_cast<uint32_t>(kFrameOnTheLine.count());
  JvsReplyParser parser;
  parser.Reset();
  int answers = 0;
  bool clean = true;  // no damaged frame, and status 3 never came back
  bool refused = false;
  for (int bytes = 0; bytes <= 4 * kJvsMaxFrame && !StopAsked();) {
    uint8_t chunk[kJvsMaxFrame];
    const int n = answers > 0 ? ReadWithin(chunk, sizeof chunk, quietMs) : JvsRead(chunk, sizeof chunk);
    if (n <= 0) {
      if (answers > 0 || Clock::now() >= end) break;
      continue;
    }
    bytes += n;
    for (int i = 0; i < n; ++i) {
      const JvsReplyParser::Event event = parser.Feed(chunk[i]);
      if (event == JvsReplyParser::kBadChecksum || event == JvsReplyParser::kFramingError) clean = false;
      if (event != JvsReplyParser::kFrame) continue;
      ++answers;
      const uint8_t status = parser.Data()[0];
      // Status 3: the node saw the frame damaged and took nothing. Any other answer
      // than status 1 with report 1 is a node that will not take its address.
      if (status == 3) clean = false;
      else if (status != 1 || parser.Length() < 2 || parser.Data()[1] != 1) refused = true;
    }
    if (Clock::now() >= noisyEnd) break;
  }
  if (answers != 1 || !clean) return Assignment::kUnsure;
  return refused ? Assignment::kRefused : Assignment::kTaken;
}

constexpr int kAddressAgain = -100;  // an assignment's fate is unknown
constexpr int kAddressPasses = 5;    // a line that spoils five passes in a row is broken

// One pass from address 1 over a freshly reset chain: the node slot count, a negative
// bus state, or kAddressAgain.
int AddressPass() {
  JvsBus& bus = Bus();
  int address = 1;
  while (JvsReadSense() == 0) {
    if (bus.stop) return kJvsBusError;
    if (address == 32) return kJvsTooManyNodes;
    const uint8_t command[] = {0xF1, static_cast<uint8_t>(address)};
    JvsCommandQueue& queue = bus.queues[QueueIndex(kJvsBroadcast)];
    queue.Clear();
    queue.Append(command, sizeof command);
    JvsSendFrame(kJvsBroadcast);
    queue.Clear();
    const Assignment answer = ReadAssignmentAnswer();
    if (answer == Assignment::kRefused) return kJvsBusError;
    if (answer == Assignment::kUnsure) return bus.stop ? kJvsBusError : kAddressAgain;
    ++address;
  }
  // 31 addresses taken means the chain may hold more than the bus can serve.
  return address == 32 ? kJvsTooManyNodes : address;
}

// Resets the chain and gives every node an address: the node slot count, or a negative
// bus state.
int AddressChain() {
  for (int pass = 0; pass < kAddressPasses; ++pass) {
    if (!ResetChain()) return kJvsBusError;
    const int slots = AddressPass();
    if (slots != kAddressAgain) return slots;
    plat::DebugLog("jvs: an address answer was missing, damaged or doubled; addressing again\n");
  }
  return kJvsBusError;
}

void StoreIdentification(int node, uint8_t command, const uint8_t* reply, int length) {
  JvsNodeInfo& info = Bus().info[node];
  const uint8_t* after = reply + 2;  // status, report
  const int count = length - 2;
  switch (command) {
    case 0x10: {
      const int n = std::min(count, static_cast<int>(sizeof info.ident) - 1);
      std::memcpy(info.ident, after, static_cast<size_t>(std::max(n, 0)));
      info.ident[std::max(n, 0)] = '\0';
      break;
    }
    case 0x11: info.commandRevision = count > 0 ? after[0] : 0; break;
    case 0x12: info.jvsRevision = count > 0 ? after[0] : 0; break;
    case 0x13: info.commVersion = count > 0 ? after[0] : 0; break;
    case 0x14:
      std::memset(info.features, 0, sizeof info.features);
      for (int at = 0; at + 4 <= count; at += 4) {
        const uint8_t code = after[at];
        if (code >= 1 && code <= 31) std::memcpy(info.features[code], after + at, 4);
      }
      break;
    default: break;
  }
}

bool Identify() {
  static const uint8_t kCommands[] = {0x10, 0x11, 0x12, 0x13, 0x14};
  JvsBus& bus = Bus();
  for (uint8_t command : kCommands) {
    for (int node = 1; node < bus.nodeSlots; ++node) {
      if (bus.stop) return false;
      uint8_t reply[kJvsReplyBuffer];
      const int n = Exchange(node, &command, 1, reply);
      if (n < 0) return false;
      StoreIdentification(node, command, reply, n);
    }
  }
  return true;
}

// Waits for a send request; false when a stop was asked.
bool WaitForRequest() {
  JvsBus& bus = Bus();
  std::unique_lock<std::mutex> guard(bus.lock);
  while (!bus.stop && bus.state != kJvsSendRequested) {
    bus.changed.wait_for(guard, std::chrono::milliseconds(bus.waits.idlePollMs));
  }
  return !bus.stop;
}

// One cycle: each node with queued commands gets its frame; false on a bus error.
bool RunCycle() {
  JvsBus& bus = Bus();
  if (JvsReadSense() == 0) return false;  // a node lost its address
  for (int node = 0; node < bus.nodeSlots; ++node) {
    const JvsCommandQueue& queue = bus.queues[node];
    if (queue.count == 0) continue;
    JvsSendFrame(node);
    SetState(kJvsExchanging);
    uint8_t reply[kJvsReplyBuffer];
    bool retried = false;
    const int n = JvsReadReply(reply, &retried);
    if (n < 1 || reply[0] != 1) return false;
    const bool repeat = SameAsLastReply(node, reply, n);
    KeepLastReply(node, reply, n);
    if (!bus.hook) continue;
    if (!retried) {
      JvsWalkReply(node, queue, reply + 1, n - 1, bus.hook, kJvsReplyCertain);
    } else if (!JvsReplyFits(node, queue, reply + 1, n - 1, bus.hook)) {
      // Not this frame's answer: the node never heard the frame and repeated its
      // previous answer. What the commands did is unknown; the board settles it.
      JvsWalkLost(node, queue, bus.hook);
    } else {
      // It fits; if it also repeats the previous answer byte for byte, it may be that.
      JvsWalkReply(node, queue, reply + 1, n - 1, bus.hook, repeat ? kJvsReplyUnsure : kJvsReplyCertain);
    }
  }
  return true;
}

void Fail(int state) {
  SetState(state);
  // Final until the next start: wait here for the stop.
  JvsBus& bus = Bus();
  std::unique_lock<std::mutex> guard(bus.lock);
  bus.changed.wait(guard, [&] { return bus.stop.load(); });
}

void BusThread() {
  JvsBus& bus = Bus();
  bus.nodeSlots = 0;
  for (JvsCommandQueue& queue : bus.queues) queue.Clear();
  std::fill(std::begin(bus.lastReplyLength), std::end(bus.lastReplyLength), 0);
  SetState(kJvsStarting);
  const int slots = AddressChain();
  if (slots < 0) return bus.stop ? void() : Fail(slots);
  bus.nodeSlots = slots;
  if (!Identify()) return bus.stop ? void() : Fail(kJvsBusError);
  for (;;) {
    SetState(kJvsIdle);
    JvsSetRts(false);
    if (!WaitForRequest()) return;
    JvsSetRts(true);
    if (!RunCycle()) return bus.stop ? void() : Fail(kJvsBusError);
  }
}

}  // namespace

// =================================================================================
// Main-thread operations
// =================================================================================

void JvsSetWaits(const JvsWaits& waits) { Bus().nextWaits = waits; }
JvsWaits JvsDefaultWaits() { return JvsWaits{}; }

int JvsStart(const char* port, JvsReplyHook hook) {
  JvsBus& bus = Bus();
  if (bus.running || !JvsOpenPort(port)) return 0;
  bus.waits = bus.nextWaits;
  bus.hook = hook;
  bus.stop = false;
  {
    std::lock_guard<std::mutex> guard(bus.lock);
    bus.state = kJvsStarting;
  }
  bus.running = true;
  // A normal priority answers within the frame; a real-time one would need
  // privileges the game does not have.
  try {
    bus.thread = std::thread(BusThread);
  } catch (const std::system_error& error) {
    plat::DebugLog("jvs: cannot start the bus thread: %s\n", error.what());
    JvsStop();  // closes the port again
    return 0;
  }
  return 1;
}

int JvsStop() {
  JvsBus& bus = Bus();
  if (!bus.stop) {
    {
      std::lock_guard<std::mutex> guard(bus.lock);
      bus.stop = true;
    }
    bus.changed.notify_all();
    if (bus.thread.joinable()) bus.thread.join();
  }
  JvsClosePort();
  bus.running = false;
  SetState(kJvsStopped);
  return 1;
}

int JvsGetState() { return Bus().running ? ReadState() : kJvsStopped; }

int JvsRequestSend() {
  JvsBus& bus = Bus();
  if (!bus.running) return 0;
  {
    std::lock_guard<std::mutex> guard(bus.lock);
    if (bus.state != kJvsIdle) return 0;
    bus.state = kJvsSendRequested;
  }
  bus.changed.notify_all();
  return 1;
}

int JvsWaitCycleDone(uint32_t boundMs) {
  JvsBus& bus = Bus();
  std::unique_lock<std::mutex> guard(bus.lock);
  bus.changed.wait_for(guard, std::chrono::milliseconds(boundMs),
                       [&] { return bus.state != kJvsSendRequested && bus.state != kJvsExchanging; });
  return bus.state;
}

int JvsGetNodeCount() { return std::max(Bus().nodeSlots - 1, 0); }

const JvsNodeInfo* JvsGetNodeInfo(int node) {
  if (node < 0 || node >= kJvsNodeSlots) return nullptr;
  return &Bus().info[node];
}

int JvsQueueCommand(int node, const uint8_t* bytes, int length) {
  JvsCommandQueue& queue = Bus().queues[QueueIndex(node)];
  if (bytes == nullptr) {
    queue.Clear();
    return 1;
  }
  return queue.Append(bytes, length);
}

const uint8_t* JvsGetQueuedCommand(int node, int index) {
  return Bus().queues[QueueIndex(node)].Command(index);
}

namespace {

// Waits until the bus is idle again; false on a stop, an error or the bound.
bool WaitIdle() {
  JvsBus& bus = Bus();
  std::unique_lock<std::mutex> guard(bus.lock);
  const bool ok = bus.changed.wait_for(
      guard, std::chrono::milliseconds(bus.waits.cycleBoundMs),
      [&] { return bus.stop || bus.state < 0 || bus.state == kJvsIdle; });
  return ok && !bus.stop && bus.state == kJvsIdle;
}

// One cycle that carries only cmd to the board controller. Every other queue is
// emptied first: a coin decrement left queued for a node would otherwise go out again.
bool BoardControllerCycle(const uint8_t* command, int length) {
  if (!WaitIdle()) return false;
  for (int node = 1; node < kJvsQueues; ++node) JvsQueueCommand(node, nullptr, 0);
  JvsQueueCommand(0, nullptr, 0);
  if (!JvsQueueCommand(0, command, length)) return false;
  return JvsRequestSend() == 1 && WaitIdle();
}

}  // namespace

int JvsSendBoardValue(uint16_t value) {
  JvsBus& bus = Bus();
  if (!bus.running || JvsGetState() < 0) return 0;
  const uint8_t setValue[] = {0x05, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  if (!BoardControllerCycle(setValue, sizeof setValue)) return 0;
  if (!WaitUnlessStopped(bus.waits.boardValueMs)) return 0;
  const uint8_t commit[] = {0x04};
  if (!BoardControllerCycle(commit, sizeof commit)) return 0;
  if (!WaitUnlessStopped(bus.waits.boardValueMs)) return 0;
  return 1;
}
