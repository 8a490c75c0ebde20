// The title with its attract cycle, the paid start, the mode, character and song selects,
// their lists and what their drawing shows, in whole frames of the frame harness (1/60 s,
// seed 1, scripted switches on the in-process board), and the pure parts on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "cabinet/credit_task.h"
#include "engine/buttons.h"
#include "engine/format.h"
#include "engine/sound.h"
#include "engine/timers.h"
#include "game/game_setup.h"
#include "game/ranking_screen.h"
#include "game/play_state.h"
#include "game/scene_queries.h"
#include "game/select_drawing.h"
#include "game/select_lists.h"
#include "game/title_scene.h"
#include "tests/game/title_fixture.h"

namespace {

using gametest::BootToTitle;
using gametest::HasCue;
using gametest::NextCoinScriptable;
using gametest::NextScriptable;
using harness::Cue;
using harness::FrameHarness;
using harness::Switch;

int FirstCueFrame(const FrameHarness& h, CueEvent event, int n, int from) {
  return h.FirstFrame([&](const harness::FrameRecord& r) { return r.frame >= from && HasCue(r, event, n); });
}

bool QueueHas(int32_t command, const char* text) {
  for (const LiveRequest& r : GetGameLinks().liveTask->queue) {
    if (r.command == command && std::strcmp(r.text, text) == 0) return true;
  }
  return false;
}

// Coin and Start on player 1's side of a COMMON cabinet; runs until the start is taken.
// Answers the frame of the start.
int StartPaidGame(FrameHarness& h, uint32_t coinSetting = kCoinCommon) {
  gametest::DropNetworkRequests();
  gametest::SetCoinSetting(coinSetting);
  g_OperatorSettings.words[kSetCoin] = 1;
  const int f = NextCoinScriptable(h);
  if (coinSetting == kCoinCommon) h.InsertCoins(0, 1, f);
  h.Tap(0, Switch::Start, f + 4);
  EXPECT_TRUE(h.RunUntil([] { return g_TitleState != kTitleAttract; }, 20));
  return h.Frame() - 1;
}

// ---------------------------------------------------------------------------------
// End to end
// ---------------------------------------------------------------------------------

// A coin and Start open the mode select with effects 44 and 42, the game-start request
// and the select music, booking a play credit; Right and Button 1 choose the ten-stage
// battle; Down and Button 1 the second character; the play scene starts 121 frames after
// the decision with stage 0.
TEST(TitleSelect, CommonStartThroughTheSelectsToTheTenStageBattle) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  const uint32_t credits = g_OperatorSettings.words[kSetPlayCredits];
  const int start = StartPaidGame(h);
  ASSERT_EQ(g_TitleState, kTitleModeSelect);
  const std::vector<Cue>& cues = h.At(start).cues;
  const auto e44 = std::find(cues.begin(), cues.end(), Cue{CueEvent::Effect, 44});
  const auto e42 = std::find(cues.begin(), cues.end(), Cue{CueEvent::Effect, 42});
  ASSERT_NE(e44, cues.end());
  EXPECT_LT(e44, e42);
  EXPECT_TRUE(HasCue(h.At(start), CueEvent::Music, 51));
  EXPECT_TRUE(QueueHas(2, "LUMODROP\n"));
  EXPECT_EQ(g_OperatorSettings.words[kSetPlayCredits], credits + 1);
  EXPECT_EQ(g_OperatorSettingsSaved.words[kSetPlayCredits], credits + 1) << "saved";
  EXPECT_EQ(g_TitleScene.modeFramesLeft, kModeSelectFrames);

  // Inputs count from the mode select's 31st frame.
  h.Tap(0, Switch::Right, start + 20);
  h.Tap(0, Switch::Right, start + 40);
  h.Tap(0, Switch::Push1, start + 50);
  h.RunFrames(start + 51 - h.Frame());
  EXPECT_EQ(g_TitleScene.modeCursor[0], 1);
  ASSERT_EQ(g_TitleState, kTitleSelect);
  EXPECT_EQ(g_GameMode, kModeTenStage);
  EXPECT_EQ(g_CharacterLists[0].size(), 13u);

