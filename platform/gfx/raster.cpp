// The software device's pixel loops: see raster.h.
//
//   Blending      one row of source pixels onto the target, in a tint
//   Quads         upright copies, turned ones, plain colour
//   Stretch       a whole picture onto a rectangle, replacing
//
// The blend sums are SDL's software ones (straight alpha, products divided by 255 and
// truncated), so a picture drawn here matches what SDL's renderer drew to a level.
#include "platform/gfx/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/soft_scale.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace plat::gfx {
namespace {

// =====================================================================================
// Blending
// =====================================================================================

constexpr uint32_t Channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }
constexpr uint32_t Times(uint32_t a, uint32_t b) { return a * b / 255; }

// How a row of source pixels lands on the target.
enum class Mode : uint8_t {
  Replace,   // the tinted source, alpha and all
  Normal,    // source alpha over the target
  Additive,  // the source colour times its alpha added, the target's alpha kept
};

// `Tinted` is false when the tint is opaque white, which leaves every texel as it is.
template <Mode M, bool Tinted>
void BlendRow(uint32_t* dst, const uint32_t* src, int n, Rgba8 tint) {
  for (int x = 0; x < n; ++x) {
    const uint32_t s = src[x];
    uint32_t sa = s >> 24;
    uint32_t sr = Channel(s, 16), sg = Channel(s, 8), sb = Channel(s, 0);
    if constexpr (Tinted) {
      sr = Times(sr, tint.r);
      sg = Times(sg, tint.g);
      sb = Times(sb, tint.b);
      sa = Times(sa, tint.a);
    }
    if constexpr (M == Mode::Replace) {
      dst[x] = sa << 24 | sr << 16 | sg << 8 | sb;
      continue;
    }
    if (sa == 0) continue;
    if constexpr (M == Mode::Normal) {
      if (sa == 255) {
        dst[x] = 0xFF000000u | sr << 16 | sg << 8 | sb;
        continue;
      }
    }
    sr = Times(sr, sa);
    sg = Times(sg, sa);
    sb = Times(sb, sa);
    const uint32_t d = dst[x];
    uint32_t dr = Channel(d, 16), dg = Channel(d, 8), db = Channel(d, 0), da = d >> 24;
    if constexpr (M == Mode::Normal) {
      const uint32_t rest = 255 - sa;
      dr = sr + Times(dr, rest);
      dg = sg + Times(dg, rest);
      db = sb + Times(db, rest);
      da = sa + Times(da, rest);
    } else {
      dr = std::min(dr + sr, 255u);
      dg = std::min(dg + sg, 255u);
      db = std::min(db + sb, 255u);
    }
    dst[x] = da << 24 | dr << 16 | dg << 8 | db;
  }
}

bool IsWhite(Rgba8 c) { return c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255; }

#ifdef __SSE2__
// The same sums four pixels at a time, two to a register in 16-bit lanes (blue, green,
// red, alpha, twice). x / 255 is exact as (x · 0x8081) >> 23 for every 16-bit x.
__m128i Div255(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7); }

__m128i AlphaOf(__m128i two) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(two, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// Two pixels' result, or for Additive the colour to add (alpha 0).
template <Mode M, bool Tinted>
__m128i BlendTwo(__m128i s, __m128i d, __m128i tint) {
  if constexpr (Tinted) s = Div255(_mm_mullo_epi16(s, tint));
  if constexpr (M == Mode::Replace) return s;
  const __m128i alphaLanes = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  const __m128i sa = AlphaOf(s);
  if constexpr (M == Mode::Normal) {
    // Colour times alpha; the alpha lane times 255 stays alpha. Then the target times
    // what the source leaves, alpha included.
    const __m128i premultiplied = Div255(_mm_mullo_epi16(s, _mm_or_si128(_mm_andnot_si128(alphaLanes, sa), alphaLanes)));
    return _mm_add_epi16(premultiplied, Div255(_mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), sa))));
  } else {
    return Div255(_mm_mullo_epi16(s, _mm_andnot_si128(alphaLanes, sa)));
  }
}

