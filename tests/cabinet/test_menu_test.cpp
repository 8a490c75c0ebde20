// The operator test menu in the running program: whole frames through the frame
// harness (1/60 s, switches scripted on the board, texts from the draw log), the menu
// opened with TEST from the title. Keys are pressed on player 1's controls unless a case
// says otherwise; a key's effect shows in the frame after the one that took it.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/card_task.h"
#include "cabinet/coin_credit.h"
#include "cabinet/operator_settings.h"
#include "cabinet/test_menu.h"
#include "engine/application.h"
#include "engine/program/boot.h"
#include "engine/program/system_manager.h"
#include "platform/framework/framework.h"
#include "platform/text.h"
#include "platform/win/paths.h"
#include "platform/win/registry.h"
#include "platform/win/time.h"
#include "tests/game/title_fixture.h"

namespace {

using gametest::NextScriptable;
using harness::Switch;

std::u16string Wide(const char* utf8) { return plat::Utf8ToUtf16Lossy(utf8); }

class TestMenu : public ::testing::Test {
 protected:
  void Open(const harness::Options& options = {}) {
    ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h_, options));
    gametest::DropNetworkRequests();
    Press({Switch::Test});
    ASSERT_EQ(g_GamePhase, kPhaseTestMenu);
    ASSERT_EQ(g_TestMode.page, kTestPageMain);
  }
  // The switches down together in one frame (the next one a script can reach) and up in
  // the next; runs through that frame.
  void Press(std::initializer_list<Switch> switches, int player = 0) {
    const int f = NextScriptable(h_);
    for (Switch sw : switches) h_.Tap(player, sw, f);
    h_.RunFrames(f + 1 - h_.Frame());
  }
  void Frames(int n) { h_.RunFrames(n); }
  // Opens a page the way the main page does, between frames.
  void Show(int32_t page) {
    g_TestMode.page = page;
    g_TestMode.cursor = 0;
    g_TestMode.field = 0;
    g_TestMode.editing = 0;
    Frames(1);
  }
  int Last() const { return h_.Frame() - 1; }
  const harness::DrawEntry* Text(const char* utf8, int frame = -1) const {
    return h_.FindText(frame < 0 ? Last() : frame, Wide(utf8));
  }
  bool Shows(const char* utf8) const { return Text(utf8) != nullptr; }
  // Where the last frame drew ">".
  std::optional<Vec2> Cursor() const {
    const harness::DrawEntry* e = Text(">");
    return e != nullptr ? std::optional<Vec2>(e->position) : std::nullopt;
  }
  GAMEBRIMO_CLiveTask& Live() { return *GetGameLinks().liveTask; }
  std::vector<int32_t> QueuedCommands() {
    std::vector<int32_t> commands;
    for (const LiveRequest& r : Live().queue) commands.push_back(r.command);
    return commands;
  }

  harness::FrameHarness h_;
};

// =================================================================================
// Main page and conventions
// =================================================================================

// The page's texts where they belong; Up from the first row selects the last and Down
// from there the first; Action opens the row's page with a fresh cursor.
TEST_F(TestMenu, MainPageDrawsItsRowsAndWraps) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Frames(1);
  struct Line {
    const char* text;
    float x, y;
    int anchor;  // 0 left, 1 centre
  } lines[] = {
      {"TEST MODE", 640, 48, 1},
      {"SCREEN ADJUSTMENT", 480, 96, 0},
      {"INPUT DEVICE TEST", 480, 120, 0},
      {"SOUND TEST", 480, 144, 0},
      {"SYSTEM CONFIGURATION", 480, 168, 0},
      {"NETWORK SETTING", 480, 192, 0},
      {"NETWORK TEST", 480, 216, 0},
      {"CARD TEST", 480, 240, 0},
      {"GAME CONFIGURATION", 480, 264, 0},
      {"BOOK KEEPING", 480, 288, 0},
      {"FACTORY SETTING", 480, 312, 0},
      {"RESETTING INCOME", 480, 336, 0},
      {"EXIT(RESET)", 480, 360, 0},
      {"Ver. 1.04.", 640, 432, 1},
      {">", 456, 96, 0},
      {"SELECTION : JOYSTICK Up or Down", 640, 480, 1},
      {"ACTION : Press BUTTON", 640, 504, 1},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.text);
    const harness::DrawEntry* e = Text(line.text);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->position.x, line.x);
    EXPECT_EQ(e->position.y, line.y);
    EXPECT_EQ(e->anchor, line.anchor);
    EXPECT_EQ(e->font, 19);
    EXPECT_EQ(e->scale.x, 0.4f);
  }
  EXPECT_TRUE(Shows((std::string("Build Ver. ") + kTestMenuBuildStamp + ".").c_str()));
  // The stamp is the compiler's "hh:mm:ss Mmm dd yyyy".
  EXPECT_EQ(std::strlen(kTestMenuBuildStamp), 20u);

  Press({Switch::Up});
  Frames(1);
  EXPECT_EQ(Cursor()->y, 360.0f);
  Press({Switch::Down});
  Frames(1);
  EXPECT_EQ(Cursor()->y, 96.0f);
  Press({Switch::Down});
  Press({Switch::Push2});
  EXPECT_EQ(g_TestMode.page, kTestPageInputTest);
  EXPECT_EQ(g_TestMode.cursor, 0);
}

// Held Down moves one row at once, then a row once it has been held 500 ms, then one
// every 50 ms. At 60 frames a second the frame of the press counts 1/60 s held.
TEST_F(TestMenu, HeldDownRepeatsAfterHalfASecondThenEveryFiftyMs) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const int first = NextScriptable(h_);
  h_.Hold(0, Switch::Down, first, 40);
  h_.RunFrames(first - h_.Frame());
  std::vector<int> moves;
  int32_t previous = g_TestMode.cursor;
  for (int k = 0; k < 40; ++k) {
    Frames(1);
    if (g_TestMode.cursor != previous) moves.push_back(k);
    previous = g_TestMode.cursor;
  }
  // Held time after frame k is (k + 1) / 60 s: the first repeat once it reaches
  // 500 ms, then one each time it has grown by another 50 ms.
  std::vector<int> expected{0};
  double nextMs = 500.0;
  for (int k = 1; k < 40; ++k) {
    if ((k + 1) * 1000.0 / 60.0 >= nextMs - 1e-6) {
      expected.push_back(k);
      nextMs += 50.0;
    }
  }
  // The buttons sum the frame's milliseconds in floats, so a repeat due exactly on a
  // frame may come one frame later.
  ASSERT_EQ(moves.size(), expected.size());
  for (size_t i = 0; i < moves.size(); ++i) {
    EXPECT_GE(moves[i], expected[i]) << i;
    EXPECT_LE(moves[i], expected[i] + 1) << i;
  }
}

// =================================================================================
// Confirmation pages
// =================================================================================

