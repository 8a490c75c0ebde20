// The null backend of the graphics device: creates no textures and draws nothing, so
// the game still runs (with an empty picture) when no renderer could be made.
// Main thread only.
#include "platform/gfx/gfx.h"

namespace plat::gfx {
namespace {

class NullDevice final : public Device {
 public:
  Backend Kind() const override { return Backend::Null; }
  int BackBufferWidth() const override { return kPictureWidth; }
  int BackBufferHeight() const override { return kPictureHeight; }
  std::unique_ptr<Texture> LoadTexture(const std::filesystem::path&, std::string* error) override {
    if (error) *error = "null graphics device";
    return nullptr;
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

}  // namespace plat::gfx
