// The cabinet I/O board over its driver library; see kto_io_fastio.h.
//
// Index
//   driver wrapper (open, close, registers, the exchange)
//   reply hooks (bus thread)
//   KtoIO_FastIO
#include "cabinet/kto_io_fastio.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "cabinet/jvs_host.h"
#include "cabinet/kto_io_jvs.h"
#include "platform/cabio/cabio.h"
#include "platform/log.h"

// =================================================================================
// Driver wrapper
// =================================================================================

namespace {

struct FastIoDriver {
  plat::cabio::DriverLibrary library;
  uint32_t handle = 0;  // 0: none
  bool open = false;
  uint32_t lastStatus = 0;
  uint32_t register400 = 0;
  int64_t rawStatus[2] = {-1, -1};
  uint32_t cachedSummary[2] = {};
  std::string lastError;
};

// Never destroyed: the facade singleton closes the board from its own destructor at
// program exit, which may run after function-local statics made later are gone.
FastIoDriver& Driver() {
  static FastIoDriver* driver = new FastIoDriver;
  return *driver;
}

// Written by the reply hooks on the bus thread; -1 until the board controller answered.
std::atomic<int32_t> g_config{-1};
std::atomic<KtoIO_FastIO*> g_currentFastIo{nullptr};

constexpr uint32_t kStatusRegisters[2] = {kFastIoStatusUnit0, kFastIoStatusUnit1};
constexpr uint32_t kInputRegisters[2] = {kFastIoInputsUnit0, kFastIoInputsUnit1};
constexpr uint32_t kOutputRegisters[2] = {kFastIoOutputsUnit0, kFastIoOutputsUnit1};
constexpr uint32_t kCoinRegisters[2] = {kFastIoCoinsUnit0, kFastIoCoinsUnit1};
constexpr uint16_t kLargestDecrement = kCoinCountMask;

bool Fail(const std::string& why) {
  Driver().lastError = why;
  plat::DebugLog("cabio: %s\n", why.c_str());
  return false;
}

// A close the driver refused keeps its handle, and with it the one driver of the
// program: no later open succeeds. Nothing more can be done than say so.
void CloseDriverOrSay() {
  if (!FastIoCloseDriver())
    plat::DebugLog("cabio: the driver refused its close (status 0x%x)\n", FastIoGetLastStatus());
}

// The unit's status register: a fresh status (byte 2 above 2) is acknowledged by
// writing 0 and summed up; otherwise the summary of the last fresh one stands.
bool ExchangeStatus(int unit, FastIoUnitImage& image) {
  FastIoDriver& driver = Driver();
  uint32_t raw = 0;
  if (!FastIoReadRegister(kStatusRegisters[unit], &raw)) return false;
  driver.rawStatus[unit] = raw;
  if (((raw >> 16) & 0xFF) > 2) {
    if (!FastIoWriteRegister(kStatusRegisters[unit], 0)) return false;
    driver.cachedSummary[unit] = ((raw & 0xFF) != 0 ? kFastIoAnswers : kFastIoSilent) |
                                 ((raw >> 8 & 0xFF) != 0 ? kFastIoSecondCondition : 0) | kFastIoFresh;
  }
  image.status = driver.cachedSummary[unit];
  return true;
}

// One coin counter: its decrement written (negated) and cleared once written, then
// the counter read into the coin word.
bool ExchangeCounter(uint32_t address, uint16_t& decrement, uint16_t& coin) {
  if (decrement != 0) {
    // The register takes a signed change; the decrement never reaches the sign bit.
    const int32_t change = -static_cast<int32_t>(static_cast<int16_t>(decrement));
    if (!FastIoWriteRegister(address, static_cast<uint32_t>(change))) return false;
    decrement = 0;
  }
  uint32_t value = 0;
  if (!FastIoReadRegister(address, &value)) return false;
  const uint32_t count = std::min<uint32_t>(value & 0x7FFFFFFF, kCoinCountMask);
  const uint32_t jam = (value & 0x80000000u) != 0 ? uint32_t{kCoinJam} : 0;
  coin = static_cast<uint16_t>(jam | count);
  return true;
}

}  // namespace

