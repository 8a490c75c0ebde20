// The mode select (title state 5) and the character and song select (title state 6):
// their update, once per frame from UpdateTitleScene. The drawing is select_drawing.cpp.
//
//   Mode select: cursor, decision, the middle panel's turn
//   Character and song select: roulette, per-side card entry, decisions and moves
//   Completion and the game's start
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cabinet/operator_settings.h"
#include "engine/buttons.h"
#include "engine/game_data.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "game/game_links.h"
#include "game/game_setup.h"
#include "game/join_in.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/round_end.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "netclient/live_task.h"
#include "netclient/net_session.h"
#include "netclient/player_data_block.h"

// Carries the player from the mode choice to the start of play, one step per frame.
// UpdateModeAndSongSelect picks the handler by g_TitleState; DecideMode then moves on to the
// character and song select or, after a battle, to the song step or straight to play. UpdateSelect
// runs each participating side until its decision, waits, and lets AdvanceStep go from characters
// to song to start, where StartSelectedGame hands over to the play phase. g_TitleScene holds the
// cursors, counters and decided flags between frames.
const int32_t g_SelectStepLimitsMs[3] = {91000, 61000, 0};

namespace {

constexpr int32_t kSeMove = 43;
constexpr int32_t kSeDecide = 42;
constexpr int32_t kSeFlip = 28;
constexpr int32_t kSeRoulette = 22;
constexpr int32_t kLiveIncomeStart = 6;
constexpr int32_t kInputFrames = 30;  // inputs count from a state's 30th frame
constexpr int32_t kAllDecidedFrames = 120;
constexpr int kCardIdChars = 16;
constexpr int kEventTextChars = 64;

const ButtonState& Button(int side, int entry) { return g_PlayerButtons[side].entries[entry]; }
bool Pressed(int side, int entry) { return Button(side, entry).pressed != 0; }
bool PressedOrRepeat(int side, int entry) { return Pressed(side, entry) || Button(side, entry).repeat != 0; }

bool IsStageRunMode(int32_t mode) { return mode == kModeFiveStage || mode == kModeTenStage || mode == kModeUltra; }
bool IsOnePlayerMode(int32_t mode) { return IsStageRunMode(mode) || mode == kModeFree; }

// A cursor outside the list falls back to the first entry and an empty list to 0, so the game's
// start gets an id in either case.
int32_t ListEntry(const std::vector<int32_t>& list, int32_t cursor) {
  if (cursor < 0 || static_cast<size_t>(cursor) >= list.size()) return list.empty() ? 0 : list.front();
  return list[static_cast<size_t>(cursor)];
}

// =================================================================================
// Mode select
// =================================================================================

void StepPanelFlip() {
  TitleScene& t = g_TitleScene;
  const int32_t human = std::clamp(g_HumanSide, 0, 1);
  const bool downHeld = Button(human, kButtonDown).held != 0;
  // True only when the wanted face differs from the one last turned to, so holding Down starts one
  // flip and releasing it starts the flip back. A flip begun during another restarts the count at
  // frame 0.
  if (t.modeCursor[human] == 1 && (g_ModePanelFreeShown == 0) == downHeld) {
    PlaySe(kSeFlip);
    t.flipFace = g_ModePanelFreeShown;  // the face turned away from
    g_ModePanelFreeShown = downHeld ? 1 : 0;
    t.flipRunning = 1;
    t.flipFrame = 0;
  }
  if (t.flipRunning == 0) return;
  ++t.flipFrame;
  if (t.flipFrame >= 8) {
    t.flipRunning = 0;
  } else if (t.flipFrame <= 3) {
    // The scale falls through 0.75, 0.5 and 0.25, is 0 at frame 4 where the face is swapped
    // unseen, then grows to 0.75 at frame 7; frame 8 ends the flip.
    t.flipScale = 1.0f - 0.25f * static_cast<float>(t.flipFrame);
  } else {
    if (t.flipFrame == 4) t.flipFace = 1 - t.flipFace;
    t.flipScale = 0.25f * static_cast<float>(t.flipFrame - 4);
  }
}

void DecideMode(int32_t human) {
  TitleScene& t = g_TitleScene;
  PlaySe(kSeDecide);
  switch (t.modeCursor[human]) {
    case 0: g_GameMode = kModeFiveStage; break;
    // Reads the button itself and not the panel's face, so a flip still running doesn't affect the
    // choice.
    case 1: g_GameMode = Button(human, kButtonDown).held != 0 ? kModeFree : kModeTenStage; break;
    default: g_GameMode = kModeUltra; break;
  }
  g_PlayState = kPlayStateSetup;
  // With reselectAfterBattle set the character step is skipped: free mode goes back to the song
  // step, and the other modes enter the play phase at once.
  if (t.reselectAfterBattle == 0) {
    BuildSelectLists();
    g_NetSession.BeginIncome(human, human);
    t.stepMs = 0.0f;
    t.stateFrames = 0;
    for (int32_t& idle : t.sideIdleFrames) idle = 0;
    g_TitleState = kTitleSelect;
  } else if (g_GameMode == kModeFree) {
    ReturnToSongStep(g_HumanSide, 0, 0);
  } else {
    g_GamePhase = kPhasePlay;
  }
}

void UpdateModeSelect() {
  TitleScene& t = g_TitleScene;
  const int32_t human = std::clamp(g_HumanSide, 0, 1);
  --t.modeFramesLeft;
  ++t.modeIdleFrames;
  if (t.stateFrames <= kInputFrames) return;
  int32_t& cursor = t.modeCursor[human];
  if (Pressed(human, kButtonRight)) {
    PlaySe(kSeMove);
    t.modeIdleFrames = 0;
    cursor = (cursor + 1) % 3;
  } else if (Pressed(human, kButtonLeft)) {
    PlaySe(kSeMove);
    t.modeIdleFrames = 0;
    // Adding 2 modulo 3 steps left without a negative remainder: cursor 0 becomes 2.
    cursor = (cursor + 2) % 3;
  } else if (Pressed(human, kButton1) || t.modeFramesLeft <= 0) {
    DecideMode(human);
    if (g_TitleState != kTitleModeSelect || g_GamePhase != kPhaseTitle) return;
  }
  StepPanelFlip();
}

// =================================================================================
// Character and song select
// =================================================================================

// One roulette frame: a switch when due; true while it still runs.
void StepRoulette() {
  TitleScene& t = g_TitleScene;
  if (t.stepFrames < t.rouletteNextFrame) return;
  t.rouletteSide = 1 - t.rouletteSide;
  PlaySePan(kSeRoulette, static_cast<float>(t.rouletteSide) - 0.5f);
  ++t.rouletteSwitches;
  // The gaps grow by a factor of about 1.2 per switch: 7 frames after the second, 30 after the
  // tenth.
  t.rouletteNextFrame += static_cast<int32_t>(std::floor(std::pow(1.2, t.rouletteSwitches) * 5.0));
  // The winning side is fixed before the roulette runs; as the sides alternate, reaching the
  // target on the wrong side costs just one more switch.
  if (t.rouletteSwitches >= t.rouletteSwitchTarget && t.rouletteSide == g_PlayBlock.globals.run.firstSongSide) {
    t.rouletteRunning = 0;
    t.rouletteDoneFrames = 0;
    PlaySePan(kSeDecide, static_cast<float>(t.rouletteSide) - 0.5f);
  }
}

void Decide(int side) {
  TitleScene& t = g_TitleScene;
  PlaySePan(kSeDecide, static_cast<float>(side) - 0.5f);
  t.decided[side] = 1;
  if (t.selectStep == kSelectStepCharacters) {
    g_PlayerDataBlocks[side].SetValue(kCounterLastCharacter, g_SidePlayRecords[side].characterId);
  }
  t.sideIdleFrames[side] = 0;
}

void MoveCursor(int side, bool up) {
  TitleScene& t = g_TitleScene;
  const bool characters = t.selectStep == kSelectStepCharacters;
  const std::vector<int32_t>& list = characters ? g_CharacterLists[side] : g_SongList;
  const auto n = static_cast<int32_t>(list.size());
  if (n == 0) return;
  PlaySe(kSeMove);
  int32_t& cursor = characters ? t.characterCursor[side] : t.songCursor[side];
  // Wraps at both ends; n is added before the remainder so that up from 0 gives n − 1, which is 12
  // in a list of 13.
  cursor = up ? (cursor - 1 + n) % n : (cursor + 1) % n;
  t.moveUp[side] = up ? 1 : 0;
  // Locks this side in UpdateSide until the drawing has finished the slide.
  t.moving[side] = 1;
  if (characters) {
    const int32_t character = list[static_cast<size_t>(cursor)];
    g_PlayFields[side].characterId = character;
    g_SidePlayRecords[side].characterId = character;
  } else {
    PlayBgm(GetSongForStage(g_GameMode, list[static_cast<size_t>(cursor)]));
  }
  t.sideIdleFrames[side] = 0;
}

void ChangeFreeLevel(int side) {
  int32_t level = g_FreeLevel;
  if (PressedOrRepeat(side, kButtonLeft)) {
    level = std::max(0, level - 1);
  } else if (PressedOrRepeat(side, kButtonRight)) {
    level = std::min(9, level + 1);
  }
  if (level == g_FreeLevel) return;
  g_FreeLevel = level;
  PlaySe(kSeMove);
}

void UpdateSide(int side) {
  TitleScene& t = g_TitleScene;
  // Until the side's entry is done it gets no select input, and the time limit can't decide for it
  // either, so the character step of a versus waits for both entries.
  if (g_SidePlayRecords[side].entryDone == 0) {
    g_NetSession.RunEntry(side, side);
    return;
  }
  // These tests come before the time limit, so a timeout also waits for a running slide and for
  // the first 30 frames of the step.
  if (t.decided[side] != 0 || t.moving[side] != 0 || t.stepFrames < kInputFrames) return;
  const int32_t limit = g_SelectStepLimitsMs[std::clamp(t.selectStep, 0, 2)];
  if (Pressed(side, kButton1) || t.stepMs > static_cast<float>(limit)) {
    Decide(side);
  } else if (PressedOrRepeat(side, kButtonUp)) {
    MoveCursor(side, true);
  } else if (PressedOrRepeat(side, kButtonDown)) {
    MoveCursor(side, false);
  } else if (g_GameMode == kModeFree) {
    ChangeFreeLevel(side);
  }
}

// =================================================================================
// Completion and the game's start
// =================================================================================

// Live request 6 of an EVENT MODE versus: player 0's card id as the extra text, and
// "EVENT:" with player 1's. The ids are taken by length (at most 16 characters).
void PushEventIncome() {
  GAMEBRIMO_CLiveTask* live = GetGameLinks().liveTask;
  if (live == nullptr) return;
  const GameData& data = GetGameData();
  const char* extra = nullptr;
  char id0[kCardIdChars + 1] = {};
  if (data.players[0].hasCard != 0) {
    const char* id = live->GetZOPManager(0)->GetCardId();
    std::memcpy(id0, id, strnlen(id, kCardIdChars));
    extra = id0;
  }
  char text[kEventTextChars];
  if (data.players[1].hasCard != 0) {
    const char* id = live->GetZOPManager(1)->GetCardId();
    std::snprintf(text, sizeof text, "EVENT:%.*s", static_cast<int>(strnlen(id, kCardIdChars)), id);
  } else {
    std::snprintf(text, sizeof text, "EVENT:");
  }
  live->PushTextRequest(kLiveIncomeStart, 7, 0, extra, text);
}

void StartSelectedGame() {
  TitleScene& t = g_TitleScene;
  StopBgm();
  const bool keepsPlayState = g_GameMode == kModeFree && g_FreeStageIndex != 0;
  if (!keepsPlayState) {
    g_RunCarryArea = RunCarryArea{};
    // SongChooser below still reads run.firstSongSide from the play block, so the run part has to
    // survive this clearing.
    ClearPlayBlockKeepingRun();
  }
  if (g_GameMode == kModeVersus) {
    if (t.keepCharacters == 0) {
      for (int side = 0; side < 2; ++side) {
        g_SidePlayRecords[side].roundWins = 0;
        g_SidePlayRecords[side].roundLosses = 0;
        g_SidePlayRecords[side].characterId = ListEntry(g_CharacterLists[side], t.characterCursor[side]);
      }
    }
    g_StageIndex = ListEntry(g_SongList, t.songCursor[SongChooser()]);
    if (g_OperatorSettings.words[kSetCoinSetting] == kCoinEventMode && g_VsRoundCounter == 0) PushEventIncome();
  } else {
    // In versus and free mode the stage index holds the chosen song's number; a stage run begins
    // at 0.
    g_StageIndex = g_GameMode == kModeFree ? ListEntry(g_SongList, t.songCursor[SongChooser()]) : 0;
  }
  g_PlayState = kPlayStateSetup;
  g_GamePhase = kPhasePlay;
}

// The step after an all-decided wait; false when the update ends for this frame.
bool AdvanceStep() {
  TitleScene& t = g_TitleScene;
  t.stateFrames = 0;
  t.stepMs = 0.0f;
  for (int32_t& idle : t.sideIdleFrames) idle = 0;
  t.allDecided = 0;
  std::memset(t.decided, 0, sizeof t.decided);
  // Stage runs have no song choice and go from characters directly to the start; returning true
  // lets UpdateSelect start the game in this same frame.
  if (IsStageRunMode(g_GameMode) || t.selectStep != kSelectStepCharacters) {
    t.selectStep = kSelectStepStart;
    return true;
  }
  t.stepFrames = 0;
  t.selectStep = kSelectStepSong;
  int32_t& firstChooser = g_PlayBlock.globals.run.firstSongSide;
  if (g_GameMode == kModeFree) {
    const int32_t human = std::clamp(g_HumanSide, 0, 1);
    firstChooser = human;
    // A list position, not a song number; the music has to be started here because MoveCursor
    // plays it only on a move.
    t.songCursor[human] = RandomInt(static_cast<int32_t>(g_SongList.size()));
    PlayBgm(GetSongForStage(g_GameMode, ListEntry(g_SongList, t.songCursor[human])));
  } else if (g_VsRoundCounter == 0) {
    t.rouletteRunning = 1;
    // The winner is drawn here and the roulette only shows it; the target lies between 10 and 15
    // switches.
    firstChooser = RandomInt(2);
    t.rouletteSwitchTarget = 10 + RandomInt(6);
  } else {
    return false;
  }
  return true;
}

void UpdateSelect() {
  TitleScene& t = g_TitleScene;
  ++t.stepFrames;
  // stepFrames has already been counted, but input, card entry and completion stand still while
  // the name entry is open.
  if (t.nameEntryOpen != 0) return;
  if (t.selectStep == kSelectStepSong && t.rouletteRunning != 0) {
    StepRoulette();
    return;
  }
  // Marks the side that doesn't choose as decided, so it takes no input and the check for both
  // sides depends on the chooser alone.
  if (t.selectStep == kSelectStepSong) t.decided[1 - SongChooser()] = 1;
  for (int side = 0; side < 2; ++side) {
    if (TakesPartInSelect(side)) UpdateSide(side);
  }
  if (t.allDecided == 0) {
    // A one-player mode waits for the human side alone, since UpdateSide never runs for the other.
    const bool done = IsOnePlayerMode(g_GameMode) ? t.decided[std::clamp(g_HumanSide, 0, 1)] != 0
                                                  : t.decided[0] != 0 && t.decided[1] != 0;
    if (done) {
      t.allDecidedFrames = 0;
      t.allDecided = 1;
    }
  } else if (t.allDecidedFrames > kAllDecidedFrames) {
    if (!AdvanceStep()) return;
  }
  if (t.selectStep == kSelectStepStart) StartSelectedGame();
}

}  // namespace

// =================================================================================
// Interface
// =================================================================================

int32_t SongChooser() {
  if (g_GameMode == kModeFree) return std::clamp(g_HumanSide, 0, 1);
  // The chooser alternates by round: first side 1 with round counter 1 gives 2 % 2 = 0. The second
  // remainder keeps the result 0 or 1 even for a negative sum.
  return ((g_PlayBlock.globals.run.firstSongSide + g_VsRoundCounter) % 2 + 2) % 2;
}

bool TakesPartInSelect(int side) { return g_GameMode == kModeVersus || side == g_HumanSide; }

void UpdateModeAndSongSelect() {
  if (g_TitleState == kTitleModeSelect) {
    UpdateModeSelect();
  } else if (g_TitleState == kTitleSelect) {
    UpdateSelect();
  }
}
