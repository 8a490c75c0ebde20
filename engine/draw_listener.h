// A listener for what the drawing layer is asked to draw: every sprite (with its
// texture, placement and colour), every line of text (with its string, font and
// anchor) and every filled rectangle (the screens' fades), in drawing order. Tests and the frame harness use it to find what a frame
// drew without reading pixels, on any device, the null one included.
//
// Main thread only. At most one listener; none by default, which costs one pointer
// test per draw. Calls report only what a draw goes on to do (a draw refused for a
// missing sprite object, device or font is not reported).
#pragma once

#include <cstdint>

#include "engine/random.h"

namespace plat::gfx {
class Texture;
}

struct SpriteDraw {
  const plat::gfx::Texture* texture;  // null draws a plain quad
  Vec2 size;                          // the size the centring uses (the image table's)
  Vec2 position;                      // the centre
  Vec2 scale;
  float angle;  // degrees; 0 for unturned sprites
  uint32_t color;
  bool additive;
};

struct TextDraw {
  int font;
  const char16_t* text;  // valid for the call only
  Vec2 position;
  Vec2 scale;
  uint32_t color;
  int anchor;
  bool additive;
};

struct FillDraw {
  float left, top, right, bottom;
  uint32_t color;
  bool additive;
};

class DrawListener {
 public:
  virtual ~DrawListener() = default;
  virtual void OnSprite(const SpriteDraw& draw) = 0;
  virtual void OnText(const TextDraw& draw) = 0;
  virtual void OnFill(const FillDraw& /*draw*/) {}
};

// The listener, borrowed until replaced; null stops the reports.
void SetDrawListener(DrawListener* listener);
DrawListener* GetDrawListener();
