// The OpenGL backend of the graphics device: SDL's `opengl` renderer on the
// framework's window, with batched geometry. Quads go to SDL_RenderGeometryRaw straight
// from our vertex array. Images come from PNG files: loading reads only the header, and
// the pixels are decoded on first draw and uploaded a strip of rows at a time
// (png_decode.h); an image not drawn for a while gives its pixels back and is decoded
// again when next drawn. Everything counts in frames (presents), so the picture is the
// same every run.
//
// Main thread only. The renderer is shared between the device and every texture it
// made, so a texture released after the device (at exit, in any order) is still
// destroyed on a live renderer. The window is borrowed and must outlive the device and
// its textures.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/backends.h"
#include "platform/gfx/png_decode.h"
#include "platform/log.h"

namespace plat::gfx {
namespace {

constexpr int kMaxQuadsPerCall = 8192;

class SdlTexture;

// Owns the renderer. Also remembers the
// render target last stretched onto the back buffer (the picture last composed); a
// texture that goes away forgets itself there.
// The images whose pixels are decoded are listed here, for giving idle ones back, and
// the buffers decoding reuses live here too.
struct RendererHolder {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* composed = nullptr;
  uint64_t frame = 0;  // presents so far
  std::vector<SdlTexture*> decoded;
  std::vector<uint8_t> fileBytes;
  std::vector<uint8_t> rows;
  ~RendererHolder() {
    if (renderer) SDL_DestroyRenderer(renderer);
  }
};

void SetError(std::string* error, const char* what) {
  if (error) *error = std::string(what) + ": " + SDL_GetError();
}

// Rows through a strip uploaded to the texture as it fills.
class TextureRows final : public PngRowSink {
 public:
  TextureRows(SDL_Texture* texture, int width, int height, std::vector<uint8_t>& buffer)
      : texture_(texture), width_(width), height_(height), buffer_(buffer) {}

  bool Begin(bool interlaced) override {
    // An interlaced file comes back to each row once per pass, so it needs them all.
    stripRows_ = interlaced ? height_ : std::min(height_, kStripRows);
    buffer_.resize(static_cast<size_t>(stripRows_) * static_cast<size_t>(width_) * 4);
    return true;
  }
  uint8_t* Row(int y) override { return buffer_.data() + static_cast<ptrdiff_t>(y - uploaded_) * width_ * 4; }
  void RowsDone(int end) override {
    if (end - uploaded_ < stripRows_ && end < height_) return;
    const SDL_Rect rows{0, uploaded_, width_, end - uploaded_};
    SDL_UpdateTexture(texture_, &rows, buffer_.data(), width_ * 4);
    uploaded_ = end;
  }

 private:
  static constexpr int kStripRows = 64;
  SDL_Texture* texture_;
  int width_, height_;
  std::vector<uint8_t>& buffer_;
  int stripRows_ = 0;
  int uploaded_ = 0;
};

// A render target, a texture made from pixels, or an image from a PNG file whose
// pixels come when it is first drawn (Get). Its size is known from the start.
class SdlTexture final : public Texture {
 public:
  SdlTexture(std::shared_ptr<RendererHolder> holder, SDL_Texture* texture, int w, int h)
      : holder_(std::move(holder)), texture_(texture), width_(w), height_(h) {}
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
    if (ReadPngFile(png_, bytes, &error)) {
      texture_ =
          SDL_CreateTexture(holder_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width_, height_);
      if (!texture_) SetError(&error, "SDL_CreateTexture");
    }
    if (texture_) {
      TextureRows rows(texture_, width_, height_, holder_->rows);
      if (!DecodePng(bytes, width_, height_, rows, &error)) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
      }
    }
    TrimPngBuffer(bytes);
    TrimPngBuffer(holder_->rows);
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
  uint64_t lastDrawn_ = 0;
  bool broken_ = false;
};

SDL_Texture* Native(Texture* texture) { return texture ? static_cast<SdlTexture*>(texture)->Get() : nullptr; }

class SdlDevice final : public Device {
 public:
  explicit SdlDevice(std::shared_ptr<RendererHolder> holder)
      : holder_(std::move(holder)), renderer_(holder_->renderer) {
    // One index list serves every call: quad q uses vertices 4q..4q+3 as two triangles.
    indices_.resize(kMaxQuadsPerCall * 6);
    for (int q = 0; q < kMaxQuadsPerCall; ++q) {
      const int v = q * 4;
      const int tri[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
      std::copy(tri, tri + 6, indices_.begin() + q * 6);
    }
    SDL_GetRendererOutputSize(renderer_, &backWidth_, &backHeight_);
  }

  Backend Kind() const override { return Backend::SdlWindow; }
  int BackBufferWidth() const override { return backWidth_; }
  int BackBufferHeight() const override { return backHeight_; }

  // Only the header is read here: the pixels are decoded when the image is first drawn.
  std::unique_ptr<Texture> LoadTexture(const std::filesystem::path& png, std::string* error) override {
    int width = 0, height = 0;
    if (!ReadPngHeader(png, &width, &height, error)) return nullptr;
    return std::make_unique<SdlTexture>(holder_, png, width, height);
  }

  std::unique_ptr<Texture> CreateTexture(int width, int height, const uint32_t* argb) override {
    if (width <= 0 || height <= 0 || !argb) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, argb, width * 4);
    return std::make_unique<SdlTexture>(holder_, t, width, height);
  }

