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
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "cabinet/coin_log.h"
#include "cabinet/jvs_bus_rules.h"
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
  std::optional<JvsReplyHooks> hooks;  // the board's, copied at JvsStart
  JvsWaits waits;
  JvsWaits nextWaits;

  std::atomic<int> nodeSlots{0};  // assigned addresses + 1 (node 0)
  JvsNodeInfo info[kJvsNodeSlots] = {};
  // Each node's frames of a cycle by kind; the read frames' row also holds the
  // broadcast queue (index 32).
  JvsCommandQueue frames[kJvsFrameKinds][kJvsQueues] = {};
  uint8_t lastFrame[kJvsMaxFrame] = {};
  int lastFrameLength = 0;
  uint8_t lastAddress = 0;
  // Why the bus failed, logged once when it does (bus thread).
  char failure[400] = {};
  // JvsInjectStall.
  std::atomic<uint32_t> stallMs{0};
  std::atomic<int> stallWindows{0};

  // Each node's missed money answer and whether its repeats grow (bus thread;
  // jvs_bus_rules.h).
  JvsNodeRecord records[kJvsNodeSlots];
  uint32_t cycle = 0;  // cycles run since the start
};

using Clock = std::chrono::steady_clock;

// The longest frame (516 bytes) takes about 45 ms on the line at 115200 baud.
constexpr auto kFrameOnTheLine = std::chrono::milliseconds(50);
// Failed read windows after the first that an exchange may have: six in all.
constexpr int kJvsRetries = 5;

// Never destroyed: the facade singleton stops the bus from its own destructor at
// program exit, which may run after function-local statics made later are gone.
JvsBus& Bus() {
  static JvsBus* bus = new JvsBus;
  return *bus;
}

int QueueIndex(int node) { return (node < 0 || node > 32) ? 32 : node; }
JvsCommandQueue& ReadQueue(int node) { return Bus().frames[kJvsFrameRead][QueueIndex(node)]; }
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

// Notes why the bus is about to fail, for the log line of Fail.
[[gnu::format(printf, 1, 2)]] void NoteFailure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(Bus().failure, sizeof Bus().failure, format, args);
  va_end(args);
}

// The first byte of each queued command, for the log.
std::string CommandList(const JvsCommandQueue& queue) {
  std::string list;
  for (int i = 0; i < static_cast<int>(queue.count); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", list.empty() ? "" : " ", queue.Command(i)[0]);
    list += hex;
  }
  return list;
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
  return !bus.changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return bus.stop.load(); });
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
  if (bus.stallWindows.load() > 0) {
    // Held through the window (JvsInjectStall): when the thread runs again it is over,
    // whatever came meanwhile.
    bus.stallWindows.fetch_sub(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(bus.stallMs.load()));
    return 0;
  }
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

namespace {

void TakeWaitingInput();
int ReadUntilQuiet(JvsReplyParser* parser = nullptr, const struct ReplyCheck* check = nullptr,
                   uint8_t* buffer = nullptr);

// Takes the input waiting off the line, then writes the frame of the queue to address:
// 1, or 0 when the queue is empty or too long. A frame laid out with no free answer
// length waits for a quiet line first.
int SendQueue(JvsCommandQueue& queue, uint8_t address) {
  JvsBus& bus = Bus();
  uint8_t frame[kJvsMaxFrame];
  const int length = JvsBuildFrame(address, queue.data, queue.TotalLength(), frame);
  if (length == 0) return 0;
  std::memcpy(bus.lastFrame, frame, static_cast<size_t>(length));
  bus.lastFrameLength = length;
  bus.lastAddress = address;
  if (JvsWaitsForQuietLine(queue)) {
    ReadUntilQuiet();
    // Its answer may have a shape of a missed money frame's length, so no answer from
    // now on settles one: the counts do.
    JvsEndAllMissed(bus.records, kJvsNodeSlots);
  }
  // Whatever waits now answers an earlier frame (a late reply, a repeat): left there,
  // it would be read as the answer to this one. A missed money answer among it is
  // still taken.
  TakeWaitingInput();
  ++queue.sent;
  JvsWrite(frame, length);  // a failed write shows as a missing reply
  return 1;
}

}  // namespace

int JvsSendFrame(int node) { return SendQueue(ReadQueue(node), QueueAddress(QueueIndex(node))); }

