// The test menu's configuration pages: SYSTEM CONFIGURATION, GAME CONFIGURATION and
// NETWORK SETTING. Each edits the current settings block in place; BACK opens the save
// confirmation when anything differs from the committed copy. See test_menu.h.
#include <cstddef>
#include <cstdint>

#include "cabinet/operator_settings.h"
#include "cabinet/test_menu.h"
#include "cabinet/test_menu_local.h"

using namespace testmenu;

namespace {

// Shows words of the operator settings block as text and steps them with the joystick, writing
// every change straight into the block through Word and SetValue. Each page checks the shared
// cursor, draws the current values, then lets one group of keys act, so a change is seen in the
// next frame. Leaving goes through the BACK row and Leave, which picks the save question or the
// main page. NETWORK SETTING adds a mode in which a time is edited and the cursor is locked.
uint32_t& Word(int index) { return g_OperatorSettings.words[index]; }
// Signed, so that a word such as 0xFFFFFFFF reads as -1 and fails the range checks instead of
// passing as a huge count.
int32_t Value(int index) { return static_cast<int32_t>(g_OperatorSettings.words[index]); }
void SetValue(int index, int32_t value) { g_OperatorSettings.words[index] = static_cast<uint32_t>(value); }

// A name from a table indexed by value, "" for a value the table does not have (only a
// hand-edited file could hold one; the boot's check replaces those).
template <size_t N>
const char* NameOf(const char* const (&names)[N], int32_t value) {
  // The sign is tested before the cast, which would turn a negative value into a very large index.
  // For the five coin names, 4 is the last value with a name.
  return value >= 0 && static_cast<size_t>(value) < N ? names[value] : "";
}

// BACK's common ending: the save question only when something changed.
void Leave(SCENE_CTestMode& scene, int32_t savePage) {
  // The next page uses the same cursor, so it is cleared here and that page starts on its first
  // row.
  scene.cursor = 0;
  scene.page = AreSettingsChanged() ? savePage : kTestPageMain;
}

}  // namespace

// =================================================================================
// SYSTEM CONFIGURATION
// =================================================================================

namespace {

// The values index g_SystemConfigItems and must keep its order. COIN and FEE have to stay directly
// between COIN SETTING and CONTINUE PLAY, because the cursor jumps over them as one block.
enum : int32_t {
  kRowCoinSetting = 0,
  kRowCoin = 1,
  kRowFee = 2,
  kRowContinuePlay = 3,
  kRowAttractSound = 4,
  kRowSystemDefault = 5,
  kRowSystemBack = 6,
  kSystemRows = 7,
};

// The stored value is the index, so changing the order would change what an already saved setting
// means. The same holds for the two tables below.
const char* const kCoinSettingNames[] = {"COMMON", "INDIVIDUAL", "FREE PLAY", "EVENT MODE"};
const char* const kCoinNames[] = {"DEFAULT", "1COIN", "2COINS", "3COINS", "4COINS"};
// 0 is WITH and 1 is WITH OUT: a zero word means that the feature is on.
const char* const kWithNames[] = {"WITH", "WITH OUT"};

// FREE PLAY and EVENT MODE take no coins: COIN and FEE are hidden and skipped.
bool IsFree() {
  const uint32_t setting = Word(kSetCoinSetting);
  return setting == kCoinFreePlay || setting == kCoinEventMode;
}

// "SAME AS PLAY FEE" while the fee follows the price. A fee above the price comes only
// from the file (this page keeps FEE within 1..COIN); it shows as its own count.
const char* FeeName() {
  const int32_t coin = Value(kSetCoin);
  const int32_t fee = Value(kSetContinueFee);
  // With COIN at 3, a fee of 3 shows as the same as the play fee and a fee of 2 as 2COINS. With
  // COIN at DEFAULT the stored fee is not looked at.
  if (coin == 0 || fee == coin) return "SAME AS PLAY FEE";
  // A fee of 0 must not reach the table, where index 0 would name it DEFAULT.
  return fee >= 1 ? NameOf(kCoinNames, fee) : "";
}

// Changes one row's word by a step of -1 or 1. DEFAULT and BACK have no value, so Left and Right
// do nothing there.
void ChangeSystemValue(int32_t row, int32_t step) {
  switch (row) {
    // Goes through ChooseCoinSetting instead of storing the word directly, unlike the other rows.
    case kRowCoinSetting: ChooseCoinSetting(static_cast<uint32_t>(Wrap(Value(kSetCoinSetting), step, 0, 3))); break;
    case kRowCoin: {
      const int32_t coin = Wrap(Value(kSetCoin), step, 0, 4);
      SetValue(kSetCoin, coin);
      // A new price takes the fee with it, which keeps the fee within 1..COIN but drops a fee
      // chosen separately. Going from 4 to 3 coins sets the fee to 3. DEFAULT stores 1, as the fee
      // has no zero value.
      SetValue(kSetContinueFee, coin == 0 ? 1 : coin);
      break;
    }
    case kRowFee: {
      const int32_t coin = Value(kSetCoin);
      // With COIN at DEFAULT the range 1..coin would be empty, so the fee cannot be changed.
      if (coin == 0) break;
      // A fee above the price (only from the file) steps down from where it stands:
      // wrapping would take Left from it straight to 1.
      const int32_t fee = Value(kSetContinueFee);
      // With COIN at 3, Left takes a fee of 5 to 4, while a fee of 1 wraps to 3.
      SetValue(kSetContinueFee, step < 0 && fee > coin ? fee - 1 : Wrap(fee, step, 1, coin));
      break;
    }
    // Any value other than 1 becomes 1, so even an unexpected word is back among the two valid
    // ones after one press.
    case kRowContinuePlay: Word(kSetContinuePlay) = Word(kSetContinuePlay) != 1 ? 1 : 0; break;
    case kRowAttractSound: Word(kSetAttractSound) = Word(kSetAttractSound) != 1 ? 1 : 0; break;
    default: break;
  }
}

}  // namespace

