// The operator test menu: the page dispatch, the text and key conventions, the main
// page, the confirmation pages and the exit. See test_menu.h.
//
//   Conventions            text style, printing, key terms
//   Dispatch               RunTestMode, SCENE_CTestMode::Run
//   Main page
//   Confirmation pages     FACTORY SETTING, RESETTING INCOME, the three saves
//   Exit                   the game result, the upload, the coin counters, the close
#include "cabinet/test_menu.h"

#include <cstdarg>
#include <cstdio>

#include "cabinet/cabinet_links.h"
#include "cabinet/coin_credit.h"
#include "cabinet/operator_settings.h"
#include "cabinet/test_menu_local.h"
#include "engine/application.h"
#include "engine/buttons.h"
#include "engine/font.h"
#include "platform/framework/framework.h"
#include "platform/log.h"

// Draws the operator's test menu one frame at a time and acts on the buttons, with its state held
// in g_TestMode between frames. RunTestMode enters Run, which picks a method by the page member;
// the menu methods here draw first, then read the keys and change page or cursor, so a choice
// shows on a later frame. The confirmation pages share RunConfirmation, and a save made through
// SaveAndFlag sets the saved member that both exit steps read. Leaving takes two pages in order:
// the game result and the upload request first, then the waits for the upload queue and the coin
// counters, and last the close.
const char kTestMenuVersion[] = "1.04";
// Both macros expand when this source file is compiled, so the stamp on the main page does not
// move when only other sources are rebuilt.
const char kTestMenuBuildStamp[] = __TIME__ " " __DATE__;

SCENE_CTestMode g_TestMode;

// =================================================================================
// Conventions
// =================================================================================

void InitTestTextStyle(TestTextStyle& style) { style.alignment = 0; }

