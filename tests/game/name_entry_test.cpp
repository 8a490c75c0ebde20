// The name entry: the name test over a word table of the test's own, the grid pages
// and their code page 932 bytes, the input table stepped frame by frame on the null
// device with the side's buttons set by the test, the confirmation with its card
// update, and the bounded wait for the live queue.
#include "game/name_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/buttons.h"
#include "engine/line.h"
#include "engine/timers.h"
#include "game/game_links.h"
#include "game/play_state.h"
#include "game/title_scene.h"
#include "netclient/live_task.h"
#include "platform/gfx/gfx.h"
#include "platform/text.h"
#include "tests/engine/recording_device.h"

namespace {

std::u16string NameOf(const char16_t (&name)[9]) { return std::u16string(name, 8); }

void SetName(char16_t (&name)[9], std::u16string_view text) {
  std::fill(std::begin(name), std::end(name), u'\0');
  std::copy(text.begin(), text.end(), name);
}

TEST(NameCheck, LengthAndWordsAgainstAWordTable) {
  static const char16_t* const kWords[] = {u"bad", u"だめ", u"ダメ", u"longerthan8", nullptr};
  const struct {
    std::u16string_view in;
    std::u16string_view out;
  } cases[] = {
      {u"ABCD    ", u"ABCD    "},  // four characters pass
      {u"ABC     ", u"NO NAME "},  // three and five spaces do not
      {u" A  B   ", u" A  B   "},  // the last character in slot 4: blanks before it count
      {u"   D    ", u"   D    "},  // slot 3 is far enough, whatever stands before it
      {u"AB", u"NO NAME "},        // a card's zero-filled name: empty slots trail like spaces
      {u"ABCD", u"ABCD"},          // zero-filled but long enough: kept, zeros and all
      {u"xxBADxx ", u"NO NAME "},  // a rejected word in upper case
      {u"xxBaDxx ", u"NO NAME "},  // ... or mixed case
      {u"xxBAxDx ", u"xxBAxDx "},  // split: kept, in its own case
      {u"あだめです", u"NO NAME "}, {u"アダメダ", u"NO NAME "},
      {u"LONGERTH", u"LONGERTH"},  // a word longer than the eight slots is never found
  };
  for (const auto& c : cases) {
    char16_t name[9];
    SetName(name, c.in);
    CheckPlayerName(name, kWords);
    char16_t expected[9];
    SetName(expected, c.out);
    EXPECT_EQ(NameOf(name), NameOf(expected)) << std::string(c.in.begin(), c.in.end());
    EXPECT_EQ(name[8], u'\0');
  }
}

TEST(NameCheck, ShippedWordListHasItsShapeAndRefusesNoOrdinaryName) {
  int ascii = 0, hiragana = 0, katakana = 0, mixed = 0, count = 0;
  for (const char16_t* const* w = g_RejectedNameWords; *w != nullptr; ++w, ++count) {
    const std::u16string_view word(*w);
    ASSERT_GE(word.size(), 2u);
    ASSERT_LE(word.size(), 11u);
    bool a = false, h = false, k = false;
    for (char16_t c : word) {
      EXPECT_FALSE(c >= u'A' && c <= u'Z') << "lower case only";
      a |= c < 0x80;
      h |= c >= 0x3041 && c <= 0x309F;
      k |= c >= 0x30A1 && c <= 0x30FF;
    }
    if (a) ++ascii;
    else if (h && k) ++mixed;
    else if (h) ++hiragana;
    else if (k) ++katakana;
  }
  EXPECT_EQ(count, kRejectedNameWords);
  EXPECT_EQ(ascii, 34);
  EXPECT_EQ(hiragana, 38);
  EXPECT_EQ(katakana, 39);
  EXPECT_EQ(mixed, 1);
  for (std::u16string_view ordinary :
       {u"TARO    ", u"HANAKO  ", u"たろうた    ", u"サクラコ    ", u"Player01", u"NO NAME "}) {
    char16_t name[9];
    SetName(name, ordinary);
    CheckPlayerName(name);
    EXPECT_EQ(NameOf(name), std::u16string(ordinary));
  }
}

TEST(NameGrid, PagesCellByCellAndTheirCodePage932Bytes) {
  EXPECT_EQ(GetCharPage(0).count, 90);
  EXPECT_EQ(GetCharPage(1).count, 90);
  EXPECT_EQ(GetCharPage(2).count, 85);
  EXPECT_EQ(GetCharPage(7).cells, GetCharPage(2).cells);
  const std::u16string_view p0(GetCharPage(0).cells, 90), p1(GetCharPage(1).cells, 90), p2(GetCharPage(2).cells, 85);
  EXPECT_EQ(p0.substr(35, 5), u"や ゆ よ");
  EXPECT_EQ(p0.substr(85, 5), u"ゎ っ ー");
  EXPECT_EQ(p1.substr(45, 5), u"ワ ヲ ン");
  for (int i = 0; i < 90; ++i) {
    const char16_t h = p0[static_cast<size_t>(i)];
    const char16_t k = p1[static_cast<size_t>(i)];
    if (h >= 0x3041 && h <= 0x3096) {
      EXPECT_EQ(k, h + 0x60) << i;
    } else {
      EXPECT_EQ(k, h) << i;  // blanks and the long-vowel mark
    }
  }
  EXPECT_EQ(p2.substr(0, 30), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ    ");
  EXPECT_EQ(p2.substr(30, 30), u"abcdefghijklmnopqrstuvwxyz    ");
  EXPECT_EQ(p2.substr(60), u"0123456789!?&\\$@+-%/=.() ");
  // Every cell is one code page 932 character: a byte for ASCII, two for the kana.
  for (const std::u16string_view page : {p0, p1, p2}) {
    for (char16_t c : page) {
      std::string bytes;
      ASSERT_TRUE(plat::Utf16ToCp932(std::u16string_view(&c, 1), bytes).ok()) << static_cast<int>(c);
      EXPECT_EQ(bytes.size(), c < 0x80 ? 1u : 2u) << static_cast<int>(c);
    }
  }
  std::string bytes;
  ASSERT_TRUE(plat::Utf16ToCp932(u"あア\\ー", bytes).ok());
  EXPECT_EQ(bytes, "\x82\xA0\x83\x41\x5C\x81\x5B");
}

// ---------------------------------------------------------------------------------
// The entry frame by frame
// ---------------------------------------------------------------------------------

class NameEntryFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = plat::gfx::CreateNullDevice();
    savedLinks_ = GetGameLinks();
    GameLinks links = savedLinks_;
    links.liveTask = &live_;
    SetGameLinks(links);
    g_FrameTime.deltaMs = 1000.0f / 60.0f;
    g_HumanSide = 0;
    char16_t preset[9];
    SetName(preset, u"NO NAME ");
    OpenNameEntry(preset);
    Clear();
    while (g_NameEntry.state != 2) Frame();
  }
  void TearDown() override {
    SetGameLinks(savedLinks_);
    g_TitleScene = TitleScene{};
    for (ButtonRecord& b : g_SideButtons) b = ButtonRecord{};
  }
  static void Clear() { g_SideButtons[0] = ButtonRecord{}; }
  void Frame() { RunNameEntry(*device_); }
  // One frame with entry e newly pressed.
  void Press(int e) {
    Clear();
    g_SideButtons[0].entries[e].pressed = 1;
    Frame();
    Clear();
  }

