// The phase stand-in; see phase.h.
#include "game/phase.h"

#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/game_links.h"

int32_t g_GamePhase = 0;

namespace {

enum : int32_t {
  kPhaseFonts = 0,    // fonts and the first image group
  kPhaseSound = 1,    // the sound system and the other images
  kPhasePreload = 3,  // the start-up network requests
  kPhaseTitle = 5,
};

void StepPreload() {
  const GameLinks& links = GetGameLinks();
  if (links.finishOrStepPreload == nullptr || links.finishOrStepPreload()) g_GamePhase = kPhaseTitle;
}

}  // namespace

void UpdateGameFrame() {
  const GameLinks& links = GetGameLinks();
  if (links.battleKeyControler != nullptr) {
    UpdateLogicalButtons(links.battleKeyControler(0), links.battleKeyControler(1));
  }
  UpdateSoundEngine();
  UpdateTimers();
}

void RenderGameFrame(plat::gfx::Device& device) {
  switch (g_GamePhase) {
    case kPhaseFonts:
      CreateSpriteObject(&device);
      LoadStartupImages(&device);
      CreateLineObject(&device);
      LoadFonts(&device);
      g_GamePhase = kPhaseSound;
      break;
    case kPhaseSound:
      RegisterAudioRuntime();
      InitSoundSystem();
      LoadEffectImages(&device);
      LoadNoteImages(&device);
      LoadUiImages(&device);
      LoadImageGroup489(&device);
      for (int character = 0; character < kCharacterCount; ++character) {
        LoadCharacterImages(&device, character);
      }
      g_GamePhase = kPhasePreload;
      break;
    case 2:
    case kPhasePreload:
    case 4:
      StepPreload();
      break;
    default:
      break;
  }
}

// The whole reset arrives with the play code; the sound restart is the part the boot
// relies on.
void ResetGameData(int /*kind*/) {
  ShutdownSoundSystem();
  InitSoundSystem();
}