  const int select = start + 50;
  h.Tap(0, Switch::Down, select + 35);
  h.Tap(0, Switch::Up, select + 40);  // the slide still runs: waits
  h.Tap(0, Switch::Push1, select + 50);
  h.RunFrames(select + 51 - h.Frame());
  EXPECT_EQ(g_TitleScene.characterCursor[0], 1);
  EXPECT_EQ(g_TitleScene.decided[0], 1);
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhasePlay; }, 200));
  EXPECT_EQ(h.Frame() - 1, select + 50 + 121);
  EXPECT_EQ(g_GameMode, kModeTenStage);
  EXPECT_EQ(g_SidePlayRecords[0].characterId, 1);
  EXPECT_EQ(g_StageIndex, 0);
}

// Down held at the decision on the middle panel gives the free battle: a random song is
// preselected and the CPU level stops silently at 0 and 9.
TEST(TitleSelect, DownHeldGivesTheFreeBattleWithItsLevels) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  const int start = StartPaidGame(h);
  h.Tap(0, Switch::Right, start + 40);
  h.Hold(0, Switch::Down, start + 45, 10);
  h.Tap(0, Switch::Push1, start + 50);
  h.RunFrames(start + 51 - h.Frame());
  ASSERT_EQ(g_GameMode, kModeFree);
  EXPECT_EQ(g_ModePanelFreeShown, 1);
  const int select = start + 50;
  h.Tap(0, Switch::Push1, select + 35);
  ASSERT_TRUE(h.RunUntil([] { return g_TitleScene.selectStep == kSelectStepSong; }, 200));
  const int32_t song = g_SongList.at(static_cast<size_t>(g_TitleScene.songCursor[0]));
  EXPECT_TRUE(HasCue(h.Trace().back(), CueEvent::Music, GetSongForStage(kModeFree, song)));

  const int f = h.Frame() + 32;
  h.Tap(0, Switch::Left, f);
  h.RunFrames(f + 1 - h.Frame());
  EXPECT_EQ(g_FreeLevel, 0);
  EXPECT_FALSE(HasCue(h.Trace().back(), CueEvent::Effect, 43)) << "Left at 0 is silent";
  for (int i = 0; i < 12; ++i) h.Tap(0, Switch::Right, f + 4 + 4 * i);
  h.RunFrames(f + 4 + 4 * 11 + 1 - h.Frame());
  EXPECT_EQ(g_FreeLevel, 9);
  EXPECT_FALSE(HasCue(h.Trace().back(), CueEvent::Effect, 43)) << "Right at 9 is silent";
  h.Tap(0, Switch::Push1, h.Frame() + 2);
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhasePlay; }, 200));
  EXPECT_EQ(g_StageIndex, song);
}

