// The software backend of the graphics device: every picture is 32-bit ARGB pixels in
// memory, drawn by our own loops (raster.h). Headless, the back buffer is only memory;
// on a window without OpenGL, each present copies it onto the window's surface.
// Images come from PNG files: loading reads only the header, and the pixels are decoded
// on first draw straight into the texture (png_decode.h); an image not drawn for a
// while gives its pixels back and is decoded again when next drawn. Everything counts
// in frames (presents), so the picture is the same every run.
//
// Main thread only. What textures and the device share (the frame count, the current
// target, the picture last composed) lives in one block both hold, so a texture
// released after the device, at exit, in any order, is still safe. The window is
// borrowed and must outlive the device.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <optional>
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

// What the device and its textures share; see the top of the file.
struct Shared {
  uint64_t frame = 0;                // presents so far
  SoftTexture* target = nullptr;     // null: the back buffer
  SoftTexture* composed = nullptr;   // the target last stretched onto the back buffer
  std::vector<SoftTexture*> decoded;  // images whose pixels are here
  std::vector<uint8_t> fileBytes;    // reused by every decode
};

// Rows straight into the texture's pixels, each looked over once it is final.
class PixelRows final : public PngRowSink {
 public:
  PixelRows(uint32_t* pixels, int width, uint32_t* spans) : pixels_(pixels), width_(width), spans_(spans) {}
  bool Begin(bool) override { return true; }
  uint8_t* Row(int y) override { return reinterpret_cast<uint8_t*>(pixels_ + static_cast<ptrdiff_t>(y) * width_); }
  void RowsDone(int end) override {
    for (; checked_ < end; ++checked_) {
      const uint32_t* row = pixels_ + static_cast<ptrdiff_t>(checked_) * width_;
      if (opaque_) opaque_ = RowOpaque(row, width_);
      spans_[checked_] = RowSpan(row, width_);
    }
  }
  bool Opaque() const { return opaque_; }

 private:
  uint32_t* pixels_;
  int width_;
  uint32_t* spans_;
  int checked_ = 0;
  bool opaque_ = true;
};

// A render target, a texture made from pixels, or an image from a PNG file whose
// pixels come when it is first drawn (Get). Its size is known from the start.
class SoftTexture final : public Texture {
 public:
  // A texture made from pixels (with the spans of its rows), drawn from only.
  SoftTexture(std::shared_ptr<Shared> shared, int w, int h, std::vector<uint32_t> pixels, bool opaque,
              std::vector<uint32_t> spans)
      : shared_(std::move(shared)), width_(w), height_(h), pixels_(std::move(pixels)), spans_(std::move(spans)),
        opaque_(opaque) {}
  // A render target (or the back buffer), drawn into and from.
  SoftTexture(std::shared_ptr<Shared> shared, int w, int h, uint32_t fill)
      : shared_(std::move(shared)), width_(w), height_(h),
        pixels_(static_cast<size_t>(w) * static_cast<size_t>(h), fill), target_(true) {}
  SoftTexture(std::shared_ptr<Shared> shared, std::filesystem::path png, int w, int h)
      : shared_(std::move(shared)), png_(std::move(png)), width_(w), height_(h) {}
  ~SoftTexture() override {
    if (shared_->target == this) shared_->target = nullptr;
    if (shared_->composed == this) shared_->composed = nullptr;
    if (!png_.empty() && !pixels_.empty()) std::erase(shared_->decoded, this);
  }
  int Width() const override { return width_; }
  int Height() const override { return height_; }

  // The pixels to draw from, decoding the image first if need be; null when its file
  // turned out broken (it then draws nothing).
  const Picture* Get() {
    if (!png_.empty()) {
      lastDrawn_ = shared_->frame;
      if (pixels_.empty() && !broken_) Decode();
      if (pixels_.empty()) return nullptr;
    }
    FillIfCleared();
    picture_ = {pixels_.data(), width_, width_, height_, opaque_, spans_.empty() ? nullptr : spans_.data()};
    return &picture_;
  }
  // The pixels to draw into: a render target's or the back buffer's.
  Canvas AsCanvas() {
    FillIfCleared();
    return {pixels_.data(), width_, width_, height_};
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
    if (png_.empty() || pixels_.empty()) return;
    std::vector<uint32_t>().swap(pixels_);
    std::vector<uint32_t>().swap(spans_);
    std::erase(shared_->decoded, this);
  }

