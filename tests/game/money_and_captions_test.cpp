// Money over the scenes, through whole frames of the frame harness: the first coin or
// credit while the attract shows (the cases of the phase dispatch, and a property over
// random coin and credit sequences in both coin settings), the credit line and the
// start prompts with their placement, and the launcher's quit countdown.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "cabinet/cabinet_links.h"
#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "engine/timers.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/scene_queries.h"
#include "game/select_lists.h"
#include "game/game_links.h"
#include "tests/game/title_fixture.h"

namespace {

using gametest::BootToTitle;
using gametest::HasCue;
using gametest::NextCoinScriptable;
using gametest::NextScriptable;
using harness::FrameHarness;

constexpr int kTitleMusic = 40;

void SetPools(int coins0, int credits0, int coins1, int credits1) {
  gametest::SetMoney(0, coins0, credits0);
  gametest::SetMoney(1, coins1, credits1);
}

// ---------------------------------------------------------------------------------
// First money
// ---------------------------------------------------------------------------------

// One coin through the board in frame f of the given scene; what that frame did.
struct FirstMoneyCase {
  const char* scene;
  int32_t phase, gameMode;
  uint32_t attractSoundOff;
  int creditBefore;  // credits already in the pool (the last totals are not zero)
  int32_t phaseAfter;
  bool titleMusic;
  bool reset;  // the game state reset ran (the parade rebuilt, the game mode cleared)
};

TEST(FirstMoney, CasesOfThePhaseDispatch) {
  const FirstMoneyCase cases[] = {
      {"silent title", kPhaseTitle, 0, 1, 0, kPhaseTitle, true, false},
      {"title with sound", kPhaseTitle, 0, 0, 0, kPhaseTitle, false, false},
      {"attract demo", kPhasePlay, kModeAttractDemo, 0, 0, kPhaseTitle, true, true},
      {"ranking screen", kPhaseRanking, 0, 0, 0, kPhaseTitle, true, true},
      {"one-player play", kPhasePlay, 9, 1, 0, kPhasePlay, false, false},
      {"money already in", kPhaseTitle, 0, 1, 1, kPhaseTitle, false, false},
  };
  for (const FirstMoneyCase& c : cases) {
    SCOPED_TRACE(c.scene);
    FrameHarness h;
    ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
    g_OperatorSettings.words[kSetAttractSound] = c.attractSoundOff;
    SetPools(0, c.creditBefore, 0, 0);
    const int f = NextCoinScriptable(h);
    h.InsertCoins(0, 1, f);
    h.RunFrames(f - h.Frame());
    g_GamePhase = c.phase;
    g_GameMode = c.gameMode;
    g_TitleParadeCharacters.clear();
    h.RunFrames(1);

    const harness::FrameRecord& record = h.At(f);
    EXPECT_EQ(record.phase, c.phaseAfter);
    EXPECT_EQ(HasCue(record, CueEvent::Music, kTitleMusic), c.titleMusic);
    EXPECT_EQ(g_TitleParadeCharacters.size(), c.reset ? 35u : 0u);
    if (c.reset) {
      EXPECT_EQ(g_GameMode, 0);
    }
    // The coin shows as a coin until the board has taken it off its counter, two
    // frames later, and then as a credit.
    EXPECT_EQ(g_LastCoins, 1);
    h.RunFrames(2);
    EXPECT_EQ(g_LastCoins, 0);
    EXPECT_EQ(g_LastCredits, c.creditBefore + 1);
  }
}

// Random coins and credits on the silent title: the first money fires (the title
// music starts) exactly when the latch is clear, the last totals are both 0 and money
// is there now; and never twice without a frame in which the four totals were 0.
void CheckFirstMoneyProperty(uint32_t coinSetting, uint32_t seed) {
  FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(BootToTitle(h));
  g_OperatorSettings.words[kSetAttractSound] = 1;
  gametest::SetCoinSetting(coinSetting);
  g_OperatorSettings.words[kSetCoin] = 4;  // up to 3 coins stay coins
  SetPools(0, 0, 0, 0);
  h.RunFrames(1);

  std::mt19937 random(seed);
  const bool individual = coinSetting == kCoinIndividual;
  bool latch = false;
  int lastCoins = 0, lastCredits = 0;
  bool zerosSinceFire = true;
  int fires = 0;
  for (int i = 0; i < 1500; ++i) {
    int values[4] = {};
    if (random() % 3 != 0) {
      for (int& v : values) v = random() % 4 == 0 ? static_cast<int>(random() % 3) : 0;
    }
    SetPools(values[0], values[1], values[2], values[3]);
    h.RunFrames(1);
    const int coins = values[0] + (individual ? values[2] : 0);
    const int credits = values[1] + (individual ? values[3] : 0);
    ASSERT_EQ(g_LastCoins, coins);
    ASSERT_EQ(g_LastCredits, credits);

    const bool expected = !latch && lastCoins == 0 && lastCredits == 0 && (coins > 0 || credits > 0);
    const bool fired = HasCue(h.Trace().back(), CueEvent::Music, kTitleMusic);
    ASSERT_EQ(fired, expected) << "step " << i;
    if (fired) {
      ASSERT_TRUE(zerosSinceFire) << "fired twice without four zeros between, step " << i;
      zerosSinceFire = false;
      ++fires;
    }
    if (expected) latch = true;
    if (coins == 0 && lastCoins == 0 && credits == 0 && lastCredits == 0) {
      latch = false;
      zerosSinceFire = true;
    }
    lastCoins = coins;
    lastCredits = credits;
  }
  EXPECT_GT(fires, 20);  // the sequence exercised the rule
}

TEST(FirstMoney, PropertyOverRandomMoneyCommon) { CheckFirstMoneyProperty(kCoinCommon, 11); }
TEST(FirstMoney, PropertyOverRandomMoneyIndividual) { CheckFirstMoneyProperty(kCoinIndividual, 12); }

// ---------------------------------------------------------------------------------
// Money text
// ---------------------------------------------------------------------------------

TEST(Captions, MoneyText) {
  struct Case {
    uint32_t setting;
    int32_t k, coins, credits;
    const char* text;
  } cases[] = {
      {kCoinEventMode, 1, 0, 0, "EVENT MODE"},   {kCoinEventMode, 0, 5, 5, "EVENT MODE"},
      {kCoinFreePlay, 1, 0, 3, "FREE PLAY"},     {kCoinCommon, 0, 0, 0, "FREE PLAY"},
      {kCoinIndividual, 0, 2, 1, "FREE PLAY"},   {kCoinCommon, 3, 2, 1, "1 2/3 CREDIT(S)"},
      {kCoinCommon, 3, 0, 1, "1 CREDIT(S)"},     {kCoinCommon, 3, 3, 1, "1 CREDIT(S)"},
      {kCoinCommon, 1, 0, 4, "4 CREDIT(S)"},     {kCoinCommon, 1, 2, 4, "4 CREDIT(S)"},
      {kCoinCommon, 2, 1, 9, "9 1/2 CREDIT(S)"},
  };
  for (const Case& c : cases) {
    char text[64];
    FormatMoneyText(text, sizeof text, c.setting, c.k, c.coins, c.credits);
    EXPECT_STREQ(text, c.text) << c.setting << " k=" << c.k << " " << c.coins << "/" << c.credits;
  }
}

// ---------------------------------------------------------------------------------
// Captions in frames
// ---------------------------------------------------------------------------------

class CaptionFrames : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(BootToTitle(h)); }
  // Runs until the frame counter's second is even (`odd` false) or odd, then one frame.
  void RunInSecond(bool odd) {
    while (((g_FrameTime.frameCount + 1) / 60) % 2 != (odd ? 1u : 0u)) h.RunFrames(1);
    h.RunFrames(1);
  }
  int Last() const { return h.Frame() - 1; }
  // The caption itself (white), not its shadow.
  const harness::DrawEntry* Text(const char16_t* text, int anchor) const {
    return h.FindText(Last(), text, 18, anchor, 0xFFFFFFFFu);
  }

  FrameHarness h;
};

