// The scaling of the software renderer's stretch of a whole picture onto a rectangle
// (built optimised in every build): SDL 2's software stretch, for a window
// of the result. A picture scaled onto a large rectangle that the target shows only
// part of is scaled for that part alone, pixel for pixel as the whole would be (same
// sample points, same fixed-point weights), so clipping a copy never moves or blurs
// what is seen.
// Only the graphics layer includes this header. Any thread; no state.
#pragma once

#include <cstdint>
#include <vector>

namespace plat::gfx {

struct ScaleSource {
  const uint8_t* pixels;  // the source rectangle's top-left texel, 32 bits each
  int pitch;              // bytes per row
  int width, height;      // the source rectangle
};

struct ScaleWindow {
  int64_t fullWidth, fullHeight;  // the whole rectangle the source is scaled onto
  int64_t x, y;                   // where the part wanted begins inside it
  int width, height;              // and its size
};

// The window a row at a time: Begin works out where each column samples, then each
// Row(y) writes the window's row y (width pixels) to `out`. `linear` is the bilinear
// filter, else the nearest texel. Kept between windows, it allocates only while its
// column table grows.
class ScaleRows {
 public:
  // False (and no rows) for an empty source or window.
  bool Begin(const ScaleSource& source, const ScaleWindow& window, bool linear);
  void Row(int y, uint8_t* out) const;

 private:
  ScaleSource source_{};
  ScaleWindow window_{};
  bool linear_ = false;
  std::vector<int32_t> columns_;
};

// The whole window, to `out` (its top-left pixel, `outPitch` bytes per row).
void ScaleLikeSdl(const ScaleSource& source, const ScaleWindow& window, bool linear, uint8_t* out, int outPitch,
                  ScaleRows& rows);

}  // namespace plat::gfx
