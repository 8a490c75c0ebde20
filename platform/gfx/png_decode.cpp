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

// The header read and the transforms asked for, up to the first row. Returns null on
// success, else why it failed.
const char* Start(png_structp png, png_infop info, Source* source, int width, int height, int* passes, Reason* reason) {
  if (setjmp(png_jmpbuf(png)) != 0) return reason->text;
  png_set_read_fn(png, source, ReadSource);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != static_cast<png_uint_32>(width) ||
      png_get_image_height(png, info) != static_cast<png_uint_32>(height)) {
    return "the file is not the size its header had when it was loaded";
  }
  AskForArgb(png);
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) return "unexpected row size";
  return nullptr;
}

// Rows [from, end) of a plain file, or every pass of an interlaced one, into `sink`;
// `*done` is how far the rows got. Returns null on success, else why it failed.
const char* ReadRows(png_structp png, int passes, int height, int from, int end, PngRowSink* sink, int* done,
                     Reason* reason) {
  if (setjmp(png_jmpbuf(png)) != 0) return reason->text;
  if (passes > 1) {
    for (int pass = 0; pass < passes; ++pass) {
      for (int y = 0; y < height; ++y) png_read_row(png, sink->Row(y), nullptr);
    }
    *done = height;
    sink->RowsDone(height);
    return nullptr;
  }
  for (int y = from; y < end; ++y) {
    png_read_row(png, sink->Row(y), nullptr);
    *done = y + 1;
    sink->RowsDone(y + 1);
  }
  return nullptr;
}

}  // namespace

// libpng's state for one file, kept between bands of rows. Held by pointer, as libpng
// keeps the addresses of `source` and `reason`.
struct PngDecoder::State {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Source source{};
  std::vector<uint8_t> buffer;  // where a file's bytes are read into; empty for one in memory
  int fd = -1;
  Reason reason;
  int width = 0, height = 0;
  int passes = 1;
  int done = 0;
  bool begun = false;  // the sink was told
  bool failed = false;

  ~State() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (fd >= 0) ::close(fd);
  }
};

PngDecoder::PngDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
PngDecoder::~PngDecoder() = default;

namespace {

// libpng set up on `state`'s source, to the first row. Null with a reason when the file
// cannot be read.
std::unique_ptr<PngDecoder> StartOn(std::unique_ptr<PngDecoder::State> state, std::string* error) {
  PngDecoder::State& s = *state;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.reason, OnError, OnWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  const char* failure = !s.png    ? "png_create_read_struct failed"
                        : !s.info ? "out of memory"
                                  : Start(s.png, s.info, &s.source, s.width, s.height, &s.passes, &s.reason);
  if (failure) {
    if (error) *error = failure;
    return nullptr;
  }
  return std::make_unique<PngDecoder>(std::move(state));
}

}  // namespace

std::unique_ptr<PngDecoder> PngDecoder::OpenFile(const std::filesystem::path& png, int width, int height,
                                                 std::string* error) {
  plat::FileRead opened;
  const int fd = plat::OpenRegularFile(png, &opened);
  if (fd < 0 || opened.fileSize > kMaxImageFileBytes) {
    if (fd >= 0) ::close(fd);
    if (error) *error = fd >= 0 ? png.string() + ": too large" : plat::DescribeRead(png, opened);
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->fd = fd;
  // No larger than the file: a small picture's file is a few hundred bytes.
  state->buffer.resize(static_cast<size_t>(std::clamp<uint64_t>(opened.fileSize, 1, kReadBytes)));
  state->source = {state->buffer.data(), 0, 0, fd, state->buffer.size()};
  state->width = width;
  state->height = height;
  return StartOn(std::move(state), error);
}

std::unique_ptr<PngDecoder> PngDecoder::OpenBytes(std::span<const uint8_t> file, int width, int height,
                                                  std::string* error) {
  auto state = std::make_unique<State>();
  // libpng only reads through the pointer.
  state->source = {const_cast<uint8_t*>(file.data()), file.size(), 0};
  state->width = width;
  state->height = height;
  return StartOn(std::move(state), error);
}

int PngDecoder::RowsDone() const { return state_->done; }

bool PngDecoder::DecodeTo(int rows, PngRowSink& sink, std::string* error) {
  State& s = *state_;
  if (s.failed) {
    if (error) *error = "the file broke off earlier";
    return false;
  }
  const int end = std::clamp(rows, 0, s.height);
  if (end <= s.done) return true;
  if (!s.begun) {
    s.begun = true;
    if (!sink.Begin(s.passes > 1)) {
      s.failed = true;
      if (error) *error = "no room for the rows";
      return false;
    }
  }
  const char* failure = ReadRows(s.png, s.passes, s.height, s.done, end, &sink, &s.done, &s.reason);
  if (failure) {
    s.failed = true;
    if (error) *error = failure;
    return false;
  }
  if (s.done == s.height) {
    // The file is no longer needed: its descriptor and libpng's buffers go now.
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    s.png = nullptr;
    s.info = nullptr;
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    std::vector<uint8_t>().swap(s.buffer);
  }
  return true;
}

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

bool DecodePng(std::span<const uint8_t> file, int width, int height, PngRowSink& sink, std::string* error, int rows) {
  const auto decoder = PngDecoder::OpenBytes(file, width, height, error);
  return decoder && decoder->DecodeTo(rows, sink, error);
}

bool DecodePngFile(const std::filesystem::path& png, int width, int height, PngRowSink& sink, std::string* error,
                   int rows) {
  const auto decoder = PngDecoder::OpenFile(png, width, height, error);
  return decoder && decoder->DecodeTo(rows, sink, error);
}

}  // namespace plat::gfx
