// The software backend of the graphics device: every picture is 32-bit ARGB pixels in
// memory, drawn by our own loops (raster.h). Headless, the back buffer is only memory;
// on a window without OpenGL, each present copies it onto the window's surface.
// Images come from PNG files: loading reads only the header, and the pixels are decoded
// on first draw straight from the file into the texture (png_decode.h), or ahead of it
// when asked, a bounded slice at each present (DecodeAhead); an image not
// drawn for a while gives its pixels back and is decoded again when next drawn.
// Everything counts in frames (presents), so the picture is the same every run.
//
// Main thread only. What textures and the device share (the frame count, the current
// target, the picture last composed) lives in one block both hold, so a texture
// released after the device, at exit, in any order, is still safe. The window is
// borrowed and must outlive the device.
#include <SDL.h>
#include <sys/mman.h>
#include <SDL_image.h>

#include <algorithm>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gfx/backends.h"
#include "platform/gfx/png_decode.h"
#include "platform/gfx/raster.h"
#include "platform/log.h"

namespace plat::gfx {
namespace {

// The largest side of a texture we make: 16384 × 16384 is already 1 GiB of pixels.
constexpr int kMaxSide = 16384;

class SoftTexture;

// What a present may spend decoding ahead, in pixels of output: half a million (a few
// milliseconds of one core), so that a frame of the fades before the title stays far
// below the 50 ms a frame may take. Opening a file counts as a 256 × 256 picture: the
// set-up and first reads are cheap, but a small picture may start a huge page of the
// pool, whose first touch can take milliseconds, so a present takes a few at most.
constexpr int64_t kAheadPixelsPerPresent = int64_t{512} << 10;
constexpr int64_t kAheadOpenCost = int64_t{64} << 10;

// Rows straight into the texture's pixels, each looked over once it is final.
class PixelRows final : public PngRowSink {
 public:
  PixelRows(uint32_t* pixels, int width, uint32_t* spans, int done)
      : pixels_(pixels), width_(width), spans_(spans), checked_(done) {}
  bool Begin(bool) override { return true; }
  uint8_t* Row(int y) override { return reinterpret_cast<uint8_t*>(pixels_ + static_cast<ptrdiff_t>(y) * width_); }
  void RowsDone(int end) override {
    for (; checked_ < end; ++checked_) {
      const uint32_t* row = pixels_ + static_cast<ptrdiff_t>(checked_) * width_;
      if (opaque_) opaque_ = RowOpaque(row, width_);
      spans_[checked_] = RowSpan(row, width_);
    }
  }
  // The rows that hold the picture now, and whether those looked over here are opaque.
  int Done() const { return checked_; }
  bool Opaque() const { return opaque_; }

