// The play field's layers; see play_drawing.h.
//
// Index:
//   shared values: the beat pulse and phase, offsets, DrawJewel
//   the backdrop and the frame
//   the board
//   jewels in flight
//   the piece and the queue
#include "game/play_drawing.h"

#include <algorithm>
#include <cmath>

#include "engine/beat_clock.h"
#include "engine/image_table.h"
#include "engine/sprite.h"
#include "game/character_anim.h"
#include "game/rules/field_pools.h"
#include "game/game_reset.h"
#include "game/game_setup.h"
#include "game/play_state.h"
#include "game/round_end_show.h"
#include "game/scene_queries.h"
#include "game/shared_drawing.h"
#include "game/stage_background.h"
#include "game/rules/triplet.h"

namespace {

// Draws the layers of a play field from its current state: backdrop, frame, danger marks, board,
// jewels in flight, falling piece and queue. The jewel layers turn a cell or pool entry into a
// JewelStyle, and DrawJewel picks the image from it and scales it to the wanted size. Swelling and
// glowing follow the tick of g_BeatClockSnapshot, while the landing bump and the end-of-round
// shake come in as position offsets. Occupied board cells are split by their erased flag between
// DrawBoardJewels and DrawErasingJewels, so neither draws the other's cells. The queue and the
// falling piece share the triplet state, which decides which of them shows the next piece.
constexpr int kFrameImage[2] = {230, 231};
constexpr int kDangerFrameImage[2] = {232, 233};
constexpr int kDangerMarkImage = 304;
constexpr int kAuraFirstImage = 428;
constexpr int kSmokeFirstImage = 454;
constexpr int32_t kSmokeFrames = 30;
constexpr int kQueueBackImage = 236;
// Indexed by danger level 0 to 2, as is kDangerMarkAlpha; a negative level means no danger and has
// to be filtered out before the lookup.
constexpr int32_t kDangerPeriods[3] = {60, 30, 15};
constexpr uint32_t kDangerMarkAlpha[3] = {0x60, 0xA0, 0xF0};
// Length of the whole gathering path. GatherPoint also has it as the literal 10.0f when it splits
// the frames between the legs, so the two values must change together.
constexpr int32_t kGatherFrames = 10;

// Per orientation, the piece colour shown in each quadrant (top left, top right, bottom
// left, bottom right), -1 for none.
constexpr int32_t kQueueQuadrants[4][4] = {{1, -1, 0, 2}, {0, 1, 2, -1}, {2, 0, -1, 1}, {-1, 2, 1, 0}};

// Eight directions of six steps: an even direction runs out along its axis and back, the
// odd one the same way on the other side.
struct WobbleTable {
  PointF steps[8][6];
};
// Index d / 2 picks the axis and the parity of d the sign. Direction 5 takes axis (1, -1) with
// sign -1, and its step 2 has multiple 3, which gives the (-3, 3) asserted below. The last
// multiple is 0, so a jewel is back at rest before the next direction begins.
constexpr WobbleTable MakeWobble() {
  WobbleTable table{};
  constexpr float kAxes[4][2] = {{1, 0}, {1, 1}, {1, -1}, {0, 1}};
  constexpr float kMultiples[6] = {1, 2, 3, 2, 1, 0};
  for (int d = 0; d < 8; ++d) {
    const float sign = d % 2 == 0 ? 1.0f : -1.0f;
    for (int s = 0; s < 6; ++s) {
      table.steps[d][s] = {sign * kMultiples[s] * kAxes[d / 2][0], sign * kMultiples[s] * kAxes[d / 2][1]};
    }
  }
  return table;
}
constexpr WobbleTable kWobble = MakeWobble();
static_assert(kWobble.steps[5][2].x == -3.0f && kWobble.steps[5][2].y == 3.0f);

// The clamp keeps tick / 960 in the range from 0 to just below 1, which the fades and table
// lookups here rely on.
int32_t Tick() { return std::clamp(g_BeatClockSnapshot.tick, 0, 959); }

// max(1, a − b × tick / 960): a swell on each beat.
float Pulse(float a, float b) { return std::max(1.0f, a - b * static_cast<float>(Tick()) / 960.0f); }

// One beat spans the 3600 entries of the cosine table, so tick 480 reads entry 1800, where the
// cosine is -1.
float BeatPhaseCos() {
  const int32_t i = std::clamp(static_cast<int32_t>(static_cast<float>(Tick()) / 960.0f * 3600.0f), 0, 3599);
  return g_CosTable[i];
}

// Slots other than 1 count as the left side, which keeps the result a valid index into the
// two-entry image tables.
int32_t SideOf(const PlayField& field) { return field.side == 1 ? 1 : 0; }

Vec2 ShakeOffset(const PlayField& field) {
  Vec2 o;
  GetEndShakeOffset(field, o.x, o.y);
  return o;
}

// The two phases for which BumpOffset has a formula; in any other phase it returns 0.
bool Bumping(const PlayField& field) { return field.bumpPhase == 2 || field.bumpPhase == 3; }

Vec2 Centre(const PlayField& field, int32_t row, int32_t column) {
  const PointF c = CellCentre(field, row, column);
  return Vec2(c.x, c.y);
}

// Opacity of something `rowsUp` rows above the bottom: opaque in the board, fading
// across the hidden top row, gone above it (negative: skip).
float HiddenRowAlpha(float rowsUp, int32_t rows) {
  // With 14 rows, 12.9 rows up gives 1, 13.25 gives 0.75 and 14 gives -1. Callers must test for
  // the negative value before using the result as an opacity.
  const auto top = static_cast<float>(rows);
  if (rowsUp < top - 1.0f) return 1.0f;
  if (rowsUp < top) return top - rowsUp;
  return -1.0f;
}

int32_t FieldDangerLevel(const PlayField& field) {
  // Starting at -1 means a field with no column in danger reports a negative level, which
  // DrawFieldFrame takes as no blinking.
  int32_t level = -1;
  for (int32_t c = 0; c < UsedColumns(field); ++c) level = std::max(level, ColumnDangerLevel(field, c));
  return level;
}

}  // namespace

