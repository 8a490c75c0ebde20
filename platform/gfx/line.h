// The line object (what the engine's one shared line stands on): straight segments of
// a set width in one colour each, drawn as untextured quads with flat ends at the two
// points, so a thick horizontal segment fills a rectangle exactly.
//
// Main thread only. The line borrows its device, which must outlive it; its vertex
// store is fixed at construction.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gfx/gfx.h"

namespace plat::gfx {

class Line {
 public:
  explicit Line(Device& device) : device_(device) {}
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  void SetWidth(float width) { width_ = width; }
  float Width() const { return width_; }
  // Kept for the callers that ask for it; edges are drawn hard either way.
  void SetAntialias(bool on) { antialias_ = on; }

  // Opens a batch with alpha blending (the device's blend becomes normal).
  void Begin();
  void End();
  // A polyline through `count` points; fewer than two draw nothing.
  void Draw(const Point* points, int count, uint32_t argb);

 private:
  void Segment(Point from, Point to, uint32_t argb);
  void Flush();

  static constexpr int kMaxQuads = 512;
  Device& device_;
  float width_ = 1.0f;
  bool antialias_ = false;
  bool open_ = false;
  BlendMode batchBlend_ = BlendMode::Normal;
  int quadCount_ = 0;
  std::array<Vertex, kMaxQuads * 4> vertices_;
};

}  // namespace plat::gfx
