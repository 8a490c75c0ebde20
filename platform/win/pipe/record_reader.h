// The message framing of the pipe layer on its byte stream: every message travels as a
// 4-byte little-endian length followed by that many bytes. RecordReader turns the bytes
// that arrived into message-mode reads (a piece of the current message, and whether
// more of it follows) without touching a socket, so the receive path can be tested and
// fuzzed on plain memory. A length is never trusted to size anything: the reader only
// counts it down, and hands out pieces no larger than the caller's buffer.
//
// One thread at a time (the connection's reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace plat::pipe {

inline constexpr uint32_t kRecordPrefixSize = 4;

// Writes the length prefix of a message of `length` bytes.
inline void PutRecordPrefix(uint8_t* out, uint32_t length) {
  out[0] = static_cast<uint8_t>(length);
  out[1] = static_cast<uint8_t>(length >> 8);
  out[2] = static_cast<uint8_t>(length >> 16);
  out[3] = static_cast<uint8_t>(length >> 24);
}

class RecordReader {
 public:
  // 64 KiB: large enough that a burst of small messages needs one receive call.
  static constexpr size_t kBufferSize = 64 * 1024;

  enum class Step {
    kComplete,   // the piece ends the message
    kMoreData,   // the piece is full and the message goes on
    kNeedBytes,  // not enough bytes buffered for the next piece: receive more
  };

  // Space to receive into; Commit(n) after n bytes arrived in it. Empty only while a
  // whole buffer of unread bytes waits, which Take always drains first.
  std::span<uint8_t> FreeSpace() {
    Compact();
    return {buffer_ + end_, kBufferSize - end_};
  }
  void Commit(size_t n) { end_ += n; }

  // Takes the next piece of the current message: min(left in message, capacity,
  // buffer size) bytes, once that many are buffered. A message of length 0 gives an
  // empty kComplete piece.
  Step Take(uint8_t* out, uint32_t capacity, uint32_t* got) {
    *got = 0;
    if (!inMessage_) {
      if (end_ - begin_ < kRecordPrefixSize) return Step::kNeedBytes;
      const uint8_t* p = buffer_ + begin_;
      left_ = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
      begin_ += kRecordPrefixSize;
      inMessage_ = true;
    }
    size_t want = left_;
    if (want > capacity) want = capacity;
    if (want > kBufferSize) want = kBufferSize;
    if (end_ - begin_ < want) return Step::kNeedBytes;
    if (want != 0) std::memcpy(out, buffer_ + begin_, want);
    begin_ += want;
    left_ -= static_cast<uint32_t>(want);
    *got = static_cast<uint32_t>(want);
    if (left_ != 0) return Step::kMoreData;
    inMessage_ = false;
    return Step::kComplete;
  }

  // True between messages: an end of stream here is orderly, elsewhere it cuts one.
  bool AtMessageBoundary() const { return !inMessage_ && begin_ == end_; }

 private:
  void Compact() {
    if (begin_ == 0) return;
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }

  uint8_t buffer_[kBufferSize];
  size_t begin_ = 0;  // first unread byte
  size_t end_ = 0;    // one past the last received byte
  bool inMessage_ = false;
  uint32_t left_ = 0;  // bytes of the current message not yet taken
};

}  // namespace plat::pipe