// Phase 2 sinks with the square of the frame count, 0.6 pixels at frame 1 and 5.4 at frame 3.
// Phase 3 repeats every seven frames, stepping from 0.9 up to -0.9; positive values move the field
// down the screen.
float BumpOffset(const PlayField& field) {
  if (field.bumpPhase == 2) return static_cast<float>(field.bumpFrames * field.bumpFrames) * 0.6f;
  if (field.bumpPhase == 3) return static_cast<float>(3 - field.bumpFrames % 7) * 0.3f;
  return 0.0f;
}

// The order of the branches is a priority: an on-deck jewel ignores every other look, and an
// obstacle keeps its own image even when it is also exploding. The exploding look needs
// noBeatTiming set as well, otherwise the later branches decide.
void DrawJewel(plat::gfx::Device& device, int32_t side, int32_t colour, const Vec2& position, const Vec2& size,
               float alpha, const JewelStyle& style) {
  const int32_t s = side == 1 ? 1 : 0;
  // An out-of-range colour would run into the images of another look or side, since the colour is
  // added straight to an image number.
  const int32_t c = std::clamp(colour, 0, kJewelColours - 1);
  float factor = 1.35f;
  int image;
  if (style.onDeck != 0) {
    image = (s == 0 ? 511 : 516) + c;
    factor = 2.7f;
  } else if (style.obstacle != 0) {
    image = s == 0 ? 206 : 208;
  } else if (style.exploding != 0 && style.noBeatTiming != 0) {
    image = (s == 0 ? 174 : 179) + c;
  } else if (style.korvasel != 0) {
    image = (s == 0 ? 74 : 79) + c;
  } else if (style.qualified != 0) {
    image = (s == 0 ? 499 : 504) + c;
  } else {
    if (style.level <= 0) {
      // The double modulo keeps the frame in 0 to 7 for negative counters too. The four images
      // then play forwards and back as 0, 1, 2, 3, 3, 2, 1, 0.
      const int32_t f = ((style.twinkle % 8) + 8) % 8;
      image = (s == 0 ? 84 : 104) + 4 * c + (f < 4 ? f : 7 - f);
    } else if (style.level <= 2) {
      // From here each colour has a run of five images: levels 1 and 2 take the first two, and the
      // higher levels cycle through the other three. For colour 0 on the left these are 124, 125
      // and 126 to 128.
      image = (s == 0 ? 123 : 148) + 5 * c + style.level;
    } else {
      // Twelve frames per cycle with two frames per image: frames 0 to 5 give 0, 0, 1, 1, 2, 2 and
      // frames 6 to 11 run the same way back.
      const int32_t a = ((style.ageFrame % 12) + 12) % 12;
      image = (s == 0 ? 126 : 151) + 5 * c + (a < 6 ? a : 11 - a) / 2;
    }
    // The beat look replaces the twinkle and level images chosen above, but none of the earlier
    // branches, and noBeatTiming cancels it.
    if (style.beatTiming != 0 && style.noBeatTiming == 0) image = (s == 0 ? 64 : 69) + c;
  }
  Vec2 imageSize;
  GetImageSize(&imageSize, image);
  // The sprite covers factor times the wanted size whatever the image's pixel size: a 40 pixel
  // cell and a 64 pixel image give 1.35 × 40 / 64, about 0.84. An image without a size gets scale
  // 0 instead of a division by zero.
  const Vec2 scale(imageSize.x > 0.0f ? factor * size.x / imageSize.x : 0.0f,
                   imageSize.y > 0.0f ? factor * size.y / imageSize.y : 0.0f);
  DrawSprite(&device, ImageTexture(image), imageSize, position, scale, MakeColorHsva(0.0f, 0.0f, 1.0f, alpha),
             style.additive != 0, false);
  if (style.obstacle == 0) return;
  // The obstacle's glow: nothing on the beat, full at half a beat.
  const int overlay = s == 0 ? 207 : 209;
  Vec2 overlaySize;
  GetImageSize(&overlaySize, overlay);
  // The scale was worked out from the base image, so the glow lines up with it as long as both
  // images have the same size.
  DrawSprite(&device, ImageTexture(overlay), overlaySize, position, scale,
             MakeColorHsva(0.0f, 0.0f, 1.0f, (1.0f - BeatPhaseCos()) * 0.5f), false, false);
}