// EVENT MODE goes straight to the versus of both players, without income notices; the
// round-0 roulette switches 6, 7, 8, 10, 12, 14, 17, ... frames apart with effect 22
// panned to the side, and stops only on the side drawn beforehand. The game start queues
// request 6 with "EVENT:".
TEST(TitleSelect, EventModeRoulette) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  g_OperatorSettings.words[kSetVsRoundMatch] = 2;
  StartPaidGame(h, kCoinEventMode);
  ASSERT_EQ(g_TitleState, kTitleSelect);
  EXPECT_EQ(g_GameMode, kModeVersus);
  EXPECT_EQ(g_ReturnGameMode, kModeTenStage);
  EXPECT_EQ(GetGameData().players[0].state, kSlotEntering);
  EXPECT_EQ(GetGameData().players[1].state, kSlotEntering);
  for (const LiveRequest& r : GetGameLinks().liveTask->queue) EXPECT_EQ(std::strstr(r.text, "INCOME_START"), nullptr);

  const int f = NextScriptable(h) + 30;
  h.Tap(0, Switch::Push1, f);
  h.Tap(1, Switch::Push1, f);
  ASSERT_TRUE(h.RunUntil([] { return g_TitleScene.selectStep == kSelectStepSong; }, 300));
  ASSERT_EQ(g_TitleScene.rouletteRunning, 1);
  const int32_t drawn = g_PlayBlock.globals.run.firstSongSide;
  const int32_t target = g_TitleScene.rouletteSwitchTarget;
  EXPECT_GE(target, 10);
  EXPECT_LE(target, 15);
  const int stepStart = h.Frame() - 1;  // the step's frame 0, which the roulette never sees
  ASSERT_TRUE(h.RunUntil([] { return g_TitleScene.rouletteRunning == 0; }, 2000));
  std::vector<int> switches;  // in frames of the step
  for (int frame = stepStart; frame < h.Frame(); ++frame) {
    if (HasCue(h.At(frame), CueEvent::Effect, 22)) switches.push_back(frame - stepStart);
  }
  ASSERT_GE(static_cast<int32_t>(switches.size()), target);
  EXPECT_LE(static_cast<int32_t>(switches.size()), target + 1);
  // Due from frame 0 on, then 6, 7, 8, 10, 12, 14, 17 frames after the one before.
  EXPECT_EQ(std::vector<int>(switches.begin(), switches.begin() + 8), (std::vector<int>{1, 6, 13, 21, 31, 43, 57, 74}));
  EXPECT_EQ(g_TitleScene.rouletteSide, drawn);
  EXPECT_EQ(static_cast<int32_t>(switches.size()) % 2, drawn) << "the first switch goes to side 1";
  EXPECT_TRUE(HasCue(h.Trace().back(), CueEvent::Effect, 42));

  h.Tap(drawn, Switch::Push1, h.Frame() + 32);
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhasePlay; }, 300));
  EXPECT_TRUE(QueueHas(6, "EVENT:"));
}

// Without input the mode select ends after 3100 frames with the five-stage battle, the
// character select at 91 s with the character under the cursor.
TEST(TitleSelect, TheTimeLimitsDecide) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  const int start = StartPaidGame(h);
  ASSERT_TRUE(h.RunUntil([] { return g_TitleState == kTitleSelect; }, 3200));
  EXPECT_EQ(h.Frame() - 1, start + 3100);
  EXPECT_EQ(g_GameMode, kModeFiveStage);
  ASSERT_TRUE(h.RunUntil([] { return g_TitleScene.decided[0] != 0; }, 6000));
  EXPECT_GT(g_TitleScene.stepMs, 91000.0f);
  EXPECT_LT(g_TitleScene.stepMs, 91000.0f + 17.0f);
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhasePlay; }, 200));
  EXPECT_EQ(g_SidePlayRecords[0].characterId, 0);
}