 private:
  uint32_t* pixels_;
  int width_;
  uint32_t* spans_;
  int checked_;
  bool opaque_ = true;
};

// Pixel buffers are laid on huge pages where the system has them: first touching a
// page costs a fault, and a fault costs as much as decoding a few thousand pixels, which
// made the faults of a small picture's sixteen pages half the cost of the picture. A
// large buffer is mapped on its own; smaller ones share huge pages (PixelPool).
constexpr size_t kHugePage = size_t{2} << 20;
// Buffers from this size to half a huge page come from the pool; smaller ones take a
// page or three from the allocator, and larger ones a mapping of their own.
constexpr size_t kSmallestPooled = size_t{16} << 10;
constexpr size_t kLargestPooled = kHugePage / 2;

// `bytes` (a multiple of kHugePage) mapped to start on a huge page, on huge pages where
// the system has them; null when the system has no memory for it. Reads as zero.
void* MapOnHugePages(size_t bytes) {
  // Mapped one huge page longer, then trimmed to start on a huge page.
  void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  if (start + kHugePage > aligned) munmap(reinterpret_cast<void*>(aligned + bytes), start + kHugePage - aligned);
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

// Buffers of kSmallestPooled to kLargestPooled bytes, each a power of two, cut from huge
// pages that hold buffers of one size only. A huge page goes back to the system when its
// last buffer is given back. A buffer given back and taken again keeps what was in it.
class PixelPool {
 public:
  PixelPool() = default;
  PixelPool(const PixelPool&) = delete;
  PixelPool& operator=(const PixelPool&) = delete;
  ~PixelPool() {
    for (const Page& page : pages_) munmap(reinterpret_cast<void*>(page.base), kHugePage);
  }

  // A buffer of at least `bytes` (at most kLargestPooled); null when the system has no
  // memory for another huge page.
  uint32_t* Take(size_t bytes) {
    const size_t slot = std::bit_ceil(std::max(bytes, kSmallestPooled));
    Page* page = nullptr;
    for (Page& candidate : pages_) {
      if (candidate.slot == slot && candidate.live < kHugePage / slot) {
        page = &candidate;
        break;
      }
    }
    if (!page) {
      void* base = MapOnHugePages(kHugePage);
      if (!base) return nullptr;
      page = &pages_.emplace_back(Page{reinterpret_cast<uintptr_t>(base), slot});
    }
    size_t index = 0;
    while (page->used.test(index)) ++index;
    page->used.set(index);
    ++page->live;
    return reinterpret_cast<uint32_t*>(page->base + index * slot);
  }

  void Give(uint32_t* buffer) {
    const auto at = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t base = at / kHugePage * kHugePage;
    const auto page = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.base == base; });
    if (page == pages_.end()) return;
    page->used.reset((at - base) / page->slot);
    if (--page->live > 0) return;
    munmap(reinterpret_cast<void*>(base), kHugePage);
    pages_.erase(page);
  }

 private:
  struct Page {
    uintptr_t base;
    size_t slot;  // the size of its buffers
    std::bitset<kHugePage / kSmallestPooled> used{};
    size_t live = 0;
  };
  std::vector<Page> pages_;
};

struct FreePixels {
  size_t mapped = 0;          // bytes mapped for the buffer alone; 0: from the pool or new[]
  PixelPool* pool = nullptr;  // the pool the buffer came from
  void operator()(uint32_t* pixels) const {
    if (mapped) {
      munmap(pixels, mapped);
    } else if (pool) {
      pool->Give(pixels);
    } else {
      delete[] pixels;
    }
  }
};
using Pixels = std::unique_ptr<uint32_t[], FreePixels>;

// Pixels not zeroed first: every pixel is written (decoded, filled or copied) before it
// is read, but for the rows of an image not decoded yet, which must read as clear. Pages
// of a buffer mapped on its own that nothing writes take no memory and read as zero, so
// a large image decoded only partway costs only its decoded rows.
Pixels NewPixels(PixelPool& pool, int width, int height) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t bytes = count * sizeof(uint32_t);
  if (bytes > kLargestPooled) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (void* mapped = MapOnHugePages(rounded)) return Pixels(static_cast<uint32_t*>(mapped), FreePixels{rounded});
  } else if (bytes >= kSmallestPooled) {
    if (uint32_t* pooled = pool.Take(bytes)) return Pixels(pooled, FreePixels{0, &pool});
  }
  return Pixels(new uint32_t[count]);
}

// What the device and its textures share; see the top of the file.
struct Shared {
  uint64_t frame = 0;                 // presents so far
  SoftTexture* target = nullptr;      // null: the back buffer
  SoftTexture* composed = nullptr;    // the target last stretched onto the back buffer
  std::vector<SoftTexture*> decoded;  // images whose pixels are here
  // Images to decode ahead of their first draw, in the order asked, with the rows
  // wanted; a slice of them at each present.
  std::vector<std::pair<SoftTexture*, int>> ahead;
  PixelPool pool;  // the pixels of textures of middling size
};