bool FastIoOpenDriver() {
  FastIoDriver& driver = Driver();
  if (driver.handle != 0) return Fail("the driver is open already");
  driver.open = false;
  std::string error;
  if (!driver.library.Load(&error)) return Fail(error);
  uint32_t handle = 0;
  if (driver.library.Open(1, &handle, &driver.lastStatus) != 0 || handle == 0) {
    driver.library.Unload();
    return Fail("open failed");
  }
  driver.handle = handle;
  driver.rawStatus[0] = driver.rawStatus[1] = -1;
  uint32_t raw[2] = {};
  if (!FastIoReadRegister(kFastIoRegister400, &driver.register400) ||
      !FastIoReadRegister(kFastIoStatusUnit0, &raw[0]) || !FastIoReadRegister(kFastIoStatusUnit1, &raw[1])) {
    CloseDriverOrSay();
    return Fail("the first reads failed");
  }
  driver.rawStatus[0] = raw[0];
  driver.rawStatus[1] = raw[1];
  driver.cachedSummary[0] = driver.cachedSummary[1] = 0;
  driver.open = true;
  driver.lastError.clear();
  return true;
}

bool FastIoCloseDriver() {
  FastIoDriver& driver = Driver();
  if (driver.handle != 0) {
    if (driver.library.Close(driver.handle, &driver.lastStatus) != 0) return false;
    driver.handle = 0;
    driver.library.Unload();
  }
  driver.open = false;
  return true;
}

bool FastIoReadRegister(uint32_t address, uint32_t* value) {
  FastIoDriver& driver = Driver();
  return driver.handle != 0 && driver.library.Read(driver.handle, address, value, &driver.lastStatus) == 0;
}

bool FastIoWriteRegister(uint32_t address, uint32_t value) {
  FastIoDriver& driver = Driver();
  return driver.handle != 0 && driver.library.Write(driver.handle, address, value, &driver.lastStatus) == 0;
}

// Fixed order: both status registers, unit 0's inputs then unit 1's, the outputs the
// same way, then each counter (decrement, read) 0x4140, 0x4144, 0x41C0, 0x41C4.
bool FastIoExchange(FastIoUnitImage images[2]) {
  if (!Driver().open) return false;
  for (int unit = 0; unit < 2; ++unit) {
    if (!ExchangeStatus(unit, images[unit])) return false;
  }
  for (int unit = 0; unit < 2; ++unit) {
    for (uint32_t i = 0; i < 4; ++i) {
      if (!FastIoReadRegister(kInputRegisters[unit] + 4 * i, &images[unit].inputs[i])) return false;
    }
  }
  for (int unit = 0; unit < 2; ++unit) {
    for (uint32_t i = 0; i < 4; ++i) {
      if (!FastIoWriteRegister(kOutputRegisters[unit] + 4 * i, images[unit].outputs[i])) return false;
    }
  }
  for (int unit = 0; unit < 2; ++unit) {
    for (uint32_t k = 0; k < 2; ++k) {
      if (!ExchangeCounter(kCoinRegisters[unit] + 4 * k, images[unit].decrements[k], images[unit].coins[k])) {
        return false;
      }
    }
  }
  return true;
}

int64_t FastIoGetUnitStatus(int unit) { return unit == 0 || unit == 1 ? Driver().rawStatus[unit] : -1; }
uint32_t FastIoGetLastStatus() { return Driver().lastStatus; }
uint32_t FastIoGetRegister400() { return Driver().register400; }
const std::string& FastIoLastError() { return Driver().lastError; }

// =================================================================================
// Reply hooks
// =================================================================================

