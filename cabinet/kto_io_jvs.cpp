// The JVS I/O board; see kto_io_jvs.h.
//
// Index
//   node records and the reply hooks (bus thread)
//   poll cycle and refresh (main thread)
//   KtoIO_JVS
#include "cabinet/kto_io_jvs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "cabinet/rfid_reader.h"
#include "platform/log.h"

// =================================================================================
// Node records and the reply hooks
// =================================================================================

namespace {

JvsNodeIo g_nodeIo[kJvsNodeSlots];
int g_copiedNodeCount = 0;
// The answer lengths of the bus's recent frames (main thread, while the bus is idle).
JvsAnswerLengths g_lengths;
// Set by the hooks once the board controller has answered its query (bus thread).
std::atomic<bool> g_configKnown{false};

// Answers of the board controller's commands that the game never sends are sized by
// command: 1 or 2 bytes, nothing known above 0x08.
int BoardControllerReply(uint8_t command, const uint8_t* reply, int remaining, bool store, JvsNodeIo& io) {
  if (reply[0] != 1) return 1;
  const int used = JvsBoardControllerAnswerSize(command, remaining);
  if (command == kJvsBoardQuery && used == 3 && store) {
    io.switchAnswer[0] = reply[1];  // the configuration value
    io.switchAnswer[1] = reply[2];
    g_configKnown.store(true);
  }
  return used;
}

using Clock = std::chrono::steady_clock;

// The decrement command's slot (0-based), or -1.
int DecrementSlot(const uint8_t* command, int commandLength) {
  return commandLength >= 4 && command[1] >= 1 && command[1] <= kCoinSlots ? command[1] - 1 : -1;
}

// The I/O node commands of the cycle; sizes from the commands, records written only
// from a certain answer (store).
int NodeReply(const uint8_t* command, int commandLength, const uint8_t* reply, int remaining, bool store,
              JvsNodeIo& io) {
  const bool reportOk = reply[0] == 1;
  // Only an answer whose every report is 1 fits: a command not carried out answers its
  // report byte alone, and that shorter shape could be read into the shape of another
  // frame's answer (a pad's report taken for a count). Such an answer is no answer.
  if (!store && !reportOk) return -1;
  switch (command[0]) {
    case kJvsCmdSwitches: {  // switches: system byte, then players x bytes
      if (!reportOk) return 1;
      if (commandLength < 3) return -1;
      const int bytes = command[1] * command[2];
      if (1 + bytes > static_cast<int>(sizeof io.switchAnswer) || 2 + bytes > remaining) return -1;
      if (store) std::memcpy(io.switchAnswer, reply + 1, static_cast<size_t>(1 + bytes));
      return 2 + bytes;
    }
    case kJvsCmdCoins: {  // coin counters, two bytes per slot
      if (!reportOk) return 1;
      if (commandLength < 2 || command[1] > kCoinSlots) return -1;
      const int slots = command[1];
      if (1 + 2 * slots > remaining) return -1;
      const Clock::time_point now = Clock::now();
      for (int j = 0; j < slots && store; ++j) {
        io.coins[j].OnCount(static_cast<uint16_t>(reply[1 + 2 * j] << 8 | reply[2 + 2 * j]), now);
      }
      return 1 + 2 * slots;
    }
    case kJvsCmdDecrement: {  // coin decrement: acknowledged in the answer to this very frame
      // (an answer with a report other than 1 fits no frame, so none comes here)
      const int slot = DecrementSlot(command, commandLength);
      if (store && reportOk && slot >= 0) io.coins[slot].OnAnswered();
      return 1;
    }
    case kJvsCmdOutputs: return 1;
    default: return -1;
  }
}

bool CommandOfNode(int node, int commandLength) { return node >= 0 && node < kJvsNodeSlots && commandLength >= 1; }

// The node's answer to one command, sized, and stored when store.
int Answer(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining, bool store) {
  if (!CommandOfNode(node, commandLength) || remaining < 1) return -1;
  JvsNodeIo& io = g_nodeIo[node];
  if (node == 0) return BoardControllerReply(command[0], reply, remaining, store, io);
  return NodeReply(command, commandLength, reply, remaining, store, io);
}

int AnswerSize(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
  return Answer(node, command, commandLength, reply, remaining, false);
}

int TakeAnswer(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
  return Answer(node, command, commandLength, reply, remaining, true);
}

// A missed money answer, come late: only its decrement counts.
int LateAnswer(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
  if (!CommandOfNode(node, commandLength) || remaining < 1) return -1;
  JvsNodeIo& io = g_nodeIo[node];
  if (node == 0) return BoardControllerReply(command[0], reply, remaining, true, io);
  if (reply[0] != 1) return -1;  // fits no frame (NodeReply)
  if (command[0] != kJvsCmdDecrement) return NodeReply(command, commandLength, reply, remaining, false, io);
  const int slot = DecrementSlot(command, commandLength);
  if (slot >= 0) io.coins[slot].OnLateAnswer();
  return 1;
}

// The coin slot a money frame's command decrements, or null.
JvsCoinSlot* DecrementedSlot(int node, const uint8_t* command, int commandLength) {
  if (!CommandOfNode(node, commandLength) || node == 0 || command[0] != kJvsCmdDecrement) return nullptr;
  const int slot = DecrementSlot(command, commandLength);
  return slot >= 0 ? &g_nodeIo[node].coins[slot] : nullptr;
}

void AnswerLost(int node, const uint8_t* command, int commandLength) {
  if (JvsCoinSlot* coins = DecrementedSlot(node, command, commandLength)) coins->OnLost();
}

bool MoneyMayGo(int node, const uint8_t* command, int commandLength) {
  if (!CommandOfNode(node, commandLength)) return true;  // no command of a node: nothing to hold back
  if (node == 0) return false;                           // the board controller has no money frame
  const JvsCoinSlot* coins = DecrementedSlot(node, command, commandLength);
  return coins == nullptr || coins->MayGo() == (command[2] << 8 | command[3]);
}

}  // namespace