// A render target, a texture made from pixels, or an image from a PNG file whose
// pixels come when it is first drawn (Get). Its size is known from the start.
//
// An image is decoded only as far down as its draws reach (a font's atlas has rows of
// glyphs never drawn). Drawn further down later, its decoder goes on from where it
// stopped, so each row is decoded once; the decoder (the file open, libpng's state) is
// kept until the last row or until the pixels are given back.
class SoftTexture final : public Texture {
 public:
  // A texture made from pixels (with the spans of its rows), drawn from only.
  SoftTexture(std::shared_ptr<Shared> shared, int w, int h, Pixels pixels, bool opaque, std::vector<uint32_t> spans)
      : shared_(std::move(shared)), width_(w), height_(h), pixels_(std::move(pixels)), rows_(h),
        spans_(std::move(spans)), opaque_(opaque) {}
  // A render target (or the back buffer), drawn into and from.
  SoftTexture(std::shared_ptr<Shared> shared, int w, int h, uint32_t fill)
      : shared_(std::move(shared)), width_(w), height_(h), pixels_(NewPixels(shared_->pool, w, h)), rows_(h),
        target_(true) {
    std::fill_n(pixels_.get(), PixelCount(), fill);
  }
  SoftTexture(std::shared_ptr<Shared> shared, std::filesystem::path png, int w, int h)
      : shared_(std::move(shared)), png_(std::move(png)), width_(w), height_(h) {}
  ~SoftTexture() override {
    if (shared_->target == this) shared_->target = nullptr;
    if (shared_->composed == this) shared_->composed = nullptr;
    if (!png_.empty() && pixels_) std::erase(shared_->decoded, this);
    std::erase_if(shared_->ahead, [this](const auto& entry) { return entry.first == this; });
  }
  int Width() const override { return width_; }
  int Height() const override { return height_; }

  // The pixels to draw from, at least the top `rows` of them decoded (the whole
  // picture but for a draw that says how far it reaches), decoding first if need be;
  // null when its file turned out broken (it then draws nothing).
  const Picture* Get(int rows = std::numeric_limits<int>::max()) {
    if (!png_.empty()) {
      lastDrawn_ = shared_->frame;
      if (rows_ < std::min(rows, height_) && !broken_) Decode(rows);
      if (!pixels_) return nullptr;
    }
    FillIfCleared();
    // Opaque only once every row is known to be: until then the normal blend, which
    // leaves an opaque texel exactly as the copy would.
    picture_ = {
        pixels_.get(), width_, width_, height_, opaque_ && rows_ == height_, spans_.empty() ? nullptr : spans_.data()};
    return &picture_;
  }
  int RowsDecoded() const { return rows_; }
  // Whether decoding ahead has rows left to do here: an image not broken, decoded less
  // than `rows` down.
  bool WantsRows(int rows) const { return !png_.empty() && !broken_ && rows_ < std::min(rows, height_); }
  // Decodes on towards `rows` (see WantsRows) within `budget` pixels, at least one row;
  // returns the pixels spent. Counts as drawn, so that the rows stay until their draw.
  int64_t DecodeAheadSome(int rows, int64_t budget) {
    lastDrawn_ = shared_->frame;
    const int64_t cost = decoder_ ? 0 : kAheadOpenCost;
    const int before = rows_;
    const int64_t slice = std::max<int64_t>(1, (budget - cost) / width_);
    Decode(static_cast<int>(std::min<int64_t>(std::min(rows, height_), before + slice)));
    return cost + int64_t{rows_ - before} * width_;
  }
  // Counts as drawn now (an image waiting to be decoded ahead is not idle).
  void Touch() { lastDrawn_ = shared_->frame; }

  // The pixels to draw into: a render target's or the back buffer's.
  Canvas AsCanvas() {
    FillIfCleared();
    return {pixels_.get(), width_, width_, height_};
  }

  // A clear is only noted: the fill happens when the pixels are next drawn into or
  // read, and not at all when a stretch replaces them all first (each frame's picture
  // onto the back buffer), which saves a pass over the screen every frame.
  void ClearLater(uint32_t argb) { cleared_ = argb; }
  void ForgetClear() { cleared_.reset(); }

