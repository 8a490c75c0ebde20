// The play-state block and the play scene's stand-ins; see play_state.h.
#include "game/play_state.h"

#include "platform/gfx/gfx.h"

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

int32_t g_HumanSide = 0;
std::unique_ptr<plat::gfx::Texture> g_SongCaptionTexture;

void UpdatePlayScene() { ++g_PlayStateFrames; }

void DrawPlayScene(plat::gfx::Device& /*device*/) {}
