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

enum : int {
  kJvsMaxFrame = 516,       // the longest escaped frame, and the serial buffers
  kJvsReplyBuffer = 258,    // status and data of one reply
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
  uint8_t data_[kJvsReplyBuffer] = {};
};

// How far a reply handed to the hook answers the frame it is handed for.
enum JvsReplyPass : int {
  kJvsReplyCertain,   // the node's answer to this frame: take everything
  kJvsReplyUnsure,    // came after a retransmission request and repeats the node's previous
                      // answer byte for byte, so it may be that answer: take the readings,
                      // trust no acknowledgement
  kJvsReplySize,      // only say how many bytes the command uses; store nothing
  kJvsReplyLost,      // no usable answer (reply null, remaining 0): what the command did
                      // at the node is unknown
  kJvsReplyNotHeard,  // (money frames only, jvs_host.h) the node never heard the frame: asked
                      // twice on a quiet line, it repeated its previous answer. No command
                      // was carried out (reply null, remaining 0)
};

// Called for each queued command with its bytes and the reply from its report byte
// on; remaining counts the reply bytes left from there. Answers the bytes the command
// used (report byte included), or a negative value to stop the walk. A hook that needs
// more than remaining answers negative. With kJvsReplyLost the answer is not used.
using JvsReplyHook = int (*)(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining,
                             JvsReplyPass pass);

// One node's queued commands: command i occupies data[offsets[i] .. offsets[i+1]),
// offsets[count] is the total length. At most 255 bytes in all, so at most 255
// commands (a command has at least one byte).
struct JvsCommandQueue {
  uint8_t data[256];
  uint8_t offsets[256];
  uint32_t count;

  void Clear() {
    count = 0;
    offsets[0] = 0;
  }
  int TotalLength() const { return offsets[count]; }
  // 1 appended; 0 when the bytes would reach 256 in all, or length is not positive.
  int Append(const uint8_t* bytes, int length);
  const uint8_t* Command(int index) const;  // null outside 0..count-1
  int CommandLength(int index) const;       // 0 outside
};

// Hands the reply (status byte excluded: reply[0] is the first report byte) to hook,
// one queued command at a time. Stops at a negative answer, at an answer larger than
// what remains, or after the last command. Answers the number of commands handed out.
int JvsWalkReply(int node, const JvsCommandQueue& queue, const uint8_t* reply, int length, JvsReplyHook hook,
                 JvsReplyPass pass = kJvsReplyCertain);

// True when the reply (as for JvsWalkReply) answers every queued command and has no
// byte left over, by the hook's sizes (kJvsReplySize): it could be this frame's answer.
bool JvsReplyFits(int node, const JvsCommandQueue& queue, const uint8_t* reply, int length, JvsReplyHook hook);

// Tells the hook, command by command, that the node's answer to them is unknown (or,
// with kJvsReplyNotHeard, that the node never heard them).
void JvsWalkLost(int node, const JvsCommandQueue& queue, JvsReplyHook hook, JvsReplyPass pass = kJvsReplyLost);
