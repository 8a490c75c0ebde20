// The checks every message of the game passes before the command loop dispatches it:
// the frame (an 8-byte header whose length is the rest of the message) and the payload
// (the size its command's entry in the pipe's table gives,
// netclient/pipe/command_payloads.h). Pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>

struct CommandFrame {
  int32_t command = -1;              // the header's code; -1 when the frame is not sound
  std::span<const uint8_t> payload;  // behind the header; empty for a length of 0
};

enum class FrameFault {
  kNone,
  kTooSmall,       // shorter than the 8-byte header
  kLengthDiffers,  // the header's length is not the size less 8
};

// Splits a received message into command and payload.
FrameFault CheckFrame(std::span<const uint8_t> message, CommandFrame* frame);

enum class PayloadCheck {
  kSound,      // the payload has the size its command's layout gives
  kMalformed,  // a known command whose payload does not fit its layout
  kUnknown,    // a code that no request uses: nothing to check against
};

// Checks a payload against its command's entry in the pipe's table, which the game's
// client builds its messages by.
PayloadCheck CheckCommandPayload(uint32_t command, std::span<const uint8_t> payload);