// No money: the demo starts in the frame stepMs reaches 15000 on a song of all 46; a coin
// before keeps the title; Button 2 starts it at once, also with a credit; Button 1
// opens the ranking only while connected.
TEST(TitleSelect, AttractCycle) {
  {
    FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
    gametest::DropNetworkRequests();
    ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhasePlay; }, 1000));
    EXPECT_EQ(g_GameMode, kModeAttractDemo);
    EXPECT_GE(g_StageIndex, 0);
    EXPECT_LT(g_StageIndex, 46);
    const int demo = h.Frame() - 1;
    const int title = h.FirstFrame([](const harness::FrameRecord& r) { return r.steps.at(0).second == kTitleAttract; });
    // stepMs grows by 1000/60 in f32 from 0: the frame it reaches 15000.
    const float step = g_FrameTime.deltaMs;
    float ms = 0.0f;
    int frames = 0;
    while (ms < 15000.0f) {
      ms += step;
      ++frames;
    }
    EXPECT_EQ(demo - title, frames);
  }

  // A coin before the 15 s keeps the title.
  FrameHarness h2;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h2));
  gametest::DropNetworkRequests();
  g_OperatorSettings.words[kSetCoin] = 2;
  h2.InsertCoins(0, 1, NextCoinScriptable(h2));
  h2.RunFrames(1200);
  EXPECT_EQ(g_GamePhase, kPhaseTitle);
  EXPECT_EQ(g_TitleState, kTitleAttract);

  // Button 1 offline does nothing; Button 2 starts the demo while the coin is held.
  int f = NextScriptable(h2);
  h2.Tap(0, Switch::Push1, f);
  h2.RunFrames(f + 1 - h2.Frame());
  EXPECT_EQ(g_GamePhase, kPhaseTitle);
  f = NextScriptable(h2);
  h2.Tap(0, Switch::Push2, f);
  h2.RunFrames(f + 1 - h2.Frame());
  EXPECT_EQ(h2.At(f).phase, kPhasePlay);
  EXPECT_EQ(g_GameMode, kModeAttractDemo);

  // Connected (the live task's flag, refreshed by the task each frame, set for one update
  // of the title): Button 1 opens the ranking to browse.
  g_GamePhase = kPhaseTitle;
  g_TitleState = kTitleAttract;
  g_TitleScene.stepMs = 0.0f;
  GetGameLinks().liveTask->online = 1;
  g_AllButtons.entries[kButton1].pressed = 1;
  UpdateTitleScene();
  g_AllButtons.entries[kButton1].pressed = 0;
  EXPECT_EQ(g_GamePhase, kPhaseRanking);
  EXPECT_EQ(g_RankingScreen.fromTitle, 1);
}

TEST(TitleSelect, ButtonTwoStartsTheDemoWithACredit) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  gametest::SetMoney(0, 0, 1);
  const int f = NextScriptable(h);
  h.Tap(0, Switch::Push2, f);
  h.RunFrames(f + 1 - h.Frame());
  EXPECT_EQ(h.At(f).phase, kPhasePlay);
  EXPECT_EQ(g_GameMode, kModeAttractDemo);
}

// ---------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------

TEST(TitleSelect, StartPromptTexts) {
  struct Case {
    uint32_t setting;
    int32_t perCredit, coins, credits;
    const char* text;
  } cases[] = {
      {kCoinCommon, 2, 1, 0, "Insert 1 Coin(s)"},      {kCoinCommon, 3, 0, 0, "Insert 3 Coin(s)"},
      {kCoinCommon, 2, 1, 1, "Press Start Button"},    {kCoinFreePlay, 2, 0, 0, "Press Start Button"},
      {kCoinEventMode, 2, 0, 0, "Press Start Button"}, {7, 2, 0, 0, "Insert 2 Coin(s)"},
  };
  for (const Case& c : cases) {
    char out[32];
    FormatStartPrompt(out, sizeof out, c.setting, c.perCredit, c.coins, c.credits);
    EXPECT_STREQ(out, c.text);
  }
  char small[8];
  FormatStartPrompt(small, sizeof small, kCoinFreePlay, 1, 0, 0);
  EXPECT_STREQ(small, "Press S");
}