int JvsBoardControllerAnswerSize(uint8_t command, int remaining) {
  // The commands this program never sends keep their bytes: only their answers' sizes
  // are known.
  int size = -1;
  switch (command) {
    case kJvsBoardQuery: size = 3; break;
    case 0x00:
    case 0x03:
    case kJvsBoardCommit:
    case kJvsBoardSetValue:
    case 0x07: size = 1; break;
    case 0x02:
    case 0x06:
    case 0x08: size = 2; break;
    default: break;
  }
  return size <= remaining ? size : -1;
}

const JvsReplyHooks kJvsIoHooks = {
    .size = AnswerSize,
    .take = TakeAnswer,
    .lost = AnswerLost,
    .mayGo = MoneyMayGo,
    .late = LateAnswer,
};

JvsNodeLayout JvsLayoutOf(const JvsNodeInfo& info) {
  // A node may report more than the records hold (8 players, 8 slots, 64 outputs):
  // everything beyond is neither asked for nor stored.
  JvsNodeLayout layout{};
  const uint8_t* sw = info.features[kJvsFeatureSwitch];
  layout.bytesPerPlayer = std::min((sw[2] + 7) / 8, 16);
  const int maxPlayers = layout.bytesPerPlayer > 0 ? 16 / layout.bytesPerPlayer : 16;
  layout.players = std::min<int>(sw[1], maxPlayers);
  layout.coinSlots = std::min<int>(info.features[kJvsFeatureCoin][1], kCoinSlots);
  layout.outputBytes = std::min((info.features[kJvsFeatureOutput][1] + 7) / 8, 4);
  return layout;
}

JvsNodeIo* JvsGetNodeIo(int node) { return node >= 0 && node < kJvsNodeSlots ? &g_nodeIo[node] : nullptr; }

int JvsIoCopiedNodeCount() { return g_copiedNodeCount; }

