// JVS framing and the reply parser; see jvs_frame.h.
#include "cabinet/jvs_frame.h"

#include <cstring>

namespace {

// Appends one byte after the sync, escaping the two marker values.
int PutEscaped(uint8_t* out, int at, uint8_t byte) {
  // A byte 0xE0 goes out as D0 DF and 0xD0 as D0 CF, so one input byte can take two places in out.
  if (byte == kJvsSync || byte == kJvsMark) {
    out[at++] = kJvsMark;
    out[at++] = static_cast<uint8_t>(byte - 1);
  } else {
    out[at++] = byte;
  }
  return at;
}

}  // namespace

int JvsBuildFrame(uint8_t address, const uint8_t* data, int count, uint8_t* out) {
  // L may reach 254, so count is at most 253. Even with every byte from L on escaped, the frame
  // takes at most 2 + 2 * 255 = 512 bytes, within kJvsMaxFrame.
  if (count <= 0 || count + 1 >= 255) return 0;
  const uint8_t length = static_cast<uint8_t>(count + 1);
  // The sum runs over the bytes before escaping and leaves out the sync. The reset {F0 D9} to FF
  // has L = 3, and FF + 03 + F0 + D9 = 2CB, so CB is sent.
  uint8_t sum = static_cast<uint8_t>(address + length);
  int at = 0;
  out[at++] = kJvsSync;
  out[at++] = address;  // never escaped
  at = PutEscaped(out, at, length);
  for (int i = 0; i < count; ++i) {
    sum = static_cast<uint8_t>(sum + data[i]);
    at = PutEscaped(out, at, data[i]);
  }
  return PutEscaped(out, at, sum);
}

void JvsBuildRetransmit(uint8_t address, uint8_t out[5]) {
  out[0] = kJvsSync;
  out[1] = address;
  out[2] = 0x02;
  out[3] = kJvsCmdRepeat;
  // 0x31 is the length 0x02 plus the command 0x2F. For node addresses up to 31 the sum is at most
  // 0x50, so it never needs an escape.
  out[4] = static_cast<uint8_t>(address + 0x31);
}

void JvsReplyParser::Reset() {
  stage_ = kIdle;
  escaped_ = false;
  remaining_ = 0;
  sum_ = 0;
  length_ = 0;
}

JvsReplyParser::Event JvsReplyParser::Feed(uint8_t byte) {
  // Escaping keeps a raw 0xE0 out of a frame's body, so one seen at any stage starts a new frame.
  // A frame cut short before it is dropped without an error event.
  if (byte == kJvsSync) {
    stage_ = kAddress;
    escaped_ = false;
    return kMore;
  }
  // This comes before the mark test, so a stray 0xD0 between frames cannot leave escaped_ set.
  if (stage_ == kIdle) return kMore;
  if (byte == kJvsMark) {
    escaped_ = true;
    return kMore;
  }
  int value = byte;
  if (escaped_) {
    escaped_ = false;
    ++value;
    // 0xD0 0xFF would stand for 0x100: no byte value, so the frame is damaged.
    if (value > 0xFF) {
      stage_ = kIdle;
      return kFramingError;
    }
  }
  switch (stage_) {
    case kAddress:
      stage_ = value == kJvsHostAddress ? kLength : kIdle;  // not for us: skip
      return kMore;
    case kLength:
      if (value < 2) {  // at least the status byte and the checksum
        stage_ = kIdle;
        return kFramingError;
      }
      // remaining_ counts the checksum too: with L = 3, two bytes are stored and the third, which
      // brings it to 0, is compared with the sum.
      remaining_ = value;
      // The sum can start at L because the host address, the only one accepted, is 0 and adds
      // nothing.
      sum_ = static_cast<uint8_t>(value);
      length_ = 0;
      stage_ = kBody;
      return kMore;
    case kBody:
      if (--remaining_ > 0) {
        // L is at most 255, so at most 254 data bytes: within the buffer.
        data_[length_++] = static_cast<uint8_t>(value);
        sum_ = static_cast<uint8_t>(sum_ + value);
        return kMore;
      }
      stage_ = kIdle;
      return sum_ == value ? kFrame : kBadChecksum;
    case kIdle: break;
  }
  return kMore;
}

