// Field pools, group states and field sounds; see field_pools.h.
#include "game/rules/field_pools.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/beat_clock.h"
#include "engine/font.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "game/rules/korvasel_effects.h"

// Keeps a play field's small visual and audio state moving frame by frame: idle twinkles, landing
// bumps, erase labels, popups and drop trails. Other code leaves requests or results in the field
// (a rotate sound, a bump request, group sizes, erased flags), and the functions here turn them
// into timed states. Group labels take the longest path: they are built from the erased groups,
// wait while the erase is pending, are aged by the update and are drawn from their phase and frame
// count. Group sizes and ids must therefore be up to date before the group functions run.
const float g_JewelHues[kJewelColours] = {300.0f, 180.0f, 60.0f, 120.0f, 0.0f};

namespace {

constexpr int32_t kSeRotate = 28;
constexpr int32_t kSeBump[2] = {18, 33};
constexpr int32_t kTwinkleChance = 240;
constexpr int32_t kSteadyTwinkleAge = 601;
constexpr int kLabelFont = 15;

// Label phases: frames of rising in, holding, rising out.
enum : int32_t { kLabelWaiting = 1, kLabelRising = 2, kLabelHolding = 3, kLabelLeaving = 4 };
// Indexed by label state. States 0 and 1 have no duration, since a waiting label is released by
// the field state and not by a count.
constexpr int32_t kLabelFrames[5] = {0, 0, 15, 60, 20};

}  // namespace

// Rotate requests stay set until a beat step plays them, so several turns between two steps give
// one sound, on the beat.
void PlayFieldSounds(PlayField& field) {
  const BeatClock& clock = g_BeatClockSnapshot;
  if (clock.newStep < 0) return;
  // At fast tempos only even steps pass; a request arriving before an odd step is kept for the
  // next even one.
  if (clock.bpm >= 140.0 && clock.newStep % 2 != 0) return;
  field.sounds.moveSound = 0;  // moves make no sound
  if (field.sounds.rotateSound != 0) {
    PlaySePan(kSeRotate, field.pan);
    field.sounds.rotateSound = 0;
  }
}

// A bump lasts 15 calls: one that plays both sounds, seven to bring bumpFrames to 7, and seven
// more until it passes 13.
void UpdateLandingBump(PlayField& field) {
  if (field.bumpRequest != 0 && field.bumpPhase == 0) field.bumpPhase = 1;
  switch (field.bumpPhase) {
    case 1:
      for (int32_t n : kSeBump) PlaySePan(n, field.pan);
      field.bumpFrames = 0;
      field.bumpRepeat = 0;
      field.bumpPhase = 2;
      break;
    case 2:
      if (++field.bumpFrames >= 7) field.bumpPhase = 3;
      break;
    case 3:
      if (++field.bumpFrames > 13) {
        field.bumpPhase = 0;
        field.bumpFrames = 0;
        field.bumpRepeat = 0;
      }
      break;
    default: break;
  }
  // Cleared even while a bump is running, so a landing during that time is dropped and not queued.
  field.bumpRequest = 0;
}

void UpdateCellIdle(PlayField& field) {
  for (int32_t r = 0; r < UsedRows(field); ++r) {
    for (int32_t col = 0; col < UsedColumns(field); ++col) {
      FieldCell& c = field.cells[r][col];
      ++c.cellAge;
      // Every cell draws every frame, whether or not the draw can start a twinkle, so the
      // generator's sequence does not depend on the board.
      const bool start = RandomInt(kTwinkleChance) == 0;
      // A twinkle shows frames 0 to 7, then switches off. A cell whose age was reset during the
      // steady twinkle resumes from frame 4 and plays out 5, 6 and 7 first.
      if (c.cellAge < kSteadyTwinkleAge) {
        if (c.twinkleOn == 0) {
          if (start) {
            c.twinkleFrame = 0;
            c.twinkleOn = 1;
          }
        } else if (++c.twinkleFrame > 7) {
          c.twinkleOn = 0;
          c.twinkleFrame = 0;
        }
      } else {
        c.twinkleFrame = 4;
        c.twinkleOn = 1;
      }
      if (c.cellState == kCellErasing && field.fieldState == kFieldKorvasel) c = FieldCell{};
    }
  }
}

void UpdateGroupStates(PlayField& field) {
  // The top used row takes no part in matching, so its cells keep their state.
  const int32_t matchRows = std::max(0, UsedRows(field) - 1);
  for (int32_t r = 0; r < matchRows; ++r) {
    for (int32_t col = 0; col < UsedColumns(field); ++col) {
      FieldCell& c = field.cells[r][col];
      // A cell already erasing must stay so, or it would never leave the board.
      if (c.occupied == 0 || c.isObstacle != 0 || c.cellState == kCellErasing) continue;
      const uint32_t state = c.groupSize <= 1 ? kCellSettled : (c.groupSize == 2 ? kCellInPair : kCellInGroup);
      // The age restarts only on a real change; resetting it on each call would keep a resting
      // jewel from ever reaching the steady twinkle.
      if (state == c.cellState) continue;
      c.cellState = state;
      c.cellAge = 0;
    }
  }
}

