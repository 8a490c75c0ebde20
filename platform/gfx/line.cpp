// The line object: see line.h.
#include "platform/gfx/line.h"

#include <cmath>

namespace plat::gfx {

void Line::Begin() {
  Flush();
  device_.SetBlend(BlendMode::Normal);
  open_ = true;
}

void Line::End() {
  Flush();
  open_ = false;
}

// Outside Begin and End the quads go to the device before this returns; inside, they wait for End,
// a blend change or a full store.
void Line::Draw(const Point* points, int count, uint32_t argb) {
  for (int i = 0; i + 1 < count; ++i) Segment(points[i], points[i + 1], argb);
  if (!open_) Flush();
}

void Line::Segment(Point from, Point to, uint32_t argb) {
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // Repeated points have no direction, and the normal below divides by the length.
  if (length <= 0.0f) return;
  const BlendMode blend = device_.Blend();
  // One DrawQuads call takes one blend mode, so segments already queued go out under the mode they
  // were queued with.
  if (quadCount_ > 0 && blend != batchBlend_) Flush();
  if (quadCount_ == kMaxQuads) Flush();
  batchBlend_ = blend;
  // Half the width along the normal on either side of the centre line.
  const float half = (width_ > 0.0f ? width_ : 1.0f) * 0.5f;
  // From (0, 10) to (100, 10) at width 4 the normal is (0, 2), so the quad spans y 8 to 12.
  const float nx = -dy / length * half;
  const float ny = dx / length * half;
  const Rgba8 c = FromArgb(argb);
  Vertex* out = &vertices_[static_cast<size_t>(quadCount_) * 4];
  out[0] = Vertex{from.x - nx, from.y - ny, c, 0, 0};
  out[1] = Vertex{to.x - nx, to.y - ny, c, 0, 0};
  out[2] = Vertex{from.x + nx, from.y + ny, c, 0, 0};
  out[3] = Vertex{to.x + nx, to.y + ny, c, 0, 0};
  ++quadCount_;
}

void Line::Flush() {
  if (quadCount_ > 0) device_.DrawQuads(nullptr, batchBlend_, Filter::Point, vertices_.data(), quadCount_);
  quadCount_ = 0;
}

}  // namespace plat::gfx
