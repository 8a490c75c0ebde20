// The JVS I/O board: IKtoIO with everything on the JVS chain of one serial port. The
// I/O nodes give switches and coin counters and take coin decrements; the board
// controller at node 0 gives the configuration value; the card readers are the
// software card reader's (rfid_reader.h). Also the per-node I/O records
// that the bus thread fills through this board's reply hook, and the building of one
// poll cycle.
//
// Threads: the board object and the module operations belong to the main thread; the
// reply hook runs on the bus thread. The node records change hands through the bus
// state (jvs_host.h): the main thread reads and refills them only while the bus is
// idle, the hook writes them only during a cycle. The pending decrements are the one
// field both sides write at any time (set by the main thread, cleared by the hook).
//
// Coin decrements are money, so each is carried out exactly once, and every coin the
// node counts is booked exactly once (but for the one case the counts cannot tell,
// below, which costs at most one coin):
// - A decrement goes out only in a money frame (jvs_host.h) whose answer has a shape of
//   its own: after a certain answer to a frame without decrements, and never in two
//   frames in a row, so that its answer differs in length from the node's answers
//   before and after it and no late or repeated answer of theirs can pass for it.
// - It stays pending until a certain answer to its frame acknowledges it (taken) or
//   refuses it (not taken, it goes out again), or the host shows that the node never
//   heard the frame (kJvsReplyNotHeard: not taken, it goes out again).
// - When its fate is unknown (no answer that fits came) it is in doubt and is not sent
//   again until the counts settle it. Its base is the count of the last certain answer
//   before its frame; the first certain count after the frame decides, once the next
//   certain count is the same (a stale or misread answer is not repeated by the next
//   one; when a coin arrives between the two, the newer count waits for its repeat).
//   The window between the counts before and after is a few cycles, and a coin
//   mechanism counts at most one coin in 100 ms, so at most one coin can have arrived
//   in it. A count below the base: taken (coins counted meanwhile show as the rise
//   above base minus the decrement, and are booked as usual). A count at or above it:
//   not taken; it is sent again, and the rise above the base is booked. The one case
//   the counts cannot tell apart is a decrement of one coin taken while one coin
//   arrived (the count back at its base, as for a frame the node never heard): it is
//   settled as not taken, since a frame lost on its way is far likelier than a coin
//   landing in those few milliseconds, and the rare wrong guess costs at most that one
//   coin (neither booked nor credited), never books one that was not inserted. Every
//   settlement by counts is written to the diagnostic log with its counts.
// - Counts are believed only from certain answers. A count held back on the line and
//   arriving after a decrement took the count down would read as a coin, so for a
//   second after a decrement of the counter went out (or was settled) a rise is
//   believed only once the next certain count bears it out; so is, at any time, a
//   rise by more than a node counts in one cycle, a fall that no decrement explains
//   (by a lower count), and the first count of a counter. Until a counter's count is
//   believed, it reads as busy (no reading), so the coin state takes no baseline from
//   it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "cabinet/jvs_host.h"
#include "cabinet/kto_io.h"
#include "cabinet/rfid_reader.h"

