// The top-level phase word and the game's two per-frame entry points.
//
// g_GamePhase selects the scene that both entry points serve: 0 to 4 the start-up
// (fonts and the warning notice, sound and images with the board check, two fades and
// the logo with the data preload), 5 the title with the selects, 6 the ranking screen,
// 7 play, 8 a second player's join-in, 15 the operator test menu, 16 the cabinet error
// screen. Nothing assigns 9 to 14.
//
// UpdateGameFrame runs after the root task list in the frame move: the logical
// buttons and timers, the test and service buttons, a second player's join-in, the
// first money while the attract shows, the phase's update, the sound engine and the
// beat clock. RenderGameFrame runs in the frame render while the offscreen picture is
// the render target: the phase's drawing (most of the start-up runs here), then the
// credit captions, the network overlays and the launcher's quit countdown.
//
// Main thread only; timing counts frames (60 per second).
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

extern int32_t g_GamePhase;

enum : int32_t {
  kPhaseFirstFrame = 0,  // sprite and line objects, start-up images, fonts
  kPhaseLoading = 1,     // sound, the other images, the board check
  kPhaseNoticeFade = 2,  // the warning notice fades out (90 frames)
  kPhasePreload = 3,     // the logo fades in while the preload runs
  kPhaseLogoFade = 4,    // the logo fades out (90 frames)
  kPhaseTitle = 5,
  kPhaseRanking = 6,
  kPhasePlay = 7,
  kPhaseJoinIn = 8,
  kPhaseTestMenu = 15,
  kPhaseErrorScreen = 16,
};

// The coin and credit totals the previous frame's update saw (the attract-sound check
// reads them too), and the latch of the first money seen while both were 0.
extern int32_t g_LastCoins;
extern int32_t g_LastCredits;
extern uint8_t g_CoinSeenLatch;
// Frames of the current fade (phases 2, 3 and 4).
extern int32_t g_BootFadeFrames;

// Puts the phase word and the dispatch's own words back to their start: phase 0, no
// money seen, no fade, no capture. The program entry calls it before the boot.
void ResetPhaseDispatch();

void UpdateGameFrame();
void RenderGameFrame(plat::gfx::Device& device);

// The start-up picture: kind 0 the warning notice, kind 1 the logo with
// "Initializing..."; white with the given alpha. Any other kind draws nothing.
void DrawBootScreen(plat::gfx::Device& device, int32_t kind, float alpha);
// Phase 7 with the continue screen up.
bool IsContinueScreenShown();

// ---------------------------------------------------------------------------------
// Captions over every scene (phase_captions.cpp)
// ---------------------------------------------------------------------------------

// The money text of a pool: "EVENT MODE", "FREE PLAY", "%d %d/%d CREDIT(S)" while a
// credit is partly paid, else "%d CREDIT(S)". coinsPerCredit is GetCoinsPerCredit.
void FormatMoneyText(char* out, int size, uint32_t coinSetting, int32_t coinsPerCredit, int32_t coins, int32_t credits);
// The credit line and both players' start prompts.
void DrawCreditCaptions(plat::gfx::Device& device);
// The launcher's quit countdown, when the launcher asks for one: whole seconds from
// its milliseconds, two digits.
void DrawLauncherCountdown(plat::gfx::Device& device, int32_t statusMs);
// The seconds the countdown shows for a status word (0 to 99).
int32_t CountdownSeconds(int32_t statusMs);
