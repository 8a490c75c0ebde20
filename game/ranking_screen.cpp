// The ranking screen; see ranking_screen.h.
#include "game/ranking_screen.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/format.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "game/game_reset.h"
#include "game/phase.h"
#include "game/select_lists.h"
#include "game/select_pieces.h"
#include "game/shared_drawing.h"
#include "game/title_scene.h"
#include "netclient/client/results_store.h"
#include "netclient/net_session.h"

// Shows one ranking list at a time, driven by a four-state machine on a single global block.
// RunRankingScreen advances the counters, lets StartGameFromTitle take the frame first, then calls
// Step, whose result decides whether DrawScreen runs. While a list is showing, Step either hands
// over to Browse for input or waits until the rows have slid away. Both ways go through LeaveTo,
// which stores the next list and starts the fade out; the list itself changes when the fade ends.
// A next list of kRankingListCount or more stands for the return to the title.
RankingScreen g_RankingScreen;

namespace {

enum : int32_t { kStart = 0, kFadeIn = 1, kShowing = 2, kFadeOut = 3 };

constexpr int32_t kFadeInFrames = 30;
constexpr int32_t kFadeOutFrames = 60;
// Page starts run 0, 3, 7 and so on up to 95, whose four rows are ranks 96 to 99. The next start
// would be 99, which BrowsePage refuses.
constexpr int32_t kLastFirstRow = 99;  // a page starting here or later is not offered
constexpr int32_t kSePage = 28;
constexpr int32_t kBgmTitle = 40;
constexpr int kTextUnits = 64;

const Vec2 kNoFit(0.0f, 0.0f);

uint32_t White() { return MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f); }

// The first page holds three rows drawn larger, the later ones four. BrowsePage's step sizes have
// to agree with this, or rows would be skipped or repeated.
int32_t RowsOnPage() { return g_RankingScreen.firstRow == 0 ? 3 : 4; }

// Every row of the page compared with a bound; `rowsReset` stands for a(i) = 0.
template <typename Test>
bool EveryRow(bool rowsReset, Test test) {
  const RankingScreen& s = g_RankingScreen;
  for (int32_t i = 0; i < RowsOnPage(); ++i) {
    // Both tests in use, in place (a >= 1) and gone (a < 0), fail for a slide of 0, so rows that
    // have not come in yet count as neither.
    if (!test(rowsReset ? 0.0f : RankingRowSlide(i, s.rowFrames, s.fromTitle != 0))) return false;
  }
  return true;
}

// True for lists 2, 5, 8 and 11.
bool IsWinsList(int32_t list) { return list % 3 == 2; }

// A lever moves the page; true when one was held.
bool BrowsePage(bool& rowsReset) {
  RankingScreen& s = g_RankingScreen;
  const ButtonRecord& b = g_AllButtons;
  int32_t next = s.firstRow;
  if (b.entries[kButtonRight].held != 0) {
    // The step equals the number of rows on the page being left: 0 goes to 3, 3 goes to 7. Going
    // back, 7 gives 3, and 3 gives -1, which is raised to 0.
    const int32_t candidate = s.firstRow + (s.firstRow == 0 ? 3 : 4);
    if (candidate < kLastFirstRow) next = candidate;
  } else if (b.entries[kButtonLeft].held != 0) {
    next = std::max(s.firstRow - 4, 0);
  } else {
    return false;
  }
  // Runs even when the page cannot move, so holding a lever at either end still keeps the idle
  // time-out away. The true returned below also makes Browse skip the buttons for that frame.
  s.idleFrames = 0;
  if (next != s.firstRow) {
    s.firstRow = next;
    rowsReset = true;
    s.rowFrames = 0;
    PlaySe(kSePage);
  }
  return true;
}

void LeaveTo(int32_t list) {
  // `list` stays unchanged, so the old list is still drawn while the screen fades.
  g_RankingScreen.nextList = list;
  g_RankingScreen.stateFrames = 0;
  g_RankingScreen.state = kFadeOut;
}