void JvsIoClearRecords() {
  for (int node = 0; node < kJvsNodeSlots; ++node) {
    g_nodeIo[node] = JvsNodeIo{};
    for (int slot = 0; slot < kCoinSlots; ++slot) g_nodeIo[node].coins[slot].Name(node, slot);
  }
  g_lengths.Clear();
  g_copiedNodeCount = 0;
  g_configKnown.store(false);
}

bool JvsAnswerLengths::Kept::Has(int length) const {
  if (length < 0 || length >= kLengths) return true;
  const auto at = static_cast<size_t>(length);
  if (planned.test(at)) return true;
  for (const Set& cycle : before) {
    if (cycle.test(at)) return true;
  }
  return false;
}

void JvsAnswerLengths::Kept::StartCycle() {
  for (int i = kCycles - 1; i > 0; --i) before[i] = before[i - 1];
  before[0] = ended;
  ended.reset();
  planned.reset();
}

bool JvsAnswerLengths::Taken(int length) const { return shapes_.Has(length); }

bool JvsAnswerLengths::MeetsMoney(const JvsCommandQueue& frame) const {
  int shapes[kJvsMostShapes];
  const int n = JvsAnswerShapes(frame, shapes);
  for (int i = 0; i < n; ++i) {
    if (money_.Has(shapes[i])) return true;
  }
  return false;
}

void JvsAnswerLengths::Mark(Set& set, int length) {
  if (length >= 0 && length < kLengths) set.set(static_cast<size_t>(length));
}

void JvsAnswerLengths::MarkShapes(Set& set, const JvsCommandQueue& frame) {
  int shapes[kJvsMostShapes];
  const int n = JvsAnswerShapes(frame, shapes);
  for (int i = 0; i < n; ++i) Mark(set, shapes[i]);
}

void JvsAnswerLengths::Remember(const JvsCommandQueue& frame, bool money) {
  MarkShapes(shapes_.ended, frame);
  if (money) Mark(money_.ended, JvsAnswerLength(frame));
}
void JvsAnswerLengths::Remember(int length) { Mark(shapes_.ended, length); }
void JvsAnswerLengths::RememberMoney(int length) { Mark(money_.ended, length); }

void JvsAnswerLengths::StartCycle() {
  shapes_.StartCycle();
  money_.StartCycle();
}

void JvsAnswerLengths::Plan(const JvsCommandQueue& frame, bool money) {
  MarkShapes(shapes_.planned, frame);
  if (money) Mark(money_.planned, JvsAnswerLength(frame));
}
void JvsAnswerLengths::Plan(int length) { Mark(shapes_.planned, length); }

void JvsAnswerLengths::Clear() { *this = JvsAnswerLengths{}; }

