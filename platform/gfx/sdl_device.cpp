// The SDL2 backend of the graphics device: an SDL_Renderer on the framework's window
// (opengl with batched geometry, or software) or SDL's software renderer on an
// offscreen surface (headless). Quads go to SDL_RenderGeometryRaw straight from our
// vertex array (the software renderer copies textured quads instead, clipped to the
// target, see CopyQuad). Images come from PNG files: loading reads only the header, and
// the pixels are decoded on first draw straight into the texture (png_decode.h); an
// image not drawn for a while gives its pixels back and is decoded again when next
// drawn. Everything counts in frames (presents), so the picture is the same every run.
//
// Main thread only. The renderer is shared between the device and every texture it
// made, so a texture released after the device (at exit, in any order) is still
// destroyed on a live renderer. The window is borrowed and must outlive the device and
// its textures.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/file_io.h"
#include "platform/gfx/backends.h"
#include "platform/gfx/png_decode.h"
#include "platform/gfx/soft_scale.h"
#include "platform/log.h"

namespace plat::gfx {
namespace {

constexpr int kMaxQuadsPerCall = 8192;
// A 4096×4096 picture is at most 64 MiB of pixels; a PNG file larger than this is not
// one of ours.
constexpr uint64_t kMaxImageFileBytes = 128u << 20;
// An image not drawn for this many frames (30 s) gives its pixels back.
constexpr uint64_t kIdleFramesBeforeDrop = 1800;
// How often the images are checked for that, in frames.
constexpr uint64_t kIdleCheckEveryFrames = 60;
// The software renderer scales through a scratch target at most this large; beyond
// it (a few texels magnified thousands of times) a clipped copy stretches directly.
constexpr int kMaxScratchSide = 4096;
// The signature and the IHDR chunk's width and height.
constexpr uint64_t kPngHeaderBytes = 24;
// The largest side of a texture we decode: 16384 × 16384 is already 1 GiB of pixels.
constexpr uint32_t kMaxImageSide = 16384;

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

class SdlTexture;

// Owns the renderer and, headless, the surface it draws into. Also remembers the
// render target last stretched onto the back buffer (the picture last composed); a
// texture that goes away forgets itself there.
// The images whose pixels are decoded are listed here, for giving idle ones back, and
// the buffers decoding reuses live here too.
struct RendererHolder {
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* backSurface = nullptr;
  SDL_Texture* composed = nullptr;
  // See SdlDevice::CopyScaled: pixels scaled by us, and a target SDL scales into.
  SDL_Texture* scaled = nullptr;
  int scaledWidth = 0, scaledHeight = 0;
  SDL_Texture* scratch = nullptr;
  int scratchWidth = 0, scratchHeight = 0;
  std::vector<int32_t> scaleColumns;
  bool software = false;
  uint64_t frame = 0;  // presents so far
  std::vector<SdlTexture*> decoded;
  std::vector<uint8_t> fileBytes;
  std::vector<uint8_t> rows;
  ~RendererHolder() {
    if (scaled) SDL_DestroyTexture(scaled);
    if (scratch) SDL_DestroyTexture(scratch);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (backSurface) SDL_FreeSurface(backSurface);
  }
};

void SetError(std::string* error, const char* what) {
  if (error) *error = std::string(what) + ": " + SDL_GetError();
}

// Rows straight into a locked streaming texture (the software renderer hands out the
// texture's own pixels), or, elsewhere, through a strip of rows uploaded as it fills.
class TextureRows final : public PngRowSink {
 public:
  TextureRows(SDL_Texture* texture, int width, int height, bool lockable, std::vector<uint8_t>& buffer)
      : texture_(texture), width_(width), height_(height), lockable_(lockable), buffer_(buffer) {}
  ~TextureRows() override {
    if (locked_) SDL_UnlockTexture(texture_);
  }