namespace {

// How an exchange gets an answer that is missing, damaged or does not fit.
enum class Recovery {
  kAskRepeat,  // a retransmission request (a broadcast goes out again): no check
  kResend,     // the frame goes out again: it only reads
  kMoney,      // it must not be carried out twice: one window, then it is lost
};

// What a reply must be to answer the frame, and how to get it.
struct ReplyCheck {
  Recovery recovery = Recovery::kAskRepeat;
  // Whether a status-1 reply (status first) fits the frame's commands.
  std::function<bool(const uint8_t*, int)> fits;
};

enum class ReplyKind {
  kNone,   // nothing usable, and the windows used up: the node's silence, or answers
           // that are damaged or fit nothing
  kReply,  // the reply: it fits, or no check was asked for
  kLost,   // (kMoney) no answer that fits in its window
};

struct ReplyResult {
  ReplyKind kind = ReplyKind::kNone;
  int length = -1;       // status first
  bool retried = false;  // came after a retransmission request (or a broadcast again)
  // How the exchange went, for the bus error's log line.
  int status = -1;        // of an answer with a status refused outright
  int silentWindows = 0;  // windows that ended without a byte
  int damaged = 0;        // frames with a bad checksum or an escape error, and status 3
  int noisyWindows = 0;   // windows that brought bytes but no frame
  int unfit = 0;          // answers that fit none of the frame's commands
  int heldWindows = 0;    // windows read once more: the bus thread was not running
  long long ms = 0;       // from the write of the frame to the end of the exchange
};

// Why an exchange gave no usable reply, in words for the log.
std::string DescribeFailure(const ReplyResult& r) {
  char text[240];
  if (r.status >= 0) {
    std::snprintf(text, sizeof text, "answered with status %d", r.status);
  } else if (r.unfit > 0) {
    std::snprintf(text, sizeof text,
                  "answered wrongly: %d answers that fit none of its commands, %d damaged, %d silent windows "
                  "(%lld ms)",
                  r.unfit, r.damaged, r.silentWindows, r.ms);
  } else if (r.damaged == 0 && r.noisyWindows == 0) {
    std::snprintf(text, sizeof text,
                  "silent through %d read windows (%lld ms; %d more read again: the bus thread was held)",
                  r.silentWindows, r.ms, r.heldWindows);
  } else {
    std::snprintf(text, sizeof text,
                  "answered wrongly: %d damaged frames (its answers, or ours as it said), %d windows of noise, "
                  "%d silent windows (%lld ms; %d more read again: the bus thread was held)",
                  r.damaged, r.noisyWindows, r.silentWindows, r.ms, r.heldWindows);
  }
  return text;
}

std::chrono::milliseconds AnswerTime() { return std::chrono::milliseconds(Bus().waits.answerMs); }

// =================================================================================
// Late and repeated money answers
// =================================================================================
//
// A money frame whose answer was missed stays in doubt at its coin slot until a count
// settles it; its own answer settles it exactly, and may still come: late (a line or an
// adapter that held it back), or repeated by the node when asked (a retransmission
// request). When an answer may be taken for it, and when a node is asked, is
// jvs_bus_rules.h's (the pairing rule is written there).

// A status-1 answer (status first) that was not taken for the frame it came to: when it
// is a missed money frame's own answer, it settles that frame. True when it did.
bool OfferLate(const uint8_t* data, int length) {
  JvsBus& bus = Bus();
  return bus.hooks && JvsOfferLate(bus.records, bus.nodeSlots, bus.cycle, data, length, *bus.hooks) != 0;
}

// Feeds bytes read off the line through parser, offering each whole answer that is not
// the one looked for to OfferLate. With a check, the first answer that fits it is
// copied to buffer: its length; else 0.
int ParseOffLine(JvsReplyParser& parser, const uint8_t* bytes, int n, const ReplyCheck* check, uint8_t* buffer,
                 int found) {
  for (int i = 0; i < n; ++i) {
    if (parser.Feed(bytes[i]) != JvsReplyParser::kFrame) continue;
    const uint8_t* data = parser.Data();
    if (found == 0 && check != nullptr && data[0] == 1 && check->fits && check->fits(data, parser.Length())) {
      std::memcpy(buffer, data, static_cast<size_t>(parser.Length()));
      found = parser.Length();
    } else {
      OfferLate(data, parser.Length());
    }
  }
  return found;
}

// The input waiting on the line, taken off it without waiting for more.
void TakeWaitingInput() {
  JvsBus& bus = Bus();
  if (!bus.port) return;
  JvsReplyParser parser;
  parser.Reset();
  for (int bytes = 0; bytes < 4 * kJvsMaxFrame;) {
    const int waiting = bus.port->BytesWaiting();
    if (waiting <= 0) break;
    uint8_t chunk[kJvsMaxFrame];
    const int n = bus.port->Read(chunk, std::min<int>(waiting, sizeof chunk), 0);
    if (n <= 0) break;
    bytes += n;
    ParseOffLine(parser, chunk, n, nullptr, nullptr, 0);
  }
  // Past the bound the line is noise: what is left goes unread.
  bus.port->DiscardInput();
}

// Reads until the line has been quiet for the longest time a node may take to answer,
// so that no answer owed to an earlier write is left to pass for the next frame's.
// Bounded in bytes and time (a noisy line). Frames are parsed on the way: with a check,
// the first that fits is kept in buffer (its length, else 0); the others are offered as
// late money answers.
int ReadUntilQuiet(JvsReplyParser* parser, const ReplyCheck* check, uint8_t* buffer) {
  JvsBus& bus = Bus();
  const uint32_t quietMs = std::max<uint32_t>(bus.waits.answerMs, 1);
  const Clock::time_point end = Clock::now() + 4 * (AnswerTime() + kFrameOnTheLine);
  JvsReplyParser local;
  if (parser == nullptr) {
    local.Reset();
    parser = &local;
  }
  int found = 0;
  for (int bytes = 0; bytes < 4 * kJvsMaxFrame && Clock::now() < end && !StopAsked();) {
    uint8_t chunk[kJvsMaxFrame];
    const int n = ReadWithin(chunk, sizeof chunk, quietMs);
    if (n <= 0) break;
    bytes += n;
    found = ParseOffLine(*parser, chunk, n, check, buffer, found);
  }
  return found;
}

// Reads one reply. Each write (the frame, a repeat of it, a retransmission request)
// opens a window that ends with a frame, or counts a failure: a read with no byte, a
// damaged frame, status 3 (the node saw our write damaged), a window that brings more
// than a frame's bytes or takes longer than a read and a frame's time on the line
// without one (line noise), or (with a check) a status-1 frame that does not fit, which
// answers an earlier frame or is malformed. Six failures and the exchange ends. A read
// that came back empty long after its window should have ended (the thread was not
// running) is read once more before it counts.
//
// After a failure the check's recovery decides the next write (ReplyCheck). A money
// frame gets no second window of its own: the frame never goes again (the node may have
// carried it out). Its answer is then missed: NodeExchange asks the node for repeats as
// jvs_bus_rules.h allows, and the counts settle what no answer does.
//
// One reader per exchange: its fields are the exchange's state, its steps what ends a
// read (nothing, a chunk, a frame in it) and what the host writes next, and the finish.
class ReplyReader {
 public:
  ReplyReader(uint8_t* buffer, const ReplyCheck* check);
  ReplyResult Run();

