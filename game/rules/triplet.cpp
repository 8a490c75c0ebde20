// Triplet control; see triplet.h.
//
// Index:
//   tables and timing
//   shape, bounds and landing cells
//   the CPU opponent's three places
//   per-frame entry: states and input mapping
//   TripletAct: turns, side moves
//   TripletAct: the drop
//   TripletAct: landing flight and settle
//   judging a press, placing, drawing positions
#include "game/rules/triplet.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "engine/beat_clock.h"
#include "engine/buttons.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "game/rules/chain.h"
#include "game/rules/cpu_opponent.h"
#include "game/rules/field_pools.h"
#include "game/rules/matching.h"
#include "game/rules/play_field.h"
#include "game/rules/rule_events.h"
#include "game/rules/score.h"
#include "netclient/player_data_block.h"

// =================================================================================
// Tables and timing
// =================================================================================

namespace {

std::array<double, 20> MakePowerTable09() {
  std::array<double, 20> table{};
  // Falls from 1 through 0.81 and 0.656 to 0.9^18 at entry 9; from entry 10 on the exponent is
  // held at 19, so the value stays near 0.135 and does not reach 0. FlyPiece reads it as trail
  // alpha by age.
  for (int i = 0; i < 20; ++i) table[i] = std::pow(0.9, std::min(2 * i, 19));
  return table;
}

}  // namespace

const std::array<double, 20> g_PowerTable09 = MakePowerTable09();

namespace {

// The drop bonus per row fallen, by korvaselLevel / 2.
constexpr int64_t kDropBonusPerRow[11] = {100, 100, 125, 160, 200, 240, 320, 400, 600, 1000, 2000};

// Sound effects of the drop.
enum : int32_t { kSeMiss = 17, kSeHit = 7, kSeHitBeat = 33, kSePerfect = 50 };

// Card-data counters the control keeps.

constexpr int32_t kTurnFrames = 3;
// kTurnFrames must divide kCellUnits exactly. RunTurn snaps posX to the cell at the end of a turn
// but not posY, so a remainder here would leave the pivot between rows and PlaceTripletCells would
// round it to the wrong one.
constexpr int32_t kTurnStep = kCellUnits / kTurnFrames;  // 3200 units a frame
constexpr int32_t kMoveFrames = 5;
constexpr int32_t kMoveStep = kCellUnits / kMoveFrames;  // 1920 units a frame

}  // namespace

int32_t SpawnWaitFrames() {
  const BeatClock& clock = g_BeatClockSnapshot;
  if (clock.running == 0) return 10;
  // 0.4 as the single-precision value it was stored as.
  const double frames = clock.secondsPerBeat * 0.4000000059604645 * 60.0;
  // A beat of 0.5 s gives 0.5 × 0.4 × 60 = 12 frames. The clamp comes before the conversion, so a
  // very slow beat cannot overflow the integer and a very fast one still leaves 2 frames.
  return static_cast<int32_t>(std::trunc(std::clamp(frames, 2.0, 1e6)));
}

int32_t DropTimeLimit() {
  const BeatClock& clock = g_BeatClockSnapshot;
  const double played = clock.loopCount * clock.songLength + clock.songPosition;
  const double seconds = std::trunc(played / 180.0 * 180.0);
  // Starts at 360 frames and loses one per whole second of song played, loops included: 100.5 s
  // gives 260. From 180 s on it stays at 180.
  return static_cast<int32_t>(std::clamp(360.0 - seconds, 180.0, 360.0));
}

// The factor lies just above two thirds, so the truncation still gives the even result: 360 gives
// 240 and 180 gives 120.
int32_t DropWarnTime() { return static_cast<int32_t>(std::trunc(static_cast<float>(DropTimeLimit()) * 0.666667f)); }

int32_t GradePress() {
  const BeatClock& clock = g_BeatClockSnapshot;
  const auto secondsPerTick = static_cast<float>(clock.secondsPerTick);
  // A stopped clock has no beat to hit: without this the window below is infinite
  // and every press would grade perfect.
  if (!(secondsPerTick > 0.0f)) return 0;
  const float ticksPerFrame = 0.0166667f / secondsPerTick;
  // The perfect window is one frame either side of the beat. At 0.5 s per 960 ticks a frame is 32
  // ticks, so ticks up to 32 and from 928 on grade perfect.
  const float window = 2.0f * ticksPerFrame;
  const float step = (960.0f - window) / 20.0f;
  const auto tick = static_cast<float>(clock.tick);
  float edge = window / 2.0f;
  int32_t i = 0;
  // Widens the window from both ends of the beat until the tick falls inside, so early and late
  // presses grade alike. Each widening costs one grade: with a first edge of 32, the step is 44.8
  // and the next edge 54.4, so tick 40 gets kGradePerfect - 1.
  while (edge < tick && tick < 960.0f - edge) {
    ++i;
    edge += step * 0.5f;
    if (i >= 21) return 0;
  }
  return kGradePerfect - i;
}

