// The game set-up by mode; see game_setup.h.
#include "game/game_setup.h"

#include <algorithm>
#include <span>

#include "cabinet/operator_settings.h"
#include "engine/dev_settings.h"
#include "engine/image_table.h"
#include "engine/random.h"
#include "game/balance_meter.h"
#include "game/character_anim.h"
#include "game/rules/cpu_opponent.h"
#include "game/game_reset.h"
#include "game/rules/obstacles.h"
#include "game/rules/play_field.h"
#include "game/play_state.h"
#include "game/select_lists.h"
#include "game/stage_background.h"
#include "platform/gfx/gfx.h"

namespace {

// ----- tables -----

constexpr int32_t kSongBgmRows[kSongCount] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 41, 42, 43, 44, 45, 46,
                                              50, 20, 22, 11, 18, 12, 14, 16, 21, 17, 19, 15, 13, 23, 24, 25,
                                              27, 26, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
constexpr int32_t kFiveStageBgmRows[5] = {4, 3, 2, 1, 5};
constexpr int32_t kTenStageBgmRows[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr int32_t kFiveStageCpuCharacters[5] = {1, 5, 10, 8, 2};
constexpr int32_t kTenStageCpuCharacters[10] = {3, 11, 6, 5, 7, 10, 12, 8, 4, 9};
constexpr int32_t kFreeCpuCharacters[kSongCount] = {3,  11, 6,  5,  7,  10, 12, 8,  4,  9,  3,  12, 8,  6,  5,  4,
                                                    10, 14, 14, 13, 22, 16, 18, 20, 23, 15, 19, 17, 21, 14, 24, 19,
                                                    0,  1,  2,  0,  25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
constexpr int32_t kFiveStageSkins[5] = {0, 3, 2, 7, 8};
constexpr int32_t kOtherSkins[kSongCount] = {0, 1, 3, 4, 5, 2, 6, 7, 8, 9, 5, 0, 7, 6, 4, 9, 2, 0, 9, 1, 2, 4, 3,
                                             5, 6, 7, 8, 9, 1, 9, 7, 3, 5, 1, 8, 9, 0, 1, 5, 3, 7, 1, 8, 4, 2, 6};
// The levels of entries 0 to 4 come again in entries 5 to 9; GetFreeLevelParams tells the halves
// apart by giving the first four colours and the second five.
constexpr int32_t kFreeCpuLevels[10] = {5, 10, 12, 13, 15, 5, 10, 12, 13, 15};

constexpr int32_t kDemoCharacters = 13;  // 0..12 before the unlock rows
constexpr int32_t kDemoLevelBase[2] = {40, 45};
constexpr float kSideHues[2] = {330.0f, 180.0f};
// Caps how far stage continues can ease the CPU: with five of them the level still drops by no
// more than 2.
constexpr int32_t kMaxCpuStageContinues = 2;

// An index outside the table counts as 0.
int32_t TableAt(std::span<const int32_t> table, int32_t index) {
  // The sign is tested before the cast, because a negative index turned into size_t would become a
  // huge number.
  return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)] : table[0];
}

bool IsStageRun(int32_t mode) {
  return mode == kModeFiveStage || mode == kModeTenStage || mode == kModeUltra || mode == kModeFree;
}

// The CPU level for a stage run; SetupField asks for it only when the field is neither human,
// versus nor demo. The continues are read from the record of cpuSide and clamped to 0..2. They
// lower the level in the ten-stage and ultra modes: stage index 3 with one continue gives 3 + 5 -
// 1 = 7 in the former, and ultra gives 14 at every stage. The five-stage mode uses the bare stage
// index, so it starts at level 0.
int32_t CpuLevelFor(int32_t cpuSide) {
  const int32_t v = std::clamp(g_SidePlayRecords[cpuSide].stageContinues, 0, kMaxCpuStageContinues);
  switch (g_GameMode) {
    case kModeFiveStage: return g_StageIndex;
    case kModeTenStage: return g_StageIndex + 5 - v;
    case kModeUltra: return 15 - v;
    // Free mode lands here: its level follows g_FreeLevel and not the song number held in
    // g_StageIndex.
    default: {
      FreeLevelParams params{};
      GetFreeLevelParams(&params, g_FreeLevel);
      return params.level;
    }
  }
}

int32_t CpuCharacterFor() {
  switch (g_GameMode) {
    case kModeFiveStage: return TableAt(kFiveStageCpuCharacters, g_StageIndex);
    case kModeFree: return TableAt(kFreeCpuCharacters, g_StageIndex);
    // The ten-stage and ultra modes share this table.
    default: return TableAt(kTenStageCpuCharacters, g_StageIndex);
  }
}

// Empties what an earlier stage or round left in the field: effects, falling jewels, breaking
// obstacles, labels, the obstacle drop and the round-end block. The effects pool lives in the
// field's scene and not in PlayField, so it is cleared through SceneOf.
void ClearFieldPools(PlayField& field) {
  field.eraseEffects.Clear();
  field.fallingJewels.Clear();
  field.gatherEffects.Clear();
  field.breakingObstacles.Clear();
  field.dropTrails.Clear();
  std::fill(std::begin(field.groupLabels), std::end(field.groupLabels), GroupLabel{});
  ResetObstacleDrop(field);
  field.drop.scatterCounter = 0;
  SceneOf(field).effects = EffectsPool{};
  field.korvaselActive = 0;
  field.korvaselFrames = 0;
  field.korvaselDone = 0;
  ResetRoundEndBlock(field);
}

// The side, the CPU, the character and the geometry of field f.
void SetupField(int32_t f, const CharacterList& demoCharacters) {
  PlayField& field = g_PlayFields[f];
  InitPlayFieldGeometry(field, f);
  field.pressMark = 0;
  field.sideHue = kSideHues[f];
  // Field 0 gets -0.5 and field 1 gets +0.5.
  field.pan = static_cast<float>(f) - 0.5f;
  std::fill(std::begin(field.spawnColumns), std::end(field.spawnColumns), SpawnColumn{});
  // Only the used columns get an entry; the rest keep the zeros written just above. The geometry
  // call has to come first, since this reads field.rows.
  for (int32_t c = 0; c < UsedColumns(field); ++c) field.spawnColumns[c] = {1, field.rows - 2};

  const bool human = f == g_HumanSide;
  if (g_GameMode == kModeAttractDemo) {
    field.isCpu = 1;
    ClearCpuState(field);
    // Field 1 starts from a base five higher than field 0, and each field makes its own draw.
    SetCpuLevel(field, RandomInt(5) + kDemoLevelBase[f]);
  } else if (g_GameMode == kModeVersus || human) {
    field.isCpu = 0;
  } else {
    // Whether the field counts as a CPU follows g_ComUsesAi, but the CPU state and level are
    // prepared either way.
    field.isCpu = g_ComUsesAi;
    ClearCpuState(field);
    SetCpuLevel(field, CpuLevelFor(f));
  }

  if (g_GameMode == kModeAttractDemo) {
    field.characterId = demoCharacters.ids[std::max(0, RandomInt(demoCharacters.count))];
  } else if (g_GameMode == kModeVersus) {
    // This copies every slot, not just f, so the call for field 0 already fills field 1; the
    // second call writes the same values again.
    for (int32_t slot = 0; slot < kPlayFieldSlots; ++slot) {
      g_PlayFields[slot].characterId = g_SidePlayRecords[slot].characterId;
    }
  } else if (human) {
    field.characterId = g_SidePlayRecords[f].characterId;
  } else {
    field.characterId = CpuCharacterFor();
  }

  ClearFieldPools(field);
  // The two fields aim at each other: 1 - f gives 1 for field 0 and 0 for field 1.
  field.attack.attackTarget = 1 - f;
  field.attack.attackTarget2 = 1 - f;
}

// Every random value is drawn once and written to both fields, so both play the same
// pieces; the generator is not reseeded, so each set-up deals a new sequence.
void FillRings() {
  PlayField& a = g_PlayFields[0];
  PlayField& b = g_PlayFields[1];
  const int32_t rule = g_GameRules.obstacleColourLimit;
  for (int r = 0; r < kPieceRings; ++r) {
    for (int e = 0; e < kRingEntries; ++e) {
      PieceEntry entry{};
      // Ring r draws from r more colours than the base count: with g_ColourCount at 4, ring 0 uses
      // a bound of 4 and ring 1 a bound of 5.
      for (int32_t& colour : entry.colour) colour = RandomInt(g_ColourCount + r);
      a.pieceRings[r][e] = entry;
      b.pieceRings[r][e] = entry;
    }
    int32_t k = g_ColourCount + r;
    // A rule of 0 means no limit. Otherwise the rule replaces the bound when it is below field 1's
    // colourLevel plus the base count. With 4 colours and colourLevel 0, a rule of 3 makes the
    // bound 3 for every ring, while a rule of 4 leaves it at 4 + r.
    if (rule != 0 && rule < b.colourLevel + g_ColourCount) k = rule;
    for (int e = 0; e < kObstacleColourEntries; ++e) {
      const int32_t colour = RandomInt(k);
      a.obstacleColours[r][e] = colour;
      b.obstacleColours[r][e] = colour;
    }
  }
  for (PlayField* field : {&a, &b}) {
    // Both fields start reading at entry 0; different start positions would give them different
    // pieces out of the same rings.
    field->ringPos = 0;
    field->obstacleRingPos = 0;
  }
}

void LoadStageSkin() {
  // The old skin's images are released before the new ones are loaded, so the two sets are not
  // held together.
  ReleaseSkinImages();
  LoadSkinImages(plat::gfx::SharedDevice(), StageSkin());
}

}  // namespace