template <Mode M, bool Tinted>
void BlendRowSse2(uint32_t* dst, const uint32_t* src, int n, Rgba8 tint) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i tints = _mm_set_epi16(tint.a, tint.r, tint.g, tint.b, tint.a, tint.r, tint.g, tint.b);
  const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
    if constexpr (M != Mode::Replace) {
      // Four clear texels leave the target as it is; four opaque ones at full tint
      // replace it.
      const __m128i alpha = _mm_and_si128(s, alphaBytes);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;
      if (M == Mode::Normal && !Tinted && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaBytes)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), s);
        continue;
      }
    }
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
    const __m128i lo = BlendTwo<M, Tinted>(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), tints);
    const __m128i hi = BlendTwo<M, Tinted>(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), tints);
    __m128i out = _mm_packus_epi16(lo, hi);
    if constexpr (M == Mode::Additive) out = _mm_adds_epu8(d, out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), out);
  }
  BlendRow<M, Tinted>(dst + x, src + x, n - x, tint);
}
#define QUILLON_BLEND_ROW BlendRowSse2
#else
#define QUILLON_BLEND_ROW BlendRow
#endif

void Blend(uint32_t* dst, const uint32_t* src, int n, Rgba8 tint, Mode mode) {
  if (n <= 0) return;
  const bool tinted = !IsWhite(tint);
  switch (mode) {
    case Mode::Replace:
      if (tinted) {
        QUILLON_BLEND_ROW<Mode::Replace, true>(dst, src, n, tint);
      } else {
        std::memcpy(dst, src, static_cast<size_t>(n) * 4);
      }
      return;
    case Mode::Normal:
      return tinted ? QUILLON_BLEND_ROW<Mode::Normal, true>(dst, src, n, tint)
                    : QUILLON_BLEND_ROW<Mode::Normal, false>(dst, src, n, tint);
    case Mode::Additive:
      return tinted ? QUILLON_BLEND_ROW<Mode::Additive, true>(dst, src, n, tint)
                    : QUILLON_BLEND_ROW<Mode::Additive, false>(dst, src, n, tint);
  }
}

Mode ModeOf(BlendMode blend) { return blend == BlendMode::Additive ? Mode::Additive : Mode::Normal; }

// An opaque picture at full alpha over the normal blend leaves exactly its own pixels.
Mode ModeFor(BlendMode blend, const Picture& texture, Rgba8 tint) {
  return blend == BlendMode::Normal && texture.opaque && tint.a == 255 ? Mode::Replace : ModeOf(blend);
}

uint32_t* RowOf(const Canvas& c, int y) { return c.pixels + static_cast<ptrdiff_t>(y) * c.pitch; }
const uint32_t* RowOf(const Picture& p, int y) { return p.pixels + static_cast<ptrdiff_t>(y) * p.pitch; }

