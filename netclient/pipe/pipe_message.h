// The framing of every message on the game-to-service pipe, in both directions:
//
//   offset 0  32-bit command code (LCOMMAND_* / SCOMMAND_*, pipe_codes.h)
//   offset 4  32-bit payload length
//   offset 8  payload
//
// A message travels as one pipe message of 8 + length bytes. Any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "netclient/pipe/wire.h"

struct PipeMessageHeader {
  static constexpr uint32_t kSize = 8;
  static constexpr uint32_t kCommandOffset = 0;
  static constexpr uint32_t kLengthOffset = 4;

  uint32_t command = 0;
  uint32_t length = 0;  // payload bytes after the header

  void Write(uint8_t* out) const {
    pipewire::PutU32(out + kCommandOffset, command);
    pipewire::PutU32(out + kLengthOffset, length);
  }
  static PipeMessageHeader Read(const uint8_t* in) {
    return {pipewire::GetU32(in + kCommandOffset), pipewire::GetU32(in + kLengthOffset)};
  }
};
static_assert(PipeMessageHeader::kLengthOffset + 4 == PipeMessageHeader::kSize);

// No legitimate message comes near this; a header announcing more breaks the
// connection rather than making the receiver allocate what it says.
inline constexpr uint32_t kMaxPipePayload = 16u * 1024 * 1024;
inline constexpr uint32_t kMaxPipeMessage = PipeMessageHeader::kSize + kMaxPipePayload;

// Header and payload as one message.
inline std::vector<uint8_t> BuildPipeMessage(uint32_t command, std::span<const uint8_t> payload) {
  std::vector<uint8_t> message(PipeMessageHeader::kSize + payload.size());
  PipeMessageHeader{command, static_cast<uint32_t>(payload.size())}.Write(message.data());
  if (!payload.empty()) std::memcpy(message.data() + PipeMessageHeader::kSize, payload.data(), payload.size());
  return message;
}
