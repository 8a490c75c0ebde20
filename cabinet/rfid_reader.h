// The IC-card readers. A board object owns one reader that serves both players and
// advances each player's CardReaderState once per frame:
//   RFIDReaderHW  reader hardware on the JVS chain: player p's reader is JVS node
//                 (number of nodes - p); its answers arrive through the board's reply
//                 hook on the bus thread and are evaluated in Poll on the main thread;
//   RFIDReaderSW  the software card reader, a local pipe server answering detect and
//                 read requests; each exchange is made in Poll, bounded in time.
// A detect yields an 8-byte card identification; a read keyed with it yields the 16
// data bytes that are the card number.
//
// KtoIO_CardBoard holds a board's reader and the two players' records and carries out
// the card operations of both boards.
//
// Threads: main thread, except RFIDReader::SizeJvsReply and TakeJvsReply, which the JVS
// bus thread calls during a cycle; Poll reads what it stored only while the bus is idle (jvs_host.h).
#pragma once

#include <cstdint>
#include <memory>

#include "cabinet/jvs_frame.h"
#include "cabinet/jvs_host.h"
#include "cabinet/kto_io.h"
#include "platform/win/pipe/byte_pipe.h"

// ---------------------------------------------------------------------------------
// Clocks
// ---------------------------------------------------------------------------------

// The clocks the readers read, in milliseconds: the system tick count (the software
// reader's start delay) and the multimedia timer (the hardware reader's time-out).
// Tests set their own.
struct CardReaderClocks {
  uint32_t (*tickCount)();
  uint32_t (*timerMs)();
};
void SetCardReaderClocks(const CardReaderClocks& clocks);
CardReaderClocks DefaultCardReaderClocks();
uint32_t CardTickCount();
uint32_t CardTimerMs();

// The bound of one exchange of the software reader, in milliseconds
// (RFIDReaderSW::kExchangeMs unless set). Tests lengthen it where a card peer process
// must answer on a busy machine.
void SetCardExchangeMs(uint32_t ms);
uint32_t CardExchangeMs();

// ---------------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------------

// The one cancel body for every reader: 4 when nothing is pending; else the operation
// ends with result 4 and the detect counts as done (0).
inline int CancelCardOperation(CardReaderState& state) {
  if (state.pending == kCardOpNone) return 4;
  state.pending = kCardOpNone;
  state.detectDone = 1;
  state.result = kCardCancelled;
  return 0;
}

class RFIDReader {
 public:
  virtual ~RFIDReader() = default;
  // Advances the player's pending operation.
  virtual void Poll(int player, CardReaderState& state) = 0;
  // 3 when an operation is pending, else 0 (started, or failed at once with result 1).
  virtual int StartDetect(CardReaderState& state, uint32_t timeoutMs) = 0;
  virtual int StartRead(CardReaderState& state, const uint8_t key[8], uint32_t timeoutMs) = 0;
  virtual int StartDetectRead(CardReaderState& state, uint32_t timeoutMs) = 0;
  virtual int Cancel(CardReaderState& state) { return CancelCardOperation(state); }
  // A reader node's answer to one command (bus thread): reply points after the
  // command's report byte, remaining counts the bytes from there. Answers the bytes
  // the command used, its report byte included; negative when the answer is cut short
  // or the command unknown. SizeJvsReply stores nothing; TakeJvsReply, handed the
  // node's certain answer, stores what it brings.
  virtual int SizeJvsReply(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) = 0;
  virtual int TakeJvsReply(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) = 0;
};

class RFIDReaderHW final : public RFIDReader {
 public:
  // What the reader node told in the last exchange, per player. Each poll empties
  // status and card answer before it asks again, so that what a cycle does not bring
  // (an answer lost, cut or not carried out) reads as nothing, never as an earlier
  // exchange's answer.
  struct ReplyRecord {
    uint32_t status;     // answer to 0x26: 0x10 a card, 0x20 an error
    uint8_t card[24];    // answer to 0x61: bytes 8 to 23 the card data (first 8: the id)
    uint32_t light;      // the output value last sent with 0x32
    uint32_t cardWhole;  // 1 when the card answer above came whole in the last exchange
  };

