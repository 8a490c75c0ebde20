// Sprites, blend states and colours: see sprite.h.
#include "engine/sprite.h"

#include <cmath>

#include "engine/draw_listener.h"
#include "engine/image_table.h"
#include "platform/log.h"

using plat::gfx::Matrix2D;

// Null until CreateSpriteObject and again after ReleaseSpriteObject. The draw functions test it
// and do nothing meanwhile.
std::unique_ptr<plat::gfx::Sprite> g_SpriteObject;
GlintParams g_GlintParams;

namespace {

// Borrowed, not owned: clear it with SetDrawListener(nullptr) before the listener is destroyed.
DrawListener* g_DrawListener = nullptr;

void ReportSprite(GfxDevice* device, GfxTexture* texture, const Vec2& size, const Vec2& position, const Vec2& scale,
                  float angle, uint32_t color, bool additive) {
  // The same conditions as in DrawInOwnBatch, so a draw skipped for want of a sprite object or
  // device is not reported either.
  if (g_DrawListener == nullptr || !g_SpriteObject || !device) return;
  g_DrawListener->OnSprite(SpriteDraw{texture, size, position, scale, angle, color, additive});
}

// The single-precision value of π/180 and of 180/π that the transforms use.
constexpr float kDegToRad = 0.01745329238474369f;
constexpr double kRadToDeg = 57.295780181884766;

// The scaling applies first, so the offset must use the scaled size. A 100×50 image at scale 2 and
// position (400, 300) is moved to (300, 250) and covers 300..500 by 250..350, centred on the
// position.
Matrix2D CentredTransform(const Vec2& size, const Vec2& position, const Vec2& scale) {
  return Matrix2D::Scaling(scale.x, scale.y) *
         Matrix2D::Translation(position.x - 0.5f * size.x * scale.x, position.y - 0.5f * size.y * scale.y);
}

// The pivot is a fraction of the image, with 0.5 its centre. The image is centred on the origin
// and scaled, the pivot is moved to the origin for the turn, and then it is put back. So the
// position is where the centre would lie unrotated: with width 100, scale 1 and pivot x 1.0, ox is
// 50 and the right edge stays fixed at position.x + 50.
Matrix2D RotatedTransform(const Vec2& size, const Vec2& position, float angle, const Vec2& scale, const Vec2& pivot) {
  const float ox = (pivot.x - 0.5f) * size.x * scale.x;
  const float oy = (pivot.y - 0.5f) * size.y * scale.y;
  return Matrix2D::Translation(-0.5f * size.x, -0.5f * size.y) * Matrix2D::Scaling(scale.x, scale.y) *
         Matrix2D::Translation(-ox, -oy) * Matrix2D::RotationZ(-angle * kDegToRad) *
         Matrix2D::Translation(position.x + ox, position.y + oy);
}

// The frame every self-contained draw shares: open, filter, blend, draw, close, reset.
template <typename DrawFn>
void DrawInOwnBatch(GfxDevice* device, bool additive, bool pointFilter, DrawFn draw) {
  // Opens its own batch, so it does not belong between SpriteBegin and SpriteEnd;
  // DrawSpriteRotatedInBatch serves there.
  if (!g_SpriteObject || !device) return;
  g_SpriteObject->Begin();
  if (pointFilter) device->SetFilter(plat::gfx::Filter::Point);
  if (additive) SetBlendAdditive(device);
  draw(*g_SpriteObject);
  g_SpriteObject->End();
  // Normal blending returns only after End, so the batch closes with the blend it was drawn for
  // and later draws do not inherit the additive one.
  if (additive) SetBlendNormal(device);
}

// Multiplies by 256 and truncates, so 0.5 gives 128. The upper test is needed because 1.0 gives
// 256, which would wrap to 0 in a byte.
uint8_t ChannelByte(double channel) {
  const double scaled = channel * 256.0;
  if (scaled >= 255.0) return 255;
  if (scaled <= 0.0) return 0;
  return static_cast<uint8_t>(scaled);
}

}  // namespace

void CreateSpriteObject(GfxDevice* device) {
  // A null device leaves an existing sprite object in place.
  if (!device) {
    plat::DebugLog("Create sprite failed.\n");
    return;
  }
  g_SpriteObject = std::make_unique<plat::gfx::Sprite>(*device);
  plat::DebugLog("Create sprite succeeded.\n");
}

void ReleaseSpriteObject() { g_SpriteObject.reset(); }

void SpriteBegin() {
  if (g_SpriteObject) g_SpriteObject->Begin();
}

