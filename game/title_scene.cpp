// The title scene; see title_scene.h.
//
//   Record and texts
//   The title's update: entry, ranking, demo and the attract check
//   The paid start and the demo's start
//   Drawing: the title, its background, the start prompt
#include "game/title_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cabinet/coin_credit.h"
#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/beat_clock.h"
#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/game_links.h"
#include "game/game_setup.h"
#include "game/join_in.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/ranking_screen.h"
#include "game/select_drawing.h"
#include "game/select_lists.h"
#include "game/shared_drawing.h"
#include "game/stage_background.h"
#include "netclient/live_task.h"
#include "netclient/net_session.h"
#include "platform/win/time.h"

// =================================================================================
// Record and texts
// =================================================================================

TitleScene g_TitleScene;
// This is a reference to the word inside the record, so replacing or zeroing g_TitleScene also
// resets the state to 0, which is kTitleEnter. Code that wipes the record must set the state
// afterwards, not before.
int32_t& g_TitleState = g_TitleScene.titleState;
uint8_t g_ModePanelFreeShown = 0;

// Entries are picked by number, here 14 and 15 through kExplainConnected and kExplainOffline, so
// each text must keep its place. The extent is fixed at kExplainTextCount: a dropped row would
// shift the later ones and leave a null pointer at the end, while an extra row does not compile.
const char16_t* const g_ExplainTexts[kExplainTextCount] = {
    u"",
    u"レバー上下でキャラクターを選択、Aボタンで決定します。",
    u"",
    u"",
    u"曲を選んでください。 レバーで選択、Aボタンで決定です。",
    u"レバー上下で曲を、レバー左右でCPUのつよさを変更できます。",
    u"レバーで選択、Aボタンで決定です。フツウバトルにカーソルを合わせ、レバーを下に入れると…",
    u"",
    u"",
    u"",
    u"",
    u"START:保存  レバー:選択  A:次の文字  B:前の文字  C:文字種切り替え",
    u"レバー左右:順位切り替え  A:前のランキング  B:次のランキング  C:戻る",
    u"トップ３を表示しています。目指せランクイン！",
    u"ルモドロップ稼動中！ Aボタンでランキング、Bボタンでデモプレイを表示できます。",
    u"ルモドロップ稼動中！ Bボタンでデモプレイを表示できます。",
    u"フツウバトル通算スコアランク",
    u"ジゴクバトル通算スコアランク",
    u"乱入バトル通算勝利数ランク",
    u"フツウバトル月間スコアランク",
    u"ジゴクバトル月間スコアランク",
    u"乱入バトル月間勝利数ランク",
    u"フツウバトル通算スコアランク",
    u"ジゴクバトル通算スコアランク",
    u"乱入バトル通算勝利数ランク",
    u"フツウバトル月間スコアランク",
    u"ジゴクバトル月間スコアランク",
    u"乱入バトル月間勝利数ランク",
};