bool Intersect(const IntRect& a, const IntRect& b, IntRect* out) {
  *out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

// =====================================================================================
// Turned quads: the pixels whose centres lie inside, one row at a time
// =====================================================================================

// Narrows [first, last) to the pixels x of one row whose centres lie between the two
// edges f = lo and f = hi, where f = a + b·(x + 0.5) along the row and grows by `down`
// from one row to the next. A centre exactly on an edge counts for the edge on the left,
// or, for an edge along the row, the one above (the usual top-left rule), so quads that
// share an edge never both draw a pixel and which way a quad runs does not matter.
void NarrowSpan(double a, double b, double down, double lo, double hi, int* first, int* last) {
  if (b == 0.0) {
    const bool inside = down > 0.0 ? (lo <= a && a < hi) : (lo < a && a <= hi);
    if (!inside) *last = *first;
    return;
  }
  // Where the centre crosses each edge; bounded first, as a quad magnified far past the
  // target puts them out of int's reach. A corner at infinity leaves no number at all
  // (infinity less infinity): no pixel.
  const double c1 = (lo - a) / b, c2 = (hi - a) / b;
  if (std::isnan(c1) || std::isnan(c2)) {
    *last = *first;
    return;
  }
  const auto pixel = [](double crossing) { return static_cast<int>(std::ceil(std::clamp(crossing, -1e9, 1e9) - 0.5)); };
  *first = std::max(*first, pixel(std::min(c1, c2)));
  *last = std::min(*last, pixel(std::max(c1, c2)));
}

// Each channel (a · (256 - f) + b · f) >> 8, f in 0..256.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f) {
  const uint32_t rb = ((a & 0x00FF00FFu) * (256 - f) + (b & 0x00FF00FFu) * f) >> 8;
  const uint32_t ag = ((a >> 8) & 0x00FF00FFu) * (256 - f) + ((b >> 8) & 0x00FF00FFu) * f;
  return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

// Four texels mixed across by fu, then the two rows down by fw, as the Lerps do.
inline __attribute__((always_inline)) uint32_t Bilinear(uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft,
                                                        uint32_t bottomRight, uint32_t fu, uint32_t fw) {
#ifdef __SSE2__
  // Channels in 16-bit lanes; every sum stays below 255 · 256.
  const __m128i zero = _mm_setzero_si128();
  const __m128i across = _mm_set_epi16(static_cast<short>(fu), static_cast<short>(fu), static_cast<short>(fu),
                                       static_cast<short>(fu), static_cast<short>(256 - fu),
                                       static_cast<short>(256 - fu), static_cast<short>(256 - fu),
                                       static_cast<short>(256 - fu));
  const auto mix = [&](uint32_t left, uint32_t right) {
    const __m128i pair = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(left)), zero);
    const __m128i both = _mm_unpacklo_epi64(pair, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(right)), zero));
    const __m128i weighted = _mm_mullo_epi16(both, across);
    return _mm_srli_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), 8);  // lanes 0-3
  };
  const __m128i down = _mm_set_epi16(static_cast<short>(fw), static_cast<short>(fw), static_cast<short>(fw),
                                     static_cast<short>(fw), static_cast<short>(256 - fw), static_cast<short>(256 - fw),
                                     static_cast<short>(256 - fw), static_cast<short>(256 - fw));
  const __m128i rows = _mm_unpacklo_epi64(mix(topLeft, topRight), mix(bottomLeft, bottomRight));
  const __m128i weighted = _mm_mullo_epi16(rows, down);
  const __m128i sum = _mm_srli_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), 8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
#else
  return Lerp(Lerp(topLeft, topRight, fu), Lerp(bottomLeft, bottomRight, fu), fw);
#endif
}

// The texels a sample may read, inclusive. Point sampling takes the texel under the
// pixel centre, inside the source rectangle; the linear filter mixes in those around
// it, beyond the rectangle too (a glyph's neighbours in a font's atlas), clamped at the
// picture's own edges, as OpenGL reads them.
struct TexelBounds {
  int left, top, right, bottom;
};
TexelBounds BoundsOf(const Picture& texture, const IntRect& source, Filter filter) {
  if (filter == Filter::Linear) return {0, 0, texture.width - 1, texture.height - 1};
  return {source.left, source.top, source.right - 1, source.bottom - 1};
}

// A texel coordinate as its texel (the upper bits) and 1/256ths into it (the low 8
// bits), rounded down; bounded first, as a quad magnified far past the target maps
// pixels out of int's reach.
int64_t Texel256(double texel) { return static_cast<int64_t>(std::floor(std::clamp(texel, -1e9, 1e9) * 256.0)); }

}  // namespace

bool RowOpaque(const uint32_t* row, int width) {
  return std::all_of(row, row + width, [](uint32_t p) { return (p >> 24) == 0xFF; });
}