// =================================================================================
// The backdrop and the frame
// =================================================================================

void DrawSceneBackdrop(plat::gfx::Device& device) {
  // The dimming goes over the stage background before the field visuals are drawn, so it does not
  // darken them.
  DrawStageBackground(device, 1.0f, StageSkin());
  DrawDimmingOverlay(device);
  // Both fields are updated before either is drawn, so the two pictures show the state of the same
  // frame.
  UpdateFieldVisuals(g_PlayFields[0]);
  UpdateFieldVisuals(g_PlayFields[1]);
  DrawFieldVisuals(device, g_PlayFields[0]);
  DrawFieldVisuals(device, g_PlayFields[1]);
}

void DrawFieldFrame(plat::gfx::Device& device, const PlayField& field) {
  const Vec2 shake = ShakeOffset(field);
  // The frame takes the bump and the end shake together, the bump acting on the vertical alone.
  const Vec2 o(shake.x, BumpOffset(field) + shake.y);
  const FieldBox& box = field.boardBox;
  const Vec2 at((box.left + box.right) / 2.0f + 2.0f + o.x, (box.top + box.bottom) / 2.0f + 1.0f + o.y);
  const int32_t side = SideOf(field);
  DrawTableImage(device, kFrameImage[side], at, Vec2(1.0f, 1.0f), 0xFFFFFFFFu);
  // The plain frame above appears in every play state; the blinking danger frame belongs to active
  // play.
  if (g_PlayState != kPlayStatePlay) return;
  const int32_t level = FieldDangerLevel(field);
  if (level < 0) return;
  // The most endangered column sets the blink period for the whole frame, and a higher level has a
  // shorter one.
  const int32_t alpha = BlinkAlpha(kDangerPeriods[level], g_PlayStateFrames, 1);
  DrawTableImage(device, kDangerFrameImage[side], at, Vec2(1.0f, 1.0f),
                 (static_cast<uint32_t>(alpha) << 24) | 0xFFFFFFu);
}