  std::unique_ptr<Texture> CreateRenderTarget(int width, int height) override {
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!t) return nullptr;
    return std::make_unique<SdlTexture>(holder_, t, width, height);
  }

  bool SetRenderTarget(Texture* target) override { return SDL_SetRenderTarget(renderer_, Native(target)) == 0; }

  void Clear(uint32_t argb) override {
    const Rgba8 c = FromArgb(argb);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_RenderClear(renderer_);
  }

  void DrawQuads(Texture* texture, BlendMode blend, Filter filter, const Vertex* vertices, int quadCount) override {
    const SDL_BlendMode mode = blend == BlendMode::Additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
    SDL_Texture* native = Native(texture);
    if (texture && !native) return;  // an image whose file turned out broken
    if (native) {
      SDL_SetTextureBlendMode(native, mode);
      SetScaleMode(native, filter);
    } else {
      SDL_SetRenderDrawBlendMode(renderer_, mode);
    }
    while (quadCount > 0) {
      const int n = std::min(quadCount, kMaxQuadsPerCall);
      SDL_RenderGeometryRaw(renderer_, native, &vertices->x, sizeof(Vertex),
                            reinterpret_cast<const SDL_Color*>(&vertices->color), sizeof(Vertex), &vertices->u,
                            sizeof(Vertex), n * 4, indices_.data(), n * 6, sizeof(int));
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
    bool ok = shot && SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0;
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

  // The back buffer has no alpha of its own: a screenshot is the picture as shown.
  static void MakeOpaque(SDL_Surface* surface) {
    for (int y = 0; y < surface->h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
      for (int x = 0; x < surface->w; ++x) row[x] |= 0xFF000000u;
    }
  }

  std::shared_ptr<RendererHolder> holder_;
  SDL_Renderer* renderer_;
  int backWidth_ = 0, backHeight_ = 0;
  std::vector<int> indices_;
};

// GL_RENDERER of the renderer's current OpenGL context, or "" when it cannot be read.
std::string GlRendererName() {
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  return name ? reinterpret_cast<const char*>(name) : "";
}

// SDL's opengl render driver, picked by name rather than through the global
// render-driver hint so that a fallback leaves no setting behind for the next device;
// -1 when there is none.
int OpenGlDriverIndex() {
  int index = -1;
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, "opengl") == 0) index = i;
  }
  return index;
}

SDL_Renderer* CreateOpenGlRenderer(SDL_Window* window, std::string* error) {
  const int index = OpenGlDriverIndex();
  if (index < 0) {
    if (error) *error = "no opengl render driver";
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  SDL_Renderer* renderer = SDL_CreateRenderer(window, index, SDL_RENDERER_TARGETTEXTURE);
  if (!renderer) SetError(error, "SDL_CreateRenderer");
  return renderer;
}

}  // namespace

bool IsCpuRasteriser(std::string_view glRenderer) {
  std::string name(glRenderer);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic"}) {
    if (name.find(cpu) != std::string::npos) return true;
  }
  return false;
}

bool ProbeOpenGlRenderer(std::string* answer) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    SetError(answer, "SDL_InitSubSystem");
    return false;
  }
  // Made as the framework's window is (without OpenGL, which the renderer asks for).
  SDL_Window* window = SDL_CreateWindow("opengl check", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  if (!window) {
    SetError(answer, "SDL_CreateWindow");
    return false;
  }
  if (!CreateOpenGlRenderer(window, answer)) return false;
  *answer = GlRendererName();
  return true;  // nothing is torn down: the process ends
}

std::unique_ptr<Device> CreateSdlWindowDevice(void* window, bool keepSoftwareOpenGl, std::string* error) {
  auto holder = std::make_shared<RendererHolder>();
  holder->renderer = CreateOpenGlRenderer(static_cast<SDL_Window*>(window), error);
  if (!holder->renderer) return nullptr;
  const std::string glRenderer = GlRendererName();
  if (!keepSoftwareOpenGl && IsCpuRasteriser(glRenderer)) {
    if (error) *error = "its OpenGL is " + glRenderer + ", a rasteriser on the CPU, slower than our own";
    return nullptr;  // the holder takes the renderer with it, leaving the window free
  }
  return std::make_unique<SdlDevice>(std::move(holder));
}

}  // namespace plat::gfx