namespace {

constexpr int32_t kSeStart = 44;
constexpr int32_t kSeDecide = 42;
constexpr int32_t kBgmSelect = 51;
constexpr int32_t kLiveGameStart = 2;
constexpr int kExplainConnected = 14;
constexpr int kExplainOffline = 15;
// Room for the longest prompt: "Insert " is 7 characters, a 32-bit number at most 11, " Coin(s)"
// 8, which with the terminator makes 27.
constexpr int kStartPromptChars = 32;
constexpr char16_t kVersionText[] = u"Ver. 1.04";

uint32_t CoinSetting() { return g_OperatorSettings.words[kSetCoinSetting]; }

// Without a live task the title counts as offline, which picks the help text and leaves button 1
// without effect.
bool IsConnected() {
  const GAMEBRIMO_CLiveTask* live = GetGameLinks().liveTask;
  return live != nullptr && live->online != 0;
}

// No coin and no credit in pools 0 and 1.
bool HoldsNoMoney() {
  const GAME_CCreditTask* credit = GetGameLinks().creditTask;
  // With no credit task there is no money to protect, so the attract demo may still take over.
  if (credit == nullptr) return true;
  return credit->GetCoins(0) + credit->GetCoins(1) == 0 && credit->GetCredits(0) + credit->GetCredits(1) == 0;
}

// The play-state block and the join-in save area; the song caption's picture, which
// the block only describes, goes with them.
void ClearPlayStateForNewGame() {
  ClearPlayBlock();
  g_SongCaptionTexture.reset();
  g_RunCarryArea = RunCarryArea{};
}

void OpenRankingFromTitle() {
  // The record is wiped first because fromTitle lives in it; set earlier, the flag would be lost.
  g_RankingScreen = RankingScreen{};
  g_NetSession.RefreshRankingCache();
  g_RankingScreen.fromTitle = 1;
  g_GamePhase = kPhaseRanking;
}

// A start comes before both buttons, and button 1 before button 2. Button 1 pressed offline does
// nothing, yet it still keeps a button 2 press of the same frame from opening the demo.
void UpdateAttract() {
  if (!StartGameFromTitle()) {
    if (g_AllButtons.entries[kButton1].pressed != 0) {
      if (IsConnected()) OpenRankingFromTitle();
    } else if (g_AllButtons.entries[kButton2].pressed != 0) {
      StartAttractDemo();
    }
  }
  // In every case, also in a frame that already left the title: with no money held the
  // demo takes over after 15 s.
  if (g_TitleScene.stepMs >= kAttractDemoMs && HoldsNoMoney()) StartAttractDemo();
}

}  // namespace

// =================================================================================
// The title's update
// =================================================================================

void UpdateTitleScene() {
  TitleScene& t = g_TitleScene;
  // While the name entry is open these counters stand still, so the time spent typing adds nothing
  // to the idle counts or to stepMs. The update of the current state below still runs.
  if (t.nameEntryOpen == 0) {
    ++t.stateFrames;
    ++t.allDecidedFrames;
    for (int32_t& idle : t.sideIdleFrames) ++idle;
    t.stepMs += g_FrameTime.deltaMs;
  }
  switch (g_TitleState) {
    case kTitleEnter:
    case kTitleEnterAgain:
      // The wipe also zeroes titleState, so the attract state is set after it. UpdateAttract first
      // runs on the next frame, with stepMs counting up from 0.
      g_TitleScene = TitleScene{};
      ClearBalanceGauge();
      g_TitleState = kTitleAttract;
      break;
    case kTitleAttract: UpdateAttract(); break;
    default: UpdateModeAndSongSelect(); break;
  }
}

// =================================================================================
// The paid start and the demo's start
// =================================================================================

namespace {

// Goes straight to the select screen as a versus, with the ten-stage battle as the mode to return
// to. The caller has already cleared the select part, so selectStep is 0 and the select opens on
// the characters.
void OpenEventVersus() {
  g_GameMode = kModeVersus;
  g_ReturnGameMode = kModeTenStage;
  g_TitleState = kTitleSelect;
  BuildSelectLists();
  g_NetSession.BeginIncome(0, 0);
  g_NetSession.BeginIncome(1, 1);
  g_VsRoundsToWin = static_cast<int32_t>(g_OperatorSettings.words[kSetVsRoundMatch]);
  g_VsRoundCounter = 0;
}

}  // namespace

void ClearSelectPart() {
  // Clears by byte range, so the order of the fields in TitleScene decides what is lost: a field
  // placed between selectStep and flipScale is zeroed here, while keepCharacters and whatever
  // follows it survive. The fields in the range must stay plain data for which all bytes zero is a
  // valid value.
  constexpr size_t first = offsetof(TitleScene, selectStep);
  constexpr size_t end = offsetof(TitleScene, keepCharacters);
  std::memset(reinterpret_cast<unsigned char*>(&g_TitleScene) + first, 0, end - first);
}