namespace {

// "%d+" of a small positive number, without the formatting library.
void FormatLabelText(char16_t (&text)[64], int32_t size) {
  // Digits come out lowest first and are copied back in reverse: 12 is stored as '2', '1' and
  // becomes "12+". The do-while makes zero, and negative sizes with it, "0+".
  char16_t digits[12];
  int n = 0;
  uint32_t v = size < 0 ? 0u : static_cast<uint32_t>(size);
  do {
    digits[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  int i = 0;
  while (n > 0) text[i++] = digits[--n];
  text[i++] = u'+';
  text[i] = u'\0';
}

}  // namespace

// Starts by wiping the labels of the previous erase. Each label copies its group's size, colour
// and position, so it no longer depends on the cells once they are cleared.
void MakeGroupLabels(PlayField& field) {
  std::fill(std::begin(field.groupLabels), std::end(field.groupLabels), GroupLabel{});
  const int32_t groups = std::min(field.groupsFound, kMaxGroups);
  for (int32_t id = 1; id <= groups; ++id) {
    int32_t row = 0, column = 0;
    if (!FindGroupCell(field, id, row, column)) continue;
    const FieldCell& cell = field.cells[row][column];
    if (cell.erased == 0) continue;
    auto free = std::find_if(std::begin(field.groupLabels), std::end(field.groupLabels),
                             [](const GroupLabel& l) { return l.active == 0; });
    if (free == std::end(field.groupLabels)) return;
    GroupLabel& label = *free;
    label.active = 1;
    label.labelState = kLabelWaiting;
    label.groupSize = cell.groupSize;
    label.colour = cell.colour;
    label.row = row;
    label.column = column;
    FormatLabelText(label.text, cell.groupSize);
  }
}

void UpdateGroupLabels(PlayField& field) {
  for (GroupLabel& label : field.groupLabels) {
    if (label.active == 0) continue;
    ++label.labelFrames;
    if (label.labelState == kLabelWaiting) {
      if (field.fieldState != kFieldErasePending) {
        label.labelState = kLabelRising;
        label.labelFrames = 0;
      }
    } else if (label.labelFrames >= kLabelFrames[std::clamp(label.labelState, 0, 4)]) {
      label.labelFrames = 0;
      // Rising, holding and leaving take 15 + 60 + 20 = 95 updates, after which the reset frees
      // the slot.
      if (++label.labelState > kLabelLeaving) label = GroupLabel{};
    }
  }
}

void DrawGroupLabels(plat::gfx::Device* device, const PlayField& field) {
  const float twoCells = 2.0f * field.cellSize;
  for (const GroupLabel& label : field.groupLabels) {
    if (label.active == 0 || label.labelState < kLabelRising) continue;
    // Waiting labels were skipped above, so the divisor is never zero. Rising at frame 6 gives t =
    // 0.4: 0.8 of a cell up at 40% opacity. Leaving at frame 10 gives t = 0.5: three cells up at
    // half opacity.
    const float t = static_cast<float>(label.labelFrames) / static_cast<float>(kLabelFrames[label.labelState]);
    float rise = twoCells;
    float alpha = 1.0f;
    if (label.labelState == kLabelRising) {
      rise = twoCells * t;
      alpha = t;
    } else if (label.labelState == kLabelLeaving) {
      rise = twoCells + twoCells * t;
      alpha = 1.0f - t;
    }
    const PointF centre = CellCentre(field, label.row, label.column);
    const float hue = g_JewelHues[std::clamp(label.colour, 0, kJewelColours - 1)];
    DrawTextShadow(device, kLabelFont, label.text, Vec2(centre.x, centre.y - rise), Vec2(1.0f, 1.0f), Vec2(),
                   Vec2(2.0f, 2.0f), false, MakeColorHsva(hue, 1.0f, 1.0f, alpha),
                   MakeColorHsva(0.0f, 0.0f, 0.0f, alpha), 4, true);
  }
}

// A popup already showing is replaced and starts again from frame 0.
void StartGradePopup(PlayField& field, int32_t grade) {
  field.gradePopupGrade = grade;
  field.gradePopupFrames = 0;
  field.gradePopupOn = 1;
}

void StartMeterFlash(PlayField& field) {
  field.meterFlashFrames = 0;
  field.meterFlashOn = 1;
}

// Returns false and draws no trail when the pool has no free entry.
bool SpawnDropTrail(PlayField& field, int32_t colour, PointF from, PointF to) {
  DropTrail* trail = field.dropTrails.Take();
  if (trail == nullptr) return false;
  trail->colour = colour;
  trail->from = from;
  trail->to = to;
  return true;
}

int32_t ColumnDangerLevel(const PlayField& field, int32_t column) {
  if (column < 0 || column >= kBoardColumns) return 0;
  // Capped at 2 but not below: with 12 rows, height 10 or more gives 2, height 9 gives 1, height 8
  // gives 0 and height 5 gives -3.
  return std::min(field.columnHeights[column] - field.rows + 4, 2);
}

// Point 0 lies directly right of the centre and the rest follow at equal angles, without repeating
// the first. An empty span skips the loop, so the zero count is never divided by.
void RingOfPoints(PointF centre, std::span<PointF> out, float radius) {
  const auto count = static_cast<float>(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / count;
    out[i] = {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
  }
}