namespace {

// The answer size of one cycle command, its report byte included.
int CommandAnswerSize(const uint8_t* command, int length) {
  switch (command[0]) {
    case kJvsCmdSwitches: return length >= 3 ? 2 + command[1] * command[2] : 1;
    case kJvsCmdCoins: return length >= 2 ? 1 + 2 * command[1] : 1;
    case kJvsBoardQuery: return 3;  // the board controller's query
    default: return 1;
  }
}

// How far a frame may be padded: its data and its answer stay well inside a frame
// (255 bytes), which at 115200 baud is about 20 ms on the line each way.
constexpr int kMostFrameBytes = 240;
constexpr int kMostAnswerBytes = 240;

// Pads the queue so that its answer's length is none taken and none of its shapes is a
// money frame's length kept, with as few answer bytes added as can be, and plans its
// answers' shapes. Pads: {21 01} (three answer bytes) on a node with a coin slot,
// {20 01 bytes} on a node with a switch player. With no length free the queue goes out
// as it is, marked to wait for a quiet line.
void PadAndPlan(const JvsNodeLayout& layout, JvsAnswerLengths& lengths, JvsCommandQueue& queue, bool money) {
  const uint8_t coinPad[] = {kJvsCmdCoins, 0x01};
  const uint8_t switchPad[] = {kJvsCmdSwitches, 0x01, static_cast<uint8_t>(layout.bytesPerPlayer)};
  const int coinStep = layout.coinSlots > 0 ? CommandAnswerSize(coinPad, 2) : 0;
  const int switchStep = layout.players > 0 ? CommandAnswerSize(switchPad, 3) : 0;
  const int base = JvsAnswerLength(queue);
  const int frameBytes = queue.TotalLength();
  JvsCommandQueue padded;
  // The smallest extra length that the pads can make and that is free.
  for (int extra = 0; base + extra <= kMostAnswerBytes; ++extra) {
    const int length = base + extra;
    if (lengths.Taken(length)) continue;
    for (int coins = 0; coinStep > 0 ? coins * coinStep <= extra : coins == 0; ++coins) {
      const int rest = extra - coins * coinStep;
      const int switches = switchStep > 0 ? rest / switchStep : 0;
      if ((switchStep > 0 ? rest % switchStep : rest) != 0) continue;
      if (frameBytes + coins * int{sizeof coinPad} + switches * int{sizeof switchPad} > kMostFrameBytes) continue;
      padded = queue;
      for (int i = 0; i < coins; ++i) padded.AppendPad(coinPad, sizeof coinPad);
      for (int i = 0; i < switches; ++i) padded.AppendPad(switchPad, sizeof switchPad);
      // Cut short or grown, its answer could be read late as a lost money frame's.
      if (lengths.MeetsMoney(padded)) continue;
      queue = padded;
      lengths.Plan(queue, money);
      return;
    }
  }
  queue.quietFirst = true;
  lengths.Plan(queue, money);
}

}  // namespace

int JvsAnswerShapes(const JvsCommandQueue& frame, int (&out)[kJvsMostShapes]) {
  const int length = JvsAnswerLength(frame);
  int n = 0;
  auto add = [&](int shape) {
    if (shape < 1 || n == kJvsMostShapes) return;
    for (int i = 0; i < n; ++i) {
      if (out[i] == shape) return;
    }
    out[n++] = shape;
  };
  add(length);
  add(length + 1);
  add(length + 2);
  // A board that cannot carry out a command, or is busy, answers every command of that
  // kind with its report alone (or every command, when busy at all).
  add(1 + static_cast<int>(frame.count));
  // One pass: each command cut alone, and the data of each kind summed (a frame holds
  // few kinds: switches, outputs, coins, a decrement).
  constexpr int kMostKinds = 8;
  uint8_t kinds[kMostKinds];
  int kindData[kMostKinds] = {};
  int kindCount = 0;
  for (int i = 0; i < static_cast<int>(frame.count); ++i) {
    const int data = CommandAnswerSize(frame.Command(i), frame.CommandLength(i)) - 1;
    add(length - data);
    int k = 0;
    while (k < kindCount && kinds[k] != frame.Command(i)[0]) ++k;
    if (k == kindCount && kindCount < kMostKinds) kinds[kindCount++] = frame.Command(i)[0];
    if (k < kindCount) kindData[k] += data;
  }
  for (int k = 0; k < kindCount; ++k) add(length - kindData[k]);
  return n;
}

int JvsAnswerLength(const JvsCommandQueue& queue) {
  int length = 1;  // status
  for (int i = 0; i < static_cast<int>(queue.count); ++i)
    length += CommandAnswerSize(queue.Command(i), queue.CommandLength(i));
  return length;
}

