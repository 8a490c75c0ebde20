// A graphics device for tests that keeps every batch of quads it is asked to draw,
// with the texture, blend and filter they were drawn with, so a test can check where
// and how things were drawn without reading pixels.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/gfx/gfx.h"

namespace testsupport {

class FakeTexture final : public plat::gfx::Texture {
 public:
  FakeTexture(int w, int h) : w_(w), h_(h) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }

 private:
  int w_, h_;
};

struct RecordedQuad {
  plat::gfx::Texture* texture;
  plat::gfx::BlendMode blend;
  plat::gfx::Filter filter;
  plat::gfx::Vertex v[4];  // top left, top right, bottom left, bottom right

  float MinX() const { return std::min({v[0].x, v[1].x, v[2].x, v[3].x}); }
  float MaxX() const { return std::max({v[0].x, v[1].x, v[2].x, v[3].x}); }
  float MinY() const { return std::min({v[0].y, v[1].y, v[2].y, v[3].y}); }
  float MaxY() const { return std::max({v[0].y, v[1].y, v[2].y, v[3].y}); }
};

class RecordingDevice final : public plat::gfx::Device {
 public:
  std::vector<RecordedQuad> quads;
  int drawCalls = 0;

  plat::gfx::Backend Kind() const override { return plat::gfx::Backend::Null; }
  int BackBufferWidth() const override { return plat::gfx::kPictureWidth; }
  int BackBufferHeight() const override { return plat::gfx::kPictureHeight; }
  std::unique_ptr<plat::gfx::Texture> LoadTexture(const std::filesystem::path&, std::string*) override {
    return std::make_unique<FakeTexture>(64, 64);
  }
  std::unique_ptr<plat::gfx::Texture> CreateTexture(int w, int h, const uint32_t*) override {
    return std::make_unique<FakeTexture>(w, h);
  }
  std::unique_ptr<plat::gfx::Texture> CreateRenderTarget(int w, int h) override {
    return std::make_unique<FakeTexture>(w, h);
  }
  bool SetRenderTarget(plat::gfx::Texture*) override { return true; }
  void Clear(uint32_t) override {}
  void DrawQuads(plat::gfx::Texture* texture, plat::gfx::BlendMode blend, plat::gfx::Filter filter,
                 const plat::gfx::Vertex* vertices, int quadCount) override {
    ++drawCalls;
    for (int q = 0; q < quadCount; ++q) {
      RecordedQuad quad{texture, blend, filter, {}};
      for (int i = 0; i < 4; ++i) quad.v[i] = vertices[q * 4 + i];
      quads.push_back(quad);
    }
  }
  void StretchRect(plat::gfx::Texture*, const plat::gfx::IntRect&, plat::gfx::Filter) override {}
  bool SavePng(plat::gfx::Texture*, const std::filesystem::path&, std::string*) override { return false; }
  void Present() override {}
};

}  // namespace testsupport