namespace {

// The answer to one command, sized, and stored when store: node 0's configuration value,
// a reader node's answer through the board's reader.
int Answer(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining, bool store) {
  KtoIO_FastIO* board = g_currentFastIo.load();
  if (board == nullptr) return 1;
  if (commandLength < 1 || remaining < 1) return -1;
  if (reply[0] != 1) return 1;
  if (node == 0) {
    const int used = JvsBoardControllerAnswerSize(command[0], remaining);
    if (command[0] == 0x01 && used == 3 && store) g_config.store(reply[1]);
    return used;
  }
  RFIDReader* reader = board->Reader();
  if (reader == nullptr) return 1;
  return store ? reader->TakeJvsReply(node, command, commandLength, reply + 1, remaining - 1)
               : reader->SizeJvsReply(node, command, commandLength, reply + 1, remaining - 1);
}

int AnswerSize(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
  return Answer(node, command, commandLength, reply, remaining, false);
}

int TakeAnswer(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
  return Answer(node, command, commandLength, reply, remaining, true);
}

// Nothing to settle or hold back: readers only read, and this board sends no money frame.
// Without a board a command is passed over (1), as the size and take hooks pass it.
void AnswerLost(int, const uint8_t*, int) {}

bool MoneyMayGo(int, const uint8_t*, int) { return g_currentFastIo.load() == nullptr; }

int LateAnswer(int, const uint8_t*, int, const uint8_t*, int) { return g_currentFastIo.load() == nullptr ? 1 : 0; }

}  // namespace

const JvsReplyHooks kFastIoJvsHooks = {
    .size = AnswerSize,
    .take = TakeAnswer,
    .lost = AnswerLost,
    .mayGo = MoneyMayGo,
    .late = LateAnswer,
};

// =================================================================================
// KtoIO_FastIO
// =================================================================================

namespace {

// Input register 0 to the JVS switch row: the register bit of each row bit.
struct SwitchBit {
  uint8_t bit, byte, mask;
};
constexpr SwitchBit kSwitchBits[] = {
    {6, 0, 0x80},  {7, 0, 0x40},                                                // test, tilt
    {4, 1, 0x80},  {2, 1, 0x40},  {8, 1, 0x20},  {10, 1, 0x10}, {12, 1, 0x08},  // player 1
    {14, 1, 0x04}, {16, 1, 0x02}, {18, 1, 0x01}, {20, 2, 0x80}, {22, 2, 0x40},
    {24, 2, 0x20}, {26, 2, 0x10}, {28, 2, 0x08}, {30, 2, 0x04}, {5, 3, 0x80},
    {3, 3, 0x40},  {9, 3, 0x20},  {11, 3, 0x10}, {13, 3, 0x08},  // player 2
    {15, 3, 0x04}, {17, 3, 0x02}, {19, 3, 0x01}, {21, 4, 0x80}, {23, 4, 0x40},
    {25, 4, 0x20}, {27, 4, 0x10}, {29, 4, 0x08}, {31, 4, 0x04},
};
static_assert(std::size(kSwitchBits) == 30);

bool ValidUnit(int unit) { return unit == 0 || unit == 1; }
bool ValidSlot(int slot) { return slot >= 0 && slot <= 3; }

}  // namespace

KtoIoPtr CreateFastIo(const char* port, uint32_t flags) {
  auto* board = new KtoIO_FastIO(port, flags);
  // A board whose bus runs keeps the hooks; the new one takes them when it opens.
  KtoIO_FastIO* none = nullptr;
  g_currentFastIo.compare_exchange_strong(none, board);
  return KtoIoPtr(board);
}

KtoIO_FastIO::KtoIO_FastIO(const char* port, uint32_t flags) : flags_(flags), port_(port != nullptr ? port : "") {}

KtoIO_FastIO::~KtoIO_FastIO() {
  KtoIO_FastIO* self = this;
  g_currentFastIo.compare_exchange_strong(self, nullptr);
}