// The word 1 marks the rows that PrintRows leaves out. These must be the same rows whose values
// are not drawn and which the cursor skips in RunSystemConfig.
const TestMenuRow g_SystemConfigItems[] = {
    {"COIN SETTING", 0, kTestAlignLeft, 320.0f, 4.0f},
    {"COIN", 1, kTestAlignLeft, 320.0f, 5.0f},
    {"FEE for CONTINUE PLAY", 1, kTestAlignLeft, 320.0f, 6.0f},
    {"CONTINUE PLAY", 0, kTestAlignLeft, 320.0f, 7.0f},
    {"ATTRACT SOUND", 0, kTestAlignLeft, 320.0f, 8.0f},
    {"DEFAULT", 0, kTestAlignLeft, 320.0f, 11.0f},
    {"BACK", 0, kTestAlignLeft, 320.0f, 12.0f},
    {nullptr, 0, 0, 0.0f, 0.0f},
};
static_assert(sizeof g_SystemConfigItems / sizeof g_SystemConfigItems[0] == kSystemRows + 1);

void SCENE_CTestMode::RunSystemConfig(plat::gfx::Device&) {
  if (cursor < 0 || cursor >= kSystemRows) cursor = 0;
  // Read once, before the keys, so that drawing and cursor movement agree within the frame. The
  // setting changes from the COIN SETTING row or through DEFAULT, so the cursor is not on COIN or
  // FEE when they disappear.
  const bool free = IsFree();
  Print("SYSTEM CONFIGURATION", kCentreX, 48.0f, kTestAlignCentre);
  PrintRows(g_SystemConfigItems, free);
  // Takes y from the table, so a value stays on its label's line when the table is rearranged.
  const auto value = [](int32_t row, const char* name) {
    Print(name, 800.0f, RowY(g_SystemConfigItems[row]), kTestAlignLeft);
  };
  value(kRowCoinSetting, NameOf(kCoinSettingNames, Value(kSetCoinSetting)));
  if (!free) {
    value(kRowCoin, NameOf(kCoinNames, Value(kSetCoin)));
    value(kRowFee, FeeName());
  }
  value(kRowContinuePlay, NameOf(kWithNames, Value(kSetContinuePlay)));
  value(kRowAttractSound, NameOf(kWithNames, Value(kSetAttractSound)));
  Print(">", 296.0f, RowY(g_SystemConfigItems[cursor]), kTestAlignLeft);
  PrintSelectionHelp();
  // Relies on DEFAULT and BACK being the last rows; the rows before them hold values.
  if (cursor >= kRowSystemDefault) {
    PrintActionHelp();
  } else {
    PrintChangeHelp();
  }

  const MenuKeys keys = ReadMenuKeys();
  if (keys.up) {
    // Steps over the two hidden rows in one move; the line for Down does the same in the other
    // direction. The wrap at the ends needs no special case, as the first and last rows are always
    // shown.
    cursor = free && cursor == kRowContinuePlay ? kRowCoinSetting : Wrap(cursor, -1, 0, kSystemRows - 1);
  } else if (keys.down) {
    cursor = free && cursor == kRowCoinSetting ? kRowContinuePlay : Wrap(cursor, 1, 0, kSystemRows - 1);
  } else if (keys.left || keys.right) {
    ChangeSystemValue(cursor, keys.left ? -1 : 1);
  } else if (keys.action) {
    if (cursor == kRowSystemDefault) ResetSystemSettings();
    if (cursor == kRowSystemBack) Leave(*this, kTestPageSystemConfigSave);
  }
}

