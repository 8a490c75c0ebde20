// The JVS host: the game is the master of a JVS chain on one serial port. A bus
// thread resets the chain, gives every node an address, reads each node's
// identification and feature report, then runs one request and reply cycle whenever
// the main thread asks, and hands each command's part of a reply to the reply hooks.
//
// JVS answers carry neither a sequence number nor the node's address, so the host keeps
// answers paired with their frames by their shape: the pairing rule is written once, in
// jvs_bus_rules.h. Input left on the line is taken off it before each frame goes out.
//
// Each node has up to three frames a cycle, sent in this order:
// - the read frame (kJvsFrameRead: switches, outputs, coin counts). It only reads, so
//   when its answer does not come, comes damaged or does not fit, the frame simply goes
//   out again (a retransmission request is not used: some boards answer it with their
//   previous answer grown by a byte, which can take any shape);
// - the money frame (kJvsFrameMoney: a coin decrement and the counts after it), when the
//   money gate lets it go (JvsReplyHooks::mayGo, JvsMoneyMayGo) after the read frame's
//   answer. It must never be carried out twice, so it goes out once and gets one read
//   window. Without a fitting answer in it its answer is missed: the hooks are told
//   (JvsReplyHooks::lost; the coin slot holds the decrement in doubt), and the frame's
//   own answer, read late anywhere or repeated when the node is asked for a repeat,
//   settles it (JvsReplyHooks::late), as jvs_bus_rules.h says;
// - the recount frame (kJvsFrameRecount: the counts), only after a money answer still
//   missed, sent again like a read frame: its counts settle the decrement at once.
// Identification frames go out again like read frames.
//
// Six failed read windows in one exchange (silent, damaged, noise, or answers that fit
// none of the frame's commands) put the bus in error (kJvsBusError). A window that expired while
// the bus thread itself was not running (the monotonic clock moved past it by far more
// than its length: the machine left the thread unscheduled) is read once more before it
// counts. Whatever puts the bus in error is written once to the diagnostic log: the node
// and its commands, and whether it was silent (how many windows, how long), answered
// wrongly (how), or the sense line showed a node without an address.
//
// One bus per program (module-level state). Threads: the main thread calls everything
// below except the bus-thread primitives at the end; the bus thread runs the hooks.
// Hand-over: the bus state alone is guarded by the bus lock. The main thread fills
// queues only while the state is kJvsIdle and before JvsRequestSend; the bus thread
// reads them only after it saw kJvsSendRequested and hands replies to the hooks before
// the next kJvsIdle.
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
  // The longest time a node may take to answer: how long the line must have been quiet
  // when answers owed to earlier writes are read away (after a missed money answer, after
  // an exchange that wrote more than it heard, before a frame that waits for a quiet
  // line).
  uint32_t answerMs = 20;
  uint32_t addressMs = 1000;     // the longest wait for the answer to an address assignment
  uint32_t idlePollMs = 1;       // longest wait between checks while idle
  uint32_t boardValueMs = 1000;  // the pauses of JvsSendBoardValue
  uint32_t cycleBoundMs = 5000;  // the longest JvsSendBoardValue waits for one cycle
};
// Takes effect at the next JvsStart.
void JvsSetWaits(const JvsWaits& waits);
JvsWaits JvsDefaultWaits();

// Opens the port ("COM2", or a serial setting such as "pty:/path"), keeps a copy of the
// hooks (null: none, replies are not handed on) and starts the bus thread. 1 started;
// 0 when a port is open already, the port fails or the thread cannot start (the port is
// closed again).
[[nodiscard]] int JvsStart(const char* port, const JvsReplyHooks* hooks);
// Stops and joins the bus thread, closes the port; state kJvsStopped. Answers 1.
int JvsStop();
int JvsGetState();     // kJvsStopped when not running, else the state
int JvsRequestSend();  // kJvsIdle becomes kJvsSendRequested (1); any other state is left (0)
// Waits, up to the bound, until no cycle is asked for or running (the state is idle,
// an error, or stopped); the state it ends in.
int JvsWaitCycleDone(uint32_t boundMs);
int JvsGetNodeCount();                        // JVS I/O nodes found (node slots minus one)
const JvsNodeInfo* JvsGetNodeInfo(int node);  // node 0..31, else null
// The frames of a node in one cycle (above).
enum JvsFrameKind : int { kJvsFrameRead, kJvsFrameMoney, kJvsFrameRecount, kJvsFrameKinds };
// What a queued command's answer is for: the hooks', or only the frame's length (a pad).
enum JvsCommandUse : int { kJvsAnswerUsed, kJvsAnswerLengthOnly };
// Null bytes empty all of the node's frames (1). Else appends one command to its read
// frame: 1, or 0 when the frame would reach 256 bytes. An address above 32 uses the
// broadcast queue.
int JvsQueueCommand(int node, const uint8_t* bytes, int length);
// As JvsQueueCommand for one of a node's frames (node 1..31 for money and recount
// frames); pads follow the commands they lengthen. 0 when it cannot be queued.
[[nodiscard]] int JvsQueueFrameCommand(int node, JvsFrameKind frame, const uint8_t* bytes, int length,
                                       JvsCommandUse use = kJvsAnswerUsed);
const uint8_t* JvsGetQueuedCommand(int node, int index);  // of the read frame
// Puts a whole laid-out frame in place of one of the node's frames (as
// JvsQueueFrameCommand for each command, its padding and quietFirst kept). 0 when it
// cannot be queued.
int JvsQueueFrame(int node, JvsFrameKind frame, const JvsCommandQueue& queue);
// One of a node's frames of the last cycle, with how often it went out (main thread,
// bus idle); null outside 0..32.
const JvsCommandQueue* JvsGetFrame(int node, JvsFrameKind frame);
// Sends {05 high low} then {04} to the board controller, each in a cycle of its own
// that carries nothing for the other nodes, with the pauses between. 1 done; 0 when the
// bus is stopped or fails, or a cycle does not come back within the bound. Blocks.
[[nodiscard]] int JvsSendBoardValue(uint16_t value);

// ---------------------------------------------------------------------------------
// Bus-thread primitives (the bus thread, or a test with no bus thread running)
// ---------------------------------------------------------------------------------

int JvsOpenPort(const char* port);  // 1 opened with RTS low, 0 failed or already open
void JvsClosePort();
void JvsSetRts(bool on);
int JvsReadSense();                              // 0 unaddressed node present, 1 none, -1 unreadable
int JvsWrite(const uint8_t* bytes, int length);  // bytes written, 0 on failure
int JvsRead(uint8_t* buffer, int capacity);      // waiting bytes, else one byte or 0
// Drops the input waiting, then writes the node's read frame: 1, or 0 queue empty or
// too long.
int JvsSendFrame(int node);
// Reads the reply to the last frame into buffer (kJvsMaxAnswer bytes): its length
// (status first), or -1, asking for a retransmission when it is missing or damaged.
// *retried, when given, tells whether it came after a retransmission request (or, for
// a broadcast, after the frame went out again), so that it may answer an earlier frame. The bus thread's addressing reads its answers
// by itself: an address assignment must never go out twice into the chain.
int JvsReadReply(uint8_t* buffer, bool* retried = nullptr);

// Test hook: the bus thread's next `windows` read windows each find it held for ms
// (it sleeps, and the window has expired when it wakes), as a machine that leaves the
// thread unscheduled would.
void JvsInjectStall(uint32_t ms, int windows);
