// The phase dispatch; see phase.h.
//
// Index:
//   state
//   start-up loading
//   frame update: test and service buttons, join-in, first money
//   frame drawing: the phase's work, the start-up phases, captions and overlays
#include "game/phase.h"

#include <memory>

#include "cabinet/cabinet_io.h"
#include "cabinet/credit_task.h"
#include "cabinet/error_screen.h"
#include "cabinet/operator_settings.h"
#include "cabinet/test_menu.h"
#include "engine/beat_clock.h"
#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/game_links.h"
#include "game/game_reset.h"
#include "game/join_in.h"
#include "game/play_state.h"
#include "game/ranking_screen.h"
#include "game/scene_queries.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "netclient/live_task.h"
#include "netclient/net_overlay.h"
#include "netclient/player_data_block.h"
#include "platform/gfx/gfx.h"

// =================================================================================
// State
// =================================================================================

int32_t g_GamePhase = kPhaseFirstFrame;
int32_t g_LastCoins = 0;
int32_t g_LastCredits = 0;
uint8_t g_CoinSeenLatch = 0;
int32_t g_BootFadeFrames = 0;

namespace {

constexpr int32_t kNoticeFadeFrames = 90;
constexpr int32_t kLogoFadeInFrames = 60;
constexpr int32_t kLogoFadeOutFrames = 90;
constexpr uint16_t kBoardCheckValue = 3000;
constexpr int32_t kJoinInEffect = 6;

// Which parts of the start-up loading have run. A scene that draws before the
// start-up reached them (the test menu opened, or the error screen forced, in the
// first two frames) runs them first.
struct StartupLoads {
  bool firstFrame = false;
  bool loading = false;
};
StartupLoads g_StartupLoads;

uint32_t CoinSetting() { return g_OperatorSettings.words[kSetCoinSetting]; }

}  // namespace

void ResetPhaseDispatch() {
  g_GamePhase = kPhaseFirstFrame;
  g_LastCoins = 0;
  g_LastCredits = 0;
  g_CoinSeenLatch = 0;
  g_BootFadeFrames = 0;
  g_JoinCaptureTexture.reset();
  g_StartupLoads = StartupLoads{};
}

bool IsContinueScreenShown() { return g_GamePhase == kPhasePlay && g_PlayState == kPlayStateContinue; }

// =================================================================================
// Start-up loading
// =================================================================================

namespace {

void LoadFirstFrame(plat::gfx::Device& device) {
  CreateSpriteObject(&device);
  LoadStartupImages(&device);
  CreateLineObject(&device);
  LoadFonts(&device);
  g_StartupLoads.firstFrame = true;
}

void LoadSoundAndImages(plat::gfx::Device& device) {
  RegisterAudioRuntime();
  InitSoundSystem();
  LoadEffectImages(&device);
  LoadNoteImages(&device);
  LoadUiImages(&device);
  LoadImageGroup489(&device);
  for (int character = 0; character < kCharacterCount; ++character) LoadCharacterImages(&device, character);
  g_StartupLoads.loading = true;
}

void EnsureStartupLoaded(plat::gfx::Device& device) {
  if (!g_StartupLoads.firstFrame) LoadFirstFrame(device);
  if (!g_StartupLoads.loading) LoadSoundAndImages(device);
}

// The board must take the value 3000; one that refuses it, or that is not there at
// all, is closed and reported as an I/O error, which the break checker turns into
// the error screen.
void CheckBoard() {
  CabinetIo& io = GetCabinetIo();
  IKtoIO* board = io.GetBoard();
  if (board != nullptr && board->SendBoardValue(kBoardCheckValue) == 1) return;
  io.Close();
  if (uint32_t* errorCode = GetGameLinks().cabinetErrorCode) *errorCode = 1;
}

}  // namespace

// =================================================================================
// Frame update
// =================================================================================

