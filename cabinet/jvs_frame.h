// JVS framing: building host frames with their escaping and checksum, the byte parser
// for node replies, and the walk that hands each queued command its part of a reply.
// Pure functions and a small state machine: any thread, no shared state.
//
// Frame: 0xE0 sync, address, length L (data bytes + 1), data, checksum = (address + L +
// data) mod 256. After the sync every byte equal to 0xE0 or 0xD0 is sent as 0xD0 and
// the byte minus 1; the address byte goes out unchanged.
#pragma once

#include <cstdint>

enum : uint8_t {
  kJvsSync = 0xE0,
  kJvsMark = 0xD0,
  kJvsBroadcast = 0xFF,
  kJvsHostAddress = 0x00,
};

// The JVS commands this host sends, by their first byte.
enum : uint8_t {
  kJvsCmdReset = 0xF0,       // {F0 D9}, broadcast: every node forgets its address
  kJvsCmdSetAddress = 0xF1,  // {F1 a}, broadcast: the node the sense line reaches takes a
  kJvsCmdIdent = 0x10,       // identification text
  kJvsCmdCommandRev = 0x11,
  kJvsCmdJvsRev = 0x12,
  kJvsCmdCommVersion = 0x13,
  kJvsCmdFeatures = 0x14,   // the feature report
  kJvsCmdSwitches = 0x20,   // {20 players bytes}: system byte, then each player's bytes
  kJvsCmdCoins = 0x21,      // {21 slots}: a counter word per slot
  kJvsCmdDecrement = 0x30,  // {30 slot high low}: take coins off a counter
  kJvsCmdOutputs = 0x32,    // {32 bytes data...}: set the general-purpose outputs
  kJvsCmdRepeat = 0x2F,     // {2F}: answer the last answer again
};

// The board controller's commands (node 0) this host sends.
enum : uint8_t {
  kJvsBoardQuery = 0x01,     // {01 02}: the configuration value
  kJvsBoardCommit = 0x04,    // {04}: take the value set
  kJvsBoardSetValue = 0x05,  // {05 high low}: a value to take
};

enum : int {
  kJvsMaxFrame = 516,       // the longest escaped frame, and the serial buffers
  kJvsMaxAnswer = 258,      // status and data of one reply
  kJvsMaxQueueBytes = 255,  // data bytes of one frame (L stays below 255)
};

// Writes the escaped frame for data[0..count) to out (kJvsMaxFrame bytes). Answers its
// length, or 0 when count is 0 or L would reach 255.
int JvsBuildFrame(uint8_t address, const uint8_t* data, int count, uint8_t* out);

// The retransmission request to a node: E0, address, 02, 2F, (address + 0x31) mod 256,
// written unescaped. out holds 5 bytes.
void JvsBuildRetransmit(uint8_t address, uint8_t out[5]);

// Reads node replies a byte at a time. Frames addressed to anyone but the host are
// skipped up to the next sync.
class JvsReplyParser {
 public:
  enum Event {
    kMore,          // keep feeding
    kFrame,         // a whole frame with a good checksum: Data()/Length()
    kBadChecksum,   // a whole frame whose checksum differs
    kFramingError,  // an escaped 0xFF, or a length below 2 (no status byte)
  };
  void Reset();
  Event Feed(uint8_t byte);
  // Status byte first, checksum excluded; valid after kFrame until the next Feed.
  const uint8_t* Data() const { return data_; }
  int Length() const { return length_; }

 private:
  enum Stage { kIdle, kAddress, kLength, kBody };
  Stage stage_ = kIdle;
  bool escaped_ = false;
  int remaining_ = 0;
  uint8_t sum_ = 0;
  int length_ = 0;
  uint8_t data_[kJvsMaxAnswer] = {};
};

// What the bus hands the board, one callback per job (bus thread). A queued command
// comes with its bytes; reply points at its report byte, remaining counts the reply bytes
// left from there. Every callback must be set.
struct JvsReplyHooks {
  // A reply callback answers the bytes the command's answer uses (report byte included),
  // or a negative value to stop the walk; one that needs more than remaining answers
  // negative.
  using Reply = int (*)(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining);
  // Only how many bytes the command's answer uses; stores nothing.
  Reply size;
  // The node's certain answer to this frame: stores everything it brings.
  Reply take;
  // No usable answer came: what the command did at the node is unknown.
  void (*lost)(int node, const uint8_t* command, int commandLength);
  // (money frames only) Asked just before the frame goes out: false holds it back this
  // cycle.
  bool (*mayGo)(int node, const uint8_t* command, int commandLength);
  // (a missed money frame only) Its own answer, come late or repeated: settles what it
  // says of the decrement and stores no count (the counts in it are older than those
  // read since).
  Reply late;
};

// One node's queued commands: command i occupies data[offsets[i] .. offsets[i+1]),
// offsets[count] is the total length. At most 255 bytes in all, so at most 255
// commands (a command has at least one byte). The last `pads` commands are padding:
// their answers only lengthen the frame's answer (so that it differs from the answers
// to other frames, jvs_host.h) and are sized, never stored.
struct JvsCommandQueue {
  uint8_t data[256];
  uint8_t offsets[256];
  uint32_t count;
  uint32_t pads;
  // Set by whoever lays the frame out: no length was free for its answer, so the line
  // must be quiet before it goes (jvs_host.h).
  bool quietFirst;
  // Times the bus wrote the frame this cycle (its answers may be on the line).
  uint32_t sent;

  void Clear() {
    count = 0;
    pads = 0;
    quietFirst = false;
    sent = 0;
    offsets[0] = 0;
  }
  int TotalLength() const { return offsets[count]; }
  // 1 appended; 0 when the bytes would reach 256 in all, when length is not positive,
  // or (Append) after a pad.
  int Append(const uint8_t* bytes, int length);
  int AppendPad(const uint8_t* bytes, int length);
  bool IsPad(int index) const { return index >= static_cast<int>(count - pads) && index < static_cast<int>(count); }
  const uint8_t* Command(int index) const;  // null outside 0..count-1
  int CommandLength(int index) const;       // 0 outside

 private:
  int Push(const uint8_t* bytes, int length);
};

// Hands the reply (status byte excluded: reply[0] is the first report byte) to
// hooks.take, one queued command at a time (padding only sized). Stops at a negative
// answer, at an answer larger than what remains, or after the last command. Answers the
// number of commands handed out.
int JvsWalkReply(int node, const JvsCommandQueue& queue, const uint8_t* reply, int length, const JvsReplyHooks& hooks);
// The same walk for a missed money frame's own answer, handed to hooks.late.
int JvsWalkLate(int node, const JvsCommandQueue& queue, const uint8_t* reply, int length, const JvsReplyHooks& hooks);

// True when the reply (as for JvsWalkReply) answers every queued command and has no
// byte left over, by hooks.size: it could be this frame's answer.
bool JvsReplyFits(int node, const JvsCommandQueue& queue, const uint8_t* reply, int length, const JvsReplyHooks& hooks);

// Tells hooks.lost, command by command (padding left out), that the node's answer to
// them is unknown.
void JvsWalkLost(int node, const JvsCommandQueue& queue, const JvsReplyHooks& hooks);
// The money gate: asks hooks.mayGo of every command (padding left out) whether a money
// frame may still go. False when it held any command back.
bool JvsMoneyMayGo(int node, const JvsCommandQueue& queue, const JvsReplyHooks& hooks);
