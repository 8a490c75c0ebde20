// Frame and payload checks of the game's messages (see command_frame.h).
#include "service/src/command_frame.h"

#include "netclient/pipe/command_payloads.h"
#include "netclient/pipe/pipe_message.h"

FrameFault CheckFrame(std::span<const uint8_t> message, CommandFrame* frame) {
  *frame = CommandFrame{};
  // Must come first: the header read needs that many bytes, and the subtraction below would wrap
  // for a shorter message.
  if (message.size() < PipeMessageHeader::kSize) return FrameFault::kTooSmall;
  const PipeMessageHeader header = PipeMessageHeader::Read(message.data());
  // A 12-byte message must announce 4. On a fault the frame keeps command -1 and no payload.
  if (header.length != message.size() - PipeMessageHeader::kSize) return FrameFault::kLengthDiffers;
  frame->command = static_cast<int32_t>(header.command);
  if (header.length != 0) frame->payload = message.subspan(PipeMessageHeader::kSize);
  return FrameFault::kNone;
}

PayloadCheck CheckCommandPayload(uint32_t command, std::span<const uint8_t> payload) {
  const PayloadRule* rule = FindPayloadRule(command);
  if (rule == nullptr) return PayloadCheck::kUnknown;
  // Only the table's rule for this command decides.
  return rule->sound(payload) ? PayloadCheck::kSound : PayloadCheck::kMalformed;
}
