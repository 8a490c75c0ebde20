// The JVS I/O board; see kto_io_jvs.h.
//
// Index
//   node records and the reply hook (bus thread)
//   poll cycle and refresh (main thread)
//   KtoIO_JVS
#include "cabinet/kto_io_jvs.h"

#include <algorithm>
#include <cstring>

#include "cabinet/rfid_reader.h"
#include "platform/log.h"

// =================================================================================
// Node records and the reply hook
// =================================================================================

namespace {

JvsNodeIo g_nodeIo[kJvsNodeSlots];
int g_copiedNodeCount = 0;
// Set by the hook once the board controller has answered its query (bus thread).
std::atomic<bool> g_configKnown{false};

// Answers of the board controller's commands that the game never sends are sized by
// command: 1 or 2 bytes, nothing known above 0x08.
int BoardControllerReply(uint8_t command, const uint8_t* reply, int remaining, bool store, JvsNodeIo& io) {
  if (reply[0] != 1) return 1;
  const int used = JvsBoardControllerAnswerSize(command, remaining);
  if (command == 0x01 && used == 3 && store) {
    io.switchAnswer[0] = reply[1];  // the configuration value
    io.switchAnswer[1] = reply[2];
    g_configKnown.store(true);
  }
  return used;
}

// More coins than a coin mechanism counts in one cycle: a first count that rises
// beyond is read again.
constexpr int kCoinsPerCycle = 8;
// The word of a counter whose count is not believed yet: busy, no reading.
constexpr uint16_t kCountUnknown = 0xC000;
// A coin mechanism counts at most one coin in this time.
constexpr auto kCoinInterval = std::chrono::milliseconds(100);
// How long after a decrement of a counter went out a reply from before it may still
// arrive held back on the line: rises counted meanwhile wait for the next count.
constexpr auto kStaleReplyWindow = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

// The decrement of slot went out and nobody can say whether the node took it. Money
// frames go out only after a certain answer with a readable count (JvsBuildCycle).
void Doubt(JvsNodeIo& io, int slot) {
  if (io.pendingDecrement[slot].load() == 0 || io.inDoubt[slot]) return;
  io.inDoubt[slot] = true;
  io.hasSettleCount[slot] = false;
  io.doubtBase[slot] = io.lastCountKnown[slot] ? io.lastCount[slot] : io.coins[slot] & kCoinCountMask;
  io.doubtBaseAt[slot] = io.lastCountAt[slot];
}

// The node took the decrement: its coins are off the count.
void Taken(JvsNodeIo& io, int slot, uint16_t amount) {
  io.pendingDecrement[slot].store(0);
  io.inDoubt[slot] = false;
  io.hasCandidate[slot] = false;
  if (!io.countKnown[slot]) return;
  const int count = io.coins[slot] & kCoinCountMask;
  io.coins[slot] = static_cast<uint16_t>((io.coins[slot] & kCoinStatusMask) | std::max(0, count - amount));
}

// A decrement in doubt, settled by the first certain count after its frame (kto_io_jvs.h).
void Settle(JvsNodeIo& io, int node, int slot, int count, Clock::time_point at) {
  const int base = io.doubtBase[slot];
  const int amount = io.pendingDecrement[slot].load();
  const auto windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(at - io.doubtBaseAt[slot]).count();
  io.inDoubt[slot] = false;
  io.hasSettleCount[slot] = false;
  if (count < base) {
    plat::DebugLog("jvs: node %d slot %d: decrement of %d in doubt, count %d before, %d after (%lld ms): taken\n", node,
                   slot + 1, amount, base, count, static_cast<long long>(windowMs));
    Taken(io, slot, static_cast<uint16_t>(amount));
    io.decrementAt[slot] = Clock::now();
    return;
  }
  // Coins that could have arrived in the window, one per coin interval and one more.
  const long long possible = 1 + windowMs / kCoinInterval.count();
  const bool undecidable = count - (base - amount) <= possible;
  plat::DebugLog(
      "jvs: node %d slot %d: decrement of %d in doubt, count %d before, %d after (%lld ms): "
      "not taken, sent again%s\n",
      node, slot + 1, amount, base, count, static_cast<long long>(windowMs),
      undecidable ? " (undecidable: also a decrement taken while coins arrived)" : "");
}

// A count from a certain answer (kto_io_jvs.h: what is believed, and how a decrement
// in doubt is settled).
void TakeCount(JvsNodeIo& io, int node, int slot, uint16_t word) {
  const uint16_t status = word & kCoinStatusMask;
  const int count = word & kCoinCountMask;
  if (status != 0) {  // no reading: the count believed stays
    io.lastCountKnown[slot] = false;
    io.coins[slot] = static_cast<uint16_t>(status | (io.countKnown[slot] ? io.coins[slot] & kCoinCountMask : 0));
    return;
  }
  const Clock::time_point now = Clock::now();
  if (io.inDoubt[slot]) {
    // A count after the frame decides once the next one is the same.
    if (io.hasSettleCount[slot] && count == io.settleCount[slot]) {
      Settle(io, node, slot, io.settleCount[slot], io.lastCountAt[slot]);
    } else {
      io.hasSettleCount[slot] = true;
      io.settleCount[slot] = static_cast<uint16_t>(count);
    }
  }
  io.lastCountKnown[slot] = true;
  io.lastCount[slot] = static_cast<uint16_t>(count);
  io.lastCountAt[slot] = now;
  if (!io.countKnown[slot]) {
    const int first = io.candidate[slot];
    if (!io.hasCandidate[slot] || count < first || count - first > kCoinsPerCycle) {
      io.candidate[slot] = static_cast<uint16_t>(count);
      io.hasCandidate[slot] = true;
      io.coins[slot] = kCountUnknown;
      return;
    }
    io.countKnown[slot] = true;
    io.hasCandidate[slot] = false;
    io.coins[slot] = static_cast<uint16_t>(first);
  }
  int believed = io.coins[slot] & kCoinCountMask;
  if (io.hasCandidate[slot]) {
    const int candidate = io.candidate[slot];
    io.hasCandidate[slot] = false;
    const bool borneOut = candidate > believed ? count >= candidate : count < believed;
    if (borneOut) believed = candidate;
  }
  io.coins[slot] = static_cast<uint16_t>(believed);
  if (count == believed) return;
  const bool afterDecrement = now - io.decrementAt[slot] < kStaleReplyWindow;
  if (!afterDecrement && count > believed && count - believed <= kCoinsPerCycle) {
    io.coins[slot] = static_cast<uint16_t>(count);
    return;
  }
  // A rise just after a decrement or beyond what a node counts in one cycle, or a fall
  // that no decrement explains: the next certain count decides.
  io.candidate[slot] = static_cast<uint16_t>(count);
  io.hasCandidate[slot] = true;
}

// The I/O node commands of the cycle; sizes from the commands, records written only
// when the pass stores (coin counts and acknowledgements only when it is certain).
int NodeReply(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining,
              JvsReplyPass pass, JvsNodeIo& io) {
  const bool reportOk = reply[0] == 1;
  // A byte that is no JVS report means the reply does not answer these commands.
  if (pass == kJvsReplySize && (reply[0] < 1 || reply[0] > 4)) return -1;
  const bool store = pass == kJvsReplyCertain || pass == kJvsReplyUnsure;
  switch (command[0]) {
    case 0x20: {  // switches: system byte, then players x bytes
      if (!reportOk) return 1;
      if (commandLength < 3) return -1;
      const int bytes = command[1] * command[2];
      if (1 + bytes > static_cast<int>(sizeof io.switchAnswer) || 2 + bytes > remaining) return -1;
      if (store) std::memcpy(io.switchAnswer, reply + 1, static_cast<size_t>(1 + bytes));
      return 2 + bytes;
    }
    case 0x21: {  // coin counters, two bytes per slot
      if (!reportOk) return 1;
      if (commandLength < 2 || command[1] > kCoinSlots) return -1;
      const int slots = command[1];
      if (1 + 2 * slots > remaining) return -1;
      for (int j = 0; j < slots && pass == kJvsReplyCertain; ++j) {
        TakeCount(io, node, j, static_cast<uint16_t>(reply[1 + 2 * j] << 8 | reply[2 + 2 * j]));
      }
      return 1 + 2 * slots;
    }
    case 0x30: {  // coin decrement
      if (commandLength < 4 || command[1] < 1 || command[1] > kCoinSlots) return 1;
      const int slot = command[1] - 1;
      if (pass != kJvsReplySize) io.decrementAt[slot] = Clock::now();
      // Acknowledged in the answer to this very frame: carried out, no longer pending.
      // Refused: not carried out, still pending.
      if (pass == kJvsReplyCertain && reportOk) Taken(io, slot, static_cast<uint16_t>(command[2] << 8 | command[3]));
      if (pass == kJvsReplyUnsure) Doubt(io, slot);
      return 1;
    }
    case 0x32: return 1;
    default: return -1;
  }
}

}  // namespace