void Browse(bool& rowsReset) {
  RankingScreen& s = g_RankingScreen;
  // Input is ignored until the whole page is in place: 20 row frames on the first page, 25 on a
  // page of four. A held lever therefore turns one page per slide-in, not one per frame.
  if (!EveryRow(rowsReset, [](float a) { return a >= 1.0f; })) return;
  if (BrowsePage(rowsReset)) return;
  const ButtonRecord& b = g_AllButtons;
  if (b.entries[kButton1].pressed != 0) {
    s.idleFrames = 0;
    // The list number wraps at both ends: from 0 back to 11, and below from 11 on to 0.
    LeaveTo(s.list == 0 ? kRankingListCount - 1 : s.list - 1);
  } else if (b.entries[kButton2].pressed != 0) {
    s.idleFrames = 0;
    LeaveTo(s.list == kRankingListCount - 1 ? 0 : s.list + 1);
  } else if (b.entries[kButton3].pressed != 0 || s.idleFrames >= kRankingIdleFrames) {
    // With this at 0, RankingRowSlide stops holding the rows in place, so rows that have stood
    // long enough are no longer there during the fade.
    s.fromTitle = 0;
    LeaveTo(kRankingListCount);
  }
}

void ResetCounters() {
  // idleFrames is left out on purpose of the time-out: it keeps running through the fades, so
  // those frames count towards kRankingIdleFrames.
  g_RankingScreen.stateFrames = 0;
  g_RankingScreen.frames = 0;
  g_RankingScreen.rowFrames = 0;
}