int KtoIO_FastIO::Open() {
  exchangeNeeded_ = true;
  polled_ = false;
  if (!FastIoOpenDriver()) return 6;  // one driver per program: another board's stays
  g_currentFastIo.store(this);
  g_config.store(-1);
  if ((flags_ & kFastIoSoftwareReader) != 0) {
    auto reader = std::make_unique<RFIDReaderSW>();
    reader->Connect();  // without its pipe every card operation ends with result 1
    SetReader(std::move(reader));
  } else {
    SetReader(std::make_unique<RFIDReaderHW>());
  }
  if (HasChain()) {
    if (JvsStart(port_.c_str(), &kFastIoJvsHooks) != 1) {
      CloseDriverOrSay();
      SetReader(nullptr);
      return 6;
    }
    busStarted_ = true;
  }
  driverOpen_ = true;
  return 0;
}

int KtoIO_FastIO::Close() {
  if (driverOpen_) {
    CloseDriverOrSay();
    driverOpen_ = false;
  }
  if (busStarted_) {
    busStarted_ = false;
    JvsStop();
    return 0;  // the reader stays until the board is deleted
  }
  SetReader(nullptr);
  return 1;
}

void KtoIO_FastIO::Release() {
  Close();  // the bus thread has ended: the hooks no longer reach this board
  delete this;
}

int KtoIO_FastIO::GetState() {
  if (!driverOpen_) return -1;
  if (!polled_) return 0;
  if (!FastIoUnitPresent(current_[0])) return -1;
  int bus = kJvsIdle;
  if (HasChain()) {
    bus = JvsGetState();
    if (bus == kJvsStarting) return 0;
    if (bus < kJvsIdle || bus > kJvsExchanging) return -1;
  }
  if (!exchangeNeeded_) return 1;
  // Once after Open: the first board controller query (queues are the main thread's
  // only while the bus is idle), and one exchange that only wakes the registers.
  if (HasChain() && bus == kJvsIdle) {
    JvsQueueBoardQuery();
    JvsRequestSend();
  }
  FastIoUnitImage zeroed[2] = {};
  // Nothing to write and nothing read is used: a failing board shows in the next poll's exchange.
  (void)FastIoExchange(zeroed);
  exchangeNeeded_ = false;
  return 0;
}

int KtoIO_FastIO::GetBoardCount() {
  if (!FastIoUnitPresent(current_[0])) return 0;
  return FastIoUnitPresent(current_[1]) ? 2 : 1;
}

int KtoIO_FastIO::GetBoardInfo(int unit, uint32_t out[5]) {
  if (GetState() != 1) return 3;
  if (unit < 0 || unit >= GetBoardCount()) return 2;
  const uint32_t info[5] = {2, 16, 2, 0, 0};
  std::copy(std::begin(info), std::end(info), out);
  return 0;
}

// On frames where the bus is idle: the board controller query, the readers' polls
// (which queue their nodes' questions) and the next cycle.
void KtoIO_FastIO::PollChain() {
  const int bus = JvsGetState();
  if (bus == kJvsIdle) {
    JvsQueueBoardQuery();
    const int readers = std::min(JvsGetNodeCount(), static_cast<int>(kCardPlayers));
    for (int player = 0; player < readers; ++player) PollReader(player);
    JvsRequestSend();
    config_ = g_config.load();
  } else if (bus < 0) {
    // No cycle will come to finish what is pending: end it now, or it would refuse
    // every later start and finish.
    FailCardOperations();
  }
}

void KtoIO_FastIO::RebuildRow(int unit) {
  uint8_t* row = switchRows_[unit];
  std::memset(row, 0, kSwitchRowBytes);
  const uint32_t inputs = current_[unit].inputs[0];
  for (const SwitchBit& sw : kSwitchBits) {
    if ((inputs >> sw.bit & 1) != 0) row[sw.byte] |= sw.mask;
  }
  switchWords_[2 * unit] = static_cast<uint32_t>(row[1] << 8 | row[2]);
  switchWords_[2 * unit + 1] = static_cast<uint32_t>(row[3] << 8 | row[4]);
}

