// PNG decoding into caller rows: see png_decode.h. libpng reports errors by longjmp,
// so the one function that calls setjmp holds nothing with a destructor.
#include "platform/gfx/png_decode.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/file_io.h"

namespace plat::gfx {
namespace {

// A 4096×4096 picture is at most 64 MiB of pixels; a PNG file larger than this is not
// one of ours.
constexpr uint64_t kMaxImageFileBytes = 128u << 20;
// The signature and the IHDR chunk's width and height.
constexpr uint64_t kPngHeaderBytes = 24;
// The largest side of a texture we decode: 16384 × 16384 is already 1 GiB of pixels.
constexpr uint32_t kMaxImageSide = 16384;
// The reading buffer is kept for the next picture, but not a big one's worth.
constexpr size_t kKeptBufferBytes = 4u << 20;
// A file decoded from disk is read this much at a time.
constexpr size_t kReadBytes = 64u << 10;

bool PngHeaderSize(const std::vector<uint8_t>& head, int* width, int* height) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (head.size() < kPngHeaderBytes || std::memcmp(head.data(), kSignature, 8) != 0 ||
      std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
    return false;
  }
  const auto be32 = [&](size_t at) {
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 | head[at + 3];
  };
  const uint32_t w = be32(16), h = be32(20);
  if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// Where libpng reads from: the bytes held in `data`, refilled from `fd` while it is
// open (-1: the whole file is there already).
struct Source {
  uint8_t* data;
  size_t size;
  size_t at;
  int fd = -1;
  size_t capacity = 0;
};

void ReadSource(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  while (count > 0) {
    if (source->at == source->size) {
      ssize_t n = -1;
      if (source->fd >= 0) {
        do {
          n = ::read(source->fd, source->data, source->capacity);
        } while (n < 0 && errno == EINTR);
      }
      if (n <= 0) png_error(png, n < 0 && source->fd >= 0 ? "cannot read the file" : "the file ends early");
      source->size = static_cast<size_t>(n);
      source->at = 0;
    }
    const size_t part = std::min(count, source->size - source->at);
    std::memcpy(out, source->data + source->at, part);
    source->at += part;
    out += part;
    count -= part;
  }
}

// libpng's own handlers print to stderr; a broken picture is reported to the caller.
// The message may live in the frame the jump leaves, so it is copied.
struct Reason {
  char text[160] = {};
};
void OnError(png_structp png, png_const_charp message) {
  auto* reason = static_cast<Reason*>(png_get_error_ptr(png));
  std::snprintf(reason->text, sizeof reason->text, "%s", message ? message : "broken file");
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Every layout (palette, grey, 16-bit, with or without alpha) becomes 8-bit B, G, R, A.
void AskForArgb(png_structp png) {
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
}

// Returns null on success, else why it failed.
const char* Decode(png_structp png, png_infop info, Source* source, int width, int height, int rows, PngRowSink* sink,
                   Reason* reason) {
  if (setjmp(png_jmpbuf(png)) != 0) return reason->text;
  png_set_read_fn(png, source, ReadSource);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != static_cast<png_uint_32>(width) ||
      png_get_image_height(png, info) != static_cast<png_uint_32>(height)) {
    return "the file is not the size its header had when it was loaded";
  }
  AskForArgb(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) return "unexpected row size";
  if (!sink->Begin(passes > 1)) return "no room for the rows";
  const int end = passes > 1 ? height : std::clamp(rows, 0, height);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < end; ++y) {
      png_read_row(png, sink->Row(y), nullptr);
      if (passes == 1) sink->RowsDone(y + 1);
    }
  }
  if (passes > 1) sink->RowsDone(height);
  return nullptr;
}

}  // namespace

bool ReadPngHeader(const std::filesystem::path& png, int* width, int* height, std::string* error) {
  std::vector<uint8_t> head;
  const plat::FileRead read = plat::ReadRegularFile(png, kPngHeaderBytes, &head);
  if (read.status != plat::ReadStatus::kOk || read.fileSize > kMaxImageFileBytes) {
    if (error)
      *error = read.status == plat::ReadStatus::kOk ? png.string() + ": too large" : plat::DescribeRead(png, read);
    return false;
  }
  if (!PngHeaderSize(head, width, height)) {
    if (error) *error = png.string() + ": not a PNG file";
    return false;
  }
  return true;
}

bool ReadPngFile(const std::filesystem::path& png, std::vector<uint8_t>& bytes, std::string* error) {
  const plat::FileRead read = plat::ReadRegularFile(png, kMaxImageFileBytes, &bytes);
  if (read.status == plat::ReadStatus::kOk) return true;
  if (error) *error = plat::DescribeRead(png, read);
  return false;
}

void TrimPngBuffer(std::vector<uint8_t>& bytes) {
  if (bytes.capacity() > kKeptBufferBytes) std::vector<uint8_t>().swap(bytes);
}

namespace {

bool DecodeFrom(Source& source, int width, int height, PngRowSink& sink, std::string* error, int rows) {
  Reason reason;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reason, OnError, OnWarning);
  if (!png) {
    if (error) *error = "png_create_read_struct failed";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  const char* failure = info ? Decode(png, info, &source, width, height, rows, &sink, &reason) : "out of memory";
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (failure && error) *error = failure;
  return failure == nullptr;
}

}  // namespace

bool DecodePng(std::span<const uint8_t> file, int width, int height, PngRowSink& sink, std::string* error, int rows) {
  // libpng only reads through the pointer.
  Source source{const_cast<uint8_t*>(file.data()), file.size(), 0};
  return DecodeFrom(source, width, height, sink, error, rows);
}

bool DecodePngFile(const std::filesystem::path& png, int width, int height, PngRowSink& sink, std::string* error,
                   int rows) {
  plat::FileRead opened;
  const int fd = plat::OpenRegularFile(png, &opened);
  if (fd < 0 || opened.fileSize > kMaxImageFileBytes) {
    if (fd >= 0) ::close(fd);
    if (error) *error = fd >= 0 ? png.string() + ": too large" : plat::DescribeRead(png, opened);
    return false;
  }
  std::vector<uint8_t> buffer(kReadBytes);
  Source source{buffer.data(), 0, 0, fd, buffer.size()};
  const bool ok = DecodeFrom(source, width, height, sink, error, rows);
  ::close(fd);
  return ok;
}

}  // namespace plat::gfx
