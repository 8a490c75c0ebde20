// Little-endian fields at fixed offsets of a pipe message, read and written byte by
// byte so that neither the host's byte order nor its alignment matters. Texts are
// fixed-width code page 932 fields: written cut to width - 1 bytes and zero-filled,
// read up to their first zero and never past their width. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pipewire {

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

// A zero-terminated text field of `width` bytes.
inline void PutText(uint8_t* p, size_t width, std::string_view text) {
  const size_t n = text.size() < width ? text.size() : width - 1;
  if (n != 0) std::memcpy(p, text.data(), n);
  std::memset(p + n, 0, width - n);
}
inline std::string_view GetText(const uint8_t* p, size_t width) {
  const void* zero = std::memchr(p, 0, width);
  const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : width;
  return {reinterpret_cast<const char*>(p), n};
}

}  // namespace pipewire
