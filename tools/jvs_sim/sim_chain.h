// The simulated JVS chain: the board controller at address 0 and the I/O nodes, as a
// pure byte machine. Feed it what the host wrote; it answers with the bytes to write
// back (each with how late it goes out) and keeps the sense line. Written apart from
// the game's own codec on purpose, so that a fault in one shows against the other.
// Single-threaded (the simulator's event loop).
//
// Besides the nodes themselves it plays what a real line does to them: a frame the
// node never hears, a reply lost on the way, a reply that comes late, two replies
// that leave in one burst, noise before a reply. Each is armed per node and used up
// by that node's next frames or replies.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

struct SimNodeSpec {
  bool reader = false;  // a card reader node instead of an I/O node
  int players = 2;
  int switches = 13;  // per player
  int coins = 2;
  int outputs = 0;
  int analog = 0;
  std::string ident = "Quillon JVS simulator;I/O node;Ver1.00";
  bool stickySense = false;  // keeps the sense line low even once addressed
};

// What the line does to one node's next frames and replies.
struct SimLineFaults {
  int lostRequests = 0;  // frames the node never hears
  int heardFirst = 0;    // frames it still hears before it loses those
  int lostReplies = 0;   // replies lost on the way back (the node did the work)
  // The same for frames whose first command is a coin decrement (0x30) only.
  int lostDecrementRequests = 0;
  int lostDecrementReplies = 0;
  // Each frame to the node is lost on its way in, or its reply on its way back, with
  // this chance in percent (half each), drawn from the simulator's seeded generator.
  int lossPercent = 0;
  int lateReplies = 0;  // replies that go out lateMs late; the line waits behind them
  int lateMs = 0;
  // The same for replies to frames carrying a coin decrement only.
  int lateDecrementReplies = 0;
  int lateDecrementMs = 0;
  int lostRetransmitReplies = 0;  // answers to retransmission requests lost on the way back
  bool mergeNext = false;         // the next reply waits and leaves with the one after it
  int noiseBytes = 0;             // noise on the line just before the next reply
  // Replies to frames (not to retransmission requests) held back until just after the
  // host's next frame to the node that is not a retransmission request; the line does not wait
  // behind them (a relay that reorders). Which replies, and until when:
  enum Held {
    kHeldAny,         // any reply, until the next frame
    kHeldDecrements,  // replies to frames with a decrement, until the next frame
    // replies to frames without a decrement, until just after the next frame with the
    // same bytes that follows a frame with a decrement: a count from before a
    // decrement, arriving as the answer of a frame just like its own
    kHeldPastDecrement,
  };
  int heldReplies = 0;
  Held held = kHeldAny;
  int duplicates = 0;  // replies that go out once more duplicateMs later
  int duplicateMs = 0;
  int longRetransmits = 0;  // answers to retransmission requests with one byte too many
  // Answers to retransmission requests each one byte longer than the one before (the
  // first one byte too long, counted again from each answer to a frame), while this is
  // not 0 (-1: for good).
  int growingRetransmits = 0;
  int grownBytes = 0;
  int longAnswers = 0;       // answers to frames with one byte too many (kept for repeats)
  int longAnswersAfter = 0;  // answers to frames still right before those
  // Coins that go into a slot right after the node's next decrement of it (after its
  // answer was made): coins counted while the host cannot know the decrement's fate.
  int coinsAfterDecrement = 0;
  int coinsAfterDecrementSlot = 0;  // 1-based
};

// A card reader node: what it answers to 0x26 (its status) and 0x61 (its card), and
// the light the host last set with 0x32.
struct SimReader {
  uint8_t status = 0;     // 0 no card, 0x10 a card, 0x20 an error
  uint8_t card[24] = {};  // bytes 8 to 23 the card data
  int light = -1;         // -1 before the first 0x32
  int cutBytes = -1;      // the 0x61 answer carries only this many bytes (-1: all 24)
};