uint32_t RowSpan(const uint32_t* row, int width) {
  int first = 0, last = width;
  while (first < last && (row[first] >> 24) == 0) ++first;
  while (last > first && (row[last - 1] >> 24) == 0) --last;
  return first == last ? 0 : static_cast<uint32_t>(first) | static_cast<uint32_t>(last) << 16;
}

// =====================================================================================
// Quads
// =====================================================================================

void Rasterizer::DrawQuad(const Canvas& target, const Picture* texture, BlendMode blend, Filter filter,
                          const Vertex* v) {
  float minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, v[i].x);
    maxX = std::max(maxX, v[i].x);
    minY = std::min(minY, v[i].y);
    maxY = std::max(maxY, v[i].y);
  }
  if (!(maxX > 0.0f && maxY > 0.0f && minX < static_cast<float>(target.width) &&
        minY < static_cast<float>(target.height))) {
    return;  // off the target, or not a number
  }
  if (v[0].color.a == 0) return;  // wholly clear: blended, it changes nothing
  IntRect source{};
  if (texture) {
    const float texW = static_cast<float>(texture->width), texH = static_cast<float>(texture->height);
    source = {static_cast<int>(std::lround(v[0].u * texW)), static_cast<int>(std::lround(v[0].v * texH)),
              static_cast<int>(std::lround(v[3].u * texW)), static_cast<int>(std::lround(v[3].v * texH))};
    // A rectangle running off the texture shows only its part inside, stretched over
    // the whole quad.
    if (source.right <= source.left || source.bottom <= source.top ||
        !Intersect(source, {0, 0, texture->width, texture->height}, &source)) {
      return;
    }
  }
  const float ax = v[1].x - v[0].x, ay = v[1].y - v[0].y;  // along the top edge
  const float bx = v[2].x - v[0].x, by = v[2].y - v[0].y;  // down the left edge
  // Corners this far out would not fit the copies' whole-pixel rectangles; the general
  // path clips them instead.
  constexpr float kFar = 1 << 24;
  const bool near = minX > -kFar && minY > -kFar && maxX < kFar && maxY < kFar;
  if (texture && near && ay == 0.0f && bx == 0.0f && ax > 0.0f && by > 0.0f) {
    // The pixels whose centres lie inside, as for every quad (see raster.h): an edge at
    // e is followed by the pixel whose centre is the first at or past it, so quads that
    // meet neither share a column nor leave one out.
    const auto firstCentre = [](double edge) { return static_cast<int>(std::ceil(edge - 0.5)); };
    // Corners held to 1/256 of a pixel, as OpenGL's rasterisers hold them: an edge a
    // float sum left a hair off a whole or half pixel covers and samples as there.
    const auto snap = [](float edge) { return std::nearbyint(static_cast<double>(edge) * 256.0) / 256.0; };
    const Placement at{snap(v[0].x), snap(v[0].y), snap(v[1].x), snap(v[2].y)};
    const IntRect dest{firstCentre(at.left), firstCentre(at.top), firstCentre(at.right), firstCentre(at.bottom)};
    DrawUpright(target, *texture, source, dest, at, blend, filter, v[0].color);
    return;
  }
  if (texture && near && ay == 0.0f && bx == 0.0f && ax < 0.0f && by > 0.0f && -ax == source.right - source.left &&
      by == source.bottom - source.top && v[0].x == std::floor(v[0].x) && v[0].y == std::floor(v[0].y)) {
    // Mirrored left to right a texel to a pixel on whole pixels, as pictures facing the
    // other way are drawn: each row copied backwards, exactly what the general path
    // would draw.
    DrawMirrored(target, *texture, source, static_cast<int>(v[1].x), static_cast<int>(v[0].y), blend, v[0].color);
    return;
  }
  DrawParallelogram(target, texture, source, blend, filter, v);
}