int JvsBoardControllerAnswerSize(uint8_t command, int remaining) {
  int size = -1;
  switch (command) {
    case 0x01: size = 3; break;
    case 0x00:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x07: size = 1; break;
    case 0x02:
    case 0x06:
    case 0x08: size = 2; break;
    default: break;
  }
  return size <= remaining ? size : -1;
}

int JvsIoReplyHook(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining,
                   JvsReplyPass pass) {
  if (node < 0 || node >= kJvsNodeSlots || commandLength < 1) return -1;
  JvsNodeIo& io = g_nodeIo[node];
  if (pass != kJvsReplySize) io.lastPass = pass;
  if (pass == kJvsReplyLost) {
    if (node > 0 && command[0] == 0x30 && commandLength >= 2 && command[1] >= 1 && command[1] <= kCoinSlots) {
      io.decrementAt[command[1] - 1] = Clock::now();
      Doubt(io, command[1] - 1);
    }
    return 0;
  }
  if (pass == kJvsReplyNotHeard) return 0;  // nothing carried out: a decrement stays pending
  if (remaining < 1) return -1;
  if (node == 0) return BoardControllerReply(command[0], reply, remaining, pass != kJvsReplySize, io);
  return NodeReply(node, command, commandLength, reply, remaining, pass, io);
}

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
  for (JvsNodeIo& io : g_nodeIo) {
    std::memset(&io.info, 0, sizeof io.info);
    std::memset(io.switchAnswer, 0, sizeof io.switchAnswer);
    std::memset(io.coins, 0, sizeof io.coins);
    std::memset(io.outputs, 0, sizeof io.outputs);
    for (auto& pending : io.pendingDecrement) pending.store(0);
    std::memset(io.inDoubt, 0, sizeof io.inDoubt);
    std::memset(io.doubtBase, 0, sizeof io.doubtBase);
    std::memset(io.hasSettleCount, 0, sizeof io.hasSettleCount);
    std::memset(io.settleCount, 0, sizeof io.settleCount);
    std::memset(io.lastCountKnown, 0, sizeof io.lastCountKnown);
    std::memset(io.lastCount, 0, sizeof io.lastCount);
    std::fill(std::begin(io.lastCountAt), std::end(io.lastCountAt), Clock::time_point{});
    std::fill(std::begin(io.doubtBaseAt), std::end(io.doubtBaseAt), Clock::time_point{});
    std::fill(std::begin(io.decrementAt), std::end(io.decrementAt), Clock::time_point{});
    std::memset(io.countKnown, 0, sizeof io.countKnown);
    std::memset(io.hasCandidate, 0, sizeof io.hasCandidate);
    std::memset(io.candidate, 0, sizeof io.candidate);
    io.lastPass = -1;
    io.sentDecrements = false;
  }
  g_copiedNodeCount = 0;
  g_configKnown.store(false);
}