namespace {

// The test button opens the operator menu from any phase; a service button books a
// service coin, also in the frame of a test press.
void HandleTestAndService() {
  const GameLinks& links = GetGameLinks();
  if (g_SideButtons[0].entries[kButtonTest].pressed != 0 || g_SideButtons[1].entries[kButtonTest].pressed != 0) {
    StopBgm();
    GameData& data = GetGameData();
    data.ResetPlayers();
    data.scene = kSceneTestMenu;
    if (links.liveTask != nullptr) links.liveTask->NotifyShell(2, 0, 0);
    data.launcherExitEnabled = 0;
    g_GamePhase = kPhaseTestMenu;
  }
  for (int p = 0; p < 2; ++p) {
    if (g_SideButtons[p].entries[kButtonService].pressed != 0 && links.creditTask != nullptr) {
      links.creditTask->AddServiceCoin(p);
    }
  }
}

// The picture last composed is kept for the transition. A capture that fails (no
// device, no render target) leaves the join-in without its picture; the player who
// joined has paid and entered, so the join-in goes on.
void StartJoinIn() {
  g_JoinInProgress = JoinInProgress{};
  g_JoinCaptureTexture.reset();
  if (plat::gfx::Device* device = plat::gfx::SharedDevice()) {
    g_JoinCaptureTexture = device->CreateRenderTarget(plat::gfx::kPictureWidth, plat::gfx::kPictureHeight);
    if (g_JoinCaptureTexture != nullptr &&
        !device->CapturePicture(g_JoinCaptureTexture.get(), plat::gfx::Filter::Linear)) {
      g_JoinCaptureTexture.reset();
    }
  }
  StopBgm();
  PlaySe(kJoinInEffect);
  g_GamePhase = kPhaseJoinIn;
}

void TryJoinInBySide() {
  if (!IsJoinInAllowed()) return;
  for (int side = 0; side < 2; ++side) {
    if (side != g_HumanSide && TryJoinIn(side, 0) != 0) StartJoinIn();
  }
}

struct Money {
  int32_t coins = 0;
  int32_t credits = 0;
};

Money CountMoney() {
  const GAME_CCreditTask* credit = GetGameLinks().creditTask;
  if (credit == nullptr) return {};
  if (CoinSetting() == kCoinIndividual) {
    return {credit->GetCoins(1) + credit->GetCoins(0), credit->GetCredits(1) + credit->GetCredits(0)};
  }
  return {credit->GetCoins(0), credit->GetCredits(0)};
}

// The first coin or credit while the attract shows brings the title back (or, on a
// title that ran silent, its music).
void HandleFirstMoney(const Money& money) {
  if (g_CoinSeenLatch == 0 && g_LastCoins == 0 && g_LastCredits == 0 && (money.coins > 0 || money.credits > 0)) {
    g_CoinSeenLatch = 1;
    if (IsAttractShowing()) {
      if (g_GamePhase != kPhaseTitle) {
        ResetGameData(kResetToTitle);
        BuildTitleParade();
        g_GamePhase = kPhaseTitle;
        PlayBgm(kBgmTitle);
      } else if (g_OperatorSettings.words[kSetAttractSound] == 1) {
        PlayBgm(kBgmTitle);
      }
    }
  }
  if (money.coins == 0 && g_LastCoins == 0 && money.credits == 0 && g_LastCredits == 0) g_CoinSeenLatch = 0;
}

// The captured picture is needed only while the transition shows it.
void ReleaseCaptureOutsideJoinIn() {
  if (g_GamePhase != kPhaseJoinIn) g_JoinCaptureTexture.reset();
}

}  // namespace

void UpdateGameFrame() {
  const GameLinks& links = GetGameLinks();
  if (links.battleKeyControler != nullptr) {
    UpdateLogicalButtons(links.battleKeyControler(0), links.battleKeyControler(1));
  }
  UpdateTimers();
  if (g_GamePhase != kPhaseTestMenu) HandleTestAndService();
  TryJoinInBySide();
  const Money money = CountMoney();
  HandleFirstMoney(money);
  if (g_GamePhase == kPhaseTitle) {
    UpdateTitleScene();
  } else if (g_GamePhase == kPhasePlay) {
    UpdatePlayScene();
  }
  UpdateSoundEngine();
  UpdateBeatClock();
  g_LastCoins = money.coins;
  g_LastCredits = money.credits;
  ReleaseCaptureOutsideJoinIn();
}

// =================================================================================
// Frame drawing
// =================================================================================

void DrawBootScreen(plat::gfx::Device& device, int32_t kind, float alpha) {
  const uint32_t color = MakeColorHsva(0.0f, 0.0f, 1.0f, alpha);
  const Vec2 one(1.0f, 1.0f);
  Vec2 size;
  if (kind == 0) {
    DrawSprite(&device, ImageTexture(1), *GetImageSize(&size, 1), Vec2(640.0f, 360.0f), one, color, false, false);
  } else if (kind == 1) {
    DrawSprite(&device, ImageTexture(2), *GetImageSize(&size, 2), Vec2(640.0f, 320.0f), one, color, false, false);
    DrawText(&device, 18, u"Initializing...", Vec2(640.0f, 480.0f), Vec2(0.5f, 0.5f), Vec2(0.0f, 0.0f), false, color, 4,
             false);
  }
}