int32_t FreeCpuCharacter(int32_t song) { return TableAt(kFreeCpuCharacters, song); }

int32_t StageSkin() {
  // Outside the five-stage mode the same table serves stages and song numbers; ten-stage and ultra
  // runs use its first ten entries.
  return g_GameMode == kModeFiveStage ? TableAt(kFiveStageSkins, g_StageIndex) : TableAt(kOtherSkins, g_StageIndex);
}

int32_t GetSongForStage(int32_t mode, int32_t index) {
  switch (mode) {
    case kModeAttractDemo:
    case kModeVersus:
    case kModeFree: return TableAt(kSongBgmRows, index);
    case kModeFiveStage: return TableAt(kFiveStageBgmRows, index);
    case kModeTenStage:
    case kModeUltra: return TableAt(kTenStageBgmRows, index);
    default: return 0;
  }
}

// Level 4 gives {15, 4} and level 5 gives {5, 5}: the CPU drops back when the fifth colour comes
// in. Below 0 the result is {0, 4}, above 9 it is {15, 5}.
void GetFreeLevelParams(FreeLevelParams* out, int32_t freeLevel) {
  if (freeLevel < 0) {
    *out = {0, 4};
  } else if (freeLevel > 9) {
    *out = {15, 5};
  } else {
    *out = {std::min(kFreeCpuLevels[freeLevel], 15), freeLevel <= 4 ? 4 : 5};
  }
}