  bool IsTarget() const { return target_; }
  bool Idle(uint64_t now) const { return now - lastDrawn_ > kIdleFramesBeforeDrop; }
  // Only images give their pixels back: a render target or made texture has no file.
  void DropPixels() {
    if (png_.empty() || !pixels_) return;
    ForgetPixels();
    std::erase(shared_->decoded, this);
  }

 private:
  size_t PixelCount() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }

  void ForgetPixels() {
    decoder_.reset();
    pixels_.reset();
    rows_ = 0;
    std::vector<uint32_t>().swap(spans_);
  }

  void Decode(int rows) {
    const bool first = !pixels_;
    if (first) {
      pixels_ = NewPixels(shared_->pool, width_, height_);
      spans_.assign(static_cast<size_t>(height_), 0);
      opaque_ = true;
      if (rows < height_ && pixels_.get_deleter().mapped == 0) {
        // Rows below those decoded read as clear, as a mapped buffer's untouched pages do.
        std::fill(pixels_.get() + static_cast<size_t>(rows) * static_cast<size_t>(width_), pixels_.get() + PixelCount(),
                  0u);
      }
    }
    std::string error;
    if (!decoder_) decoder_ = PngDecoder::OpenFile(png_, width_, height_, &error);
    PixelRows decoded(pixels_.get(), width_, spans_.data(), rows_);
    const bool ok = decoder_ && decoder_->DecodeTo(rows, decoded, &error);
    rows_ = decoded.Done();
    opaque_ = opaque_ && decoded.Opaque();
    if (rows_ == height_) decoder_.reset();
    if (!ok) {
      if (!first) std::erase(shared_->decoded, this);
      ForgetPixels();
      broken_ = true;
      plat::DebugLog("gfx: cannot decode %s: %s\n", png_.c_str(), error.c_str());
      return;
    }
    if (first) shared_->decoded.push_back(this);
  }

  std::shared_ptr<Shared> shared_;
  std::filesystem::path png_;  // empty but for images
  int width_, height_;
  Pixels pixels_;
  std::unique_ptr<PngDecoder> decoder_;  // while an image is decoded partway
  int rows_ = 0;                         // the top rows of pixels_ that hold the picture
  std::vector<uint32_t> spans_;          // see Picture::rowSpans; empty for render targets
  bool opaque_ = false;                  // every row of the picture so far has full alpha
  bool target_ = false;
  uint64_t lastDrawn_ = 0;
  bool broken_ = false;
  std::optional<uint32_t> cleared_;
  Picture picture_;

  void FillIfCleared() {
    if (!cleared_) return;
    std::fill_n(pixels_.get(), PixelCount(), *cleared_);
    cleared_.reset();
  }
};

// How far down its texture a run of quads reaches, in rows: the bottom of the lowest
// source rectangle and the rows a filter mixes in below it. Coordinates out of the
// texture (or not numbers) reach every row.
int RowsReached(const Vertex* vertices, int count, int height) {
  constexpr int kFilterRows = 2;
  float lowest = 0.0f;
  for (int i = 0; i < count; ++i) {
    if (!(vertices[i].v <= 1.0f)) return height;
    lowest = std::max(lowest, vertices[i].v);
  }
  return std::min(height, static_cast<int>(std::ceil(lowest * static_cast<float>(height))) + kFilterRows);
}

const Picture* PictureOf(Texture* texture) { return texture ? static_cast<SoftTexture*>(texture)->Get() : nullptr; }

class SoftDevice final : public Device {
 public:
  // `window` may be null (headless). The back buffer is `width` × `height`.
  SoftDevice(SDL_Window* window, int width, int height)
      : shared_(std::make_shared<Shared>()), window_(window), width_(width), height_(height),
        back_(shared_, width, height, 0xFF000000u) {
    if (window_) {
      // The back buffer as a surface, for the copy onto the window's at each present.
      const Canvas back = back_.AsCanvas();
      backSurface_ =
          SDL_CreateRGBSurfaceWithFormatFrom(back.pixels, width_, height_, 32, width_ * 4, SDL_PIXELFORMAT_ARGB8888);
      if (backSurface_) SDL_SetSurfaceBlendMode(backSurface_, SDL_BLENDMODE_NONE);
    }
  }
  ~SoftDevice() override {
    if (backSurface_) SDL_FreeSurface(backSurface_);
  }