// Action at once chooses NO; YES does the page's work; both help lines show. After the
// choice one frame shows the page without its cursor, then the main page returns on its
// first row.
TEST_F(TestMenu, ConfirmationPagesChooseNoAtOnceAndDoTheirWorkOnYes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  struct Case {
    int32_t page;
    const char* title;
    bool yes;
    uint8_t saved;  // the flag afterwards
  } cases[] = {
      {kTestPageFactorySetting, "FACTORY SETTING", false, 0},
      {kTestPageFactorySetting, "FACTORY SETTING", true, 1},
      {kTestPageResetIncome, "RESETTING INCOME", false, 0},
      {kTestPageResetIncome, "RESETTING INCOME", true, 0},
      {kTestPageSystemConfigSave, "SYSTEM CONFIGURATION SAVE", false, 0},
      {kTestPageGameConfigSave, "GAME CONFIGURATION SAVE", true, 1},
      {kTestPageSoundTestSave, "SOUND TEST SAVE", false, 0},
      {kTestPageSoundTestSave, "SOUND TEST SAVE", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + (c.yes ? " YES" : " NO"));
    g_TestMode.saved = 0;
    // An unsaved change, and bookkeeping to clear.
    g_OperatorSettings.words[kSetSeVolume] = 7;
    g_OperatorSettings.words[kSetPlayCredits] = 5;
    const OperatorSettings committed = g_OperatorSettingsSaved;
    Show(c.page);
    EXPECT_TRUE(Shows(c.title));
    EXPECT_EQ(Cursor()->y, 144.0f);  // "NO"
    for (const auto& [help, y] :
         {std::pair{"SELECTION : JOYSTICK Up or Down", 480.0f}, {"ACTION : Press BUTTON", 504.0f}}) {
      const harness::DrawEntry* e = Text(help);
      ASSERT_NE(e, nullptr) << help;
      EXPECT_EQ(e->position.y, y) << help;
    }
    if (c.yes) {
      Press({Switch::Down});
      Frames(1);
      EXPECT_EQ(Cursor()->y, 168.0f);
    }
    Press({Switch::Start});
    EXPECT_EQ(g_TestMode.cursor, c.yes ? 3 : 4);
    Frames(1);
    EXPECT_TRUE(Shows(c.title));
    EXPECT_FALSE(Cursor().has_value());
    EXPECT_EQ(g_TestMode.page, kTestPageMain);
    Frames(1);
    EXPECT_EQ(Cursor()->y, 96.0f);
    EXPECT_EQ(g_TestMode.saved, c.saved);

    const uint32_t volume = g_OperatorSettings.words[kSetSeVolume];
    const uint32_t credits = g_OperatorSettings.words[kSetPlayCredits];
    if (!c.yes) {
      const bool reverts = c.page >= kTestPageSystemConfigSave;
      EXPECT_EQ(volume, reverts ? committed.words[kSetSeVolume] : 7u);
      EXPECT_EQ(std::memcmp(&g_OperatorSettingsSaved, &committed, sizeof committed), 0) << "nothing saved";
    } else if (c.page == kTestPageFactorySetting) {
      EXPECT_EQ(volume, g_OperatorSettingsDefaults.words[kSetSeVolume]);
      EXPECT_EQ(credits, 5u) << "the bookkeeping stays";
      EXPECT_FALSE(AreSettingsChanged()) << "saved";
    } else if (c.page == kTestPageResetIncome) {
      EXPECT_EQ(credits, 0u);
      EXPECT_EQ(volume, 7u);
      EXPECT_FALSE(AreSettingsChanged()) << "saved";
    } else {
      EXPECT_EQ(volume, 7u);
      EXPECT_FALSE(AreSettingsChanged()) << "saved";
    }
  }
}

// A save the file does not take is never shown as done: YES on a save page says why,
// and the page stays until the operator answers it; the book-keeping page says that
// its counts are in memory only. The saved flag is set all the same (the exit's upload
// sends what was chosen), and nothing is committed.
class TestMenuSaveFailure : public TestMenu {
 protected:
  // YES on SOUND TEST SAVE with a change to save; the line it answers with.
  void SaveAndExpect(const char* line) {
    g_OperatorSettings.words[kSetSeVolume] = 7;
    Show(kTestPageSoundTestSave);
    Press({Switch::Down});
    Press({Switch::Start});
    for (int i = 0; i < 30; ++i) {
      Frames(1);
      const harness::DrawEntry* e = Text(line);
      ASSERT_NE(e, nullptr) << "frame " << i;
      EXPECT_EQ(e->position.y, 216.0f);
      EXPECT_FALSE(Cursor().has_value());
    }
    EXPECT_EQ(g_TestMode.page, kTestPageSoundTestSave);
    Press({Switch::Push1});
    EXPECT_EQ(g_TestMode.page, kTestPageMain);
    EXPECT_EQ(g_TestMode.saved, 1);
    EXPECT_TRUE(AreSettingsChanged()) << "nothing committed";
  }
  // Both book-keeping sub-pages: the line at y 480, or no line of the file's.
  void ExpectBookKeepingLine(const char* line) {
    Show(kTestPageBookKeeping);
    for (int subPage = 0; subPage < 2; ++subPage) {
      SCOPED_TRACE(subPage);
      const bool trouble = Shows("SAVED.DAT COULD NOT BE READ : NOTHING IS SAVED") ||
                           Shows("SAVED.DAT COULD NOT BE WRITTEN : NOT SAVED");
      if (line == nullptr) {
        EXPECT_FALSE(trouble);
      } else {
        ASSERT_NE(Text(line), nullptr);
        EXPECT_EQ(Text(line)->position.y, 480.0f);
      }
      Press({Switch::Right});
      Frames(1);
    }
    Press({Switch::Test});
  }
};