// =================================================================================
// Poll cycle and refresh
// =================================================================================

int JvsIoStart(const char* port) {
  // One bus per program: the running board's records and its pending decrements stay.
  if (JvsGetState() != kJvsStopped) return 0;
  JvsIoClearRecords();
  return JvsStart(port, JvsIoReplyHook);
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
  static const uint8_t kBoardQuery[] = {0x01, 0x02};
  JvsQueueCommand(0, nullptr, 0);
  JvsQueueCommand(0, kBoardQuery, sizeof kBoardQuery);
}

void JvsBuildCycle() {
  JvsQueueBoardQuery();
  for (int node = 1; node <= g_copiedNodeCount; ++node) {
    JvsNodeIo& io = g_nodeIo[node];
    const JvsNodeLayout layout = JvsLayoutOf(io.info);
    JvsQueueCommand(node, nullptr, 0);
    const uint8_t switches[] = {0x20, static_cast<uint8_t>(layout.players), static_cast<uint8_t>(layout.bytesPerPlayer)};
    JvsQueueCommand(node, switches, sizeof switches);
    if (layout.outputBytes > 0) {
      uint8_t outputs[2 + 4] = {0x32, static_cast<uint8_t>(layout.outputBytes)};
      std::memcpy(outputs + 2, io.outputs, static_cast<size_t>(layout.outputBytes));
      JvsQueueCommand(node, outputs, 2 + layout.outputBytes);
    }
    // Decrements only in a frame of a shape of its own (kto_io_jvs.h): after a certain
    // answer to a frame without any, which gave the count they are measured against.
    const bool decrementsMayGo = io.lastPass == kJvsReplyCertain && !io.sentDecrements;
    io.sentDecrements = false;
    for (int j = 0; j < layout.coinSlots && decrementsMayGo; ++j) {
      const uint16_t decrement = io.pendingDecrement[j].load();
      if (decrement == 0 || io.inDoubt[j] || !io.lastCountKnown[j]) continue;
      const uint8_t subtract[] = {0x30, static_cast<uint8_t>(j + 1), static_cast<uint8_t>(decrement >> 8),
                                  static_cast<uint8_t>(decrement)};
      if (JvsQueueMoneyCommand(node, subtract, sizeof subtract) == 1) io.sentDecrements = true;
    }
    const uint8_t coins[] = {0x21, static_cast<uint8_t>(layout.coinSlots)};
    JvsQueueCommand(node, coins, sizeof coins);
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
  for (int node = g_copiedNodeCount; node >= 1; --node) {
    const JvsNodeIo& io = g_nodeIo[node];
    if (node <= kBoardUnits) {
      std::memcpy(switchRows_[node - 1], io.switchAnswer, kSwitchRowBytes);
      const int coinSlots = JvsLayoutOf(io.info).coinSlots;
      for (int j = 0; j < kCoinSlots; ++j) {
        // A counter whose count is not believed yet gives no reading.
        const bool unknown = j < coinSlots && !io.countKnown[j] && (io.coins[j] & kCoinStatusMask) == 0;
        coinWords_[node - 1][j] = unknown ? kCountUnknown : io.coins[j];
        // The node answers its coin count after the decrement in the same frame, so once
        // the decrement is acknowledged the next readable count taken here is without
        // it. Until then the game reads counts that still hold those coins.
        if (io.pendingDecrement[j].load() == 0 && (coinWords_[node - 1][j] & kCoinStatusMask) == 0) {
          subtracting_[node - 1][j] = 0;
        }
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
  for (int unit = 0; unit < kBoardUnits; ++unit) {
    std::memcpy(g_nodeIo[unit + 1].outputs, outputs_[unit], sizeof outputs_[unit]);
  }
  TakeAnswers();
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
  const uint16_t word = coinWords_[unit][slot];
  return (word & kCoinStatusMask) != 0 ? -1 : word & kCoinCountMask;
}

int KtoIO_JVS::GetCoinStatus(int unit, int slot) {
  if (unit < 0 || unit >= kBoardUnits || slot < 0 || slot >= kCoinSlots) return 4;
  return coinWords_[unit][slot] >> 14;
}

int KtoIO_JVS::SubtractCoins(int unit, int slot, uint16_t count) {
  if (unit < 0 || unit >= kBoardUnits) return 2;
  if (slot < 0 || slot >= kCoinSlots) return 1;
  std::atomic<uint16_t>& pending = g_nodeIo[unit + 1].pendingDecrement[slot];
  // One decrement per counter until the game reads a count without it.
  if (pending.load() != 0 || subtracting_[unit][slot] != 0) return 3;
  pending.store(count);
  subtracting_[unit][slot] = count;
  return 0;
}

int KtoIO_JVS::GetSubtractState(int unit, int slot) {
  if (unit < 0 || unit >= kBoardUnits) return 2;
  if (slot < 0 || slot >= kCoinSlots) return 1;
  return g_nodeIo[unit + 1].pendingDecrement[slot].load() > 0 || subtracting_[unit][slot] != 0 ? 3 : 0;
}

int KtoIO_JVS::GetSubtractingCoins(int unit, int slot) {
  if (unit < 0 || unit >= kBoardUnits || slot < 0 || slot >= kCoinSlots) return -1;
  return subtracting_[unit][slot];
}

int KtoIO_JVS::SendBoardValue(uint16_t value) { return JvsSendBoardValue(value); }

void KtoIO_JVS::SetOutputs(int, uint32_t) {}