  Backend Kind() const override { return Backend::Software; }
  int BackBufferWidth() const override { return width_; }
  int BackBufferHeight() const override { return height_; }

  // Only the header is read here: the pixels are decoded when the image is first drawn.
  std::unique_ptr<Texture> LoadTexture(const std::filesystem::path& png, std::string* error) override {
    int width = 0, height = 0;
    if (!ReadPngHeader(png, &width, &height, error)) return nullptr;
    return std::make_unique<SoftTexture>(shared_, png, width, height);
  }

  std::unique_ptr<Texture> CreateTexture(int width, int height, const uint32_t* argb) override {
    if (!SizeOk(width, height) || !argb) return nullptr;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    Pixels pixels = NewPixels(shared_->pool, width, height);
    std::copy_n(argb, count, pixels.get());
    const bool opaque = std::all_of(argb, argb + count, [](uint32_t p) { return (p >> 24) == 0xFF; });
    std::vector<uint32_t> spans(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
      spans[static_cast<size_t>(y)] = RowSpan(argb + static_cast<ptrdiff_t>(y) * width, width);
    return std::make_unique<SoftTexture>(shared_, width, height, std::move(pixels), opaque, std::move(spans));
  }

  std::unique_ptr<Texture> CreateRenderTarget(int width, int height) override {
    if (!SizeOk(width, height)) return nullptr;
    return std::make_unique<SoftTexture>(shared_, width, height, 0u);
  }

  // Only a render target can be drawn into (as with Direct3D); anything else is
  // refused and drawing stays where it was.
  bool SetRenderTarget(Texture* target) override {
    auto* texture = static_cast<SoftTexture*>(target);
    if (texture && !texture->IsTarget()) return false;
    shared_->target = texture;
    return true;
  }

  void Clear(uint32_t argb) override { Target().ClearLater(argb); }

  void DecodeAhead(Texture* image, int rows) override {
    auto* texture = static_cast<SoftTexture*>(image);
    if (!texture || !texture->WantsRows(rows)) return;
    texture->Touch();
    for (auto& [queued, wanted] : shared_->ahead) {
      if (queued == texture) {
        wanted = std::max(wanted, rows);
        return;
      }
    }
    shared_->ahead.emplace_back(texture, rows);
  }

  int RowsDecoded(const Texture* texture) const override {
    return texture ? static_cast<const SoftTexture*>(texture)->RowsDecoded() : -1;
  }

  void DrawQuads(Texture* texture, BlendMode blend, Filter filter, const Vertex* vertices, int quadCount) override {
    const Picture* picture = nullptr;
    if (texture) {
      const int rows = RowsReached(vertices, std::max(quadCount, 0) * 4, texture->Height());
      picture = static_cast<SoftTexture*>(texture)->Get(rows);
      if (!picture) return;  // an image whose file turned out broken
    }
    const Canvas target = Target().AsCanvas();
    for (int q = 0; q < quadCount; ++q) raster_.DrawQuad(target, picture, blend, filter, vertices + q * 4);
  }

  void StretchRect(Texture* source, const IntRect& dest, Filter filter) override {
    auto* from = static_cast<SoftTexture*>(source);
    const Picture* picture = PictureOf(source);
    if (!picture || from == shared_->target) return;
    SoftTexture& target = Target();
    if (dest.left <= 0 && dest.top <= 0 && dest.right >= target.Width() && dest.bottom >= target.Height()) {
      target.ForgetClear();
    }
    raster_.Stretch(target.AsCanvas(), dest, *picture, filter);
    if (shared_->target == nullptr) shared_->composed = from;
  }

  bool CapturePicture(Texture* dest, Filter filter) override {
    SoftTexture* source = shared_->composed;
    auto* onto = static_cast<SoftTexture*>(dest);
    if (source == nullptr || onto == nullptr || source == onto || !onto->IsTarget()) return false;
    const Picture* picture = source->Get();
    if (!picture) return false;
    raster_.Stretch(onto->AsCanvas(), {0, 0, onto->Width(), onto->Height()}, *picture, filter);
    return true;
  }

  bool SavePng(Texture* target, const std::filesystem::path& file, std::string* error) override {
    const Picture* c = target ? PictureOf(target) : back_.Get();
    if (!c) {
      if (error) *error = "the picture has no pixels";
      return false;
    }
    // SDL only reads them, but takes them as writable.
    void* pixels = const_cast<uint32_t*>(c->pixels);
    std::vector<uint32_t> opaque;
    if (!target) {
      // The back buffer has no alpha of its own: a screenshot is the picture as shown.
      opaque.assign(c->pixels, c->pixels + static_cast<size_t>(c->width) * static_cast<size_t>(c->height));
      for (uint32_t& p : opaque) p |= 0xFF000000u;
      pixels = opaque.data();
    }
    SDL_Surface* shot =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, c->width, c->height, 32, c->pitch * 4, SDL_PIXELFORMAT_ARGB8888);
    bool ok = shot && IMG_SavePNG(shot, file.c_str()) == 0;
    if (!ok && error) *error = std::string("IMG_SavePNG: ") + SDL_GetError();
    if (shot) SDL_FreeSurface(shot);
    return ok;
  }

