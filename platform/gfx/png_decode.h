// PNG decoding for the SDL backend: a file's pixels, row by row, as 32-bit ARGB (blue,
// green, red, alpha in memory), the format of every texture we make. The rows go
// wherever the caller says (a locked texture, a strip it uploads), so a picture is
// decoded once, straight into its texture, with no full-size copy of its own.
// Only the graphics layer includes this header. Any thread; no state.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace plat::gfx {

class PngRowSink {
 public:
  virtual ~PngRowSink() = default;
  // Called once before any row. An interlaced file writes each row once per pass, so
  // its rows must keep what went into them until the last pass; false gives up.
  virtual bool Begin(bool interlaced) = 0;
  // Where row `y` goes: width × 4 bytes.
  virtual uint8_t* Row(int y) = 0;
  // Every row below `end` is final (each row for a plain file; all at once at the end
  // of an interlaced one).
  virtual void RowsDone(int end) = 0;
};

// Decodes `file`, which must be a PNG of `width` × `height` pixels, into `sink`. False
// with a reason when the file is broken or of another size.
bool DecodePng(std::span<const uint8_t> file, int width, int height, PngRowSink& sink, std::string* error);

}  // namespace plat::gfx
