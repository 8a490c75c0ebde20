// The operator test menu (phase 15): text pages on which the operator adjusts the
// screen, tests the controls, coins, sound, card readers and network, edits the
// operator settings, reads the bookkeeping and leaves with "EXIT(RESET)", which closes
// the program. The game never leaves phase 15 otherwise.
//
// Every frame of phase 15 the frame's drawing calls RunTestMode, which runs the current
// page of g_TestMode: each page draws itself and handles its keys in the same call,
// mostly after drawing, so a key's effect shows at the latest in the next frame. The
// pages read the merged logical buttons of the frame (g_AllButtons; the input test also
// each player's own record) and draw their texts with PrintSystemText (font 19, scale
// 0.4, white), rows 24 pixels apart.
//
// Pages edit the current operator settings block in place; a confirmation page saves
// it or takes the edits back (the bookkeeping booked meanwhile stays). The settings
// reach the game at the next start.
//
// Where the pages live:
//   test_menu.cpp          dispatch, conventions, the main page, confirmations, the exit
//   test_menu_checks.cpp   screen adjustment, input test, sound test
//   test_menu_settings.cpp system configuration, game configuration, network setting
//   test_menu_info.cpp     book keeping, network test, card test
//
// Main thread only, inside the frame render.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Device;
}

// The program version and the build stamp ("%s %s" of the compiler's build time and
// build date) that the main page shows.
extern const char kTestMenuVersion[];
extern const char kTestMenuBuildStamp[];

// Pages; any other number runs nothing.
enum : int32_t {
  kTestPageMain = 0,
  kTestPageScreenAdjustment = 1,
  kTestPageInputTest = 2,
  kTestPageSoundTest = 3,
  kTestPageSystemConfig = 4,
  kTestPageGameConfig = 5,
  kTestPageBookKeeping = 7,
  kTestPageFactorySetting = 8,
  kTestPageResetIncome = 10,
  kTestPageExit = 11,  // writes the game result (nothing drawn)
  kTestPageSystemConfigSave = 12,
  kTestPageGameConfigSave = 13,
  kTestPageSoundTestSave = 14,
  kTestPageNetworkTest = 17,
  kTestPageCardTest = 18,
  kTestPageNetworkSetting = 19,
  kTestPageExitClose = 20,  // the upload, the coin counters, the close
};

// The longest the exit waits for each of the game result's write, the configuration
// upload and the coin counters: a dead board, a jammed counter or an unwritable registry
// never clears, and the operator chose to leave. Past it a diagnostic is logged and the
// exit goes on.
constexpr int32_t kTestExitWaitFrames = 600;
// The longest the network test shows its restart message while the live queue does not
// empty (a service that is connected but never answers keeps it full).
constexpr int32_t kNetworkTestWaitFrames = 1800;

// The text style of the menu's texts: only the alignment word is read (low byte 0 left,
// 1 centre, 2 right of x; second byte 0 top, 1 middle, 2 bottom of y).
struct TestTextStyle {
  uint32_t alignment;
};
enum : uint32_t { kTestAlignLeft = 0, kTestAlignCentre = 1, kTestAlignRight = 2 };

// Its starting values: alignment word 0 (left, top).
void InitTestTextStyle(TestTextStyle& style);

// A row of a menu table; a null text ends the table.
struct TestMenuRow {
  const char* text;
  // Main page: the page the row opens. SYSTEM CONFIGURATION: 1 hides the row while COIN
  // SETTING is "FREE PLAY" or "EVENT MODE". Otherwise 0.
  int32_t word;
  uint32_t alignment;
  float x;
  float row;  // y = 24 × row
};

extern const TestMenuRow g_TestMenuItems[];
extern const TestMenuRow g_SoundTestItems[];
extern const TestMenuRow g_SystemConfigItems[];
extern const TestMenuRow g_GameConfigItems[];

class SCENE_CTestMode {
 public:
  SCENE_CTestMode() { Clear(); }
  virtual ~SCENE_CTestMode() = default;

  // Zeroes page, cursor, field, editing and the saved flag.
  void Clear();
  // The current page, then the exit's steps on pages 11 and 20.
  void Run(plat::gfx::Device& device);

  void RunMainMenu(plat::gfx::Device& device);
  void RunScreenAdjustment(plat::gfx::Device& device);
  void RunInputTest(plat::gfx::Device& device);
  void RunSoundTest(plat::gfx::Device& device);
  void RunSystemConfig(plat::gfx::Device& device);
  void RunGameConfig(plat::gfx::Device& device);
  void RunBookKeeping(plat::gfx::Device& device);
  void RunIncomeSummary(plat::gfx::Device& device);
  void RunDailyIncome(plat::gfx::Device& device);
  void RunFactorySetting(plat::gfx::Device& device);
  void RunResetIncome(plat::gfx::Device& device);
  void RunSystemConfigSave(plat::gfx::Device& device);
  void RunGameConfigSave(plat::gfx::Device& device);
  void RunSoundTestSave(plat::gfx::Device& device);
  void RunNetworkTest(plat::gfx::Device& device);
  void RunCardTest(plat::gfx::Device& device);
  void RunNetworkSetting(plat::gfx::Device& device);

  int32_t page = 0;
  int32_t cursor = 0;             // the selected row, or a page's sub-state
  int32_t field = 0;              // NETWORK SETTING: 0 hour, 1 minute of the selected time
  int32_t editing = 0;            // NETWORK SETTING: 1 while a time is being changed
  int32_t previousCoins[2] = {};  // INPUT DEVICE TEST: last count of coin pools 1 and 2
  int32_t seNumber = 0;           // SOUND TEST: effect cue 0..50
  int32_t bgmNumber = 0;          // SOUND TEST: music cue 0..51
  int32_t networkTestStep = 0;    // 0 shows, 1..3 restarting
  int32_t cardTestStep = 0;       // 0 start, 1 reading, 2 stop
  // 1 once "YES" was chosen on FACTORY SETTING or a save page during this visit,
  // whatever the save returned: the exit then uploads the settings.
  uint8_t saved = 0;

  // Frames the network test has waited for the live queue in its current step.
  int32_t networkTestWaitFrames = 0;
  // Frames the exit has waited on page 11 (the game result), for the upload and for
  // the coin counters.
  int32_t resultWaitFrames = 0;
  int32_t uploadWaitFrames = 0;
  int32_t flushWaitFrames = 0;

 private:
  struct Confirmation;
  void RunConfirmation(const Confirmation& page);
  void RunExitResult();
  void RunExitClose();
  void ReturnToMainPage();
};

extern SCENE_CTestMode g_TestMode;

// Phase 15's entry: one frame of g_TestMode.
void RunTestMode(plat::gfx::Device& device);

// The text a card test shows for 16 card-data bytes: the bytes as a terminated string,
// each byte outside 0x20..0x7E shown as '?'.
void FormatCardNumber(const uint8_t (&data)[16], char (&out)[17]);