// One node's I/O as this board sees it.
struct JvsNodeIo {
  JvsNodeInfo info;            // copied once the bus is idle the first time
  uint8_t switchAnswer[17];    // system byte, then player bytes; node 0: config, 2nd byte
  uint16_t coins[kCoinSlots];  // counter words, slot 1 first
  // Coins asked to be subtracted and not yet known to be out of the count; 0 = none.
  std::atomic<uint16_t> pendingDecrement[kCoinSlots];
  // The count of the last certain answer (its status bits clear): a decrement's base.
  bool lastCountKnown[kCoinSlots];
  uint16_t lastCount[kCoinSlots];
  std::chrono::steady_clock::time_point lastCountAt[kCoinSlots];
  // A pending decrement whose frame lost its answer: the count it is measured against,
  // when that count was read, and the first certain count after it (awaiting the next).
  bool inDoubt[kCoinSlots];
  uint16_t doubtBase[kCoinSlots];
  std::chrono::steady_clock::time_point doubtBaseAt[kCoinSlots];
  bool hasSettleCount[kCoinSlots];
  uint16_t settleCount[kCoinSlots];
  // When a frame with a decrement of the counter last went out, or one was settled.
  std::chrono::steady_clock::time_point decrementAt[kCoinSlots];
  // The count believed is coins[] (with the last status bits); a count that awaits the
  // next certain count to bear it out is the candidate.
  bool countKnown[kCoinSlots];
  bool hasCandidate[kCoinSlots];
  uint16_t candidate[kCoinSlots];
  uint8_t outputs[4];
  // The last cycle that addressed the node: how its answer was taken, and whether its
  // frame carried decrements. -1: no answer yet.
  int lastPass;
  bool sentDecrements;
};

// What a node's feature report allows, clamped to what the records hold.
struct JvsNodeLayout {
  int players;         // switch players
  int bytesPerPlayer;  // (switches per player + 7) / 8
  int coinSlots;       // at most 4
  int outputBytes;     // at most 4 (32 outputs)
};
JvsNodeLayout JvsLayoutOf(const JvsNodeInfo& info);

int JvsIoStart(const char* port);  // the bus with this board's hook; 1 started
void JvsIoStop();
int JvsIoRefresh();                 // the bus state; copies the node records once
JvsNodeIo* JvsGetNodeIo(int node);  // node 0..31, else null
int JvsIoCopiedNodeCount();
void JvsBuildCycle();       // queues one poll cycle and requests it (bus idle only)
void JvsQueueBoardQuery();  // node 0's queue becomes the board controller query {01 02}
int JvsIoReplyHook(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining,
                   JvsReplyPass pass);
// The bytes the board controller's answer to a command takes, its report byte included
// (the report being 1): 3 for the query 0x01, 1 or 2 for the others up to 0x08; -1
// above 0x08, or when fewer bytes remain.
int JvsBoardControllerAnswerSize(uint8_t command, int remaining);
// Clears every node record (also done by JvsIoStart).
void JvsIoClearRecords();

class KtoIO_JVS final : public KtoIO_CardBoard {
 public:
  explicit KtoIO_JVS(const char* port);
  ~KtoIO_JVS() override;

  int Open() override;
  int Close() override;
  int GetState() override;
  int GetBoardCount() override;
  int GetBoardInfo(int unit, uint32_t out[5]) override;
  int Update() override;
  void Release() override;
  int GetSwitches(int row, uint8_t out[kSwitchRowBytes]) override;
  int GetAnalog(int index) override;
  int GetBoardConfig() override { return config_; }
  int GetCoinCount(int unit, int slot) override;
  int GetCoinStatus(int unit, int slot) override;
  int SubtractCoins(int unit, int slot, uint16_t count) override;
  int GetSubtractState(int unit, int slot) override;
  int GetSubtractingCoins(int unit, int slot) override;
  int SendBoardValue(uint16_t value) override;
  // This board keeps no outputs.
  virtual void SetOutputs(int unit, uint32_t value);

 private:
  void TakeAnswers();

  std::string port_;
  bool busStarted_ = false;  // this board started the bus (and so stops it)
  uint8_t switchRows_[kBoardUnits][kSwitchRowBytes] = {};
  uint16_t coinWords_[kBoardUnits][kCoinSlots] = {};
  // Per counter, the coins of the last accepted decrement until a readable count taken
  // from the node shows them gone (GetSubtractingCoins).
  uint16_t subtracting_[kBoardUnits][kCoinSlots] = {};
  uint8_t outputs_[kBoardUnits][4] = {};
  bool cycleNeeded_ = false;
  uint32_t switchWords_[4] = {};
  int config_ = -1;
};