void Rasterizer::DrawMirrored(const Canvas& target, const Picture& texture, const IntRect& source, int x, int y,
                              BlendMode blend, Rgba8 tint) {
  const int w = source.right - source.left, h = source.bottom - source.top;
  IntRect visible;
  if (!Intersect({x, y, x + w, y + h}, {0, 0, target.width, target.height}, &visible)) return;
  const Mode mode = ModeFor(blend, texture, tint);
  row_.resize(static_cast<size_t>(target.width));
  for (int py = visible.top; py < visible.bottom; ++py) {
    const int row = source.top + py - y;
    // Pixel px shows texel column source.right - 1 - (px - x).
    int left = visible.left, right = visible.right;
    if (mode != Mode::Replace && texture.rowSpans) {
      left = std::max(left, x + source.right - static_cast<int>(texture.rowSpans[row] >> 16));
      right = std::min(right, x + source.right - static_cast<int>(texture.rowSpans[row] & 0xFFFF));
    }
    const uint32_t* from = RowOf(texture, row) + source.right - 1 - (left - x);
    for (int i = 0; i < right - left; ++i) row_[static_cast<size_t>(i)] = from[-i];
    if (left < right) Blend(RowOf(target, py) + left, row_.data(), right - left, tint, mode);
  }
}

void Rasterizer::DrawUpright(const Canvas& target, const Picture& texture, const IntRect& source, IntRect dest,
                             const Placement& at, BlendMode blend, Filter filter, Rgba8 tint) {
  const int srcW = source.right - source.left, srcH = source.bottom - source.top;
  // A texel to a pixel: each pixel centre then falls in the texel of the same place, a
  // plain copy; filtered, only where the centres fall on the texels' centres too (whole
  // pixels), as elsewhere the filter mixes neighbours. (Within the 1/256 of a pixel to
  // which OpenGL's rasterisers snap corners, so that a width a float sum made 32.000008
  // is still a copy of srcW columns.)
  constexpr double kSnap = 1.0 / 256;
  const auto whole = [](double edge) { return std::fabs(edge - std::round(edge)) < kSnap; };
  const bool copy = std::fabs(at.right - at.left - srcW) < kSnap && std::fabs(at.bottom - at.top - srcH) < kSnap &&
                    (filter == Filter::Point || (whole(at.left) && whole(at.top)));
  if (copy) {
    dest.right = dest.left + srcW;
    dest.bottom = dest.top + srcH;
  }
  IntRect visible;
  if (dest.right <= dest.left || dest.bottom <= dest.top ||
      !Intersect(dest, {0, 0, target.width, target.height}, &visible)) {
    return;
  }
  const Mode mode = ModeFor(blend, texture, tint);
  const int w = visible.right - visible.left, h = visible.bottom - visible.top;
  if (copy) {
    const bool clearIsNothing = mode != Mode::Replace && texture.rowSpans;
    for (int y = 0; y < h; ++y) {
      const int row = source.top + visible.top - dest.top + y;
      int from = source.left + visible.left - dest.left, to = from + w;
      const int x = visible.left - from;  // target column of texel column 0
      if (clearIsNothing) {
        from = std::max(from, static_cast<int>(texture.rowSpans[row] & 0xFFFF));
        to = std::min(to, static_cast<int>(texture.rowSpans[row] >> 16));
      }
      if (from < to)
        Blend(RowOf(target, visible.top + y) + x + from, RowOf(texture, row) + from, to - from, tint, mode);
    }
    return;
  }
  // Scaled: every pixel samples the source at its centre, mapped through the quad's
  // own edges, so each row and column of the source lands where the quad puts it and
  // the first and last pixels show the first and last texels.
  const auto sampleAt = [](double pixel, double edge, double length, int texels) {
    return (pixel + 0.5 - edge) * texels / length;
  };
  const bool linear = filter == Filter::Linear;
  const TexelBounds bounds = BoundsOf(texture, source, filter);
  // Each column's texel and the next one and the weight of the next, worked out once
  // for every row.
  columns_.resize(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) {
    const int64_t across =
        Texel256(sampleAt(visible.left + x, at.left, at.right - at.left, srcW) - (linear ? 0.5 : 0.0));
    const int u0 = source.left + static_cast<int>(across >> 8);
    columns_[static_cast<size_t>(x)] = {std::clamp(u0, bounds.left, bounds.right),
                                        std::clamp(u0 + 1, bounds.left, bounds.right),
                                        static_cast<uint32_t>(across & 0xFF)};
  }
  row_.resize(static_cast<size_t>(target.width));
  for (int y = 0; y < h; ++y) {
    const int64_t down = Texel256(sampleAt(visible.top + y, at.top, at.bottom - at.top, srcH) - (linear ? 0.5 : 0.0));
    const int w0 = source.top + static_cast<int>(down >> 8);
    const uint32_t* row0 = RowOf(texture, std::clamp(w0, bounds.top, bounds.bottom));
    const uint32_t* row1 = RowOf(texture, std::clamp(w0 + 1, bounds.top, bounds.bottom));
    const auto fracW = static_cast<uint32_t>(down & 0xFF);
    uint32_t* samples = row_.data();
    const Column* column = columns_.data();
    if (!linear) {
      for (int x = 0; x < w; ++x) samples[x] = row0[column[x].left];
    } else if (fracW == 0) {
      // On a texel row's middle (a copy scaled across only): the mix along it alone, as
      // the full mix gives with no weight downwards.
      for (int x = 0; x < w; ++x) samples[x] = Lerp(row0[column[x].left], row0[column[x].right], column[x].frac);
    } else {
      for (int x = 0; x < w; ++x) {
        const Column& c = column[x];
        samples[x] = Bilinear(row0[c.left], row0[c.right], row1[c.left], row1[c.right], c.frac, fracW);
      }
    }
    Blend(RowOf(target, visible.top + y) + visible.left, samples, w, tint, mode);
  }
}

