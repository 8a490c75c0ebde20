// The play-state block, the frame of play and the play state machine's update; see
// play_state.h.
#include "game/play_state.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/font.h"
#include "engine/sound.h"
#include "game/balance_meter.h"
#include "game/rules/chain.h"
#include "game/rules/field_pools.h"
#include "game/game_setup.h"
#include "game/rules/korvasel_effects.h"
#include "game/rules/matching.h"
#include "game/rules/obstacles.h"
#include "game/phase.h"
#include "game/profile_screens.h"
#include "game/ready_intro.h"
#include "game/round_end.h"
#include "game/run_tallies.h"
#include "game/rules/score.h"
#include "game/title_scene.h"
#include "game/rules/triplet.h"
#include "netclient/player_data_block.h"
#include "platform/gfx/gfx.h"

// Holds the one block of play state and advances it once per update. UpdatePlayScene dispatches on
// g_PlayState: the set-up prepares the fields and the song caption, then picks the state to
// follow; play steps the rules of two fields and the balance meter; the round end runs only the
// show and the lights. States without a case here change nothing in the update beyond the frame
// count. The references below alias members of the block, so ClearPlayBlock resets what they read
// while they stay bound.
PlayBlock g_PlayBlock;

int32_t& g_PlayState = g_PlayBlock.globals.playState;
int32_t& g_PlayStateFrames = g_PlayBlock.globals.playStateFrames;
int32_t& g_GameMode = g_PlayBlock.globals.run.gameMode;
int32_t& g_ColourCount = g_PlayBlock.globals.run.colourCount;
int32_t& g_ReturnGameMode = g_PlayBlock.globals.run.returnGameMode;
int32_t& g_StageIndex = g_PlayBlock.globals.run.stageIndex;
int32_t& g_FreeStageIndex = g_PlayBlock.globals.run.freeStageIndex;
int32_t& g_StageContinues = g_PlayBlock.globals.run.stageContinues;
int32_t& g_RoundEndCountdown = g_PlayBlock.globals.run.roundEndCountdown;
int32_t& g_VsRoundCounter = g_PlayBlock.globals.run.vsRoundCounter;
int32_t& g_VsRoundsToWin = g_PlayBlock.globals.run.vsRoundsToWin;
int32_t& g_FreeLevel = g_PlayBlock.globals.run.freeLevel;
PlayField (&g_PlayFields)[kPlayFieldSlots] = g_PlayBlock.fields;
SidePlayRecord (&g_SidePlayRecords)[kPlayFieldSlots] = g_PlayBlock.sides;
BeatDisplayCycle& g_BeatDisplay = g_PlayBlock.beatDisplay;
FieldScene (&g_FieldScenes)[kPlayFieldSlots] = g_PlayBlock.fieldScenes;

// The fields and the scenes are parallel arrays, so the field's address gives the slot:
// &g_PlayFields[2] yields g_FieldScenes[2]. Pass the array element itself, by reference; a local
// copy of a PlayField has no slot.
FieldScene& SceneOf(PlayField& field) {
  const std::ptrdiff_t slot = &field - g_PlayFields;
  if (slot < 0 || slot >= kPlayFieldSlots) {
    std::fprintf(stderr, "SceneOf: a field outside g_PlayFields has no scene record\n");
    std::abort();
  }
  return g_FieldScenes[slot];
}
// The cast only lets both overloads share the slot check; nothing is written through it, and the
// result is const again.
const FieldScene& SceneOf(const PlayField& field) { return SceneOf(const_cast<PlayField&>(field)); }

int32_t g_HumanSide = 0;
std::unique_ptr<plat::gfx::Texture> g_SongCaptionTexture;

namespace {

constexpr int kPlayedFields = 2;

void UpdateField(PlayField& field) {
  UpdateBeatLane(field);
  UpdateLandingBump(field);
  UpdateTriplet(field);
  UpdateChain(field);
  UpdateCellIdle(field);
  // UpdateBreakingObstacles stands on the left of the && so that it runs every frame. The landing
  // is evaluated only when it returns true and the field is in the control state.
  if (UpdateBreakingObstacles(field) && field.fieldState == kFieldControl) EvaluateAfterLanding(field);
  UpdateFallingJewels(field);
  UpdateEraseEffects(field);
  UpdateGatherEffects(field);
  UpdateGroupLabels(field);
  UpdateAttack(field);
  UpdateObstacleDrop(field);
  // The drop trails, the one pool left, age in their drawing.
  RollUpScore(field);
  UpdateRoundEnd(field);
  CheckDefeat(field);
  PlayFieldSounds(field);
}

}  // namespace