  void Present() override {
    if (window_) ShowOnWindow();
    DecodeAheadSlice();
    Shared& s = *shared_;
    if (++s.frame % kIdleCheckEveryFrames != 0) return;
    // Backwards, as a dropped image leaves the list.
    for (size_t i = s.decoded.size(); i-- > 0;) {
      if (i < s.decoded.size() && s.decoded[i]->Idle(s.frame)) s.decoded[i]->DropPixels();
    }
  }

 private:
  static bool SizeOk(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
  }

  SoftTexture& Target() { return shared_->target ? *shared_->target : back_; }

  // At most kAheadPixelsPerPresent of the images waiting to be decoded ahead, in the
  // order asked; one that a draw has decoded meanwhile (or that broke) leaves the queue.
  void DecodeAheadSlice() {
    std::vector<std::pair<SoftTexture*, int>>& ahead = shared_->ahead;
    int64_t budget = kAheadPixelsPerPresent;
    size_t done = 0;
    for (; done < ahead.size() && budget > 0; ++done) {
      auto [texture, rows] = ahead[done];
      if (!texture->WantsRows(rows)) continue;
      budget -= texture->DecodeAheadSome(rows, budget);
      if (texture->WantsRows(rows)) break;
    }
    ahead.erase(ahead.begin(), ahead.begin() + static_cast<ptrdiff_t>(done));
  }

  void ShowOnWindow() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || !backSurface_) return;
    back_.AsCanvas();  // a clear still pending is filled in
    SDL_BlitSurface(backSurface_, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(window_);
  }

  std::shared_ptr<Shared> shared_;
  SDL_Window* window_;
  int width_, height_;
  SoftTexture back_;
  SDL_Surface* backSurface_ = nullptr;  // a window's only
  Rasterizer raster_;
};

}  // namespace

std::unique_ptr<Device> CreateSoftwareDevice(void* window, int width, int height, std::string* error) {
  auto* w = static_cast<SDL_Window*>(window);
  if (w) SDL_GetWindowSize(w, &width, &height);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    if (error) *error = "no back buffer of " + std::to_string(width) + "x" + std::to_string(height);
    return nullptr;
  }
  // The window's surface straight on the display: SDL would otherwise show it through
  // a texture of its own accelerated renderer, which is the very CPU OpenGL this
  // renderer stands in for.
  if (w) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (w && !SDL_GetWindowSurface(w)) {
    if (error) *error = std::string("SDL_GetWindowSurface: ") + SDL_GetError();
    return nullptr;
  }
  return std::make_unique<SoftDevice>(w, width, height);
}

}  // namespace plat::gfx
