// The join-in transition, the versus start and the carry-over area; see join_in.h.
#include "game/join_in.h"

#include <algorithm>

#include "cabinet/operator_settings.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/game_reset.h"
#include "game/phase.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "netclient/net_session.h"
#include "netclient/player_data_block.h"
#include "platform/gfx/gfx.h"

// Plays the join-in transition, turns the running one-player game into a versus at the select, and
// keeps a run's data while the play block is reset. DrawJoinInTransition is called once per frame;
// it counts frames in g_JoinInProgress, draws over the captured picture, and on its last frame
// frees that picture and calls StartVersusAfterJoinIn. That function rewrites the phase, title and
// mode globals and wipes the joining side. The wipe also covers g_RunCarryArea, the area the save
// and restore functions at the end work with, so that a later restore cannot bring the side's old
// record back.
JoinInProgress g_JoinInProgress;
std::unique_ptr<plat::gfx::Texture> g_JoinCaptureTexture;
RunCarryArea g_RunCarryArea;

// =================================================================================
// The transition
// =================================================================================

namespace {

constexpr int32_t kSeBlast = 31;
constexpr int32_t kBlastFrame = 22;
constexpr int32_t kZoomFrames = 20;
constexpr int32_t kFadeFrom = 80;
constexpr float kFadeFrames = 30.0f;
constexpr int kRedBandImage = 18;
constexpr int kChallengerImage = 19;

int32_t ClampAlpha(float value) { return std::clamp(static_cast<int32_t>(value), 0, 255); }
uint32_t WhiteWithAlpha(int32_t alpha) { return MakeColorHsva(0.0f, 0.0f, 1.0f, static_cast<float>(alpha) / 255.0f); }

void DrawTransition(plat::gfx::Device& device, int32_t frames, float t) {
  const Vec2 centre(640.0f, 360.0f);
  if (g_JoinCaptureTexture != nullptr) {
    const Vec2 picture(static_cast<float>(plat::gfx::kPictureWidth), static_cast<float>(plat::gfx::kPictureHeight));
    // The captured picture darkens as the zoom runs, from nearly full alpha to 128 when t reaches
    // 1.
    DrawSprite(&device, g_JoinCaptureTexture.get(), picture, centre, Vec2(1.0f, 1.0f),
               WhiteWithAlpha(255 - ClampAlpha(t * 127.0f)), false, false);
  }
  Vec2 size;
  // The band grows from 0.2 to 1.5 in height, and its alpha follows the height: at 1.5 it is 1.5 *
  // 107 + 20, cut to 180.
  const float band = 1.3f * t + 0.2f;
  GetImageSize(&size, kRedBandImage);
  DrawSprite(&device, ImageTexture(kRedBandImage), size, centre, Vec2(160.0f, band),
             WhiteWithAlpha(ClampAlpha(band * 107.0f + 20.0f)), false, false);
  // For two frames from the blast the image jumps to 1.25 times its size, then falls back to 1,
  // since t is already 1 by then.
  const float scale = frames == kBlastFrame || frames == kBlastFrame + 1 ? 1.25f : t;
  GetImageSize(&size, kChallengerImage);
  DrawSpriteRotated(&device, ImageTexture(kChallengerImage), size, centre, -353.0f * t, Vec2(scale, scale),
                    Vec2(0.5f, 0.5f), 0xFFFFFFFFu, false, true);
  // Drawn last so that it covers everything. Frame 81 gives alpha 8 and frame 110 gives 255; the
  // clamp holds 255 on frame 111, so the scene changes under full black.
  if (frames > kFadeFrom) {
    const int32_t alpha = ClampAlpha(static_cast<float>(frames - kFadeFrom) / kFadeFrames * 255.0f);
    VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1279.0f, 719.0f},
                          MakeColorHsva(0.0f, 0.0f, 0.0f, static_cast<float>(alpha) / 255.0f), false);
  }
}

}  // namespace

void DrawJoinInTransition(plat::gfx::Device& device) {
  JoinInProgress& j = g_JoinInProgress;
  j.joinMs += g_FrameTime.deltaMs;
  ++j.joinFrames;
  // The motion follows the frame count and not joinMs: frame 10 gives 0.5, and from frame 20 on t
  // stays at 1.
  const float t = j.joinFrames < kZoomFrames + 1 ? static_cast<float>(j.joinFrames) / kZoomFrames : 1.0f;
  // An equality test, so the sound starts once.
  if (j.joinFrames == kBlastFrame) PlaySe(kSeBlast);
  DrawTransition(device, j.joinFrames, t);
  // Tested after drawing, so frame 111 is still shown. The texture may be freed only now, because
  // DrawTransition has just used it.
  if (j.joinFrames > kJoinInFrames - 1) {
    g_JoinCaptureTexture.reset();
    StartVersusAfterJoinIn();
  }
}

// =================================================================================
// The versus start
// =================================================================================