  bool Begin(bool interlaced) override {
    if (lockable_) {
      void* pixels = nullptr;
      if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch_) != 0) return false;
      locked_ = true;
      base_ = static_cast<uint8_t*>(pixels);
      return true;
    }
    // An interlaced file comes back to each row once per pass, so it needs them all.
    stripRows_ = interlaced ? height_ : std::min(height_, kStripRows);
    pitch_ = width_ * 4;
    buffer_.resize(static_cast<size_t>(stripRows_) * static_cast<size_t>(pitch_));
    base_ = buffer_.data();
    return true;
  }
  uint8_t* Row(int y) override {
    if (lockable_) return base_ + static_cast<ptrdiff_t>(y) * pitch_;
    return base_ + static_cast<ptrdiff_t>(y - uploaded_) * pitch_;
  }
  void RowsDone(int end) override {
    for (; checked_ < end && opaque_; ++checked_) opaque_ = RowOpaque(Row(checked_), width_);
    if (lockable_) return;
    if (end - uploaded_ < stripRows_ && end < height_) return;
    const SDL_Rect rows{0, uploaded_, width_, end - uploaded_};
    SDL_UpdateTexture(texture_, &rows, base_, pitch_);
    uploaded_ = end;
  }
  // Whether every pixel decoded has full alpha.
  bool Opaque() const { return opaque_; }

 private:
  static constexpr int kStripRows = 64;
  SDL_Texture* texture_;
  int width_, height_;
  bool lockable_;
  std::vector<uint8_t>& buffer_;
  bool locked_ = false;
  uint8_t* base_ = nullptr;
  int pitch_ = 0;
  int stripRows_ = 0;
  int uploaded_ = 0;
  int checked_ = 0;
  bool opaque_ = true;
};

// A render target, a texture made from pixels, or an image from a PNG file whose
// pixels come when it is first drawn (Get). Its size is known from the start.
class SdlTexture final : public Texture {
 public:
  SdlTexture(std::shared_ptr<RendererHolder> holder, SDL_Texture* texture, int w, int h, bool opaque = false)
      : holder_(std::move(holder)), texture_(texture), width_(w), height_(h), opaque_(opaque) {}
  SdlTexture(std::shared_ptr<RendererHolder> holder, std::filesystem::path png, int w, int h)
      : holder_(std::move(holder)), png_(std::move(png)), width_(w), height_(h) {}
  ~SdlTexture() override { DropPixels(); }
  int Width() const override { return width_; }
  int Height() const override { return height_; }

  // The SDL texture to draw, decoding the image first if need be; null when its file
  // turned out broken (it then draws nothing).
  SDL_Texture* Get() {
    if (!png_.empty()) {
      lastDrawn_ = holder_->frame;
      if (!texture_ && !broken_) Decode();
    }
    return texture_;
  }

  // Every texel has full alpha (known once the pixels are there): drawn in the normal
  // blend at full alpha it covers what is under it, and can be copied without blending.
  bool Opaque() const { return opaque_; }

  // Idle images give their pixels back; a render target or made texture never does.
  bool Idle(uint64_t now) const { return now - lastDrawn_ > kIdleFramesBeforeDrop; }
  void DropPixels() {
    if (!texture_) return;
    if (holder_->composed == texture_) holder_->composed = nullptr;
    SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    if (!png_.empty()) std::erase(holder_->decoded, this);
  }

 private:
  void Decode() {
    std::string error;
    std::vector<uint8_t>& bytes = holder_->fileBytes;
    const plat::FileRead read = plat::ReadRegularFile(png_, kMaxImageFileBytes, &bytes);
    if (read.status != plat::ReadStatus::kOk) error = plat::DescribeRead(png_, read);
    const SDL_TextureAccess access = holder_->software ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC;
    if (error.empty()) {
      texture_ = SDL_CreateTexture(holder_->renderer, SDL_PIXELFORMAT_ARGB8888, access, width_, height_);
      if (!texture_) SetError(&error, "SDL_CreateTexture");
    }
    if (texture_) {
      TextureRows rows(texture_, width_, height_, holder_->software, holder_->rows);
      if (DecodePng(bytes, width_, height_, rows, &error)) {
        opaque_ = rows.Opaque();
      } else {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
      }
    }
    // The buffers are kept for the next image, but not a big one's worth.
    if (bytes.capacity() > (4u << 20)) std::vector<uint8_t>().swap(bytes);
    if (holder_->rows.capacity() > (4u << 20)) std::vector<uint8_t>().swap(holder_->rows);
    if (!texture_) {
      broken_ = true;
      plat::DebugLog("gfx: cannot decode %s: %s\n", png_.c_str(), error.c_str());
      return;
    }
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
    holder_->decoded.push_back(this);
  }

  std::shared_ptr<RendererHolder> holder_;
  std::filesystem::path png_;  // empty but for images
  SDL_Texture* texture_ = nullptr;
  int width_, height_;
  bool opaque_ = false;
  uint64_t lastDrawn_ = 0;
  bool broken_ = false;
};