 private:
  using Outcome = std::optional<ReplyResult>;  // set: the exchange is over

  // What ended a read: nothing came, a chunk came, a frame in it.
  Outcome OnEmptyRead(Clock::duration took);
  Outcome OnChunk(const uint8_t* chunk, int n, bool* restReadAway);
  Outcome OnFrame(const uint8_t* rest, int restLength, bool* restReadAway);
  Outcome OnUnfitFrame(const uint8_t* data, int length, const uint8_t* rest, int restLength);
  int FittingFrameIn(const uint8_t* bytes, int length);
  // A failed window.
  Outcome OnFailure();
  Outcome OnNodeSawDamage();
  // What the host writes next, each opening a new window.
  void Write(bool frameAgain);
  // The end of the exchange.
  ReplyResult Finish(ReplyKind kind, int length);
  ReplyResult GiveUp();

  JvsBus& bus_;
  uint8_t* const buffer_;
  const ReplyCheck noCheck_;
  const ReplyCheck& check_;
  const bool broadcast_;
  const Clock::duration windowLength_;
  const Clock::duration stalledAfter_;
  const Clock::time_point start_;
  JvsReplyParser parser_;
  ReplyResult result_;
  int failures_ = 0;
  int written_ = 1;  // transmissions of this exchange
  int heard_ = 0;    // good frames back
  bool askedAgain_ = false;
  bool reReadStalled_ = false;
  Clock::time_point windowStart_;
  int windowBytes_ = 0;
};

ReplyReader::ReplyReader(uint8_t* buffer, const ReplyCheck* check)
    : bus_(Bus()), buffer_(buffer), check_(check != nullptr ? *check : noCheck_),
      broadcast_(bus_.lastAddress == kJvsBroadcast),
      windowLength_(std::chrono::milliseconds(bus_.waits.readMs) + kFrameOnTheLine),
      stalledAfter_(2 * std::chrono::milliseconds(bus_.waits.readMs) + kFrameOnTheLine), start_(Clock::now()),
      windowStart_(start_) {
  parser_.Reset();
}

ReplyResult ReplyReader::Run() {
  for (;;) {
    if (StopAsked()) return Finish(ReplyKind::kNone, -1);
    uint8_t chunk[kJvsMaxFrame];
    const Clock::time_point readStart = Clock::now();
    const int n = JvsRead(chunk, sizeof chunk);
    bool restReadAway = false;
    const Outcome outcome = n > 0 ? OnChunk(chunk, n, &restReadAway) : OnEmptyRead(Clock::now() - readStart);
    if (outcome) return *outcome;
  }
}

ReplyReader::Outcome ReplyReader::OnEmptyRead(Clock::duration took) {
  if (!reReadStalled_ && took > stalledAfter_) {
    reReadStalled_ = true;  // the window passed while the thread was not running
    ++result_.heldWindows;
    return {};
  }
  ++result_.silentWindows;
  return OnFailure();
}

ReplyReader::Outcome ReplyReader::OnChunk(const uint8_t* chunk, int n, bool* restReadAway) {
  windowBytes_ += n;
  for (int i = 0; i < n && !*restReadAway; ++i) {
    const JvsReplyParser::Event event = parser_.Feed(chunk[i]);
    if (event == JvsReplyParser::kBadChecksum || event == JvsReplyParser::kFramingError) {
      ++result_.damaged;
      if (Outcome outcome = OnFailure()) return outcome;
    } else if (event == JvsReplyParser::kFrame) {
      if (Outcome outcome = OnFrame(chunk + i + 1, n - i - 1, restReadAway)) return outcome;
    }
  }
  if (!*restReadAway && (windowBytes_ > kJvsMaxFrame || Clock::now() - windowStart_ > windowLength_)) {
    ++result_.noisyWindows;
    return OnFailure();
  }
  return {};
}

ReplyReader::Outcome ReplyReader::OnFrame(const uint8_t* rest, int restLength, bool* restReadAway) {
  ++heard_;
  const uint8_t* data = parser_.Data();
  const int length = parser_.Length();
  const uint8_t status = data[0];
  if (status == 1 && check_.fits && !check_.fits(data, length)) {
    // A missed money answer come late settles its frame, and this frame's
    // answer may still follow in the window.
    if (OfferLate(data, length)) return {};
    *restReadAway = true;
    return OnUnfitFrame(data, length, rest, restLength);
  }
  if (status == 1 || status == 2 || status == 4) {
    std::memcpy(buffer_, data, static_cast<size_t>(length));
    if (written_ > heard_) ReadUntilQuiet();
    return Finish(ReplyKind::kReply, length);
  }
  if (status != 3) {
    result_.status = status;
    return Finish(ReplyKind::kNone, -1);
  }
  ++result_.damaged;
  return OnNodeSawDamage();
}

// An answer that fits no command of the frame: to an earlier frame (late, repeated or
// duplicated), or malformed.
ReplyReader::Outcome ReplyReader::OnUnfitFrame(const uint8_t* data, int length, const uint8_t* rest, int restLength) {
  std::memcpy(buffer_, data, static_cast<size_t>(length));
  result_.length = length;
  ++result_.unfit;
  // This frame's answer may follow, even in the rest of this chunk.
  parser_.Reset();
  int found = FittingFrameIn(rest, restLength);
  if (found == 0) found = ReadUntilQuiet(&parser_, &check_, buffer_);
  if (found > 0) {
    ReadUntilQuiet();
    return Finish(ReplyKind::kReply, found);
  }
  return OnFailure();
}

// The first whole frame in bytes that fits, copied to the buffer: its length, else 0.
int ReplyReader::FittingFrameIn(const uint8_t* bytes, int length) {
  return ParseOffLine(parser_, bytes, length, &check_, buffer_, 0);
}

ReplyReader::Outcome ReplyReader::OnFailure() {
  if (++failures_ > kJvsRetries) return GiveUp();
  switch (check_.recovery) {
    case Recovery::kAskRepeat:
      // A broadcast is never answered by a retransmission request: every node would
      // repeat itself at once. It goes out again instead.
      Write(broadcast_);
      return {};
    case Recovery::kResend: Write(true); return {};
    case Recovery::kMoney: break;
  }
  return GiveUp();
}

// Status 3: the node saw our latest write damaged and carried nothing out. The frame
// goes out again only when it was that write (a repeat of an older status 3 would send
// it twice), and never a money frame: nothing in a status 3 says which frame it answers.
ReplyReader::Outcome ReplyReader::OnNodeSawDamage() {
  if (++failures_ > kJvsRetries || check_.recovery == Recovery::kMoney) return GiveUp();
  if (heard_ == written_) Write(true);
  return {};
}

// Writes the frame again, or a retransmission request.
void ReplyReader::Write(bool frameAgain) {
  if (frameAgain) {
    JvsWrite(bus_.lastFrame, bus_.lastFrameLength);
  } else {
    uint8_t request[5];
    JvsBuildRetransmit(bus_.lastAddress, request);
    JvsWrite(request, sizeof request);
  }
  askedAgain_ = askedAgain_ || !frameAgain || broadcast_;
  ++written_;
  windowStart_ = Clock::now();
  windowBytes_ = 0;
  reReadStalled_ = false;
}

ReplyResult ReplyReader::Finish(ReplyKind kind, int length) {
  result_.kind = kind;
  result_.length = length;
  result_.retried = askedAgain_;
  result_.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
  return result_;
}

// The exchange is over without a usable reply.
ReplyResult ReplyReader::GiveUp() {
  return Finish(check_.recovery == Recovery::kMoney ? ReplyKind::kLost : ReplyKind::kNone, result_.length);
}

ReplyResult ReadReplyChecked(uint8_t* buffer, const ReplyCheck* check) { return ReplyReader(buffer, check).Run(); }

}  // namespace

