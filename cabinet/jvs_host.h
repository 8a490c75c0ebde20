// The JVS host: the game is the master of a JVS chain on one serial port. A bus
// thread resets the chain, gives every node an address, reads each node's
// identification and feature report, then runs one request and reply cycle whenever
// the main thread asks: it sends one frame per node with queued commands, reads and
// checks the reply (asking for retransmission when it is damaged or missing) and hands
// each command's part of the reply to the reply hook.
//
// JVS frames carry no sequence number, so the host keeps replies paired with their
// frames by itself: input left on the line is dropped before each frame goes out; a
// reply is used only when it fits its frame (its length, and each command's report and
// size, as the reply hook counts them), retried or not, and one that does not fit is
// an answer to an earlier frame: the line is read until quiet and the node asked again;
// the answers still owed to an exchange's retries are read away until the line has
// been quiet for the longest time a node may take to answer (JvsWaits::answerMs).
//
// Money frames (JvsQueueMoneyCommand: coin decrements) go out only once their node has
// had that long to give any answer it may still owe (the bus's idle time counts) and
// nothing waits on the line, and the board gives them a shape of their own (their answer
// differs in length from the node's answers before and after), so that no late answer
// to another frame can pass for theirs. When a money frame's answer does not come,
// the node is asked again on a quiet line: its repeated answer settles the frame, and
// its previous answer repeated to two such requests shows it never heard the frame
// (kJvsReplyNotHeard). Only when neither comes is the frame lost (kJvsReplyLost).
//
// Six read windows without an answer in one exchange put the bus in error (-3). A
// window that expired while the bus thread itself was not running (the monotonic
// clock moved past it by far more than its length: the machine left the thread
// unscheduled) is read once more before it counts as the node's silence.
// Whatever puts the bus in error is written once to the diagnostic log: the node and
// its commands, and whether it was silent (how many windows, how long), answered
// wrongly (how), or the sense line showed a node without an address.
//
// One bus per program (module-level state). Threads: the main thread calls everything
// below except the bus-thread primitives at the end; the bus thread runs the hook.
// Hand-over: the bus state alone is guarded by the bus lock. The main thread fills
// queues only while the state is 1 and before JvsRequestSend; the bus thread reads
// them only after it saw state 2 and hands replies to the hook before the next state 1.
// Node 0 is the board controller, not a JVS I/O node.
#pragma once

#include <cstdint>

#include "cabinet/jvs_frame.h"

enum : int {
  kJvsStopped = -1,
  kJvsStarting = 0,
  kJvsIdle = 1,
  kJvsSendRequested = 2,
  kJvsExchanging = 3,
  kJvsTooManyNodes = -2,
  kJvsBusError = -3,
};

enum : int { kJvsNodeSlots = 32, kJvsQueues = 33, kJvsFeatureEntries = 32 };

enum : uint8_t {
  kJvsFeatureSwitch = 0x01,  // {1, players, switches per player, 0}
  kJvsFeatureCoin = 0x02,    // {2, slots, 0, 0}
  kJvsFeatureAnalog = 0x03,  // {3, channels, bits, 0}
  kJvsFeatureOutput = 0x12,  // {0x12, outputs, 0, 0}
};

// What a node told about itself during identification.
struct JvsNodeInfo {
  char ident[256];                          // answer to 0x10, NUL-terminated
  uint8_t commandRevision;                  // 0x11
  uint8_t jvsRevision;                      // 0x12
  uint8_t commVersion;                      // 0x13
  uint8_t features[kJvsFeatureEntries][4];  // entry i: the feature with code i (0x14)
};
static_assert(sizeof(JvsNodeInfo) == 387);

// The bus thread's waits, shortened by tests. The defaults are the cabinet's.
struct JvsWaits {
  uint32_t resetMs = 1000;  // after each reset broadcast
  uint32_t readMs = 20;     // one read of a reply byte
  // The longest time a node may take to answer: how long after its node was last
  // asked a money frame may go out, and how long the line must be quiet after an
  // exchange's owed answers.
  uint32_t answerMs = 20;
  uint32_t addressMs = 1000;     // the longest wait for the answer to an address assignment
  uint32_t idlePollMs = 1;       // longest wait between checks while idle
  uint32_t boardValueMs = 1000;  // the pauses of JvsSendBoardValue
  uint32_t cycleBoundMs = 5000;  // the longest JvsSendBoardValue waits for one cycle
};
// Takes effect at the next JvsStart.
void JvsSetWaits(const JvsWaits& waits);
JvsWaits JvsDefaultWaits();

// Opens the port ("COM2", or a serial setting such as "pty:/path"), stores the hook and
// starts the bus thread. 1 started; 0 when a port is open already, the port fails or
// the thread cannot start (the port is closed again).
int JvsStart(const char* port, JvsReplyHook hook);
// Stops and joins the bus thread, closes the port; state -1. Answers 1.
int JvsStop();
int JvsGetState();     // -1 when not running, else the state
int JvsRequestSend();  // state 1 becomes 2 (1); any other state is left (0)
// Waits, up to the bound, until no cycle is asked for or running (the state is idle,
// an error, or stopped); the state it ends in.
int JvsWaitCycleDone(uint32_t boundMs);
int JvsGetNodeCount();                        // JVS I/O nodes found (node slots minus one)
const JvsNodeInfo* JvsGetNodeInfo(int node);  // node 0..31, else null
// Null bytes empty the node's queue (1). Else appends one command: 1, or 0 when the
// queue would reach 256 bytes. An address above 32 uses the broadcast queue.
int JvsQueueCommand(int node, const uint8_t* bytes, int length);
const uint8_t* JvsGetQueuedCommand(int node, int index);
// As JvsQueueCommand, and marks the node's frame a money frame (a command whose answer
// moves money, as a coin decrement): written onto a quiet line, its answer recovered
// as described above. The mark goes with the queue when it is emptied. Not for the
// broadcast queue or node 0.
int JvsQueueMoneyCommand(int node, const uint8_t* bytes, int length);
// Sends {05 high low} then {04} to the board controller, each in a cycle of its own
// that carries nothing for the other nodes, with the pauses between. 1 done; 0 when the
// bus is stopped or fails, or a cycle does not come back within the bound. Blocks.
int JvsSendBoardValue(uint16_t value);

// ---------------------------------------------------------------------------------
// Bus-thread primitives (the bus thread, or a test with no bus thread running)
// ---------------------------------------------------------------------------------

int JvsOpenPort(const char* port);  // 1 opened with RTS low, 0 failed or already open
void JvsClosePort();
void JvsSetRts(bool on);
int JvsReadSense();                              // 0 unaddressed node present, 1 none, -1 unreadable
int JvsWrite(const uint8_t* bytes, int length);  // bytes written, 0 on failure
int JvsRead(uint8_t* buffer, int capacity);      // waiting bytes, else one byte or 0
// Drops the input waiting, then writes the node's frame: 1, or 0 queue empty or too long.
int JvsSendFrame(int node);
// Reads the reply to the last frame into buffer (kJvsReplyBuffer bytes): its length
// (status first), or -1. *retried, when given, tells whether it came after a
// retransmission request (or, for a broadcast, after the frame went out again), so
// that it may answer an earlier frame. The bus thread's addressing reads its answers
// by itself: an address assignment must never go out twice into the chain.
int JvsReadReply(uint8_t* buffer, bool* retried = nullptr);

// Test hook: the bus thread's next `windows` read windows each find it held for ms
// (it sleeps, and the window has expired when it wakes), as a machine that leaves the
// thread unscheduled would.
void JvsInjectStall(uint32_t ms, int windows);