  std::unique_ptr<plat::gfx::Device> device_;
  GameLinks savedLinks_;
  GAMEBRIMO_CLiveTask live_;  // never run by the task list: its queue drains only when the test says
};

TEST_F(NameEntryFrames, TheInputTableMovesTheCursorWrapsAndClamps) {
  const struct {
    int page, block, cell, entry, block2, cell2;
  } cases[] = {
      {0, 0, 0, kButtonUp, 4, 0},  // row 0 up: row 4 of the same column
      {0, 7, 2, kButtonUp, 6, 2},
      {0, 17, 0, kButtonDown, 15, 0},  // the last block: row 0 of its column
      {0, 4, 0, kButtonDown, 0, 0},    // row 4 down: row 0
      {0, 2, 0, kButtonLeft, 17, 4},   // column 0, cell 0 left: the last column's row, clamped
      {0, 1, 0, kButtonLeft, 16, 4},
      {0, 6, 3, kButtonLeft, 6, 2},
      {0, 16, 4, kButtonRight, 1, 0},   // the last column right: column 0
      {2, 12, 4, kButtonRight, 16, 0},  // to block 17 of page 2, which it lacks: block 16
      {2, 15, 0, kButtonUp, 16, 0},     // 19 on a page of 17 blocks: the last block
      {1, 3, 1, 14, 2, 1},              // entries 14 to 17 move as the lever does
      {1, 3, 1, 17, 3, 2},
  };
  for (const auto& c : cases) {
    g_NameEntry.page = c.page;
    g_NameEntry.cursorBlock = c.block;
    g_NameEntry.cursorCell = c.cell;
    Press(c.entry);
    EXPECT_EQ(g_NameEntry.cursorBlock, c.block2) << c.page << " " << c.block << " " << c.entry;
    EXPECT_EQ(g_NameEntry.cursorCell, c.cell2) << c.page << " " << c.block << " " << c.entry;
  }
  // A key repeat moves too.
  g_NameEntry.page = 0;
  g_NameEntry.cursorBlock = 1;
  Clear();
  g_SideButtons[0].entries[kButtonDown].repeat = 1;
  Frame();
  EXPECT_EQ(g_NameEntry.cursorBlock, 2);
}

