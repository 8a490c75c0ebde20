// The test menu's information pages: BOOK KEEPING, NETWORK TEST and the card test.
// See test_menu.h.
#include <array>
#include <cstdint>
#include <string>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/card_task.h"
#include "cabinet/operator_settings.h"
#include "cabinet/test_menu.h"
#include "cabinet/test_menu_local.h"
#include "engine/buttons.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/win/time.h"

using namespace testmenu;

namespace {

// The Japanese texts, written here in UTF-8 and drawn in code page 932 like every text
// of the menu; converted once, on first use.
enum : int {
  kJaShopName,
  kJaShopAddress,
  kJaGlobalAddress,
  kJaIpAddress,
  kJaSubnetMask,
  kJaMacAddress,
  kJaGateway,
  kJaDhcpServer,
  kJaDnsServer,
  kJaServiceVersion,
  kJaLibraryVersion,
  kJaRestarting,
  kJaCardRead,
  kJaHoldCard,
  kJaCardNumber,
  kJaCardNumber1P,
  kJaCardNumber2P,
  // Sizes both arrays in Japanese(). The names above are indexes into its list, so a new text
  // needs a name and a string at the same position.
  kJaCount,
};

// Returns a pointer into a static array that is not modified after its construction, so it stays
// valid and may be kept. The index is not checked and must be one of the names above.
const char* Japanese(int text) {
  static const std::array<std::string, kJaCount> kTexts = [] {
    // Because the size is fixed, a surplus string does not compile, but a missing one leaves a
    // null pointer at the end that would go into the conversion.
    constexpr const char* kUtf8[kJaCount] = {
        "店舗名",
        "店舗住所",
        "グローバルIPアドレス",
        "IPアドレス",
        "サブネットマスク",
        "MAC アドレス",
        "デフォルトゲートウェイ",
        "DHCPサーバー",
        "DNSサーバー",
        "サービスバージョン",
        "ライブラリーバージョン",
        "ＢＲＩＭＯ再起動中",
        "カードの情報を取得しました",
        "カードをかざしてください...",
        "カード番号",
        "１Ｐカード番号",
        "２Ｐカード番号",
    };
    std::array<std::string, kJaCount> texts;
    for (int i = 0; i < kJaCount; ++i) texts[i] = plat::Utf8ToCp932Lossy(kUtf8[i]);
    return texts;
  }();
  return kTexts[static_cast<size_t>(text)].c_str();
}

}  // namespace

// =================================================================================
// BOOK KEEPING
// =================================================================================

