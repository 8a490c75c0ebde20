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
};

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

int JvsRead(uint8_t* buffer, int capacity) {
  JvsBus& bus = Bus();
  if (!bus.port || capacity <= 0) return 0;
  const int waiting = bus.port->BytesWaiting();
  if (waiting > 0) {
    const int n = bus.port->Read(buffer, std::min(waiting, capacity), 0);
    return n < 0 ? 0 : n;
  }
  // The cabinet expects RTS dropped while the host waits for a byte.
  bus.port->SetRts(false);
  const int n = bus.port->Read(buffer, 1, static_cast<int>(bus.waits.readMs));
  bus.port->SetRts(true);
  return n < 0 ? 0 : n;
}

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
  JvsWrite(frame, length);  // a failed write shows as a missing reply
  return 1;
}

int JvsReadReply(uint8_t* buffer) {
  JvsBus& bus = Bus();
  JvsReplyParser parser;
  parser.Reset();
  int retries = 0;
  for (;;) {
    uint8_t chunk[kJvsMaxFrame];
    const int n = JvsRead(chunk, sizeof chunk);
    bool retransmit = n <= 0;
    if (n <= 0) ++retries;
    for (int i = 0; i < n; ++i) {
      const JvsReplyParser::Event event = parser.Feed(chunk[i]);
      if (event == JvsReplyParser::kBadChecksum || event == JvsReplyParser::kFramingError) {
        ++retries;
        retransmit = true;
      } else if (event == JvsReplyParser::kFrame) {
        const uint8_t status = parser.Data()[0];
        if (status == 1 || status == 2 || status == 4) {
          std::memcpy(buffer, parser.Data(), static_cast<size_t>(parser.Length()));
          return parser.Length();
        }
        if (status != 3) return -1;
        // The node saw our frame damaged: send it again as it was.
        ++retries;
        JvsWrite(bus.lastFrame, bus.lastFrameLength);
      }
    }
    if (retries > 5) return -1;
    if (retransmit) {
      uint8_t request[5];
      JvsBuildRetransmit(bus.lastAddress, request);
      JvsWrite(request, sizeof request);
    }
  }
}

// =================================================================================
// Bus thread
// =================================================================================

namespace {

// One exchange outside the cycle: queue {bytes} alone for node, send, read. Answers
// the reply length (status first) when the status and the first report are 1, else -1.
int Exchange(int node, const uint8_t* bytes, int length, uint8_t* reply) {
  JvsBus& bus = Bus();
  JvsCommandQueue& queue = bus.queues[QueueIndex(node)];
  queue.Clear();
  queue.Append(bytes, length);
  JvsSendFrame(node);
  const int n = JvsReadReply(reply);
  queue.Clear();
  if (n < 2 || reply[0] != 1 || reply[1] != 1) return -1;
  return n;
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

// Answers the node slot count, or a negative bus state.
int AssignAddresses() {
  int address = 1;
  while (JvsReadSense() == 0) {
    if (Bus().stop) return kJvsBusError;
    if (address == 32) return kJvsTooManyNodes;
    const uint8_t command[] = {0xF1, static_cast<uint8_t>(address)};
    uint8_t reply[kJvsReplyBuffer];
    if (Exchange(kJvsBroadcast, command, sizeof command, reply) < 0) return kJvsBusError;
    ++address;
  }
  // 31 addresses taken means the chain may hold more than the bus can serve.
  return address == 32 ? kJvsTooManyNodes : address;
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
    const int n = JvsReadReply(reply);
    if (n < 1 || reply[0] != 1) return false;
    if (bus.hook) JvsWalkReply(node, queue, reply + 1, n - 1, bus.hook);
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
  SetState(kJvsStarting);
  if (!ResetChain()) return bus.stop ? void() : Fail(kJvsBusError);
  const int slots = AssignAddresses();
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
  // The cabinet ran this thread at time-critical priority; a normal thread answers
  // within the frame here, and raising it would need privileges the game lacks.
  bus.thread = std::thread(BusThread);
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