// False when nothing is to be drawn this frame.
bool Step(bool& rowsReset) {
  RankingScreen& s = g_RankingScreen;
  // Handled before the switch so that the fade in begins in the same call, with stateFrames at 0
  // and the cover fully black.
  if (s.state == kStart) {
    ResetCounters();
    s.state = kFadeIn;
  }
  switch (s.state) {
    case kFadeIn:
      if (s.stateFrames >= kFadeInFrames) {
        // Restarting rowFrames here makes the rows begin their slide when the list is shown, not
        // while it was still fading in.
        ResetCounters();
        rowsReset = true;
        s.state = kShowing;
      }
      return true;
    case kShowing:
      if (s.fromTitle == 0) {
        // In the automatic tour the last of three rows passes below 0 at row frame 206, and the
        // next list follows. After list 11 this asks for 12, which ends the tour.
        if (EveryRow(rowsReset, [](float a) { return a < 0.0f; })) LeaveTo(s.list + 1);
      } else {
        Browse(rowsReset);
      }
      return true;
    case kFadeOut:
      if (s.stateFrames < kFadeOutFrames) return true;
      // The switch waits for full black, so the change of list and the return to page 0 are not
      // seen.
      s.list = s.nextList;
      s.firstRow = 0;
      if (s.nextList >= kRankingListCount) {
        ResetGameData(kResetToTitle);
        BuildSelectLists();
        BuildTitleParade();
        g_GamePhase = kPhaseTitle;
        PlayBgm(kBgmTitle);
        return true;
      }
      ResetCounters();
      // kStart takes effect in the next call, so one frame is not drawn between two lists.
      s.state = kStart;
      return false;
    default: return false;
  }
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------

void DrawImage(plat::gfx::Device& device, int image, const Vec2& at, const Vec2& scale, bool smooth) {
  Vec2 size;
  GetImageSize(&size, image);
  DrawSprite(&device, ImageTexture(image), size, at, scale, White(), false, smooth);
}

void DrawScope(plat::gfx::Device& device, int32_t list) {
  VQMLineDrawSquareFill(&device, RectF{0.0f, 89.0f, 1280.0f, 150.0f}, MakeColorHsva(0.0f, 0.0f, 0.2f, 1.0f), false);
  // Declared outside the branch because `scope` may point into it until the text is drawn. Lists 0
  // to 5 keep the fixed heading, and from 6 on the store's own name replaces it.
  char16_t shop[kTextUnits];
  const char16_t* scope = u"全国";
  if (list >= 6) {
    const StoreInfo store = GetBrimoBase().GetStoreInfo();
    WidenCardText(store.name, sizeof store.name, shop, kTextUnits);
    scope = shop;
  }
  DrawText(&device, 18, scope, Vec2(60.0f, 120.0f), Vec2(1.2f, 1.2f), kNoFit, false, White(), 3, false);
}

void DrawRows(plat::gfx::Device& device, bool rowsReset) {
  const RankingScreen& s = g_RankingScreen;
  const bool firstPage = s.firstRow == 0;
  const float scale = firstPage ? 0.75f : 0.55f;
  for (int32_t i = 0; i < RowsOnPage(); ++i) {
    const float a = rowsReset ? 0.0f : RankingRowSlide(i, s.rowFrames, s.fromTitle != 0);
    const float fi = static_cast<float>(i);
    // Rows step 40 pixels to the right as they go down. On the first page row 2 rests at (120,
    // 506), on a later page row 3 rests at (200, 526).
    const float x = firstPage ? 40.0f + 40.0f * fi : 80.0f + 40.0f * fi;
    const float y = firstPage ? 226.0f + 140.0f * fi : 226.0f + 100.0f * fi;
    // a = 1 leaves the row at x, and a = 0.4 puts it 768 pixels to the right of it. Values below 0
    // place it more than 1280 pixels to the right.
    const Vec2 at(x + 1280.0f * (1.0f - a), y);
    const int32_t rank = s.firstRow + i + 1;
    RankingCacheRow row;
    g_NetSession.GetRankingRow(&row, s.list, s.firstRow + i);
    // A value of 0 is taken as an empty place: the plate and the rank are still drawn, with blank
    // texts and an amount of 0.
    if (row.value == 0) {
      DrawRankingRow(device, rank, 0, false, false, u"", u"", u"", 0, at, Vec2(scale, scale));
      continue;
    }
    char16_t name[kTextUnits], shop[kTextUnits], prefecture[kTextUnits];
    WidenCardText(row.playerName, sizeof row.playerName, name, kTextUnits);
    WidenCardText(row.tenpoName, sizeof row.tenpoName, shop, kTextUnits);
    WidenCardText(row.pref, sizeof row.pref, prefecture, kTextUnits);
    // The prefecture and shop are passed for display on lists 0 to 5; the others already name the
    // store in the heading.
    DrawRankingRow(device, rank, static_cast<int32_t>(row.number), IsWinsList(s.list), s.list < 6, name, shop,
                   prefecture, row.value, at, Vec2(scale, scale));
  }
}

void DrawScreen(plat::gfx::Device& device, bool rowsReset) {
  const RankingScreen& s = g_RankingScreen;
  static constexpr float kQuarters[4][2] = {{512, 256}, {1152, 256}, {512, 640}, {1152, 640}};
  for (int k = 0; k < 4; ++k) DrawImage(device, 1643 + k, Vec2(kQuarters[k][0], kQuarters[k][1]), Vec2(1, 1), false);
  // Step can set the list to kRankingListCount on its way to the title. This check keeps such a
  // value out of g_ExplainTexts and the row lookup.
  if (s.list >= 0 && s.list < kRankingListCount) {
    VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 88.0f}, MakeColorHsva(0.0f, 0.0f, 0.0f, 1.0f), false);
    DrawText(&device, 18, g_ExplainTexts[16 + s.list], Vec2(30.0f, 50.0f), Vec2(1.4f, 1.4f), kNoFit, false, White(), 3,
             false);
    DrawScope(device, s.list);
    if (s.state == kShowing || s.state == kFadeOut) DrawRows(device, rowsReset);
    DrawExplainBar(device, g_ExplainTexts[0], Vec2(0.0f, 660.0f));
    DrawExplainBar(device, g_ExplainTexts[0], Vec2(1280.0f, 660.0f));
    const char16_t* help = s.state == kFadeOut ? g_ExplainTexts[0] : g_ExplainTexts[s.fromTitle != 0 ? 12 : 13];
    DrawExplainBar(device, help, Vec2(640.0f, 660.0f));
  }
  float fade = 0.0f;
  // Black at the start of the fade in and at the end of the fade out: frame 15 of 30 and frame 30
  // of 60 both give 0.5.
  if (s.state == kFadeIn) fade = 1.0f - static_cast<float>(s.stateFrames) / kFadeInFrames;
  if (s.state == kFadeOut) fade = static_cast<float>(s.stateFrames) / kFadeOutFrames;
  if (s.state == kFadeIn || s.state == kFadeOut) {
    VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f}, MakeColorHsva(0.0f, 0.0f, 0.0f, fade), false);
  }
  // Comes after the fade so that the cover does not darken the prompt.
  DrawStartPrompt(device);
}

}  // namespace

float RankingRowSlide(int32_t row, int32_t rowFrames, bool fromTitle) {
  // Each row starts 5 frames after the one above. Row 2 has d = rowFrames - 15, so it moves from
  // frame 16, is in place at 20, holds through 200 and is at 0.8 at 201. The result is not limited
  // at 0, because Step waits for a value below 0.
  const int32_t d = rowFrames - 5 * row - 5;
  if (d < 0) return 0.0f;
  if (d < 5) return static_cast<float>(d) / 5.0f;
  if (d < 185 || fromTitle) return 1.0f;
  return 1.0f - static_cast<float>(d - 185) / 5.0f;
}