struct SimNode {
  SimNodeSpec spec;
  int address = 0;                // 0: none yet
  uint8_t switches[1 + 64] = {};  // system byte, then player bytes (room for any ask)
  uint16_t coins[16] = {};
  uint16_t coinStatus[16] = {};  // 0, 0x4000 jam, 0x8000 disconnected, 0xC000 busy
  bool dropped = false;
  int badChecksums = 0;
  uint8_t status = 1;
  uint8_t report = 1;  // report byte of every command; not 1: the command is not done
  SimLineFaults faults;
  SimReader reader;           // a reader node's state
  std::vector<uint8_t> held;  // a reply waiting to leave with the next one
  // Replies waiting for the host's next frame: with kHeldPastDecrement, the frame they
  // answer, and whether a frame with a decrement came since.
  struct HeldBack {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> frame;
    bool pastDecrement = false;
  };
  std::vector<HeldBack> heldBack;
  uint32_t taken[16] = {};           // coins taken off each slot by decrements
  uint32_t inserted[16] = {};        // coins counted into each slot
  int coinsToAdd[16] = {};           // coinsAfterDecrement, once the answer is made
  std::vector<uint8_t> lastPayload;  // status onwards, for a retransmission
};

// Bytes for the host, and how long after the frame that caused them they go out.
struct SimOutput {
  std::vector<uint8_t> bytes;
  int delayMs = 0;
  bool detached = false;  // goes out at its time whatever the line carries (a duplicate)
};

class SimChain {
 public:
  explicit SimChain(const std::vector<SimNodeSpec>& specs, uint32_t seed = 1);

  // Bytes from the host. Answers what to write back (possibly nothing), in order.
  std::vector<SimOutput> Feed(const uint8_t* data, int length);
  // 1 when no node waits for an address, else 0.
  int Sense() const;
  // Line noise: bytes that never start a frame (no 0xE0).
  std::vector<uint8_t> Noise(int count);

  std::vector<SimNode> nodes;  // nodes[k] is node k+1
  SimNode controller;          // the board controller, address 0
  uint8_t config = 0x01;
  int boardValue = -1;             // the last value sent with 0x05 and committed with 0x04
  int stagedBoardValue = -1;       // the last value sent with 0x05
  long cycles = 0;                 // read frames answered (those that open with a switch read)
  long retransmits = 0;            // retransmission requests heard
  long resets = 0;                 // reset frames on the line, heard by a node or not
  std::deque<std::string> frames;  // the latest received frames, hex as on the wire

 private:
  // Answers a suffix for the frame log: empty, or why the frame came to nothing.
  const char* OnFrame(uint8_t address, const std::vector<uint8_t>& data, bool checksumOk);
  const char* OnBroadcast(const std::vector<uint8_t>& data);
  void Answer(SimNode& node, const std::vector<uint8_t>& data);
  bool ReaderCommand(SimNode& node, const uint8_t* command, int left, std::vector<uint8_t>& out, int& used);
  bool NodeCommand(SimNode& node, const uint8_t* command, int left, std::vector<uint8_t>& out, int& used);
  bool ControllerCommand(const uint8_t* command, int left, std::vector<uint8_t>& out, int& used);
  void Send(SimNode& node, const std::vector<uint8_t>& payload);
  void LogFrame(const std::string& frame);
  SimNode* NodeAt(uint8_t address);
  // false: the frame is lost before the node. decrement: its first command is 0x30.
  bool Hears(SimNode& node, bool decrement = false);
  bool Chance(int perTenThousand);  // true with that chance

  // receive state
  enum { kIdle, kAddress, kLength, kBody } stage_ = kIdle;
  bool escaped_ = false;
  uint8_t address_ = 0;
  int remaining_ = 0;
  uint8_t sum_ = 0;
  std::vector<uint8_t> data_;
  std::string raw_;
  std::vector<SimOutput> out_;
  std::mt19937 rng_;
  bool retransmitting_ = false;                      // Send answers a retransmission request
  bool answeringDecrement_ = false;                  // Send answers a frame with a decrement
  const std::vector<uint8_t>* answering_ = nullptr;  // the frame Send answers (its data)
};
