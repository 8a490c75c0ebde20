// Shared drawing routines; see shared_drawing.h.
#include "game/shared_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/beat_clock.h"
#include "engine/font.h"
#include "engine/sprite.h"
#include "game/play_state.h"

namespace {

// Turns table images, layered portraits and help text into DrawSprite and DrawText calls, working
// out positions, sizes and alpha afresh on each call. Beat-driven motion reads the tick in
// g_BeatClockSnapshot, with 960 ticks to a beat; the staves combine it with the caller's frame
// count. The decode-ahead functions pick the same textures as their drawing counterparts, so a
// change to what one of a pair uses belongs in the other too. BlinkAlpha and WidenAscii are plain
// calculations that need no device.
constexpr float kTwoPi = 6.2831854820251465f;             // 2π in single precision
constexpr float kDegreesPerRadian = 57.295780181884766f;  // 180/π in single precision

constexpr int kExplainBarImage = 1590;
constexpr int kExplainFont = 19;
constexpr int kStaffImage = 1581;
constexpr int kStaffImageAfterPlay = 352;  // while the profile and result screens show
constexpr int kNotesPerStaff = 6;
constexpr int32_t kStaffStepFrames = 30;
constexpr uint32_t kNoteColor = 0xFF141414u;  // red, green and blue 20: almost black

// Clamps before narrowing, because a bare cast would wrap: 382 would become 126 instead of 255.
uint8_t ClampAlpha(int64_t value) { return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255)); }

bool IsFlaggedNote(int32_t image) { return image == 40 || image == 42 || image == 44; }

// The head and fourth layer dip twice as far as the body; the legs stay.
float BobOffset(int32_t layer, int32_t tick) {
  if (layer == 2) return 0.0f;
  const float dip = layer == 1 ? 0.5f : 1.0f;
  // The offset is in pixels downwards. It starts at 4 from tick 910, 50 ticks ahead of the next
  // beat, deepens to 8 up to tick 50, goes back to 4 up to tick 100 and then ends. The body gets
  // 2, 4 and 2.
  if (tick <= 50) return 8.0f * dip;
  if (tick <= 100 || tick >= 910) return 4.0f * dip;
  return 0.0f;
}

}  // namespace

// clang-format off
const int32_t g_CharacterLayerOrder[kCharacterCount][4] = {
    {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3},
    {2, 0, 1, 3},  // 6
    {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3},
    {2, 0, 1, 3},  // 11
    {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3},
    {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3},
    {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3},
    {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3},
};
// clang-format on

const int32_t g_StaffNoteImages[2][6] = {{36, 38, 40, 42, 44, 40}, {40, 44, 42, 40, 38, 36}};

void DrawTableImage(plat::gfx::Device& device, int image, const Vec2& at, const Vec2& scale, uint32_t color,
                    ImageBlend blend, ImageFilter filter) {
  Vec2 size;
  DrawSprite(&device, ImageTexture(image), *GetImageSize(&size, image), at, scale, color, blend == ImageBlend::Additive,
             filter == ImageFilter::Smooth);
}

int32_t BlinkAlpha(int32_t period, int32_t frame, int32_t mode) {
  if (period < 1) return 0;
  const int64_t p = period;
  // The second remainder brings a negative frame into 0..P−1: frame −1 of period 60 gives 59.
  int64_t r = ((static_cast<int64_t>(frame) % p) + p) % p;
  const int64_t h = p / 2;
  switch (mode) {
    case 0:
      if (h == 0) return 0;
      // Mirrors the second half, so with P = 60 frames 15 and 45 both give 127. With an odd P the
      // mirrored value can exceed h: P = 5 and r = 2 give 3 over h = 2, or 382, which ClampAlpha
      // brings down to 255.
      if (r >= h) r = p - r;
      return ClampAlpha(255 * r / h);
    case 1: {
      const float q = static_cast<float>(r) / static_cast<float>(p);
      const float a = q * kTwoPi;
      // The degree from a single-precision product, so that whole degrees land where the
      // curve is defined (in double, 126 degrees would come out as 125.99999...). A period
      // long enough that r / P rounds up to 1 would reach 360 degrees.
      const float degrees = a * kDegreesPerRadian;
      const auto d = static_cast<int32_t>(degrees) % 360;
      // Maps the sine from −1..1 to 0..255. The table has ten steps to a degree, hence 10 * d.
      return ClampAlpha(static_cast<int64_t>((g_SinTable[10 * d] + 1.0f) * 255.0f * 0.5f));
    }
    case 2: return r < h ? 255 : 0;
    // Stops short of 255, because r ends at P − 1: the last frame of a period of 60 gives 250.
    case 3: return ClampAlpha(255 * r / p);
    default: return 0;
  }
}