void JvsPlanNodeFrames(const JvsNodeLayout& layout, const uint8_t outputs[4], int slot, uint16_t amount,
                       JvsAnswerLengths& lengths, JvsNodeFrames& frames) {
  frames.read.Clear();
  frames.money.Clear();
  frames.recount.Clear();
  const uint8_t switches[] = {kJvsCmdSwitches, static_cast<uint8_t>(layout.players),
                              static_cast<uint8_t>(layout.bytesPerPlayer)};
  frames.read.Append(switches, sizeof switches);
  if (layout.outputBytes > 0) {
    uint8_t write[2 + 4] = {kJvsCmdOutputs, static_cast<uint8_t>(layout.outputBytes)};
    std::memcpy(write + 2, outputs, static_cast<size_t>(layout.outputBytes));
    frames.read.Append(write, 2 + layout.outputBytes);
  }
  const uint8_t counts[] = {kJvsCmdCoins, static_cast<uint8_t>(layout.coinSlots)};
  frames.read.Append(counts, sizeof counts);
  PadAndPlan(layout, lengths, frames.read, false);
  if (amount == 0 || slot < 0 || slot >= layout.coinSlots) return;
  const uint8_t subtract[] = {kJvsCmdDecrement, static_cast<uint8_t>(slot + 1), static_cast<uint8_t>(amount >> 8),
                              static_cast<uint8_t>(amount)};
  frames.money.Append(subtract, sizeof subtract);
  frames.money.Append(counts, sizeof counts);
  PadAndPlan(layout, lengths, frames.money, true);
  frames.recount.Append(counts, sizeof counts);
  PadAndPlan(layout, lengths, frames.recount, false);
}

void JvsRememberSentFrames(JvsAnswerLengths& lengths) {
  for (int node = 0; node < kJvsNodeSlots; ++node) {
    for (int kind = kJvsFrameRead; kind < kJvsFrameKinds; ++kind) {
      const JvsCommandQueue* frame = JvsGetFrame(node, static_cast<JvsFrameKind>(kind));
      if (frame != nullptr && frame->sent > 0) lengths.Remember(*frame, kind == kJvsFrameMoney);
    }
  }
  lengths.StartCycle();
}

// =================================================================================
// Poll cycle and refresh
// =================================================================================

int JvsIoStart(const char* port) {
  // One bus per program: the running board's records and its pending decrements stay.
  if (JvsGetState() != kJvsStopped) return 0;
  JvsIoClearRecords();
  return JvsStart(port, &kJvsIoHooks);
}

void JvsIoStop() {
  g_copiedNodeCount = 0;
  JvsStop();
}

int JvsIoRefresh() {
  const int state = JvsGetState();
  if (state == kJvsIdle && g_copiedNodeCount == 0) {
    g_copiedNodeCount = std::min(JvsGetNodeCount(), kJvsNodeSlots - 1);
    for (int node = 1; node <= g_copiedNodeCount; ++node) {
      std::memcpy(&g_nodeIo[node].info, JvsGetNodeInfo(node), sizeof(JvsNodeInfo));
    }
  }
  return state;
}

void JvsQueueBoardQuery() {
  static const uint8_t kBoardQuery[] = {kJvsBoardQuery, 0x02};
  JvsQueueCommand(0, nullptr, 0);
  JvsQueueCommand(0, kBoardQuery, sizeof kBoardQuery);
}

namespace {

// Puts a planned frame in the bus's queue of the node.
void QueueFrame(int node, JvsFrameKind kind, const JvsCommandQueue& frame) {
  if (frame.count > 0 && JvsQueueFrame(node, kind, frame) != 1) {
    plat::DebugLog("jvs: node %d: frame %d could not be queued\n", node, static_cast<int>(kind));
  }
}

// The slot whose decrement goes in the node's money frame this cycle, one slot a cycle
// in turn: -1 when none is pending outside a doubt.
int NextMoneySlot(JvsNodeIo& io, int coinSlots) {
  for (int k = 0; k < coinSlots; ++k) {
    const int slot = (io.nextMoneySlot + k) % coinSlots;
    if (io.coins[slot].Pending() != 0 && !io.coins[slot].InDoubt()) {
      io.nextMoneySlot = (slot + 1) % coinSlots;
      return slot;
    }
  }
  return -1;
}

}  // namespace