// Runs the calling thread, and the threads it starts meanwhile, without root's override
// of file permissions, so that a test run as root meets a mode-000 file as the
// cabinet's own user would. Nothing to do for any other user.
class ScopedNoPermissionOverride {
 public:
  ScopedNoPermissionOverride() {
    if (::geteuid() != 0 || ::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof lowered);
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ScopedNoPermissionOverride() {
    if (active_ && ::syscall(SYS_capset, &header_, saved_) != 0) std::abort();
  }
  ScopedNoPermissionOverride(const ScopedNoPermissionOverride&) = delete;
  ScopedNoPermissionOverride& operator=(const ScopedNoPermissionOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// saved.dat with 777 play credits, mode 000 when the cabinet starts: it is read by
// nobody, written by nobody, and every save says so.
TEST_F(TestMenuSaveFailure, AFileThatCouldNotBeReadIsNeverSavedOverAndTheMenuSaysSo) {
  OperatorSettings kept;
  SetDefaultSettings(kept);
  kept.words[kSetPlayCredits] = 777;
  const std::string bytes(reinterpret_cast<const char*>(&kept), sizeof kept);  // little-endian words
  std::filesystem::path file;
  std::optional<ScopedNoPermissionOverride> asTheCabinet;
  harness::Options options;
  options.beforeStart = [&] {
    file = plat::MapWindowsPath("D:saved.dat");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    std::filesystem::permissions(file, std::filesystem::perms::none);
    asTheCabinet.emplace();
  };
  ASSERT_NO_FATAL_FAILURE(Open(options));
  asTheCabinet.reset();
  ASSERT_EQ(GetSettingsFileState(), SettingsFileState::kUnreadable);
  EXPECT_EQ(g_OperatorSettings.words[kSetPlayCredits], 0u) << "on the defaults";

  ASSERT_NO_FATAL_FAILURE(SaveAndExpect("SAVED.DAT COULD NOT BE READ : NOTHING IS SAVED"));
  ASSERT_NO_FATAL_FAILURE(ExpectBookKeepingLine("SAVED.DAT COULD NOT BE READ : NOTHING IS SAVED"));
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << "byte for byte as it was";
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::none);
}

// A save whose write fails (a folder in the file's place) says so until a save takes.
TEST_F(TestMenuSaveFailure, AWriteThatFailsIsShownUntilASaveTakes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(ExpectBookKeepingLine(nullptr));
  const std::filesystem::path file = plat::MapWindowsPath("D:saved.dat");
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "inside");
  ASSERT_NO_FATAL_FAILURE(SaveAndExpect("SAVED.DAT COULD NOT BE WRITTEN : NOT SAVED"));
  ASSERT_NO_FATAL_FAILURE(ExpectBookKeepingLine("SAVED.DAT COULD NOT BE WRITTEN : NOT SAVED"));

  std::filesystem::remove_all(file);
  Show(kTestPageSoundTestSave);
  Press({Switch::Down});
  Press({Switch::Start});
  Frames(2);
  EXPECT_EQ(g_TestMode.page, kTestPageMain);
  EXPECT_FALSE(AreSettingsChanged());
  ASSERT_NO_FATAL_FAILURE(ExpectBookKeepingLine(nullptr));
}

// NO on a save question takes back the operator's edits and nothing else: the coins,
// service coins and plays booked while saves fail live only in the current block, and
// NO must not drop them with the edits; the next save that works writes them.
class TestMenuNoWhileSavesFail : public TestMenuSaveFailure {
 protected:
  struct Books {
    uint32_t coins, service, plays;
    bool operator==(const Books&) const = default;
  };
  static Books Booked(const OperatorSettings& block) {
    return {block.Row(0)[kRowCoins], block.Row(0)[kRowService], block.words[kSetPlayCredits]};
  }
  // At the title: three coins, SERVICE, START (a play credit); then TEST.
  void BookAndOpenTheMenu() {
    const int f = NextScriptable(h_);
    h_.InsertCoins(0, 3, f);
    h_.Tap(0, Switch::Service, f + 4);
    h_.RunFrames(f + 10 - h_.Frame());
    Press({Switch::Start});
    ASSERT_TRUE(h_.RunUntil([] { return g_TitleState == kTitleModeSelect; }, 60));
    ASSERT_EQ(Booked(g_OperatorSettings), (Books{3, 1, 1}));
    Press({Switch::Test});
    ASSERT_EQ(g_GamePhase, kPhaseTestMenu);
    ASSERT_EQ(g_TestMode.page, kTestPageMain);
  }
  // From the main page to NETWORK SETTING (its fifth row), CLOSE ANNOUNCE TIME one up
  // when `edit`, BACK: the save question, answered NO (`yes` false) or YES.
  void LeaveNetworkSetting(bool edit, bool yes) {
    for (int i = 0; i < 4; ++i) Press({Switch::Down});
    Press({Switch::Push1});
    ASSERT_EQ(g_TestMode.page, kTestPageNetworkSetting);
    if (edit) {
      for (Switch sw : {Switch::Down, Switch::Down, Switch::Right, Switch::Down, Switch::Down}) Press({sw});
    } else {
      Press({Switch::Up});
    }
    Press({Switch::Push1});
    ASSERT_EQ(g_TestMode.page, kTestPageSystemConfigSave) << "the bookkeeping differs from the file";
    if (yes) Press({Switch::Down});
    Press({Switch::Push1});
    Frames(2);
  }
};

// The cabinet started over a saved.dat it could not read: every save is refused, so
// what was booked is in memory only. NO after a page left without an edit, and NO after
// an edit, leave the day's coins and the plays as booked.
TEST_F(TestMenuNoWhileSavesFail, NoKeepsTheBookkeepingWhenTheFileCouldNotBeRead) {
  std::optional<ScopedNoPermissionOverride> asTheCabinet;
  harness::Options options;
  options.beforeStart = [&] {
    const std::filesystem::path file = plat::MapWindowsPath("D:saved.dat");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "unread";
    std::filesystem::permissions(file, std::filesystem::perms::none);
    asTheCabinet.emplace();
  };
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h_, options));
  asTheCabinet.reset();
  gametest::DropNetworkRequests();
  ASSERT_EQ(GetSettingsFileState(), SettingsFileState::kUnreadable);
  ASSERT_NO_FATAL_FAILURE(BookAndOpenTheMenu());

  ASSERT_NO_FATAL_FAILURE(LeaveNetworkSetting(false, false));
  EXPECT_EQ(g_TestMode.page, kTestPageMain);
  EXPECT_EQ(Booked(g_OperatorSettings), (Books{3, 1, 1}));

  const uint32_t announce = g_OperatorSettings.words[kSetCloseAnnounce];
  ASSERT_NO_FATAL_FAILURE(LeaveNetworkSetting(true, false));
  EXPECT_EQ(g_OperatorSettings.words[kSetCloseAnnounce], announce) << "the edit taken back";
  EXPECT_EQ(Booked(g_OperatorSettings), (Books{3, 1, 1}));
}

// A write that failed (a folder in the file's place) keeps what was booked after it in
// memory; NO keeps it there, and the first save that works writes it with the settings
// as NO left them.
TEST_F(TestMenuNoWhileSavesFail, NoKeepsTheBookkeepingOfAFailedWriteForTheNextSave) {
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h_));
  gametest::DropNetworkRequests();
  const std::filesystem::path file = plat::MapWindowsPath("D:saved.dat");
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "inside");
  ASSERT_NO_FATAL_FAILURE(BookAndOpenTheMenu());
  ASSERT_EQ(GetSettingsFileState(), SettingsFileState::kWriteFailed);
  const uint32_t announce = g_OperatorSettings.words[kSetCloseAnnounce];

  ASSERT_NO_FATAL_FAILURE(LeaveNetworkSetting(true, false));
  EXPECT_EQ(g_OperatorSettings.words[kSetCloseAnnounce], announce) << "the edit taken back";
  EXPECT_EQ(Booked(g_OperatorSettings), (Books{3, 1, 1}));

  std::filesystem::remove_all(file);
  ASSERT_NO_FATAL_FAILURE(LeaveNetworkSetting(false, true));
  EXPECT_EQ(GetSettingsFileState(), SettingsFileState::kSaved);
  OperatorSettings onFile{};
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(&onFile), sizeof onFile);  // little-endian words
  ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(sizeof onFile));
  EXPECT_EQ(Booked(onFile), (Books{3, 1, 1}));
  EXPECT_EQ(onFile.words[kSetCloseAnnounce], announce);
}

// =================================================================================
// Screen adjustment and input test
// =================================================================================

// START switches between the patterns; START and TEST in one frame switch and leave.
TEST_F(TestMenu, ScreenAdjustmentSwitchesPatternsAndReturns) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Press({Switch::Push1});
  Frames(1);
  EXPECT_TRUE(Shows("COLOR BAR : Press START BUTTON"));
  Press({Switch::Start});
  Frames(1);
  EXPECT_TRUE(Shows("CROSS HATCH : Press START BUTTON"));
  EXPECT_EQ(g_TestMode.cursor, 1);
  Press({Switch::Start, Switch::Test});
  EXPECT_EQ(g_TestMode.page, kTestPageMain);
  EXPECT_EQ(g_TestMode.cursor, 0);
}

