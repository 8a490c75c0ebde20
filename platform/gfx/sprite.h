// The sprite object (what the engine's one shared sprite stands on): a batch of
// textured quads, each the size of its texture or source rectangle, placed by a 2D
// affine transform, tinted by a colour. Quads that share a texture and the device's
// blend and filter states go to the device in one call.
//
// Main thread only. The sprite borrows its device, which must outlive it; its vertex
// store is fixed at construction, so drawing allocates nothing.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gfx/gfx.h"

namespace plat::gfx {

// An affine transform of row vectors: [x y 1] × M, so A * B applies A first.
struct Matrix2D {
  float m11 = 1, m12 = 0;
  float m21 = 0, m22 = 1;
  float dx = 0, dy = 0;

  static Matrix2D Translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Matrix2D Scaling(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Turns the x axis toward the y axis by `radians` (clockwise on a y-down screen).
  static Matrix2D RotationZ(float radians);
  Point Apply(float x, float y) const { return {x * m11 + y * m21 + dx, x * m12 + y * m22 + dy}; }
};
Matrix2D operator*(const Matrix2D& a, const Matrix2D& b);

class Sprite {
 public:
  explicit Sprite(Device& device) : device_(device) {}
  Sprite(const Sprite&) = delete;
  Sprite& operator=(const Sprite&) = delete;

  // Opens a batch with alpha blending: the device's blend becomes normal and its
  // filter linear, as the sprite object establishes them.
  void Begin();
  // Draws what is pending and closes the batch.
  void End();
  void SetTransform(const Matrix2D& transform) { transform_ = transform; }

  // One quad of `source` (whole texture when null) in the colour, under the current
  // transform and the device's current blend and filter. A null texture or an empty
  // rectangle draws nothing. A rectangle lying wholly beyond the texture's right or
  // bottom edge reads the texture repeated, as the device's default wrap addressing does.
  void Draw(Texture* texture, const IntRect* source, uint32_t argb);

  Device& GetDevice() { return device_; }

 private:
  void Flush();

  static constexpr int kMaxQuads = 1024;
  Device& device_;
  Matrix2D transform_;
  bool open_ = false;
  Texture* batchTexture_ = nullptr;
  BlendMode batchBlend_ = BlendMode::Normal;
  Filter batchFilter_ = Filter::Linear;
  int quadCount_ = 0;
  std::array<Vertex, kMaxQuads * 4> vertices_;
};

}  // namespace plat::gfx