// When TryStartFromTitle answers 0, nothing here has changed and the caller carries on with its
// attract screen. After any other answer the start is final: the old select and play data are
// cleared first, then the new state, counters and phase are set.
bool StartGameFromTitle() {
  if (TryStartFromTitle() == 0) return false;
  PlaySe(kSeStart);
  PlaySe(kSeDecide);
  ClearSelectPart();
  ClearPlayStateForNewGame();
  // Read once because it decides two separate steps: which select opens now, and whether both
  // sides are entered further down.
  const bool event = CoinSetting() == kCoinEventMode;
  if (event) {
    OpenEventVersus();
  } else {
    g_TitleState = kTitleModeSelect;
  }
  TitleScene& t = g_TitleScene;
  t.stateFrames = 0;
  for (int32_t& idle : t.sideIdleFrames) idle = 0;
  // Zeroing stepMs also protects the new game: UpdateAttract tests the 15 s demo limit right after
  // this call returns, and with the old time it could turn the start into a demo in the same
  // frame.
  t.stepMs = 0.0f;
  t.modeCursor[0] = 0;
  t.modeCursor[1] = 0;
  t.modeFramesLeft = kModeSelectFrames;
  t.modeIdleFrames = 0;
  // The start may come from the ranking or the demo as well as from the title, so the phase is
  // brought back to the title scene, whose record holds the mode select.
  g_GamePhase = kPhaseTitle;
  g_PlayStartTime = static_cast<uint64_t>(plat::CalendarSeconds());
  CountPlayCredit();
  SaveSettingsFile();
  GameData& data = GetGameData();
  // Any lead player other than 0 maps to side 1, so the result is a valid side index whatever the
  // value.
  g_HumanSide = data.leadPlayer != 0 ? 1 : 0;
  if (event) {
    EnterPlayer(0);
    EnterPlayer(1);
  }
  // Tests just that the task exists, not that it is online as IsConnected does, so the request is
  // pushed in an offline state too.
  if (GAMEBRIMO_CLiveTask* live = GetGameLinks().liveTask) {
    live->PushTextRequest(kLiveGameStart, 0, 0, nullptr, "LUMODROP\n");
  }
  data.launcherExitEnabled = 0;
  PlayBgm(kBgmSelect);
  return true;
}

// Leaves g_TitleState alone and changes the phase instead. The play block is cleared before the
// demo's mode, play state and song are written, so these are the values the play phase starts
// with.
void StartAttractDemo() {
  StopBgm();
  ClearPlayStateForNewGame();
  g_GameMode = kModeAttractDemo;
  g_PlayState = kPlayStateSetup;
  // Every song, whatever the cards: the basic songs, then every unlock row.
  int32_t songs[kSongCount];
  int count = 0;
  for (int32_t song = 0; song < 17; ++song) songs[count++] = song;
  // g_UnlockLastRow is the index of the last row and belongs to the loop; the second test keeps a
  // larger value inside the table.
  for (int row = 0; row <= g_UnlockLastRow && row < kUnlockRows; ++row) {
    for (int32_t song : g_SongUnlockRows[row]) {
      // A negative entry ends its row. The count test stops writes past songs: once the list is
      // full, every later row breaks off at its first entry too.
      if (song < 0 || count == kSongCount) break;
      songs[count++] = song;
    }
  }
  // The 17 basic songs are in the list before any unlock row, so the random draw has a range even
  // when no row adds a song.
  g_StageIndex = songs[RandomInt(count)];
  g_GamePhase = kPhasePlay;
}

// =================================================================================
// Drawing
// =================================================================================

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

void DrawImageAt(plat::gfx::Device& device, int image, const Vec2& at, const Vec2& scale, bool additive) {
  Vec2 size;
  DrawSprite(&device, ImageTexture(image), *GetImageSize(&size, image), at, scale, kWhite, additive, false);
}

void DrawScrollingExplainBars(plat::gfx::Device& device, const char16_t* text) {
  DrawExplainBar(device, g_ExplainTexts[0], Vec2(512.0f, 660.0f));
  DrawExplainBar(device, g_ExplainTexts[0], Vec2(768.0f, 660.0f));
  // The text moves one pixel per frame and wraps after 1280, the distance between the copies, so
  // the wrap does not show: at m = 1279 the copies stand at -1919, -639 and 641, and on the next
  // frame at -640, 640 and 1920.
  const auto m = static_cast<float>(g_TitleScene.stateFrames % 1280);
  for (float x : {-640.0f, 640.0f, 1920.0f}) DrawExplainBar(device, text, Vec2(x - m, 660.0f));
}