TEST_F(NameEntryFrames, CharactersOverwriteThePresetAndButtonTwoBlanksThenMovesLeft) {
  // Four characters over "NO NAME ": the preset's last four stay.
  for (int i = 0; i < 4; ++i) {
    g_NameEntry.cursorBlock = i;  // あ, か, さ, た
    g_NameEntry.cursorCell = 0;
    Press(kButton1);
  }
  EXPECT_EQ(NameOf(g_NameEntry.name), u"あかさたAME ");
  EXPECT_EQ(g_NameEntry.namePos, 4);
  Press(kButton2);  // blanks slot 4, then moves to slot 3
  EXPECT_EQ(NameOf(g_NameEntry.name), u"あかさた ME ");
  EXPECT_EQ(g_NameEntry.namePos, 3);
  Press(kButton2);  // blanks the fourth character
  EXPECT_EQ(NameOf(g_NameEntry.name), u"あかさ  ME ");
  // Slot 0: blanks and stays; slot 7: overwritten again and again.
  g_NameEntry.namePos = 0;
  Press(kButton2);
  EXPECT_EQ(g_NameEntry.namePos, 0);
  EXPECT_EQ(g_NameEntry.name[0], u' ');
  g_NameEntry.namePos = 7;
  g_NameEntry.cursorBlock = 0;
  g_NameEntry.cursorCell = 1;
  Press(kButton1);
  g_NameEntry.cursorCell = 2;
  Press(kButton1);
  EXPECT_EQ(g_NameEntry.namePos, 7);
  EXPECT_EQ(g_NameEntry.name[7], u'う');
  // A blank cell writes a space.
  g_NameEntry.namePos = 6;
  g_NameEntry.cursorBlock = 7;
  g_NameEntry.cursorCell = 1;
  Press(kButton1);
  EXPECT_EQ(g_NameEntry.name[6], u' ');
}

TEST_F(NameEntryFrames, PageChangesKeepTheCursorOnlyFromHiraganaToKatakana) {
  g_NameEntry.cursorBlock = 9;
  g_NameEntry.cursorCell = 2;
  Press(kButton3);
  EXPECT_EQ(g_NameEntry.page, 1);
  EXPECT_EQ(g_NameEntry.cursorBlock, 9);
  EXPECT_EQ(g_NameEntry.cursorCell, 2);
  // A second press while the tab frame moves does not change the page; it falls through.
  Press(kButton3);
  EXPECT_EQ(g_NameEntry.page, 1);
  for (int i = 0; i < 4; ++i) Frame();
  Press(kButton3);
  EXPECT_EQ(g_NameEntry.page, 2);
  EXPECT_EQ(g_NameEntry.cursorBlock, 0);
  EXPECT_EQ(g_NameEntry.cursorCell, 0);
  for (int i = 0; i < 5; ++i) Frame();
  g_NameEntry.cursorBlock = 5;
  Press(kButton3);
  EXPECT_EQ(g_NameEntry.page, 0);
  EXPECT_EQ(g_NameEntry.cursorBlock, 0);
}