int JvsReadReply(uint8_t* buffer, bool* retried) {
  const ReplyResult result = ReadReplyChecked(buffer, nullptr);
  if (result.kind != ReplyKind::kReply) return -1;
  if (retried != nullptr) *retried = result.retried;
  return result.length;
}

void JvsInjectStall(uint32_t ms, int windows) {
  Bus().stallMs = ms;
  Bus().stallWindows = windows;
}

// =================================================================================
// Bus thread
// =================================================================================

namespace {

enum : int { kNoAnswer = -1, kRefused = -2 };

// Whether a status-1 reply (status first) has the shape of the node's answer to the
// identification command: a refusal is its report byte alone; the text of 0x10 ends
// with its NUL and holds no other; 0x11 to 0x13 give one byte; 0x14 gives whole 4-byte
// entries with a code other than 0, then the end code 0.
bool IdentificationFits(uint8_t command, const uint8_t* data, int length) {
  if (length < 2) return false;
  if (data[1] != 1) return length == 2;
  const uint8_t* after = data + 2;
  const int count = length - 2;
  switch (command) {
    case kJvsCmdIdent:
      return count >= 1 && after[count - 1] == 0 && std::memchr(after, 0, static_cast<size_t>(count - 1)) == nullptr;
    case kJvsCmdCommandRev:
    case kJvsCmdJvsRev:
    case kJvsCmdCommVersion: return count == 1;
    case kJvsCmdFeatures: {
      int at = 0;
      for (; at + 4 <= count; at += 4) {
        if (after[at] == 0) return false;
      }
      return at + 1 == count && after[at] == 0;
    }
    default: return false;
  }
}

// One identification exchange: {command} alone to node. Answers the reply length
// (status first) when the status and the report are 1, else kNoAnswer or kRefused.
// An answer is taken only when it has the command's shape; identification only reads,
// so the frame goes out again until one comes, and a node that never gives one fails
// the start.
int Exchange(int node, uint8_t command, uint8_t* reply) {
  JvsCommandQueue& queue = ReadQueue(node);
  ReplyCheck check;
  check.recovery = Recovery::kResend;
  check.fits = [command](const uint8_t* data, int length) { return IdentificationFits(command, data, length); };
  queue.Clear();
  queue.Append(&command, 1);
  // An answer still on its way from an earlier exchange is read away with the line.
  if (Bus().port && Bus().port->BytesWaiting() > 0) ReadUntilQuiet();
  SendQueue(queue, static_cast<uint8_t>(node));
  const ReplyResult result = ReadReplyChecked(reply, &check);
  queue.Clear();
  if (result.kind != ReplyKind::kReply) {
    NoteFailure("node %d, command %02X: %s", node, command, DescribeFailure(result).c_str());
    return kNoAnswer;
  }
  const int n = result.length;
  if (n < 2 || reply[0] != 1 || reply[1] != 1) {
    NoteFailure("node %d, command %02X: answered wrongly: status %d, report %d", node, command, reply[0],
                n < 2 ? -1 : reply[1]);
    return kRefused;
  }
  return n;
}

bool ResetChain() {
  static const uint8_t kReset[] = {kJvsCmdReset, 0xD9};
  JvsBus& bus = Bus();
  for (int i = 0; i < 10; ++i) {
    JvsCommandQueue& queue = ReadQueue(kJvsBroadcast);
    queue.Clear();
    queue.Append(kReset, sizeof kReset);
    JvsSendFrame(kJvsBroadcast);  // nobody answers a reset
    queue.Clear();
    if (!WaitUnlessStopped(bus.waits.resetMs)) return false;
    if (JvsReadSense() == 0) return true;
  }
  NoteFailure("reset: the sense line never showed a node waiting for an address (10 resets)");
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
    if (address == 32) {
      NoteFailure("addressing: a node still waits for an address after address 31");
      return kJvsTooManyNodes;
    }
    const uint8_t command[] = {kJvsCmdSetAddress, static_cast<uint8_t>(address)};
    JvsCommandQueue& queue = ReadQueue(kJvsBroadcast);
    queue.Clear();
    queue.Append(command, sizeof command);
    JvsSendFrame(kJvsBroadcast);
    queue.Clear();
    const Assignment answer = ReadAssignmentAnswer();
    if (answer == Assignment::kRefused) {
      NoteFailure("addressing: node %d, command F1: answered wrongly (not status 1 with report 1)", address);
      return kJvsBusError;
    }
    if (answer == Assignment::kUnsure) return bus.stop ? kJvsBusError : kAddressAgain;
    ++address;
  }
  // 31 addresses taken means the chain may hold more than the bus can serve.
  if (address == 32) {
    NoteFailure("addressing: 31 nodes took an address; the bus serves 30");
    return kJvsTooManyNodes;
  }
  return address;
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
  NoteFailure("addressing: an address answer was missing, damaged or doubled in %d passes", kAddressPasses);
  return kJvsBusError;
}