void SpriteEnd() {
  if (g_SpriteObject) g_SpriteObject->End();
}

void SetDrawListener(DrawListener* listener) { g_DrawListener = listener; }
DrawListener* GetDrawListener() { return g_DrawListener; }

void DrawSprite(GfxDevice* device, GfxTexture* texture, const Vec2& size, const Vec2& position, const Vec2& scale,
                uint32_t color, bool additive, bool smooth) {
  // Reported before drawing; the size given is the full image size, unscaled.
  ReportSprite(device, texture, size, position, scale, 0.0f, color, additive);
  DrawInOwnBatch(device, additive, !smooth, [&](plat::gfx::Sprite& sprite) {
    sprite.SetTransform(CentredTransform(size, position, scale));
    sprite.Draw(texture, nullptr, color);
  });
}

void DrawSpriteRotated(GfxDevice* device, GfxTexture* texture, const Vec2& size, const Vec2& position, float angle,
                       const Vec2& scale, const Vec2& pivot, uint32_t color, bool additive, bool smooth) {
  // The pivot is not part of the report, so for an off-centre pivot the listener gets the position
  // before the turn moves the centre.
  ReportSprite(device, texture, size, position, scale, angle, color, additive);
  DrawInOwnBatch(device, additive, !smooth, [&](plat::gfx::Sprite& sprite) {
    sprite.SetTransform(RotatedTransform(size, position, angle, scale, pivot));
    sprite.Draw(texture, nullptr, color);
  });
}

void DrawSpriteRotatedInBatch(GfxDevice* device, GfxTexture* texture, const Vec2& size, const Vec2& position,
                              float angle, const Vec2& scale, const Vec2& pivot, uint32_t color) {
  if (!g_SpriteObject) return;
  // The caller chose the blend for the batch, so it is read back from the device to make the
  // report match. With a null device the sprite is still drawn but not reported.
  const bool additive = device != nullptr && device->Blend() == plat::gfx::BlendMode::Additive;
  ReportSprite(device, texture, size, position, scale, angle, color, additive);
  g_SpriteObject->SetTransform(RotatedTransform(size, position, angle, scale, pivot));
  g_SpriteObject->Draw(texture, nullptr, color);
}

void DrawSpriteRect(GfxDevice* device, GfxTexture* texture, const Vec2& size, const plat::gfx::IntRect& source,
                    const Vec2& position, const Vec2& scale, uint32_t color, bool additive) {
  ReportSprite(device, texture, size, position, scale, 0.0f, color, additive);
  // The centre of the source rectangle lands on the position. (The table size takes no
  // part: going through it would turn a 0×0 row into NaN coordinates.)
  const float halfW = 0.5f * scale.x * static_cast<float>(source.right - source.left);
  // A source from 10 to 42 is 32 wide; at scale 2 its half-width is 32, so it is drawn from
  // position.x - 32 to position.x + 32.
  const float halfH = 0.5f * scale.y * static_cast<float>(source.bottom - source.top);
  DrawInOwnBatch(device, additive, false, [&](plat::gfx::Sprite& sprite) {
    sprite.SetTransform(Matrix2D::Scaling(scale.x, scale.y) *
                        Matrix2D::Translation(position.x - halfW, position.y - halfH));
    sprite.Draw(texture, &source, color);
  });
}

void SetBlendNormal(GfxDevice* device) {
  if (device) device->SetBlend(plat::gfx::BlendMode::Normal);
}

void SetBlendAdditive(GfxDevice* device) {
  if (device) device->SetBlend(plat::gfx::BlendMode::Additive);
}

// For a hue from 0 to below 360, k is the 60-degree sector and f the place within it. One channel
// holds v, one p, and t moves between them: rising in even sectors, where f is flipped, and
// falling in odd ones. Hue 90 at full saturation and value gives k = 1, f = 0.5, p = 0 and t =
// 0.5, so the colour is 0xFF80FF00.
uint32_t MakeColorHsv(float hue, float saturation, float value) {
  const double q = static_cast<double>(hue) / 60.0;
  const int64_t i = static_cast<int64_t>(q);
  const int64_t k = i % 6;
  double f = q - static_cast<double>(k);
  if (k % 2 == 0) f = 1.0 - f;
  const double s = saturation;
  const double v = value;
  const double p = (1.0 - s) * v;
  const double t = (1.0 - s * f) * v;
  double r = v, g = t, b = p;  // sector 0, and any negative sector
  switch (k) {
    case 1:
      r = t;
      g = v;
      b = p;
      break;
    case 2:
      r = p;
      g = v;
      b = t;
      break;
    case 3:
      r = p;
      g = t;
      b = v;
      break;
    case 4:
      r = t;
      g = p;
      b = v;
      break;
    case 5:
      r = v;
      g = p;
      b = t;
      break;
    default: break;
  }
  return 0xFF000000u | uint32_t{ChannelByte(r)} << 16 | uint32_t{ChannelByte(g)} << 8 | ChannelByte(b);
}