namespace testmenu {

void Print(const char* text, float x, float y, uint32_t alignment) {
  TestTextStyle style;
  InitTestTextStyle(style);
  style.alignment = alignment;
  PrintSystemText(text, x, y, style.alignment);
}

// The line is built in 128 bytes: vsnprintf cuts longer text to 127 characters and still
// terminates it, so a long value loses its end instead of overrunning the buffer.
void PrintF(float x, float y, uint32_t alignment, const char* format, ...) {
  char line[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Print(line, x, y, alignment);
}

// The table must end with a row whose text is null, as no count is passed. With hideFlagged set, a
// row whose word is 1 is skipped but the others keep their places, since each row carries its own
// position. In the main page's table the same word is the page to open, not a flag.
void PrintRows(const TestMenuRow* rows, bool hideFlagged) {
  for (const TestMenuRow* row = rows; row->text != nullptr; ++row) {
    if (hideFlagged && row->word == 1) continue;
    Print(row->text, row->x, RowY(*row), row->alignment);
  }
}

void PrintSelectionHelp() { Print("SELECTION : JOYSTICK Up or Down", kCentreX, 480.0f, kTestAlignCentre); }
void PrintActionHelp() { Print("ACTION : Press BUTTON", kCentreX, 504.0f, kTestAlignCentre); }
void PrintChangeHelp() { Print("CHANGE VALUE : JOYSTICK Right or Left", kCentreX, 504.0f, kTestAlignCentre); }
void PrintReturnHelp(float y) { Print("RETURN : Press TEST or SERVICE BUTTON", kCentreX, y, kTestAlignCentre); }

bool Pressed(int entry) { return g_AllButtons.entries[entry].pressed != 0; }

// Null means there is no trouble to report, so a caller must test the answer before printing it.
const char* SettingsFileTrouble() {
  switch (GetSettingsFileState()) {
    case SettingsFileState::kUnreadable: return "SAVED.DAT COULD NOT BE READ : NOTHING IS SAVED";
    case SettingsFileState::kWriteFailed: return "SAVED.DAT COULD NOT BE WRITTEN : NOT SAVED";
    default: return nullptr;
  }
}

namespace {

bool PressedOrRepeating(int entry) {
  const ButtonState& state = g_AllButtons.entries[entry];
  return state.pressed != 0 || state.repeat != 0;
}

}  // namespace

// Directions also count while repeating, so a held joystick keeps moving the cursor. Action and
// back look at the pressed word alone; if repeats counted too, a button held down could choose
// again on the page it had just opened.
MenuKeys ReadMenuKeys() {
  MenuKeys keys;
  keys.up = PressedOrRepeating(kButtonUp);
  keys.down = PressedOrRepeating(kButtonDown);
  keys.left = PressedOrRepeating(kButtonLeft);
  keys.right = PressedOrRepeating(kButtonRight);
  keys.action = Pressed(kButton1) || Pressed(kButton2) || Pressed(kButton3) || Pressed(kButton4) ||
                Pressed(kButtonStart);
  keys.back = Pressed(kButtonTest) || Pressed(kButtonService);
  return keys;
}

// A step past one end lands on the other end itself, with no remainder carried over: with the
// range 0 to 11, 11 + 1 gives 0 and 0 - 1 gives 11, but 10 + 5 also gives 0, not 3. The sum is
// formed before the test, so value + step must fit in an int32_t.
int32_t Wrap(int32_t value, int32_t step, int32_t low, int32_t high) {
  const int32_t next = value + step;
  if (next < low) return high;
  if (next > high) return low;
  return next;
}

// Stops at the ends where Wrap goes round: 95 + 10 in the range 0 to 100 gives 100.
int32_t Clamp(int32_t value, int32_t step, int32_t low, int32_t high) {
  const int32_t next = value + step;
  return next < low ? low : next > high ? high : next;
}

}  // namespace testmenu

using namespace testmenu;

// =================================================================================
// Dispatch
// =================================================================================

void RunTestMode(plat::gfx::Device& device) { g_TestMode.Run(device); }

void SCENE_CTestMode::Clear() {
  page = 0;
  cursor = 0;
  field = 0;
  // With saved at 0 the exit neither requests an upload nor waits for one, until a page saves
  // again.
  editing = 0;
  saved = 0;
}

void SCENE_CTestMode::Run(plat::gfx::Device& device) {
  switch (page) {
    case kTestPageMain: RunMainMenu(device); break;
    case kTestPageScreenAdjustment: RunScreenAdjustment(device); break;
    case kTestPageInputTest: RunInputTest(device); break;
    case kTestPageSoundTest: RunSoundTest(device); break;
    case kTestPageSystemConfig: RunSystemConfig(device); break;
    case kTestPageGameConfig: RunGameConfig(device); break;
    case kTestPageBookKeeping: RunBookKeeping(device); break;
    case kTestPageFactorySetting: RunFactorySetting(device); break;
    case kTestPageResetIncome: RunResetIncome(device); break;
    case kTestPageSystemConfigSave: RunSystemConfigSave(device); break;
    case kTestPageGameConfigSave: RunGameConfigSave(device); break;
    case kTestPageSoundTestSave: RunSoundTestSave(device); break;
    case kTestPageNetworkTest: RunNetworkTest(device); break;
    case kTestPageCardTest: RunCardTest(device); break;
    case kTestPageNetworkSetting: RunNetworkSetting(device); break;
    default: break;
  }
  // The page is read again after the switch, so choosing EXIT on the main page starts the exit in
  // the same frame. The else matters too: when RunExitResult moves on to the closing page,
  // RunExitClose first runs in the next frame.
  if (page == kTestPageExit) {
    RunExitResult();
  } else if (page == kTestPageExitClose) {
    RunExitClose();
  }
}

void SCENE_CTestMode::ReturnToMainPage() {
  page = kTestPageMain;
  // A confirmation page leaves the cursor between 3 and 5, which the main page would accept as a
  // valid row; without this reset it would open with the marker on, say, SYSTEM CONFIGURATION (row
  // 3).
  cursor = 0;
}

// =================================================================================
// Main page
// =================================================================================

namespace {

// Counts the selectable rows without the terminating one, so the cursor runs from 0 to 11.
constexpr int32_t kMainRows = 12;

}  // namespace

// The cursor is an index into this table and the second value is the page that the row opens, so
// rows can be reordered without touching the key handling. The null row at the end stops
// PrintRows.
const TestMenuRow g_TestMenuItems[] = {
    {"SCREEN ADJUSTMENT", kTestPageScreenAdjustment, kTestAlignLeft, 480.0f, 4.0f},
    {"INPUT DEVICE TEST", kTestPageInputTest, kTestAlignLeft, 480.0f, 5.0f},
    {"SOUND TEST", kTestPageSoundTest, kTestAlignLeft, 480.0f, 6.0f},
    {"SYSTEM CONFIGURATION", kTestPageSystemConfig, kTestAlignLeft, 480.0f, 7.0f},
    {"NETWORK SETTING", kTestPageNetworkSetting, kTestAlignLeft, 480.0f, 8.0f},
    {"NETWORK TEST", kTestPageNetworkTest, kTestAlignLeft, 480.0f, 9.0f},
    {"CARD TEST", kTestPageCardTest, kTestAlignLeft, 480.0f, 10.0f},
    {"GAME CONFIGURATION", kTestPageGameConfig, kTestAlignLeft, 480.0f, 11.0f},
    {"BOOK KEEPING", kTestPageBookKeeping, kTestAlignLeft, 480.0f, 12.0f},
    {"FACTORY SETTING", kTestPageFactorySetting, kTestAlignLeft, 480.0f, 13.0f},
    {"RESETTING INCOME", kTestPageResetIncome, kTestAlignLeft, 480.0f, 14.0f},
    {"EXIT(RESET)", kTestPageExit, kTestAlignLeft, 480.0f, 15.0f},
    {nullptr, 0, 0, 0.0f, 0.0f},
};
// A row added or removed without changing kMainRows would leave the cursor short of the last row
// or let it reach the null one; this stops the build instead.
static_assert(sizeof g_TestMenuItems / sizeof g_TestMenuItems[0] == kMainRows + 1);

void SCENE_CTestMode::RunMainMenu(plat::gfx::Device&) {
  // Every page leaves with cursor 0; anything else here would index past the table.
  if (cursor < 0 || cursor >= kMainRows) cursor = 0;
  Print("TEST MODE", kCentreX, 48.0f, kTestAlignCentre);
  PrintRows(g_TestMenuItems);
  Print(">", 456.0f, RowY(g_TestMenuItems[cursor]), kTestAlignLeft);
  PrintF(kCentreX, 432.0f, kTestAlignCentre, "Ver. %s.", kTestMenuVersion);
  PrintF(kCentreX, 456.0f, kTestAlignCentre, "Build Ver. %s.", kTestMenuBuildStamp);
  PrintSelectionHelp();
  PrintActionHelp();

  // One key is acted on per frame, up before down before action. The back keys are not looked at,
  // so the operator leaves this page through a row, EXIT included.
  const MenuKeys keys = ReadMenuKeys();
  if (keys.up) {
    cursor = Wrap(cursor, -1, 0, kMainRows - 1);
  } else if (keys.down) {
    cursor = Wrap(cursor, 1, 0, kMainRows - 1);
  } else if (keys.action) {
    page = g_TestMenuItems[cursor].word;
    cursor = 0;
    field = 0;
    editing = 0;
  }
}

// =================================================================================
// Confirmation pages
// =================================================================================

struct SCENE_CTestMode::Confirmation {
  const char* title;
  const char* question;
  bool (*yes)(SCENE_CTestMode& scene);  // false: the save it made failed
  // May be null. The three save pages pass RevertSettings; the other two pass nothing, because
  // they change data only inside yes.
  void (*no)();
};

namespace {

// The cursor after a choice: one more frame is drawn without it, then the main page.
constexpr int32_t kChoseYes = 3;
constexpr int32_t kChoseNo = 4;
// YES whose save failed: the page stays, saying so, until the operator answers it.
constexpr int32_t kSaveFailed = 5;

// A save sets the saved flag whatever it returned: a file that could not be written
// keeps the block in memory, and the upload at the exit still sends what was chosen.
bool SaveAndFlag(SCENE_CTestMode& scene) {
  scene.saved = 1;
  return SaveSettingsFile();
}

}  // namespace

// The cursor doubles as the page's state: 0 is NO, 1 is YES, and 3 to 5 are the outcomes above.
// Opened from the main page it starts at 0, so a hasty press of the action button answers NO.
void SCENE_CTestMode::RunConfirmation(const Confirmation& confirmation) {
  Print(confirmation.title, kCentreX, 48.0f, kTestAlignCentre);
  Print(confirmation.question, kCentreX, 96.0f, kTestAlignCentre);
  Print("NO", 592.0f, 144.0f, kTestAlignLeft);
  Print("YES", 592.0f, 168.0f, kTestAlignLeft);
  // Must be tested before the branch below, whose cursor >= 2 also matches 5 and would return to
  // the main page before the message was seen.
  if (cursor == kSaveFailed) {
    const char* trouble = SettingsFileTrouble();
    Print(trouble != nullptr ? trouble : "NOT SAVED", kCentreX, 216.0f, kTestAlignCentre);
    const MenuKeys keys = ReadMenuKeys();
    if (keys.action || keys.back) ReturnToMainPage();
  } else if (cursor >= 2 || cursor < 0) {
    ReturnToMainPage();
  } else {
    // The marker lines up with YES only while kRowPitch equals the 24 between the two y values
    // printed above.
    Print(">", 568.0f, 144.0f + kRowPitch * static_cast<float>(cursor), kTestAlignLeft);
    const MenuKeys keys = ReadMenuKeys();
    if (keys.up || keys.down) {
      cursor ^= 1;
    } else if (keys.action) {
      if (cursor == 1) {
        // Either outcome moves the cursor off 1, so yes runs once for each choice and is not
        // repeated on the following frames.
        cursor = confirmation.yes(*this) ? kChoseYes : kSaveFailed;
      } else {
        if (confirmation.no != nullptr) confirmation.no();
        cursor = kChoseNo;
      }
    }
  }
  PrintSelectionHelp();
  PrintActionHelp();
}

void SCENE_CTestMode::RunFactorySetting(plat::gfx::Device&) {
  static const Confirmation kPage{"FACTORY SETTING", "LOAD SETUP DEFAULT ?",
                                  [](SCENE_CTestMode& scene) {
                                    ResetAllSettings();
                                    return SaveAndFlag(scene);
                                  },
                                  nullptr};
  RunConfirmation(kPage);
}

void SCENE_CTestMode::RunResetIncome(plat::gfx::Device&) {
  static const Confirmation kPage{"RESETTING INCOME", "CLEAR INCOME DATA ?",
                                  [](SCENE_CTestMode&) {
                                    // Unlike the other pages, this one saves without setting the
                                    // saved flag, so clearing the income does not by itself cause
                                    // an upload at the exit.
                                    ResetIncome();
                                    return SaveSettingsFile();
                                  },
                                  nullptr};
  RunConfirmation(kPage);
}

void SCENE_CTestMode::RunSystemConfigSave(plat::gfx::Device&) {
  static const Confirmation kPage{"SYSTEM CONFIGURATION SAVE", "OK ?", SaveAndFlag, RevertSettings};
  RunConfirmation(kPage);
}

void SCENE_CTestMode::RunGameConfigSave(plat::gfx::Device&) {
  static const Confirmation kPage{"GAME CONFIGURATION SAVE", "OK ?", SaveAndFlag, RevertSettings};
  RunConfirmation(kPage);
}

void SCENE_CTestMode::RunSoundTestSave(plat::gfx::Device&) {
  static const Confirmation kPage{"SOUND TEST SAVE", "OK ?", SaveAndFlag, RevertSettings};
  RunConfirmation(kPage);
}

// =================================================================================
// Exit
// =================================================================================

// Page 11: the game result for the launcher. A registry that never takes it (no key,
// no write access) must not keep the operator from leaving: past the bound the exit
// goes on without it.
void SCENE_CTestMode::RunExitResult() {
  // A 0 means the result was not taken, and the write is tried again in the next frame. The try
  // that brings the count to kTestExitWaitFrames does not return but logs and carries on below in
  // the same frame.
  if (WriteGameResult(0) == 0) {
    if (++resultWaitFrames < kTestExitWaitFrames) return;
    plat::DebugLog("test menu: the game result could not be written in %d frames; leaving without it",
                   kTestExitWaitFrames);
  }
  const CabinetLinks& links = GetCabinetLinks();
  // Reached once per exit, because the page changes right after it. The size covers the whole
  // settings block, whichever page made the save.
  if (saved != 0 && links.pushTextRequest != nullptr) {
    links.pushTextRequest(9, sizeof(OperatorSettings), 0, nullptr, nullptr, &g_OperatorSettings);
  }
  page = kTestPageExitClose;
}

// Page 20: the upload leaves the queue, the board takes off the coins still counted,
// then the program closes. A service that never answers, a dead board or a jammed
// counter would hold these waits for ever; each ends at its bound.
void SCENE_CTestMode::RunExitClose() {
  const CabinetLinks& links = GetCabinetLinks();
  // With no save made, or no link to ask about the queue, there is nothing to wait for and the
  // coin counters are next.
  const bool uploading = saved != 0 && links.isLiveQueueEmpty != nullptr && !links.isLiveQueueEmpty();
  if (uploading && uploadWaitFrames < kTestExitWaitFrames) {
    Print("CONFIG UPLOADING", kCentreX, 288.0f, kTestAlignCentre);
    // Testing for equality logs once: the count stops at the bound, and from the next frame on the
    // outer condition fails even if the queue is still not empty.
    if (++uploadWaitFrames == kTestExitWaitFrames) {
      plat::DebugLog("test menu: the configuration upload did not finish in %d frames", kTestExitWaitFrames);
    }
    return;
  }
  // Not called until the upload wait is over, because that branch returns first. The two waits
  // have separate counts, so a slow upload takes no frames from the coin counters.
  if (FlushCoinCounters() == 0) {
    if (flushWaitFrames < kTestExitWaitFrames) {
      if (++flushWaitFrames == kTestExitWaitFrames) {
        plat::DebugLog("test menu: the coin counters did not clear in %d frames; closing with coins on them",
                       kTestExitWaitFrames);
      }
      return;
    }
  }
  if (links.notifyShell != nullptr) links.notifyShell(3, 0, 0);
  if (g_Application != nullptr) g_Application->taskList.MarkTasks(QB_TaskSerchEngine_PriorityMask(0xFFFFFFFFu));
  plat::framework::RequestClose();
}