void DrawTitle(plat::gfx::Device& device) {
  DrawTitleBackground(device);
  DrawImageAt(device, 496, Vec2(640.0f, 260.0f), Vec2(1.0f, 1.0f), false);
  DrawTextShadow(&device, 19, kVersionText, Vec2(835.0f, 445.0f), Vec2(0.5f, 0.5f), Vec2(0.0f, 0.0f), Vec2(2.0f, 2.0f),
                 false, kWhite, kBlack, 4, true);
  DrawScrollingExplainBars(device, g_ExplainTexts[IsConnected() ? kExplainConnected : kExplainOffline]);
  DrawTextShadow(&device, 19, g_TitleRightsNotice, Vec2(640.0f, 720.0f), Vec2(0.5f, 0.5f), Vec2(0.0f, 0.0f),
                 Vec2(3.0f, 3.0f), false, kWhite, kBlack, 7, true);
  DrawStartPrompt(device);
}

// The mode select's first 40 frames: black, then a fade in over frames 20 to 39.
void DrawModeSelectWithBlackout(plat::gfx::Device& device) {
  // Turns the countdown into frames since opening: 3090 left gives t = 10.
  const int32_t t = kModeSelectFrames - g_TitleScene.modeFramesLeft;
  const RectF whole{0.0f, 0.0f, 1280.0f, 720.0f};
  if (t < 20) {
    // The alpha goes into the top byte, 12 per frame: 120 at t = 10 and 228 at t = 19. The max
    // keeps a countdown above its start value from giving a negative alpha.
    VQMLineDrawSquareFill(&device, whole, static_cast<uint32_t>(12 * std::max(t, 0)) << 24, false);
    return;
  }
  DrawModeSelect(device);
  // The black lies over the finished mode select and thins out, from alpha 240 at t = 20 to 12 at
  // t = 39. 240 is the largest value, so it fits the byte.
  if (t < 40) VQMLineDrawSquareFill(&device, whole, static_cast<uint32_t>(12 * (40 - t)) << 24, false);
}

}  // namespace

void DrawTitleScene(plat::gfx::Device& device) {
  switch (g_TitleState) {
    case kTitleAttract: DrawTitle(device); break;
    case kTitleModeSelect: DrawModeSelectWithBlackout(device); break;
    case kTitleSelect: DrawSelectScreen(device); break;
    // The two enter states draw nothing; UpdateTitleScene leaves them in the same call that meets
    // them.
    default: break;
  }
}

void DrawTitleBackground(plat::gfx::Device& device) {
  const double t = g_Stopwatches[kStopwatchGeneral].elapsed;
  // One layer moves 1024 pixels in 120 s, the other in 60 s: at t = 150 the offsets are 256 and
  // 512. Three copies spaced 1024 apart make the wrap seamless, since a full offset puts each copy
  // where its neighbour began.
  const auto o1 = static_cast<float>(std::fmod(t, 120.0) / 120.0 * 1024.0);
  const auto o2 = static_cast<float>(std::fmod(t, 60.0) / 60.0 * 1024.0);
  const Vec2 one(1.0f, 1.0f);
  DrawImageAt(device, 489, Vec2(512.0f, 424.0f), one, false);
  DrawImageAt(device, 490, Vec2(1152.0f, 424.0f), one, false);
  for (int k = 0; k < 3; ++k) {
    const float x = 1024.0f * static_cast<float>(k) + 512.0f;
    DrawImageAt(device, 495, Vec2(x - o1, 360.0f), one, true);
    DrawImageAt(device, 494, Vec2(x - o2, 544.0f), one, true);
  }
  VQMLineDrawSquareFill(&device, RectF{0.0f, 640.0f, 1280.0f, 690.0f}, kBlack, false);
  DrawImageAt(device, 491, Vec2(512.0f, 390.0f), one, false);
  DrawImageAt(device, 492, Vec2(1152.0f, 390.0f), one, false);
  DrawImageAt(device, 493, Vec2(640.0f, 16.0f), Vec2(20.0f, 1.0f), false);
  DrawImageAt(device, 493, Vec2(640.0f, 704.0f), Vec2(20.0f, 1.0f), false);
  // Both lists are indexed together, so the shorter one sets the count.
  const size_t n = std::min(g_TitleParadeCharacters.size(), g_TitleParadePoses.size());
  // n characters make n + 1 equal gaps, which also avoids a division by zero for an empty parade.
  // Four characters give a step of 256 and stand at 1024, 768, 512 and 256, the first one on the
  // right.
  const float step = 1280.0f / static_cast<float>(n + 1);
  for (size_t i = 0; i < n; ++i) {
    DrawCharacterPortrait(device, g_TitleParadeCharacters[i], g_TitleParadePoses[i],
                          Vec2(1280.0f - step * static_cast<float>(i + 1), 580.0f), one, kWhite, true);
  }
}