void DrawDangerMarks(plat::gfx::Device& device, const PlayField& field) {
  if (g_PlayState != kPlayStatePlay) return;
  for (int32_t c = 0; c < UsedColumns(field); ++c) {
    const int32_t level = ColumnDangerLevel(field, c);
    if (level < 0) continue;
    // The mark sits at the middle of its column, in the row with index rows - 2: with 14 rows its
    // centre is 12.5 cells above the board's bottom.
    const Vec2 at(field.boardBox.left + field.cellSize * (static_cast<float>(c) + 0.5f),
                  field.boardBox.bottom - field.cellSize * (static_cast<float>(field.rows) - 1.5f));
    DrawTableImage(device, kDangerMarkImage, at, Vec2(1.0f, 1.0f), (kDangerMarkAlpha[level] << 24) | 0xFFFFFFu,
                   ImageBlend::Normal, ImageFilter::Smooth);
  }
}

// =================================================================================
// The board
// =================================================================================

namespace {

// Rows near the top show the jewels' warning looks.
int32_t LevelOfRow(const PlayField& field, int32_t row) {
  // With 14 rows, rows 11, 10 and 9 give levels 3, 2 and 1. Row 12 falls back to 0; its warning is
  // the pulsing opacity from CellAlpha.
  if (row == field.rows - 3) return 3;
  if (row == field.rows - 4) return 2;
  if (row == field.rows - 5) return 1;
  return 0;
}

// The cell's opacity, 0 for a cell not drawn.
float CellAlpha(const PlayField& field, const FieldCell& cell, int32_t row) {
  const uint32_t state = cell.cellState;
  // An obstacle takes this path whatever its cellState, so the erasing fade below applies to
  // jewels alone.
  if (cell.isObstacle != 0 || state == kCellSettled || state == kCellInGroup || state == kCellInPair) {
    if (row != field.rows - 2) return 1.0f;
    // In the top drawn row the opacity swings between 0.6 on the beat and 0.1 at half a beat.
    return 0.1f + 0.5f * (BeatPhaseCos() + 1.0f) * 0.5f;
  }
  if (state == kCellErasing) {
    // The fade lasts 3 frames under the quick rule and 10 otherwise, so at age 5 the opacity is 0
    // or 0.5. Once it reaches 0 the caller skips the cell.
    const float n = g_GameRules.quickFallErase == 1 ? 3.0f : 10.0f;
    return std::clamp(1.0f - static_cast<float>(cell.cellAge) / n, 0.0f, 1.0f);
  }
  return 0.0f;
}

}  // namespace

void DrawBoardJewels(plat::gfx::Device& device, const PlayField& field) {
  // The bump takes the place of the end shake here instead of being added to it.
  const Vec2 o = Bumping(field) ? Vec2(0.0f, BumpOffset(field)) : ShakeOffset(field);
  const int32_t side = SideOf(field);
  // The last used row, the hidden one at the top, is left out.
  for (int32_t r = 0; r <= UsedRows(field) - 2; ++r) {
    for (int32_t c = 0; c < UsedColumns(field); ++c) {
      const FieldCell& cell = field.cells[r][c];
      if (cell.occupied == 0 || cell.erased != 0) continue;
      const float alpha = CellAlpha(field, cell, r);
      if (alpha <= 0.0f) continue;
      JewelStyle style{};
      style.qualified = cell.cellState == kCellInGroup || cell.cellState == kCellInPair ? 1 : 0;
      // Group and pair jewels swell to 1.15 cells on the beat and are back at one cell by tick
      // 480, where 1.15 - 0.3 × 0.5 reaches 1.
      const float size = field.cellSize * (style.qualified != 0 ? Pulse(1.15f, 0.3f) : 1.0f);
      style.obstacle = cell.isObstacle;
      style.noBeatTiming = 1;
      style.twinkle = cell.twinkleOn != 0 ? cell.twinkleFrame : 0;
      style.level = LevelOfRow(field, r);
      style.ageFrame = cell.cellAge;
      const Vec2 centre = Centre(field, r, c);
      DrawJewel(device, side, cell.colour, Vec2(centre.x + o.x, centre.y + o.y), Vec2(size, size), alpha, style);
    }
  }
}