// Each pixel centre p is solved for p = v0 + s·A + t·B (A the top edge, B the left
// one); it is inside when 0 <= s, t < 1, and samples the source at (s, t).
void Rasterizer::DrawParallelogram(const Canvas& target, const Picture* texture, const IntRect& source, BlendMode blend,
                                   Filter filter, const Vertex* v) {
  const double ax = v[1].x - v[0].x, ay = v[1].y - v[0].y;
  const double bx = v[2].x - v[0].x, by = v[2].y - v[0].y;
  const double det = ax * by - ay * bx;
  if (!(std::fabs(det) > 1e-9)) return;
  const double minY = std::min({v[0].y, v[1].y, v[2].y, v[3].y});
  const double maxY = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
  // (Bounded as doubles: corners far out of the target are out of int's reach.)
  const int top = static_cast<int>(std::floor(std::max(minY, 0.0)));
  const int bottom = static_cast<int>(std::min(static_cast<double>(target.height), std::ceil(maxY) + 1.0));
  // s and t along a row: s = sRow + sx·(x + 0.5), likewise t.
  const double sx = by / det, tx = -ay / det;
  row_.resize(static_cast<size_t>(target.width));
  const Rgba8 tint = v[0].color;
  if (!texture) {
    // Plain colour: the colour as the texel, in a white tint.
    const uint32_t colour = uint32_t{tint.a} << 24 | uint32_t{tint.r} << 16 | uint32_t{tint.g} << 8 | tint.b;
    std::fill(row_.begin(), row_.end(), colour);
  }
  const int srcW = source.right - source.left, srcH = source.bottom - source.top;
  for (int y = top; y < bottom; ++y) {
    const double py = y + 0.5 - v[0].y;
    const double sRow = (-v[0].x * by - py * bx) / det, tRow = (py * ax + v[0].x * ay) / det;
    int first = 0, last = target.width;
    NarrowSpan(sRow, sx, -bx / det, 0.0, 1.0, &first, &last);
    NarrowSpan(tRow, tx, ax / det, 0.0, 1.0, &first, &last);
    if (first >= last) continue;
    uint32_t* out = RowOf(target, y) + first;
    if (!texture) {
      Blend(out, row_.data(), last - first, Rgba8{255, 255, 255, 255}, ModeOf(blend));
      continue;
    }
    // Texel coordinates in 16.16 fixed point, stepped along the row.
    const double centre = first + 0.5;
    auto u = static_cast<int64_t>((sRow + sx * centre) * srcW * 65536.0);
    auto w = static_cast<int64_t>((tRow + tx * centre) * srcH * 65536.0);
    const auto du = static_cast<int64_t>(sx * srcW * 65536.0), dw = static_cast<int64_t>(tx * srcH * 65536.0);
    uint32_t* samples = row_.data();
    if (filter == Filter::Point) {
      for (int x = first; x < last; ++x, u += du, w += dw) {
        const int tu = std::clamp(static_cast<int>(u >> 16), 0, srcW - 1);
        const int tw = std::clamp(static_cast<int>(w >> 16), 0, srcH - 1);
        *samples++ = RowOf(*texture, source.top + tw)[source.left + tu];
      }
    } else {
      // Texel centres are at .5: the pair to mix starts half a texel back.
      const TexelBounds bounds = BoundsOf(*texture, source, filter);
      for (int x = first; x < last; ++x, u += du, w += dw) {
        const int64_t fu = u - 0x8000, fw = w - 0x8000;
        const int u0 = static_cast<int>(fu >> 16), w0 = static_cast<int>(fw >> 16);
        const auto fracU = static_cast<uint32_t>((fu >> 8) & 0xFF), fracW = static_cast<uint32_t>((fw >> 8) & 0xFF);
        const int tu = source.left + u0, tw = source.top + w0;
        const int l = std::clamp(tu, bounds.left, bounds.right), r = std::clamp(tu + 1, bounds.left, bounds.right);
        const uint32_t* row0 = RowOf(*texture, std::clamp(tw, bounds.top, bounds.bottom));
        const uint32_t* row1 = RowOf(*texture, std::clamp(tw + 1, bounds.top, bounds.bottom));
        *samples++ = Bilinear(row0[l], row0[r], row1[l], row1[r], fracU, fracW);
      }
    }
    Blend(out, row_.data(), last - first, tint, ModeOf(blend));
  }
}

