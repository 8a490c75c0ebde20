// Sprites, blend states and colours: the one shared sprite object through which every
// picture of the game is drawn, the sprite drawing operations, the normal and additive
// blend presets, HSV colours, the glint effect and the three-axis point rotation.
//
// Main thread only, inside the frame render. Positions are pixels of the 1280×720
// picture, sprites are placed by their centre, angles are degrees (positive turns
// counter-clockwise on the screen), colours are 32-bit ARGB. The sprite object belongs
// to this module; textures belong to the image table or the fonts.
//
// Not to be confused with platform/gfx/sprite.h, the graphics layer's sprite object
// that this one draws through.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/random.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/sprite.h"

using GfxDevice = plat::gfx::Device;
using GfxTexture = plat::gfx::Texture;

// The one sprite object of the program: null until CreateSpriteObject and after release.
extern std::unique_ptr<plat::gfx::Sprite> g_SpriteObject;

void CreateSpriteObject(GfxDevice* device);
void ReleaseSpriteObject();
// Open and close a batch for DrawSpriteRotatedInBatch.
void SpriteBegin();
void SpriteEnd();

// The whole texture, scaled and centred at the position. `size` is the image's table
// size and only sets the centring offset; the quad is the texture's own size.
void DrawSprite(GfxDevice* device, GfxTexture* texture, const Vec2& size, const Vec2& position, const Vec2& scale,
                uint32_t color, bool additive, bool smooth);
// As DrawSprite, turned by `angle` about the pivot (0..1 of the scaled size).
void DrawSpriteRotated(GfxDevice* device, GfxTexture* texture, const Vec2& size, const Vec2& position, float angle,
                       const Vec2& scale, const Vec2& pivot, uint32_t color, bool additive, bool smooth);
// The rotated transform inside a batch opened with SpriteBegin; sets no state.
void DrawSpriteRotatedInBatch(GfxDevice* device, GfxTexture* texture, const Vec2& size, const Vec2& position,
                              float angle, const Vec2& scale, const Vec2& pivot, uint32_t color);
// One texel rectangle {left, top, right, bottom} of the texture, centred at the position,
// with the sprite object's own (linear) filtering.
void DrawSpriteRect(GfxDevice* device, GfxTexture* texture, const Vec2& size, const plat::gfx::IntRect& source,
                    const Vec2& position, const Vec2& scale, uint32_t color, bool additive);

void SetBlendNormal(GfxDevice* device);
void SetBlendAdditive(GfxDevice* device);

// Hue in degrees, saturation and value 0..1 (above 1 saturates); opaque.
uint32_t MakeColorHsv(float hue, float saturation, float value);
// As MakeColorHsv with the alpha byte from alpha (0..1, clamped).
uint32_t MakeColorHsva(float hue, float saturation, float value, float alpha);

// Parameters of DrawGlint: callers clear the whole block, fill what they need, then draw.
struct GlintParams {
  Vec2 from;
  Vec2 to;
  int32_t flareOn;
  float flareScale;
  float flareHue, flareSaturation, flareValue;
  int32_t rayCount;  // 0..4; more counts as 4
  float rayScale;
  float rayHue, raySaturation, rayValue;
};
static_assert(sizeof(GlintParams) == 56);
extern GlintParams g_GlintParams;

// A lens-flare burst at `to` and a star of rays turned toward it from `from`.
void DrawGlint(GfxDevice* device);
// The glint's angle in degrees (0..360) that turns an image's x axis from `from` to `to`.
float GlintAngle(const Vec2& from, const Vec2& to);

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
// Rotates about x, then y, then z by angles in tenths of a degree (0..3599) through the
// sine and cosine tables.
void RotatePoint3(Vec3* out, const Vec3& in, int32_t angleX, int32_t angleY, int32_t angleZ);