void DrawErasingJewels(plat::gfx::Device& device, const PlayField& field) {
  const float dy = BumpOffset(field);
  const int32_t side = SideOf(field);
  const float t = static_cast<float>(Tick()) / 960.0f;
  const int32_t rows = UsedRows(field);
  const int32_t columns = UsedColumns(field);
  // The jewels and the auras are two separate passes, so no jewel drawn later covers the aura of a
  // neighbour.
  for (int32_t r = 0; r <= rows - 2; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const FieldCell& cell = field.cells[r][c];
      if (cell.occupied == 0 || cell.erased == 0) continue;
      const Vec2 centre = Centre(field, r, c);
      const Vec2 at(centre.x, centre.y + dy);
      JewelStyle style{};
      style.exploding = 1;
      style.noBeatTiming = 1;
      style.obstacle = cell.isObstacle;
      // The swell starts at 1.4 cells and has died down to one cell by tick 384.
      const float size = field.cellSize * Pulse(1.4f, 1.0f);
      DrawJewel(device, side, cell.colour, at, Vec2(size, size), 1.0f, style);
      // A second copy grows from one cell to two during the beat while its opacity falls from 0.4
      // to 0; at tick 480 it is 1.5 cells wide at 0.2.
      const float ghost = field.cellSize * (1.0f + t);
      DrawJewel(device, side, cell.colour, at, Vec2(ghost, ghost), 0.4f - 0.4f * t, style);
    }
  }
  for (int32_t r = 0; r <= rows - 2; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const FieldCell& cell = field.cells[r][c];
      if (cell.occupied == 0 || cell.erased == 0) continue;
      // The aura has 24 frames, and each cell is offset by twice its index so that neighbours do
      // not animate in step. With 6 columns, the cell at row 1, column 2 and age 10 gives 10 + 16
      // = 26, which wraps to frame 2.
      const int image = kAuraFirstImage + ((cell.cellAge + 2 * (field.columns * r + c)) % 24 + 24) % 24;
      // The aura's centre lies two cells above the middle of its own row.
      const Vec2 at(Centre(field, r, c).x, field.boardBox.bottom - field.cellSize * (static_cast<float>(r) + 2.5f));
      const float hue = g_JewelHues[std::clamp(cell.colour, 0, kJewelColours - 1)];
      DrawTableImage(device, image, at, Vec2(1.0f, 1.0f), MakeColorHsva(hue, 0.75f, 1.0f, 0.8f));
    }
  }
}

// =================================================================================
// Jewels in flight
// =================================================================================

void DrawFallingJewels(plat::gfx::Device& device, const PlayField& field) {
  if (field.fallingJewels.count == 0) return;
  const int32_t side = SideOf(field);
  for (const FallingJewel& j : field.fallingJewels.entries) {
    if (j.active == 0) continue;
    // The obstacles' rule by the screen point: rows above the bottom of the jewel's cell.
    const float rowsUp = (field.boardBox.bottom - j.drawY) / field.cellSize - 0.5f;
    // A jewel 60 pixels above the bottom with 40 pixel cells gives 60 / 40 - 0.5 = 1, so it counts
    // as being in row 1.
    const float alpha = HiddenRowAlpha(rowsUp, field.rows);
    if (alpha < 0.0f) continue;
    JewelStyle style{};
    style.obstacle = j.isObstacle;
    DrawJewel(device, side, j.colour, Vec2(j.drawX, j.drawY), Vec2(field.cellSize, field.cellSize), alpha, style);
  }
}

void DrawFallingObstacles(plat::gfx::Device& device, const PlayField& field) {
  const float dy = Bumping(field) ? BumpOffset(field) : 0.0f;
  const int32_t side = SideOf(field);
  for (const FallingObstacle& o : field.drop.obstacles) {
    // An entry with a negative delay is active but not drawn.
    if (o.active == 0 || o.delay < 0) continue;
    // The fade follows the rule position posY, counted in kCellUnits per cell, while the sprite is
    // placed at drawX and drawY.
    const float alpha = HiddenRowAlpha(static_cast<float>(o.posY) / static_cast<float>(kCellUnits), field.rows);
    if (alpha < 0.0f) continue;
    JewelStyle style{};
    style.obstacle = 1;
    DrawJewel(device, side, o.colour, Vec2(o.drawX, o.drawY + dy), Vec2(field.cellSize, field.cellSize), alpha, style);
  }
}

