// Test aids for the puzzle rules; see rules_fixture.h.
#include "tests/support/rules_fixture.h"

#include <cmath>
#include <cstring>

#include "engine/buttons.h"
#include "engine/random.h"
#include "game/rules/korvasel_effects.h"
#include "game/rules/matching.h"
#include "game/play_state.h"
#include "game/tutorial.h"
#include "netclient/player_data_block.h"

namespace rules {

namespace {

// The cue listener is a static function with no object of its own, so OnCue finds its driver
// through this pointer. The constructor sets it and the destructor clears it, so only one driver
// may live at a time.
RulesDriver* g_Driver = nullptr;

}  // namespace

void ResetRules(uint32_t seed, int32_t colours, SceneHooks hooks) {
  if (hooks == SceneHooks::PlayScene) HookPlaySceneToRules();
  std::memset(static_cast<void*>(&g_PlayBlock), 0, sizeof g_PlayBlock);
  // Each slot gets its own index as its side, not just the two fields set up below; it must follow
  // the memset.
  for (int k = 0; k < kPlayFieldSlots; ++k) g_PlayFields[k].side = k;
  g_BeatClockSnapshot = BeatClock{};
  g_BeatClock = BeatClock{};
  ClearBeatLane(0);
  ClearBeatLane(1);
  ClearLogicalButtons();
  // The play state's reset leaves the lesson alone, and this fixture sets up mode 9's
  // first stage: a lesson left by an earlier test would hold the attacks and the CPU back.
  g_Tutorial = TutorialRecord{};
  g_PlayerDataBlocks[0].Reset();
  g_PlayerDataBlocks[1].Reset();
  // The ring draws below use this generator, so the seed has to come first. Another draw added in
  // between would change the pieces that a given seed deals.
  SeedGameRng(seed);
  FillTrigTables();

  g_GameMode = 9;
  g_PlayState = 7;
  g_ColourCount = colours;
  for (int f = 0; f < 2; ++f) {
    PlayField& field = g_PlayFields[f];
    InitPlayFieldGeometry(field, f);
    field.sideHue = f == 0 ? 330.0f : 180.0f;
    field.pan = static_cast<float>(f) - 0.5f;
    // The loop reads the field's columns and rows, so it comes after the geometry call.
    for (int c = 0; c < field.columns; ++c) field.spawnColumns[c] = {1, field.rows - 2};
    field.attack.attackTarget = field.attack.attackTarget2 = 1 - f;
    field.korvaselMultiplier = 1.0f;
    SceneOf(field).character.charPosX = f == 0 ? 373.0f : 903.0f;
    SceneOf(field).character.charPosY = 135.0f;
    SceneOf(field).character.animState = 3;
    SetFieldState(field, kFieldControl);
  }
  for (int r = 0; r < kPieceRings; ++r) {
    for (int e = 0; e < kRingEntries; ++e) {
      for (int k = 0; k < 3; ++k) {
        // Drawn once and stored in both fields, which keeps the two sides' pieces equal. The bound
        // grows with the ring: with 4 colours the three rings draw with 4, 5 and 6.
        const int32_t colour = RandomInt(colours + r);
        g_PlayFields[0].pieceRings[r][e].colour[k] = colour;
        g_PlayFields[1].pieceRings[r][e].colour[k] = colour;
      }
    }
    for (int e = 0; e < kObstacleColourEntries; ++e) {
      const int32_t colour = RandomInt(3);
      g_PlayFields[0].obstacleColours[r][e] = colour;
      g_PlayFields[1].obstacleColours[r][e] = colour;
    }
  }
}

void SetBoard(PlayField& field, std::initializer_list<std::string_view> rows) {
  std::memset(field.cells, 0, sizeof field.cells);
  // The first line is the top one, so a picture of two lines fills row 1, then row 0. It must not
  // have more lines than the board has rows; characters past the last column are ignored.
  int32_t row = static_cast<int32_t>(rows.size()) - 1;
  for (std::string_view line : rows) {
    for (int32_t col = 0; col < static_cast<int32_t>(line.size()) && col < kBoardColumns; ++col) {
      const char ch = line[static_cast<size_t>(col)];
      if (ch == '.') continue;
      FieldCell& cell = field.cells[row][col];
      cell.occupied = 1;
      cell.cellState = kCellSettled;
      cell.isObstacle = ch == '#' ? 1 : 0;
      cell.colour = ch == '#' ? 0 : ch - '0';
    }
    --row;
  }
  UpdateColumnHeights(field);
}

// Writes every used row, so a board set from two lines comes back with its empty rows above them.
std::string BoardText(const PlayField& field) {
  std::string text;
  for (int32_t r = UsedRows(field) - 1; r >= 0; --r) {
    for (int32_t col = 0; col < UsedColumns(field); ++col) {
      const FieldCell& c = field.cells[r][col];
      text += c.occupied == 0 ? '.' : (c.isObstacle != 0 ? '#' : static_cast<char>('0' + c.colour));
    }
    text += '\n';
  }
  return text;
}

void SetNextPiece(PlayField& field, int32_t pivot, int32_t second, int32_t third) {
  // The entry is found from the field's present colour level and ring position; if either changes
  // before the spawn, another entry is taken. The other field's ring keeps its own piece.
  PieceEntry& entry = field.pieceRings[field.colourLevel][field.ringPos];
  entry.colour[0] = pivot;
  entry.colour[1] = second;
  entry.colour[2] = third;
}

// =================================================================================
// Beat source
// =================================================================================

int64_t BeatSource::TicksAt(int frame) const {
  // bpm beats a minute, 960 ticks a beat, 3600 frames a minute; the small bias keeps
  // whole tick counts whole.
  return startTick + static_cast<int64_t>(std::floor(frame * bpm * kTicksPerBeat / 3600.0 + 1e-6));
}

BeatClock BeatSource::At(int frame) const {
  BeatClock c{};
  if (stopped) return c;
  c.running = 1;
  c.clockState = kClockPlaying;
  c.bpm = bpm;
  c.beatsPerBar = beatsPerBar;
  c.secondsPerBeat = 60.0 / bpm;
  c.secondsPerTick = c.secondsPerBeat / kTicksPerBeat;
  c.secondsPerBar = c.secondsPerBeat * beatsPerBar;
  c.ticksPerBar = beatsPerBar * kTicksPerBeat;
  c.songLength = songLength;
  const int64_t ticks = TicksAt(frame);
  // At 120 bpm a frame is 120 * 960 / 3600 = 32 ticks, so with startTick 0, frame -1 is at tick
  // -32 and still in the lead-in.
  if (ticks < 0) {
    c.clockState = kClockLeadIn;
    c.bar = c.beatInBar = 1;
    c.beatIndex = -1;
    c.newStep = -1;
    return c;
  }
  c.songPosition = static_cast<double>(ticks) * c.secondsPerTick;
  // At 120 bpm from tick 0, frame 30 is at tick 960: beatIndex 1, tick 0, bar 1, beatInBar 2. Bars
  // and beats count from 1, beatIndex from 0.
  c.beatIndex = static_cast<int32_t>(ticks / kTicksPerBeat);
  c.tick = static_cast<int32_t>(ticks % kTicksPerBeat);
  c.bar = c.beatIndex / beatsPerBar + 1;
  c.beatInBar = c.beatIndex % beatsPerBar + 1;
  c.tickInBar = (c.beatInBar - 1) * kTicksPerBeat + c.tick;
  c.currentStep = c.tickInBar / kTicksPerStep;
  const int64_t before = TicksAt(frame - 1);
  c.previousStep = before < 0 ? 0 : static_cast<int32_t>((before % c.ticksPerBar) / kTicksPerStep);
  // Compares steps counted from beat 0, not within the bar. The first frame at or past beat 0 also
  // begins a step, since the frame before it was in the lead-in.
  const bool stepBegan = before < 0 || before / kTicksPerStep != ticks / kTicksPerStep;
  c.newStep = stepBegan ? c.currentStep : -1;
  if (c.newStep >= 0 && c.newStep < kStepFlags) c.stepStarted[c.newStep] = 1;
  return c;
}

// =================================================================================
// Driver
// =================================================================================

RulesDriver::RulesDriver(const BeatSource& source) : source_(source) {
  presses_.reserve(256);
  // OnCue never grows this list, so the capacity reserved here is the limit: at least 65536 cues,
  // and later ones are dropped.
  cues_.reserve(1 << 16);
  g_Driver = this;
  SetCueListener(&RulesDriver::OnCue);
}

RulesDriver::~RulesDriver() {
  SetCueListener(nullptr);
  g_Driver = nullptr;
}

void RulesDriver::OnCue(CueEvent event, int32_t n) {
  if (g_Driver == nullptr || event != CueEvent::Effect) return;
  // EndFrame advances frame_ only after the scene's update, so a cue started by that update
  // carries the frame being run.
  if (g_Driver->cues_.size() < g_Driver->cues_.capacity()) g_Driver->cues_.push_back({g_Driver->frame_, n});
}

void RulesDriver::Tap(int side, int entry, int frame) { Hold(side, entry, frame, 1); }

void RulesDriver::Hold(int side, int entry, int first, int count) {
  // The last frame is inclusive: first 10 with count 3 covers frames 10, 11 and 12. A count of 0
  // matches no frame.
  presses_.push_back({side, entry, first, first + count - 1});
}

void RulesDriver::BeginFrame() {
  g_BeatClockSnapshot = source_.At(frame_ - 1);
  // Records are rebuilt from nothing each frame, so a button is released simply by no press
  // covering the frame, and the pressed edge lasts one frame.
  for (ButtonRecord& record : g_SideButtons) record = ButtonRecord{};
  for (const Press& p : presses_) {
    if (frame_ < p.first || frame_ > p.last) continue;
    ButtonState& b = g_SideButtons[p.side].entries[p.entry];
    b.held = 1;
    if (frame_ == p.first) b.pressed = 1;
  }
}

void RulesDriver::EndFrame() {
  UpdatePlayScene();
  ++frame_;
}

void RulesDriver::Run(int frames) {
  for (int i = 0; i < frames; ++i) Step();
}

int RulesDriver::FirstCue(int32_t effect, int from) const {
  // Cues are appended as frames advance, so the first match is also the earliest.
  for (const CueAt& c : cues_) {
    if (c.effect == effect && c.frame >= from) return c.frame;
  }
  return -1;
}

}  // namespace rules