int KtoIO_FastIO::Update() {
  polled_ = true;
  if (HasChain()) {
    PollChain();
  } else {
    for (int player = 0; player < kCardPlayers; ++player) PollReader(player);
  }
  FastIoUnitImage images[2];
  std::memcpy(images, pending_, sizeof images);
  const bool exchanged = FastIoExchange(images);
  // What was written is off the counters; what was not waits for the next exchange.
  // What was written counts as still being subtracted until a readable counter word
  // read after the write is in the current image.
  for (int unit = 0; unit < 2; ++unit) {
    for (int k = 0; k < 2; ++k) {
      const int written = pending_[unit].decrements[k] - images[unit].decrements[k];
      const bool readable = exchanged && (images[unit].coins[k] & kCoinStatusMask) == 0;
      unreflected_[unit][k] = readable ? 0 : static_cast<uint16_t>(std::min(unreflected_[unit][k] + written, 0x3FFF));
    }
    std::memcpy(pending_[unit].decrements, images[unit].decrements, sizeof images[unit].decrements);
  }
  if (!exchanged) return 6;  // the current image, rows and words stay as they were
  std::memcpy(current_, images, sizeof current_);
  for (int unit = 0; unit < 2; ++unit) {
    if (FastIoUnitPresent(current_[unit])) RebuildRow(unit);
  }
  return 0;
}

int KtoIO_FastIO::GetSwitches(int row, uint8_t out[kSwitchRowBytes]) {
  if (!ValidUnit(row)) return 2;
  std::memcpy(out, switchRows_[row], kSwitchRowBytes);
  return 0;
}

int KtoIO_FastIO::GetAnalog(int index) { return index >= 0 && index < 4 ? static_cast<int>(switchWords_[index]) : 0; }

int KtoIO_FastIO::GetCoinCount(int unit, int slot) {
  if (!ValidUnit(unit) || !ValidSlot(slot)) return -1;
  if (slot >= 2) return 0;  // this board has two counters per unit
  const uint16_t word = current_[unit].coins[slot];
  return (word & kCoinStatusMask) != 0 ? -1 : word & kCoinCountMask;
}

int KtoIO_FastIO::GetCoinStatus(int unit, int slot) {
  if (!ValidUnit(unit) || !ValidSlot(slot)) return 4;
  return slot >= 2 ? 0 : current_[unit].coins[slot] >> 14;
}

int KtoIO_FastIO::SubtractCoins(int unit, int slot, uint16_t count) {
  if (unit < 0 || unit >= kBoardUnits) return 2;
  if (!ValidSlot(slot)) return 1;
  if (slot >= 2) return 0;
  uint16_t& decrement = pending_[unit].decrements[slot];
  decrement = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{decrement} + count, kLargestDecrement));
  return 0;
}

int KtoIO_FastIO::GetSubtractState(int unit, int slot) {
  if (unit < 0 || unit >= kBoardUnits) return 2;
  return ValidSlot(slot) ? 0 : 1;
}

int KtoIO_FastIO::GetSubtractingCoins(int unit, int slot) {
  if (!ValidUnit(unit) || !ValidSlot(slot)) return -1;
  if (slot >= 2) return 0;
  return pending_[unit].decrements[slot] + unreflected_[unit][slot];
}

uint16_t KtoIO_FastIO::UnwrittenDecrement(int unit, int slot) const {
  return ValidUnit(unit) && (slot == 0 || slot == 1) ? pending_[unit].decrements[slot] : 0;
}

int KtoIO_FastIO::SendBoardValue(uint16_t value) { return JvsSendBoardValue(value); }

void KtoIO_FastIO::SetOutputs(int unit, uint32_t value) {
  if (ValidUnit(unit)) pending_[unit].outputs[0] = value;
}