void DrawBreakingObstacles(plat::gfx::Device& device, const PlayField& field) {
  if (field.breakingObstacles.count == 0) return;
  const int32_t side = SideOf(field);
  for (const BreakingObstacle& b : field.breakingObstacles.entries) {
    if (b.active == 0 || b.scale[2] <= 0.0f) continue;
    JewelStyle style{};
    style.obstacle = 1;
    style.noBeatTiming = 1;
    // The first two scale values are the width and height in cells and the third is the opacity.
    // Colour 0 is a filler, because the obstacle image does not depend on colour.
    DrawJewel(device, side, 0, Vec2(b.x, b.y), Vec2(b.scale[0] * field.cellSize, b.scale[1] * field.cellSize),
              b.scale[2], style);
  }
}

namespace {

// A member's point on its two legs, B to the corner A and on to the gather point G,
// the frames shared by the legs' lengths.
Vec2 GatherPoint(const GatherMember& m, const PointF& g, int32_t t) {
  const PointF& b = m.centre;
  const PointF& a = m.corner;
  const float d1 = std::fabs(a.x - b.x) + std::fabs(a.y - b.y);
  const float d = std::fabs(g.x - b.x) + std::fabs(g.y - b.y);
  // The member at the gather point itself has no way to go (0 / 0).
  if (d <= 0.0f) return Vec2(g.x, g.y);
  // The first leg gets its share of the ten frames, rounded down. With B at (0, 0), A at (30, 0)
  // and G at (30, 70), d1 is 30 and d is 100, so split is 3: frame 2 is at (20, 0), frame 5 at
  // (30, 20) and frame 10 at G.
  const auto split = static_cast<int32_t>(10.0f * d1 / d);
  // A split of 0 can never pass this test for a frame count from 0 up, so the division by split is
  // not reached with zero.
  if (t < split) {
    const float k = static_cast<float>(t) / static_cast<float>(split);
    return Vec2(b.x + (a.x - b.x) * k, b.y + (a.y - b.y) * k);
  }
  // When the first leg uses up all ten frames, none are left to divide by and the member is
  // already at G.
  if (kGatherFrames - split <= 0) return Vec2(g.x, g.y);
  // The cap holds the member at G if the frame count runs on past the end.
  const float k = std::min(1.0f, static_cast<float>(t - split) / static_cast<float>(kGatherFrames - split));
  return Vec2(a.x + (g.x - a.x) * k, a.y + (g.y - a.y) * k);
}

void DrawGathering(plat::gfx::Device& device, const PlayField& field, const GatherEffect& g) {
  JewelStyle style{};
  style.exploding = 1;
  style.noBeatTiming = 1;
  const Vec2 size(field.cellSize, field.cellSize);
  for (const GatherMember& m : g.members) {
    // The upper bound is inclusive, so g.groups needs an entry at index kMaxGroups.
    if (m.used == 0 || m.groupId < 0 || m.groupId > kMaxGroups) continue;
    const Vec2 at = GatherPoint(m, g.groups[m.groupId].point, g.gatherFrames);
    DrawJewel(device, SideOf(field), m.colour, at, size, 1.0f, style);
  }
}

void DrawSmoke(plat::gfx::Device& device, const GatherEffect& g) {
  // This has to come before the image lookup, because the frame count is added straight to the
  // first smoke image's number.
  if (g.gatherFrames < 0 || g.gatherFrames >= kSmokeFrames) return;  // past the last smoke frame
  const int image = kSmokeFirstImage + g.gatherFrames;
  Vec2 size;
  GetImageSize(&size, image);
  for (const GatherGroup& group : g.groups) {
    if (group.used == 0) continue;
    // The group's angle is stored in tenths, so 900 is passed on as 90.
    DrawSpriteRotated(&device, ImageTexture(image), size, Vec2(group.point.x, group.point.y),
                      static_cast<float>(group.angle) / 10.0f, Vec2(1.5f, 1.5f), Vec2(0.5f, 0.5f), 0xFFFFFFFFu, true,
                      false);
  }
}

}  // namespace

void DrawGatherEffects(plat::gfx::Device& device, const PlayField& field) {
  if (field.gatherEffects.count == 0) return;
  for (const GatherEffect& g : field.gatherEffects.entries) {
    if (g.active == 0) continue;
    // Both states read gatherFrames from 0 upwards: gathering as the place along the path, flying
    // as the number of the smoke image.
    if (g.gatherState == kGatherGathering) DrawGathering(device, field, g);
    if (g.gatherState == kGatherFlying) DrawSmoke(device, g);
  }
}