// The cross hatch as lines: 38 vertical and 22 horizontal white lines, then the corner
// marks m pixels long, green at the corners and red one mark further in; m is 2 on a
// 640×480 monitor.
TEST_F(TestMenu, CrossHatchLines) {
  for (const uint8_t config : {uint8_t{0x01}, uint8_t{0x00}}) {
    const float m = config == 0x00 ? 2.0f : 1.0f;
    SCOPED_TRACE(m);
    harness::FrameHarness h;
    harness::Options options;
    options.device = harness::DeviceKind::Recording;
    options.boardConfig = config;
    ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
    g_GamePhase = kPhaseTestMenu;
    g_TestMode.page = kTestPageScreenAdjustment;
    h.RunFrames(1);
    const std::vector<harness::LineDraw> got = h.LastFrameLines();

    std::vector<harness::LineDraw> want;
    const auto add = [&](float x0, float y0, float x1, float y1, uint32_t color) {
      want.push_back({Vec2(x0, y0), Vec2(x1, y1), color, 1.0f});
    };
    for (int k = 1; k <= 19; ++k) {
      add(64.0f * k, 0, 64.0f * k, 720, 0xFFFFFFFF);
      add(64.0f * k + 1, 0, 64.0f * k + 1, 720, 0xFFFFFFFF);
    }
    for (int k = 1; k <= 11; ++k) {
      add(0, 60.0f * k, 1280, 60.0f * k, 0xFFFFFFFF);
      add(0, 60.0f * k + 1, 1280, 60.0f * k + 1, 0xFFFFFFFF);
    }
    const float W = 1280, H = 720;
    add(0, 0, 0, m, 0xFF00FF00);
    add(W - m, 0, W - m, m, 0xFF00FF00);
    add(0, H - m, 0, H, 0xFF00FF00);
    add(W - m, H - m, W - m, H, 0xFF00FF00);
    add(m, m, m, 2 * m, 0xFFFF0000);
    add(W - 2 * m, m, W - 2 * m, 2 * m, 0xFFFF0000);
    add(m, H - 2 * m, m, H - m, 0xFFFF0000);
    add(W - 2 * m, H - 2 * m, W - 2 * m, H - m, 0xFFFF0000);

    // The frame's other untextured quads (the stretch, overlays) come after the menu's.
    ASSERT_GE(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(got[i].from.x, want[i].from.x, 1e-3);
      EXPECT_NEAR(got[i].from.y, want[i].from.y, 1e-3);
      EXPECT_NEAR(got[i].to.x, want[i].to.x, 1e-3);
      EXPECT_NEAR(got[i].to.y, want[i].to.y, 1e-3);
      EXPECT_EQ(got[i].color, want[i].color);
      EXPECT_NEAR(got[i].width, 1.0f, 1e-3);
    }
  }
}

// A coin shows "ON" in the one frame its count rises; each player's held switches show
// in their own column; SERVICE books no service coin in the menu and leaves the page.
TEST_F(TestMenu, InputTestShowsCoinsAndSwitchesAndServiceLeaves) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Show(kTestPageInputTest);
  const int f = NextScriptable(h_) + 2;
  h_.InsertCoins(0, 1, f);
  h_.Hold(1, Switch::Push2, f, 3);
  h_.RunFrames(f + 2 - h_.Frame());
  std::vector<int> onFrames;
  for (int frame = f - 3; frame <= f + 1; ++frame) {
    const harness::DrawEntry* coin1 = nullptr;
    for (const harness::DrawEntry& e : h_.Draws(frame)) {
      if (e.kind == harness::DrawEntry::Kind::Text && e.position.x == 640 && e.position.y == 96 && e.anchor == 0) {
        coin1 = &e;
      }
    }
    ASSERT_NE(coin1, nullptr);
    if (coin1->text == u"ON") onFrames.push_back(frame);
  }
  EXPECT_EQ(onFrames.size(), 1u);
  // Player 2's BUTTON 2 at (960, 264).
  bool player2Button2 = false;
  for (const harness::DrawEntry& e : h_.Draws(f)) {
    if (e.position.x == 960 && e.position.y == 264 && e.text == u"ON") player2Button2 = true;
  }
  EXPECT_TRUE(player2Button2);

  const int service = GetCoinCreditState().GetServiceCoins(0);
  Press({Switch::Service});
  EXPECT_EQ(g_TestMode.page, kTestPageMain);
  Frames(2);
  EXPECT_EQ(GetCoinCreditState().GetServiceCoins(0), service);
}

// =================================================================================
// Sound test
// =================================================================================

TEST_F(TestMenu, SoundTestNumbersWrapVolumesClamp) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Show(kTestPageSoundTest);
  struct Case {
    int32_t row;
    int32_t start;
    Switch key;
    int32_t want;
  } cases[] = {
      {0, 50, Switch::Right, 0},    {0, 0, Switch::Left, 50}, {1, 0, Switch::Left, 51},  {1, 51, Switch::Right, 0},
      {2, 100, Switch::Right, 100}, {2, 0, Switch::Left, 0},  {3, 40, Switch::Left, 39}, {5, -100, Switch::Left, -100},
      {5, 100, Switch::Right, 100}, {5, 0, Switch::Right, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " from " << c.start);
    g_TestMode.cursor = c.row;
    int32_t* number = c.row == 0 ? &g_TestMode.seNumber : c.row == 1 ? &g_TestMode.bgmNumber : nullptr;
    uint32_t* word = number == nullptr ? &g_OperatorSettings.words[kSetSeVolume + c.row - 2] : nullptr;
    if (number != nullptr) *number = c.start;
    if (word != nullptr) *word = static_cast<uint32_t>(c.start);
    Press({c.key});
    EXPECT_EQ(number != nullptr ? *number : static_cast<int32_t>(*word), c.want);
  }
}

// Action plays the selected cue; BACK leaves at once while nothing changed, and after
// a volume change opens SOUND TEST SAVE, whose NO brings the old volume back.
TEST_F(TestMenu, SoundTestPlaysAndBackAsksToSaveOnlyAfterAChange) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Show(kTestPageSoundTest);
  g_TestMode.seNumber = 12;
  Press({Switch::Push1});
  EXPECT_TRUE(gametest::HasCue(h_.At(Last()), CueEvent::Effect, 12));
  g_TestMode.cursor = 4;  // CLICK VOLUME: the click effect
  Press({Switch::Push1});
  EXPECT_TRUE(gametest::HasCue(h_.At(Last()), CueEvent::Effect, 38));
  g_TestMode.bgmNumber = 7;
  for (int32_t row : {1, 3}) {  // BGM and BGM VOLUME: the selected music
    SCOPED_TRACE(row);
    g_TestMode.cursor = row;
    Press({Switch::Push1});
    EXPECT_TRUE(gametest::HasCue(h_.At(Last()), CueEvent::Music, 7));
  }

  // On one unit the boot runs INDIVIDUAL as COMMON in the current block alone, which
  // counts as a change; here the block starts equal to the committed copy.
  CommitSettings();
  g_TestMode.cursor = 7;
  Press({Switch::Push1});
  EXPECT_EQ(g_TestMode.page, kTestPageMain);

  Show(kTestPageSoundTest);
  const uint32_t before = g_OperatorSettings.words[kSetBgmVolume];
  g_TestMode.cursor = 3;
  Press({Switch::Right});
  EXPECT_EQ(g_OperatorSettings.words[kSetBgmVolume], before + 1);
  g_TestMode.cursor = 7;
  Press({Switch::Push1});
  EXPECT_EQ(g_TestMode.page, kTestPageSoundTestSave);
  Press({Switch::Push1});  // NO
  EXPECT_EQ(g_OperatorSettings.words[kSetBgmVolume], before);
}