void RunRankingScreen(plat::gfx::Device& device) {
  RankingScreen& s = g_RankingScreen;
  ++s.stateFrames;
  ++s.frames;
  ++s.rowFrames;
  ++s.idleFrames;
  if (StartGameFromTitle()) return;
  // Lives for one call: Step sets it when it restarts the rows, and the drawing then treats them
  // as still outside.
  bool rowsReset = false;
  if (Step(rowsReset)) DrawScreen(device, rowsReset);
}

void DrawRankingRow(plat::gfx::Device& device, int32_t rank, int32_t character, bool showWins, bool showPlace,
                    const char16_t* name, const char16_t* shop, const char16_t* prefecture, int64_t value,
                    const Vec2& position, const Vec2& scale) {
  const float x = position.x, y = position.y, sx = scale.x, sy = scale.y;
  Vec2 plate, tile;
  GetImageSize(&plate, 1648);
  GetImageSize(&tile, 1649);
  // `position` is the row's left edge at mid height. Sprites are placed by their centre, hence the
  // half width added here and the half step for the tiles below.
  DrawImage(device, 1648, Vec2(x + plate.x * 1.2f * sx / 2.0f, y), Vec2(1.2f * sx, 1.2f * sy), true);
  // A tile without a positive width would never reach the right edge: it is drawn once.
  const float step = 1.2f * sx * tile.x;
  for (float left = x + plate.x * 1.2f * sx; left < 1280.0f; left += step) {
    DrawImage(device, 1649, Vec2(left + step / 2.0f, y), Vec2(1.2f * sx, 1.2f * sy), false);
    if (step <= 0.0f) break;
  }
  char ascii[32];
  std::snprintf(ascii, sizeof ascii, "%d", rank);
  char16_t text[kTextUnits];
  WidenAscii(ascii, text, kTextUnits);
  DrawText(&device, 7, text, Vec2(x + 132.0f * sx, y - 7.0f * sy), Vec2(4.4f * sx, 4.4f * sy),
           Vec2(160.0f * sx, 132.0f * sy), false, White(), 4, false);
  // Ranks 1 to 3 use portrait set 7, the rest set 1.
  DrawCharacterPortrait(device, character, rank >= 1 && rank <= 3 ? 7 : 1, Vec2(x + 370.0f * sx, y - 12.0f * sy),
                        Vec2(2.2f * sx, 2.2f * sy), White(), true);
  std::u16string shown(name != nullptr ? name : u"");
  // Cut to 63 units so that the terminator fits the 64 unit buffer.
  shown.resize(std::min<size_t>(shown.size(), kTextUnits - 1));
  std::copy(shown.begin(), shown.end(), text);
  text[shown.size()] = u'\0';
  TrimWideSpaces(text);
  const Vec2 nameScale(1.2f * sx, 1.2f * sy);
  DrawText(&device, 19, text, Vec2(x + 500.0f * sx, y - 36.0f * sy), nameScale, kNoFit, false, White(), 3, true);
  Vec2 nameSize;
  // Measured after trimming and at the scale it is drawn with, because the place line starts 20
  // pixels after the name's end.
  MeasureText(&nameSize, 19, text, nameScale);
  std::u16string place;
  if (showPlace) {
    place = prefecture != nullptr ? prefecture : u"";
    place += u' ';
    place += shop != nullptr ? shop : u"";
  }
  DrawText(&device, 19, place.c_str(), Vec2(x + 500.0f * sx + nameSize.x + 20.0f, y - 36.0f * sy),
           Vec2(0.75f * sx, 0.9f * sy), kNoFit, false, MakeColorHsva(0.0f, 0.0f, 0.8f, 1.0f), 3, true);
  std::u16string amount;
  FormatThousands(&amount, value, false, false);
  DrawText(&device, 19, amount.c_str(), Vec2(x + 1022.0f * sx, y + 30.0f * sy), Vec2(1.6f * sx, 1.3f * sy), kNoFit,
           false, White(), 5, true);
  if (showWins) {
    // Values below 2 take the singular.
    DrawText(&device, 19, value < 2 ? u"Win" : u"Wins", Vec2(x + 1062.0f * sx, y + 38.0f * sy),
             Vec2(0.8f * sx, 1.04f * sy), kNoFit, false, White(), 3, true);
  }
}