// =================================================================================
// The piece and the queue
// =================================================================================

void DrawTriplet(plat::gfx::Device& device, const PlayField& field) {
  const TripletState& t = field.triplet;
  const int32_t side = SideOf(field);
  const float cell = field.cellSize;
  switch (t.tripletState) {
    // No piece is drawn at the field in these states. During the spawn wait DrawNextQueue shows it
    // on its way from the nearest box.
    case kTripletWaitDrop:
    case kTripletSpawnWait:
    case kTripletSettle:
    case kTripletSettle + 1: return;
    case kTripletFlight: {
      // The flight state shows the trail and nothing else, and the normal blend is restored before
      // returning so that later layers are not drawn as added light.
      SetBlendAdditive(&device);
      JewelStyle style{};
      style.beatTiming = 1;
      style.additive = 1;
      for (int i = 0; i < kTrailSteps; ++i) {
        if (t.trailAlpha[i] <= 0.0f) continue;
        for (int k = 0; k < 3; ++k) {
          const PointF& p = t.trailPoints[i][k];
          DrawJewel(device, side, t.colours[k], Vec2(p.x, p.y), Vec2(cell, cell), t.trailAlpha[i], style);
        }
      }
      SetBlendNormal(&device);
      return;
    }
    default: break;
  }
  const bool warned = t.tripletAge > t.dropWarnTime;
  for (int k = 0; k < 3; ++k) {
    Vec2 at(t.drawPos[k].x, t.drawPos[k].y);
    JewelStyle style{};
    float size = cell * Pulse(1.4f, 1.0f);
    if (warned) {
      // The piece shakes harder the nearer the drop time limit.
      const int32_t n = t.tripletAge - t.dropWarnTime;
      // The floor of 1 avoids a division by zero when the limit is not above the warning time.
      const int32_t span = std::max(1, t.dropTimeLimit - t.dropWarnTime);
      const float r = static_cast<float>(n) / static_cast<float>(span);
      // The direction changes every six frames, and the three jewels are two entries apart so that
      // they shake along different axes. For k = 1 and n = 12 this is direction 4, step 0, which
      // is (1, -1); with r at 0.5 the jewel moves by (0.75, -0.75).
      const PointF& w = kWobble.steps[(2 * k + n / 6) % 8][n % 6];
      at.x += w.x * r * 1.5f;
      at.y += w.y * r * 1.5f;
      style.beatTiming = 1;
      // The beat swell is dropped during the warning, leaving the shake and the beat look.
      size = cell;
    }
    DrawJewel(device, side, t.colours[k], at, Vec2(size, size), 1.0f, style);
  }
}

namespace {

struct QueueBox {
  Vec2 centre;
  Vec2 size;
};

QueueBox BoxOf(const FieldBox& b) {
  return {Vec2((b.left + b.right) / 2.0f, (b.top + b.bottom) / 2.0f), Vec2(b.right - b.left, b.bottom - b.top)};
}

// p = 0 gives a and p = 1 gives b.
Vec2 Mix(const Vec2& a, const Vec2& b, float p) { return Vec2((1.0f - p) * a.x + p * b.x, (1.0f - p) * a.y + p * b.y); }

}  // namespace

