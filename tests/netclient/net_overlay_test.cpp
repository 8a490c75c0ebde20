// The network status overlay: which line wins (a table over the shop hours, the
// service's maintenance words and the online flag), the texts, the pulse, the
// maintenance countdown that runs by the frame whether the line is drawn or not, the
// line hidden while players are in a game, and the operator's exit hold on the cabinet.
#include <gtest/gtest.h>

#include <filesystem>

#include "cabinet/credit_task.h"
#include "tests/game/title_fixture.h"
#include "engine/program/system_manager.h"
#include "platform/framework/framework.h"
#include "platform/win/registry.h"
#include "tests/netclient/net_game.h"

namespace {

using namespace nettest;
using harness::Switch;

// ---------------------------------------------------------------------------------
// Status kinds and texts, on a draw task of their own
// ---------------------------------------------------------------------------------

class StatusKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    GetBrimoBase().Reset();
    auto time = std::make_unique<FixedLocalTime>();
    time_ = time.get();
    GetProfiler().SetTimer(std::move(time));
    SettingsCopy& settings = GetGameData().settings;
    settings.openHour = 8;
    settings.openMinute = 0;
    settings.closeHour = 0;
    settings.closeMinute = 0;
    settings.closeAnnounceMinutes = 10;
    live_ = std::make_unique<GAMEBRIMO_CLiveTask>();
    NetLinks links;
    links.liveTask = live_.get();
    links.drawTask = &task_;
    SetNetLinks(links);
  }
  void TearDown() override {
    SetNetLinks(NetLinks{});
    live_.reset();
    GetProfiler().SetTimer(nullptr);
    GetBrimoBase().Reset();
  }

  testsupport::TempRoot root_;
  testsupport::ScopedEnv runDir_{"QUILLON_RUN_DIR", (root_.path() / "run").string()};
  FixedLocalTime* time_ = nullptr;
  std::unique_ptr<GAMEBRIMO_CLiveTask> live_;
  GAMEBRIMO_CDrawTask task_;
};