SDL_Texture* Native(Texture* texture) {
  return texture ? static_cast<SdlTexture*>(texture)->Get() : nullptr;
}

class SdlDevice final : public Device {
 public:
  SdlDevice(std::shared_ptr<RendererHolder> holder, Backend kind)
      : holder_(std::move(holder)), renderer_(holder_->renderer), kind_(kind) {
    // One index list serves every call: quad q uses vertices 4q..4q+3 as two triangles.
    indices_.resize(kMaxQuadsPerCall * 6);
    for (int q = 0; q < kMaxQuadsPerCall; ++q) {
      const int v = q * 4;
      const int tri[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
      std::copy(tri, tri + 6, indices_.begin() + q * 6);
    }
    SDL_GetRendererOutputSize(renderer_, &backWidth_, &backHeight_);
  }

  Backend Kind() const override { return kind_; }
  int BackBufferWidth() const override { return backWidth_; }
  int BackBufferHeight() const override { return backHeight_; }

  // Only the header is read here: the pixels are decoded when the image is first drawn.
  std::unique_ptr<Texture> LoadTexture(const std::filesystem::path& png, std::string* error) override {
    // Read through the file layer, so that a folder or FIFO where a picture should be
    // is refused at once instead of blocking the game in an open.
    std::vector<uint8_t> head;
    const plat::FileRead read = plat::ReadRegularFile(png, kPngHeaderBytes, &head);
    if (read.status != plat::ReadStatus::kOk || read.fileSize > kMaxImageFileBytes) {
      if (error) {
        *error = read.status == plat::ReadStatus::kOk ? png.string() + ": too large" : plat::DescribeRead(png, read);
      }
      return nullptr;
    }
    int width = 0, height = 0;
    if (!PngHeaderSize(head, &width, &height)) {
      if (error) *error = png.string() + ": not a PNG file";
      return nullptr;
    }
    return std::make_unique<SdlTexture>(holder_, png, width, height);
  }

  std::unique_ptr<Texture> CreateTexture(int width, int height, const uint32_t* argb) override {
    if (width <= 0 || height <= 0 || !argb) return nullptr;
    // Streaming on the software renderer, whose scaled copies read the pixels (CopyScaled).
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       holder_->software ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC,
                                       width, height);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, argb, width * 4);
    const bool opaque = std::all_of(argb, argb + static_cast<size_t>(width) * static_cast<size_t>(height),
                                    [](uint32_t p) { return (p >> 24) == 0xFF; });
    return std::make_unique<SdlTexture>(holder_, t, width, height, opaque);
  }

  std::unique_ptr<Texture> CreateRenderTarget(int width, int height) override {
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       width, height);
    if (!t) return nullptr;
    return std::make_unique<SdlTexture>(holder_, t, width, height);
  }

  bool SetRenderTarget(Texture* target) override {
    return SDL_SetRenderTarget(renderer_, Native(target)) == 0;
  }

  void Clear(uint32_t argb) override {
    const Rgba8 c = FromArgb(argb);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_RenderClear(renderer_);
  }

  void DrawQuads(Texture* texture, BlendMode blend, Filter filter, const Vertex* vertices,
                 int quadCount) override {
    const SDL_BlendMode mode = blend == BlendMode::Additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
    SDL_Texture* native = Native(texture);
    if (texture && !native) return;  // an image whose file turned out broken
    if (native) {
      SDL_SetTextureBlendMode(native, mode);
      SetScaleMode(native, filter);
    } else {
      SDL_SetRenderDrawBlendMode(renderer_, mode);
    }
    if (native && kind_ == Backend::SdlSoftware) {
      const bool opaque = mode == SDL_BLENDMODE_BLEND && static_cast<SdlTexture*>(texture)->Opaque();
      int targetW = backWidth_, targetH = backHeight_;
      if (SDL_Texture* target = SDL_GetRenderTarget(renderer_)) SDL_QueryTexture(target, nullptr, nullptr, &targetW, &targetH);
      for (int q = 0; q < quadCount; ++q) {
        CopyQuad(native, texture->Width(), texture->Height(), mode, opaque, vertices + q * 4, targetW, targetH);
      }
      return;
    }
    while (quadCount > 0) {
      const int n = std::min(quadCount, kMaxQuadsPerCall);
      SDL_RenderGeometryRaw(renderer_, native, &vertices->x, sizeof(Vertex),
                            reinterpret_cast<const SDL_Color*>(&vertices->color), sizeof(Vertex),
                            &vertices->u, sizeof(Vertex), n * 4, indices_.data(), n * 6,
                            sizeof(int));
      vertices += n * 4;
      quadCount -= n;
    }
  }

  void StretchRect(Texture* source, const IntRect& dest, Filter filter) override {
    SDL_Texture* native = Native(source);
    if (!native) return;
    const SDL_Rect d{dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top};
    SDL_SetTextureBlendMode(native, SDL_BLENDMODE_NONE);
    SetScaleMode(native, filter);
    SDL_RenderCopy(renderer_, native, nullptr, &d);
    if (SDL_GetRenderTarget(renderer_) == nullptr) holder_->composed = native;
  }

  bool CapturePicture(Texture* dest, Filter filter) override {
    SDL_Texture* source = holder_->composed;
    SDL_Texture* target = Native(dest);
    if (source == nullptr || target == nullptr || source == target) return false;
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    bool ok = SDL_SetRenderTarget(renderer_, target) == 0;
    if (ok) {
      SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
      SetScaleMode(source, filter);
      ok = SDL_RenderCopy(renderer_, source, nullptr, nullptr) == 0;
    }
    SDL_SetRenderTarget(renderer_, previous);
    return ok;
  }

  bool SavePng(Texture* target, const std::filesystem::path& file, std::string* error) override {
    // SDL forgets a target that was destroyed while current, so ask it, not a copy.
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    SDL_SetRenderTarget(renderer_, Native(target));
    int w = backWidth_, h = backHeight_;
    if (target) {
      w = target->Width();
      h = target->Height();
    }
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    bool ok = shot && SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels,
                                           shot->pitch) == 0;
    if (!ok) SetError(error, "SDL_RenderReadPixels");
    if (ok && !target) MakeOpaque(shot);
    if (ok && IMG_SavePNG(shot, file.c_str()) != 0) {
      SetError(error, "IMG_SavePNG");
      ok = false;
    }
    if (shot) SDL_FreeSurface(shot);
    SDL_SetRenderTarget(renderer_, previous);
    return ok;
  }

  void Present() override {
    SDL_RenderPresent(renderer_);
    RendererHolder& h = *holder_;
    if (++h.frame % kIdleCheckEveryFrames != 0) return;
    // Backwards, as a dropped image leaves the list.
    for (size_t i = h.decoded.size(); i-- > 0;) {
      if (i < h.decoded.size() && h.decoded[i]->Idle(h.frame)) h.decoded[i]->DropPixels();
    }
  }

 private:
  // A texture's filter is read when SDL runs its queued draws, not when they are queued,
  // so the queue is run before the filter of a texture changes: otherwise draws already
  // queued with the old filter would take the new one.
  void SetScaleMode(SDL_Texture* texture, Filter filter) {
    const SDL_ScaleMode wanted = filter == Filter::Point ? SDL_ScaleModeNearest : SDL_ScaleModeLinear;
    SDL_ScaleMode current = wanted;
    if (SDL_GetTextureScaleMode(texture, &current) == 0 && current == wanted) return;
    SDL_RenderFlush(renderer_);
    SDL_SetTextureScaleMode(texture, wanted);
  }

  // SDL's software triangles read outside a large texture when it is drawn large (a
  // 1024-texel image across most of the picture picks up other textures' memory), so the
  // software renderer draws each textured quad as a copy instead. Every quad the sprite
  // makes is a rectangle, scaled and then turned, in one colour: a copy draws it
  // exactly. Plain-colour quads (lines) stay triangles, which are drawn correctly.
  //
  // SDL's software copies work on the whole destination rectangle, with temporary
  // surfaces of its full size (a strip scaled 20 times is 80 MB a draw), so a quad is
  // culled when it misses the target and an upright one is clipped to the target first.
  void CopyQuad(SDL_Texture* texture, int texW, int texH, SDL_BlendMode mode, bool opaque, const Vertex* v,
                int targetW, int targetH) {
    const float ax = v[1].x - v[0].x, ay = v[1].y - v[0].y;  // along the top edge
    const float bx = v[2].x - v[0].x, by = v[2].y - v[0].y;  // down the left edge
    const float w = std::sqrt(ax * ax + ay * ay), h = std::sqrt(bx * bx + by * by);
    if (w <= 0.0f || h <= 0.0f) return;
    float minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
    for (int i = 1; i < 4; ++i) {
      minX = std::min(minX, v[i].x);
      maxX = std::max(maxX, v[i].x);
      minY = std::min(minY, v[i].y);
      maxY = std::max(maxY, v[i].y);
    }
    if (maxX <= 0.0f || maxY <= 0.0f || minX >= static_cast<float>(targetW) || minY >= static_cast<float>(targetH)) {
      return;
    }
    SDL_Rect source{static_cast<int>(std::lround(v[0].u * static_cast<float>(texW))),
                    static_cast<int>(std::lround(v[0].v * static_cast<float>(texH))),
                    static_cast<int>(std::lround((v[3].u - v[0].u) * static_cast<float>(texW))),
                    static_cast<int>(std::lround((v[3].v - v[0].v) * static_cast<float>(texH)))};
    // A rectangle running off the texture reads only its part inside, stretched over
    // the whole quad, as SDL's copies do.
    const SDL_Rect whole{0, 0, texW, texH};
    if (source.w <= 0 || source.h <= 0 || !SDL_IntersectRect(&source, &whole, &source)) return;
    const float cx = (v[0].x + v[3].x) * 0.5f, cy = (v[0].y + v[3].y) * 0.5f;
    const SDL_FRect dest{cx - w * 0.5f, cy - h * 0.5f, w, h};
    if (ay == 0.0f && bx == 0.0f && ax > 0.0f && by > 0.0f) {
      // An opaque picture at full alpha over the normal blend leaves exactly its own
      // pixels (alpha included): a plain copy, several times cheaper than blending.
      const SDL_BlendMode upright = opaque && v[0].color.a == 0xFF ? SDL_BLENDMODE_NONE : mode;
      CopyUpright(texture, source, dest, v[0].color, upright, targetW, targetH);
      return;
    }
    const double angle = std::atan2(ay, ax) * 57.29577951308232;
    // A mirrored quad (its edges turn the other way) is a vertical flip of the turned copy.
    const SDL_RendererFlip flip = ax * by - ay * bx < 0.0f ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
    SDL_SetTextureBlendMode(texture, mode);
    SDL_SetTextureColorMod(texture, v[0].color.r, v[0].color.g, v[0].color.b);
    SDL_SetTextureAlphaMod(texture, v[0].color.a);
    SDL_RenderCopyExF(renderer_, texture, &source, &dest, angle, nullptr, flip);
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
  }

  // An upright quad covers whole pixels: SDL places a copy at its rectangle's
  // truncated corner and size, and so does this.
  void CopyUpright(SDL_Texture* texture, const SDL_Rect& source, const SDL_FRect& destF, Rgba8 color,
                   SDL_BlendMode mode, int targetW, int targetH) {
    const SDL_Rect dest{static_cast<int>(destF.x), static_cast<int>(destF.y), static_cast<int>(destF.w),
                        static_cast<int>(destF.h)};
    const SDL_Rect target{0, 0, targetW, targetH};
    SDL_Rect visible;
    if (dest.w <= 0 || dest.h <= 0 || !SDL_IntersectRect(&dest, &target, &visible)) return;
    if (source.w != dest.w || source.h != dest.h) {
      CopyScaled(texture, source, dest, visible, color, mode);
      return;
    }
    const SDL_Rect part{source.x + visible.x - dest.x, source.y + visible.y - dest.y, visible.w, visible.h};
    SDL_SetTextureBlendMode(texture, mode);
    SDL_SetTextureColorMod(texture, color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(texture, color.a);
    SDL_RenderCopy(renderer_, texture, &part, &visible);
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
  }

  // One axis of a clipped scaled copy: the source texels [s0, s1) that cover the visible
  // pixels, with a texel more on each side where there is one (so that linear filtering
  // at the visible edge reads the same neighbours as the whole copy would), and the
  // pixels [d0, d1) they scale onto. Unclipped, it is the whole copy.
  struct Span {
    int s0, s1, d0, d1;
  };
  static Span ClipAxis(int src, int srcLen, int dst, int dstLen, int vis0, int vis1, int margin) {
    if (vis0 == dst && vis1 == dst + dstLen) return {src, src + srcLen, dst, dst + dstLen};
    const double texelsPerPixel = static_cast<double>(srcLen) / static_cast<double>(dstLen);
    const double first = src + (vis0 - dst) * texelsPerPixel, last = src + (vis1 - dst) * texelsPerPixel;
    Span span;
    span.s0 = std::max(src, static_cast<int>(std::floor(first)) - margin);
    span.s1 = std::min(src + srcLen, static_cast<int>(std::ceil(last)) + margin);
    span.d0 = dst + static_cast<int>(std::lround((span.s0 - src) / texelsPerPixel));
    span.d1 = dst + static_cast<int>(std::lround((span.s1 - src) / texelsPerPixel));
    if (span.s0 == src) span.d0 = dst;
    if (span.s1 == src + srcLen) span.d1 = dst + dstLen;
    return span;
  }

  // A scaled copy goes in two steps, as SDL's own scaled copies do: scaled without
  // blending onto a scratch target, then blended from there in the quad's colour. Here
  // the scratch is kept (it grows to the largest visible part of any copy) and only the
  // visible part with its margin is scaled, so nothing is made or scaled off-target.
  void CopyScaled(SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& dest, const SDL_Rect& visible,
                  Rgba8 color, SDL_BlendMode mode) {
    if (ScaleOurselves(texture, source, dest, visible)) {
      SDL_Texture* scaled = holder_->scaled;
      const SDL_Rect part{0, 0, visible.w, visible.h};
      SDL_SetTextureBlendMode(scaled, mode);
      SDL_SetTextureColorMod(scaled, color.r, color.g, color.b);
      SDL_SetTextureAlphaMod(scaled, color.a);
      SDL_RenderCopy(renderer_, scaled, &part, &visible);
      return;
    }
    // A render target as the source (its pixels cannot be read here): SDL scales the
    // visible texels, which can be off by a fraction of a pixel at a clipped edge.
    Span xs = ClipAxis(source.x, source.w, dest.x, dest.w, visible.x, visible.x + visible.w, 1);
    Span ys = ClipAxis(source.y, source.h, dest.y, dest.h, visible.y, visible.y + visible.h, 1);
    // A few texels magnified thousands of times: stretch the covering texels over the
    // visible pixels alone (off by less than a texel's share, never by a whole one).
    if (xs.d1 - xs.d0 > kMaxScratchSide) xs = ClipAxis(source.x, source.w, dest.x, dest.w, visible.x, visible.x + visible.w, 0);
    if (ys.d1 - ys.d0 > kMaxScratchSide) ys = ClipAxis(source.y, source.h, dest.y, dest.h, visible.y, visible.y + visible.h, 0);
    if (xs.d1 - xs.d0 > kMaxScratchSide) xs = {xs.s0, xs.s1, visible.x, visible.x + visible.w};
    if (ys.d1 - ys.d0 > kMaxScratchSide) ys = {ys.s0, ys.s1, visible.y, visible.y + visible.h};
    SDL_Texture* scratch = Scratch(xs.d1 - xs.d0, ys.d1 - ys.d0);
    if (!scratch) return;
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    SDL_SetRenderTarget(renderer_, scratch);
    const SDL_Rect from{xs.s0, ys.s0, xs.s1 - xs.s0, ys.s1 - ys.s0};
    const SDL_Rect onto{0, 0, xs.d1 - xs.d0, ys.d1 - ys.d0};
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(renderer_, texture, &from, &onto);
    SDL_SetRenderTarget(renderer_, previous);
    const SDL_Rect part{visible.x - xs.d0, visible.y - ys.d0, visible.w, visible.h};
    SDL_SetTextureBlendMode(scratch, mode);
    SDL_SetTextureColorMod(scratch, color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(scratch, color.a);
    SDL_RenderCopy(renderer_, scratch, &part, &visible);
  }

  // The pixels of a texture that can be read (every one but render targets) scaled by
  // us onto the `scaled` texture, only its visible part: see soft_scale.h. The software
  // renderer's streaming textures lend their own pixels when locked.
  bool ScaleOurselves(SDL_Texture* texture, const SDL_Rect& source, const SDL_Rect& dest, const SDL_Rect& visible) {
    int access = 0;
    SDL_ScaleMode filter = SDL_ScaleModeLinear;
    if (SDL_QueryTexture(texture, nullptr, &access, nullptr, nullptr) != 0 || access != SDL_TEXTUREACCESS_STREAMING ||
        SDL_GetTextureScaleMode(texture, &filter) != 0) {
      return false;
    }
    RendererHolder& h = *holder_;
    if (!h.scaled || visible.w > h.scaledWidth || visible.h > h.scaledHeight) {
      const int w = std::max(h.scaledWidth, (visible.w + 255) / 256 * 256);
      const int hh = std::max(h.scaledHeight, (visible.h + 255) / 256 * 256);
      if (h.scaled) SDL_DestroyTexture(h.scaled);
      h.scaled = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, hh);
      h.scaledWidth = h.scaled ? w : 0;
      h.scaledHeight = h.scaled ? hh : 0;
      if (!h.scaled) return false;
    }
    void* from = nullptr;
    void* onto = nullptr;
    int fromPitch = 0, ontoPitch = 0;
    if (SDL_LockTexture(texture, nullptr, &from, &fromPitch) != 0) return false;
    const SDL_Rect part{0, 0, visible.w, visible.h};
    if (SDL_LockTexture(h.scaled, &part, &onto, &ontoPitch) != 0) {
      SDL_UnlockTexture(texture);
      return false;
    }
    const ScaleSource src{static_cast<const uint8_t*>(from) + static_cast<ptrdiff_t>(source.y) * fromPitch + source.x * 4,
                          fromPitch, source.w, source.h};
    const ScaleWindow window{dest.w, dest.h, visible.x - dest.x, visible.y - dest.y, visible.w, visible.h};
    ScaleLikeSdl(src, window, filter != SDL_ScaleModeNearest, static_cast<uint8_t*>(onto), ontoPitch, h.scaleColumns);
    SDL_UnlockTexture(h.scaled);
    SDL_UnlockTexture(texture);
    return true;
  }

  // The scratch target, at least `width` × `height`; grown (rarely) in steps, so that
  // frames do not allocate.
  SDL_Texture* Scratch(int width, int height) {
    RendererHolder& h = *holder_;
    if (h.scratch && width <= h.scratchWidth && height <= h.scratchHeight) return h.scratch;
    const int w = std::max(h.scratchWidth, (width + 255) / 256 * 256);
    const int hh = std::max(h.scratchHeight, (height + 255) / 256 * 256);
    if (h.scratch) SDL_DestroyTexture(h.scratch);
    h.scratch = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, hh);
    h.scratchWidth = h.scratch ? w : 0;
    h.scratchHeight = h.scratch ? hh : 0;
    return h.scratch;
  }

  // The back buffer has no alpha of its own: a screenshot is the picture as shown.
  static void MakeOpaque(SDL_Surface* surface) {
    for (int y = 0; y < surface->h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
      for (int x = 0; x < surface->w; ++x) row[x] |= 0xFF000000u;
    }
  }

  std::shared_ptr<RendererHolder> holder_;
  SDL_Renderer* renderer_;
  Backend kind_;
  int backWidth_ = 0, backHeight_ = 0;
  std::vector<int> indices_;
};

}  // namespace