  // nodeCount: the JVS nodes on the chain (tests of the reply hooks give their own).
  explicit RFIDReaderHW(int (*nodeCount)() = JvsGetNodeCount) : nodeCount_(nodeCount) {}

  void Poll(int player, CardReaderState& state) override;
  int StartDetect(CardReaderState& state, uint32_t timeoutMs) override;
  int StartRead(CardReaderState& state, const uint8_t key[8], uint32_t timeoutMs) override;
  int StartDetectRead(CardReaderState& state, uint32_t timeoutMs) override;
  int SizeJvsReply(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) override;
  int TakeJvsReply(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) override;

  // The player's reader node, or 0 when the chain has none for the player.
  int NodeOf(int player) const;
  const ReplyRecord& Record(int player) const { return records_[player & 1]; }

 private:
  int Start(CardReaderState& state, uint32_t operation, uint32_t timeoutMs);
  void Evaluate(CardReaderState& state, const ReplyRecord& record);
  // Sizes the answer; stores it in record when one is given.
  static int Answer(const uint8_t* command, int commandLength, const uint8_t* reply, int remaining, ReplyRecord* record);

  int (*nodeCount_)();
  ReplyRecord records_[kCardPlayers] = {};
};

class RFIDReaderSW final : public RFIDReader {
 public:
  static constexpr const char* kPipeName = "\\\\.\\pipe\\ED1A8B17-4606-47f2-AE0C-CF29207A7F7E";
  static constexpr uint32_t kConnectMs = 500;   // at the board's Open
  static constexpr uint32_t kExchangeMs = 100;  // one request and its answer (the default)

  // Connects to the card reader's pipe, once: a reader that is not connected, or has
  // lost its link, fails every exchange with result 1 and never connects again.
  bool Connect();
  bool IsConnected() const { return pipe_.IsOpen(); }

  void Poll(int player, CardReaderState& state) override;
  int StartDetect(CardReaderState& state, uint32_t timeoutMs) override;
  int StartRead(CardReaderState& state, const uint8_t key[8], uint32_t timeoutMs) override;
  int StartDetectRead(CardReaderState& state, uint32_t timeoutMs) override;
  int SizeJvsReply(int, const uint8_t*, int, const uint8_t*, int) override { return 1; }
  int TakeJvsReply(int, const uint8_t*, int, const uint8_t*, int) override { return 1; }

 private:
  int Start(CardReaderState& state, uint32_t operation, uint32_t timeoutMs);
  void Detect(int player, CardReaderState& state);
  void Read(int player, CardReaderState& state);
  bool Exchange(const uint8_t* request, uint32_t requestSize, uint8_t* answer, uint32_t answerSize);

  plat::pipe::BytePipeClient pipe_;
};

// ---------------------------------------------------------------------------------
// A board's reader and records
// ---------------------------------------------------------------------------------

// What both boards share: the card operations of IKtoIO, carried out on the board's
// reader and the two players' records. A player index other than 0 or 1 is refused
// with 4. Without a reader a start fails at once with result 1.
class KtoIO_CardBoard : public IKtoIO {
 public:
  int GetReaderBusy(int player) override;
  int GetReaderResult(int player) override;
  int CardStartDetect(int player, uint32_t timeoutMs) override;
  int CardGetDetectResult(int player, uint32_t out[4]) override;
  int CardStartRead(int player, const uint8_t key[8], uint32_t timeoutMs) override;
  int CardGetReadResult(int player, uint32_t out[4]) override;
  int CardStartDetectRead(int player, uint32_t timeoutMs) override;
  int CardFinish(int player) override;
  int CardCancel(int player) override;

  RFIDReader* Reader() const { return reader_.get(); }

 protected:
  void SetReader(std::unique_ptr<RFIDReader> reader) { reader_ = std::move(reader); }
  // The reader's poll of a player's record, when there is a reader.
  void PollReader(int player);
  // Ends every pending operation with result 1, as a failed start does, and sets
  // result 1 in both records: the bus that would finish them has failed.
  void FailCardOperations();

 private:
  CardReaderState* CardState(int player) { return player == 0 || player == 1 ? &cardStates_[player] : nullptr; }
  static int FailStart(CardReaderState& state);

  std::unique_ptr<RFIDReader> reader_;
  CardReaderState cardStates_[kCardPlayers] = {};
};
