// The game set-up by mode: what the game mode decides for a stage or a versus round (the
// CPU side and its level, each side's character, the song, the colours of the pieces,
// the stage background), applied to both played fields at the start of every stage or
// round (play state 0).
//
// In modes 7, 12 and 13 g_StageIndex holds the song number; in modes 9, 10 and 11 the
// stage. Every table lookup treats an index outside its table as 0, so the set-up that
// finds a run finished (g_StageIndex 5 in mode 9, 10 in modes 10 and 11) reads the
// first row rather than past the table.
// Main thread only; the set-up runs in the frame update.
#pragma once

#include <cstdint>

constexpr int kSongCount = 46;

// The BGM row of a stage (modes 9, 10, 11) or a song number (modes 7, 12, 13); 0 in
// any other mode.
int32_t GetSongForStage(int32_t mode, int32_t index);
// The background skin (0..9) of the current stage for the mode and g_StageIndex.
int32_t StageSkin();

// The CPU's character of the free battle for a song number (the first entry's for a
// number outside the table).
int32_t FreeCpuCharacter(int32_t song);

struct FreeLevelParams {
  int32_t level;
  int32_t colours;
};
// The CPU level and the colour count of free-mode level 0..9 (clamped outside).
void GetFreeLevelParams(FreeLevelParams* out, int32_t freeLevel);

// The stage count of a stage run: 5 in mode 9, 10 in modes 10 and 11, FREE MODE STAGES
// in mode 13; 1 in every one of them while the developer key 1STAGE is set. 0 in other modes.
int32_t RunStageCount(int32_t mode);

// The operator's FREE MODE STAGES (1 to 10 after the settings check).
int32_t FreeModeStages();

// The attract demo's characters: 0 to 12, then every entry of the unlock rows.
struct CharacterList {
  int32_t ids[35];
  int32_t count;
};
CharacterList DemoCharacterList();

// Sets up fields 0 and 1 for the stage or round of g_GameMode and g_StageIndex.
void SetupPlayFields();