void DrawCharacterPortrait(plat::gfx::Device& device, int32_t character, int32_t pose, const Vec2& position,
                           const Vec2& scale, uint32_t color, bool bob) {
  if (character < 0 || character >= kCharacterCount || pose < 0 || pose >= kPosesPerCharacter) return;
  const Vec2 size(128.0f, 128.0f);
  const int32_t tick = g_BeatClockSnapshot.tick;
  // Later sprites cover earlier ones, so entry 0 ends up on top. Characters 6 and 11 list layer 2
  // first, which puts their legs over the head and body.
  for (int entry = 3; entry >= 0; --entry) {
    const int32_t layer = g_CharacterLayerOrder[character][entry];
    Vec2 at = position;
    if (bob) at.y += BobOffset(layer, tick);
    // This shift follows the scale, so a negative scale.x moves the layer right instead of left.
    // The bob above stays in screen pixels whatever the scale.
    if (character == 21 && layer == 3) at.x -= 48.0f * scale.x;
    DrawSprite(&device, g_CharacterPoseTextures[character][pose][layer], size, at, scale, color, false, false);
  }
}

void DrawExplainBar(plat::gfx::Device& device, const char16_t* text, const Vec2& position) {
  Vec2 size;
  DrawSprite(&device, ImageTexture(kExplainBarImage), *GetImageSize(&size, kExplainBarImage), position,
             Vec2(1.0f, 1.0f), MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f), false, false);
  DrawText(&device, kExplainFont, text, position, Vec2(0.65f, 0.7f), Vec2(0.0f, 0.0f), false,
           MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f), 4, true);
}

void DecodePortraitAhead(plat::gfx::Device& device, int32_t character, int32_t pose) {
  // The same limits as in DrawCharacterPortrait, checked before the texture table is indexed.
  if (character < 0 || character >= kCharacterCount || pose < 0 || pose >= kPosesPerCharacter) return;
  for (plat::gfx::Texture* layer : g_CharacterPoseTextures[character][pose]) {
    if (layer) device.DecodeAhead(layer, layer->Height());
  }
}

void DecodeExplainBarAhead(plat::gfx::Device& device, const char16_t* text) {
  DecodeImageAhead(device, kExplainBarImage);
  DecodeTextAhead(&device, kExplainFont, text);
}

void DecodeImageAhead(plat::gfx::Device& device, int image) {
  if (plat::gfx::Texture* texture = ImageTexture(image)) device.DecodeAhead(texture, texture->Height());
}

void DrawSideStaves(plat::gfx::Device& device, int32_t frame) {
  const int32_t staff = g_PlayState == kPlayStateProfile ? kStaffImageAfterPlay : kStaffImage;
  const Vec2 staffSize(256.0f, 1024.0f);
  const uint32_t white = MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f);
  DrawSprite(&device, ImageTexture(staff), staffSize, Vec2(74.0f, 360.0f), Vec2(1.0f, 1.0f), white, false, false);
  DrawSprite(&device, ImageTexture(staff), staffSize, Vec2(1206.0f, 360.0f), Vec2(-1.0f, 1.0f), white, false, false);

  // The notes run up a circle of radius 760 centred at (-638, 320), one spacing every
  // 30 frames, entering below the picture and leaving above it.
  const double arc = std::asin(512.0 / 760.0);
  // Six spacings cover the way from −arc to +arc. At phase 0 the first note sits at y = 832, below
  // the picture's 720, and the last one nears y = −192 as the phase runs out.
  const double spacing = arc / 3.0;
  const double phase = spacing * static_cast<double>(frame % kStaffStepFrames) / kStaffStepFrames;
  const int32_t step = frame / kStaffStepFrames;
  // Notes swell to 1.2 on the beat and are back to normal size from tick 384 on.
  const float s = std::max(1.0f, 1.2f - 0.5f * static_cast<float>(g_BeatClockSnapshot.tick) / 960.0f);
  const Vec2 noteSize(128.0f, 128.0f);
  for (int i = 0; i < kNotesPerStaff; ++i) {
    const double theta = -arc + i * spacing + phase;
    const auto x = static_cast<float>(760.0 * std::cos(theta) - 638.0);
    const auto y = static_cast<float>(320.0 - 760.0 * std::sin(theta));
    // When the phase wraps, a note passes from slot i to i + 1 while step also grows by one, so i
    // − step and with it the image stay the same: slot 2 at frame 29 and slot 3 at frame 30 both
    // use place 2.
    const int place = static_cast<int>(std::llabs(static_cast<int64_t>(i) - step) % kNotesPerStaff);
    const int32_t left = g_StaffNoteImages[0][place];
    const int32_t right = g_StaffNoteImages[1][place];
    const Vec2 leftAt(IsFlaggedNote(left) ? x + 16.0f : x, y);
    // The positions are mirrored but the note images are not, so flagged notes shift right on both
    // sides: 1296 is 1280 + 16.
    const Vec2 rightAt(IsFlaggedNote(right) ? 1296.0f - x : 1280.0f - x, y);
    DrawSprite(&device, ImageTexture(left), noteSize, leftAt, Vec2(s, s), kNoteColor, false, false);
    DrawSprite(&device, ImageTexture(right), noteSize, rightAt, Vec2(s, s), kNoteColor, false, false);
  }
}

void WidenAscii(const char* text, char16_t* out, int size) {
  if (size < 1) return;
  int i = 0;
  // Going through unsigned char keeps a byte above 127 from being sign-extended where char is
  // signed: 0xE9 would become 0xFFE9. The limit of size − 1 leaves room for the terminator.
  for (; i < size - 1 && text[i] != '\0'; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = u'\0';
}