// The prompt over COIN SETTING and the blink, drawn on the title; nothing under
// INDIVIDUAL or in phase 6.
TEST(TitleSelect, StartPromptDrawing) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  gametest::DropNetworkRequests();
  StopBgm();  // without music the blink follows stopwatch 4
  struct Case {
    uint32_t setting;
    int coins, credits;
    const char16_t* text;
  } cases[] = {
      {kCoinCommon, 1, 0, u"Insert 1 Coin(s)"},
      {kCoinCommon, 0, 1, u"Press Start Button"},
      {kCoinFreePlay, 0, 0, u"Press Start Button"},
      {kCoinIndividual, 0, 1, nullptr},
  };
  g_OperatorSettings.words[kSetCoin] = 2;
  for (const Case& c : cases) {
    gametest::SetCoinSetting(c.setting);
    gametest::SetMoney(0, c.coins, c.credits);
    bool shown = false;
    bool hidden = false;
    for (int i = 0; i < 40; ++i) {
      h.RunFrames(1);
      const bool on = std::fmod(g_Stopwatches[kStopwatchGeneral].elapsed, 0.5) < 0.25;
      const harness::DrawEntry* e =
          h.FindText(h.Frame() - 1, c.text ? c.text : u"Press Start Button", 18, 4, 0xFFFFFFFFu);
      if (c.text == nullptr || !on) {
        EXPECT_EQ(e, nullptr);
      } else {
        ASSERT_NE(e, nullptr);
        EXPECT_FLOAT_EQ(e->position.x, 640.0f);
        EXPECT_FLOAT_EQ(e->position.y, 470.0f);
      }
      (on ? shown : hidden) = true;
    }
    EXPECT_TRUE(shown && hidden);
  }
}

TEST(TitleSelect, SceneQueries) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  struct Case {
    int32_t phase, title, mode, play;
    uint8_t nameEntry;
    bool attract, join;
  } cases[] = {
      {kPhaseTitle, kTitleAttract, kModeNone, 0, 0, true, false},
      {kPhaseTitle, kTitleModeSelect, kModeNone, 0, 0, false, false},
      {kPhaseTitle, kTitleSelect, kModeFiveStage, 0, 0, false, true},
      {kPhaseTitle, kTitleSelect, kModeFree, 0, 0, false, true},
      {kPhaseTitle, kTitleSelect, kModeFiveStage, 0, 1, false, false},
      {kPhaseTitle, kTitleSelect, kModeVersus, 0, 0, false, false},
      {kPhaseRanking, 0, kModeNone, 0, 0, true, false},
      {kPhasePlay, 0, kModeAttractDemo, kPlayStatePlay, 0, true, false},
      {kPhasePlay, 0, kModeTenStage, kPlayStatePlay, 0, false, true},
      {kPhasePlay, 0, kModeUltra, kPlayStateProfile, 0, false, true},
      {kPhasePlay, 0, kModeFree, kPlayStateReady, 0, false, true},
      {kPhasePlay, 0, kModeFiveStage, kPlayStateIntro, 0, false, false},
      {kPhasePlay, 0, kModeVersus, kPlayStatePlay, 0, false, false},
      {kPhaseJoinIn, 0, kModeFiveStage, kPlayStatePlay, 0, false, false},
  };
  for (const Case& c : cases) {
    g_GamePhase = c.phase;
    g_TitleState = c.title;
    g_GameMode = c.mode;
    g_PlayState = c.play;
    g_TitleScene.nameEntryOpen = c.nameEntry;
    EXPECT_EQ(IsAttractShowing(), c.attract) << c.phase << " " << c.title << " " << c.mode;
    EXPECT_EQ(IsJoinInAllowed(), c.join) << c.phase << " " << c.title << " " << c.mode << " " << c.play;
  }
}

TEST(TitleSelect, ListsAndParade) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  GameData& data = GetGameData();
  BuildSelectLists();
  EXPECT_EQ(g_CharacterLists[0].size(), 13u);
  EXPECT_EQ(g_CharacterLists[1].size(), 13u);
  EXPECT_EQ(g_SongList.size(), 17u);
  data.players[0].hasCard = 1;
  BuildSelectLists();
  const std::vector<int32_t> carded = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 13, 22, 16, 18,
                                       20, 23, 15, 19, 17, 21, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
  EXPECT_EQ(g_CharacterLists[0], carded);
  EXPECT_EQ(g_CharacterLists[1].size(), 13u);
  std::vector<int32_t> songs(46);
  std::iota(songs.begin(), songs.end(), 0);
  EXPECT_EQ(g_SongList, songs);

  for (int run = 0; run < 3; ++run) {
    BuildTitleParade();
    std::vector<int32_t> sorted = g_TitleParadeCharacters;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int32_t> all(35);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all);
    ASSERT_EQ(g_TitleParadePoses.size(), 35u);
    for (int32_t pose : g_TitleParadePoses) EXPECT_TRUE(pose >= 0 && pose <= 8);
  }
  EXPECT_NE(g_TitleParadeCharacters, (std::vector<int32_t>{}));
}

