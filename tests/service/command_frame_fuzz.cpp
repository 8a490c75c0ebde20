// Fuzz target: a message of the game as the command loop receives it: the frame check,
// then the payload check against its command's layout. A payload that passes must be
// exactly what its header announces, and a second check must agree with the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "netclient/pipe/pipe_message.h"
#include "service/src/command_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> message(data, size);
  CommandFrame frame;
  const FrameFault fault = CheckFrame(message, &frame);
  if (fault != FrameFault::kNone) {
    if (frame.command != -1 || !frame.payload.empty()) std::abort();
    return 0;
  }
  if (frame.payload.size() + PipeMessageHeader::kSize != size) std::abort();
  if (!frame.payload.empty() && frame.payload.data() != data + PipeMessageHeader::kSize) std::abort();
  const uint32_t command = static_cast<uint32_t>(frame.command);
  const PayloadCheck check = CheckCommandPayload(command, frame.payload);
  if (CheckCommandPayload(command, frame.payload) != check) std::abort();
  return 0;
}
