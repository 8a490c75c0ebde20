// Lines and rectangles: see line.h.
#include "engine/line.h"

#include "engine/draw_listener.h"

#include "engine/sprite.h"
#include "platform/log.h"

// Draws segments, polylines, outlines and filled rectangles through one shared line object; before
// it is created and after it is released, nothing is drawn. Batched callers set the width, begin,
// add segments and end by themselves, while the self-contained functions pass a lambda to
// DrawInOwnBatch, which wraps those steps around it. Because the object is shared, a
// self-contained draw between LineBegin and LineEnd would call Begin on it again and replace the
// caller's width.
std::unique_ptr<plat::gfx::Line> g_LineObject;

namespace {

plat::gfx::Point ToPoint(const Vec2& v) { return {v.x, v.y}; }

// The frame every self-contained operation shares: width, open, blend, draw, reset, close.
template <typename DrawFn>
void DrawInOwnBatch(plat::gfx::Device* device, float width, bool additive, DrawFn draw) {
  if (!g_LineObject || !device) return;
  // The width stays on the shared object after the batch, so a later LineBegin without
  // LineSetWidth inherits it.
  LineSetWidth(width);
  g_LineObject->Begin();
  if (additive) SetBlendAdditive(device);
  draw(*g_LineObject);
  // The segments are handed over while the blend they were drawn with still holds.
  g_LineObject->End();
  // The earlier blend is not saved: an additive draw leaves normal blending behind, and any other
  // draw uses whatever blend is in force.
  if (additive) SetBlendNormal(device);
}

}  // namespace

void CreateLineObject(plat::gfx::Device* device) {
  // A null device keeps the present object; a second call with a device replaces it.
  if (device) g_LineObject = std::make_unique<plat::gfx::Line>(*device);
}

void ReleaseLineObject() { g_LineObject.reset(); }

void LineSetWidth(float width) {
  if (!g_LineObject) return;
  g_LineObject->SetAntialias(true);
  g_LineObject->SetWidth(width <= 0.0f ? 1.0f : width);
}

void LineBegin() {
  if (g_LineObject) g_LineObject->Begin();
}

void LineEnd() {
  if (g_LineObject) g_LineObject->End();
}

// Needs an open batch, whose width and blend apply; the device is ignored.
void DrawLineSegment(plat::gfx::Device*, const Vec2& from, const Vec2& to, uint32_t color) {
  if (!g_LineObject) return;
  const plat::gfx::Point points[2] = {ToPoint(from), ToPoint(to)};
  g_LineObject->Draw(points, 2, color);
}

void DrawLine(plat::gfx::Device* device, const Vec2& from, const Vec2& to, uint32_t color, float width, bool additive) {
  DrawInOwnBatch(device, width, additive, [&](plat::gfx::Line& line) {
    const plat::gfx::Point points[2] = {ToPoint(from), ToPoint(to)};
    line.Draw(points, 2, color);
  });
}

void VQMLineDrawPolyUniColor(plat::gfx::Device* device, const Vec2* points, uint32_t color, int count, float width,
                             bool additive) {
  // Null points log the same message, so a logged count of 2 or more means the pointer was null.
  if (count < 2 || !points) {
    plat::DebugLog("[VQMLineDrawPolyUniColor]Number of indices are invalid. (numIndices = %d)\n", count);
    return;
  }
  DrawInOwnBatch(device, width, additive, [&](plat::gfx::Line& line) {
    // Four points give three segments, 0-1, 1-2 and 2-3; the shape closes only if the caller
    // repeats the first point.
    for (int i = 0; i + 1 < count; ++i) {
      const plat::gfx::Point segment[2] = {ToPoint(points[i]), ToPoint(points[i + 1])};
      line.Draw(segment, 2, color);
    }
  });
}

void VQMLineDrawPolyPolyColor(plat::gfx::Device* device, const Vec2* points, const uint32_t* colors, int count,
                              float width, bool additive) {
  if (count < 2 || !points || !colors) {
    plat::DebugLog("[VQMLineDrawPolyPolyColor]Number of indices are invalid. (numIndices = %d)\n", count);
    return;
  }
  DrawInOwnBatch(device, width, additive, [&](plat::gfx::Line& line) {
    for (int i = 0; i + 1 < count; ++i) {
      // Only the whole value 0 skips a segment. The last colour is never read, as no segment
      // starts at the last point.
      if (colors[i] == 0) continue;
      const plat::gfx::Point segment[2] = {ToPoint(points[i]), ToPoint(points[i + 1])};
      line.Draw(segment, 2, colors[i]);
    }
  });
}

void VQMLineDrawSquareFill(plat::gfx::Device* device, const RectF& rect, uint32_t color, bool additive) {
  const float width = rect.right - rect.left;
  const float height = rect.bottom - rect.top;
  // Written as negated tests so that NaN sizes are refused along with zero and inverted ones.
  if (!(width > 0.0f) || !(height > 0.0f)) {
    plat::DebugLog("[VQMLineDrawSquareFill]Rectangle parameters are invalid. (Width = %f, Height = %f)\n",
                   static_cast<double>(width), static_cast<double>(height));
    return;
  }
  // These are the conditions under which DrawInOwnBatch draws, so the listener hears only of fills
  // that are carried out.
  if (DrawListener* listener = GetDrawListener(); listener != nullptr && device != nullptr && g_LineObject) {
    listener->OnFill(FillDraw{rect.left, rect.top, rect.right, rect.bottom, color, additive});
  }
  const float middle = (rect.top + rect.bottom) * 0.5f;
  DrawInOwnBatch(device, height, additive, [&](plat::gfx::Line& line) {
    const plat::gfx::Point points[2] = {{rect.left, middle}, {rect.right, middle}};
    line.Draw(points, 2, color);
  });
}

void DrawRectOutline(plat::gfx::Device* device, const RectF& rect, uint32_t color, float width, bool additive) {
  DrawInOwnBatch(device, width, additive, [&](plat::gfx::Line& line) {
    // The first corner is repeated to close the outline.
    const plat::gfx::Point points[5] = {{rect.left, rect.top},
                                        {rect.right, rect.top},
                                        {rect.right, rect.bottom},
                                        {rect.left, rect.bottom},
                                        {rect.left, rect.top}};
    line.Draw(points, 5, color);
  });
}

int DrawLineVec2(const Vec2& from, const Vec2& to, float, uint32_t color) {
  DrawLineSegment(plat::gfx::SharedDevice(), from, to, color);
  return 1;
}

int FillRectVec2(const Vec2& position, const Vec2& size, float, uint32_t color) {
  // Position 10 and size 100 give edges 10 and 109; a size of 1 gives zero extent, which the fill
  // refuses, though 1 is still returned.
  const RectF rect{position.x, position.y, position.x + size.x - 1.0f, position.y + size.y - 1.0f};
  VQMLineDrawSquareFill(plat::gfx::SharedDevice(), rect, color, false);
  return 1;
}
