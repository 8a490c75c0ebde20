// Numbers in network byte order (big-endian) at fixed offsets of a packet, read and
// written byte by byte: the ICMP echo and LAN discovery's packets.
#pragma once

#include <cstdint>

namespace netorder {

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, static_cast<uint16_t>(v >> 16));
  PutU16(p + 2, static_cast<uint16_t>(v));
}
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t GetU32(const uint8_t* p) { return uint32_t{GetU16(p)} << 16 | GetU16(p + 2); }

}  // namespace netorder