// A card's name as shown: at most eight characters, trimmed, a byte that is no
// character shown as "?", never read past the name's field.
TEST(TitleSelect, CardNamesForDisplay) {
  struct Case {
    std::string bytes;  // the field's content, not terminated when it fills the field
    std::u16string shown;
  } cases[] = {
      {"", u""},
      {"ABCDEFGH", u"ABCDEFGH"},
      {"ABCDEFGHI", u"ABCDEFGH"},
      {std::string(32, 'Z'), u"ZZZZZZZZ"},
      {"  AB  ", u"AB"},
      {"\x81\x40"
       "AB ",
       u"AB"},                                // ideographic space, A, B, space
      {"\x82\xa0\x82\xa2", u"\u3042\u3044"},  // two kana
      {"A\x82", u"A?"},                       // a lead byte at the end
      {"\xff\xfe"
       "B",
       u"??B"},
  };
  for (const Case& c : cases) {
    // An exact-size heap copy: AddressSanitizer sees any read past it.
    std::vector<char> field(c.bytes.begin(), c.bytes.end());
    char16_t out[9];
    CardNameForDisplay(field.data(), field.size(), out);
    EXPECT_EQ(std::u16string(out), c.shown) << c.bytes;
    EXPECT_EQ(out[8], u'\0');
  }
}

// ---------------------------------------------------------------------------------
// What the drawing shows (recording device)
// ---------------------------------------------------------------------------------

harness::Options Recording() {
  harness::Options options;
  options.device = harness::DeviceKind::Recording;
  return options;
}

TEST(TitleSelect, CountdownsAndBlackout) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h, Recording()));
  const int start = StartPaidGame(h);
  // t = 3100 − modeFramesLeft: black at alpha 12·t below 20 frames, then the fade in.
  h.RunFrames(start + 46 - h.Frame());
  for (int t : {1, 10, 19}) {
    const std::vector<harness::DrawEntry>& d = h.Draws(start + t);
    const auto fill = std::find_if(d.begin(), d.end(), [](const harness::DrawEntry& e) {
      return e.kind == harness::DrawEntry::Kind::Fill && e.size.x == 1280.0f;
    });
    ASSERT_NE(fill, d.end()) << t;
    EXPECT_EQ(fill->alpha(), static_cast<uint32_t>(12 * t)) << t;
    EXPECT_EQ(h.FindImage(start + t, 1585), nullptr);
  }
  EXPECT_NE(h.FindText(start + 20, u"30", 11, 4), nullptr) << "3079 frames left";
  EXPECT_NE(h.FindText(start + 45, u"30", 11, 4), nullptr);
  EXPECT_EQ(SelectSecondsLeft(0, 0.0f), 91);
  EXPECT_EQ(SelectSecondsLeft(1, 0.0f), 61);
  EXPECT_EQ(SelectSecondsLeft(0, 95000.0f), 0);
  h.Tap(0, Switch::Push1, start + 50);
  ASSERT_TRUE(h.RunUntil([] { return g_TitleState == kTitleSelect; }, 20));
  EXPECT_NE(h.FindText(h.Frame() - 1, u"91", 11, 4), nullptr);
}