// =================================================================================
// Shape, bounds and landing cells
// =================================================================================

void TripletShape(int32_t row, int32_t column, int32_t orientation, int32_t (&rows)[3], int32_t (&columns)[3]) {
  // Offsets (row, column) of the second and third jewel by orientation; rows count up.
  static constexpr int32_t kOffsets[4][2][2] = {
      {{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}, {{-1, 0}, {0, -1}}, {{0, -1}, {1, 0}}};
  // The mask wraps any value into 0..3, -1 to 3 included. Orientation 0 at row 10, column 2 fills
  // (10, 2), (11, 2) and (10, 3).
  const int32_t o = orientation & 3;
  rows[0] = row;
  columns[0] = column;
  for (int k = 0; k < 2; ++k) {
    rows[k + 1] = row + kOffsets[o][k][0];
    columns[k + 1] = column + kOffsets[o][k][1];
  }
}

// Bit k stands for jewel k, and 0 means the whole piece fits. Orientation 0 with its pivot in the
// last used column puts only the third jewel outside, which gives 4.
uint32_t IsOutOfBoard(const PlayField& field, int32_t row, int32_t column, int32_t orientation) {
  int32_t rows[3], columns[3];
  TripletShape(row, column, orientation, rows, columns);
  uint32_t mask = 0;
  for (int k = 0; k < 3; ++k) {
    if (!IsInsideUsed(field, rows[k], columns[k])) mask |= 1u << k;
  }
  return mask;
}

bool IsTripletBlocked(const PlayField& field) {
  const TripletState& t = field.triplet;
  for (int k = 0; k < 3; ++k) {
    // The range test comes first because it guards the array access; a jewel outside the array
    // counts as not blocked.
    if (IsInsideArray(t.cellRow[k], t.cellColumn[k]) && field.cells[t.cellRow[k]][t.cellColumn[k]].occupied != 0) {
      return true;
    }
  }
  return false;
}

bool IsAnyCellErasing(const PlayField& field) {
  for (const auto& row : field.cells) {
    for (const FieldCell& c : row) {
      if (c.cellState == kCellErasing) return true;
    }
  }
  return false;
}

// Each jewel falls on its own column, so a piece can come apart. With heights 4 in column 2 and 1
// in column 3, orientation 0 with its pivot in column 2 lands the pivot at row 4, the second jewel
// at 5 and the third at 1. The result is as current as columnHeights.
void LandingCellsOf(const PlayField& field, const int32_t (&rows)[3], const int32_t (&columns)[3],
                    int32_t (&landRows)[3], int32_t (&landColumns)[3]) {
  for (int i = 0; i < 3; ++i) {
    const int32_t column = columns[i];
    int32_t below = 0;
    // Jewels of one row scattered into one column stack in jewel order (pivot first)
    // instead of sharing a cell.
    for (int j = 0; j < 3; ++j) {
      if (j == i || columns[j] != column) continue;
      if (rows[j] < rows[i] || (rows[j] == rows[i] && j < i)) ++below;
    }
    const int32_t height = column >= 0 && column < kBoardColumns ? field.columnHeights[column] : 0;
    landRows[i] = height + below;
    landColumns[i] = column;
  }
}

void ComputeLandingCells(PlayField& field, const int32_t (&rows)[3], const int32_t (&columns)[3],
                         int32_t /*orientation*/) {
  LandingResult& land = field.triplet.landing;
  LandingCellsOf(field, rows, columns, land.landRows, land.landColumns);
}

int32_t NextScatterColumn(PlayField& field) {
  static constexpr int32_t kOrder6[6] = {0, 5, 1, 4, 2, 3};
  static constexpr int32_t kOrder7[7] = {6, 0, 5, 1, 4, 2, 3};
  const int32_t columns = UsedColumns(field);
  if (columns < 1) return 0;
  int32_t& counter = field.drop.scatterCounter;
  // Brings a negative counter, or one left from a wider board, into 0..columns - 1 before it
  // indexes the tables.
  counter = ((counter % columns) + columns) % columns;
  int32_t column = counter;
  if (columns == 6) column = kOrder6[counter];
  if (columns == 7) column = kOrder7[counter];
  // The counter lives in the field, so the next call goes on from here: on 6 columns, successive
  // calls from 0 give 0, 5, 1, 4, 2, 3 and start again. Widths other than 6 and 7 go left to
  // right.
  counter = (counter + 1) % columns;
  return column;
}

// =================================================================================
// The CPU opponent's three places
// =================================================================================

namespace {

const PieceEntry& RingEntry(const PlayField& field) {
  // The mask wraps ringPos only while kRingEntries is a power of two.
  return field.pieceRings[std::clamp(field.colourLevel, 0, kPieceRings - 1)][field.ringPos & (kRingEntries - 1)];
}

// A new piece is about to be taken: the CPU looks at the board for it.
void CpuNewPiece(PlayField& field) {
  if (field.isCpu == 0 || IsLessonGuiding()) return;
  ClearCpuPieceState(field);
  // ringPos still points at the coming piece here; TakePiece moves it on only after copying that
  // piece, so the CPU gets the whole spawn wait with the right colours.
  AnalyseCpuBoard(field, RingEntry(field).colour);
}

// The piece came into play: the CPU picks its target and plans its presses.
void CpuPieceTaken(PlayField& field) {
  if (field.isCpu == 0 || IsLessonGuiding()) return;
  SelectCpuTarget(field);
  PlanCpuMoves(field);
}

// Every control frame: the CPU writes the side's buttons, re-planning when its ease changed.
void CpuControlStep(PlayField& field) {
  if (field.isCpu == 0) return;
  if (IsLessonGuiding()) {
    // Writes an empty record so that a button the CPU pressed in an earlier frame does not stay
    // down while the lesson guides.
    if (field.side >= 0 && field.side < std::ssize(g_SideButtons)) g_SideButtons[field.side] = ButtonRecord{};
    return;
  }
  const uint8_t before = field.cpu.atEase;
  UpdateCpuAtEase(field);
  if (field.cpu.atEase != before) {
    const uint8_t now = field.cpu.atEase;
    ClearCpuPieceState(field);
    // The colours come from the triplet in play, because ringPos already points at the piece after
    // it.
    AnalyseCpuBoard(field, field.triplet.colours);
    // Put back after the clear, so the target and the plan below work with the value just computed
    // and the next frame compares against it.
    field.cpu.atEase = now;
    SelectCpuTarget(field);
    PlanCpuMoves(field);
  }
  DriveCpuButtons(field);
}

// =================================================================================
// Per-frame entry: states and input mapping
// =================================================================================

const ButtonRecord& SideButtons(const PlayField& field) {
  // A shared record with nothing pressed lets callers read entries without checking the side.
  static const ButtonRecord kNone{};
  return field.side >= 0 && field.side < std::ssize(g_SideButtons) ? g_SideButtons[field.side] : kNone;
}

void ClearLatches(TripletState& t) {
  t.rotateLeft = t.rotateRight = t.moveLeft = t.moveRight = t.dropPress = 0;
  t.timeOut = 0;
}

void CheckTimeOut(TripletState& t) {
  // tripletAge runs on through turns and side moves and includes the spawn wait, so moving about
  // does not win time. tripletFrames would not do: it restarts with each state.
  if (t.tripletAge >= t.dropTimeLimit) t.timeOut = 1;
}

void MapInputs(PlayField& field) {
  TripletState& t = field.triplet;
  const ButtonRecord& b = SideButtons(field);
  // A queued press takes the frame for itself and the buttons are not read. With both queued, the
  // turn goes first and the drop stays queued until control returns.
  if (t.queuedRotate != 0) {
    (t.queuedRotate == 1 ? t.rotateRight : t.rotateLeft) = 1;
    t.queuedRotate = 0;
    return;
  }
  if (t.queuedDrop != 0) {
    t.dropPress = 1;
    t.queuedDrop = 0;
    return;
  }
  // Turns need a fresh press, while side moves read held buttons and so repeat as long as the
  // direction is down. A turn beats a side move, and left beats right when both are held.
  if (b.entries[kButton2].pressed != 0) {
    t.rotateLeft = 1;
  } else if (b.entries[kButton3].pressed != 0) {
    t.rotateRight = 1;
  } else if (b.entries[kButtonCpuLeft].held != 0 || b.entries[kButtonLeft].held != 0) {
    t.moveLeft = 1;
  } else if (b.entries[kButtonCpuRight].held != 0 || b.entries[kButtonRight].held != 0) {
    t.moveRight = 1;
  }
  // Outside the chain above, so a drop can be latched beside a held direction: at the board's
  // edge, where no side move starts, the drop still goes through in the same frame.
  if (b.entries[kButton1].pressed != 0) t.dropPress = 1;
}

// Presses caught while a turn or side move runs.
void QueueRotation(PlayField& field) {
  const ButtonRecord& b = SideButtons(field);
  TripletState& t = field.triplet;
  // There is one slot and the first press keeps it; 1 is a right turn and 2 a left turn, as
  // MapInputs reads them.
  if (t.queuedRotate != 0) return;
  if (b.entries[kButton2].pressed != 0) {
    t.queuedRotate = 2;
  } else if (b.entries[kButton3].pressed != 0) {
    t.queuedRotate = 1;
  }
}

void QueueDrop(PlayField& field) {
  if (field.triplet.queuedDrop == 0 && SideButtons(field).entries[kButton1].pressed != 0) {
    field.triplet.queuedDrop = 1;
  }
}

// The piece of the ring entry at ringPos comes into play at the top of the board.
void TakePiece(PlayField& field) {
  TripletState& t = field.triplet;
  const PieceEntry& piece = RingEntry(field);
  std::copy(std::begin(piece.colour), std::end(piece.colour), t.colours);
  t.orientation = piece.orientation & 3;
  const int32_t o = t.orientation;
  // The pivot's corner of the 2 × 2 box depends on the orientation, so the start cell is chosen to
  // keep the box in the middle two columns and the top two rows. On 6 columns orientations 0 and 1
  // start at column 2, 2 and 3 at column 3, and the box covers columns 2 and 3 each time.
  const int32_t column = o <= 1 ? field.columns / 2 - 1 : field.columns / 2;
  const int32_t row = o == 0 || o == 3 ? field.rows - 2 : field.rows - 1;
  TripletShape(row, column, o, t.cellRow, t.cellColumn);
  t.posY = row * kCellUnits;
  t.posX = column * kCellUnits;
  t.angle = o * 900;
  UpdateTripletDraw(field);
  CpuPieceTaken(field);
  if (IsLessonGuiding()) {
    t.dropTimeLimit = t.dropWarnTime = INT32_MAX;
  } else {
    // Fixed for the whole life of this piece; song time that passes while it is in play shortens
    // the limit of the next one.
    t.dropTimeLimit = DropTimeLimit();
    t.dropWarnTime = DropWarnTime();
  }
  field.ringPos = (field.ringPos + 1) & (kRingEntries - 1);
  t.tripletFrames = 0;
  t.tripletState = kTripletControl;
}

// The turn states form two blocks of five, base plus the variant 0..4 from TurnVariant. The left
// block must follow the right one directly, since this range test spans both and RunTurn tells
// them apart by comparing with kTripletTurnLeft.
bool IsTurning(int32_t state) { return state >= kTripletTurnRight && state <= kTripletTurnLeft + 4; }
bool IsMoving(int32_t state) { return state == kTripletMoveLeft || state == kTripletMoveRight; }

}  // namespace

// Runs the piece's cycle, one state per call: wait for a drop to end, spawn wait, control with its
// turns and side moves, flight, settle, and back to the wait. Both counters go up before the state
// acts, so the first frame of a state that set tripletFrames to 0 sees 1. In control the order is
// clear, CPU, time-out, input, act, because MapInputs must read the buttons the CPU has just
// written.
void UpdateTriplet(PlayField& field) {
  TripletState& t = field.triplet;
  ++t.tripletFrames;
  ++t.tripletAge;
  const int32_t state = t.tripletState;
  if (state == kTripletWaitDrop) {
    if (field.drop.dropActive != 0) return;
    // Resets everything of the last piece at once, its age and queued presses included, so a press
    // queued late cannot act on the new piece.
    t = TripletState{};
    CpuNewPiece(field);
    UpdateGroupStates(field);
    t.tripletFrames = 0;
    t.tripletState = kTripletSpawnWait;
  } else if (state == kTripletSpawnWait) {
    if (t.tripletFrames >= SpawnWaitFrames()) TakePiece(field);
  } else if (state == kTripletControl) {
    // While a judged drop waits for the board, no input is read and the latches stay as they are;
    // TripletAct just reaches DropPiece again every frame until the piece can land.
    if (t.dropDeferred == 0) {
      ClearLatches(t);
      CpuControlStep(field);
      CheckTimeOut(t);
      MapInputs(field);
    }
    TripletAct(field);
    UpdateTripletDraw(field);
  } else if (IsTurning(state) || IsMoving(state)) {
    ClearLatches(t);
    t.dropDeferred = 0;
    CpuControlStep(field);
    // A turn pressed during a side move is kept for the return to control; during a turn only a
    // drop is kept.
    if (IsMoving(state)) {
      CheckTimeOut(t);
      QueueRotation(field);
    }
    QueueDrop(field);
    TripletAct(field);
    UpdateTripletDraw(field);
  } else if (state == kTripletFlight || state == kTripletSettle) {
    TripletAct(field);
  }
}

// =================================================================================
// TripletAct: turns, side moves
// =================================================================================

namespace {

// The way a turn moves the pivot so that the piece keeps its 2 × 2 box:
// 0 in place, 1 column −1, 2 column +1, 3 row +1, 4 row −1.
int32_t TurnVariant(int32_t from, int32_t to) {
  // Orientations 0 and 1 have the pivot at the left of the box, 0 and 3 at the bottom. A quarter
  // turn changes exactly one of the two: 0 to 1 moves it up (3), 1 to 2 right (2), 2 to 3 down
  // (4), 3 to 0 left (1). So 0 comes out only when from equals to.
  const bool left = from <= 1;
  const bool toRight = to >= 2;
  if (left && toRight) return 2;
  if (!left && !toRight) return 1;
  const bool bottom = from == 0 || from == 3;
  const bool toTop = to == 1 || to == 2;
  if (bottom && toTop) return 3;
  if (!bottom && !toTop) return 4;
  return 0;
}

void StartTurn(PlayField& field) {
  TripletState& t = field.triplet;
  // Clearing the latches rather than returning from TripletAct lets a locked turn fall through to
  // the side move or drop of the same frame.
  if (IsControlLocked(RuleControl::Rotate, field.side)) t.rotateLeft = t.rotateRight = 0;
  const bool left = t.rotateLeft != 0;
  if (!left && t.rotateRight == 0) return;
  // Adding 3 is one step back modulo 4, so a left turn from 0 gives 3. No bounds test follows,
  // because the turned piece fills cells of the same 2 × 2 box.
  const int32_t to = (t.orientation + (left ? 3 : 1)) & 3;
  t.tripletState = (left ? kTripletTurnLeft : kTripletTurnRight) + TurnVariant(t.orientation, to);
  t.tripletFrames = 0;
  field.sounds.rotateSound = 1;
  ReportRuleEvent(left ? RuleEvent::RotateLeft : RuleEvent::RotateRight, field);
  if (PlayerDataBlock* data = SideDataBlock(field)) data->AddValue(left ? kCounterTurnsLeft : kCounterTurnsRight, 1);
}

void RunTurn(PlayField& field) {
  TripletState& t = field.triplet;
  const bool right = t.tripletState < kTripletTurnLeft;
  const int32_t variant = t.tripletState - (right ? kTripletTurnRight : kTripletTurnLeft);
  // 3300 is -300 modulo 3600, which keeps the angle from going negative. Three frames of 300 make
  // the quarter turn of 900.
  t.angle = (t.angle + (right ? 300 : 3300)) % 3600;
  if (variant == 1) t.posX -= kTurnStep;
  if (variant == 2) t.posX += kTurnStep;
  if (variant == 3) t.posY += kTurnStep;
  if (variant == 4) t.posY -= kTurnStep;
  if (t.tripletFrames < kTurnFrames) return;
  t.orientation = (t.orientation + (right ? 1 : 3)) & 3;
  t.angle = t.orientation * 900;
  // Only the column is set here: PlaceTripletCells takes the pivot's column from cellColumn[0] but
  // works out its row from posY, which variants 3 and 4 have already moved by a whole cell.
  if (variant == 1 || variant == 2) {
    t.cellColumn[0] += variant == 1 ? -1 : 1;
    t.posX = t.cellColumn[0] * kCellUnits;
  }
  t.tripletState = kTripletControl;
  t.tripletFrames = 0;
}

void StartSideMove(PlayField& field) {
  TripletState& t = field.triplet;
  if (IsControlLocked(RuleControl::Move, field.side)) t.moveLeft = t.moveRight = 0;
  const int32_t dir = t.moveLeft != 0 ? -1 : (t.moveRight != 0 ? 1 : 0);
  if (dir == 0) return;
  // Tests the board's edges only, so a piece may pass over occupied cells; DropPiece is what
  // refuses a press there.
  if (IsOutOfBoard(field, t.cellRow[0], t.cellColumn[0] + dir, t.orientation) == 0) {
    t.tripletState = dir < 0 ? kTripletMoveLeft : kTripletMoveRight;
    t.tripletFrames = 0;
    ReportRuleEvent(dir < 0 ? RuleEvent::MoveLeft : RuleEvent::MoveRight, field);
  } else {
    t.moveLeft = t.moveRight = 0;
  }
}

void RunSideMove(PlayField& field) {
  TripletState& t = field.triplet;
  const int32_t dir = t.tripletState == kTripletMoveLeft ? -1 : 1;
  t.posX += dir * kMoveStep;
  if (t.tripletFrames < kMoveFrames) return;
  // The column changes on the last frame, so until then the piece's cells are still those it is
  // leaving.
  t.cellColumn[0] += dir;
  t.posX = t.cellColumn[0] * kCellUnits;
  t.tripletState = kTripletControl;
  t.tripletFrames = 0;
}

// After the frame's motion: the pivot row is posY rounded up to a whole cell, the
// column the pivot's, and the other two cells follow the shape.
void PlaceTripletCells(TripletState& t) {
  // With 9600 units to a cell, posY 99200 is 10 cells and 3200 over, giving row 11. Division
  // truncates toward zero, so a negative posY is rounded up as well.
  const int32_t row = t.posY / kCellUnits + (t.posY % kCellUnits > 0 ? 1 : 0);
  TripletShape(row, t.cellColumn[0], t.orientation, t.cellRow, t.cellColumn);
}

// =================================================================================
// TripletAct: the drop
// =================================================================================

// A missed drop's jewels go to other columns: the scatter order is turned a random
// number of steps, then each jewel takes the next column with room (or, once the board
// has no room left, the next enabled column).
void ScatterJewels(PlayField& field) {
  TripletState& t = field.triplet;
  const int32_t columns = UsedColumns(field);
  auto limit = [&](int32_t c) { return field.spawnColumns[c].enabled != 0 ? field.spawnColumns[c].limit : field.rows; };
  int32_t room = 0;
  // Counts the free cells under the limits over the whole board. With room 2, two jewels look for
  // a column with space and the third, finding room at 0, takes the next enabled column even if
  // full.
  for (int32_t c = 0; c < columns; ++c) room += limit(c) - field.columnHeights[c];
  const int32_t turns = RandomInt(columns);
  for (int32_t i = 0; i < turns; ++i) NextScatterColumn(field);
  int32_t scattered[3] = {t.cellColumn[0], t.cellColumn[1], t.cellColumn[2]};
  for (int32_t& column : scattered) {
    // One round of the order at most: a board with no enabled column keeps the jewel
    // in its own column instead of searching forever.
    for (int32_t tries = 0; tries < columns; ++tries) {
      const int32_t c = NextScatterColumn(field);
      // The heights do not yet include jewels scattered in this loop; if two end in one column,
      // LandingCellsOf stacks them.
      const bool fits = room < 1 ? field.spawnColumns[c].enabled != 0 : limit(c) - field.columnHeights[c] > 0;
      if (fits) {
        column = c;
        break;
      }
    }
    --room;
  }
  ComputeLandingCells(field, t.cellRow, scattered, t.orientation);
}

// The flight path of each jewel from its draw position to its landing cell: 19 equal
// steps along a parabola that rises half the height plus two cells above the line.
void PlanFlight(PlayField& field) {
  TripletState& t = field.triplet;
  for (int k = 0; k < 3; ++k) {
    const PointF from = t.drawPos[k];
    const PointF to = CellCentre(field, t.landing.landRows[k], t.landing.landColumns[k]);
    const float rise = std::fabs(to.y - from.y) / 2.0f + 2.0f * field.cellSize;
    for (int i = 0; i < kTrailSteps; ++i) {
      const float u = static_cast<float>(i) / (kTrailSteps - 1);
      // Screen y grows downward, so subtracting lifts the path. 4u(1 - u) is 0 at both ends and 1
      // halfway, where the jewel would be the full rise above the straight line.
      t.trailPoints[i][k] = {from.x + (to.x - from.x) * u, from.y + (to.y - from.y) * u - 4.0f * rise * u * (1.0f - u)};
    }
    t.trailPoints[kTrailSteps - 1][k] = to;
  }
}

void DropPiece(PlayField& field) {
  TripletState& t = field.triplet;
  if (IsControlLocked(RuleControl::Drop, field.side)) t.dropPress = 0;
  if (t.dropPress == 0 && t.dropDeferred == 0 && t.timeOut == 0) return;
  // A press over occupied cells is dropped without being judged, so it costs no miss. A time-out
  // goes on regardless, and a deferred drop stays deferred and tries again next frame.
  if (IsTripletBlocked(field) && t.timeOut == 0) {
    t.dropPress = 0;
    return;
  }
  // Judged once, at the press: a deferred drop skips this and keeps its grade however long it
  // waits.
  if (t.dropDeferred == 0) {
    t.landing = LandingResult{};
    if (t.timeOut == 0) {
      JudgeDropPress(field, GradePress(), true);
    } else {
      JudgeDropPress(field, 0, true);
      // Set after the judging, so these values stand whatever the recording of the grade wrote: a
      // time-out has no press tick.
      field.pressTick = -1;
      field.pressBeatIndex = 0;
      t.timeOut = 0;
    }
  }
  t.dropDeferred = 0;
  if ((field.fieldState != kFieldControl && field.fieldState != kFieldErasePending) || IsAnyCellErasing(field)) {
    t.dropDeferred = 1;  // judged; lands when the field can take the jewels
    return;
  }
  t.landingBusy = 1;
  field.savedDrawX = static_cast<int32_t>(t.drawPos[0].x);
  field.savedDrawY = static_cast<int32_t>(t.drawPos[0].y);
  // Worked out now and not at the press, as the board may have changed while the drop was
  // deferred. It must also follow the judging, which clears the landing.
  ComputeLandingCells(field, t.cellRow, t.cellColumn, t.orientation);
  const bool hit = t.landing.hitType > 0;
  if (hit) {
    const int32_t rowsFallen = t.cellRow[0] - t.landing.landRows[0];
    if (rowsFallen >= 1) {
      // Level 7 gives index 3, so a pivot falling from row 10 to row 4 earns 6 × 160 = 960. The
      // clamp keeps the index within the 11 entries.
      field.scorePending += rowsFallen * kDropBonusPerRow[std::clamp(field.korvaselLevel, 0, 20) / 2];
    }
  }
  std::fill(std::begin(t.trailAlpha), std::end(t.trailAlpha), 0.0f);
  t.burstOn = 0;
  if (hit) {
    PlaySePan(kSeHit, field.pan);
    PlaySePan(kSeHitBeat, field.pan);
    if (t.landing.landingLevel > 19) PlaySePan(kSePerfect, field.pan);
  } else {
    PlaySePan(kSeMiss, field.pan);
    ScatterJewels(field);
  }
  if (hit) {
    for (int k = 0; k < 3; ++k) {
      SpawnDropTrail(field, t.colours[k], t.drawPos[k],
                     CellCentre(field, t.landing.landRows[k], t.landing.landColumns[k]));
    }
  }
  // Must come after ScatterJewels, which replaces the landing cells of a miss.
  PlanFlight(field);
  t.tripletFrames = 0;
  t.tripletState = kTripletFlight;
}

// =================================================================================
// TripletAct: landing flight and settle
// =================================================================================

void FlyPiece(PlayField& field) {
  TripletState& t = field.triplet;
  // Below kGradeHit the piece takes the long, visible flight; from there up it lands on its first
  // flight frame. The value tested is the field's korvaselLevel at judging, not the grade of the
  // press.
  if (t.landing.landingLevel < kGradeHit) {
    for (int i = 0; i < kTrailSteps; ++i) {
      // Point i lights up at frame i and then fades: at frame 5, point 5 has alpha 1 and point 3,
      // aged 2, has 0.9^4 = 0.656.
      const int32_t age = t.tripletFrames - i;
      t.trailAlpha[i] = age >= 0 && age < kTrailSteps ? static_cast<float>(g_PowerTable09[age]) : 0.0f;
    }
    if (t.tripletFrames < 21) return;
  } else if (field.fieldState == kFieldControl) {
    RestartBeatCount(field);
  }
  // The jewels enter the board here but are evaluated in the settle state on the next update;
  // CheckDefeat holds off in between.
  PlaceLandedJewels(field);
  t.tripletFrames = 0;
  t.tripletState = kTripletSettle;
}

void SetPlayingAnimation(PlayField& field) {
  ReportRuleEvent(RuleEvent::PieceInPlay, field);
  field.animTrigger = 1;
}

void SettlePiece(PlayField& field) {
  TripletState& t = field.triplet;
  // Comes first because the jewels placed last frame are not yet in columnHeights, which the
  // landing cells of later pieces are built on.
  UpdateColumnHeights(field);
  if (t.landing.hitType > 0) MarkLandingCells(field);
  if (field.fieldState == kFieldControl) {
    // A landing on a field in control starts a new chain. With an erase pending these values are
    // left alone, so the chain under way goes on.
    field.chainCount = 0;
    field.korvaselActive = 0;
    field.korvaselFrames = 0;
    field.korvaselDone = 0;
    field.eraseEffects.Clear();
    EvaluateAfterLanding(field);
  } else {
    // An erase is pending: the new jewels join it.
    PrepareEvaluation(field, EvalClear::All);
    MarkErasures(field);
    CopyBackEvaluation(field, CopyBack::Full);
  }
  // Returns with the state still at settle, so the whole method runs again each frame until no
  // drop is active.
  if (field.drop.dropActive != 0) return;
  if (field.attack.incomingObstacles > 0) {
    if (field.fieldState != kFieldErasePending) SetPlayingAnimation(field);
    field.drop.dropFrames = 0;
    // Obstacles fall before the next piece: the state stays at settle while they do.
    field.drop.dropActive = 1;
    return;
  }
  if (field.fieldState != kFieldErasePending && field.attack.pendingAttack == 0) SetPlayingAnimation(field);
  t.tripletFrames = 0;
  t.tripletState = kTripletWaitDrop;
}

}  // namespace

void TripletAct(PlayField& field) {
  TripletState& t = field.triplet;
  // The state is read once, so a turn or side move that starts in this call makes its first step
  // in the next one.
  const int32_t state = t.tripletState;
  if (state == kTripletControl) {
    // One thing per frame: a turn takes the frame before a side move, a side move
    // before the drop.
    StartTurn(field);
    if (t.tripletState == kTripletControl) StartSideMove(field);
    if (t.tripletState == kTripletControl) DropPiece(field);
  } else if (IsTurning(state)) {
    RunTurn(field);
  } else if (IsMoving(state)) {
    RunSideMove(field);
  } else if (state == kTripletFlight) {
    FlyPiece(field);
  } else if (state == kTripletSettle) {
    SettlePiece(field);
  }
  // Tests the state after the step. Once a drop has begun, the cells keep the place the piece was
  // dropped from.
  if (t.tripletState == kTripletControl || IsTurning(t.tripletState) || IsMoving(t.tripletState)) {
    PlaceTripletCells(t);
  }
}

// =================================================================================
// Judging a press, placing, drawing positions
// =================================================================================

void JudgeDropPress(PlayField& field, int32_t grade, bool clearLanding) {
  TripletState& t = field.triplet;
  if (clearLanding) t.landing = LandingResult{};
  RecordPressGrade(field, grade);
  // Read after RecordPressGrade, so the landing carries the level as it stands with this press
  // counted.
  t.landing.landingLevel = field.korvaselLevel;
  const BeatClock& clock = g_BeatClockSnapshot;
  // Saved before the counter is zeroed below, so it holds the age of the previous press's mark.
  field.pressMarkPrevFrames = field.pressMarkFrames;
  field.pressBar = clock.bar;
  field.pressBeatsPerBar = clock.beatsPerBar;
  field.pressBeat = clock.beatInBar;
  field.pressMarkFrames = 0;
  PlayerDataBlock* data = SideDataBlock(field);
  if (grade < kGradeHit) {
    ++field.missCount;
    StartGradePopup(field, kGradePopupBad);
    field.dropStreak = 0;
    if (data != nullptr) data->AddValue(kCounterMisses, 1);
    t.landing.hitType = kLandMiss;
    std::fill(std::begin(t.landing.landFlags), std::end(t.landing.landFlags), uint8_t{0});
    field.pressMark = 2;
    return;
  }
  std::fill(std::begin(t.landing.landFlags), std::end(t.landing.landFlags), uint8_t{1});
  t.landing.hitType = kLandHit;
  const bool perfect = grade >= kGradePerfect;
  field.pressMark = perfect ? 1 : 3;
  field.pressPerfect = perfect ? 1 : 0;
  ++field.hitCount;
  ++field.dropStreak;
  if (data != nullptr) data->AddValue(kCounterHits, 1);
  if (field.dropStreak > field.maxDropStreak) {
    field.maxDropStreak = field.dropStreak;
    // Checked only when the field's own best rises, and the stored record is written only when
    // beaten, so a short streak cannot lower it.
    if (data != nullptr && static_cast<uint32_t>(field.maxDropStreak) > data->GetValue(kCounterBestDropStreak)) {
      data->SetValue(kCounterBestDropStreak, static_cast<uint32_t>(field.maxDropStreak));
    }
  }
  ++(perfect ? field.perfectCount : field.goodCount);
  StartGradePopup(field, perfect ? kGradePopupBest : kGradePopupGood);
  // Reported last, so the hook sees the counts and streak with this hit included.
  ReportRuleEvent(RuleEvent::DropHit, field);
}

void PlaceLandedJewels(PlayField& field) {
  const LandingResult& land = field.triplet.landing;
  for (int i = 0; i < 3; ++i) {
    // A jewel that would land above the used board is lost, as an obstacle is.
    if (!IsInsideUsed(field, land.landRows[i], land.landColumns[i])) continue;
    FieldCell& cell = field.cells[land.landRows[i]][land.landColumns[i]];
    cell.colour = field.triplet.colours[i];
    cell.occupied = 1;
    cell.cellState = kCellSettled;
    cell.cellAge = 0;
  }
}

void MarkLandingCells(PlayField& field) {
  const LandingResult& land = field.triplet.landing;
  for (int i = 0; i < 3; ++i) {
    // The same test as in PlaceLandedJewels, so a jewel that was lost above the board marks no
    // cell.
    if (IsInsideUsed(field, land.landRows[i], land.landColumns[i])) {
      field.cells[land.landRows[i]][land.landColumns[i]].freshGroup = 1;
    }
  }
}

void UpdateTripletDraw(PlayField& field) {
  TripletState& t = field.triplet;
  const float size = field.cellSize;
  // The half cell puts the point at the cell's centre. Rows count up while screen y grows
  // downward, so y is taken from the bottom edge: with a cell size of 32, one cell of posY lifts
  // the pivot by 32.
  const PointF pivot{(static_cast<float>(t.posX) / kCellUnits) * size + field.boardBox.left + size / 2.0f,
                     (field.boardBox.bottom - size / 2.0f) - (static_cast<float>(t.posY) / kCellUnits) * size};
  const int32_t angle = ((t.angle % kTrigSteps) + kTrigSteps) % kTrigSteps;
  // 2700 is a quarter turn back, so the second jewel stays a right angle from the third. At angle
  // 0 the second is above the pivot and the third to its right, matching orientation 0 in
  // TripletShape.
  const int32_t second = (angle + 2700) % kTrigSteps;
  t.drawPos[0] = pivot;
  t.drawPos[1] = {pivot.x + size * g_CosTable[second], pivot.y + size * g_SinTable[second]};
  t.drawPos[2] = {pivot.x + size * g_CosTable[angle], pivot.y + size * g_SinTable[angle]};
}