namespace {

void RunFirstFramePhase(plat::gfx::Device& device) {
  LoadFirstFrame(device);
  DrawBootScreen(device, 0, 1.0f);
  g_GamePhase = kPhaseLoading;
}

void RunLoadingPhase(plat::gfx::Device& device) {
  LoadSoundAndImages(device);
  if (GAME_CCreditTask* credit = GetGameLinks().creditTask) {
    credit->ReleasePlayer(0);
    credit->ReleasePlayer(1);
  }
  g_PlayerDataBlocks[0].Reset();
  g_PlayerDataBlocks[1].Reset();
  CheckBoard();
  DrawBootScreen(device, 0, 1.0f);
  // The fades that follow draw little: the title's pictures are decoded meanwhile, a
  // slice each frame, rather than all in the title's first frame.
  DecodeTitleAhead(device);
  DecodeNetTextsAhead(device);
  g_BootFadeFrames = 0;
  g_GamePhase = kPhaseNoticeFade;
}

void RunNoticeFadePhase(plat::gfx::Device& device) {
  if (++g_BootFadeFrames >= kNoticeFadeFrames) {
    g_BootFadeFrames = 0;
    g_GamePhase = kPhasePreload;
    return;
  }
  DrawBootScreen(device, 0, 1.0f - static_cast<float>(g_BootFadeFrames) / kNoticeFadeFrames);
}

void RunPreloadPhase(plat::gfx::Device& device) {
  ++g_BootFadeFrames;
  const float alpha = static_cast<float>(g_BootFadeFrames) / kLogoFadeInFrames;
  DrawBootScreen(device, 1, alpha < 1.0f ? alpha : 1.0f);
  const GameLinks& links = GetGameLinks();
  if (links.finishOrStepPreload == nullptr || links.finishOrStepPreload()) {
    // The parade built at the fade's end, foreseen from the game generator as it
    // stands; were it drawn from meanwhile, the title decodes what was not foreseen.
    DecodeTitleParadeAhead(device);
    g_BootFadeFrames = 0;
    g_GamePhase = kPhaseLogoFade;
  }
}

void RunLogoFadePhase(plat::gfx::Device& device) {
  if (++g_BootFadeFrames < kLogoFadeOutFrames) {
    DrawBootScreen(device, 1, 1.0f - static_cast<float>(g_BootFadeFrames) / kLogoFadeOutFrames);
    return;
  }
  PlayBgm(kBgmTitle);
  GetGameData().launcherExitEnabled = 1;
  BuildTitleParade();
  g_GamePhase = kPhaseTitle;
}

void RunPhase(plat::gfx::Device& device) {
  switch (g_GamePhase) {
    case kPhaseFirstFrame: RunFirstFramePhase(device); break;
    case kPhaseLoading: RunLoadingPhase(device); break;
    case kPhaseNoticeFade: RunNoticeFadePhase(device); break;
    case kPhasePreload: RunPreloadPhase(device); break;
    case kPhaseLogoFade: RunLogoFadePhase(device); break;
    case kPhaseTitle: DrawTitleScene(device); break;
    case kPhaseRanking: RunRankingScreen(device); break;
    case kPhasePlay: DrawPlayScene(device); break;
    case kPhaseJoinIn: DrawJoinInTransition(device); break;
    case kPhaseTestMenu:
      EnsureStartupLoaded(device);
      RunTestMode(device);
      break;
    case kPhaseErrorScreen:
      EnsureStartupLoaded(device);
      DrawErrorScreen(device);
      break;
    default: break;
  }
}

// The network status line and the network error box of the draw task.
void DrawNetOverlays(plat::gfx::Device& device) {
  const GAMEBRIMO_CLiveTask* live = GetGameLinks().liveTask;
  const int players = live != nullptr ? live->GetShellPlayerCount() : 0;
  const bool gameOverShown = g_GamePhase == kPhasePlay && g_PlayState == kPlayStateGameOver;
  if (players == 0 && g_GamePhase != kPhaseTestMenu && !gameOverShown) DrawNetStatusLine(device);
  if (g_GamePhase >= kPhaseTitle && g_GamePhase != kPhaseTestMenu) DrawNetErrorBox(device);
}

}  // namespace

void RenderGameFrame(plat::gfx::Device& device) {
  const bool firstFrame = g_GamePhase == kPhaseFirstFrame;
  RunPhase(device);
  if (!firstFrame && g_GamePhase != kPhaseTestMenu && !IsContinueScreenShown()) DrawCreditCaptions(device);
  DrawNetOverlays(device);
  const GameLinks& links = GetGameLinks();
  const int32_t status = links.launcherStatus != nullptr ? links.launcherStatus() : -1;
  if (status != -1) DrawLauncherCountdown(device, status);
  ReleaseCaptureOutsideJoinIn();
}