std::unique_ptr<Device> CreateSdlWindowDevice(void* window, bool software, std::string* error) {
  // The driver is picked by name rather than through the global render-driver hint,
  // so that a fallback leaves no setting behind for the next device.
  const char* wanted = software ? "software" : "opengl";
  int index = -1;
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, wanted) == 0) index = i;
  }
  if (index < 0) {
    if (error) *error = std::string("no ") + wanted + " render driver";
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  auto holder = std::make_shared<RendererHolder>();
  holder->renderer = SDL_CreateRenderer(static_cast<SDL_Window*>(window), index, SDL_RENDERER_TARGETTEXTURE);
  if (!holder->renderer) {
    SetError(error, "SDL_CreateRenderer");
    return nullptr;
  }
  holder->software = software;
  return std::make_unique<SdlDevice>(std::move(holder), software ? Backend::SdlSoftware : Backend::SdlWindow);
}

std::unique_ptr<Device> CreateSdlHeadlessDevice(int width, int height, std::string* error) {
  auto holder = std::make_shared<RendererHolder>();
  holder->backSurface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!holder->backSurface) {
    SetError(error, "SDL_CreateRGBSurfaceWithFormat");
    return nullptr;
  }
  holder->renderer = SDL_CreateSoftwareRenderer(holder->backSurface);
  if (!holder->renderer) {
    SetError(error, "SDL_CreateSoftwareRenderer");
    return nullptr;
  }
  holder->software = true;
  return std::make_unique<SdlDevice>(std::move(holder), Backend::SdlSoftware);
}

}  // namespace plat::gfx
