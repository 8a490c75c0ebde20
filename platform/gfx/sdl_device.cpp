// The SDL2 backend of the graphics device: an SDL_Renderer on the framework's window
// (opengl with batched geometry, or software) or SDL's software renderer on an
// offscreen surface (headless). Quads go to SDL_RenderGeometryRaw straight from our
// vertex array (the software renderer copies textured quads instead, see CopyQuad);
// textures come from PNG files through SDL2_image.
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

namespace plat::gfx {
namespace {

constexpr int kMaxQuadsPerCall = 8192;
// A 4096×4096 picture is at most 64 MiB of pixels; a PNG file larger than this is not
// one of ours.
constexpr uint64_t kMaxImageFileBytes = 128u << 20;

// Owns the renderer and, headless, the surface it draws into. Also remembers the
// render target last stretched onto the back buffer (the picture last composed); a
// texture that goes away forgets itself there.
struct RendererHolder {
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* backSurface = nullptr;
  SDL_Texture* composed = nullptr;
  ~RendererHolder() {
    if (renderer) SDL_DestroyRenderer(renderer);
    if (backSurface) SDL_FreeSurface(backSurface);
  }
};

class SdlTexture final : public Texture {
 public:
  SdlTexture(std::shared_ptr<RendererHolder> holder, SDL_Texture* texture, int w, int h)
      : holder_(std::move(holder)), texture_(texture), width_(w), height_(h) {}
  ~SdlTexture() override {
    if (holder_->composed == texture_) holder_->composed = nullptr;
    SDL_DestroyTexture(texture_);
  }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  SDL_Texture* Get() const { return texture_; }

 private:
  std::shared_ptr<RendererHolder> holder_;
  SDL_Texture* texture_;
  int width_, height_;
};

SDL_Texture* Native(Texture* texture) {
  return texture ? static_cast<SdlTexture*>(texture)->Get() : nullptr;
}

void SetError(std::string* error, const char* what) {
  if (error) *error = std::string(what) + ": " + SDL_GetError();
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

  std::unique_ptr<Texture> LoadTexture(const std::filesystem::path& png, std::string* error) override {
    // Read through the file layer, so that a folder or FIFO where a picture should be
    // is refused at once instead of blocking the game in SDL's open.
    std::vector<uint8_t> bytes;
    const plat::FileRead read = plat::ReadRegularFile(png, kMaxImageFileBytes, &bytes);
    if (read.status != plat::ReadStatus::kOk || read.fileSize > kMaxImageFileBytes) {
      if (error) {
        *error = read.status == plat::ReadStatus::kOk ? png.string() + ": too large" : plat::DescribeRead(png, read);
      }
      return nullptr;
    }
    SDL_Surface* loaded = IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1);
    if (!loaded) {
      SetError(error, "IMG_Load");
      return nullptr;
    }
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!argb) {
      SetError(error, "SDL_ConvertSurfaceFormat");
      return nullptr;
    }
    auto texture = FromSurface(argb, error);
    SDL_FreeSurface(argb);
    return texture;
  }

  std::unique_ptr<Texture> CreateTexture(int width, int height, const uint32_t* argb) override {
    if (width <= 0 || height <= 0 || !argb) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                       width, height);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, argb, width * 4);
    return std::make_unique<SdlTexture>(holder_, t, width, height);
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
    if (native) {
      SDL_SetTextureBlendMode(native, mode);
      SetScaleMode(native, filter);
    } else {
      SDL_SetRenderDrawBlendMode(renderer_, mode);
    }
    if (native && kind_ == Backend::SdlSoftware) {
      for (int q = 0; q < quadCount; ++q) CopyQuad(native, vertices + q * 4);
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

  void Present() override { SDL_RenderPresent(renderer_); }

 private:
  std::unique_ptr<Texture> FromSurface(SDL_Surface* surface, std::string* error) {
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, surface);
    if (!t) {
      SetError(error, "SDL_CreateTextureFromSurface");
      return nullptr;
    }
    return std::make_unique<SdlTexture>(holder_, t, surface->w, surface->h);
  }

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
  // software renderer draws each textured quad as a turned copy instead. Every quad the
  // sprite makes is a rectangle, scaled and then turned, in one colour: a copy draws it
  // exactly. Plain-colour quads (lines) stay triangles, which are drawn correctly.
  void CopyQuad(SDL_Texture* texture, const Vertex* v) {
    const float ax = v[1].x - v[0].x, ay = v[1].y - v[0].y;  // along the top edge
    const float bx = v[2].x - v[0].x, by = v[2].y - v[0].y;  // down the left edge
    const float w = std::sqrt(ax * ax + ay * ay), h = std::sqrt(bx * bx + by * by);
    if (w <= 0.0f || h <= 0.0f) return;
    int texW = 0, texH = 0;
    SDL_QueryTexture(texture, nullptr, nullptr, &texW, &texH);
    const SDL_Rect source{static_cast<int>(std::lround(v[0].u * static_cast<float>(texW))),
                          static_cast<int>(std::lround(v[0].v * static_cast<float>(texH))),
                          static_cast<int>(std::lround((v[3].u - v[0].u) * static_cast<float>(texW))),
                          static_cast<int>(std::lround((v[3].v - v[0].v) * static_cast<float>(texH)))};
    if (source.w <= 0 || source.h <= 0) return;
    const float cx = (v[0].x + v[3].x) * 0.5f, cy = (v[0].y + v[3].y) * 0.5f;
    const SDL_FRect dest{cx - w * 0.5f, cy - h * 0.5f, w, h};
    const double angle = std::atan2(ay, ax) * 57.29577951308232;
    // A mirrored quad (its edges turn the other way) is a vertical flip of the turned copy.
    const SDL_RendererFlip flip = ax * by - ay * bx < 0.0f ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
    SDL_SetTextureColorMod(texture, v[0].color.r, v[0].color.g, v[0].color.b);
    SDL_SetTextureAlphaMod(texture, v[0].color.a);
    SDL_RenderCopyExF(renderer_, texture, &source, &dest, angle, nullptr, flip);
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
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
  return std::make_unique<SdlDevice>(std::move(holder), Backend::SdlSoftware);
}

}  // namespace plat::gfx