// Later checks win: offline hides a closing or announced-maintenance line; maintenance
// now hides the closing line and stays even offline.
TEST_F(StatusKinds, PrecedenceTable) {
  struct Case {
    const char* what;
    int32_t hour, minute;
    bool stopped;
    const char* maintenance;
    bool online;
    uint32_t before;
    uint32_t kind;
    int32_t closeMinutes;
  } cases[] = {
      {"open, nothing", 12, 0, false, "", true, 0, kNetStatusNone, 0},
      {"closed", 3, 0, false, "", true, 0, kNetStatusClosing, 0},
      {"closed and offline", 3, 0, false, "", false, 0, kNetStatusOffline, 0},
      {"closing in 5", 23, 55, false, "", true, 0, kNetStatusClosing, 5},
      {"closing is over", 12, 0, false, "", true, kNetStatusClosing, kNetStatusNone, 0},
      {"stopped", 12, 0, true, "", true, 0, kNetStatusMaintenanceNow, 0},
      {"stopped while closing", 23, 55, true, "", true, 0, kNetStatusMaintenanceNow, 5},
      {"stopped and offline", 12, 0, true, "", false, 0, kNetStatusMaintenanceNow, 0},
      {"announced 30", 12, 0, false, "30", true, 0, kNetStatusMaintenanceSoon, 0},
      {"announced while closing", 23, 55, false, "30", true, 0, kNetStatusMaintenanceSoon, 5},
      {"announced but offline", 12, 0, false, "30", false, 0, kNetStatusOffline, 0},
      {"a notice of 0 minutes", 12, 0, false, "0", true, 0, kNetStatusNone, 0},
      {"a notice without a number", 12, 0, false, "soon", true, 0, kNetStatusNone, 0},
      {"a notice of 0 keeps the closing line", 23, 55, false, "0", true, 0, kNetStatusClosing, 5},
      {"the notice is gone", 12, 0, false, "", true, kNetStatusMaintenanceSoon, kNetStatusNone, 0},
      {"maintenance is over", 12, 0, false, "", true, kNetStatusMaintenanceNow, kNetStatusNone, 0},
      {"back online", 12, 0, false, "", true, kNetStatusOffline, kNetStatusNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    time_->hour = c.hour;
    time_->minute = c.minute;
    QBBRIMO_CBase& base = GetBrimoBase();
    base.serviceStopped = c.stopped ? 1 : 0;
    std::snprintf(base.maintenanceText, sizeof base.maintenanceText, "%s", c.maintenance);
    live_->online = c.online ? 1 : 0;
    task_.statusKind = c.before;
    task_.closeMinutes = 0;
    task_.UpdateStatus();
    EXPECT_EQ(task_.statusKind, c.kind);
    EXPECT_EQ(task_.closeMinutes, c.closeMinutes);
  }
}

TEST_F(StatusKinds, TextsByKind) {
  struct Case {
    uint32_t kind;
    int32_t closeMinutes, maintenanceMinutes;
    uint32_t frames;
    std::u16string text;
  } cases[] = {
      {kNetStatusNone, 0, 0, 0, u""},
      {kNetStatusClosing, 0, 0, 0, u"本日の閉店時間を過ぎました。Varsekを使ったプレイはできません。"},
      {kNetStatusClosing, 7, 0, 0, u"あと7分で閉店となります。Varsekを使ったプレイはできません。"},
      {kNetStatusMaintenanceSoon, 0, 30, 0, u"あと30分でメンテナンス時間です。"},
      {kNetStatusMaintenanceSoon, 0, 30, 3599, u"あと30分でメンテナンス時間です。"},
      {kNetStatusMaintenanceSoon, 0, 30, 3600, u"あと29分でメンテナンス時間です。"},
      {kNetStatusMaintenanceSoon, 0, 30, 29 * 3600, u"あと1分でメンテナンス時間です。"},
      {kNetStatusMaintenanceSoon, 0, 30, 30 * 3600, u"ただいまメンテナンス中です。Varsekを使ったプレイはできません。"},
      {kNetStatusMaintenanceNow, 0, 0, 0, u"ただいまメンテナンス中です。Varsekを使ったプレイはできません。"},
      {kNetStatusOffline, 0, 0, 0, u"ただいまオフラインです。Varsekを使ったプレイはできません。"},
      // Whatever the numbers, the line keeps to its 63 characters.
      {kNetStatusClosing, 2147483647, 0, 0, u"あと2147483647分で閉店となります。Varsekを使ったプレイはできません。"},
  };
  for (const Case& c : cases) {
    task_.statusKind = c.kind;
    task_.closeMinutes = c.closeMinutes;
    task_.maintenanceMinutes = c.maintenanceMinutes;
    task_.maintenanceFrames = c.frames;
    const std::u16string text = NetStatusText(task_).text;
    EXPECT_TRUE(text == c.text || (c.text.size() > 63 && text == c.text.substr(0, 63))) << c.kind << " " << c.frames;
    EXPECT_LE(text.size(), 63u);
  }
  EXPECT_EQ(std::u16string(NetErrorText(0)), u"登録されていない店舗です。");
  EXPECT_EQ(std::u16string(NetErrorText(1)), u"指定された筐体設置可能数を超えています。");
  EXPECT_EQ(std::u16string(NetErrorText(2)), u"ネットワークケーブルが切断されました。");
  EXPECT_EQ(std::u16string(NetErrorText(3)), u"通信エラーが発生しました。");
}

// A new notice starts the count again; the count runs every frame of the update.
TEST_F(StatusKinds, TheAnnouncementCountsDownByTheFrame) {
  live_->online = 1;
  QBBRIMO_CBase& base = GetBrimoBase();
  std::snprintf(base.maintenanceText, sizeof base.maintenanceText, "%s", "30");
  base.maintenanceFlag = 1;
  task_.maintenanceFrames = 12345;
  task_.UpdateStatus();
  EXPECT_EQ(task_.maintenanceFrames, 0u);
  EXPECT_EQ(base.maintenanceFlag.load(), 0);
  for (int i = 0; i < 3600; ++i) task_.UpdateStatus();
  EXPECT_EQ(std::u16string(NetStatusText(task_).text), u"あと29分でメンテナンス時間です。");
}

TEST(StatusPulse, FadesOutOnceEvery150Frames) {
  struct Case {
    uint32_t frame;
    float alpha;
  } cases[] = {{0, 1.0f}, {75, 0.0f}, {150, 1.0f}, {30, 1.0f - 0.0256f}, {120, 1.0f - 0.0256f}, {225, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(NetStatusPulse(c.frame), c.alpha, 1e-5f) << c.frame;
}

// ---------------------------------------------------------------------------------
// In whole frames
// ---------------------------------------------------------------------------------

class Overlay : public NetGame {
 protected:
  // The line of the last frame: the text itself, drawn after its shadow.
  const harness::DrawEntry* StatusLine() {
    const std::u16string text = NetStatusText(*GetNetLinks().drawTask).text;
    const harness::DrawEntry* last = nullptr;
    for (const harness::DrawEntry& entry : h_.Draws(h_.Frame() - 1)) {
      if (entry.kind == harness::DrawEntry::Kind::Text && entry.text == text) last = &entry;
    }
    return last;
  }
};

// The line is hidden while a player is in a game, yet the announcement goes on counting
// and cards stay unusable.
TEST_F(Overlay, TheLineHidesDuringPlayButTheCountGoesOn) {
  ASSERT_NO_FATAL_FAILURE(BootOnline());
  ASSERT_NO_FATAL_FAILURE(Deliver(SCOMMAND_SOON_MAINTENANCE_NOTICE, MaintenanceNoticePayload{1, "30"}.Encode(),
                                  kBrimoEventMaintenance, kBrimoSlotDone));
  ASSERT_TRUE(FramesUntil([] { return GetNetStatusKind() == kNetStatusMaintenanceSoon; }, 300));
  const harness::DrawEntry* line = StatusLine();
  ASSERT_NE(line, nullptr);
  EXPECT_FLOAT_EQ(line->position.x, 640.0f);
  EXPECT_FLOAT_EQ(line->position.y, 40.0f);
  EXPECT_FLOAT_EQ(line->scale.x, 0.7f);
  EXPECT_EQ(line->color & 0x00FFFFFFu, 0x00FF0000u);  // red

  Live().NotifyShell(0, 0, 0);
  const uint32_t at = GetNetLinks().drawTask->maintenanceFrames;
  Frames(3600);
  EXPECT_EQ(StatusLine(), nullptr);
  EXPECT_EQ(GetNetLinks().drawTask->maintenanceFrames, at + 3600);
  EXPECT_EQ(std::u16string(NetStatusText(*GetNetLinks().drawTask).text), u"あと29分でメンテナンス時間です。");
  StartEntry(1);
  EXPECT_NE(g_SidePlayRecords[1].entryDone, 0);  // no card while a line is up
  Live().NotifyShell(1, 0, 0);
  Frames(1);
  EXPECT_NE(StatusLine(), nullptr);
}

// ---------------------------------------------------------------------------------
// The exit hold
// ---------------------------------------------------------------------------------

class ExitHold : public NetGame {
 protected:
  void BootIdle(int units = 1) {
    harness::Options options;
    options.ioUnits = units;
    ASSERT_NO_FATAL_FAILURE(Boot(options));
    ASSERT_TRUE(FramesUntil([] { return g_GamePhase == kPhaseTitle; }, 600));
    g_JvsSystemManager->userSelectEnable = 1;
    ASSERT_EQ(GetGameData().launcherExitEnabled, 1);
  }
  // Both buttons of the combination on a side, for `frames` frames from two frames on,
  // then ten frames more.
  void HoldExit(int side, int frames) {
    const int first = h_.Frame() + 2;
    h_.Hold(side, Switch::Start, first, frames);
    h_.Hold(side, Switch::Push1, first, frames);
    Frames(frames + 12);
  }
  GAMEBRIMO_CDrawTask& Task() { return *GetNetLinks().drawTask; }
  static std::optional<uint32_t> GameResult() {
    return plat::registry::QueryDword("SOFTWARE\\VELDOR\\Quorelink", "GameResult");
  }
};

// Six frames of Start and Button 1 on an idle cabinet record the result and close the
// game; five do not.
TEST_F(ExitHold, SixFramesOfBothButtonsCloseTheGame) {
  ASSERT_NO_FATAL_FAILURE(BootIdle());
  HoldExit(0, 5);
  EXPECT_EQ(Task().exitState, kExitWatching);
  EXPECT_FALSE(plat::framework::IsCloseRequested());
  HoldExit(0, 6);
  EXPECT_EQ(Task().exitState, kExitClosing);
  EXPECT_EQ(Task().exitSide, 0u);
  EXPECT_EQ(GameResult(), 0u);
  EXPECT_TRUE(plat::framework::IsCloseRequested());
}

// Coins or credits on the cabinet stop the watch and reset its counts.
TEST_F(ExitHold, CreditsResetTheHold) {
  ASSERT_NO_FATAL_FAILURE(BootIdle());
  gametest::ParkTitle();  // Start with a credit on the title would start a game
  gametest::SetMoney(0, 0, 1);
  HoldExit(0, 20);
  EXPECT_EQ(Task().exitState, kExitWatching);
  EXPECT_EQ(Task().exitFrames[0], 0u);
  gametest::SetMoney(0, 0, 0);
  HoldExit(0, 6);
  EXPECT_EQ(Task().exitState, kExitClosing);
}

// Without the launcher's permission, or before the game has returned to its title, the
// buttons do nothing.
TEST_F(ExitHold, OnlyWhenTheLauncherAllowsIt) {
  ASSERT_NO_FATAL_FAILURE(BootIdle());
  g_JvsSystemManager->userSelectEnable = 0;
  HoldExit(0, 10);
  EXPECT_EQ(Task().exitState, kExitWatching);
  g_JvsSystemManager->userSelectEnable = 1;
  GetGameData().launcherExitEnabled = 0;
  HoldExit(0, 10);
  EXPECT_EQ(Task().exitState, kExitWatching);
}

// Side 1's buttons count on a cabinet of two units, whose result for side 1 is 2; on one
// unit they are not watched.
class ExitHoldUnits : public ExitHold, public ::testing::WithParamInterface<int> {};

TEST_P(ExitHoldUnits, Side1CountsOnlyOnTwoUnits) {
  const int units = GetParam();
  ASSERT_NO_FATAL_FAILURE(BootIdle(units));
  HoldExit(1, 8);
  if (units == 1) {
    EXPECT_EQ(Task().exitState, kExitWatching);
  } else {
    EXPECT_EQ(Task().exitState, kExitClosing);
    EXPECT_EQ(Task().exitSide, 1u);
    EXPECT_EQ(GameResult(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Units, ExitHoldUnits, ::testing::Values(1, 2));

// A result that cannot be written keeps the hold recording, and it is written again each
// frame until it is.
TEST_F(ExitHold, AFailedWriteKeepsRecording) {
  ASSERT_NO_FATAL_FAILURE(BootIdle());
  const std::filesystem::path file = plat::registry::FilePath();
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "in-the-way");
  HoldExit(0, 6);
  EXPECT_EQ(Task().exitState, kExitRecording);
  EXPECT_FALSE(plat::framework::IsCloseRequested());
  std::filesystem::remove_all(file);
  Frames(2);
  EXPECT_EQ(Task().exitState, kExitClosing);
  EXPECT_EQ(GameResult(), 0u);
}

}  // namespace