void DecodeTitleAhead(plat::gfx::Device& device) {
  // Covers the images DrawTitle and DrawTitleBackground use. A picture added to either outside
  // this range must be added here, or it is not decoded ahead.
  for (int image = 489; image <= 496; ++image) DecodeImageAhead(device, image);
  DecodeTextAhead(&device, 19, kVersionText);
  DecodeTextAhead(&device, 19, g_TitleRightsNotice);
  // Both status texts are prepared because the connection may change before the title is drawn.
  for (int text : {0, kExplainConnected, kExplainOffline}) DecodeExplainBarAhead(device, g_ExplainTexts[text]);
  // Both start prompts, with any count of coins.
  DecodeTextAhead(&device, 18, u"Press Start Button Insert 0123456789 Coin(s)");
}

void DecodeTitleParadeAhead(plat::gfx::Device& device) {
  std::vector<int32_t> characters, poses;
  // Works on predicted lists of its own and does not touch the parade lists the background draws
  // from.
  PredictTitleParade(&characters, &poses);
  for (size_t i = 0; i < std::min(characters.size(), poses.size()); ++i) {
    DecodePortraitAhead(device, characters[i], poses[i]);
  }
}

void FormatStartPrompt(char* out, int size, uint32_t coinSetting, int32_t coinsPerCredit, int32_t coins,
                       int32_t credits) {
  // Must come before the cast: a negative size would turn into a huge size_t. The buffer is left
  // unwritten in this case.
  if (size < 1) return;
  const auto n = static_cast<size_t>(size);
  if (coinSetting == kCoinFreePlay || coinSetting == kCoinEventMode || credits >= 1) {
    std::snprintf(out, n, "Press Start Button");
  } else {
    // Shows what is still missing: at 3 coins per credit with 1 coin in, the text is "Insert 2
    // Coin(s)".
    std::snprintf(out, n, "Insert %d Coin(s)", coinsPerCredit - coins);
  }
}

void DrawStartPrompt(plat::gfx::Device& device) {
  // With music set the prompt blinks with the beat clock; otherwise the stopwatch shows it for the
  // first 0.25 s of each 0.5 s.
  const bool shown = IsBgmSet() ? g_BeatClockSnapshot.tick < 640
                                : std::fmod(g_Stopwatches[kStopwatchGeneral].elapsed, 0.5) < 0.25;
  if (!shown || g_GamePhase == kPhaseRanking || CoinSetting() == kCoinIndividual) return;
  const GAME_CCreditTask* credit = GetGameLinks().creditTask;
  // Reads pool 0 alone, unlike HoldsNoMoney, which adds pools 0 and 1. Without a credit task both
  // counts are 0 and the prompt asks for the full price, unless the setting needs no coins.
  const int32_t coins = credit != nullptr ? credit->GetCoins(0) : 0;
  const int32_t credits = credit != nullptr ? credit->GetCredits(0) : 0;
  char text[kStartPromptChars];
  FormatStartPrompt(text, kStartPromptChars, CoinSetting(), GetCoinsPerCredit(), coins, credits);
  char16_t wide[kStartPromptChars];
  WidenAscii(text, wide, kStartPromptChars);
  DrawTextShadow(&device, 18, wide, Vec2(640.0f, 470.0f), Vec2(0.8f, 0.8f), Vec2(0.0f, 0.0f), Vec2(3.0f, 3.0f), false,
                 kWhite, kBlack, 4, true);
}