TEST_F(CaptionFrames, Placement) {
  struct Case {
    const char* what;
    uint32_t setting;
    int32_t phase, titleState;
    const char16_t* text;
    Vec2 at;
    int anchor;
    const char16_t* second;  // the other player's text under INDIVIDUAL
    Vec2 secondAt;
  } cases[] = {
      {"title", kCoinCommon, kPhaseTitle, kTitleAttract, u"2 CREDIT(S)", {640, 520}, 4, nullptr, {}},
      {"select", kCoinCommon, kPhaseTitle, kTitleSelect, u"2 CREDIT(S)", {640, 720}, 7, nullptr, {}},
      {"play", kCoinCommon, kPhasePlay, kTitleAttract, u"2 CREDIT(S)", {640, 720}, 7, nullptr, {}},
      {"individual",
       kCoinIndividual,
       kPhaseTitle,
       kTitleAttract,
       u"2 CREDIT(S)",
       {180, 720},
       7,
       u"1 CREDIT(S)",
       {1100, 720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gametest::SetCoinSetting(c.setting);
    SetPools(0, 2, 0, 1);
    g_GamePhase = c.phase;
    g_TitleState = c.titleState;
    g_PlayState = kPlayStatePlay;
    g_GameMode = 9;
    h.RunFrames(1);
    const harness::DrawEntry* money = Text(c.text, c.anchor);
    ASSERT_NE(money, nullptr);
    EXPECT_EQ(money->position.x, c.at.x);
    EXPECT_EQ(money->position.y, c.at.y);
    EXPECT_EQ(money->scale.x, 0.5f);
    if (c.second != nullptr) {
      const harness::DrawEntry* other = Text(c.second, c.anchor);
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(other->position.x, c.secondAt.x);
    }
  }
}

TEST_F(CaptionFrames, Prompts) {
  struct Case {
    const char* what;
    int32_t slotState;
    bool attract;     // the title's attract shows (else the select of a paid game)
    bool joinWindow;  // a second player may join
    bool oddSecond;
    uint32_t setting;
    int32_t coinsPerCredit;
    int credits;
    const char16_t* text;  // player 1's; nullptr: no prompt
  } cases[] = {
      {"entering", kSlotEntering, true, false, false, kCoinCommon, 1, 0, nullptr},
      {"playing", kSlotPlaying, true, false, false, kCoinCommon, 1, 0, nullptr},
      {"no attract, no join", kSlotNone, false, false, false, kCoinCommon, 1, 0, u"1P PLEASE WAIT"},
      {"odd second", kSlotNone, true, false, true, kCoinCommon, 1, 0, u"TO START"},
      {"no credit", kSlotNone, true, false, false, kCoinCommon, 1, 0, u"1P INSERT COIN(S)"},
      {"credit", kSlotNone, true, false, false, kCoinCommon, 1, 1, u"1P PRESS START BUTTON"},
      {"free play", kSlotNone, true, false, false, kCoinFreePlay, 1, 0, u"1P PRESS START BUTTON"},
      {"event mode", kSlotNone, true, false, false, kCoinEventMode, 1, 0, u"1P PRESS START BUTTON"},
      {"k = 0", kSlotNone, true, false, false, kCoinCommon, 0, 0, u"1P PRESS START BUTTON"},
      {"join window", kSlotNone, false, true, false, kCoinCommon, 1, 0, u"1P INSERT COIN(S)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gametest::SetCoinSetting(c.setting);
    // COIN 0 takes the registry's CoinCredit as the coins per credit.
    g_OperatorSettings.words[kSetCoin] = 0;
    *GetCabinetLinks().coinCredit = static_cast<uint32_t>(c.coinsPerCredit);
    SetPools(0, c.credits, 0, c.credits);
    g_GamePhase = kPhaseTitle;
    g_TitleState = c.attract ? kTitleAttract : kTitleSelect;
    // The character select of a one-player mode is the title's join window.
    g_GameMode = c.joinWindow ? kModeFiveStage : kModeNone;
    GetGameData().players[0].state = c.slotState;
    GetGameData().players[1].state = c.slotState;
    RunInSecond(c.oddSecond);
    const std::u16string second = c.text == nullptr ? u"" : std::u16string(c.text).replace(0, 2, u"2P");
    for (int p = 0; p < 2; ++p) {
      const harness::DrawEntry* prompt = nullptr;
      for (const harness::DrawEntry& e : h.Draws(Last())) {
        if (e.kind == harness::DrawEntry::Kind::Text && e.anchor == 1 && e.color == 0xFFFFFFFFu &&
            e.position.x == (p == 0 ? 160.0f : 1120.0f)) {
          prompt = &e;
        }
      }
      if (c.text == nullptr) {
        EXPECT_EQ(prompt, nullptr) << p;
        continue;
      }
      ASSERT_NE(prompt, nullptr) << p;
      const std::u16string want = p == 0 || std::u16string(c.text) == u"TO START" ? std::u16string(c.text) : second;
      EXPECT_TRUE(prompt->text == want) << p;
      EXPECT_EQ(prompt->position.y, -1.0f);
      EXPECT_EQ(prompt->font, 18);
    }
  }
}

// No credit line or prompts on the continue screen and in the operator menu.
TEST_F(CaptionFrames, HiddenOnTheContinueScreenAndInTheTestMenu) {
  SetPools(0, 2, 0, 0);
  h.RunFrames(1);
  ASSERT_NE(Text(u"2 CREDIT(S)", 4), nullptr);
  g_GamePhase = kPhasePlay;
  g_GameMode = 9;
  g_PlayState = kPlayStateContinue;
  h.RunFrames(1);
  EXPECT_EQ(Text(u"2 CREDIT(S)", 7), nullptr);
  g_PlayState = kPlayStatePlay;
  h.RunFrames(1);
  EXPECT_NE(Text(u"2 CREDIT(S)", 7), nullptr);
  g_GamePhase = kPhaseTestMenu;
  h.RunFrames(1);
  EXPECT_EQ(Text(u"2 CREDIT(S)", 7), nullptr);
  EXPECT_EQ(Text(u"2 CREDIT(S)", 4), nullptr);
}

// ---------------------------------------------------------------------------------
// Launcher countdown
// ---------------------------------------------------------------------------------

TEST(Captions, CountdownSecondsFromTheLauncherWord) {
  struct Case {
    int32_t statusMs, seconds;
  } cases[] = {{0, 0}, {1, 1}, {1000, 1}, {1001, 2}, {99000, 99}, {99001, 99}, {INT_MAX, 99}, {-500, 0}, {INT_MIN, 0}};
  for (const Case& c : cases) EXPECT_EQ(CountdownSeconds(c.statusMs), c.seconds) << c.statusMs;
}

// The launcher's word as the launcher link would read it, for the countdown test.
int32_t g_LauncherWord = -1;
int32_t LauncherWord() { return g_LauncherWord; }

TEST_F(CaptionFrames, LauncherCountdown) {
  GameLinks links = GetGameLinks();
  links.launcherStatus = LauncherWord;
  SetGameLinks(links);
  struct Case {
    bool valid;
    int32_t statusMs;
    int tens, ones;  // digit images 24 + d; -1: no countdown drawn
  } cases[] = {{false, 5000, -1, -1}, {true, -1, -1, -1},  {true, 0, 0, 0},       {true, 1, 0, 1},
               {true, 1000, 0, 1},    {true, 12345, 1, 3}, {true, INT_MAX, 9, 9}, {true, INT_MIN, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statusMs);
    g_LauncherWord = c.valid ? c.statusMs : -1;
    h.RunFrames(1);
    const harness::DrawEntry* plate = h.FindImage(Last(), 22);
    if (c.tens < 0) {
      EXPECT_EQ(plate, nullptr);
      continue;
    }
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->position.x, 512.0f);
    ASSERT_NE(h.FindImage(Last(), 23), nullptr);
    const harness::DrawEntry* tens = nullptr;
    const harness::DrawEntry* ones = nullptr;
    for (const harness::DrawEntry& e : h.Draws(Last())) {
      if (e.image >= 24 && e.image <= 33 && e.position.x == 306.0f) tens = &e;
      if (e.image >= 24 && e.image <= 33 && e.position.x == 382.0f) ones = &e;
    }
    ASSERT_NE(tens, nullptr);
    ASSERT_NE(ones, nullptr);
    EXPECT_EQ(tens->image, 24 + c.tens);
    EXPECT_EQ(ones->image, 24 + c.ones);
    EXPECT_EQ(tens->position.y, 339.0f);
  }
}

}  // namespace