void JvsBuildCycle() {
  JvsRememberSentFrames(g_lengths);
  JvsQueueBoardQuery();
  // The board controller's answer: its query's, or the report alone of a controller
  // that did not carry it out.
  g_lengths.Plan(1 + CommandAnswerSize(JvsGetQueuedCommand(0, 0), 2));
  g_lengths.Plan(2);
  for (int node = 1; node <= g_copiedNodeCount; ++node) {
    JvsNodeIo& io = g_nodeIo[node];
    const JvsNodeLayout layout = JvsLayoutOf(io.info);
    const int slot = NextMoneySlot(io, layout.coinSlots);
    const uint16_t amount = slot >= 0 ? io.coins[slot].Pending() : uint16_t{0};
    JvsNodeFrames frames;
    JvsPlanNodeFrames(layout, io.outputs, slot, amount, g_lengths, frames);
    JvsQueueCommand(node, nullptr, 0);
    QueueFrame(node, kJvsFrameRead, frames.read);
    QueueFrame(node, kJvsFrameMoney, frames.money);
    QueueFrame(node, kJvsFrameRecount, frames.recount);
  }
  JvsRequestSend();
}

// =================================================================================
// KtoIO_JVS
// =================================================================================

KtoIoPtr CreateJvsIo(const char* port) { return KtoIoPtr(new KtoIO_JVS(port)); }

KtoIO_JVS::KtoIO_JVS(const char* port) : port_(port != nullptr ? port : "") {}

KtoIO_JVS::~KtoIO_JVS() = default;

int KtoIO_JVS::Open() {
  cycleNeeded_ = true;
  auto reader = std::make_unique<RFIDReaderSW>();
  reader->Connect();  // without its pipe every card operation ends with result 1
  SetReader(std::move(reader));
  busStarted_ = JvsIoStart(port_.c_str()) == 1;
  return busStarted_ ? 0 : 6;
}

int KtoIO_JVS::Close() {
  SetReader(nullptr);
  // There is one bus per program: a board that did not start it must not stop it.
  if (busStarted_) JvsIoStop();
  busStarted_ = false;
  return 0;
}

int KtoIO_JVS::GetState() {
  const int state = JvsIoRefresh();
  if (state == kJvsStarting) return 0;
  if (state < kJvsIdle || state > kJvsExchanging) return -1;
  if (JvsGetNodeCount() == 0) return -1;
  if (!cycleNeeded_) return 1;
  // The first cycle can only be queued while the bus is idle.
  if (state != kJvsIdle) return 0;
  HandOverDecrements();
  JvsBuildCycle();
  cycleNeeded_ = false;
  return 0;
}

int KtoIO_JVS::GetBoardCount() { return JvsGetNodeCount(); }

int KtoIO_JVS::GetBoardInfo(int unit, uint32_t out[5]) {
  if (GetState() != 1) return 3;
  if (unit < 0 || unit >= JvsGetNodeCount()) return 2;
  const JvsNodeInfo& info = g_nodeIo[unit + 1].info;
  out[0] = info.features[kJvsFeatureSwitch][1];
  out[1] = info.features[kJvsFeatureSwitch][2];
  out[2] = info.features[kJvsFeatureCoin][1];
  out[3] = info.features[kJvsFeatureAnalog][1];
  out[4] = info.features[kJvsFeatureAnalog][2];
  return 0;
}