// =================================================================================
// Configuration pages
// =================================================================================

// FREE PLAY hides COIN and FEE, and the cursor jumps over them both ways.
TEST_F(TestMenu, FreePlayHidesCoinAndFee) {
  ASSERT_NO_FATAL_FAILURE(Open());
  g_OperatorSettings.words[kSetCoinSetting] = kCoinFreePlay;
  Show(kTestPageSystemConfig);
  EXPECT_TRUE(Shows("FREE PLAY"));
  EXPECT_FALSE(Shows("COIN"));
  EXPECT_FALSE(Shows("FEE for CONTINUE PLAY"));
  Press({Switch::Down});
  EXPECT_EQ(g_TestMode.cursor, 3);
  Press({Switch::Up});
  EXPECT_EQ(g_TestMode.cursor, 0);
  g_OperatorSettings.words[kSetCoinSetting] = kCoinCommon;
  Press({Switch::Down});
  EXPECT_EQ(g_TestMode.cursor, 1);
}

// COIN and FEE: the names shown at x 800 on their rows after each key.
TEST_F(TestMenu, CoinAndFeeSequence) {
  ASSERT_NO_FATAL_FAILURE(Open());
  g_OperatorSettings.words[kSetCoin] = 2;
  g_OperatorSettings.words[kSetContinueFee] = 2;
  Show(kTestPageSystemConfig);
  const auto valueAt = [&](float y) -> std::u16string {
    for (const harness::DrawEntry& e : h_.Draws(Last())) {
      if (e.kind == harness::DrawEntry::Kind::Text && e.position.x == 800 && e.position.y == y) return e.text;
    }
    return u"";
  };
  struct Step {
    int32_t row;
    Switch key;
    const char16_t* coin;
    const char16_t* fee;
  } steps[] = {
      {1, Switch::Right, u"3COINS", u"SAME AS PLAY FEE"},
      {2, Switch::Left, u"3COINS", u"2COINS"},
      {2, Switch::Left, u"3COINS", u"1COIN"},
      {2, Switch::Left, u"3COINS", u"SAME AS PLAY FEE"},
      {2, Switch::Right, u"3COINS", u"1COIN"},
      {1, Switch::Right, u"4COINS", u"SAME AS PLAY FEE"},
      {1, Switch::Right, u"DEFAULT", u"SAME AS PLAY FEE"},
      {2, Switch::Right, u"DEFAULT", u"SAME AS PLAY FEE"},
      {2, Switch::Left, u"DEFAULT", u"SAME AS PLAY FEE"},
  };
  for (const Step& s : steps) {
    g_TestMode.cursor = s.row;
    Press({s.key});
    Frames(1);
    EXPECT_EQ(valueAt(120), s.coin);
    EXPECT_EQ(valueAt(144), s.fee);
  }
  EXPECT_EQ(g_OperatorSettings.words[kSetContinueFee], 1u) << "COIN DEFAULT leaves FEE at 1";
  // A fee above the price only comes from the file: it shows as its count.
  g_OperatorSettings.words[kSetCoin] = 2;
  g_OperatorSettings.words[kSetContinueFee] = 4;
  Frames(1);
  EXPECT_EQ(valueAt(144), u"4COINS");
}

// FEE above COIN comes only from the file. Left steps it down by one, through the
// counts above the price to the price itself; Right wraps it to 1 as from the price.
TEST_F(TestMenu, FeeAboveCoinStepsDownFromWhereItStands) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Show(kTestPageSystemConfig);
  struct Case {
    uint32_t coin, fee;
    Switch key;
    uint32_t after;
  };
  const Case cases[] = {
      {2, 4, Switch::Left, 3}, {2, 3, Switch::Left, 2},  {1, 4, Switch::Left, 3},
      {3, 4, Switch::Left, 3}, {2, 4, Switch::Right, 1}, {1, 2, Switch::Right, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "COIN " << c.coin << " FEE " << c.fee);
    g_OperatorSettings.words[kSetCoin] = c.coin;
    g_OperatorSettings.words[kSetContinueFee] = c.fee;
    g_TestMode.cursor = 2;
    Press({c.key});
    EXPECT_EQ(g_OperatorSettings.words[kSetContinueFee], c.after);
    EXPECT_EQ(g_OperatorSettings.words[kSetCoin], c.coin);
  }
}

// On this one-unit cabinet the file's INDIVIDUAL runs as COMMON. A save keeps
// INDIVIDUAL in the file unless the operator chose a coin setting on the page, even
// one that ends on COMMON again.
TEST_F(TestMenu, TheFileKeepsIndividualUnlessTheOperatorChoosesACoinSetting) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const auto onFile = [] {
    std::ifstream in(plat::MapWindowsPath("D:saved.dat"), std::ios::binary);
    uint8_t bytes[4 * (kSetCoinSetting + 1)] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    const uint8_t* word = bytes + 4 * kSetCoinSetting;
    return static_cast<uint32_t>(word[0] | word[1] << 8 | word[2] << 16 | word[3] << 24);
  };
  ASSERT_EQ(g_OperatorSettings.words[kSetCoinSetting], kCoinCommon);
  Show(kTestPageSystemConfig);
  g_TestMode.cursor = 3;  // CONTINUE PLAY
  Press({Switch::Right});
  ASSERT_TRUE(SaveSettingsFile());
  EXPECT_EQ(onFile(), kCoinIndividual) << "no coin setting chosen";
  g_TestMode.cursor = 0;  // COIN SETTING: INDIVIDUAL, then COMMON again
  Press({Switch::Right});
  Press({Switch::Left});
  EXPECT_EQ(g_OperatorSettings.words[kSetCoinSetting], kCoinCommon);
  ASSERT_TRUE(SaveSettingsFile());
  EXPECT_EQ(onFile(), kCoinCommon) << "the operator's choice";
}

// The operator's own SYSTEM CONFIGURATION on file (a price of three coins, two to
// continue, no continue play, no attract sound), then on the page a change to ATTRACT
// SOUND, the cursor walked down over DEFAULT to BACK, and YES: the file holds the
// operator's words with that change, the price kept; with Action on DEFAULT on the way,
// it holds the defaults. Both rows ask for the button. The other settings stay as filed.
TEST_F(TestMenu, SystemConfigurationBackSavesThePageAndDefaultOnlyWhenChosen) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const auto onFile = [] {
    std::ifstream in(plat::MapWindowsPath("D:saved.dat"), std::ios::binary);
    uint8_t bytes[4 * (kSetFreeModeStages + 1)] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    std::vector<uint32_t> words;
    for (const uint8_t* w = bytes; w < bytes + sizeof bytes; w += 4) {
      words.push_back(static_cast<uint32_t>(w[0] | w[1] << 8 | w[2] << 16 | w[3] << 24));
    }
    return words;
  };
  for (const bool chooseDefault : {false, true}) {
    SCOPED_TRACE(chooseDefault ? "a change, DEFAULT, BACK, YES" : "a change, BACK, YES");
    g_OperatorSettings.words[kSetCoin] = 3;
    g_OperatorSettings.words[kSetContinueFee] = 2;
    g_OperatorSettings.words[kSetContinuePlay] = 1;
    g_OperatorSettings.words[kSetAttractSound] = 1;
    ASSERT_TRUE(SaveSettingsFile());
    std::vector<uint32_t> expected = onFile();
    ASSERT_EQ(expected[kSetCoin], 3u);
    Show(kTestPageSystemConfig);
    for (int row = 1; row <= 4; ++row) Press({Switch::Down});
    Press({Switch::Right});  // ATTRACT SOUND: WITH
    expected[kSetAttractSound] = 0;
    Press({Switch::Down});
    Frames(1);
    EXPECT_TRUE(Shows("DEFAULT"));
    EXPECT_EQ(Cursor()->y, Text("DEFAULT")->position.y);
    EXPECT_TRUE(Shows("ACTION : Press BUTTON")) << "on DEFAULT";
    if (chooseDefault) {
      Press({Switch::Push1});
      for (int w = kSetCoinSetting; w <= kSetAttractSound; ++w) {
        expected[w] = g_OperatorSettingsDefaults.words[w];
      }
      ASSERT_NE(expected[kSetCoin], 3u);
    }
    Press({Switch::Down});
    Frames(1);
    EXPECT_EQ(Cursor()->y, Text("BACK")->position.y);
    EXPECT_TRUE(Shows("ACTION : Press BUTTON")) << "on BACK";
    Press({Switch::Push1});
    ASSERT_EQ(g_TestMode.page, kTestPageSystemConfigSave);
    Press({Switch::Down});  // YES
    Press({Switch::Push1});
    Frames(1);
    EXPECT_EQ(g_TestMode.page, kTestPageMain);
    EXPECT_EQ(onFile(), expected);
  }
}