void DrawNextQueue(plat::gfx::Device& device, const PlayField& field) {
  QueueBox boxes[5];
  for (int i = 0; i < 4; ++i) boxes[i] = BoxOf(field.previewBoxes[i]);
  const FieldBox& b2 = field.previewBoxes[2];
  const FieldBox& b3 = field.previewBoxes[3];
  // A fifth box beyond the last one, continuing the step from box 2 to box 3: tops of 100 and 150
  // put it at 200. The newest piece slides in from there.
  boxes[4] =
      BoxOf(FieldBox{2 * b3.left - b2.left, 2 * b3.top - b2.top, 2 * b3.right - b2.right, 2 * b3.bottom - b2.bottom});
  // p is the progress of the spawn wait. It stays 0 in the other states, so the queue rests in its
  // boxes.
  float p = 0.0f;
  if (field.triplet.tripletState == kTripletSpawnWait) {
    p = static_cast<float>(field.triplet.tripletFrames) / static_cast<float>(std::max(1, SpawnWaitFrames()));
  }
  const float m = Pulse(1.15f, 0.3f);
  const int32_t level = std::clamp(field.colourLevel, 0, kPieceRings - 1);
  for (int i = 0; i < 5; ++i) {
    // Pieces are drawn from the farthest to the nearest: i = 0 is four entries ahead of ringPos
    // and i = 4 is ringPos itself. The double modulo wraps around the ring's end.
    const PieceEntry& entry =
        field.pieceRings[level][((field.ringPos + 4 - i) % kRingEntries + kRingEntries) % kRingEntries];
    if (i < 4) {
      // Each piece moves one box nearer as p grows, and the farthest one also fades in with it.
      const Vec2 centre = Mix(boxes[4 - i].centre, boxes[3 - i].centre, p);
      const Vec2 size = Mix(boxes[4 - i].size, boxes[3 - i].size, p);
      const float alpha = i == 0 ? p : 1.0f;
      DrawQueuedPiece(device, field, entry, centre, Vec2(size.x * m, size.y * m), alpha, alpha);
      continue;
    }
    // Outside the ready and play states, a next piece caught halfway is left out rather than drawn
    // in mid-air.
    const bool shown = g_PlayState == kPlayStateReady || g_PlayState == kPlayStatePlay || p == 0.0f;
    if (!shown) continue;
    // The next piece arcs from the nearest box into the spawn point.
    const int32_t half = field.columns / 2;
    const Vec2 left = Centre(field, field.rows - 1, half - 1);
    const Vec2 right = Centre(field, field.rows - 2, half);
    // The middle of the two diagonal cells is the centre of a block of two by two cells, which is
    // the size the piece grows or shrinks to. With 6 columns the block spans columns 2 and 3.
    const Vec2 target((left.x + right.x) / 2.0f, (left.y + right.y) / 2.0f);
    Vec2 centre = Mix(boxes[0].centre, target, p);
    // Lifts the path into an arc: the term is 0 at both ends and -80 pixels, upwards, at p = 0.5.
    centre.y += p * 320.0f * (p - 1.0f);
    const Vec2 size = Mix(boxes[0].size, Vec2(2.0f * field.cellSize, 2.0f * field.cellSize), p);
    // The backing fades out on the way while the jewels stay opaque.
    DrawQueuedPiece(device, field, entry, centre, Vec2(size.x * m, size.y * m), 1.0f, 1.0f - p);
  }
}

void DrawQueuedPiece(plat::gfx::Device& device, const PlayField& field, const PieceEntry& entry, const Vec2& centre,
                     const Vec2& size, float jewelAlpha, float backAlpha) {
  // The factor makes the backing full size for a 40 pixel box and scales it in proportion for
  // others.
  DrawTableImage(device, kQueueBackImage, centre, Vec2(0.025f * size.x, 0.025f * size.y),
                 MakeColorHsva(0.0f, 0.0f, 1.0f, backAlpha));
  // The wrap accepts any orientation, negative ones included. Orientation 0 puts colour 1 at the
  // top left, 0 at the bottom left and 2 at the bottom right, leaving the top right empty.
  const int32_t* quadrants = kQueueQuadrants[((entry.orientation % 4) + 4) % 4];
  const Vec2 quarter(size.x / 4.0f, size.y / 4.0f);
  const Vec2 offsets[4] = {
      {-quarter.x, -quarter.y}, {quarter.x, -quarter.y}, {-quarter.x, quarter.y}, {quarter.x, quarter.y}};
  JewelStyle style{};
  style.onDeck = 1;
  for (int q = 0; q < 4; ++q) {
    if (quadrants[q] < 0) continue;
    // Jewels are half the box wide, so centres a quarter of the box from the middle fill the
    // quadrants exactly.
    DrawJewel(device, SideOf(field), entry.colour[quadrants[q]], Vec2(centre.x + offsets[q].x, centre.y + offsets[q].y),
              Vec2(size.x / 2.0f, size.y / 2.0f), jewelAlpha, style);
  }
}

void DrawPlayerNamePlate(plat::gfx::Device& device, const PlayField& field) {
  DrawPlayerNamePlate(device, static_cast<int>(field.side));
}