// =================================================================================
// GAME CONFIGURATION
// =================================================================================

namespace {

enum : int32_t { kRowVsRound = 0, kRowStages = 1, kRowGameDefault = 2, kRowGameBack = 3, kGameRows = 4 };

// Index 0 is a filler, so the number of rounds, 1 to 5, can be used as the index without
// subtracting.
const char* const kRoundNames[] = {"", "1ROUND MATCH", "2ROUND MATCH", "3ROUND MATCH", "4ROUND MATCH", "5ROUND MATCH"};

}  // namespace

// Both value rows stay visible whatever their word holds, because this page calls PrintRows
// without asking it to hide any.
const TestMenuRow g_GameConfigItems[] = {
    {"VS ROUND MATCH", 15, kTestAlignLeft, 320.0f, 4.0f},
    {"FREE MODE STAGES", 16, kTestAlignLeft, 320.0f, 5.0f},
    {"DEFAULT", 0, kTestAlignLeft, 320.0f, 7.0f},
    {"BACK", 0, kTestAlignLeft, 320.0f, 8.0f},
    {nullptr, 0, 0, 0.0f, 0.0f},
};
static_assert(sizeof g_GameConfigItems / sizeof g_GameConfigItems[0] == kGameRows + 1);

void SCENE_CTestMode::RunGameConfig(plat::gfx::Device&) {
  if (cursor < 0 || cursor >= kGameRows) cursor = 0;
  Print("GAME CONFIGURATION", kCentreX, 48.0f, kTestAlignCentre);
  PrintRows(g_GameConfigItems);
  // The y values 96 and 120 are table rows 4 and 5 times 24, written out here, so moving a row in
  // the table means changing them too.
  Print(NameOf(kRoundNames, Value(kSetVsRoundMatch)), 800.0f, 96.0f, kTestAlignLeft);
  PrintF(800.0f, 120.0f, kTestAlignLeft, "%d", Value(kSetFreeModeStages));
  Print(">", 296.0f, RowY(g_GameConfigItems[cursor]), kTestAlignLeft);
  PrintSelectionHelp();
  if (cursor >= kRowGameDefault) {
    PrintActionHelp();
  } else {
    PrintChangeHelp();
  }

  const MenuKeys keys = ReadMenuKeys();
  if (keys.up) {
    cursor = Wrap(cursor, -1, 0, kGameRows - 1);
  } else if (keys.down) {
    cursor = Wrap(cursor, 1, 0, kGameRows - 1);
  } else if (keys.left || keys.right) {
    const int32_t step = keys.left ? -1 : 1;
    // Both numbers start at 1 and wrap: Left from 1 round gives 5, and Left from 1 stage gives 10.
    if (cursor == kRowVsRound) SetValue(kSetVsRoundMatch, Wrap(Value(kSetVsRoundMatch), step, 1, 5));
    if (cursor == kRowStages) SetValue(kSetFreeModeStages, Wrap(Value(kSetFreeModeStages), step, 1, 10));
  } else if (keys.action) {
    if (cursor == kRowGameDefault) ResetGameSettings();
    if (cursor == kRowGameBack) Leave(*this, kTestPageGameConfigSave);
  }
}

// =================================================================================
// NETWORK SETTING
// =================================================================================