TEST_F(TestMenu, GameConfigurationWraps) {
  ASSERT_NO_FATAL_FAILURE(Open());
  g_OperatorSettings.words[kSetVsRoundMatch] = 5;
  g_OperatorSettings.words[kSetFreeModeStages] = 1;
  Show(kTestPageGameConfig);
  Press({Switch::Right});
  EXPECT_EQ(g_OperatorSettings.words[kSetVsRoundMatch], 1u);
  Frames(1);
  EXPECT_TRUE(Shows("1ROUND MATCH"));
  Press({Switch::Down});
  Press({Switch::Left});
  EXPECT_EQ(g_OperatorSettings.words[kSetFreeModeStages], 10u);
  Frames(1);
  EXPECT_TRUE(Shows("10"));
  g_TestMode.cursor = 3;
  Press({Switch::Push1});
  EXPECT_EQ(g_TestMode.page, kTestPageGameConfigSave);
}

// OPEN TIME 23:59, hour selected: Action edits, Right wraps the hour to 0, Action ends
// the edit; the other keys of the page.
TEST_F(TestMenu, NetworkSettingEditsATime) {
  ASSERT_NO_FATAL_FAILURE(Open());
  g_OperatorSettings.words[kSetOpenHour] = 23;
  g_OperatorSettings.words[kSetOpenMinute] = 59;
  g_OperatorSettings.words[kSetCloseHour] = 21;
  g_OperatorSettings.words[kSetCloseMinute] = 30;
  Show(kTestPageNetworkSetting);
  EXPECT_TRUE(Shows("[23]: 59 "));
  EXPECT_TRUE(Shows("CHANGE VALUE : Press BUTTON                     "));
  Press({Switch::Push1});
  Frames(1);
  EXPECT_TRUE(Shows("<< 23 >>"));
  EXPECT_TRUE(Shows("ENTER VALUE : Press BUTTON           "));
  Press({Switch::Up});  // ignored while editing
  Press({Switch::Right});
  Frames(1);
  EXPECT_TRUE(Shows("<< 00 >>"));
  Press({Switch::Push1});
  Frames(1);
  EXPECT_TRUE(Shows("[00]: 59 "));
  EXPECT_EQ(g_TestMode.cursor, 0);
  // The field moves with Left or Right and stays for CLOSE TIME.
  Press({Switch::Left});
  Press({Switch::Down});
  Frames(1);
  EXPECT_TRUE(Shows(" 00 : 59 "));
  EXPECT_TRUE(Shows(" 21 :[30]"));
}

TEST_F(TestMenu, NetworkSettingAnnounceChangeAsksToSave) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Show(kTestPageNetworkSetting);
  const uint32_t before = g_OperatorSettings.words[kSetCloseAnnounce];
  g_TestMode.cursor = 2;
  Press({Switch::Left, Switch::Right});  // Left wins
  EXPECT_EQ(g_OperatorSettings.words[kSetCloseAnnounce], before - 1);
  g_TestMode.cursor = 4;
  Press({Switch::Push1});
  EXPECT_EQ(g_TestMode.page, kTestPageSystemConfigSave);
}

// =================================================================================
// Book keeping
// =================================================================================

TEST_F(TestMenu, BookKeepingPages) {
  static int64_t now = 1700000000;
  plat::SetCalendarClock([] { return now; });
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  ASSERT_EQ(g_BootTime, now);
  now += 26 * 3600 + 3 * 60 + 4;
  g_GamePhase = kPhaseTestMenu;
  g_OperatorSettings.words[kSetPlayTimeLow] = 90061;
  g_OperatorSettings.words[kSetPlayTimeHigh] = 0;
  g_TestMode.page = kTestPageBookKeeping;
  h.RunFrames(1);
  const int f = h.Frame() - 1;
  ASSERT_NE(h.FindText(f, u"   26:03:04"), nullptr);
  EXPECT_EQ(h.FindText(f, u"   26:03:04")->position.y, 120.0f);
  ASSERT_NE(h.FindText(f, u"   25:01:01"), nullptr);
  EXPECT_EQ(h.FindText(f, u"   25:01:01")->position.y, 144.0f);
  EXPECT_NE(h.FindText(f, u"PAGE 01:02"), nullptr);

  // Rows 0 and 2 set, row 1 cleared.
  for (int i = 0; i < kDailyRows; ++i) {
    uint32_t* row = g_OperatorSettings.Row(i);
    row[kRowYear] = i == 1 || i > 2 ? 0 : 2024;
    row[kRowMonth] = 3;
    row[kRowDay] = 9 - i;
    row[kRowCoins] = 12 + i;
    row[kRowService] = i;
  }
  const int next = h.Frame() + 2;
  h.Tap(0, Switch::Left, next);
  h.RunFrames(next + 2 - h.Frame());
  const int g = h.Frame() - 1;
  EXPECT_NE(h.FindText(g, u"PAGE 02:02"), nullptr);
  std::vector<float> dateRows;
  for (const harness::DrawEntry& e : h.Draws(g)) {
    if (e.kind == harness::DrawEntry::Kind::Text && e.position.x == 490 && e.position.y > 120) {
      dateRows.push_back(e.position.y);
    }
  }
  EXPECT_EQ(dateRows, (std::vector<float>{144, 192}));
  EXPECT_NE(h.FindText(g, u"2024/03/09"), nullptr);
  EXPECT_NE(h.FindText(g, u"    14"), nullptr);  // row 2's coins, "%6d"
  plat::SetCalendarClock(nullptr);
}

// =================================================================================
// Network test
// =================================================================================

