// PNG decoding for the SDL backend: a file's pixels, row by row, as 32-bit ARGB (blue,
// green, red, alpha in memory), the format of every texture we make. The rows go
// wherever the caller says (a locked texture, a strip it uploads), so a picture is
// decoded once, straight into its texture, with no full-size copy of its own.
// Only the graphics layer includes this header. Any thread; no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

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

// The size in a PNG file's header, reading nothing more. Read through the file layer,
// so that a folder or FIFO where a picture should be is refused at once instead of
// blocking the game in an open; a file too large to be one of our pictures, or a side
// past 16384, is refused too. False with a reason naming the file.
bool ReadPngHeader(const std::filesystem::path& png, int* width, int* height, std::string* error);

// The whole file into `bytes` (reused between calls; a large file's worth is given back
// afterwards by TrimPngBuffer). False with a reason naming the file.
bool ReadPngFile(const std::filesystem::path& png, std::vector<uint8_t>& bytes, std::string* error);
void TrimPngBuffer(std::vector<uint8_t>& bytes);

// Decodes `file`, which must be a PNG of `width` × `height` pixels, into `sink`: its
// first `rows` rows, the rest of the file left unread (an interlaced file, whose rows
// are only final after its last pass, is decoded whole). False with a reason when the
// file is broken or of another size.
bool DecodePng(std::span<const uint8_t> file, int width, int height, PngRowSink& sink, std::string* error,
               int rows = std::numeric_limits<int>::max());

// DecodePng of the file at `png`, read only as far as those rows need (a few rows of a
// large picture cost a few reads), with the checks of ReadPngFile.
bool DecodePngFile(const std::filesystem::path& png, int width, int height, PngRowSink& sink, std::string* error,
                   int rows = std::numeric_limits<int>::max());

}  // namespace plat::gfx
