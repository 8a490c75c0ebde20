// The cabinet I/O board over its driver library: IKtoIO where switches, coin counters
// and outputs are 32-bit registers of the driver library (platform/cabio), exchanged
// once per frame, while the board controller and the card readers sit on the JVS
// chain of the serial port (node 0 and the hardware readers, rfid_reader.h). The
// facade creates this board first (kind 0) and falls back to the JVS board only when
// this one cannot be opened.
//
// Also here: the driver wrapper (one driver per program) and this board's JVS reply
// hooks.
//
// Coin decrements are money: SubtractCoins adds to the counter's decrement, which the
// next exchange writes to the counter; a decrement stays until its write succeeded,
// so an exchange that fails takes no coin and loses none. The sum saturates at the
// largest count (0x3FFF), so its negation can never add coins.
//
// Threads: everything on the main thread except kFastIoJvsHooks, which the bus
// thread runs during a cycle; it writes the board controller's configuration word (an
// atomic) and, through the reader, the reader's reply records, which the main thread
// reads only while the bus is idle (jvs_host.h).
#pragma once

#include <cstdint>
#include <string>

#include "cabinet/jvs_frame.h"
#include "cabinet/kto_io.h"
#include "cabinet/rfid_reader.h"

// The register map of the driver library.
enum : uint32_t {
  kFastIoRegister400 = 0x0400,  // read once at open, kept
  kFastIoStatusUnit0 = 0x4000,
  kFastIoStatusUnit1 = 0x4004,
  kFastIoOutputsUnit0 = 0x4100,  // four output registers, then four input registers,
  kFastIoInputsUnit0 = 0x4120,   // then two coin counters, per unit
  kFastIoCoinsUnit0 = 0x4140,
  kFastIoOutputsUnit1 = 0x4180,
  kFastIoInputsUnit1 = 0x41A0,
  kFastIoCoinsUnit1 = 0x41C0,
};

// Board flags of CreateFastIo (the facade passes 0).
enum : uint32_t {
  kFastIoNoChain = 1u << 0,         // no JVS chain: no board controller, no readers on it
  kFastIoSoftwareReader = 1u << 1,  // the software card reader instead of the reader nodes
};

// One unit's registers as the board sees them.
struct FastIoUnitImage {
  uint32_t inputs[4];
  uint32_t outputs[4];
  uint16_t coins[2];       // counter words (count and status bits, as kto_io.h)
  uint16_t decrements[2];  // coins to take off at the next exchange; 0 = none
  // 0x100 status byte 0 not 0, else 0x001; 0x004 status byte 1 not 0; 0x200 once a
  // fresh status was taken; 0 before any. Present: 0x100 and 0x200 both set.
  uint32_t status;
};

inline constexpr uint32_t kFastIoAnswers = 0x100;
inline constexpr uint32_t kFastIoSilent = 0x001;
inline constexpr uint32_t kFastIoSecondCondition = 0x004;
inline constexpr uint32_t kFastIoFresh = 0x200;

inline bool FastIoUnitPresent(const FastIoUnitImage& image) {
  return (image.status & (kFastIoAnswers | kFastIoFresh)) == (kFastIoAnswers | kFastIoFresh);
}

// ---------------------------------------------------------------------------------
// Driver wrapper (main thread)
// ---------------------------------------------------------------------------------

// Loads the library, opens device 1 and reads the status registers. False on any
// failing call, and when the driver is open already (one driver per program).
[[nodiscard]] bool FastIoOpenDriver();
[[nodiscard]] bool FastIoCloseDriver();  // false when the close call failed (the handle is kept)
[[nodiscard]] bool FastIoReadRegister(uint32_t address, uint32_t* value);
[[nodiscard]] bool FastIoWriteRegister(uint32_t address, uint32_t value);
// One exchange of both units' registers, stopping at the first failing call. Each
// decrement written is cleared in its image; one not yet written stays.
[[nodiscard]] bool FastIoExchange(FastIoUnitImage images[2]);
int64_t FastIoGetUnitStatus(int unit);  // the last raw status register; -1 before any
uint32_t FastIoGetLastStatus();         // the status word of the last driver call
uint32_t FastIoGetRegister400();
// Why the driver did not open (for the log and the tests).
const std::string& FastIoLastError();

// The board's JVS reply hooks (bus thread).
extern const JvsReplyHooks kFastIoJvsHooks;

// ---------------------------------------------------------------------------------
// The board
// ---------------------------------------------------------------------------------

class KtoIO_FastIO final : public KtoIO_CardBoard {
 public:
  KtoIO_FastIO(const char* port, uint32_t flags);
  ~KtoIO_FastIO() override;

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
  // The unwritten decrement, and what was written but not yet read back readable.
  int GetSubtractingCoins(int unit, int slot) override;
  int SendBoardValue(uint16_t value) override;
  // Output register 0 of the unit for the next exchange.
  virtual void SetOutputs(int unit, uint32_t value);

  // Coins subtracted from a counter and not yet written to it (0 for a bad unit or
  // slot, and for slots 2 and 3, which this board does not have).
  uint16_t UnwrittenDecrement(int unit, int slot) const;

 private:
  bool HasChain() const { return (flags_ & kFastIoNoChain) == 0; }
  void PollChain();
  void RebuildRow(int unit);

  FastIoUnitImage current_[2] = {};
  FastIoUnitImage pending_[2] = {};
  // Per counter, coins written off the register that no readable counter word taken
  // into current_ shows gone yet (an exchange that failed after the write, or a jam).
  uint16_t unreflected_[2][2] = {};
  bool busStarted_ = false;
  bool driverOpen_ = false;
  uint32_t flags_;
  std::string port_;
  uint8_t switchRows_[kBoardUnits][kSwitchRowBytes] = {};
  bool exchangeNeeded_ = false;
  bool polled_ = false;
  uint32_t switchWords_[4] = {};
  int config_ = -1;
};
