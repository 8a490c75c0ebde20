// The test menu's output and input checks: SCREEN ADJUSTMENT (cross hatch and colour
// bar), INPUT DEVICE TEST and SOUND TEST. See test_menu.h.
#include <cstdint>

#include "cabinet/cabinet_links.h"
#include "cabinet/coin_credit.h"
#include "cabinet/operator_settings.h"
#include "cabinet/test_menu.h"
#include "cabinet/test_menu_local.h"
#include "engine/buttons.h"
#include "engine/line.h"
#include "engine/sound.h"

using namespace testmenu;

// =================================================================================
// SCREEN ADJUSTMENT
// =================================================================================

namespace {

// Draws the test pictures, the live input states and the sound panel, then handles the frame's
// keys last, so a key changes what the next frame draws. The scene's cursor is shared between
// pages: it picks the picture in the screen adjustment and the row in the sound test, which checks
// its range before indexing with it. The screen and input pages leave on TEST or SERVICE. The
// sound test edits the operator settings in place and leaves through its BACK row, which goes to
// the save question when AreSettingsChanged reports a difference.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGrey = 0xFF7F7F7Fu;
constexpr float kWidth = 1280.0f;
constexpr float kHeight = 720.0f;

// Queues one line into the open batch, so callers must be between LineBegin and LineEnd.
void Segment(float x0, float y0, float x1, float y1, uint32_t color) {
  DrawLineVec2(Vec2(x0, y0), Vec2(x1, y1), 1.0f, color);
}

// A grid of double lines every 64 pixels across and 60 down, with marks in the corners
// so the operator sees whether the picture's edges are on the screen. The marks are
// twice as long on a 640×480 monitor, where the picture is scaled down by half.
void DrawCrossHatch() {
  // The link may be null; the marks then keep their normal length of 1 pixel.
  const uint32_t* lowResolution = GetCabinetLinks().lowResolution;
  const float m = lowResolution != nullptr && *lowResolution != 0 ? 2.0f : 1.0f;
  LineSetWidth(1.0f);
  LineBegin();
  // Runs from x 64 to 1216. The multiples 0 and 20 (x 1280) are left out because they fall on the
  // picture's edges, where the corner marks are.
  for (int k = 1; k <= 19; ++k) {
    const float x = 64.0f * static_cast<float>(k);
    Segment(x, 0.0f, x, kHeight, kWhite);
    Segment(x + 1.0f, 0.0f, x + 1.0f, kHeight, kWhite);
  }
  for (int k = 1; k <= 11; ++k) {
    const float y = 60.0f * static_cast<float>(k);
    Segment(0.0f, y, kWidth, y, kWhite);
    Segment(0.0f, y + 1.0f, kWidth, y + 1.0f, kWhite);
  }
  const float w = kWidth, h = kHeight;
  // Green marks sit in the outermost m pixels of each corner and red ones the same distance
  // further in. With m = 1 the right-hand marks stand at x 1279 and 1278, with m = 2 at 1278 and
  // 1276. A corner showing red but no green has therefore lost just its outer edge.
  Segment(0.0f, 0.0f, 0.0f, m, kGreen);
  Segment(w - m, 0.0f, w - m, m, kGreen);
  Segment(0.0f, h - m, 0.0f, h, kGreen);
  Segment(w - m, h - m, w - m, h, kGreen);
  Segment(m, m, m, 2.0f * m, kRed);
  Segment(w - 2.0f * m, m, w - 2.0f * m, 2.0f * m, kRed);
  Segment(m, h - 2.0f * m, m, h - m, kRed);
  Segment(w - 2.0f * m, h - 2.0f * m, w - 2.0f * m, h - m, kRed);
  LineEnd();
  Print("COLOR BAR : Press START BUTTON", kCentreX, 336.0f, kTestAlignCentre);
  PrintReturnHelp(360.0f);
}

// Each level must be within 0..255: the values are shifted and merged without masking, so a larger
// one would spill into the next channel and a negative one would set the bits above it.
uint32_t Opaque(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// 19 columns by 7 rows: the first four rows fade from full level to dark (red, green,
// blue, grey), the last three run round the colour wheel.
constexpr int kColorBarColumns = 19;
constexpr int kColorBarRows = 7;
// One twenty-first of the 1280 pixel width: the 19 columns, counted from 1, leave an empty column
// on either side. The width below is one pixel more than this step, so that neighbours overlap and
// no gap shows between them.
constexpr float kColorBarColumnStep = 60.952381f;
constexpr float kColorBarColumnWidth = 61.952381f;
constexpr float kColorBarRowHeight = 72.0f;

// Takes column 1..19 and row 1..7. The fade v falls from 255 in column 1 to 13 in column 19, so it
// does not reach black. For the colour wheel, b climbs from 0 to 255 by column 10 while a stays
// full, then a falls to 0 at column 19 while b stays full. Column 5 gives a = 255, b = 113, and
// column 14 gives a = 141, b = 255.
uint32_t ColorBarColor(int column, int row) {
  const double i = column;
  const int v = static_cast<int>(255.0 * (1.0 - (i - 1.0) / 19.0));
  const int a = column <= 10 ? 255 : static_cast<int>(255.0 * (1.0 - (i - 10.0) / 9.0));
  const int b = column <= 10 ? static_cast<int>(255.0 * (i - 1.0) / 9.0) : 255;
  switch (row) {
    case 1: return Opaque(v, 0, 0);
    case 2: return Opaque(0, v, 0);
    case 3: return Opaque(0, 0, v);
    case 4: return Opaque(v, v, v);
    // Red through yellow to green. The next row goes from green through cyan to blue and the last
    // from blue through magenta back to red, so each row starts with the colour the one above
    // ended on.
    case 5: return Opaque(a, b, 0);
    case 6: return Opaque(0, a, b);
    case 7: return Opaque(b, 0, a);
    default: return 0;
  }
}

// Both loops count from 1, which gives the left and top margins: the bars cover y 72 to 576 and
// stay above the help text at 624.
void DrawColorBar() {
  for (int i = 1; i <= kColorBarColumns; ++i) {
    for (int r = 1; r <= kColorBarRows; ++r) {
      FillRectVec2(Vec2(kColorBarColumnStep * static_cast<float>(i), kColorBarRowHeight * static_cast<float>(r)),
                   Vec2(kColorBarColumnWidth, kColorBarRowHeight), 1.0f, ColorBarColor(i, r));
    }
  }
  Print("CROSS HATCH : Press START BUTTON", kCentreX, 624.0f, kTestAlignCentre);
  PrintReturnHelp(648.0f);
}

}  // namespace

void SCENE_CTestMode::RunScreenAdjustment(plat::gfx::Device&) {
  Print("SCREEN ADJUSTMENT", kCentreX, 24.0f, kTestAlignCentre);
  if (cursor == 0) {
    DrawCrossHatch();
  } else if (cursor == 1) {
    DrawColorBar();
  }
  // Any cursor other than 0 goes back to the cross hatch, so a stray value, for which no picture
  // is drawn, is left again with one press.
  if (Pressed(kButtonStart)) cursor = cursor == 0 ? 1 : 0;
  if (ReadMenuKeys().back) ReturnToMainPage();
}

// =================================================================================
// INPUT DEVICE TEST
// =================================================================================

namespace {

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

// The right-aligned labels end at x, exactly where DrawPlayerStates starts its left-aligned ON or
// OFF. The direction letters form a cross whose states are drawn outside it, so the y values of
// both functions must be changed together.
void DrawPlayerLabels(float x, const char* title) {
  Print(title, x, 168.0f, kTestAlignCentre);
  Print("START:", x, 216.0f, kTestAlignRight);
  Print("BUTTON 1:", x, 240.0f, kTestAlignRight);
  Print("BUTTON 2:", x, 264.0f, kTestAlignRight);
  Print("BUTTON 3:", x, 288.0f, kTestAlignRight);
  Print("JOYSTICK:", x, 336.0f, kTestAlignRight);
  Print("U", x, 384.0f, kTestAlignCentre);
  Print("L+R", x, 408.0f, kTestAlignCentre);
  Print("D", x, 432.0f, kTestAlignCentre);
}

// Reads held rather than pressed, so ON stays for as long as the contact is closed. The record is
// the player's own, which shows on which side an input arrives.
void DrawPlayerStates(float x, const ButtonRecord& record) {
  const auto held = [&](int entry) { return record.entries[entry].held != 0; };
  Print(OnOff(held(kButtonStart)), x, 216.0f, kTestAlignLeft);
  Print(OnOff(held(kButton1)), x, 240.0f, kTestAlignLeft);
  Print(OnOff(held(kButton2)), x, 264.0f, kTestAlignLeft);
  Print(OnOff(held(kButton3)), x, 288.0f, kTestAlignLeft);
  Print(OnOff(held(kButtonUp)), x, 360.0f, kTestAlignCentre);
  Print(OnOff(held(kButtonLeft)), x - 64.0f, 408.0f, kTestAlignCentre);
  Print(OnOff(held(kButtonRight)), x + 64.0f, 408.0f, kTestAlignCentre);
  Print(OnOff(held(kButtonDown)), x, 456.0f, kTestAlignCentre);
}

}  // namespace

void SCENE_CTestMode::RunInputTest(plat::gfx::Device&) {
  Print("INPUT DEVICE TEST", kCentreX, 48.0f, kTestAlignCentre);
  Print("COIN 1:", kCentreX, 96.0f, kTestAlignRight);
  Print("COIN 2:", kCentreX, 120.0f, kTestAlignRight);
  constexpr float kColumns[2] = {320.0f, 960.0f};
  DrawPlayerLabels(kColumns[0], "PLAYER 1");
  DrawPlayerLabels(kColumns[1], "PLAYER 2");
  // In the test menu the coin update only follows the counters, so a count that went
  // up since the last frame is a coin that arrived in this one.
  for (int pool = 0; pool < 2; ++pool) {
    const int count = GetCoinCreditState().GetCoinCount(pool);
    // ON lasts for one frame per rise: going from 4 to 5 shows ON, and the next frame compares 5
    // with 5 and shows OFF. A count that fell shows OFF and becomes the new base for the
    // comparison.
    const bool arrived = count > previousCoins[pool];
    previousCoins[pool] = count;
    Print(OnOff(arrived), kCentreX, 96.0f + kRowPitch * static_cast<float>(pool), kTestAlignLeft);
  }
  DrawPlayerStates(kColumns[0], g_PlayerButtons[0]);
  DrawPlayerStates(kColumns[1], g_PlayerButtons[1]);
  PrintReturnHelp(504.0f);
  // Only TEST and SERVICE leave the page, so that START and the buttons can be tried without
  // closing it.
  if (ReadMenuKeys().back) ReturnToMainPage();
}

// =================================================================================
// SOUND TEST
// =================================================================================

namespace {

// The values are indexes into g_SoundTestItems and must keep its order. SE VOLUME to BALANCE must
// also follow the order of their settings words, because SettingOfRow finds the word by the row's
// offset.
enum : int32_t {
  kRowSe = 0,
  kRowBgm = 1,
  kRowSeVolume = 2,
  kRowBgmVolume = 3,
  kRowClickVolume = 4,
  kRowBalance = 5,
  kRowDefault = 6,
  kRowBack = 7,
  kSoundRows = 8,
};
// Both last numbers are inclusive: the selection wraps between 0 and them.
constexpr int32_t kLastSe = 50;
constexpr int32_t kLastBgm = 51;
constexpr int32_t kClickEffect = 38;
constexpr float kBarLeft = 640.0f;
constexpr float kBarWidth = 320.0f;
constexpr float kBarHeight = 12.0f;

// Valid for the rows SE VOLUME to BALANCE; any other row would reach a word that belongs to
// something else. BALANCE is the third word after kSetSeVolume. The cast restores the sign of a
// negative balance, which is stored as an unsigned word.
int32_t SettingOfRow(int32_t row) {
  return static_cast<int32_t>(g_OperatorSettings.words[kSetSeVolume + row - kRowSeVolume]);
}
void SetSettingOfRow(int32_t row, int32_t value) {
  g_OperatorSettings.words[kSetSeVolume + row - kRowSeVolume] = static_cast<uint32_t>(value);
}

void DrawSoundValues(int32_t se, int32_t bgm) {
  PrintF(kCentreX, 96.0f, kTestAlignLeft, "%03d", se);
  PrintF(kCentreX, 120.0f, kTestAlignLeft, "%03d", bgm);
  for (int32_t row = kRowSeVolume; row <= kRowBalance; ++row) {
    // The table's first row lies at 4, so row + 4 meets the label's line: SE VOLUME, row 2, is
    // drawn at y 144.
    const float y = kRowPitch * static_cast<float>(row + 4);
    const bool balance = row == kRowBalance;
    Print(balance ? "L" : "MIN", kCentreX, y, kTestAlignRight);
    Print(balance ? "R" : "MAX", 960.0f, y, kTestAlignLeft);
    PrintF(1120.0f, y, kTestAlignRight, "%d%%", SettingOfRow(row));
  }
  for (int32_t row = kRowSeVolume; row <= kRowClickVolume; ++row) {
    const float y = kRowPitch * static_cast<float>(row + 4) + 7.0f;
    // A volume of 25 gives 80 white pixels and 240 grey ones. The value must be within 0..100, or
    // one of the two widths turns negative.
    const float filled = kBarWidth * static_cast<float>(SettingOfRow(row)) / 100.0f;
    FillRectVec2(Vec2(kBarLeft, y), Vec2(filled, kBarHeight), 1.0f, kWhite);
    FillRectVec2(Vec2(kBarLeft + filled, y), Vec2(kBarWidth - filled, kBarHeight), 1.0f, kGrey);
  }
  FillRectVec2(Vec2(kBarLeft, 223.0f), Vec2(kBarWidth, kBarHeight), 1.0f, kGrey);
  // Dividing by 201, the number of steps from -100 to 100, keeps the marker inside the bar: -100
  // stands at x 640, 0 near 799 and 100 near 958, short of the bar's end at 960.
  const float x = kBarLeft + kBarWidth * static_cast<float>(SettingOfRow(kRowBalance) + 100) / 201.0f;
  LineSetWidth(1.0f);
  LineBegin();
  DrawLineVec2(Vec2(x, 216.0f), Vec2(x, 235.0f), 1.0f, kWhite);
  LineEnd();
}

void DrawSoundHelp(int32_t row) {
  PrintSelectionHelp();
  // The action and change lines share y 504, so a row shows one or the other.
  if (row >= kRowDefault) {
    PrintActionHelp();
    return;
  }
  PrintChangeHelp();
  if (row != kRowBalance) Print("PLAY : Press BUTTON", kCentreX, 528.0f, kTestAlignCentre);
}

}  // namespace

const TestMenuRow g_SoundTestItems[] = {
    {"SE", 0, kTestAlignLeft, 320.0f, 4.0f},
    {"BGM", 0, kTestAlignLeft, 320.0f, 5.0f},
    {"SE VOLUME", 0, kTestAlignLeft, 320.0f, 6.0f},
    {"BGM VOLUME", 0, kTestAlignLeft, 320.0f, 7.0f},
    {"CLICK VOLUME", 0, kTestAlignLeft, 320.0f, 8.0f},
    {"BALANCE", 0, kTestAlignLeft, 320.0f, 9.0f},
    {"DEFAULT", 0, kTestAlignLeft, 320.0f, 11.0f},
    {"BACK", 0, kTestAlignLeft, 320.0f, 12.0f},
    {nullptr, 0, 0, 0.0f, 0.0f},
};
// The extra entry is the null terminator. This catches a row added on one side only, but not a
// changed order.
static_assert(sizeof g_SoundTestItems / sizeof g_SoundTestItems[0] == kSoundRows + 1);

void SCENE_CTestMode::RunSoundTest(plat::gfx::Device&) {
  // The cursor indexes the item table below, so it must be in range before anything is drawn.
  if (cursor < 0 || cursor >= kSoundRows) cursor = 0;
  Print("SOUND TEST", kCentreX, 48.0f, kTestAlignCentre);
  PrintRows(g_SoundTestItems);
  DrawSoundValues(seNumber, bgmNumber);
  Print(">", 296.0f, RowY(g_SoundTestItems[cursor]), kTestAlignRight);
  DrawSoundHelp(cursor);

  // One group of keys acts per frame: moving comes before changing a value, and changing before
  // the action.
  const MenuKeys keys = ReadMenuKeys();
  if (keys.up) {
    cursor = Wrap(cursor, -1, 0, kSoundRows - 1);
  } else if (keys.down) {
    cursor = Wrap(cursor, 1, 0, kSoundRows - 1);
  } else if (keys.left || keys.right) {
    const int32_t step = keys.left ? -1 : 1;
    switch (cursor) {
      // Cue numbers wrap, so Left from 0 gives 50, while the volumes and the balance stop at their
      // ends.
      case kRowSe: seNumber = Wrap(seNumber, step, 0, kLastSe); break;
      case kRowBgm: bgmNumber = Wrap(bgmNumber, step, 0, kLastBgm); break;
      case kRowSeVolume:
      case kRowBgmVolume:
      case kRowClickVolume: SetSettingOfRow(cursor, Clamp(SettingOfRow(cursor), step, 0, 100)); break;
      case kRowBalance: SetSettingOfRow(cursor, Clamp(SettingOfRow(cursor), step, -100, 100)); break;
      default: break;
    }
  } else if (keys.action) {
    switch (cursor) {
      case kRowSe:
      // A volume row plays the cue chosen in the row above, so the operator can hear the level
      // without moving the cursor.
      case kRowSeVolume: PlaySe(seNumber); break;
      case kRowBgm:
      case kRowBgmVolume:
        StopBgm();
        PlayBgm(bgmNumber);
        break;
      case kRowClickVolume: PlaySe(kClickEffect); break;
      case kRowDefault:
        ResetSoundSettings();
        // The cue numbers belong to the scene and not to the settings block, so they are reset
        // separately.
        seNumber = 0;
        bgmNumber = 0;
        break;
      case kRowBack:
        // Without this the test music would play on after the page is left. The cursor is cleared
        // as well, because the next page uses the same member.
        StopBgm();
        seNumber = 0;
        bgmNumber = 0;
        cursor = 0;
        page = AreSettingsChanged() ? kTestPageSoundTestSave : kTestPageMain;
        break;
      default: break;
    }
  }
}