// Each line of the information: the label at x 350 and the store's text at its own x,
// both on the line's y (the store's texts here name their item).
TEST_F(TestMenu, NetworkTestLinesItsLabelsAndValues) {
  ASSERT_NO_FATAL_FAILURE(Open());
  CabinetLinks links = GetCabinetLinks();
  links.networkInfoText = [](int item) {
    static const char* const kValues[] = {"v-shop", "v-address", "v-global", "v-ip",      "v-mask",   "v-mac",
                                          "v-gate", "v-dhcp",    "v-dns",    "v-service", "v-library"};
    return item >= 0 && item < kNetInfoCount ? kValues[item] : "";
  };
  SetCabinetLinks(links);
  Show(kTestPageNetworkTest);
  struct Line {
    const char* label;
    const char* value;
    float y, valueX;
  } lines[] = {
      {"店舗名", "v-shop", 120, 500},
      {"店舗住所", "v-address", 144, 500},
      {"グローバルIPアドレス", "v-global", 192, 680},
      {"IPアドレス", "v-ip", 216, 680},
      {"サブネットマスク", "v-mask", 240, 680},
      {"MAC アドレス", "v-mac", 264, 680},
      {"デフォルトゲートウェイ", "v-gate", 288, 680},
      {"DHCPサーバー", "v-dhcp", 312, 680},
      {"DNSサーバー", "v-dns", 336, 680},
      {"サービスバージョン", "v-service", 360, 680},
      {"ライブラリーバージョン", "v-library", 384, 680},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.label);
    const harness::DrawEntry* label = Text(line.label);
    const harness::DrawEntry* value = Text(line.value);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(label->position.x, 350.0f);
    EXPECT_EQ(label->position.y, line.y);
    EXPECT_EQ(label->anchor, 0);
    EXPECT_EQ(value->position.x, line.valueX);
    EXPECT_EQ(value->position.y, line.y);
    EXPECT_EQ(value->anchor, 0);
  }
}

TEST_F(TestMenu, NetworkTestStartWithButtonReturnsWithoutRestart) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Show(kTestPageNetworkTest);
  EXPECT_TRUE(Shows("REBOOT : Press START BUTTON"));
  Press({Switch::Start, Switch::Push1});
  EXPECT_EQ(g_TestMode.page, kTestPageMain);
  EXPECT_TRUE(Live().queue.empty());
}

// START: the disconnect, then the stop and start, then (once the queue is empty) the
// five information requests; the restart text stays until they have left the queue.
TEST_F(TestMenu, NetworkTestRestartsInTwoBatches) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Show(kTestPageNetworkTest);
  const std::string restarting = plat::Cp932ToUtf8Lossy(plat::Utf8ToCp932Lossy("ＢＲＩＭＯ再起動中"));
  Press({Switch::Start});
  EXPECT_EQ(QueuedCommands(), (std::vector<int32_t>{15}));
  Frames(1);
  EXPECT_TRUE(Shows(restarting.c_str()));
  EXPECT_EQ(QueuedCommands(), (std::vector<int32_t>{15, 1, 0}));
  Frames(3);
  EXPECT_EQ(g_TestMode.networkTestStep, 2) << "waits for the queue";
  gametest::DropNetworkRequests();  // the service answered
  Frames(1);
  EXPECT_EQ(QueuedCommands(), (std::vector<int32_t>{12, 13, 5, 17, 16}));
  EXPECT_TRUE(Shows(restarting.c_str()));
  gametest::DropNetworkRequests();
  Frames(1);
  EXPECT_EQ(g_TestMode.networkTestStep, 0);
  Frames(1);
  EXPECT_FALSE(Shows(restarting.c_str()));
  EXPECT_TRUE(Shows("BACK : Press Any BUTTON"));
}

// A connected service that never answers keeps the queue full: the page comes back
// after its bound.
TEST_F(TestMenu, NetworkTestGivesUpWaitingAfterItsBound) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Show(kTestPageNetworkTest);
  Press({Switch::Start});
  Frames(1);
  ASSERT_EQ(g_TestMode.networkTestStep, 2);
  for (int i = 0; i < kNetworkTestWaitFrames - 1; ++i) {
    Live().state = kLiveWaiting;  // the front command stays unanswered
    Live().tries = 0;
    Frames(1);
  }
  EXPECT_EQ(g_TestMode.networkTestStep, 2);
  Frames(1);
  EXPECT_EQ(g_TestMode.networkTestStep, 0);
}

// =================================================================================
// Card test
// =================================================================================

// One unit: player 1's number shows under "カード番号" while the prompt still asks for
// a card (player 2's reader is not looked at); BACK resets both tasks.
TEST_F(TestMenu, CardTestOnOneUnit) {
  ASSERT_NO_FATAL_FAILURE(Open());
  GAMEKtoIO_CCardTask* const* tasks = GetCabinetLinks().cardTasks;
  ASSERT_NE(tasks, nullptr);
  Show(kTestPageCardTest);
  EXPECT_EQ(tasks[0]->state, GAMEKtoIO_CCardTask::kStart);
  for (int p = 0; p < 2; ++p) {
    tasks[p]->state = GAMEKtoIO_CCardTask::kDone;
    tasks[p]->step = GAMEKtoIO_CCardTask::kComplete;
    std::memcpy(tasks[p]->cardData, p == 0 ? "0123456789ABCDEF" : "FEDCBA9876543210", 16);
  }
  tasks[0]->cardData[5] = 0x07;
  Frames(1);
  EXPECT_TRUE(Shows("カードをかざしてください..."));
  EXPECT_TRUE(Shows("カード番号"));
  EXPECT_TRUE(Shows("01234?6789ABCDEF"));
  EXPECT_EQ(Text("01234?6789ABCDEF")->position.y, 288.0f);
  EXPECT_FALSE(Shows("FEDCBA9876543210"));
  EXPECT_FALSE(Shows("カードの情報を取得しました"));
  Press({Switch::Push4});  // not a way back here
  EXPECT_EQ(g_TestMode.cardTestStep, 1);
  Press({Switch::Push1});
  EXPECT_EQ(g_TestMode.cardTestStep, 2);
  Frames(1);
  EXPECT_EQ(g_TestMode.page, kTestPageMain);
  EXPECT_EQ(tasks[0]->state, GAMEKtoIO_CCardTask::kIdle);
  EXPECT_EQ(tasks[1]->state, GAMEKtoIO_CCardTask::kIdle);
}