namespace {

// OPEN and CLOSE must stay 0 and 1, because TimeWord computes with the row number.
enum : int32_t { kRowOpen = 0, kRowClose = 1, kRowAnnounce = 2, kRowNetDefault = 3, kRowNetBack = 4, kNetRows = 5 };

struct NetworkRow {
  const char* label;  // padded to 19 characters so the centred labels line up
  float x, y;
  float cursorX;
};
// These rows are 32 pixels apart and centred, so they have a table of their own. It has no
// terminator and is walked by its size.
constexpr NetworkRow kNetworkRows[kNetRows] = {
    {"OPEN TIME          ", 440.0f, 200.0f, 240.0f},
    {"CLOSE TIME         ", 440.0f, 232.0f, 240.0f},
    {"CLOSE ANNOUNCE TIME", 440.0f, 264.0f, 240.0f},
    {"DEFAULT", 640.0f, 328.0f, 540.0f},
    {"BACK", 640.0f, 360.0f, 540.0f},
};
constexpr float kValueX = 840.0f;

bool IsTimeRow(int32_t row) { return row == kRowOpen || row == kRowClose; }
// The word of a time row's hour (field 0) or minute (field 1).
int TimeWord(int32_t row, int32_t field) { return kSetOpenHour + 2 * row + field; }

// A time of 9:05 shows plain on an unselected row, as [09]: 05 with the hour selected and as 09
// :[05] with the minute selected. These three forms are padded to the same length, so the centred
// text does not shift. While editing, only the number being changed is shown, between arrows.
void DrawTime(int32_t row, const SCENE_CTestMode& scene) {
  const float y = kNetworkRows[row].y;
  const int32_t hour = Value(TimeWord(row, 0));
  const int32_t minute = Value(TimeWord(row, 1));
  if (row != scene.cursor) {
    PrintF(kValueX, y, kTestAlignCentre, " %02d : %02d ", hour, minute);
  } else if (scene.editing != 0) {
    PrintF(kValueX, y, kTestAlignCentre, "<< %02d >>", scene.field == 0 ? hour : minute);
  } else if (scene.field == 0) {
    PrintF(kValueX, y, kTestAlignCentre, "[%02d]: %02d ", hour, minute);
  } else {
    PrintF(kValueX, y, kTestAlignCentre, " %02d :[%02d]", hour, minute);
  }
}

void DrawNetworkHelp(const SCENE_CTestMode& scene) {
  const char* lines[2];
  if (IsTimeRow(scene.cursor) && scene.editing == 0) {
    // The trailing spaces of the line below bring both to one length, so that the centred pair
    // starts at the same x. The next two pairs are padded in the same way.
    lines[0] = "SELECTION : JOYSTICK Up or Down or Right or Left";
    lines[1] = "CHANGE VALUE : Press BUTTON                     ";
  } else if (IsTimeRow(scene.cursor)) {
    lines[0] = "CHANGE VALUE : JOYSTICK Right or Left";
    lines[1] = "ENTER VALUE : Press BUTTON           ";
  } else if (scene.cursor == kRowAnnounce) {
    lines[0] = "SELECTION : JOYSTICK Up or Down      ";
    lines[1] = "CHANGE VALUE : JOYSTICK Right or Left";
  } else {
    lines[0] = "SELECTION : JOYSTICK Up or Down";
    lines[1] = "ACTION : Press BUTTON";
  }
  Print(lines[0], kCentreX, 480.0f, kTestAlignCentre);
  Print(lines[1], kCentreX, 504.0f, kTestAlignCentre);
}

}  // namespace

void SCENE_CTestMode::RunNetworkSetting(plat::gfx::Device&) {
  // The cursor indexes kNetworkRows right below, so it has to be checked first.
  if (cursor < 0 || cursor >= kNetRows) cursor = 0;
  Print("NETWORK SETTING", kCentreX, 48.0f, kTestAlignCentre);
  for (const NetworkRow& row : kNetworkRows) Print(row.label, row.x, row.y, kTestAlignCentre);
  Print(">", kNetworkRows[cursor].cursorX, kNetworkRows[cursor].y, kTestAlignCentre);
  DrawTime(kRowOpen, *this);
  DrawTime(kRowClose, *this);
  PrintF(kValueX, kNetworkRows[kRowAnnounce].y, kTestAlignCentre, "%d", Value(kSetCloseAnnounce));
  DrawNetworkHelp(*this);

  const MenuKeys keys = ReadMenuKeys();
  // Left wins over Right when both come in one frame.
  const int32_t step = keys.left ? -1 : 1;
  if (editing != 0) {
    // The cursor cannot move while a time is edited, so editing ends on its own row.
    if (keys.left || keys.right) {
      const int word = TimeWord(cursor, field);
      // Hour and minute wrap independently: one step up from minute 59 gives 0 and leaves the hour
      // alone.
      SetValue(word, Wrap(Value(word), step, 0, field == 0 ? 23 : 59));
    } else if (keys.action) {
      // The value was already written with each step, so the button merely ends the editing and
      // there is nothing to commit.
      editing = 0;
    }
    // Keeps Up and Down from moving the cursor, and keeps the press that ended the editing from
    // starting it again further down.
    return;
  }
  if (keys.up) {
    cursor = Wrap(cursor, -1, 0, kNetRows - 1);
  } else if (keys.down) {
    cursor = Wrap(cursor, 1, 0, kNetRows - 1);
  } else if (keys.left || keys.right) {
    // With two fields, either direction selects the other one. The choice is kept when the cursor
    // moves, so going from OPEN to CLOSE stays on the minute.
    if (IsTimeRow(cursor)) field = field == 0 ? 1 : 0;
    if (cursor == kRowAnnounce) SetValue(kSetCloseAnnounce, Wrap(Value(kSetCloseAnnounce), step, 0, 59));
  } else if (keys.action) {
    if (IsTimeRow(cursor)) editing = 1;
    if (cursor == kRowNetDefault) ResetNetworkSettings();
    // Uses the same save page as SYSTEM CONFIGURATION, so the two pages share one confirmation.
    if (cursor == kRowNetBack) Leave(*this, kTestPageSystemConfigSave);
  }
}
