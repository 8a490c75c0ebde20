// The abstract cabinet I/O board: the players' and operator's switches, the coin
// counters, a configuration value from the board controller, and one IC-card reader
// per player. The facade (cabinet_io.h) owns exactly one board object and calls it on
// the main thread; nothing else in the game talks to a board directly.
//
// Codes: 0 success; 1 bad slot; 2 bad unit or index; 3 busy, pending or not ready;
// 4 nothing finished or a bad argument; 6 failure. GetState: -1 failed or closed,
// 0 busy, 1 ready. Card results: 0 success, 1 communication failure, 2 card error,
// 3 no card (or none matching the key) within the time-out, 4 cancelled.
//
// Calling order: create, Open, GetState (0 right after Open), then Update and GetState
// until GetState answers 1; from then on one Update per frame with the getters and card
// operations in between, all on one thread; Release at the end.
#pragma once

#include <cstdint>
#include <memory>

// Coin counter word: bits 0 to 13 the count, bits 14 and 15 the status.
enum : uint16_t {
  kCoinCountMask = 0x3FFF,
  kCoinStatusMask = 0xC000,
  kCoinJam = 0x4000,
  kCoinDisconnected = 0x8000,
  kCoinBusy = 0xC000,
};

// Pending card operations and card results.
enum : uint32_t {
  kCardOpNone = 0,
  kCardOpDetect = 1,
  kCardOpRead = 2,
  kCardOpDetectRead = 3,
};
enum : uint32_t {
  kCardOk = 0,
  kCardCommError = 1,
  kCardError = 2,
  kCardNoCard = 3,
  kCardCancelled = 4,
};

// One player's card-reader record, advanced by the board's card reader once per frame.
struct CardReaderState {
  uint32_t detectDone;       // a detect finished (also on a failed start and a cancel)
  uint32_t readDone;         // a read finished
  uint32_t finishRequested;  // set by CardFinish; the hardware reader clears it
  uint32_t pollCounter;      // polls since the start, or the software reader's delay
  uint8_t key[8];            // the identification a read is for
  uint8_t cardId[8];         // identification from the last detect
  uint32_t cardPresent;      // the last detect found a card
  uint32_t extra;            // handed out with a detect; stays 0
  uint8_t data[16];          // the 16 bytes of the last read
  uint32_t startTime;        // ms, when the operation started (hardware reader)
  uint32_t timeoutMs;
  uint32_t pending;  // kCardOp*
  uint32_t result;   // kCard*
};
static_assert(sizeof(CardReaderState) == 18 * 4);

enum { kCardPlayers = 2, kBoardUnits = 2, kCoinSlots = 4, kSwitchRowBytes = 16 };

class IKtoIO {
 public:
  virtual ~IKtoIO() = default;  // does not close the board; Release does

  virtual int Open() = 0;  // 0 opened, 6 failure
  virtual int Close() = 0;
  virtual int GetState() = 0;       // -1, 0, 1
  virtual int GetBoardCount() = 0;  // units (JVS: nodes) found
  // Players, switches per player, coin slots, analog channels, analog bits.
  virtual int GetBoardInfo(int unit, uint32_t out[5]) = 0;             // 3 not ready, 2 no unit, 0
  virtual int Update() = 0;                                            // 0 one exchange done, 6 failure
  virtual void Release() = 0;                                          // Close, then deletes the object
  virtual int GetSwitches(int row, uint8_t out[kSwitchRowBytes]) = 0;  // 2 bad row, 0
  // Not an analog input: player k's two switch bytes as one word, first byte high.
  virtual int GetAnalog(int index) = 0;
  virtual int GetBoardConfig() = 0;                                   // -1 until the board controller answered
  virtual int GetCoinCount(int unit, int slot) = 0;                   // count, -1 on status or bad unit/slot
  virtual int GetCoinStatus(int unit, int slot) = 0;                  // 0 ok, 1 jam, 2 disconnected, 3 busy, 4 bad
  virtual int SubtractCoins(int unit, int slot, uint16_t count) = 0;  // 0, 1, 2, 3 pending
  virtual int GetSubtractState(int unit, int slot) = 0;               // 0, 3 pending, 1, 2
  // Coins asked to be subtracted that the count GetCoinCount reports still holds: they
  // leave this number in the same Update that takes them out of the count, so the
  // count minus this number is always the coins left. -1 for a bad unit or slot.
  virtual int GetSubtractingCoins(int unit, int slot) = 0;
  virtual int SendBoardValue(uint16_t value) = 0;  // 1 sent, 0 failure; blocks ~2 s

  // Card operations; a player index other than 0 or 1 is refused with 4.
  virtual int GetReaderBusy(int player) = 0;  // the pending operation
  virtual int GetReaderResult(int player) = 0;
  virtual int CardStartDetect(int player, uint32_t timeoutMs) = 0;  // 0, 3 pending
  // Identification low word, high word, present flag, extra word. 4, 3 or 0.
  virtual int CardGetDetectResult(int player, uint32_t out[4]) = 0;
  virtual int CardStartRead(int player, const uint8_t key[8], uint32_t timeoutMs) = 0;
  virtual int CardGetReadResult(int player, uint32_t out[4]) = 0;  // the 16 data bytes
  virtual int CardStartDetectRead(int player, uint32_t timeoutMs) = 0;
  virtual int CardFinish(int player) = 0;  // 3 pending, 0
  virtual int CardCancel(int player) = 0;  // 4 nothing pending, 0
};

// Owning pointer to a board: destroying it releases the board (Close, then delete).
struct KtoIoReleaser {
  void operator()(IKtoIO* board) const { board->Release(); }
};
using KtoIoPtr = std::unique_ptr<IKtoIO, KtoIoReleaser>;

// The cabinet I/O board over its driver library, with its card readers on the JVS chain
// of the port ("COM2"); flags in kto_io_fastio.h (the facade passes 0). It becomes the
// board that the chain's reply hooks serve.
KtoIoPtr CreateFastIo(const char* port, uint32_t flags);
// The JVS board on a serial port ("COM2"); the board keeps its own copy of the name.
KtoIoPtr CreateJvsIo(const char* port);
