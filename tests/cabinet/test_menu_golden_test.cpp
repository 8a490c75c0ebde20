// The test menu's pages as pictures: the headless program (the software renderer,
// the placeholder fonts) draws a page, its offscreen picture is saved as PNG and
// compared with the reference beside this file (golden/). The main page's build-stamp
// line changes with every build and is left out of the comparison. Run with
// QUILLON_UPDATE_GOLDEN=1 to write the references anew, and look at them.
//
// The colour bar is also checked block by block against its formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "cabinet/cabinet_links.h"
#include "cabinet/card_task.h"
#include "cabinet/operator_settings.h"
#include "cabinet/test_menu.h"
#include "engine/program/boot.h"
#include "netclient/client/results_store.h"
#include "platform/gfx/gfx.h"
#include "platform/text.h"
#include "tests/game/title_fixture.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace {

using harness::Switch;

class TestMenuGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::Options options;
    options.device = harness::DeviceKind::Headless;
    ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h_, options));
    gametest::DropNetworkRequests();
    g_GamePhase = kPhaseTestMenu;
  }
  // The page after `frames` frames, saved.
  std::filesystem::path Shot(int32_t page, const char* file, const std::function<void()>& setUp = {}, int frames = 1) {
    g_TestMode.page = page;
    g_TestMode.cursor = 0;
    if (setUp) setUp();
    h_.RunFrames(frames);
    const auto shot = dir_.path() / file;
    std::string error;
    EXPECT_TRUE(h_.Device().SavePng(g_OffscreenTarget.target.get(), shot, &error)) << error;
    return shot;
  }
  void ExpectGolden(int32_t page, const char* file, const std::function<void()>& setUp = {}) {
    const auto shot = Shot(page, file, setUp);
    std::string failure;
    EXPECT_TRUE(testsupport::MatchesGolden(shot, std::filesystem::path(QUILLON_GOLDEN_DIR) / file, &failure)) << failure;
  }

  harness::FrameHarness h_;
  testsupport::TempDir dir_;
};

void SetCardRead(int player, const char* number) {
  GAMEKtoIO_CCardTask* task = GetCabinetLinks().cardTasks[player];
  task->state = GAMEKtoIO_CCardTask::kDone;
  task->step = GAMEKtoIO_CCardTask::kComplete;
  std::memcpy(task->cardData, number, 16);
}

