// MessageAssembler (see message_assembler.h).
#include "netclient/pipe/message_assembler.h"

#include <cstring>

#include "netclient/pipe/pipe_message.h"

// Rebuilds one message from the pieces of successive reads, with `more` telling whether it
// continues. A message that fits one read is exposed in place, in the caller's buffer; a longer
// one is gathered in block_, sized from its header. Either view holds only until the next Feed.
MessageAssembler::MessageAssembler(uint32_t maxPayload) : maxPayload_(maxPayload) {}

MessageAssembler::Outcome MessageAssembler::Feed(const uint8_t* piece, uint32_t size, bool more) {
  message_ = {};
  if (assembling_) return Continue(piece, size, more);
  // Freed only now because message_ viewed it until this call; the swap gives back the capacity,
  // which clear() would keep.
  if (!block_.empty()) std::vector<uint8_t>().swap(block_);  // the last long message
  if (more) return StartLong(piece, size);

  // A whole message in one read.
  if (size < PipeMessageHeader::kSize) return Outcome::kDropped;
  const uint32_t length = PipeMessageHeader::Read(piece).length;
  if (length > maxPayload_) return Outcome::kBroken;
  // Summed in 64 bits so that a huge length cannot wrap.
  const uint64_t announced = uint64_t{PipeMessageHeader::kSize} + length;
  if (size > announced) return Outcome::kBroken;
  if (size < announced) return Outcome::kDropped;
  message_ = {piece, size};
  return Outcome::kMessage;
}

MessageAssembler::Outcome MessageAssembler::StartLong(const uint8_t* piece, uint32_t size) {
  if (size < PipeMessageHeader::kSize) return Outcome::kBroken;
  const uint32_t length = PipeMessageHeader::Read(piece).length;
  if (length > maxPayload_) return Outcome::kBroken;
  const uint32_t announced = PipeMessageHeader::kSize + length;
  // More follows, so the message is longer than this piece: it must be announced so.
  if (announced <= size) return Outcome::kBroken;
  block_.assign(announced, 0);
  std::memcpy(block_.data(), piece, size);
  received_ = size;
  assembling_ = true;
  return Outcome::kNeedMore;
}

MessageAssembler::Outcome MessageAssembler::Continue(const uint8_t* piece, uint32_t size, bool more) {
  const uint32_t room = static_cast<uint32_t>(block_.size()) - received_;
  // With 10 bytes of room, an 11-byte piece overruns, and a 10-byte piece is accepted only as the
  // last.
  if (size > room || (more && size == room)) {
    std::vector<uint8_t>().swap(block_);
    assembling_ = false;
    return Outcome::kBroken;
  }
  if (size != 0) std::memcpy(block_.data() + received_, piece, size);
  received_ += size;
  if (more) return Outcome::kNeedMore;

  assembling_ = false;
  // The message ended short of its announced length, so the partial block is discarded and the
  // next Feed starts afresh.
  if (received_ != block_.size()) {
    std::vector<uint8_t>().swap(block_);
    return Outcome::kDropped;
  }
  message_ = block_;
  return Outcome::kMessage;
}
