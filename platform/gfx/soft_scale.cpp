// A window of SDL's software scaling: see soft_scale.h. The sample points and weights
// are those of SDL 2's stretch code: nearest takes the texel under each pixel's centre
// in 16.16 fixed point; bilinear puts pixel centres at (i + 0.5) × step - 0.5, weighs
// with 7-bit fractions (the vertical pass kept at full precision, as its SSE2 path
// does) and clamps to the edge texels outside the source.
#include "platform/gfx/soft_scale.h"

#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace plat::gfx {
namespace {

constexpr int kPrecision = 7;
constexpr int kFracOne = 1 << kPrecision;

// SDL's steps are 16.16 fixed point and its stretch refuses sides above 65535; a
// larger rectangle (which SDL would not draw at all) is sampled at the true pixel
// centres instead.
constexpr int kLargestSdlSide = 65535;

// Nearest: the source index of each wanted pixel along one axis.
int NearestIndex(int srcLen, int64_t fullLen, int64_t at) {
  if (fullLen > kLargestSdlSide) return static_cast<int>((2 * at + 1) * srcLen / (2 * fullLen));
  const uint64_t step = (static_cast<uint64_t>(srcLen) << 16) / static_cast<uint64_t>(fullLen);
  return static_cast<int>((step / 2 + static_cast<uint64_t>(at) * step) >> 16);
}

// Bilinear: the left (or top) texel and the weight of the next one, along one axis.
void LinearSample(int srcLen, int64_t fullLen, int64_t at, int* index, int* frac) {
  int64_t fp = 0;
  if (fullLen > kLargestSdlSide) {
    // The centre (2·at + 1) / 2 in source texels, 16.16; whole part and fraction apart,
    // as a rectangle wider than int holds would overflow the product.
    const int64_t centre = (2 * at + 1) * srcLen, twice = 2 * fullLen;
    fp = (centre / twice << 16) + (centre % twice << 16) / twice - 0x8000;
  } else {
    const int step = static_cast<int>((static_cast<uint32_t>(srcLen) << 16) / static_cast<uint32_t>(fullLen));
    const int first = static_cast<int>((static_cast<int64_t>(step) * 0x8000 + 0x8000) >> 16) - 0x8000;
    fp = first + static_cast<int64_t>(at) * step;
  }
  if (fp < 0) {
    *index = 0;
    *frac = 0;
    return;
  }
  const int i = static_cast<int>(fp >> 16);
  if (i > srcLen - 2) {
    // Past the last pair: the last texel alone (a one-texel source has no pair).
    *index = srcLen >= 2 ? srcLen - 2 : 0;
    *frac = srcLen >= 2 ? kFracOne : 0;
    return;
  }
  *index = i;
  *frac = static_cast<int>((fp >> (16 - kPrecision)) & (kFracOne - 1));
}

// One row of the nearest texels: `index` holds each column's texel.
void NearestRow(const ScaleSource& s, const ScaleWindow& w, const int32_t* index, int y, uint8_t* out) {
  const auto* row = reinterpret_cast<const uint32_t*>(
      s.pixels + static_cast<std::ptrdiff_t>(NearestIndex(s.height, w.fullHeight, w.y + y)) * s.pitch);
  auto* dst = reinterpret_cast<uint32_t*>(out);
  for (int x = 0; x < w.width; ++x) dst[x] = row[index[x]];
}

// One row of the bilinear filter: `samples` holds each column's left texel and the
// weight of the one to its right.
void LinearRow(const ScaleSource& s, const ScaleWindow& w, const int32_t* samples, int y, uint8_t* dst) {
  const int lastColumn = s.width - 1;
  int top = 0, fracDown = 0;
  LinearSample(s.height, w.fullHeight, w.y + y, &top, &fracDown);
  // A clamped row (weight 0) reads its own row twice, as SDL does.
  const int bottom = fracDown == 0 || top + 1 >= s.height ? top : top + 1;
  const uint8_t* row0 = s.pixels + static_cast<std::ptrdiff_t>(top) * s.pitch;
  const uint8_t* row1 = s.pixels + static_cast<std::ptrdiff_t>(bottom) * s.pitch;
  // At the last row SDL's weight is the whole texel; top then already is that row.
  const int wDown = bottom == top ? 0 : fracDown;
  const int wUp = kFracOne - wDown;
#ifdef __SSE2__
  // The same sums, four channels at once (each fits 16 bits before the last step).
  if (s.width >= 2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i up = _mm_set1_epi16(static_cast<short>(wUp));
    const __m128i down = _mm_set1_epi16(static_cast<short>(wDown));
    for (int x = 0; x < w.width; ++x) {
      const int left = samples[x * 2];
      const int f = samples[x * 2 + 1];
      const __m128i across = _mm_set_epi16(static_cast<short>(f), static_cast<short>(kFracOne - f),
                                           static_cast<short>(f), static_cast<short>(kFracOne - f),
                                           static_cast<short>(f), static_cast<short>(kFracOne - f),
                                           static_cast<short>(f), static_cast<short>(kFracOne - f));
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + left * 4));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + left * 4));
      // Lanes 0-3: the left texel's channels; 4-7: the right one's.
      const __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), up),
                                      _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), down));
      const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));  // left, right per channel
      __m128i sum = _mm_srli_epi32(_mm_madd_epi16(pairs, across), 2 * kPrecision);
      sum = _mm_packs_epi32(sum, sum);
      sum = _mm_packus_epi16(sum, sum);
      const int pixel = _mm_cvtsi128_si32(sum);
      std::memcpy(dst + x * 4, &pixel, 4);
    }
    return;
  }