void CopyCp932(char* field, size_t size, const char* utf8) {
  const std::string text = plat::Utf8ToCp932Lossy(utf8);
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

TEST_F(TestMenuGolden, Pages) {
  ExpectGolden(kTestPageScreenAdjustment, "test_cross_hatch.png");
  ExpectGolden(kTestPageScreenAdjustment, "test_color_bar.png", [] { g_TestMode.cursor = 1; });
  ExpectGolden(kTestPageSoundTest, "test_sound.png", [] {
    g_TestMode.cursor = 3;
    g_TestMode.seNumber = 7;
    g_TestMode.bgmNumber = 42;
    g_OperatorSettings.words[kSetBgmVolume] = 35;
    g_OperatorSettings.words[kSetBalance] = static_cast<uint32_t>(-40);
  });
  ExpectGolden(kTestPageSystemConfig, "test_system_free_play.png",
               [] { g_OperatorSettings.words[kSetCoinSetting] = kCoinFreePlay; });
  ExpectGolden(kTestPageNetworkSetting, "test_network_setting_editing.png", [] {
    g_OperatorSettings.words[kSetCloseHour] = 23;
    g_OperatorSettings.words[kSetCloseMinute] = 30;
    g_TestMode.cursor = 1;
    g_TestMode.field = 1;
    g_TestMode.editing = 1;
  });
  ExpectGolden(kTestPageBookKeeping, "test_date_income.png", [] {
    g_TestMode.cursor = 1;
    for (int i = 0; i < kDailyRows; ++i) {
      uint32_t* row = g_OperatorSettings.Row(i);
      row[kRowYear] = i == 3 || i > 6 ? 0 : 2024;
      row[kRowMonth] = 11;
      row[kRowDay] = 20 - i;
      row[kRowCoins] = 100 * i + 7;
      row[kRowService] = i % 3;
    }
  });
  ExpectGolden(kTestPageNetworkTest, "test_network_test.png", [] {
    QBBRIMO_CBase& base = GetBrimoBase();
    CopyCp932(base.storeInfo.name, sizeof base.storeInfo.name, "テスト店舗");
    CopyCp932(base.storeInfo.address, sizeof base.storeInfo.address, "東京都千代田区1-2-3");
    CopyCp932(base.globalAddress, sizeof base.globalAddress, "203.0.113.7");
    CopyCp932(base.adapterInfo.address, sizeof base.adapterInfo.address, "192.168.1.20");
    CopyCp932(base.adapterInfo.mask, sizeof base.adapterInfo.mask, "255.255.255.0");
    CopyCp932(base.adapterInfo.mac, sizeof base.adapterInfo.mac, "0011223344AA");
    CopyCp932(base.adapterInfo.gateway, sizeof base.adapterInfo.gateway, "192.168.1.1");
    CopyCp932(base.adapterInfo.dhcpServer, sizeof base.adapterInfo.dhcpServer, "192.168.1.1");
    CopyCp932(base.adapterInfo.dnsServer, sizeof base.adapterInfo.dnsServer, "192.168.1.53");
    CopyCp932(base.serviceVersion, sizeof base.serviceVersion, "1.10");
    CopyCp932(base.libraryVersion, sizeof base.libraryVersion, "2.56 2011/07/19");
  });
}

// A button held on the input test, and a card read on the card test: both need the
// board's state of the frame, so they run a few frames.
TEST_F(TestMenuGolden, InputTestAndCardTest) {
  const int f = h_.Frame() + 2;
  h_.Hold(0, Switch::Push1, f, 4);
  h_.Hold(1, Switch::Left, f, 4);
  g_TestMode.page = kTestPageInputTest;
  h_.RunFrames(f + 1 - h_.Frame());
  std::string failure;
  auto shot = Shot(kTestPageInputTest, "test_input_held.png");
  EXPECT_TRUE(
      testsupport::MatchesGolden(shot, std::filesystem::path(QUILLON_GOLDEN_DIR) / "test_input_held.png", &failure))
      << failure;

  g_TestMode.cardTestStep = 0;
  Shot(kTestPageCardTest, "start.png");  // starts both reads
  SetCardRead(0, "0123456789ABCDEF");
  h_.RunFrames(1);
  shot = dir_.path() / "test_card.png";
  std::string error;
  ASSERT_TRUE(h_.Device().SavePng(g_OffscreenTarget.target.get(), shot, &error)) << error;
  EXPECT_TRUE(testsupport::MatchesGolden(shot, std::filesystem::path(QUILLON_GOLDEN_DIR) / "test_card.png", &failure))
      << failure;
}

// The main page; the build stamp's line (y 456, 24 pixels) is blanked in both pictures.
TEST_F(TestMenuGolden, MainPageWithoutTheBuildStamp) {
  const auto shot = Shot(kTestPageMain, "test_main.png");
  const auto reference = std::filesystem::path(QUILLON_GOLDEN_DIR) / "test_main.png";
  if (const char* update = std::getenv("QUILLON_UPDATE_GOLDEN"); update && *update == '1') {
    std::filesystem::copy_file(shot, reference, std::filesystem::copy_options::overwrite_existing);
  }
  testsupport::Picture got, want;
  ASSERT_TRUE(testsupport::ReadPng(shot, &got));
  ASSERT_TRUE(testsupport::ReadPng(reference, &want)) << "no reference " << reference;
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (testsupport::Picture* p : {&got, &want}) {
    for (int y = 456; y < 480; ++y) {
      for (int x = 0; x < p->width; ++x) p->argb[static_cast<size_t>(y) * p->width + x] = 0xFF000000u;
    }
  }
  EXPECT_LE(testsupport::CountDifferentPixels(got, want, 16), static_cast<size_t>(0.002 * got.argb.size()));
}

// Each block's middle has the colour of the formula: v = 255 (1 - (i - 1) / 19), and for
// the colour wheel a = 255, b = 255 (i - 1) / 9 up to column 10, then a = 255 (1 - (i - 10)
// / 9), b = 255; each cut to an integer. Row 4 runs from 255 to 13.
TEST_F(TestMenuGolden, ColorBarBlocksFollowTheirFormula) {
  const auto shot = Shot(kTestPageScreenAdjustment, "bar.png", [] { g_TestMode.cursor = 1; });
  testsupport::Picture picture;
  ASSERT_TRUE(testsupport::ReadPng(shot, &picture));
  ASSERT_EQ(picture.width, 1280);
  for (int i = 1; i <= 19; ++i) {
    const double v = std::trunc(255.0 * (1.0 - (i - 1) / 19.0));
    const double a = i <= 10 ? 255.0 : std::trunc(255.0 * (1.0 - (i - 10) / 9.0));
    const double b = i <= 10 ? std::trunc(255.0 * (i - 1) / 9.0) : 255.0;
    const int rgb[7][3] = {{int(v), 0, 0},      {0, int(v), 0},      {0, 0, int(v)},     {int(v), int(v), int(v)},
                           {int(a), int(b), 0}, {0, int(a), int(b)}, {int(b), 0, int(a)}};
    for (int r = 1; r <= 7; ++r) {
      const int x = static_cast<int>(60.952381 * i + 30);
      const int y = 72 * r + 36;
      const uint32_t pixel = picture.At(x, y);
      SCOPED_TRACE(testing::Message() << "column " << i << " row " << r);
      EXPECT_EQ(static_cast<int>(pixel >> 16 & 0xFF), rgb[r - 1][0]);
      EXPECT_EQ(static_cast<int>(pixel >> 8 & 0xFF), rgb[r - 1][1]);
      EXPECT_EQ(static_cast<int>(pixel & 0xFF), rgb[r - 1][2]);
    }
  }
  EXPECT_EQ(picture.At(static_cast<int>(60.952381 * 19 + 30), 72 * 4 + 36) & 0xFFFFFF, 0x0D0D0Du);
  EXPECT_EQ(picture.At(61 + 30, 72 * 4 + 36) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
