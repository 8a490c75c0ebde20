// The name entry; see name_entry.h.
//
//   steps        RunNameEntry's step machine and its confirmation
//   input        the input table of the input step
//   name test    CheckPlayerName
//   drawing      the dimming, the name slots, the grid, the tabs
#include "game/name_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/game_links.h"
#include "game/play_state.h"
#include "game/select_pieces.h"
#include "game/shared_drawing.h"
#include "game/title_scene.h"
#include "netclient/live_task.h"
#include "platform/log.h"
#include "platform/text.h"

// Runs the player name entry over the select: a dimmed screen with eight name slots, three pages
// of characters and a time limit. OpenNameEntry fills g_NameEntry and raises nameEntryOpen;
// RunNameEntry then has to be called once per frame, advancing the counters, running Step and
// drawing the result. Step goes from fade-in to input, sending and fade-out, and clears
// nameEntryOpen at the end. On confirmation the name is checked, written as text into the player's
// card record and queued for sending, and the sending step waits for that queue to empty.
NameEntryRecord g_NameEntry;

namespace {

// kStart must stay 0, because OpenNameEntry begins the machine by clearing the whole record.
enum : int32_t { kStart = 0, kFadeIn = 1, kInput = 2, kSending = 3, kFadeOut = 4 };

constexpr float kFadeInMs = 500.0f;
constexpr float kSendMinMs = 1000.0f;
constexpr float kFadeOutMs = 1000.0f;
constexpr int32_t kLiveCardUpdate = 31;
// Eight characters and the terminator, so a copy fills a name array of nine completely.
constexpr char16_t kNoName[] = u"NO NAME ";

constexpr char16_t kPage0[] =
    u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもや ゆ よらりるれろわ を ん"
    u"がぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽぁぃぅぇぉゃ ゅ ょゎ っ ー";
constexpr char16_t kPage1[] =
    u"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤ ユ ヨラリルレロワ ヲ ン"
    u"ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポァィゥェォャ ュ ョヮ ッ ー";
constexpr char16_t kPage2[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ    abcdefghijklmnopqrstuvwxyz    0123456789!?&\\$@+-%/=.() ";
// GetCharPage returns these lengths as plain numbers, so a change to a page's text has to be made
// there too. The spaces inside the pages are real cells that keep the following characters in
// their blocks of five.
static_assert(std::size(kPage0) - 1 == 90 && std::size(kPage1) - 1 == 90 && std::size(kPage2) - 1 == 85);

constexpr float kTabX[3] = {420.0f, 640.0f, 860.0f};
constexpr float kTabY = 512.0f;

uint32_t White(float alpha = 1.0f) { return MakeColorHsva(0.0f, 0.0f, 1.0f, alpha); }
uint32_t Black(float alpha = 1.0f) { return MakeColorHsva(0.0f, 0.0f, 0.0f, alpha); }

// Rounds up to blocks of five cells: 90 characters give 18 blocks and 85 give 17. ColumnsOf then
// rounds up to columns of five blocks, which makes 4 in both cases, the last column being short.
int32_t BlocksOf(int32_t page) { return (GetCharPage(page).count + 4) / 5; }
int32_t ColumnsOf(int32_t page) { return (BlocksOf(page) + 4) / 5; }

// Restarts the time of a step. gridBlinkFrames is not included, so steps that need the grid cursor
// to start visible clear it themselves.
void ResetCounters() {
  g_NameEntry.elapsedMs = 0.0f;
  g_NameEntry.frames = 0;
  g_NameEntry.blinkFrames = 0;
}

// ---------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------

bool Moved(const ButtonRecord& b, int entry, int twin) {
  // A direction can come from either of two entries, and both a fresh press and a repeat count, so
  // holding it keeps the cursor moving.
  const ButtonState& e = b.entries[entry];
  const ButtonState& t = b.entries[twin];
  return e.pressed != 0 || e.repeat != 0 || t.pressed != 0 || t.repeat != 0;
}

void ChangePage(NameEntryRecord& n) {
  n.fromPage = n.page;
  n.page = (n.page + 1) % 3;
  n.toPage = n.page;
  n.tabFrames = 0;
  n.tabMoving = 1;
  // Pages 0 and 1 have the same layout, so the cursor keeps its place from the first to the
  // second. The other changes send it to the first cell, which exists on every page.
  if (!(n.fromPage == 0 && n.page == 1)) n.cursorBlock = n.cursorCell = 0;
  n.gridBlinkFrames = 0;
  PlaySe(28);
}

// Rows 4 to 7 of the table: the lever moves the grid cursor.
bool MoveCursor(NameEntryRecord& n, const ButtonRecord& b, int32_t blocks, int32_t columns) {
  // Blocks are numbered downwards, five to a column: block 7 is row 2 of column 1. The moves below
  // may leave a block number beyond the page, which ApplyInput clamps afterwards.
  const int32_t row = n.cursorBlock % 5;
  const int32_t column = n.cursorBlock / 5;
  if (Moved(b, kButtonUp, 14)) {
    // Up from the top row wraps to the bottom of the column. In the short last column of an
    // 18-block page, block 15 becomes 19, and the clamp makes it 17.
    n.cursorBlock += row == 0 ? 4 : -1;
  } else if (Moved(b, kButtonDown, 15)) {
    // The last block may lie above row 4, so it is tested first: block 17 goes back to 15, the top
    // of its column.
    if (n.cursorBlock == blocks - 1) {
      n.cursorBlock -= row;
    } else {
      n.cursorBlock += row == 4 ? -4 : 1;
    }
  } else if (Moved(b, kButtonLeft, 16)) {
    if (n.cursorCell > 0) {
      --n.cursorCell;
    } else {
      n.cursorCell = 4;
      // Leaving the first column wraps to the last one: block 1 becomes 16. Block 3 would become
      // 18, which the clamp brings back to 17 on the first two pages.
      n.cursorBlock += column == 0 ? 5 * (columns - 1) : -5;
    }
  } else if (Moved(b, kButtonRight, 17)) {
    if (n.cursorCell < 4) {
      ++n.cursorCell;
    } else {
      n.cursorCell = 0;
      // From the last column the cursor returns to the first in the same row, so block 16 leads to
      // block 1.
      n.cursorBlock = column == columns - 1 ? row : n.cursorBlock + 5;
    }
  } else {
    // Tells ApplyInput that no direction was used, the condition for it to look at the start
    // button.
    return false;
  }
  n.gridBlinkFrames = 0;
  PlaySe(43);
  return true;
}

// Handles one action per frame, in fixed priority: enter, erase, change page, move, confirm. A
// start press in the same frame as a direction is therefore not taken.
void ApplyInput(NameEntryRecord& n) {
  const ButtonRecord& b = g_SideButtons[std::clamp(n.player, 0, 1)];
  const int32_t blocks = BlocksOf(n.page);
  const int32_t columns = ColumnsOf(n.page);
  if (b.entries[kButton1].pressed != 0) {
    const CharPage page = GetCharPage(n.page);
    const int32_t index = GetCursorCharIndex(n.cursorBlock, n.cursorCell);
    n.name[n.namePos] = index >= 0 && index < page.count ? page.cells[index] : u' ';
    // The position stops at the last slot, so entering more characters replaces the eighth instead
    // of running past the array.
    n.namePos = std::min(n.namePos + 1, kNameSlots - 1);
    n.blinkFrames = 0;
    PlaySe(41);
  } else if (b.entries[kButton2].pressed != 0) {
    // Blanks the slot at the current position and then steps back; at slot 0 it stays there.
    n.name[n.namePos] = u' ';
    n.namePos = std::max(n.namePos - 1, 0);
    n.blinkFrames = 0;
    PlaySe(4);
  } else if (b.entries[kButton3].pressed != 0 && n.tabMoving == 0) {
    ChangePage(n);
  } else if (!MoveCursor(n, b, blocks, columns) && b.entries[kButtonStart].pressed != 0) {
    n.confirmed = 1;
  }
  // Brings back what the wrapping moves left outside the page, so the drawn cursor always stands
  // on an existing block.
  n.cursorBlock = std::clamp(n.cursorBlock, 0, blocks - 1);
}

// ---------------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------------

// The name is tested, written into the card record and sent with the card update.
void Confirm(NameEntryRecord& n) {
  // Comes first because it may replace the name, and the text written below must be the checked
  // one.
  CheckPlayerName(n.name);
  GAMEBRIMO_CLiveTask* live = GetGameLinks().liveTask;
  if (live != nullptr) {
    if (GAMEBRIMO_CZOPManager* manager = live->GetZOPManager(n.player)) {
      char* text = manager->GetPlayerNameText();
      // The whole text is cleared and at most size - 1 bytes are copied, so it stays
      // zero-terminated even when the converted name is too long.
      std::memset(text, 0, kPlayerNameTextSize);
      const std::u16string_view name(n.name, std::find(n.name, n.name + kNameSlots, u'\0') - n.name);
      const std::string bytes = plat::Utf16ToCp932Lossy(name);
      std::memcpy(text, bytes.data(), std::min(bytes.size(), kPlayerNameTextSize - 1));
    }
    // Queued after the text is in place. It is pushed even when there is no manager for the
    // player, but without a live task nothing is sent.
    live->PushRequest(kLiveCardUpdate, 0, 0, n.player, nullptr);
  }
  // Restarts elapsedMs, which the sending step measures its minimum and its waiting limit against.
  ResetCounters();
  n.state = kSending;
  PlaySe(42);
}

// Lets the sending step end when there is no live task or its queue is empty. Otherwise it waits
// up to kNameEntryQueueWaitMs and then gives up with a log line, so a stuck queue cannot hold the
// player here.
bool QueueEmptyOrGivenUp(const NameEntryRecord& n) {
  const GAMEBRIMO_CLiveTask* live = GetGameLinks().liveTask;
  if (live == nullptr || live->IsQueueEmpty()) return true;
  if (n.elapsedMs < kNameEntryQueueWaitMs) return false;
  plat::DebugLog("name entry: the live queue has not emptied after %d s; the select goes on\n",
                 static_cast<int>(kNameEntryQueueWaitMs / 1000.0f));
  return true;
}

void Step(NameEntryRecord& n) {
  switch (n.state) {
    case kStart:
      ResetCounters();
      n.gridBlinkFrames = 0;
      n.state = kFadeIn;
      // Falls through with elapsedMs just set to 0, so the fade-in does not end in the same frame.
      [[fallthrough]];
    case kFadeIn:
      if (n.elapsedMs >= kFadeInMs) {
        ResetCounters();
        n.gridBlinkFrames = 0;
        n.state = kInput;
      }
      break;
    case kInput:
      if (n.elapsedMs >= kNameEntryLimitMs) {
        // Running out of time confirms the name as it stands; input in that frame is ignored.
        n.confirmed = 1;
      } else {
        ApplyInput(n);
      }
      if (n.confirmed != 0) Confirm(n);
      break;
    case kSending:
      // The screen stays for at least a second even if the queue empties at once.
      if (n.elapsedMs >= kSendMinMs && QueueEmptyOrGivenUp(n)) {
        ResetCounters();
        n.state = kFadeOut;
      }
      break;
    case kFadeOut:
      // Only the flag is cleared; the record keeps its contents until the next OpenNameEntry.
      if (n.elapsedMs >= kFadeOutMs) g_TitleScene.nameEntryOpen = 0;
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------

void DrawCell(plat::gfx::Device& device, char16_t c, const Vec2& at, uint32_t colour, int anchor) {
  const char16_t text[4] = {c, u'\0', u'\0', u'\0'};
  DrawText(&device, 19, text, at, Vec2(0.7f, 0.7f), Vec2(0.0f, 0.0f), false, colour, anchor, true);
}

void DrawImage(plat::gfx::Device& device, int image, const Vec2& at) {
  Vec2 size;
  GetImageSize(&size, image);
  DrawSprite(&device, ImageTexture(image), size, at, Vec2(1.0f, 1.0f), White(), false, false);
}

void DrawNameSlots(plat::gfx::Device& device, const NameEntryRecord& n) {
  for (int i = 0; i < kNameSlots; ++i) {
    const float x = 514.0f + 36.0f * static_cast<float>(i);
    uint32_t ink = White();
    if (n.state == kInput && i == n.namePos) {
      // The added 0.3 keeps the block visible at the low point of the blink, and the minimum keeps
      // alpha from passing 1.
      const float alpha = std::min(1.0f, static_cast<float>(BlinkAlpha(60, n.blinkFrames, 1)) / 255.0f + 0.3f);
      VQMLineDrawSquareFill(&device, RectF{x - 16.0f, 148.0f, x + 16.0f, 180.0f}, White(alpha), false);
      ink = Black();
    }
    DrawCell(device, n.name[i], Vec2(x, 180.0f), ink, 7);
    DrawLine(&device, Vec2(x - 16.0f, 182.0f), Vec2(x + 16.0f, 182.0f), White(), 2.0f, false);
  }
}

void DrawTabs(plat::gfx::Device& device, NameEntryRecord& n) {
  // ChangePage sets tabFrames to 0 and RunNameEntry counts it up, so the move is drawn for values
  // 0 to 4 and the frame then sits on the new tab.
  if (n.tabFrames > 4) n.tabMoving = 0;
  static constexpr const char16_t* kTabs[3] = {u"ひらがな", u"カタカナ", u"英数字"};
  for (int t = 0; t < 3; ++t) {
    DrawText(&device, 19, kTabs[t], Vec2(kTabX[t], kTabY), Vec2(0.8f, 0.8f), Vec2(0.0f, 0.0f), false, White(), 4, true);
  }
  float cx = kTabX[std::clamp(n.page, 0, 2)];
  if (n.tabMoving != 0) {
    const float from = kTabX[std::clamp(n.fromPage, 0, 2)];
    const float to = kTabX[std::clamp(n.toPage, 0, 2)];
    const float s = static_cast<float>(n.tabFrames) / 5.0f;
    // Squaring s makes the frame start slowly and speed up: at tabFrames 4 it has covered 0.64 of
    // the way.
    cx = from + (to - from) * s * s;
  }
  DrawRectOutline(&device, RectF{cx - 80.0f, kTabY - 20.0f, cx + 80.0f, kTabY + 20.0f}, White(), 2.0f, false);
}

void DrawEntry(plat::gfx::Device& device, NameEntryRecord& n) {
  float dim = 0.8f;
  // Halfway through the fade-in, at 250 ms, the dimming is 0.4; the fade-out runs the same range
  // backwards.
  if (n.state == kFadeIn) dim = 0.8f * n.elapsedMs / kFadeInMs;
  if (n.state == kFadeOut) dim = 0.8f * (1.0f - n.elapsedMs / kFadeOutMs);
  VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f}, Black(dim), false);
  // During the fades only the dimming is drawn.
  if (n.state != kInput && n.state != kSending) return;
  DrawText(&device, 19, u"４文字以上でプレイヤーネームを入力してください。", Vec2(640.0f, 84.0f), Vec2(0.8f, 0.8f),
           Vec2(0.0f, 0.0f), false, White(), 4, true);
  DrawImage(device, 1653, Vec2(640.0f, 166.0f));
  DrawImage(device, 1654, Vec2(640.0f, 402.0f));
  DrawNameSlots(device, n);
  DrawCharGrid(device, n.page, n.cursorBlock, n.cursorCell);
  DrawTabs(device, n);
  DrawExplainBar(device, g_ExplainTexts[0], Vec2(0.0f, 660.0f));
  DrawExplainBar(device, g_ExplainTexts[0], Vec2(1280.0f, 660.0f));
  DrawExplainBar(device, g_ExplainTexts[11], Vec2(640.0f, 660.0f));
  if (n.state == kInput) {
    // 91 at most: the step ends when the time runs out.
    const int32_t left = std::clamp(static_cast<int32_t>(kNameEntryLimitMs - n.elapsedMs) / 1000, 0, 999);
    // Holds three digits and the terminator, which is what the limit of 999 above fits into.
    char ascii[4];
    std::snprintf(ascii, sizeof ascii, "%d", left);
    char16_t text[4];
    WidenAscii(ascii, text, 4);
    DrawText(&device, 11, text, Vec2(1182.0f, 70.0f), Vec2(0.5f, 0.5f), Vec2(0.0f, 0.0f), false, White(), 4, true);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------

void OpenNameEntry(const char16_t (&name)[9]) {
  // Clearing the record also resets the step, the cursor, the page and the confirmed flag from an
  // earlier entry.
  g_NameEntry = NameEntryRecord{};
  g_NameEntry.player = g_HumanSide;
  std::copy(std::begin(name), std::end(name), std::begin(g_NameEntry.name));
  // Forces an end to the string even if the given name fills all nine places.
  g_NameEntry.name[8] = u'\0';
  g_TitleScene.nameEntryOpen = 1;
}

void RunNameEntry(plat::gfx::Device& device) {
  NameEntryRecord& n = g_NameEntry;
  // The counters advance before Step, so one that Step resets is drawn at 0 in the same frame and
  // a moved cursor shows at once.
  n.elapsedMs += g_FrameTime.deltaMs;
  ++n.frames;
  ++n.blinkFrames;
  ++n.gridBlinkFrames;
  ++n.tabFrames;
  Step(n);
  DrawEntry(device, n);
}

void CheckPlayerName(char16_t (&name)[9], const char16_t* const* words) {
  // An empty slot counts as a trailing space: a card name shorter than eight characters
  // is zero-filled, and the text sent ends at its first zero.
  int last = kNameSlots - 1;
  while (last >= 0 && (name[last] == u' ' || name[last] == u'\0')) --last;
  auto replace = [&name] {
    std::copy(std::begin(kNoName), std::end(kNoName), std::begin(name));
    name[8] = u'\0';
  };
  // Fewer than four characters up to the last non-blank one are refused. "ABC" followed by spaces
  // ends at index 2 and becomes the no-name text, while "AB D" ends at 3 and passes, since inner
  // spaces count.
  if (last < 3) {
    replace();
    return;
  }
  // Only A to Z are lowered, so the Latin letters in the word list must be lower case to match. A
  // word counts wherever it appears in the name.
  std::u16string lower(name, std::find(name, name + kNameSlots, u'\0'));
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  // The list ends at a null pointer; without a list only the length is tested.
  for (; words != nullptr && *words != nullptr; ++words) {
    if (lower.find(*words) != std::u16string::npos) {
      replace();
      return;
    }
  }
}

CharPage GetCharPage(int32_t page) {
  if (page == 0) return {kPage0, 90};
  if (page == 1) return {kPage1, 90};
  // Any page number other than 0 or 1 gets the third page.
  return {kPage2, 85};
}

int32_t GetCursorCharIndex(int32_t block, int32_t cell) { return 5 * block + cell; }

void DrawCharGrid(plat::gfx::Device& device, int32_t page, int32_t block, int32_t cell) {
  const CharPage cells = GetCharPage(page);
  const int32_t blocks = (cells.count + 4) / 5;
  // The cursor shows for 24 of every 30 frames and only in the input step. The state and the blink
  // come from g_NameEntry, not from the arguments.
  const bool cursorShown = g_NameEntry.state == kInput && g_NameEntry.gridBlinkFrames % 30 < 24;
  for (int32_t k = 0; k < blocks; ++k) {
    // Blocks fill a column of five before moving right: block 7 starts at x 456 and y 356,
    // matching the numbering MoveCursor uses.
    const float x0 = 236.0f + 220.0f * static_cast<float>(k / 5);
    const float y = 284.0f + 36.0f * static_cast<float>(k % 5);
    for (int32_t j = 0; j < 5; ++j) {
      const float x = x0 + 36.0f * static_cast<float>(j);
      uint32_t ink = White();
      if (cursorShown && k == block && j == cell) {
        VQMLineDrawSquareFill(&device, RectF{x - 18.0f, y - 18.0f, x + 18.0f, y + 18.0f}, White(0.7f), false);
        ink = Black();
      }
      const int32_t index = 5 * k + j;
      // Cells past the end of the page are drawn as spaces, the same character ApplyInput enters
      // for them.
      DrawCell(device, index < cells.count ? cells.cells[index] : u' ', Vec2(x, y), ink, 4);
    }
  }
}