#endif
  for (int x = 0; x < w.width; ++x) {
    const int left = samples[x * 2];
    const int fracRight = samples[x * 2 + 1];
    const int right = left < lastColumn ? left + 1 : left;
    const uint8_t* a0 = row0 + left * 4;
    const uint8_t* b0 = row1 + left * 4;
    const uint8_t* a1 = row0 + right * 4;
    const uint8_t* b1 = row1 + right * 4;
    for (int c = 0; c < 4; ++c) {
      const int vLeft = a0[c] * wUp + b0[c] * wDown;
      const int vRight = a1[c] * wUp + b1[c] * wDown;
      dst[x * 4 + c] = static_cast<uint8_t>((vLeft * (kFracOne - fracRight) + vRight * fracRight) >> (2 * kPrecision));
    }
  }
}

}  // namespace

bool ScaleRows::Begin(const ScaleSource& source, const ScaleWindow& window, bool linear) {
  if (source.width <= 0 || source.height <= 0 || window.width <= 0 || window.height <= 0) return false;
  source_ = source;
  window_ = window;
  linear_ = linear;
  if (linear) {
    columns_.resize(static_cast<size_t>(window.width) * 2);
    for (int x = 0; x < window.width; ++x) {
      LinearSample(source.width, window.fullWidth, window.x + x, &columns_[static_cast<size_t>(x) * 2],
                   &columns_[static_cast<size_t>(x) * 2 + 1]);
    }
  } else {
    columns_.resize(static_cast<size_t>(window.width));
    for (int x = 0; x < window.width; ++x)
      columns_[static_cast<size_t>(x)] = NearestIndex(source.width, window.fullWidth, window.x + x);
  }
  return true;
}

void ScaleRows::Row(int y, uint8_t* out) const {
  if (linear_) {
    LinearRow(source_, window_, columns_.data(), y, out);
  } else {
    NearestRow(source_, window_, columns_.data(), y, out);
  }
}

void ScaleLikeSdl(const ScaleSource& source, const ScaleWindow& window, bool linear, uint8_t* out, int outPitch,
                  ScaleRows& rows) {
  if (!rows.Begin(source, window, linear)) return;
  for (int y = 0; y < window.height; ++y) rows.Row(y, out + static_cast<std::ptrdiff_t>(y) * outPitch);
}

}  // namespace plat::gfx