// Two units: each player's number shows under its own heading as its card is read,
// and once both are read the prompt says so; a cabinet without player 2's task shows
// player 1's card alone.
TEST_F(TestMenu, CardTestOnTwoUnits) {
  harness::Options options;
  options.ioUnits = 2;
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_EQ(GetCabinetIo().GetBoardCount(), 2u);
  GAMEKtoIO_CCardTask* const* tasks = GetCabinetLinks().cardTasks;
  ASSERT_NE(tasks, nullptr);
  Show(kTestPageCardTest);
  const char* numbers[2] = {"0123456789ABCDEF", "FEDCBA9876543210"};
  for (int p = 0; p < 2; ++p) std::memcpy(tasks[p]->cardData, numbers[p], 16);
  struct Step {
    const char* what;
    bool done[2];
    const char* prompt;
  } steps[] = {
      {"player 2's card only", {false, true}, "カードをかざしてください..."},
      {"both cards", {true, true}, "カードの情報を取得しました"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (int p = 0; p < 2; ++p) {
      tasks[p]->state = step.done[p] ? GAMEKtoIO_CCardTask::kDone : GAMEKtoIO_CCardTask::kIdle;
      tasks[p]->step = step.done[p] ? GAMEKtoIO_CCardTask::kComplete : GAMEKtoIO_CCardTask::kStartDetect;
    }
    Frames(1);
    EXPECT_TRUE(Shows(step.prompt));
    EXPECT_FALSE(Shows("カード番号"));
    EXPECT_EQ(Shows("１Ｐカード番号"), step.done[0]);
    EXPECT_EQ(Shows(numbers[0]), step.done[0]);
    const harness::DrawEntry* heading = Text("２Ｐカード番号");
    const harness::DrawEntry* number = Text(numbers[1]);
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(heading->position.y, 336.0f);
    EXPECT_EQ(number->position.y, 360.0f);
  }
  // Without a task for player 2 only player 1's card is shown, and the prompt still
  // asks for a card.
  GAMEKtoIO_CCardTask* onlyPlayer1[2] = {tasks[0], nullptr};
  const CabinetLinks program = GetCabinetLinks();
  CabinetLinks links = program;
  links.cardTasks = onlyPlayer1;
  SetCabinetLinks(links);
  Frames(1);
  EXPECT_TRUE(Shows("カードをかざしてください..."));
  EXPECT_TRUE(Shows("１Ｐカード番号"));
  EXPECT_TRUE(Shows(numbers[0]));
  EXPECT_FALSE(Shows("２Ｐカード番号"));
  EXPECT_FALSE(Shows(numbers[1]));
  SetCabinetLinks(program);
}

TEST(CardNumber, NonPrintableBytesShowAsQuestionMarks) {
  const uint8_t data[16] = {'A', 0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, '9', 'z', '~', ' ', 0x82, 0xA0, 'x', 'Q'};
  char out[17];
  std::memset(out, 'X', sizeof out);
  FormatCardNumber(data, out);
  EXPECT_STREQ(out, "A?? ~???9z~ ??xQ");
}

// =================================================================================
// Exit
// =================================================================================

std::optional<uint32_t> GameResult() { return plat::registry::QueryDword("SOFTWARE\\VELDOR\\Quorelink", "GameResult"); }

bool EveryTaskMarked() {
  for (QB_TaskNode* node = g_Application->taskList.Head(); node != nullptr; node = QB_TaskList::Next(node)) {
    if (node->state != 2) return false;
  }
  return g_Application->taskList.Head() != nullptr;
}

class TestMenuExit : public TestMenu {
 protected:
  // Up from the first row, then Action: the exit.
  void ChooseExit() {
    Press({Switch::Up});
    Press({Switch::Push1});
  }
  std::vector<int> RunToClose(int limit) {
    std::vector<int> uploading;
    for (int i = 0; i < limit && !plat::framework::IsCloseRequested(); ++i) {
      Frames(1);
      if (Shows("CONFIG UPLOADING")) uploading.push_back(Last());
    }
    return uploading;
  }
};

// RESETTING INCOME alone uploads nothing: the exit writes the result, tells the
// launcher, marks every task and closes.
TEST_F(TestMenuExit, AfterResettingIncomeNoUpload) {
  ASSERT_NO_FATAL_FAILURE(Open());
  std::vector<int> notices;  // other than the coin totals, which the credit task sends
  static std::vector<int>* seen;
  seen = &notices;
  CabinetLinks links = GetCabinetLinks();
  static void (*passOn)(int, int, int);
  passOn = links.notifyShell;
  links.notifyShell = [](int kind, int a, int b) {
    if (kind != 4) seen->push_back(kind);
    passOn(kind, a, b);
  };
  SetCabinetLinks(links);
  Show(kTestPageResetIncome);
  Press({Switch::Down});
  Press({Switch::Push1});
  Frames(2);
  ChooseExit();
  const std::vector<int> uploading = RunToClose(20);
  EXPECT_TRUE(plat::framework::IsCloseRequested());
  EXPECT_TRUE(uploading.empty());
  EXPECT_EQ(GameResult(), 0u);
  EXPECT_TRUE(QueuedCommands().empty());
  EXPECT_EQ(notices, (std::vector<int>{3}));
  EXPECT_TRUE(EveryTaskMarked());
}

// A saving YES: the settings block goes up as command 9 and "CONFIG UPLOADING" shows
// until the queue is empty.
TEST_F(TestMenuExit, AfterASaveTheSettingsAreUploaded) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Show(kTestPageFactorySetting);
  Press({Switch::Down});
  Press({Switch::Push1});
  Frames(2);
  ChooseExit();
  Frames(2);
  ASSERT_EQ(QueuedCommands(), (std::vector<int32_t>{9}));
  EXPECT_EQ(Live().queue[0].argument, 368);
  EXPECT_EQ(Live().queue[0].payload, &g_OperatorSettings);
  EXPECT_TRUE(Shows("CONFIG UPLOADING"));
  EXPECT_EQ(Text("CONFIG UPLOADING")->position.y, 288.0f);
  Frames(5);
  EXPECT_TRUE(Shows("CONFIG UPLOADING"));
  EXPECT_FALSE(plat::framework::IsCloseRequested());
  gametest::DropNetworkRequests();
  const std::vector<int> uploading = RunToClose(10);
  EXPECT_TRUE(uploading.empty());
  EXPECT_TRUE(plat::framework::IsCloseRequested());
  EXPECT_TRUE(EveryTaskMarked());
}

// A registry that cannot be written keeps page 11 for its bound, then the exit goes
// on; an upload that never leaves the queue likewise.
TEST_F(TestMenuExit, WaitsEndAtTheirBounds) {
  ASSERT_NO_FATAL_FAILURE(Open());
  g_TestMode.saved = 1;
  const std::filesystem::path file = plat::registry::FilePath();
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "in-the-way");
  ChooseExit();
  const int start = Last();
  int frame = start;
  while (g_TestMode.page == kTestPageExit && frame - start < 2 * kTestExitWaitFrames) {
    Frames(1);
    frame = Last();
  }
  EXPECT_EQ(g_TestMode.page, kTestPageExitClose);
  EXPECT_EQ(frame - start, kTestExitWaitFrames - 1);
  std::filesystem::remove_all(file);
  EXPECT_FALSE(GameResult().has_value());
  ASSERT_EQ(QueuedCommands(), (std::vector<int32_t>{9}));
  // A service that never answers: the queue never empties.
  int closed = -1;
  for (int i = 0; i < 2 * kTestExitWaitFrames && closed < 0; ++i) {
    while (Live().queue.size() < 2) Live().queue.push_back(LiveRequest{});  // one may finish per frame
    Frames(1);
    if (plat::framework::IsCloseRequested()) closed = i;
  }
  EXPECT_EQ(closed, kTestExitWaitFrames);
}

// A jammed counter never clears: the exit closes once the coin wait reaches its bound.
TEST_F(TestMenuExit, AJammedCounterHoldsTheCloseOnlyForItsBound) {
  harness::Options options;
  options.board = harness::BoardKind::SimProcess;
  options.simBinary = JVS_SIM_BINARY;
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_EQ(h_.SimCommand("coin 1 1 2"), "ok");
  ASSERT_EQ(h_.SimCommand("coin-status 1 1 jam"), "ok");
  Frames(5);
  ChooseExit();
  const int start = Last();
  RunToClose(2 * kTestExitWaitFrames);
  ASSERT_TRUE(plat::framework::IsCloseRequested());
  EXPECT_GE(Last() - start, kTestExitWaitFrames);
  EXPECT_LE(Last() - start, kTestExitWaitFrames + 3);
}

}  // namespace
