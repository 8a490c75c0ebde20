// MessageAssembler: turns the pieces that message-mode reads of at most 4096 bytes give
// into whole pipe messages, checking each against its header.
//
//   - a message that arrives in one read is handed on as it is (no copy);
//   - a longer one is collected in a block of the size its header announces;
//   - a header announcing more than kMaxPipePayload, or fewer bytes than actually
//     arrive, breaks the connection: the stream is not ours to trust any more;
//   - a message shorter than a header, or shorter than its header announces, is
//     dropped, and the next message is read as usual.
//
// One thread (an endpoint's reader, or a test).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class MessageAssembler {
 public:
  enum class Outcome {
    kNeedMore,  // part of a message taken; read on
    kMessage,   // Message() holds a whole message until the next Feed
    kDropped,   // a malformed message was discarded
    kBroken,    // the peer does not speak the framing: end the connection
  };

  explicit MessageAssembler(uint32_t maxPayload);

  // One read's piece; `more` when the read said the message goes on.
  Outcome Feed(const uint8_t* piece, uint32_t size, bool more);
  std::span<const uint8_t> Message() const { return message_; }

 private:
  Outcome StartLong(const uint8_t* piece, uint32_t size);
  Outcome Continue(const uint8_t* piece, uint32_t size, bool more);

  uint32_t maxPayload_;
  bool assembling_ = false;
  std::vector<uint8_t> block_;  // the long message under assembly, its announced size
  uint32_t received_ = 0;
  std::span<const uint8_t> message_;
};
