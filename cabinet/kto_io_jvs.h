// The JVS I/O board: IKtoIO with everything on the JVS chain of one serial port. The
// I/O nodes give switches and coin counters and take coin decrements; the board
// controller at node 0 gives the configuration value; the card readers are the
// software card reader's (rfid_reader.h). Also the per-node I/O records
// that the bus thread fills through this board's reply hooks, and the building of one
// poll cycle.
//
// Threads: the board object and the module operations belong to the main thread; the
// reply hooks run on the bus thread. The node records change hands through the bus
// state (jvs_host.h): the main thread reads and refills them only while the bus is
// idle, the hooks write them only during a cycle. A decrement the game asks for while
// a cycle runs waits in the board until the bus is idle.
//
// Coin decrements are money. Each counter's rule (what is believed, when a decrement
// may go, how one in doubt is settled) is JvsCoinSlot's (jvs_coin_slot.h); this board
// lays out the frames it depends on: a node's read frame, its money frame (one
// decrement and the counts after it) and its recount frame (the counts), each padded
// as the pairing rule needs (jvs_bus_rules.h).
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "cabinet/jvs_bus_rules.h"
#include "cabinet/jvs_coin_slot.h"
#include "cabinet/jvs_host.h"
#include "cabinet/kto_io.h"
#include "cabinet/rfid_reader.h"

// One node's I/O as this board sees it.
struct JvsNodeIo {
  JvsNodeInfo info{};               // copied once the bus is idle the first time
  uint8_t switchAnswer[17] = {};    // system byte, then player bytes; node 0: config, 2nd byte
  JvsCoinSlot coins[kCoinSlots]{};  // slot 1 first
  // The general-purpose outputs written each cycle ({32 ...}). This board drives none, so
  // they stay 0; the command still goes to a node that has outputs, as the cabinet
  // expects them set every cycle.
  uint8_t outputs[4] = {};
  int nextMoneySlot = 0;  // where the round of the slots' decrements goes on
};

// What a node's feature report allows, clamped to what the records hold.
struct JvsNodeLayout {
  int players;         // switch players
  int bytesPerPlayer;  // (switches per player + 7) / 8
  int coinSlots;       // at most 4
  int outputBytes;     // at most 4 (32 outputs)
};
JvsNodeLayout JvsLayoutOf(const JvsNodeInfo& info);

// The answer lengths (status included) that may still be on the line while a cycle
// runs: every shape the answers of the frames that went out in the last kCycles cycles,
// and of those laid out for the cycle itself, can take (JvsAnswerShapes), and the money
// frames' own lengths, which the pairing rule keeps apart (jvs_bus_rules.h).
class JvsAnswerLengths {
 public:
  // The cycles a missed money answer is looked for: one constant for both.
  static constexpr int kCycles = static_cast<int>(kJvsAnswerCycles);
  bool Taken(int length) const;
  // True when a shape of the frame is the length of a money frame kept.
  bool MeetsMoney(const JvsCommandQueue& frame) const;
  // A frame of the cycle that just ended went out: its answers' shapes (and its own
  // length, for a money frame), or one shape.
  void Remember(const JvsCommandQueue& frame, bool money);
  void Remember(int length);
  void RememberMoney(int length);
  // A new cycle is laid out: the ended cycle's lengths join the remembered ones, the
  // oldest are forgotten, and nothing is laid out yet.
  void StartCycle();
  // Laid out for the coming cycle: its answers' shapes (and its own length, for a money
  // frame), or one shape.
  void Plan(const JvsCommandQueue& frame, bool money);
  void Plan(int length);
  void Clear();
  bool operator==(const JvsAnswerLengths&) const = default;