namespace {

constexpr int32_t kSeNewGame = 44;
constexpr int32_t kBgmSelect = 51;
constexpr float kSelectTimerMs = 20000.0f;
constexpr int32_t kSelectFrames = 3100;

// The title's frame counters; the select's float timer is set apart.
void ClearTitleTimers() {
  TitleScene& t = g_TitleScene;
  t.stateFrames = 0;
  for (int32_t& idle : t.sideIdleFrames) idle = 0;
  t.allDecidedFrames = 0;
}

// The card's last character, where the side's list has it; else the list's first.
int32_t CursorForLastCharacter(int side) {
  const int32_t character = static_cast<int32_t>(g_PlayerDataBlocks[side].GetValue(kCounterLastCharacter));
  const std::vector<int32_t>& list = g_CharacterLists[side];
  const auto found = std::find(list.begin(), list.end(), character);
  return found != list.end() ? static_cast<int32_t>(found - list.begin()) : 0;
}

void SideTakesCursorCharacter(int side) {
  const std::vector<int32_t>& list = g_CharacterLists[side];
  const int32_t cursor = g_TitleScene.characterCursor[side];
  // With an empty list, or a cursor outside it, the side keeps the character it had.
  if (cursor < 0 || cursor >= static_cast<int32_t>(list.size())) return;
  const int32_t character = list[static_cast<size_t>(cursor)];
  g_PlayFields[side].characterId = character;
  g_SidePlayRecords[side].characterId = character;
}

// The player who joined starts from nothing: no card data, no field, no records, also
// none saved for a later restore.
void WipeJoiningSide(int32_t side) {
  std::fill(std::begin(g_PlayerDataBlocks[side].bytes), std::end(g_PlayerDataBlocks[side].bytes), uint8_t{0});
  // Assigning a fresh PlayField also clears its side number, which the next line has to put back.
  g_PlayFields[side] = PlayField{};
  g_PlayFields[side].side = side;  // the slot keeps its number
  g_FieldScenes[side] = FieldScene{};
  g_SidePlayRecords[side] = SidePlayRecord{};
  g_RunCarryArea.sides[side] = SidePlayRecord{};
}

}  // namespace

// Several steps depend on their order: the old mode is stored before it is overwritten, the
// joining side is wiped before characters are assigned, and the credit is counted before the
// settings are saved.
void StartVersusAfterJoinIn() {
  PlaySe(kSeNewGame);
  g_GamePhase = kPhaseTitle;
  ClearSelectPart();
  g_TitleScene.stepMs = kSelectTimerMs;
  for (int side = 0; side < 2; ++side) g_TitleScene.characterCursor[side] = CursorForLastCharacter(side);
  ClearTitleTimers();
  g_TitleState = kTitleSelect;
  g_TitleScene.modeFramesLeft = kSelectFrames;
  g_TitleScene.modeIdleFrames = 0;
  // Has to come before g_GameMode changes, or the mode to return to would be versus itself.
  g_ReturnGameMode = g_GameMode;
  g_GameMode = kModeVersus;
  g_VsRoundCounter = 0;
  BuildSelectLists();
  g_VsRoundsToWin = static_cast<int32_t>(g_OperatorSettings.words[kSetVsRoundMatch]);
  g_PlayState = kPlayStateSetup;
  // The joiner is the side that g_HumanSide does not name: 0 gives 1, and any other value gives 0.
  const int32_t joiner = g_HumanSide == 0 ? 1 : 0;
  // Must run before the characters are assigned below, because it clears both characterId fields
  // of that side.
  WipeJoiningSide(joiner);
  // The select draws each side's record and writes it to the card when the side decides,
  // but starts the game with the cursor's character: both must name the same one, as a
  // cursor move would leave them.
  for (int side = 0; side < 2; ++side) SideTakesCursorCharacter(side);
  g_NetSession.BeginIncome(joiner, joiner);
  CountPlayCredit();
  // A failed write keeps the count in memory for the next save.
  SaveSettingsFile();
  PlayBgm(kBgmSelect);
}

// =================================================================================
// The carry-over area
// =================================================================================

void SaveRunCarry(int32_t slot) {
  // The globals are copied whatever the slot is, so the loops below copy them once per slot, with
  // the same result each time.
  g_RunCarryArea.globals = g_PlayBlock.globals.run;
  if (slot >= 0 && slot < kPlayFieldSlots) g_RunCarryArea.sides[slot] = g_SidePlayRecords[slot];
}

// Overwrites the live values with what the area holds at that moment. It needs an earlier save of
// the same slot, or the side gets an older or empty record.
void RestoreRunCarry(int32_t slot) {
  g_PlayBlock.globals.run = g_RunCarryArea.globals;
  if (slot >= 0 && slot < kPlayFieldSlots) g_SidePlayRecords[slot] = g_RunCarryArea.sides[slot];
}

void CarryRunOverReset() {
  // Every slot is saved before the reset. Doing save, reset and restore slot by slot would save
  // later slots after they had been cleared.
  for (int32_t slot = 0; slot < kPlayFieldSlots; ++slot) SaveRunCarry(slot);
  ResetGameData(kResetBetweenStages);
  for (int32_t slot = 0; slot < kPlayFieldSlots; ++slot) RestoreRunCarry(slot);
}

void ClearPlayBlockKeepingRun() {
  for (int32_t slot = 0; slot < kPlayFieldSlots; ++slot) SaveRunCarry(slot);
  ClearPlayBlock();
  for (int32_t slot = 0; slot < kPlayFieldSlots; ++slot) RestoreRunCarry(slot);
}
