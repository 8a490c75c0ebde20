// Drawing routines that many screens share: an image-table row drawn at its table size,
// the blink curve that turns a frame count into an alpha byte, the layered character
// portrait, the explain bar with one line of help text at the foot of the menus, and
// the side staves whose music notes travel up both sides of the front-end screens.
//
// They keep no state: the animation comes from the caller's frame count or the beat
// clock's snapshot. Main thread only, inside the frame render.
#pragma once

#include <cstdint>

#include "engine/image_table.h"
#include "engine/random.h"

namespace plat::gfx {
class Device;
}

constexpr int kPosesPerCharacter = 9;

// Per character, the four layer numbers (0 head, 1 body, 2 legs, 3 fourth layer); a
// portrait draws them from the last entry to the first.
extern const int32_t g_CharacterLayerOrder[kCharacterCount][4];
// The note image of each of the six places of the left and the right staff.
extern const int32_t g_StaffNoteImages[2][6];

enum class ImageBlend : uint8_t { Normal, Additive };
enum class ImageFilter : uint8_t { Nearest, Smooth };

// Image-table row `image`, centred on `at` by its table size, scaled and tinted.
void DrawTableImage(plat::gfx::Device& device, int image, const Vec2& at, const Vec2& scale, uint32_t color,
                    ImageBlend blend = ImageBlend::Normal, ImageFilter filter = ImageFilter::Nearest);

// 0..255 for frame n of a period of P frames. Modes: 0 triangle (0 at the start, 255
// in the middle), 1 sine (127 at the start, 255 at a quarter), 2 square (255 in the
// first half), 3 saw; any other mode 0. A period below 1 (and a triangle of period 1,
// which has no half) gives 0; n counts round the period whatever its sign.
int32_t BlinkAlpha(int32_t period, int32_t frame, int32_t mode);

// Character c in pose row `pose`, four 128×128 layers. With bob set the upper body dips
// around each beat of the beat clock. A character or pose outside the tables (ids may
// come from a card) draws nothing.
void DrawCharacterPortrait(plat::gfx::Device& device, int32_t character, int32_t pose, const Vec2& position,
                           const Vec2& scale, uint32_t color, bool bob);

// The bar image with the text centred on it.
void DrawExplainBar(plat::gfx::Device& device, const char16_t* text, const Vec2& position);

// Has the device decode ahead what DrawCharacterPortrait and DrawExplainBar would draw.
void DecodePortraitAhead(plat::gfx::Device& device, int32_t character, int32_t pose);
void DecodeExplainBarAhead(plat::gfx::Device& device, const char16_t* text);
// Has the device decode ahead the whole of a table image.
void DecodeImageAhead(plat::gfx::Device& device, int image);

// Both staves with six notes each; `frame` is the caller's frame counter.
void DrawSideStaves(plat::gfx::Device& device, int32_t frame);

// An ASCII text (formatted by the screens) as UTF-16 for the fonts; cut to `size` − 1
// characters.
void WidenAscii(const char* text, char16_t* out, int size);