int JvsCommandQueue::Push(const uint8_t* bytes, int length) {
  const int total = TotalLength();
  // A total of at most 255 keeps every end offset within the uint8_t entries of offsets.
  if (length <= 0 || total + length >= 256) return 0;
  std::memcpy(data + total, bytes, static_cast<size_t>(length));
  ++count;
  offsets[count] = static_cast<uint8_t>(total + length);
  return 1;
}

// IsPad knows padding only by its place at the end, so a real command after a pad would shift
// which ones count as padding.
int JvsCommandQueue::Append(const uint8_t* bytes, int length) { return pads == 0 ? Push(bytes, length) : 0; }

int JvsCommandQueue::AppendPad(const uint8_t* bytes, int length) {
  if (Push(bytes, length) == 0) return 0;
  ++pads;
  return 1;
}

const uint8_t* JvsCommandQueue::Command(int index) const {
  if (index < 0 || static_cast<uint32_t>(index) >= count) return nullptr;
  return data + offsets[index];
}

int JvsCommandQueue::CommandLength(int index) const {
  if (index < 0 || static_cast<uint32_t>(index) >= count) return 0;
  return offsets[index + 1] - offsets[index];
}

namespace {

// Hands each command its part of the reply: the padding to hooks.size, the others to
// answer.
int Walk(int node, const JvsCommandQueue& queue, const uint8_t* reply, int length, const JvsReplyHooks& hooks,
         JvsReplyHooks::Reply answer) {
  int at = 0;
  int handed = 0;
  for (uint32_t i = 0; i < queue.count && at < length; ++i) {
    const int remaining = length - at;
    const JvsReplyHooks::Reply hook = queue.IsPad(static_cast<int>(i)) ? hooks.size : answer;
    const int used =
        hook(node, queue.Command(static_cast<int>(i)), queue.CommandLength(static_cast<int>(i)), reply + at, remaining);
    // Counted before the result is checked, so a command whose hook stops the walk is included.
    ++handed;
    if (used < 0 || used > remaining) break;
    at += used;
  }
  return handed;
}

}  // namespace

int JvsWalkReply(int node, const JvsCommandQueue& queue, const uint8_t* reply, int length, const JvsReplyHooks& hooks) {
  return Walk(node, queue, reply, length, hooks, hooks.take);
}

int JvsWalkLate(int node, const JvsCommandQueue& queue, const uint8_t* reply, int length, const JvsReplyHooks& hooks) {
  return Walk(node, queue, reply, length, hooks, hooks.late);
}

// Stricter than Walk, which accepts a partial reply: with answers of 3 and 2 bytes, only a length
// of 5 fits. NodeExchange checks this before hooks.take may store anything.
bool JvsReplyFits(int node, const JvsCommandQueue& queue, const uint8_t* reply, int length, const JvsReplyHooks& hooks) {
  int at = 0;
  for (uint32_t i = 0; i < queue.count; ++i) {
    const int remaining = length - at;
    if (remaining <= 0) return false;  // every command answers at least its report byte
    const int used = hooks.size(node, queue.Command(static_cast<int>(i)), queue.CommandLength(static_cast<int>(i)),
                                reply + at, remaining);
    if (used <= 0 || used > remaining) return false;
    at += used;
  }
  return at == length;
}

void JvsWalkLost(int node, const JvsCommandQueue& queue, const JvsReplyHooks& hooks) {
  for (uint32_t i = 0; i < queue.count; ++i) {
    if (queue.IsPad(static_cast<int>(i))) continue;
    hooks.lost(node, queue.Command(static_cast<int>(i)), queue.CommandLength(static_cast<int>(i)));
  }
}

bool JvsMoneyMayGo(int node, const JvsCommandQueue& queue, const JvsReplyHooks& hooks) {
  // Every command is asked, also after one was held back.
  bool all = true;
  for (uint32_t i = 0; i < queue.count; ++i) {
    if (queue.IsPad(static_cast<int>(i))) continue;
    if (!hooks.mayGo(node, queue.Command(static_cast<int>(i)), queue.CommandLength(static_cast<int>(i)))) all = false;
  }
  // The frame goes out whole, so one refusal holds back all its commands. A queue without commands
  // to ask answers true.
  return all;
}
