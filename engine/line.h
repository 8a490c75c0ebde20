// Lines and rectangles: the one shared line object and the untextured drawing on it:
// segments, polylines, rectangle outlines and filled rectangles (a filled rectangle is
// one line through its middle, as thick as the rectangle is tall).
//
// Main thread only, inside the frame render. Points are pixels of the 1280×720
// picture, colours 32-bit ARGB. The line object belongs to this module.
//
// Not to be confused with platform/gfx/line.h, the graphics layer's line object that
// this one draws through.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/random.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/line.h"

// {left, top, right, bottom} in pixels.
struct RectF {
  float left = 0, top = 0, right = 0, bottom = 0;
};

extern std::unique_ptr<plat::gfx::Line> g_LineObject;

void CreateLineObject(plat::gfx::Device* device);
void ReleaseLineObject();

// Batched drawing: set the width, open, draw segments, close.
void LineSetWidth(float width);  // a width of 0 or less becomes 1
void LineBegin();
void LineEnd();
void DrawLineSegment(plat::gfx::Device* device, const Vec2& from, const Vec2& to, uint32_t color);

// Self-contained drawing: each sets its width and opens and closes its own batch.
void DrawLine(plat::gfx::Device* device, const Vec2& from, const Vec2& to, uint32_t color, float width, bool additive);
// A polyline through `count` points in one colour; fewer than 2 points are refused.
void VQMLineDrawPolyUniColor(plat::gfx::Device* device, const Vec2* points, uint32_t color, int count, float width,
                             bool additive);
// Segment i (point i to point i + 1) in colour i; a colour of 0 leaves it out.
void VQMLineDrawPolyPolyColor(plat::gfx::Device* device, const Vec2* points, const uint32_t* colors, int count,
                              float width, bool additive);
// A filled rectangle; one with no width or no height is refused.
void VQMLineDrawSquareFill(plat::gfx::Device* device, const RectF& rect, uint32_t color, bool additive);
void DrawRectOutline(plat::gfx::Device* device, const RectF& rect, uint32_t color, float width, bool additive);

// The operator menu's forms, on the framework's device; the width arguments are not
// used (the batch's width applies). Each returns 1.
int DrawLineVec2(const Vec2& from, const Vec2& to, float lineWidth, uint32_t color);
int FillRectVec2(const Vec2& position, const Vec2& size, float lineWidth, uint32_t color);