// =====================================================================================
// Stretch
// =====================================================================================

void Rasterizer::Stretch(const Canvas& target, const IntRect& dest, const Picture& source, Filter filter) {
  IntRect visible;
  if (dest.right <= dest.left || dest.bottom <= dest.top ||
      !Intersect(dest, {0, 0, target.width, target.height}, &visible)) {
    return;
  }
  const int w = visible.right - visible.left, h = visible.bottom - visible.top;
  // Widened: a rectangle may be wider than int holds.
  const int64_t destW = int64_t{dest.right} - dest.left, destH = int64_t{dest.bottom} - dest.top;
  if (source.width == destW && source.height == destH) {
    for (int y = 0; y < h; ++y) {
      std::memcpy(RowOf(target, visible.top + y) + visible.left,
                  RowOf(source, visible.top - dest.top + y) + (visible.left - dest.left), static_cast<size_t>(w) * 4);
    }
    return;
  }
  const ScaleSource from{reinterpret_cast<const uint8_t*>(source.pixels), source.pitch * 4, source.width, source.height};
  const ScaleWindow window{destW, destH, int64_t{visible.left} - dest.left, int64_t{visible.top} - dest.top, w, h};
  ScaleLikeSdl(from, window, filter == Filter::Linear,
               reinterpret_cast<uint8_t*>(RowOf(target, visible.top) + visible.left), target.pitch * 4, scaler_);
}

}  // namespace plat::gfx
