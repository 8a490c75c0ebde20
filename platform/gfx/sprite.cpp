// The sprite object: see sprite.h.
#include "platform/gfx/sprite.h"

#include <cmath>

namespace plat::gfx {

Matrix2D Matrix2D::RotationZ(float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  // The first row is where the x axis lands: a quarter turn sends (1, 0) to (0, 1).
  return {c, s, -s, c, 0, 0};
}

// The offset of `a` passes through `b` before `b`'s own is added: Translation(10, 0) * Scaling(2,
// 2) has dx 20, the reverse order 10.
Matrix2D operator*(const Matrix2D& a, const Matrix2D& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,      a.m21 * b.m11 + a.m22 * b.m21,
          a.m21 * b.m12 + a.m22 * b.m22, a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

void Sprite::Begin() {
  // Quads are still pending here only when Begin follows Begin without an End, since a closed
  // sprite flushes after each Draw.
  Flush();
  device_.SetBlend(BlendMode::Normal);
  device_.SetFilter(Filter::Linear);
  open_ = true;
}

void Sprite::End() {
  Flush();
  open_ = false;
}

void Sprite::Draw(Texture* texture, const IntRect* source, uint32_t argb) {
  if (!texture) return;
  const int texW = texture->Width();
  const int texH = texture->Height();
  IntRect rect = source ? *source : IntRect{0, 0, texW, texH};
  if (rect.right <= rect.left || rect.bottom <= rect.top || texW <= 0 || texH <= 0) return;
  // Wrap addressing, for a rectangle that lies in a later copy of the texture.
  if (rect.left >= texW) {
    // Whole texture widths come off both edges: with texW 64, 130..194 becomes 2..66, so u1 may
    // still exceed 1.
    const int32_t shift = rect.left / texW * texW;
    rect.left -= shift;
    rect.right -= shift;
  }
  if (rect.top >= texH) {
    const int32_t shift = rect.top / texH * texH;
    rect.top -= shift;
    rect.bottom -= shift;
  }

  const BlendMode blend = device_.Blend();
  const Filter filter = device_.CurrentFilter();
  // Pending quads are drawn with the recorded texture and states, so they must go out before those
  // are overwritten below.
  if (quadCount_ > 0 && (texture != batchTexture_ || blend != batchBlend_ || filter != batchFilter_)) Flush();
  if (quadCount_ == kMaxQuads) Flush();
  batchTexture_ = texture;
  batchBlend_ = blend;
  batchFilter_ = filter;

  const float w = static_cast<float>(rect.right - rect.left);
  const float h = static_cast<float>(rect.bottom - rect.top);
  const float u0 = static_cast<float>(rect.left) / static_cast<float>(texW);
  const float u1 = static_cast<float>(rect.right) / static_cast<float>(texW);
  const float v0 = static_cast<float>(rect.top) / static_cast<float>(texH);
  const float v1 = static_cast<float>(rect.bottom) / static_cast<float>(texH);
  const Rgba8 color = FromArgb(argb);
  const float corners[4][4] = {{0, 0, u0, v0}, {w, 0, u1, v0}, {0, h, u0, v1}, {w, h, u1, v1}};
  Vertex* out = &vertices_[static_cast<size_t>(quadCount_) * 4];
  for (const auto& c : corners) {
    // Corners are transformed here, so SetTransform between draws does not split a batch.
    const Point p = transform_.Apply(c[0], c[1]);
    *out++ = Vertex{p.x, p.y, color, c[2], c[3]};
  }
  ++quadCount_;
  if (!open_) Flush();
}

// The batch keeps only the texture's pointer, so a texture must stay alive until its quads are
// flushed.
void Sprite::Flush() {
  if (quadCount_ > 0) device_.DrawQuads(batchTexture_, batchBlend_, batchFilter_, vertices_.data(), quadCount_);
  quadCount_ = 0;
}

}  // namespace plat::gfx