void KtoIO_JVS::TakeAnswers() {
  config_ = g_configKnown.load() ? g_nodeIo[0].switchAnswer[0] : -1;
  int words = 0;
  // From the last node to the first: the switch words (GetAnalog) are numbered in that
  // order, the last node's players first, which is how the cabinet's software reads them.
  for (int node = g_copiedNodeCount; node >= 1; --node) {
    const JvsNodeIo& io = g_nodeIo[node];
    if (node <= kBoardUnits) {
      std::memcpy(switchRows_[node - 1], io.switchAnswer, kSwitchRowBytes);
      const int coinSlots = JvsLayoutOf(io.info).coinSlots;
      for (int j = 0; j < kCoinSlots; ++j) {
        CounterView& view = counters_[node - 1][j];
        view.word = j < coinSlots ? io.coins[j].Word() : io.coins[j].Word() & kCoinStatusMask;
        // The node answers its coin count after the decrement in the same frame, so once
        // the decrement is acknowledged the count believed is without it. Until then the
        // game reads counts that still hold those coins.
        const bool done = io.coins[j].Pending() == 0 && view.requested == 0;
        if (done && (view.word & kCoinStatusMask) == 0) view.subtracting = 0;
      }
    }
    // Two switch bytes per player, as many as four words over all nodes.
    const int players = JvsLayoutOf(io.info).players;
    for (int p = 0; p < players && words < 4 && 2 + 2 * p < static_cast<int>(sizeof io.switchAnswer); ++p) {
      switchWords_[words++] = static_cast<uint32_t>(io.switchAnswer[1 + 2 * p] << 8 | io.switchAnswer[2 + 2 * p]);
    }
  }
}

int KtoIO_JVS::Update() {
  if (JvsIoRefresh() != kJvsIdle) return 6;
  TakeAnswers();
  HandOverDecrements();
  JvsBuildCycle();
  for (int player = 0; player < kCardPlayers; ++player) PollReader(player);
  return 0;
}

void KtoIO_JVS::Release() {
  Close();
  delete this;
}

int KtoIO_JVS::GetSwitches(int row, uint8_t out[kSwitchRowBytes]) {
  if (row < 0 || row >= kBoardUnits) return 2;
  std::memcpy(out, switchRows_[row], kSwitchRowBytes);
  return 0;
}

int KtoIO_JVS::GetAnalog(int index) {
  return index >= 0 && index < 4 ? static_cast<int>(switchWords_[index] & 0xFFFF) : 0;
}

int KtoIO_JVS::GetCoinCount(int unit, int slot) {
  if (unit < 0 || unit >= kBoardUnits || slot < 0 || slot >= kCoinSlots) return -1;
  const uint16_t word = counters_[unit][slot].word;
  return (word & kCoinStatusMask) != 0 ? -1 : word & kCoinCountMask;
}

int KtoIO_JVS::GetCoinStatus(int unit, int slot) {
  if (unit < 0 || unit >= kBoardUnits || slot < 0 || slot >= kCoinSlots) return 4;
  return counters_[unit][slot].word >> 14;
}

int KtoIO_JVS::SubtractCoins(int unit, int slot, uint16_t count) {
  if (unit < 0 || unit >= kBoardUnits) return 2;
  if (slot < 0 || slot >= kCoinSlots) return 1;
  // One decrement per counter until the game reads a count without it.
  CounterView& view = counters_[unit][slot];
  if (view.subtracting != 0) return 3;
  view.requested = count;
  view.subtracting = count;
  return 0;
}

void KtoIO_JVS::HandOverDecrements() {
  for (int unit = 0; unit < kBoardUnits; ++unit) {
    for (int slot = 0; slot < kCoinSlots; ++slot) {
      CounterView& view = counters_[unit][slot];
      if (view.requested != 0 && g_nodeIo[unit + 1].coins[slot].Request(view.requested) == 1) {
        view.requested = 0;
      }
    }
  }
}

int KtoIO_JVS::GetSubtractState(int unit, int slot) {
  if (unit < 0 || unit >= kBoardUnits) return 2;
  if (slot < 0 || slot >= kCoinSlots) return 1;
  return counters_[unit][slot].subtracting != 0 ? 3 : 0;
}

int KtoIO_JVS::GetSubtractingCoins(int unit, int slot) {
  if (unit < 0 || unit >= kBoardUnits || slot < 0 || slot >= kCoinSlots) return -1;
  return counters_[unit][slot].subtracting;
}

int KtoIO_JVS::SendBoardValue(uint16_t value) { return JvsSendBoardValue(value); }