// The page tab's frame: an untextured outline 160 x 40 around the tab of the page,
// width 2; while it moves to the next page its centre goes from the old tab to the new
// one by the square of the frames since the change, over 5 frames.
TEST_F(NameEntryFrames, TheTabFrameStandsOnThePagesTabAndMovesThereInFiveFrames) {
  // The centre of the frame drawn in one frame on a device that keeps every quad.
  testsupport::RecordingDevice device;
  struct LineObject {
    explicit LineObject(plat::gfx::Device* on) { CreateLineObject(on); }
    ~LineObject() { ReleaseLineObject(); }
  } line(&device);
  const auto frameCentre = [&] {
    device.quads.clear();
    RunNameEntry(device);
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const testsupport::RecordedQuad& q : device.quads) {
      if (q.texture != nullptr || q.MinY() < 480.0f || q.MaxY() > 545.0f) continue;
      left = std::min(left, q.MinX());
      right = std::max(right, q.MaxX());
      top = std::min(top, q.MinY());
      bottom = std::max(bottom, q.MaxY());
    }
    EXPECT_NEAR(right - left, 162.0f, 1.0f);
    EXPECT_NEAR((top + bottom) / 2.0f, 512.0f, 1.0f);
    return (left + right) / 2.0f;
  };
  const float tabs[3] = {420.0f, 640.0f, 860.0f};
  for (int page = 0; page < 3; ++page) {
    g_NameEntry.page = page;
    g_NameEntry.tabMoving = 0;
    EXPECT_NEAR(frameCentre(), tabs[page], 0.5f) << "page " << page;
  }
  g_NameEntry.page = 0;
  Press(kButton3);
  ASSERT_EQ(g_NameEntry.page, 1);
  float last = tabs[0];
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const float centre = frameCentre();
    EXPECT_NEAR(centre, tabs[0] + (tabs[1] - tabs[0]) * static_cast<float>(k * k) / 25.0f, 0.5f);
    EXPECT_GT(centre, last);
    last = centre;
  }
  EXPECT_NEAR(frameCentre(), tabs[1], 0.5f) << "at rest on the new page's tab";
}

TEST_F(NameEntryFrames, StartSendsTheCheckedNameAndTheQueueIsWaitedForWithABound) {
  GAMEBRIMO_CZOPManager& manager = *live_.GetZOPManager(0);
  std::fill(std::begin(manager.card.player_name), std::end(manager.card.player_name), 'x');
  for (int i = 0; i < 4; ++i) {
    g_NameEntry.cursorBlock = 1;  // か
    g_NameEntry.cursorCell = i;
    Press(kButton1);
  }
  Press(kButtonStart);
  ASSERT_EQ(g_NameEntry.state, 3);
  // The name as the check left it, spaces included, in code page 932, zero-filled.
  std::string expected;
  ASSERT_TRUE(plat::Utf16ToCp932(u"かきくけAME ", expected).ok());
  EXPECT_EQ(std::string(manager.card.player_name), expected);
  EXPECT_EQ(manager.card.player_name[sizeof manager.card.player_name - 1], '\0');
  ASSERT_EQ(live_.queue.size(), 1u);
  EXPECT_EQ(live_.queue[0].command, 31);
  EXPECT_EQ(live_.queue[0].player, 0);
  // The queue never drains: the step goes on after the bound, the request stays.
  int frames = 0;
  while (g_NameEntry.state == 3 && frames < 100000) {
    Frame();
    ++frames;
  }
  EXPECT_NEAR(frames * 1000.0 / 60.0, kNameEntryQueueWaitMs, 1000.0 / 60.0 + 0.01);
  EXPECT_EQ(live_.queue.size(), 1u);
  // The fade out, then the select resumes.
  frames = 0;
  while (g_TitleScene.nameEntryOpen != 0 && frames < 1000) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 60);
}

TEST_F(NameEntryFrames, AnEmptiedQueueEndsTheSendingAfterOneSecondAndTheTimeLimitConfirms) {
  g_NameEntry.cursorBlock = 0;
  Press(kButtonStart);  // "NO NAME " as preset: kept
  ASSERT_EQ(g_NameEntry.state, 3);
  live_.queue.clear();
  int frames = 0;
  while (g_NameEntry.state == 3) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 60);  // 1000 ms on the 60th frame
  // Time limit: 91 s of input confirm by themselves.
  char16_t preset[9];
  SetName(preset, u"AB");
  OpenNameEntry(preset);
  while (g_NameEntry.state != 2) Frame();
  frames = 0;
  while (g_NameEntry.state == 2) {
    Frame();
    ++frames;
  }
  EXPECT_NEAR(frames * 1000.0 / 60.0, kNameEntryLimitMs, 1000.0 / 60.0 + 0.01);
  EXPECT_EQ(NameOf(g_NameEntry.name), u"NO NAME ");
  EXPECT_STREQ(live_.GetZOPManager(0)->card.player_name, "NO NAME ");
}

}  // namespace