uint32_t MakeColorHsva(float hue, float saturation, float value, float alpha) {
  // The opaque alpha from MakeColorHsv is masked off first; otherwise OR-ing in a lower alpha
  // would leave it at 255.
  return (MakeColorHsv(hue, saturation, value) & 0x00FFFFFFu) | uint32_t{ChannelByte(alpha)} << 24;
}

// The sign is flipped so that a target with smaller y gives a positive angle: from (0, 0) to (0,
// -10) is 90, and to (0, 10) is -90, returned as 270.
float GlintAngle(const Vec2& from, const Vec2& to) {
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  float angle = static_cast<float>(-std::atan2(dy, dx) * kRadToDeg);
  if (angle < 0.0f) angle += 360.0f;
  return angle;
}

void DrawGlint(GfxDevice* device) {
  struct Ray {
    float offset, factor;
  };
  // Each ray has an angle added to the glint's own and a factor on rayScale. They are taken in
  // order, so a low rayCount keeps the largest: a count of 2 draws the ray along the line and a
  // half-size one across it.
  static constexpr Ray kRays[4] = {{0, 1.0f}, {90, 0.5f}, {135, 0.25f}, {45, 0.2f}};
  constexpr int kBurstImage = 11;
  constexpr int kRayImage = 12;
  const GlintParams& p = g_GlintParams;
  const float angle = GlintAngle(p.from, p.to);
  const Vec2 centre(0.5f, 0.5f);
  if (p.flareOn > 0) {
    Vec2 size;
    GetImageSize(&size, kBurstImage);
    // This draw opens and closes its own batch, so it must finish before the SpriteBegin of the
    // rays.
    DrawSpriteRotated(device, ImageTexture(kBurstImage), size, p.to, angle, Vec2(p.flareScale, p.flareScale), centre,
                      MakeColorHsv(p.flareHue, p.flareSaturation, p.flareValue), true, false);
  }
  if (p.rayCount > 0) {
    // The cap equals the length of kRays, so a larger rayCount cannot index past it.
    const int count = p.rayCount > 4 ? 4 : p.rayCount;
    Vec2 size;
    GetImageSize(&size, kRayImage);
    const uint32_t color = MakeColorHsv(p.rayHue, p.raySaturation, p.rayValue);
    SpriteBegin();
    // In-batch draws do not set a blend, so it is set here for all the rays and undone after
    // SpriteEnd.
    SetBlendAdditive(device);
    for (int i = 0; i < count; ++i) {
      const float scale = kRays[i].factor * p.rayScale;
      DrawSpriteRotatedInBatch(device, ImageTexture(kRayImage), size, p.to, angle + kRays[i].offset, Vec2(scale, scale),
                               centre, color);
    }
    SpriteEnd();
    SetBlendNormal(device);
  }
}

void RotatePoint3(Vec3* out, const Vec3& in, int32_t angleX, int32_t angleY, int32_t angleZ) {
  // Angles are indexes into the tables; one outside 0..3599 is taken round the circle
  // rather than read past the table.
  const auto wrap = [](int32_t n) { return ((n % kTrigSteps) + kTrigSteps) % kTrigSteps; };
  // The remainder of a negative number is negative in C++, hence the second step in wrap: -1
  // becomes 3599, and 3600 becomes 0.
  const auto c = [&](int32_t n) { return g_CosTable[wrap(n)]; };
  const auto s = [&](int32_t n) { return g_SinTable[wrap(n)]; };
  // The turns go about X, then Y, then Z, each using the results of the one before, so reordering
  // them changes the outcome. The Z turn leaves depth alone, which is why z2 is final. The output
  // is written last, so out may point at the input.
  const float y1 = in.y * c(angleX) + in.z * s(angleX);
  const float z1 = in.z * c(angleX) - in.y * s(angleX);
  const float x2 = in.x * c(angleY) - z1 * s(angleY);
  const float z2 = z1 * c(angleY) + in.x * s(angleY);
  const float x3 = x2 * c(angleZ) + y1 * s(angleZ);
  const float y3 = y1 * c(angleZ) - x2 * s(angleZ);
  *out = Vec3{x3, y3, z2};
}