 private:
  void Decode() {
    std::string error;
    std::vector<uint8_t>& bytes = shared_->fileBytes;
    if (ReadPngFile(png_, bytes, &error)) {
      pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
      spans_.resize(static_cast<size_t>(height_));
      PixelRows rows(pixels_.data(), width_, spans_.data());
      if (DecodePng(bytes, width_, height_, rows, &error)) {
        opaque_ = rows.Opaque();
      } else {
        std::vector<uint32_t>().swap(pixels_);
        std::vector<uint32_t>().swap(spans_);
      }
    }
    TrimPngBuffer(bytes);
    if (pixels_.empty()) {
      broken_ = true;
      plat::DebugLog("gfx: cannot decode %s: %s\n", png_.c_str(), error.c_str());
      return;
    }
    shared_->decoded.push_back(this);
  }

  std::shared_ptr<Shared> shared_;
  std::filesystem::path png_;  // empty but for images
  int width_, height_;
  std::vector<uint32_t> pixels_;
  std::vector<uint32_t> spans_;  // see Picture::rowSpans; empty for render targets
  bool opaque_ = false;
  bool target_ = false;
  uint64_t lastDrawn_ = 0;
  bool broken_ = false;
  std::optional<uint32_t> cleared_;
  Picture picture_;

  void FillIfCleared() {
    if (!cleared_) return;
    std::fill(pixels_.begin(), pixels_.end(), *cleared_);
    cleared_.reset();
  }
};

const Picture* PictureOf(Texture* texture) {
  return texture ? static_cast<SoftTexture*>(texture)->Get() : nullptr;
}

class SoftDevice final : public Device {
 public:
  // `window` may be null (headless). The back buffer is `width` × `height`.
  SoftDevice(SDL_Window* window, int width, int height)
      : shared_(std::make_shared<Shared>()), window_(window), width_(width), height_(height),
        back_(shared_, width, height, 0xFF000000u) {
    if (window_) {
      // The back buffer as a surface, for the copy onto the window's at each present.
      const Canvas back = back_.AsCanvas();
      backSurface_ = SDL_CreateRGBSurfaceWithFormatFrom(back.pixels, width_, height_, 32, width_ * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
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
    std::vector<uint32_t> pixels(argb, argb + static_cast<size_t>(width) * static_cast<size_t>(height));
    const bool opaque = std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) == 0xFF; });
    std::vector<uint32_t> spans(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) spans[static_cast<size_t>(y)] = RowSpan(argb + static_cast<ptrdiff_t>(y) * width, width);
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

  void DrawQuads(Texture* texture, BlendMode blend, Filter filter, const Vertex* vertices, int quadCount) override {
    const Picture* picture = PictureOf(texture);
    if (texture && !picture) return;  // an image whose file turned out broken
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
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormatFrom(pixels, c->width, c->height, 32, c->pitch * 4,
                                                           SDL_PIXELFORMAT_ARGB8888);
    bool ok = shot && IMG_SavePNG(shot, file.c_str()) == 0;
    if (!ok && error) *error = std::string("IMG_SavePNG: ") + SDL_GetError();
    if (shot) SDL_FreeSurface(shot);
    return ok;
  }

  void Present() override {
    if (window_) ShowOnWindow();
    Shared& s = *shared_;
    if (++s.frame % kIdleCheckEveryFrames != 0) return;
    // Backwards, as a dropped image leaves the list.
    for (size_t i = s.decoded.size(); i-- > 0;) {
      if (i < s.decoded.size() && s.decoded[i]->Idle(s.frame)) s.decoded[i]->DropPixels();
    }
  }

 private:
  static bool SizeOk(int width, int height) { return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide; }

  SoftTexture& Target() { return shared_->target ? *shared_->target : back_; }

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