int32_t RunStageCount(int32_t mode) {
  if (!IsStageRun(mode)) return 0;
  // Tested after the mode check, so the flag cannot give a demo or versus game a stage count.
  if (g_OneStageFlag != 0) return 1;
  switch (mode) {
    case kModeFiveStage: return 5;
    case kModeFree: return FreeModeStages();
    default: return 10;
  }
}

int32_t FreeModeStages() {
  // The comparison is unsigned, so a very large stored value is capped at kRecordStages and cannot
  // turn negative in the cast. A stored 0 passes through as 0.
  return static_cast<int32_t>(std::min<uint32_t>(g_OperatorSettings.words[kSetFreeModeStages], kRecordStages));
}

CharacterList DemoCharacterList() {
  CharacterList list{};
  auto add = [&list](int32_t id) {
    // Ids beyond the capacity of the array are dropped without notice, which keeps count a valid
    // bound for the random draw in SetupField.
    if (list.count < static_cast<int32_t>(std::size(list.ids))) list.ids[list.count++] = id;
  };
  for (int32_t c = 0; c < kDemoCharacters; ++c) add(c);
  // A negative g_UnlockLastRow adds no rows; one past the table stops at kUnlockRows.
  for (int row = 0; row <= g_UnlockLastRow && row < kUnlockRows; ++row) {
    for (int32_t id : g_CharacterUnlockRows[row]) {
      // A negative id ends its row early, so shorter rows must be filled up with negative values
      // at the end.
      if (id < 0) break;
      add(id);
    }
  }
  return list;
}

// The order matters. The colour count has to be settled before FillRings, which uses it as the
// bound of its draws, and the fields are set up before that because FillRings also reads field 1's
// colourLevel. The demo list is built once and shared by both fields.
void SetupPlayFields() {
  const CharacterList demoCharacters = DemoCharacterList();
  for (int32_t f = 0; f < 2; ++f) SetupField(f, demoCharacters);

  if (g_GameMode == kModeUltra) {
    g_ColourCount = 5;
  } else if (g_GameMode == kModeFree) {
    FreeLevelParams params{};
    GetFreeLevelParams(&params, g_FreeLevel);
    g_ColourCount = params.colours;
  } else {
    g_ColourCount = 4;
  }
  FillRings();
  LoadStageSkin();
  for (int32_t f = 0; f < 2; ++f) {
    PlayField& field = g_PlayFields[f];
    SetFieldState(field, kFieldInitial);
    SetAnimState(field, kAnimBeforePlay);
  }
  ClearBalanceGauge();
  if (IsStageRun(g_GameMode)) {
    // Set after ClearBalanceGauge, so that the starting level of a stage run is what remains;
    // versus and demo games keep the cleared gauge.
    g_PlayBlock.balance.level = -10;
    SetBalanceLightsOn();
  }
}
