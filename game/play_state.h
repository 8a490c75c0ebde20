// The play-state block g_PlayBlock: the play-state globals, the four play fields, the
// four side records and the screen blocks of phase 7, in that order, in one record
// that the game state reset and the game starts clear to zero as a whole. The names
// the rest of the game reads (g_PlayState, g_GameMode, g_PlayFields, ...) are
// references into it.
//
// Kept outside the block on purpose: g_HumanSide (a reset never changes who plays the
// human side) and every texture the play scene owns (a zero-filled owner would leak or
// be freed twice; the block keeps only the numbers that describe them).
//
// Also here: the play state machine. g_PlayState selects what phase 7 runs: the set-up
// of a stage or round (0) and the frame of play (7) and the round-end judgement (8) in
// the update (UpdatePlayScene); the introduction (3), the profile screens (4, 5), the
// ready count-down (6), the play and round-end drawings (7, 8), the continue (9), the
// stage results (10), the battle result (11), the ending (12) and the game over (14) in
// the drawing (DrawPlayScene, play_scene_draw.cpp), whose screens change state too.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "game/field_scene.h"
#include "game/rules/korvasel_effects.h"
#include "game/rules/play_field.h"

namespace plat::gfx {
class Device;
class Texture;
}  // namespace plat::gfx

// ---------------------------------------------------------------------------------
// Side records
// ---------------------------------------------------------------------------------

constexpr int kRecordStages = 10;  // no stage or round index exceeds 9
constexpr int kRecordRounds = 10;

// What a side achieved over a run, kept across stages and versus rounds. The result
// upload reads these fields with these widths in this order; the entry-done byte is
// the record's last.
struct SidePlayRecord {
  int32_t roundWins;
  int32_t roundLosses;
  int32_t matchWins;
  int32_t stagesReached;
  int64_t stageScore[kRecordStages];
  int32_t characterId;
  int32_t colourLevel;
  int32_t chainBonus[kRecordStages];
  int64_t streakBonus[kRecordStages];
  int64_t extraBonus[kRecordStages];  // always 0
  int64_t rawScore[kRecordStages];
  int32_t maxChain[kRecordStages];
  int32_t totalErased[kRecordStages];
  int32_t maxDropStreak[kRecordStages];
  int32_t perfectCount[kRecordStages];
  int32_t goodCount[kRecordStages];
  int32_t missCount[kRecordStages];
  double stageSeconds[kRecordStages];
  int32_t continues;
  int32_t stageContinues;
  int64_t runTotal;
  int32_t bestErase[kRecordStages];
  int32_t totalStreak;
  int32_t streakBonusPercent;
  int64_t streakBonusAmount;
  int32_t continueBonusPercent;
  int64_t continueBonusAmount;
  int64_t stageBonus;
  int64_t grandTotal;
  int32_t roundResult[kRecordRounds];  // 1 won, 2 lost, 0 not played
  int32_t roundBestErase[kRecordRounds];
  uint8_t reserved[111];
  uint8_t entryDone;  // kept by the network client's card entry
};
static_assert(sizeof(SidePlayRecord) == 1000);
static_assert(offsetof(SidePlayRecord, stageScore) == 16);
static_assert(offsetof(SidePlayRecord, characterId) == 96);
static_assert(offsetof(SidePlayRecord, chainBonus) == 104);
static_assert(offsetof(SidePlayRecord, maxChain) == 384);
static_assert(offsetof(SidePlayRecord, stageSeconds) == 624);
static_assert(offsetof(SidePlayRecord, continues) == 704);
static_assert(offsetof(SidePlayRecord, runTotal) == 712);
static_assert(offsetof(SidePlayRecord, continueBonusAmount) == 784);
static_assert(offsetof(SidePlayRecord, roundResult) == 808);
static_assert(offsetof(SidePlayRecord, roundBestErase) == 848);
static_assert(offsetof(SidePlayRecord, entryDone) == 999);

// ---------------------------------------------------------------------------------
// Play-state globals
// ---------------------------------------------------------------------------------

// The song caption's measured text and texture sizes; the texture itself is
// g_SongCaptionTexture, outside the block.
struct SongCaptionSize {
  float textWidth, textHeight;
  float textureWidth, textureHeight;
};

// The globals from the game mode on: what the run carry-over saves and restores
// around a reset between the stages and rounds of a run.
struct RunGlobals {
  int32_t gameMode;  // 0 none, 7 attract demo, 9..13 the play modes
  int32_t colourCount;
  int32_t returnGameMode;     // the one-player mode a versus returns to
  int32_t stageIndex;         // modes 9, 10, 11, from 0
  int32_t freeStageIndex;     // mode 13, from 0
  int32_t stageContinues;     // continues on the current stage
  int32_t roundEndCountdown;  // frames of the round end
  int32_t vsRoundCounter;     // the versus round now played, from 0
  int32_t vsRoundsToWin;
  int32_t firstSongSide;  // the side that chose the song of the first round
  int32_t freeLevel;      // the CPU level chosen for mode 13
  SongCaptionSize songCaption;
};

struct PlayStateGlobals {
  int32_t playState;        // 0..14
  int32_t playStateFrames;  // frames since the play state last changed
  RunGlobals run;
};

// ---------------------------------------------------------------------------------
// Screen blocks of phase 7 (each filled in by the screen that owns it)
// ---------------------------------------------------------------------------------