 private:
  static constexpr int kLengths = 256;
  using Set = std::bitset<kLengths>;
  // Lengths of the cycle that just ended, of the kCycles before the coming one (newest
  // first), and of the coming one.
  struct Kept {
    Set ended;
    Set before[kCycles];
    Set planned;
    bool Has(int length) const;
    void StartCycle();
    bool operator==(const Kept&) const = default;
  };
  static void Mark(Set& set, int length);
  static void MarkShapes(Set& set, const JvsCommandQueue& frame);
  Kept shapes_;
  Kept money_;
};

// The lengths (status included) an answer to this frame can have on the line, written
// to out: its own; with one command not carried out or busy (its report byte alone, so
// less that command's data), with every command of one kind so, or with all of them;
// and one or two bytes longer (a repeat of it from a board that grows its repeats by a
// byte, one more at each request). Answers how many, at most kJvsMostShapes; other mixes
// of commands cut short are not among them.
enum : int { kJvsMostShapes = 24 };
int JvsAnswerShapes(const JvsCommandQueue& frame, int (&out)[kJvsMostShapes]);

// A node's frames for one cycle (jvs_host.h).
struct JvsNodeFrames {
  JvsCommandQueue read;
  JvsCommandQueue money;    // empty when no decrement goes
  JvsCommandQueue recount;  // empty with the money frame
};
// Lays out a node's frames: read {20 players bytes} {32 outputs} (when it has outputs)
// {21 slots}; money {30 slot amount} {21 slots} when amount is not 0; recount {21 slots}.
// Each is padded ({21 01}, {20 01 bytes}) as the pairing rule needs (jvs_bus_rules.h:
// its length not taken, none of its shapes a money length kept), and planned in lengths.
// A frame for which no length is free (a node without coin slots and switches has no
// pads, and a long chain may use up the lengths a frame can have) is marked quietFirst.
void JvsPlanNodeFrames(const JvsNodeLayout& layout, const uint8_t outputs[4], int slot, uint16_t amount,
                       JvsAnswerLengths& lengths, JvsNodeFrames& frames);
// The answer length (status included) of a frame of these commands, all reports 1.
int JvsAnswerLength(const JvsCommandQueue& queue);
// The lengths of the frames of the cycle that ended which went out (node 0's too) are
// remembered, and a new cycle starts in lengths (main thread, bus idle).
void JvsRememberSentFrames(JvsAnswerLengths& lengths);

int JvsIoStart(const char* port);  // the bus with this board's hooks; 1 started
void JvsIoStop();
int JvsIoRefresh();                 // the bus state; copies the node records once
JvsNodeIo* JvsGetNodeIo(int node);  // node 0..31, else null
int JvsIoCopiedNodeCount();
void JvsBuildCycle();       // queues one poll cycle and requests it (bus idle only)
void JvsQueueBoardQuery();  // node 0's queue becomes the board controller query {01 02}
// This board's reply hooks (bus thread): node 0's answers sized by
// JvsBoardControllerAnswerSize, its query's value stored; the I/O nodes' into their
// records and coin slots.
extern const JvsReplyHooks kJvsIoHooks;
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

 private:
  // What the game sees of one coin counter: the word it reads, and its decrement on the
  // way to the counter (JvsCoinSlot), which the game's coin state follows as a whole.
  struct CounterView {
    // The counter word taken from the last cycle's answers: no reading until the first.
    uint16_t word = JvsCoinSlot::kCountUnknown;
    // A decrement asked for and not yet handed to the counter (it waits while a cycle runs).
    uint16_t requested = 0;
    // The coins of the last accepted decrement until a readable count taken from the node
    // shows them gone (GetSubtractingCoins).
    uint16_t subtracting = 0;
  };

  void TakeAnswers();
  // Hands the decrements asked for to the counters (bus idle).
  void HandOverDecrements();

  std::string port_;
  bool busStarted_ = false;  // this board started the bus (and so stops it)
  uint8_t switchRows_[kBoardUnits][kSwitchRowBytes] = {};
  CounterView counters_[kBoardUnits][kCoinSlots] = {};
  bool cycleNeeded_ = false;
  uint32_t switchWords_[4] = {};
  int config_ = -1;
};