// The middle panel turns in 8 frames with effect 28, its face changing at frame 4, and
// shows the free battle's name while Down is held.
TEST(TitleSelect, TheMiddlePanelTurns) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h, Recording()));
  const int start = StartPaidGame(h);
  h.Tap(0, Switch::Right, start + 40);
  h.Hold(0, Switch::Down, start + 50, 30);
  h.RunFrames(start + 50 - h.Frame());
  std::vector<float> scales;
  std::vector<int32_t> faces;
  for (int i = 0; i < 8; ++i) {
    h.RunFrames(1);
    scales.push_back(g_TitleScene.flipScale);
    faces.push_back(g_TitleScene.flipFace);
  }
  EXPECT_EQ(scales, (std::vector<float>{0.75f, 0.5f, 0.25f, 0.0f, 0.25f, 0.5f, 0.75f, 0.75f}));
  EXPECT_EQ(faces, (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(g_TitleScene.flipRunning, 0);
  EXPECT_EQ(FirstCueFrame(h, CueEvent::Effect, 28, start + 50), start + 50);
  EXPECT_NE(h.FindText(h.Frame() - 1, u"オレノバトル", 18, 4), nullptr);
}

// In the free battle's song step the level box shows 1 to 5 white, then 1 to 5 red.
TEST(TitleSelect, FreeLevelBox) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h, Recording()));
  gametest::DropNetworkRequests();
  g_GameMode = kModeFree;
  g_HumanSide = 0;
  BuildSelectLists();
  g_SidePlayRecords[0].entryDone = 1;
  g_TitleScene = TitleScene{};
  g_TitleState = kTitleSelect;
  g_TitleScene.selectStep = kSelectStepSong;
  for (int32_t level = 0; level < 10; ++level) {
    g_FreeLevel = level;
    h.RunFrames(1);
    char text[16];
    std::snprintf(text, sizeof text, "Lv %3d", level % 5 + 1);
    const std::u16string wide(text, text + std::strlen(text));
    const harness::DrawEntry* e = h.FindText(h.Frame() - 1, wide, 18, 4, 0xFFFFFFFFu);
    if (level < 5) {
      EXPECT_NE(e, nullptr) << level;
    } else {
      EXPECT_EQ(e, nullptr) << level;
      EXPECT_NE(h.FindText(h.Frame() - 1, wide, 18, 4, 0xFFFF0000u), nullptr) << level;
    }
  }
}

// The character list's slide ends at 12 frames and the song list's after 7: a second
// press waits for it. While the name entry is open nothing counts.
TEST(TitleSelect, SlidesAndTheNameEntryFreeze) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h, Recording()));
  const int start = StartPaidGame(h);
  h.Tap(0, Switch::Push1, start + 40);
  ASSERT_TRUE(h.RunUntil([] { return g_TitleState == kTitleSelect; }, 60));
  const int select = h.Frame();
  h.Tap(0, Switch::Up, select + 35);
  h.RunFrames(select + 36 - h.Frame());
  EXPECT_EQ(g_TitleScene.characterCursor[0], 12) << "Up wraps to the last entry";
  EXPECT_EQ(g_TitleScene.moveUp[0], 1);
  int frames = 0;
  while (g_TitleScene.moving[0] != 0 && frames < 20) {
    h.RunFrames(1);
    ++frames;
  }
  EXPECT_EQ(g_TitleScene.sideIdleFrames[0], 12);

  g_TitleScene.nameEntryOpen = 1;
  const TitleScene before = g_TitleScene;
  h.RunFrames(30);
  EXPECT_EQ(g_TitleScene.stateFrames, before.stateFrames);
  EXPECT_EQ(g_TitleScene.stepMs, before.stepMs);
  EXPECT_EQ(g_TitleScene.stepFrames, before.stepFrames + 30) << "only the step's own frames count";
  EXPECT_FALSE(IsJoinInAllowed());
  g_TitleScene.nameEntryOpen = 0;
  EXPECT_TRUE(IsJoinInAllowed());
}

}  // namespace
