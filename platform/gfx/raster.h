// The pixel work of the software device (soft_device.cpp): textured and plain quads
// blended onto 32-bit ARGB pixels, and the replacing stretch of one picture onto
// another. Our own loops rather than SDL's software renderer, so that a quad costs
// only the pixels it covers on the target: nothing is drawn off the target, no
// temporary picture is made per quad, and a frame allocates nothing once the scratch
// rows have grown.
//
// One rule maps every quad, upright, scaled, turned, mirrored or plain, to pixels and
// texels, the rule of SDL's opengl renderer: pixel (x, y) has its centre at
// (x + 0.5, y + 0.5), a quad covers the pixels whose centres lie inside it, and each
// samples the picture where its centre falls (point: the texel that holds that spot;
// linear: the four around it, texel centres also at .5). A centre exactly on an edge
// belongs to the quad on its right or below (the top-left rule), so quads that meet
// share no pixel and leave none out. Hence a copy at x = 10.3 starts at pixel 10 and
// one at 10.8 at pixel 11, and a shrunk picture's first and last pixels show its first
// and last texels. (OpenGL breaks ties in y the other way when it draws straight onto a
// window, whose picture it keeps upside down; into a render target, as the game draws,
// it breaks them as here.)
//
// Only the graphics layer includes this header. One Rasterizer per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/soft_scale.h"

namespace plat::gfx {

// 32-bit ARGB pixels (blue, green, red, alpha in memory), rows `pitch` pixels apart.
struct Canvas {
  uint32_t* pixels = nullptr;
  int pitch = 0;
  int width = 0, height = 0;
};

struct Picture {
  const uint32_t* pixels = nullptr;
  int pitch = 0;
  int width = 0, height = 0;
  bool opaque = false;  // every pixel has full alpha
  // Per row, where its texels that are not wholly clear begin and end (RowSpan), or
  // null when the rows were not looked at (render targets).
  const uint32_t* rowSpans = nullptr;
};

// The texels of a row that are not wholly clear, [first, last) as first | last << 16
// (0 when every texel is clear). Blended, the rest leave the target as it is; pictures
// with wide clear margins skip them without reading them.
uint32_t RowSpan(const uint32_t* row, int width);
// Whether every texel of a row has full alpha.
bool RowOpaque(const uint32_t* row, int width);

class Rasterizer {
 public:
  // One quad of four vertices (top left, top right, bottom left, bottom right: a
  // parallelogram, as the sprite and line objects make them), in the first vertex's
  // colour. A null `texture` fills with that colour.
  void DrawQuad(const Canvas& target, const Picture* texture, BlendMode blend, Filter filter, const Vertex* v);

  // The whole `source` scaled onto `dest` of the target (clipped to it), replacing
  // what is there, alpha included.
  void Stretch(const Canvas& target, const IntRect& dest, const Picture& source, Filter filter);

 private:
  // An upright quad's edges, in pixels.
  struct Placement {
    double left, top, right, bottom;
  };
  void DrawUpright(const Canvas& target, const Picture& texture, const IntRect& source, IntRect dest,
                   const Placement& at, BlendMode blend, Filter filter, Rgba8 tint);
  void DrawMirrored(const Canvas& target, const Picture& texture, const IntRect& source, int x, int y, BlendMode blend,
                    Rgba8 tint);
  void DrawParallelogram(const Canvas& target, const Picture* texture, const IntRect& source, BlendMode blend,
                         Filter filter, const Vertex* v);

  std::vector<uint32_t> row_;  // one row of samples
  // A scaled copy's column: the texel it shows (or mixes from), the next one, and the
  // next one's weight in 1/256ths.
  struct Column {
    int32_t left, right;
    uint32_t frac;
  };
  std::vector<Column> columns_;
  ScaleRows scaler_;
};

}  // namespace plat::gfx