void UpdateFrameOfPlay() {
  UpdateBeatDisplay();
  // A round lost in field 0 changes g_PlayState at once through the rule hooks, but the loop does
  // not look at it: field 1 and the balance meter still complete this frame, and the round-end
  // update begins with the next one.
  for (int f = 0; f < kPlayedFields; ++f) UpdateField(g_PlayFields[f]);
  UpdateBalanceGauge();
  StepBalanceLights();
}

void ClearPlayBlock() {
  // Zeroed in place: the block holds the four play fields, megabytes that a
  // value-initialised temporary would put on the stack.
  std::memset(static_cast<void*>(&g_PlayBlock), 0, sizeof g_PlayBlock);
  // The clear leaves every side at 0, and the rule handlers index g_SidePlayRecords by field.side,
  // so without this all fields would book to side 0.
  for (int k = 0; k < kPlayFieldSlots; ++k) g_PlayFields[k].side = k;
}

// =================================================================================
// The song caption
// =================================================================================

namespace {

constexpr int kCaptionFont = 19;
constexpr int kCaptionChars = 128;

// "title / artist", cut to the buffer.
void FormatCaption(char16_t (&out)[kCaptionChars], const CueTableRow& row) {
  int n = 0;
  auto append = [&](const char16_t* text) {
    // All three appends share n, and one place is kept for the terminator, so at most 127
    // characters are written. A null text adds nothing.
    for (; text != nullptr && *text != u'\0' && n < kCaptionChars - 1; ++text) out[n++] = *text;
  };
  append(row.title);
  append(u" / ");
  append(row.label);
  out[n] = u'\0';
}

// The smallest power of two 2^i, i >= 1, not below the size.
int PowerOfTwoAtLeast(float size) {
  // A width of 300 gives 512, 512 stays 512, and 0 gives 2. The doubling ends at 16384 whatever
  // the size.
  int p = 2;
  while (static_cast<float>(p) < size && p < (1 << 14)) p *= 2;
  return p;
}

}  // namespace

void MakeSongCaption() {
  // Released first, so that each early return below leaves no caption rather than the previous
  // song's.
  g_SongCaptionTexture.reset();
  const int32_t row = GetSongForStage(g_GameMode, g_StageIndex);
  if (row < 0 || row >= kBgmCueCount) return;
  char16_t text[kCaptionChars];
  FormatCaption(text, g_BgmCueTable[row]);
  const Vec2 scale(0.4f, 0.5f);
  Vec2 measured;
  MeasureText(&measured, kCaptionFont, text, scale);
  SongCaptionSize& size = g_PlayBlock.globals.run.songCaption;
  // Stored before the device is asked for, so the sizes are set even when no texture can be made.
  size = {measured.x, measured.y, static_cast<float>(PowerOfTwoAtLeast(measured.x)),
          static_cast<float>(PowerOfTwoAtLeast(measured.y))};
  plat::gfx::Device* device = plat::gfx::SharedDevice();
  if (device == nullptr) return;
  std::unique_ptr<plat::gfx::Texture> texture =
      device->CreateRenderTarget(static_cast<int>(size.textureWidth), static_cast<int>(size.textureHeight));
  // The set-up runs in the frame update, outside the frame's drawing, where drawing goes
  // to the back buffer: that is the target to go back to.
  if (texture == nullptr || !device->SetRenderTarget(texture.get())) return;
  // White with zero alpha: filtering at the glyph edges then blends towards white and leaves no
  // dark fringe.
  device->Clear(0x00FFFFFF);
  DrawText(device, kCaptionFont, text, Vec2(size.textureWidth * 0.5f, size.textureHeight * 0.5f), scale,
           Vec2(0.0f, 0.0f), false, 0xFFFFFFFF, 4, false);
  device->SetRenderTarget(nullptr);
  g_SongCaptionTexture = std::move(texture);
}

