// The null backend of the graphics device: draws nothing and keeps no pixels. An image
// it loads is a texture that knows only its size, read from the PNG header, so the game
// runs its drawing code as usual (and boots in milliseconds) without a renderer.
// Main thread only.
#include <cstring>
#include <fstream>

#include "platform/gfx/gfx.h"

namespace plat::gfx {
namespace {

class SizeOnlyTexture final : public Texture {
 public:
  SizeOnlyTexture(int w, int h) : w_(w), h_(h) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }

 private:
  int w_, h_;
};

class NullDevice final : public Device {
 public:
  Backend Kind() const override { return Backend::Null; }
  int BackBufferWidth() const override { return kPictureWidth; }
  int BackBufferHeight() const override { return kPictureHeight; }
  std::unique_ptr<Texture> LoadTexture(const std::filesystem::path& png, std::string* error) override {
    int w = 0, h = 0;
    if (!ReadPngSize(png, &w, &h)) {
      if (error) *error = "not a readable PNG file: " + png.string();
      return nullptr;
    }
    return CreateSizeOnlyTexture(w, h);
  }
  std::unique_ptr<Texture> CreateTexture(int, int, const uint32_t*) override { return nullptr; }
  std::unique_ptr<Texture> CreateRenderTarget(int, int) override { return nullptr; }
  bool SetRenderTarget(Texture*) override { return true; }
  void Clear(uint32_t) override {}
  void DrawQuads(Texture*, BlendMode, Filter, const Vertex*, int) override {}
  void StretchRect(Texture*, const IntRect&, Filter) override {}
  bool SavePng(Texture*, const std::filesystem::path&, std::string* error) override {
    if (error) *error = "null graphics device";
    return false;
  }
  void Present() override {}
};

}  // namespace

std::unique_ptr<Device> CreateNullDevice() { return std::make_unique<NullDevice>(); }

std::unique_ptr<Texture> CreateSizeOnlyTexture(int width, int height) {
  return std::make_unique<SizeOnlyTexture>(width, height);
}

bool ReadPngSize(const std::filesystem::path& png, int* width, int* height) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char head[24] = {};
  std::ifstream in(png, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
  const auto be32 = [&](int at) {
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 | head[at + 3];
  };
  const uint32_t w = be32(16), h = be32(20);
  // The format allows up to 2^31 - 1; no texture of ours comes near.
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace plat::gfx