namespace {

constexpr int32_t kBookPages = 2;

// Whole hours (days included), then minutes and seconds.
void PrintDuration(uint64_t seconds, float y) {
  // 93784 seconds print as 26:03:04, padded to five places for the hours. The hours are not
  // reduced to days, and more than five digits simply widen the text. The cast makes the argument
  // match %llu on platforms where uint64_t is another type.
  PrintF(800.0f, y, kTestAlignCentre, "%5llu:%02d:%02d", static_cast<unsigned long long>(seconds / 3600),
         static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

}  // namespace

// The cursor is the page number here, 0 for the summary and 1 for the daily table. The body is
// drawn before the keys are read, so the page number printed below always matches the body above
// it.
void SCENE_CTestMode::RunBookKeeping(plat::gfx::Device& device) {
  Print("BOOK KEEPING", kCentreX, 48.0f, kTestAlignCentre);
  // Any value but 1 becomes the first page, which also covers a cursor left over from elsewhere.
  if (cursor != 1) cursor = 0;
  if (cursor == 0) {
    RunIncomeSummary(device);
  } else {
    RunDailyIncome(device);
  }
  // Counts that are in memory only are not bookkeeping the operator can rely on.
  if (const char* trouble = SettingsFileTrouble()) Print(trouble, kCentreX, 480.0f, kTestAlignCentre);
  PrintF(kCentreX, 504.0f, kTestAlignCentre, "PAGE %02d:%02d", cursor + 1, kBookPages);
  Print("PAGE CHANGE : JOYSTICK Right or Left", kCentreX, 528.0f, kTestAlignCentre);
  PrintReturnHelp(552.0f);

  const MenuKeys keys = ReadMenuKeys();
  // With two pages, Left and Right both lead to the other one, because the index wraps at either
  // end.
  if (keys.left) {
    cursor = Wrap(cursor, -1, 0, kBookPages - 1);
  } else if (keys.right) {
    cursor = Wrap(cursor, 1, 0, kBookPages - 1);
  }
  if (keys.back) ReturnToMainPage();
}

void SCENE_CTestMode::RunIncomeSummary(plat::gfx::Device&) {
  Print("BASIC INCOME INFORMATION", kCentreX, 72.0f, kTestAlignCentre);
  Print("POWER ON TIME", 320.0f, 120.0f, kTestAlignLeft);
  Print("PLAY TIME", 320.0f, 144.0f, kTestAlignLeft);
  Print("PLAY CREDITS", 320.0f, 168.0f, kTestAlignLeft);
  Print("CONTINUE NUM", 320.0f, 192.0f, kTestAlignLeft);
  const int64_t* bootTime = GetCabinetLinks().bootTime;
  // The difference is kept signed so that a negative one can be recognised before the cast; as an
  // unsigned number it would print as an enormous count of hours.
  const int64_t poweredOn = plat::CalendarSeconds() - (bootTime != nullptr ? *bootTime : 0);
  PrintDuration(poweredOn > 0 ? static_cast<uint64_t>(poweredOn) : 0, 120.0f);  // 0 after the clock went back
  // The play time is one 64-bit count split over two words. The high word is widened before the
  // shift, since shifting a 32-bit value by 32 is undefined. A high word of 1 with a low word of 0
  // gives 4294967296 seconds, shown as 1193046:28:16.
  PrintDuration(uint64_t{g_OperatorSettings.words[kSetPlayTimeHigh]} << 32 | g_OperatorSettings.words[kSetPlayTimeLow],
                144.0f);
  PrintF(800.0f, 168.0f, kTestAlignLeft, "%d", static_cast<int32_t>(g_OperatorSettings.words[kSetPlayCredits]));
  PrintF(800.0f, 192.0f, kTestAlignLeft, "%d", static_cast<int32_t>(g_OperatorSettings.words[kSetContinueNum]));
}

// The numbers are right-aligned at the same x as their headings, so the units line up whatever the
// number of digits.
void SCENE_CTestMode::RunDailyIncome(plat::gfx::Device&) {
  Print("DATE INCOME INFORMATION", kCentreX, 72.0f, kTestAlignCentre);
  Print("DATE", 490.0f, 120.0f, kTestAlignLeft);
  Print("COIN", 690.0f, 120.0f, kTestAlignRight);
  Print("SERVICE", 790.0f, 120.0f, kTestAlignRight);
  for (int i = 0; i < kDailyRows; ++i) {
    const uint32_t* row = g_OperatorSettings.Row(i);
    if (row[kRowYear] == 0) continue;  // a cleared row keeps its line empty
    // The line comes from the row's index and not from a count of printed rows, so skipping a
    // cleared row does not move the ones after it.
    const float y = 144.0f + kRowPitch * static_cast<float>(i);
    PrintF(490.0f, y, kTestAlignLeft, "%04d/%02d/%02d", static_cast<int32_t>(row[kRowYear]),
           static_cast<int32_t>(row[kRowMonth]), static_cast<int32_t>(row[kRowDay]));
    PrintF(690.0f, y, kTestAlignRight, "%6d", static_cast<int32_t>(row[kRowCoins]));
    PrintF(790.0f, y, kTestAlignRight, "%6d", static_cast<int32_t>(row[kRowService]));
  }
}

// =================================================================================
// NETWORK TEST
// =================================================================================

namespace {

struct InfoLine {
  int label;  // a Japanese text
  int item;   // the store's text (cabinet_links.h)
  float y;
  float valueX;
};
// Each entry pairs a label with the store item shown beside it, so the drawing loop needs no order
// shared with the store's numbering.
constexpr InfoLine kInfoLines[] = {
    {kJaShopName, kNetInfoShopName, 120.0f, 500.0f},
    {kJaShopAddress, kNetInfoShopAddress, 144.0f, 500.0f},
    {kJaGlobalAddress, kNetInfoGlobalAddress, 192.0f, 680.0f},
    {kJaIpAddress, kNetInfoIpAddress, 216.0f, 680.0f},
    {kJaSubnetMask, kNetInfoSubnetMask, 240.0f, 680.0f},
    {kJaMacAddress, kNetInfoMacAddress, 264.0f, 680.0f},
    {kJaGateway, kNetInfoGateway, 288.0f, 680.0f},
    {kJaDhcpServer, kNetInfoDhcpServer, 312.0f, 680.0f},
    {kJaDnsServer, kNetInfoDnsServer, 336.0f, 680.0f},
    {kJaServiceVersion, kNetInfoServiceVersion, 360.0f, 680.0f},
    {kJaLibraryVersion, kNetInfoLibraryVersion, 384.0f, 680.0f},
};

// Does nothing when no link is set, and the caller is not told.
void PushCommand(int32_t command) {
  if (const auto push = GetCabinetLinks().pushTextRequest) push(command, 0, 0, nullptr, nullptr, nullptr);
}

// A missing link counts as empty, so the restart then runs through its steps instead of waiting
// for the bound.
bool IsQueueEmpty() {
  const auto empty = GetCabinetLinks().isLiveQueueEmpty;
  return empty == nullptr || empty();
}

}  // namespace

// START leads to step 1, the next frame sends the disconnect and restart requests, and steps 2 and
// 3 wait for the queue. Keys are handled after this switch, so the frame that returns to step 0
// already accepts them.
void SCENE_CTestMode::RunNetworkTest(plat::gfx::Device&) {
  // The restart: a disconnect, the client stopped and started, then the data asked
  // afresh. A service that is connected but never answers keeps the queue full; the
  // wait for it ends at its bound so that the operator gets the page back.
  switch (networkTestStep) {
    case 1:
      PushCommand(1);
      PushCommand(0);
      networkTestStep = 2;
      networkTestWaitFrames = 0;
      break;
    case 2:
    case 3:
      if (IsQueueEmpty()) {
        // Only the end of step 2 sends the new requests; step 3 then waits for these to leave the
        // queue. The step must be tested here, before the assignment below changes it.
        if (networkTestStep == 2) {
          for (int32_t command : {12, 13, 5, 17, 16}) PushCommand(command);
        }
        networkTestStep = networkTestStep == 2 ? 3 : 0;
        // Each waiting step gets the full bound of its own, so a restart can take up to twice 1800
        // frames before it is given up.
        networkTestWaitFrames = 0;
      } else if (++networkTestWaitFrames >= kNetworkTestWaitFrames) {
        plat::DebugLog("test menu: the network restart's requests did not leave the queue in %d frames",
                       kNetworkTestWaitFrames);
        // The restart is dropped, but the requests already pushed are not taken back.
        networkTestStep = 0;
        networkTestWaitFrames = 0;
      }
      break;
    default: break;
  }
  // No key is read during a restart, so it can be neither left nor started a second time. In step
  // 0 a button wins over START when both are pressed in one frame.
  if (networkTestStep == 0) {
    if (Pressed(kButton1) || Pressed(kButton2) || Pressed(kButton3) || Pressed(kButton4)) {
      ReturnToMainPage();
    } else if (Pressed(kButtonStart)) {
      PushCommand(15);
      networkTestStep = 1;
    }
  }
  Print("NETWORK TEST", kCentreX, 48.0f, kTestAlignCentre);
  // Tested after the keys, so the message replaces the table in the same frame in which START is
  // pressed.
  if (networkTestStep != 0) {
    Print(Japanese(kJaRestarting), kCentreX, 384.0f, kTestAlignCentre);
    return;
  }
  const auto text = GetCabinetLinks().networkInfoText;
  for (const InfoLine& line : kInfoLines) {
    Print(Japanese(line.label), 350.0f, line.y, kTestAlignLeft);
    // Without the store's function the labels are still drawn, with no values beside them.
    if (text != nullptr) Print(text(line.item), line.valueX, line.y, kTestAlignLeft);
  }
  Print("BACK : Press Any BUTTON", kCentreX, 480.0f, kTestAlignCentre);
  Print("REBOOT : Press START BUTTON", kCentreX, 504.0f, kTestAlignCentre);
}

// =================================================================================
// Card test
// =================================================================================

void FormatCardNumber(const uint8_t (&data)[16], char (&out)[17]) {
  // A zero byte becomes '?' too, so the text is always 16 characters long and does not end early.
  // Replacing bytes above 0x7E also matters for the drawing: in code page 932 many of them start a
  // two-byte character and would swallow the byte that follows.
  for (size_t i = 0; i < 16; ++i) out[i] = data[i] >= 0x20 && data[i] <= 0x7E ? static_cast<char>(data[i]) : '?';
  out[16] = '\0';
}

namespace {

// Both the array of tasks and a single entry may be null, so callers must check the result. The
// player is 0 or 1 and is not checked.
GAMEKtoIO_CCardTask* CardTask(int player) {
  GAMEKtoIO_CCardTask* const* tasks = GetCabinetLinks().cardTasks;
  return tasks != nullptr ? tasks[player] : nullptr;
}

// Called only once the task reports its read as done, so that cardData belongs to the card just
// held.
void PrintCardNumber(const GAMEKtoIO_CCardTask& task, float y) {
  char number[17];
  FormatCardNumber(task.cardData, number);
  Print(number, kCentreX, y, kTestAlignCentre);
}

}  // namespace

// Step 0 starts the readers, step 1 repeats until a button is pressed, and step 2 resets them and
// leaves. Each step takes effect in the following frame.
void SCENE_CTestMode::RunCardTest(plat::gfx::Device&) {
  GAMEKtoIO_CCardTask* tasks[2] = {CardTask(0), CardTask(1)};
  switch (cardTestStep) {
    case 0:
      for (GAMEKtoIO_CCardTask* task : tasks) {
        if (task != nullptr) task->StartRead();
      }
      // Moves on at once, so that StartRead is called once per visit and not in every frame.
      cardTestStep = 1;
      break;
    case 1: {
      // With a single board the second reader is ignored even if its task exists, and the number
      // is labelled without a player.
      const bool oneUnit = GetCabinetIo().GetBoardCount() == 1;
      const bool read1 = tasks[0] != nullptr && tasks[0]->IsReadDone();
      const bool read2 = !oneUnit && tasks[1] != nullptr && tasks[1]->IsReadDone();
      // The fourth button is not a way back here.
      if (Pressed(kButton1) || Pressed(kButton2) || Pressed(kButton3) || Pressed(kButtonStart)) cardTestStep = 2;
      Print(Japanese(read1 && read2 ? kJaCardRead : kJaHoldCard), kCentreX, 192.0f, kTestAlignCentre);
      if (read1) {
        Print(Japanese(oneUnit ? kJaCardNumber : kJaCardNumber1P), kCentreX, 264.0f, kTestAlignCentre);
        PrintCardNumber(*tasks[0], 288.0f);
      }
      if (read2) {
        Print(Japanese(kJaCardNumber2P), kCentreX, 336.0f, kTestAlignCentre);
        PrintCardNumber(*tasks[1], 360.0f);
      }
      break;
    }
    case 2:
      for (GAMEKtoIO_CCardTask* task : tasks) {
        // The readers must be reset before the page is left, or a read begun in step 0 would stay
        // open. The step returns to 0 so that the next visit starts reading again.
        if (task != nullptr) task->Reset();
      }
      cardTestStep = 0;
      ReturnToMainPage();
      break;
    default: cardTestStep = 0; break;
  }
  Print("BACK : Press BUTTON", kCentreX, 480.0f, kTestAlignCentre);
}
