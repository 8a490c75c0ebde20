// PNG decoding for the SDL backend: a file's pixels, row by row, as 32-bit ARGB (blue,
// green, red, alpha in memory), the format of every texture we make. The rows go
// wherever the caller says (a locked texture, a strip it uploads), so a picture is
// decoded once, straight into its texture, with no full-size copy of its own.
// Only the graphics layer includes this header. Any thread; a PngDecoder is used by
// one at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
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

// One file decoded a band of rows at a time, each row once: libpng's state (and the
// file, open) is kept between bands, so a picture drawn further down later goes on
// from where it stopped. Given back once the last row is decoded.
class PngDecoder {
 public:
  struct State;
  // `png` (or the bytes of `file`, which must outlive the decoder), which must be a PNG
  // of `width` × `height` pixels, read up to its first row. Null with a reason when it
  // cannot be opened or is broken or of another size.
  static std::unique_ptr<PngDecoder> OpenFile(const std::filesystem::path& png, int width, int height,
                                              std::string* error);
  static std::unique_ptr<PngDecoder> OpenBytes(std::span<const uint8_t> file, int width, int height, std::string* error);
  explicit PngDecoder(std::unique_ptr<State> state);
  ~PngDecoder();
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  // The rows from RowsDone() down to `rows` into `sink`, whose Begin is called before
  // the first of them (an interlaced file, whose rows are only final after its last
  // pass, is decoded whole). Every call after the first takes the same sink's rows.
  // False with a reason when the file turns out broken; the decoder is then spent.
  bool DecodeTo(int rows, PngRowSink& sink, std::string* error);
  int RowsDone() const;

 private:
  std::unique_ptr<State> state_;
};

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