// The stage introduction: jewels flying across the picture before the jingle.
struct IntroJewel {
  float x, y;
  float vx, vy;
  float w, h;
  int32_t colour;  // 0..4
  uint8_t asObstacle;
  uint8_t altLook;
};
static_assert(sizeof(IntroJewel) == 32);
constexpr int kIntroJewels = 192;

struct IntroBlock {
  int32_t introState;      // 0 start, 1 wait, 2 fly, 3 done
  int32_t introFrames;     // since the state changed
  int32_t introNextState;  // 4 in the stage runs, 5 in a versus
  int32_t resultWords[8];  // cleared by the versus set-up
  float introAngle;        // degrees
  IntroJewel jewels[kIntroJewels];
};

struct ContinueBlock {        // the continue screen
  int32_t continueCountdown;  // frames, from 1100
  int32_t continueSide;       // the side offered the continue
  int32_t continueFrames;     // since the screen began
  int32_t lastDigit;          // the digit last shown
};

// One light of the balance meter (0..9 left, 10 middle, 11..20 right).
struct BalanceLight {
  int32_t lightState;  // 0 off, 1 switching, 2 switching (second half), 3 on
  int32_t lightMode;   // 1 turning on, 2 turning off, 0 idle
  uint8_t lightBusy;
  int32_t lightFrames;  // left
  int32_t lightTotal;   // of the switch
};
static_assert(sizeof(BalanceLight) == 20);
constexpr int kBalanceLights = 21;

// The balance meter between the two fields (464 bytes, cleared by ClearBalanceGauge).
struct BalanceGauge {
  int32_t gauge;  // -31500..31500, positive while the right field holds more obstacles
  int32_t level;  // -10, -5, 0, 5, 10
  int32_t delta;  // the last change, -200..200
  int32_t incoming[2];
  int32_t obstacleCount[2];
  BalanceLight lights[kBalanceLights];
  uint8_t tail[16];
};
static_assert(sizeof(BalanceGauge) == 464);

struct StageBanner {  // the stage banner's six words
  int32_t words[6];
};

// ---------------------------------------------------------------------------------
// The block
// ---------------------------------------------------------------------------------

struct PlayBlock {
  PlayStateGlobals globals;
  PlayField fields[kPlayFieldSlots];
  SidePlayRecord sides[kPlayFieldSlots];
  IntroBlock intro;
  ContinueBlock continueBlock;
  BalanceGauge balance;
  StageBanner banner;
  BeatDisplayCycle beatDisplay;             // the play scene's beat display
  FieldScene fieldScenes[kPlayFieldSlots];  // beside the fields, one per slot
};

extern PlayBlock g_PlayBlock;

extern int32_t& g_PlayState;
extern int32_t& g_GameMode;
extern int32_t& g_ReturnGameMode;
extern int32_t& g_StageIndex;
extern int32_t& g_FreeStageIndex;
extern int32_t& g_StageContinues;
extern int32_t& g_RoundEndCountdown;
extern int32_t& g_VsRoundCounter;
extern int32_t& g_VsRoundsToWin;
extern int32_t& g_FreeLevel;
extern SidePlayRecord (&g_SidePlayRecords)[kPlayFieldSlots];

// The side (0 or 1) of the human player in a one-player mode. Outside the block.
extern int32_t g_HumanSide;

// The song caption's picture (a render target), made by the stage set-up; outside
// the block so that the block's clears never touch an owner.
extern std::unique_ptr<plat::gfx::Texture> g_SongCaptionTexture;

enum : int32_t {
  kPlayStateSetup = 0,
  kPlayStateIntro = 3,
  kPlayStateProfile = 4,  // one-player profile screen
  kPlayStateVersusProfile = 5,
  kPlayStateReady = 6,
  kPlayStatePlay = 7,
  kPlayStateRoundEnd = 8,
  kPlayStateContinue = 9,
  kPlayStateResults = 10,  // stage results
  kPlayStateBattleResult = 11,
  kPlayStateEnding = 12,
  kPlayStateGameOver = 14,
};

enum : int32_t {
  kModeNone = 0,
  kModeAttractDemo = 7,
  kModeFiveStage = 9,
  kModeTenStage = 10,
  kModeUltra = 11,  // ten stages at the hardest CPU levels
  kModeVersus = 12,
  kModeFree = 13,
};

// One frame of play (play state 7): the beat display once, then field 0's rules and
// field 1's, each in their fixed order, then the balance meter. Field 1's steps see field
// 0's results of the same frame.
void UpdateFrameOfPlay();

// Clears the whole block in place and numbers the four fields' sides 0..3.
void ClearPlayBlock();

void UpdatePlayScene();
void DrawPlayScene(plat::gfx::Device& device);

// The set-up's song caption: "title / artist" of the stage's song in a texture of its
// own. None when the device cannot make the texture.
void MakeSongCaption();

// The play scene's layers behind the moving parts: in play (the beat's tick), at the
// round end (tick 0, no danger marks, each field's round-end show, the centre speaker
// without its pulse, no play-time caption) and under the ready count-down (as the round
// end, without the meter flash and the show, with the play-time caption).
enum class SceneLayers : uint8_t { Play, RoundEnd, Ready };
void DrawSceneLayers(plat::gfx::Device& device, SceneLayers layers);