// =================================================================================
// The update
// =================================================================================

namespace {

void EnterIntro(int32_t nextState) {
  g_PlayBlock.intro = IntroBlock{};
  // Written after the reset, which would clear it. Callers zero g_PlayStateFrames themselves.
  g_PlayBlock.intro.introNextState = nextState;
  g_PlayState = kPlayStateIntro;
}

// The run is over: the mode's cleared flag on the human's card, the tallies, the results.
void FinishRun() {
  if (g_GameMode != kModeFree && g_HumanSide >= 0 && g_HumanSide <= 1) {
    // Modes 9, 10 and 11 map to flags 0, 1 and 2.
    g_PlayerDataBlocks[g_HumanSide].MarkRunCleared(g_GameMode - kModeFiveStage);
  }
  TallyRun(g_HumanSide);
  g_PlayState = kPlayStateResults;
}

// After the set-up: the introduction, the ready count-down or, when the run is over,
// the stage results.
void ChooseAfterSetup() {
  switch (g_GameMode) {
    case kModeAttractDemo: EnterReadyCountdown(); return;
    case kModeVersus:
      g_PlayStateFrames = 0;
      // Only the first round of a versus gets the introduction and the profiles.
      if (g_VsRoundCounter == 0) {
        EnterIntro(kPlayStateVersusProfile);
      } else {
        EnterReadyCountdown();
      }
      return;
    case kModeFiveStage:
    case kModeTenStage:
    case kModeUltra:
    case kModeFree: break;
    default: return;
  }
  // A stage retried after a continue goes straight to the count-down, without a new introduction.
  if (g_StageContinues != 0) {
    EnterReadyCountdown();
    return;
  }
  g_PlayBlock.banner = StageBanner{};
  g_PlayStateFrames = 0;
  const int32_t count = RunStageCount(g_GameMode);
  if (g_GameMode == kModeFree) {
    // The free run counts its own index, skips the introduction and the profile, and ends without
    // a cleared flag.
    if (g_FreeStageIndex < count) {
      EnterReadyCountdown();
    } else {
      TallyRun(g_HumanSide);
      g_PlayState = kPlayStateResults;
    }
    return;
  }
  // With a count of 5, indexes 0 to 4 are played and 5 ends the run.
  if (g_StageIndex < count) {
    EnterIntro(kPlayStateProfile);
    g_ProfileScreen = ProfileScreen{};
  } else {
    FinishRun();
  }
}

void UpdateRoundEndState() {
  UpdateBeatDisplay();
  for (int f = 0; f < kPlayedFields; ++f) UpdateRoundEnd(g_PlayFields[f]);
  const int32_t human = std::clamp(g_HumanSide, 0, 1);
  // The range test comes first and guards the index. Anything but a booked win, including a round
  // still at 0 or a counter out of range, lights the meter as lost.
  const bool won = g_VsRoundCounter >= 0 && g_VsRoundCounter < kRecordRounds &&
                   g_SidePlayRecords[human].roundResult[g_VsRoundCounter] == 1;
  if (won) {
    SetBalanceWon();
  } else {
    SetBalanceLost();
  }
  StepBalanceLights();
}

}  // namespace

void UpdatePlayScene() {
  ++g_PlayStateFrames;
  if (g_GameMode == kModeNone) return;
  // Asked in the demo only. When it returns true the update stops here, so the demo's state is not
  // stepped any further.
  if (g_GameMode == kModeAttractDemo && StartGameFromTitle()) return;
  switch (g_PlayState) {
    case kPlayStateSetup:
      // Every way into play passes here: from now on the rules report to this scene.
      HookPlaySceneToRules();
      SetupPlayFields();
      MakeSongCaption();
      // Comes last because it moves g_PlayState on from the set-up, which would otherwise run
      // again at the next update.
      ChooseAfterSetup();
      break;
    case kPlayStatePlay: UpdateFrameOfPlay(); break;
    case kPlayStateRoundEnd: UpdateRoundEndState(); break;
    default: break;
  }
}