void StoreIdentification(int node, uint8_t command, const uint8_t* reply, int length) {
  JvsNodeInfo& info = Bus().info[node];
  const uint8_t* after = reply + 2;  // status, report
  const int count = length - 2;
  switch (command) {
    case kJvsCmdIdent: {
      const int n = std::min(count, static_cast<int>(sizeof info.ident) - 1);
      std::memcpy(info.ident, after, static_cast<size_t>(std::max(n, 0)));
      info.ident[std::max(n, 0)] = '\0';
      break;
    }
    case kJvsCmdCommandRev: info.commandRevision = count > 0 ? after[0] : 0; break;
    case kJvsCmdJvsRev: info.jvsRevision = count > 0 ? after[0] : 0; break;
    case kJvsCmdCommVersion: info.commVersion = count > 0 ? after[0] : 0; break;
    case kJvsCmdFeatures:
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
  static const uint8_t kCommands[] = {kJvsCmdIdent, kJvsCmdCommandRev, kJvsCmdJvsRev, kJvsCmdCommVersion,
                                      kJvsCmdFeatures};
  JvsBus& bus = Bus();
  for (uint8_t command : kCommands) {
    for (int node = 1; node < bus.nodeSlots; ++node) {
      if (bus.stop) return false;
      uint8_t reply[kJvsMaxAnswer];
      const int n = Exchange(node, command, reply);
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

// How a node's exchange ended. A read or recount frame gets its answer or fails the
// bus; a money frame may also end lost.
enum class Ended { kAnswered, kLost, kBusError };

// Reads, for one window, the answers to the repeat request just written; the first with
// status 1 is copied to answer (its length, else 0). The others are offered as late
// money answers.
int ReadRepeatWindow(uint8_t* answer) {
  JvsBus& bus = Bus();
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(bus.waits.readMs) + kFrameOnTheLine;
  JvsReplyParser parser;
  parser.Reset();
  int found = 0;
  for (int bytes = 0; found == 0 && bytes <= kJvsMaxFrame && Clock::now() < end && !StopAsked();) {
    uint8_t chunk[kJvsMaxFrame];
    const int n = JvsRead(chunk, sizeof chunk);
    if (n <= 0) continue;
    bytes += n;
    for (int i = 0; i < n; ++i) {
      if (parser.Feed(chunk[i]) != JvsReplyParser::kFrame) continue;
      if (found == 0 && parser.Data()[0] == 1) {
        found = parser.Length();
        std::memcpy(answer, parser.Data(), static_cast<size_t>(found));
      } else {
        OfferLate(parser.Data(), parser.Length());
      }
    }
  }
  return found;
}

// The node's money answer was missed: it is asked to repeat its last answer as
// jvs_bus_rules.h allows, each answer heard offered as a missed answer's own.
void AskRepeats(int node) {
  JvsBus& bus = Bus();
  JvsNodeRecord& record = bus.records[node];
  const bool grew = record.repeatsGrow;
  bool repeated = false;
  const int asked = JvsRepeatRound(
      record,
      [&](uint8_t* answer) {
        TakeWaitingInput();
        uint8_t request[5];
        JvsBuildRetransmit(static_cast<uint8_t>(node), request);
        JvsWrite(request, sizeof request);
        return ReadRepeatWindow(answer);
      },
      [&](const uint8_t* answer, int length) { repeated = OfferLate(answer, length) && !record.missed; });
  if (asked > 0) ReadUntilQuiet();
  if (repeated) plat::DebugLog("jvs: node %d: a repeat answers its missed money answer\n", node);
  if (record.repeatsGrow && !grew) {
    plat::DebugLog("jvs: node %d: two repeats of one answer differ: no repeat is asked of it again\n", node);
  }
}

Ended NodeExchange(int node, JvsFrameKind kind) {
  JvsBus& bus = Bus();
  JvsCommandQueue& queue = bus.frames[kind][node];
  const bool money = kind == kJvsFrameMoney;
  JvsNodeRecord& record = bus.records[node];
  // A new money frame of the node: the answer of an older one no longer settles anything.
  if (money) JvsEndMissed(record);
  SendQueue(queue, QueueAddress(node));
  uint8_t reply[kJvsMaxAnswer];
  ReplyCheck check;
  check.recovery = money ? Recovery::kMoney : Recovery::kResend;
  if (bus.hooks) {
    check.fits = [&](const uint8_t* data, int length) {
      return JvsReplyFits(node, queue, data + 1, length - 1, *bus.hooks);
    };
  }
  const ReplyResult result = ReadReplyChecked(reply, &check);
  const int n = result.length;
  if (result.kind == ReplyKind::kLost) {
    // What the commands did is unknown until a count, or the frame's own answer, settles
    // it; that answer is looked for from now on, in whatever is read next.
    if (bus.hooks) JvsWalkLost(node, queue, *bus.hooks);
    JvsMissAnswer(record, bus.cycle, queue);
    ReadUntilQuiet();
    if (record.missed && bus.hooks) AskRepeats(node);
    if (!record.missed) {
      plat::DebugLog("jvs: node %d: its missed money answer came late or repeated\n", node);
      return Ended::kAnswered;
    }
    return Ended::kLost;
  }
  if (result.kind == ReplyKind::kNone || n < 1 || reply[0] != 1) {
    ReplyResult why = result;
    if (result.kind != ReplyKind::kNone) why.status = n < 1 ? 0 : reply[0];
    NoteFailure("node %d, commands %s: %s", node, CommandList(queue).c_str(), DescribeFailure(why).c_str());
    return Ended::kBusError;
  }
  if (bus.hooks) JvsWalkReply(node, queue, reply + 1, n - 1, *bus.hooks);
  return Ended::kAnswered;
}

// One cycle: each node's read frame, then its money frame when the money gate lets it go,
// then, when the money frame's answer was lost, its recount frame. False on a bus error.
bool RunCycle() {
  JvsBus& bus = Bus();
  if (JvsReadSense() == 0) {
    NoteFailure("cycle: the sense line shows a node without an address");
    return false;
  }
  SetState(kJvsExchanging);
  ++bus.cycle;
  for (int node = 0; node < bus.nodeSlots; ++node) {
    if (bus.frames[kJvsFrameRead][node].count > 0 && NodeExchange(node, kJvsFrameRead) == Ended::kBusError) {
      return false;
    }
    const JvsCommandQueue& money = bus.frames[kJvsFrameMoney][node];
    if (node == 0 || money.count == 0) continue;
    if (bus.hooks && !JvsMoneyMayGo(node, money, *bus.hooks)) continue;
    const Ended ended = NodeExchange(node, kJvsFrameMoney);
    if (ended == Ended::kBusError) return false;
    const bool recount = ended == Ended::kLost && bus.frames[kJvsFrameRecount][node].count > 0;
    if (recount && NodeExchange(node, kJvsFrameRecount) == Ended::kBusError) return false;
  }
  return true;
}

void Fail(int state) {
  CoinLog("jvs: bus error %d: %s\n", state, Bus().failure);
  SetState(state);
  // Final until the next start: wait here for the stop.
  JvsBus& bus = Bus();
  std::unique_lock<std::mutex> guard(bus.lock);
  bus.changed.wait(guard, [&] { return bus.stop.load(); });
}

void BusThread() {
  JvsBus& bus = Bus();
  bus.nodeSlots = 0;
  for (auto& row : bus.frames) {
    for (JvsCommandQueue& queue : row) queue.Clear();
  }
  bus.cycle = 0;
  for (JvsNodeRecord& record : bus.records) record = {};
  bus.failure[0] = '\0';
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

int JvsStart(const char* port, const JvsReplyHooks* hooks) {
  JvsBus& bus = Bus();
  if (bus.running || !JvsOpenPort(port)) return 0;
  bus.waits = bus.nextWaits;
  bus.hooks.reset();
  if (hooks != nullptr) bus.hooks = *hooks;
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
  if (bytes == nullptr) {
    for (auto& row : Bus().frames) row[QueueIndex(node)].Clear();
    return 1;
  }
  return ReadQueue(node).Append(bytes, length);
}

int JvsQueueFrameCommand(int node, JvsFrameKind frame, const uint8_t* bytes, int length, JvsCommandUse use) {
  if (frame < kJvsFrameRead || frame >= kJvsFrameKinds || bytes == nullptr) return 0;
  if (frame != kJvsFrameRead && (node < 1 || node >= kJvsNodeSlots)) return 0;
  JvsCommandQueue& queue = Bus().frames[frame][QueueIndex(node)];
  return use == kJvsAnswerLengthOnly ? queue.AppendPad(bytes, length) : queue.Append(bytes, length);
}

const uint8_t* JvsGetQueuedCommand(int node, int index) { return ReadQueue(node).Command(index); }

int JvsQueueFrame(int node, JvsFrameKind frame, const JvsCommandQueue& queue) {
  if (frame < kJvsFrameRead || frame >= kJvsFrameKinds) return 0;
  if (frame != kJvsFrameRead && (node < 1 || node >= kJvsNodeSlots)) return 0;
  JvsCommandQueue& to = Bus().frames[frame][QueueIndex(node)];
  to = queue;
  to.sent = 0;
  return 1;
}

const JvsCommandQueue* JvsGetFrame(int node, JvsFrameKind frame) {
  if (frame < kJvsFrameRead || frame >= kJvsFrameKinds || node < 0 || node >= kJvsQueues) return nullptr;
  return &Bus().frames[frame][node];
}

namespace {

// Waits until the bus is idle again; false on a stop, an error or the bound.
bool WaitIdle() {
  JvsBus& bus = Bus();
  std::unique_lock<std::mutex> guard(bus.lock);
  const bool ok = bus.changed.wait_for(guard, std::chrono::milliseconds(bus.waits.cycleBoundMs),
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
  const uint8_t setValue[] = {kJvsBoardSetValue, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  if (!BoardControllerCycle(setValue, sizeof setValue)) return 0;
  if (!WaitUnlessStopped(bus.waits.boardValueMs)) return 0;
  const uint8_t commit[] = {kJvsBoardCommit};
  if (!BoardControllerCycle(commit, sizeof commit)) return 0;
  if (!WaitUnlessStopped(bus.waits.boardValueMs)) return 0;
  return 1;
}
