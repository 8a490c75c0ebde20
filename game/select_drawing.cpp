// The select screens' drawing; see select_drawing.h.
//
//   Shared pieces
//   Mode select
//   Character and song select: step 0 (characters), step 1 (song), what every step shows
//   Character panel and song panel
#include "game/select_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "cabinet/operator_settings.h"
#include "engine/beat_clock.h"
#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "game/character_profile.h"
#include "game/game_setup.h"
#include "game/name_entry.h"
#include "game/play_state.h"
#include "game/scene_queries.h"
#include "game/select_lists.h"
#include "game/shared_drawing.h"
#include "game/stage_background.h"
#include "game/title_scene.h"
#include "netclient/net_session.h"

// Draws the mode select and the character and song select from g_TitleScene, back to front, so the
// order of calls decides what covers what. DrawModeSelect lays a backdrop and then its three
// panels; DrawSelectScreen draws the character or the song step and adds the timer, bars, prompts
// and closing fade around it. Drawing also changes state: the slides clear `moving` when they end,
// and the stripes and the roulette flash advance their own counters. Drawing twice in a frame
// would therefore speed those two up.
const char16_t* const g_ModeNames[5] = {u"ヒヨコバトル", u"フツウバトル", u"ジゴクバトル", u"", u"オレノバトル"};

namespace {

// =================================================================================
// Shared pieces
// =================================================================================

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kDimmed = 0xFF7F7F7Fu;
const Vec2 kNoFit(0.0f, 0.0f);
// Centres of the backdrop's four pieces. With the sizes DrawModeSelect passes for the same
// centres, the pieces meet at x = 1024 and y = 512 and reach down to 768, past the bottom of the
// 720-high picture.
constexpr float kQuarters[4][2] = {{512.0f, 256.0f}, {1152.0f, 256.0f}, {512.0f, 640.0f}, {1152.0f, 640.0f}};

// The size comes from the image table, so callers give just a position and a scale. The stripes
// and the character panel pass a negative scale to mirror an image.
void DrawImage(plat::gfx::Device& device, int image, const Vec2& at, const Vec2& scale, uint32_t colour) {
  Vec2 size;
  DrawSprite(&device, ImageTexture(image), *GetImageSize(&size, image), at, scale, colour, false, false);
}
void DrawImage(plat::gfx::Device& device, int image, const Vec2& at) {
  DrawImage(device, image, at, Vec2(1.0f, 1.0f), kWhite);
}

void FillPicture(plat::gfx::Device& device, float alpha) {
  VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f}, MakeColorHsva(0.0f, 0.0f, 0.0f, alpha), false);
}

void DrawNumber(plat::gfx::Device& device, int32_t value, const Vec2& at) {
  // Sixteen characters hold any 32-bit value with its sign and the closing zero.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  char16_t wide[16];
  WidenAscii(text, wide, 16);
  DrawText(&device, 11, wide, at, Vec2(0.5f, 0.5f), kNoFit, false, kWhite, 4, true);
}

// Three copies of the scrolling explain bar, `spacing` apart, wrapping every `period` frames.
void DrawScrollingBar(plat::gfx::Device& device, const char16_t* text, float first, float spacing, int32_t period) {
  // The bar moves left one pixel a frame. With spacing and period both 1280, the copy that follows
  // has reached the first one's starting place when the remainder returns to 0, so the wrap does
  // not show. The period must not be zero.
  const auto m = static_cast<float>(g_TitleScene.stateFrames % period);
  for (int k = 0; k < 3; ++k) DrawExplainBar(device, text, Vec2(first + spacing * static_cast<float>(k) - m, 660.0f));
}

// The clamp keeps the index valid when g_HumanSide is neither 0 nor 1.
bool HumanHoldsDown() { return g_PlayerButtons[std::clamp(g_HumanSide, 0, 1)].entries[kButtonDown].held != 0; }

float SideHue(int side) { return side == 0 ? 200.0f : 0.0f; }

// The blinking frames after a side's decision: every other group of four of the first 24.
bool DecisionBlinkOff(int side) {
  const int32_t idle = g_TitleScene.sideIdleFrames[side];
  // Counts as off in frames 0 to 3, 8 to 11 and 16 to 19; from frame 24 on the picture is steady.
  return g_TitleScene.decided[side] != 0 && idle < 24 && (idle / 4) % 2 == 0;
}

// =================================================================================
// Mode select
// =================================================================================

constexpr float kPanelOffsets[3] = {-48.0f, 16.0f, -48.0f};
constexpr int32_t kPanelMascots[3] = {1, 0, 2};

// Gives 334, 640 and 946, which puts panel 1 in the middle of the picture.
float PanelX(int panel) { return 334.0f + 306.0f * static_cast<float>(panel); }

// "勝っても負けても%dステージ！" with the stage count, cut to the buffer.
void FormatStagesLine(char16_t (&out)[64], int32_t stages) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", stages);
  std::u16string text = u"勝っても負けても";
  // The digits are plain ASCII, so widening them one by one gives the right UTF-16 characters.
  for (const char* d = digits; *d != '\0'; ++d) text.push_back(static_cast<char16_t>(*d));
  text += u"ステージ！";
  // At most 63 characters are copied, which leaves room for the closing zero.
  const size_t n = std::min(text.size(), std::size(out) - 1);
  std::copy_n(text.begin(), n, out);
  out[n] = u'\0';
}

void DrawModeDescription(plat::gfx::Device& device, int panel, float x, float bubbleY, bool down) {
  const Vec2 scale(0.6f, 0.6f);
  const Vec2 fit(470.0f, 30.0f);
  // Takes y before x, unlike a position; the fit of 470 by 30 applies to each line of the
  // description.
  auto line = [&](const char16_t* text, float y, float at, int anchor) {
    DrawText(&device, 19, text, Vec2(at, y), scale, fit, false, kBlack, anchor, true);
  };
  switch (panel) {
    case 0:
      line(u"勝っても負けても５ステージ！", bubbleY - 46.0f, x - 226.0f, 3);
      line(u"チュートリアル付き入門用モード！！", bubbleY - 16.0f, x - 226.0f, 3);
      break;
    case 2:
      line(u"手加減一切なし！ウルトラハードな", bubbleY - 46.0f, x - 226.0f, 3);
      line(u"１０ステージ勝ち抜きバトル！！", bubbleY - 16.0f, x - 226.0f, 3);
      break;
    default:
      // The middle panel has two faces: one line for the ten-stage battle, or, while down is held,
      // two lines for the free mode with its current stage count.
      if (!down) {
        line(u"全１０ステージを勝ち抜く対戦モード！！", bubbleY - 28.0f, x, 4);
        break;
      }
      char16_t stages[64];
      FormatStagesLine(stages, FreeModeStages());
      line(stages, bubbleY - 44.0f, x - 226.0f, 3);
      line(u"曲と難易度をえらんで戦えるモード！！", bubbleY - 14.0f, x - 226.0f, 3);
      break;
  }
}

int32_t MascotPose(int panel, bool selected, bool down) {
  if (!selected) return 0;
  if (panel != 1) return 5;
  // During a flip the pose follows the face being turned and not the button, so the picture
  // changes with the flip.
  if (g_TitleScene.flipRunning != 0) return g_TitleScene.flipFace == 0 ? 5 : 7;
  return down ? 7 : 5;
}

void DrawModePanel(plat::gfx::Device& device, int panel, int32_t cursor, bool down) {
  const TitleScene& t = g_TitleScene;
  const bool selected = panel == cursor;
  const float x = PanelX(panel);
  const float d = kPanelOffsets[panel];
  // The flip squeezes the middle portrait in width alone: a flipScale of 0.5 gives 1.0 in place of
  // 2.0.
  const float sx = panel == 1 && t.flipRunning != 0 ? 2.0f * t.flipScale : 2.0f;
  DrawCharacterPortrait(device, kPanelMascots[panel], MascotPose(panel, selected, down), Vec2(x, 410.0f + d),
                        Vec2(sx, 2.0f), selected ? kWhite : kDimmed, true);
  const Vec2 nameAt(x, 538.0f + d);
  if (!selected) {
    DrawText(&device, 18, g_ModeNames[panel], nameAt, Vec2(0.7f, 0.7f), kNoFit, false, kBlack, 4, true);
    // The speech bubble and its text belong to the selected panel, so the others end here.
    return;
  }
  // The name, colour and description follow the button at once, while the portrait waits for the
  // flip.
  const bool freeFace = panel == 1 && down;
  uint32_t colour = kWhite;
  if (panel == 0) colour = MakeColorHsva(60.0f, 1.0f, 1.0f, 1.0f);
  if (panel == 2) colour = MakeColorHsva(0.0f, 1.0f, 1.0f, 1.0f);
  if (freeFace) colour = MakeColorHsva(240.0f, 1.0f, 1.0f, 1.0f);
  // Entry 4 is the middle panel's name while down is held; otherwise the panel number is the
  // index.
  DrawTextShadow(&device, 18, g_ModeNames[freeFace ? 4 : panel], nameAt, Vec2(0.8f, 0.8f), kNoFit, Vec2(2.0f, 2.0f),
                 false, colour, MakeColorHsva(0.0f, 0.0f, 0.0f, 0.5f), 4, true);
  const float bubbleY = 270.0f + d;
  DrawImage(device, 1594, Vec2(x, bubbleY));
  DrawModeDescription(device, panel, x, bubbleY, down);
}

// =================================================================================
// Character and song select
// =================================================================================

constexpr float kSideX[2] = {348.0f, 932.0f};
constexpr float kSongStepSideX[2] = {210.0f, 1070.0f};

// The cursor may run past either end, and callers also ask for up to two places around it. The
// double remainder wraps negative values too: −1 in a list of 5 gives (−1 + 5) % 5 = 4. An empty
// list gives 0, which also avoids a division by zero.
int32_t CharacterAt(int side, int32_t cursor) {
  const std::vector<int32_t>& list = g_CharacterLists[side];
  if (list.empty()) return 0;
  const auto n = static_cast<int32_t>(list.size());
  return list[static_cast<size_t>(((cursor % n) + n) % n)];
}

// Wraps as CharacterAt does, over the one list both sides share.
int32_t SongAt(int32_t cursor) {
  if (g_SongList.empty()) return 0;
  const auto n = static_cast<int32_t>(g_SongList.size());
  return g_SongList[static_cast<size_t>(((cursor % n) + n) % n)];
}

// The character list's slide after a move, ended by the drawing at 12 frames.
float CharacterSlide(int side) {
  TitleScene& t = g_TitleScene;
  if (t.moving[side] == 0) return 0.0f;
  // Ending the move here means that later readers of `moving` in the same frame already see it at
  // rest.
  if (t.sideIdleFrames[side] >= 12) {
    t.moving[side] = 0;
    return 0.0f;
  }
  // Starts one full portrait row away and closes evenly: 256 at frame 0, 192 at frame 3, 0 at
  // frame 12. The new character thus begins where it stood as a neighbour.
  const float offset = (1.0f - static_cast<float>(t.sideIdleFrames[side]) / 12.0f) * 256.0f;
  return t.moveUp[side] != 0 ? -offset : offset;
}

void DrawStripes(plat::gfx::Device& device, bool side0, bool side1) {
  TitleScene& t = g_TitleScene;
  // Scrolls one way with two players and the other way with one, two pixels per call.
  t.stripeScroll += side0 && side1 ? 2.0f : -2.0f;
  Vec2 size;
  const float h = GetImageSize(&size, 1487)->y;
  // A stripe without height would never advance down the column.
  if (!(h > 0.0f)) return;
  // std::fmod keeps the sign, so a negative scroll needs one height added: with a height of 100,
  // −2 becomes 98. This also stops the value from growing without limit.
  t.stripeScroll = std::fmod(t.stripeScroll, h);
  if (t.stripeScroll < 0.0f) t.stripeScroll += h;
  // y is a stripe's centre. The first one starts at or above the top edge, and the loop runs until
  // a stripe's upper edge lies below the picture.
  for (float y = -t.stripeScroll; y - h / 2.0f <= 720.0f; y += h) {
    if (side0) DrawImage(device, 1487, Vec2(590.0f, y), Vec2(1.0f, 1.0f), kWhite);
    if (side1) DrawImage(device, 1487, Vec2(690.0f, y), Vec2(-1.0f, 1.0f), kWhite);
  }
}

void DrawCharacterStep(plat::gfx::Device& device, bool side0, bool side1) {
  TitleScene& t = g_TitleScene;
  DrawStripes(device, side0, side1);
  // With two players only the strip between them is dark; with one, the dark area also covers the
  // absent side's half.
  RectF dark{590.0f, 0.0f, 690.0f, 720.0f};
  if (!side1) dark = RectF{590.0f, 0.0f, 1280.0f, 720.0f};
  if (!side0) dark = RectF{0.0f, 0.0f, 690.0f, 720.0f};
  VQMLineDrawSquareFill(&device, dark, kBlack, false);
  // A lone player's character profile fills the half that the other side would use.
  if (side0 != side1) {
    const int lone = side0 ? 0 : 1;
    DrawCharacterProfile(device, CharacterAt(lone, t.characterCursor[lone]), Vec2(lone == 0 ? 650.0f : 138.0f, 360.0f),
                         Vec2(1.0f, 1.0f), kWhite);
  }
  const uint32_t grey = MakeColorHsva(0.0f, 0.0f, 0.5f, 1.0f);
  for (int side = 0; side < 2; ++side) {
    if (!TakesPartInSelect(side)) continue;
    // Read before CharacterSlide, which may clear the flag. The portrait branch below reads the
    // flag again, so on the frame the slide ends it already shows the resting pose.
    const bool moving = t.moving[side] != 0;
    const float offset = CharacterSlide(side);
    const float x = kSideX[side];
    const Vec2 scale(side == 0 ? 2.0f : -2.0f, 2.0f);
    const int32_t c = t.characterCursor[side];
    if (t.decided[side] != 0) {
      DrawCharacterPortrait(device, CharacterAt(side, c), 5, Vec2(x, 384.0f + offset), scale, kWhite, false);
    } else if (t.moving[side] != 0) {
      DrawCharacterPortrait(device, CharacterAt(side, c), 0, Vec2(x, 384.0f + offset), scale, grey, false);
    } else {
      DrawCharacterPortrait(device, CharacterAt(side, c), 1, Vec2(x, 384.0f + offset), scale, kWhite, true);
    }
    for (int k = 1; k <= 2; ++k) {
      // Two neighbours above and two below, 256 apart, share the slide's offset and so move as one
      // column with the middle portrait.
      const float dy = 256.0f * static_cast<float>(k);
      DrawCharacterPortrait(device, CharacterAt(side, c - k), 0, Vec2(x, 384.0f - dy + offset), scale, grey, false);
      DrawCharacterPortrait(device, CharacterAt(side, c + k), 0, Vec2(x, 384.0f + dy + offset), scale, grey, false);
    }
    float saturation = 1.0f;
    if (DecisionBlinkOff(side)) saturation = 0.0f;
    // During a slide the panel's colour returns from white to the side's hue: frame 6 gives a
    // saturation of 0.5. This replaces the blink value when both apply.
    if (moving && t.sideIdleFrames[side] < 12) saturation = static_cast<float>(t.sideIdleFrames[side]) / 12.0f;
    // Placed without the slide's offset, so the panel stays still while the portraits move behind
    // it.
    DrawSelectCharacterPanel(device, CharacterAt(side, c), Vec2(x, 384.0f),
                             MakeColorHsva(SideHue(side), saturation, 1.0f, 1.0f), side, t.decided[side] != 0);
  }
}

// The chooser's song list slide, ended by the drawing after 7 frames.
float SongSlide(int side) {
  TitleScene& t = g_TitleScene;
  if (t.moving[side] == 0) return 0.0f;
  // Frame 7 is the last with an offset, (1 − 0.875) × 144 = 18; frame 8 would give 0, so the move
  // ends there.
  if (t.sideIdleFrames[side] > 7) {
    t.moving[side] = 0;
    return 0.0f;
  }
  const float offset = (1.0f - static_cast<float>(t.sideIdleFrames[side]) * 0.125f) * 144.0f;
  return t.moveUp[side] != 0 ? -offset : offset;
}

float SongScale(float y) { return 1.0f - 0.000002f * (y - 384.0f) * (y - 384.0f); }

void DrawSongList(plat::gfx::Device& device, int chooser) {
  TitleScene& t = g_TitleScene;
  // Read before SongSlide can clear the flag, so the middle panel is still dimmed on the frame the
  // slide ends.
  const bool moving = t.moving[chooser] != 0;
  const float offset = SongSlide(chooser);
  const int32_t c = t.songCursor[chooser];
  const float y0 = 384.0f + offset;
  Vec2 scale(SongScale(y0), SongScale(y0));
  DrawSongPanel(device, SongAt(c), Vec2(640.0f, y0), &scale, MakeColorHsva(0.0f, 0.0f, moving ? 0.5f : 1.0f, 1.0f));
  for (int k = 1; k <= 2; ++k) {
    // Farther panels are darker and more transparent: brightness 0.6 and alpha 0.75 for the
    // nearest, 0.36 and about 0.56 for the next.
    const uint32_t colour =
        MakeColorHsva(0.0f, 0.0f, std::pow(0.6f, static_cast<float>(k)), std::pow(0.75f, static_cast<float>(k)));
    for (int sign : {-1, 1}) {
      const float y = 384.0f + static_cast<float>(sign) * 144.0f * static_cast<float>(k) + offset;
      scale = Vec2(SongScale(y), SongScale(y));
      DrawSongPanel(device, SongAt(c + sign * k), Vec2(640.0f, y), &scale, colour);
    }
  }
  // While the roulette runs no chooser is shown yet, so the selection frame and its caption are
  // left out.
  if (t.rouletteRunning != 0) return;
  DrawImage(device, 1496, Vec2(640.0f, 384.0f), Vec2(1.0f, 1.0f),
            MakeColorHsva(SideHue(chooser), 1.0f, 1.0f, DecisionBlinkOff(chooser) ? 0.0f : 1.0f));
  // The caption is tied to the clock's tick, so it flashes in time with the music until the
  // chooser decides.
  if (t.decided[chooser] == 0 && g_BeatClockSnapshot.tick < 640) {
    const bool first = chooser == 0;
    DrawText(&device, 0, first ? u"<< 1P SELECT" : u"2P SELECT >>", Vec2(first ? 367.0f : 914.0f, 286.0f),
             Vec2(0.5f, 0.5f), kNoFit, false, kWhite, first ? 3 : 5, true);
  }
}

// The poses of sides 0 and 1 in the song step.
void SongStepPoses(int chooser, int32_t (&poses)[2]) {
  // Outside the free mode the first round shows the chooser and the other side in their own poses,
  // 7 and 8, then 5 and 6 once all is decided. Otherwise both hold pose 4 until the decision, then
  // take 5 and 1. The chooser must be 0 or 1, since it indexes the poses directly and as 1 −
  // chooser.
  const TitleScene& t = g_TitleScene;
  const bool all = t.allDecided != 0;
  int32_t chosen = 4;
  int32_t other = 4;
  if (g_GameMode != kModeFree && g_VsRoundCounter == 0) {
    chosen = all ? 5 : 7;
    other = all ? 6 : 8;
  } else if (all) {
    chosen = 5;
    other = 1;
  }
  poses[chooser] = chosen;
  poses[1 - chooser] = other;
}

void DrawSongStepCharacters(plat::gfx::Device& device, int chooser) {
  const TitleScene& t = g_TitleScene;
  int32_t poses[2] = {4, 4};
  if (t.rouletteRunning != 0) {
    // Darkens what has been drawn so far, so it must come before the portraits, which stay bright
    // on top in pose 4.
    FillPicture(device, 0.7f);
  } else {
    SongStepPoses(chooser, poses);
  }
  const int human = std::clamp(g_HumanSide, 0, 1);
  for (int side = 0; side < 2; ++side) {
    int32_t character = g_SidePlayRecords[side].characterId;
    float grow = 1.0f;
    if (g_GameMode == kModeFree && side != human) {
      // In the free mode the opponent depends on the song, so the character is looked up from the
      // human's cursor and not from the side's record.
      character = FreeCpuCharacter(SongAt(t.songCursor[human]));
      // The new opponent widens from nothing as the song changes: half width at frame 4, full
      // width at frame 8.
      if (t.moving[human] != 0) grow = std::min(1.0f, static_cast<float>(t.sideIdleFrames[human]) * 0.125f);
    }
    const Vec2 scale((side == 0 ? 4.0f : -4.0f) * grow, 4.0f);
    DrawCharacterPortrait(device, character, poses[side], Vec2(kSongStepSideX[side], 480.0f), scale, kWhite, true);
  }
}

void DrawSongStepPointer(plat::gfx::Device& device, int chooser) {
  TitleScene& t = g_TitleScene;
  // While the roulette runs the pointer jumps to its current side; afterwards it stays over the
  // chooser.
  const int side = t.rouletteRunning != 0 ? std::clamp(t.rouletteSide, 0, 1) : chooser;
  const Vec2 at(kSongStepSideX[side], 230.0f + BeatPulse(16.0f));
  DrawImage(device, 1502, at);
  if (t.rouletteRunning != 0 || t.rouletteDoneFrames >= 60) return;
  // After the roulette a copy of the pointer grows to three times its size while fading: at frame
  // 30 it has scale 2 and alpha 0.5.
  const float f = static_cast<float>(t.rouletteDoneFrames) / 60.0f;
  DrawImage(device, 1503, at, Vec2(1.0f + 2.0f * f, 1.0f + 2.0f * f), MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f - f));
  // Advanced by the drawing itself. At 60 the flash stops, and it plays again only after the
  // counter has been set back.
  ++t.rouletteDoneFrames;
}

void DrawFreeStageBox(plat::gfx::Device& device) {
  const int32_t stages = FreeModeStages();
  char text[32];
  if (g_FreeStageIndex == stages - 1) {
    std::snprintf(text, sizeof text, "FINAL STAGE");
  } else {
    std::snprintf(text, sizeof text, "STAGE %d", g_FreeStageIndex + 1);
  }
  char16_t wide[32];
  WidenAscii(text, wide, 32);
  DrawTextShadow(&device, 18, wide, Vec2(948.0f, 68.0f), Vec2(0.94f, 1.1f), kNoFit, Vec2(2.0f, 2.0f), false,
                 MakeColorHsva(60.0f, 1.0f, 1.0f, 1.0f), kBlack, 4, true);
  // The box goes to the opponent's half of the picture.
  const float x = g_HumanSide == 0 ? 1060.0f : 220.0f;
  const float y = 280.0f;
  DrawImage(device, kPromptPanelImage, Vec2(x, y), Vec2(0.2f, 0.2f), kWhite);
  const int32_t level = g_FreeLevel;
  // Ten levels are shown as two groups of 1 to 5, the upper group in red: level 2 reads 3 in
  // white, level 7 reads 3 in red. The double remainder keeps the number within 1 to 5 even for a
  // negative level.
  std::snprintf(text, sizeof text, "Lv %3d", ((level % 5) + 5) % 5 + 1);
  WidenAscii(text, wide, 32);
  const uint32_t colour = level >= 5 ? MakeColorHsva(0.0f, 1.0f, 1.0f, 1.0f) : kWhite;
  DrawTextShadow(&device, 18, wide, Vec2(x, y), Vec2(0.6f, 0.7f), kNoFit, Vec2(1.0f, 1.0f), false, colour, kBlack, 4,
                 true);
  // Pushes the arrows outward at the start of a beat and lets them return: 5 pixels at tick 0, 2.5
  // at tick 240, none from 480 on.
  const float p = std::max(0.0f, 1.0f - static_cast<float>(g_BeatClockSnapshot.tick) / 480.0f) * 5.0f;
  // An arrow appears only where the level can still move: no left one at 0, no right one at 9.
  if (level > 0) {
    DrawTextShadow(&device, 19, u"<", Vec2(x - 65.0f - p, y), Vec2(0.5f, 0.5f), kNoFit, Vec2(1.0f, 1.0f), false, kWhite,
                   kBlack, 4, true);
  }
  if (level < 9) {
    DrawTextShadow(&device, 19, u">", Vec2(x + 65.0f + p, y), Vec2(0.5f, 0.5f), kNoFit, Vec2(1.0f, 1.0f), false, kWhite,
                   kBlack, 4, true);
  }
}

void DrawSongStepOverlay(plat::gfx::Device& device, int chooser) {
  const TitleScene& t = g_TitleScene;
  // The characters come first because their roulette darkening must not cover the pointer, the
  // names or the message box.
  DrawSongStepCharacters(device, chooser);
  DrawSongStepPointer(device, chooser);
  const GameData& data = GetGameData();
  const float nameX[2] = {224.0f, 1056.0f};
  for (int player = 0; player < 2; ++player) {
    if (data.players[player].hasCard != 0) {
      DrawPlayerName(device, player, Vec2(nameX[player], 332.0f), Vec2(0.65f, 0.65f), 4);
    }
  }
  if (t.rouletteRunning != 0) {
    DrawImage(device, kPromptPanelImage, Vec2(640.0f, 360.0f), Vec2(0.54f, 0.15f), kWhite);
    DrawText(&device, 19, u"どちらが先に曲を選ぶかを決定中...", Vec2(640.0f, 360.0f), Vec2(0.7f, 0.7f), kNoFit, false,
             kWhite, 4, true);
  }
  if (g_GameMode == kModeFree) DrawFreeStageBox(device);
}

void DrawSelectFade(plat::gfx::Device& device) {
  const TitleScene& t = g_TitleScene;
  if (t.allDecided == 0) {
    // Fades in from black over 120 frames: frame 30 still has an alpha of 0.75.
    if (t.stateFrames < 120) FillPicture(device, 1.0f - static_cast<float>(t.stateFrames) / 120.0f);
    return;
  }
  // After the last decision the picture holds for 60 frames and then darkens over the next 60:
  // frame 90 gives 0.5, frame 120 full black.
  const float alpha = std::max(0.0f, static_cast<float>(t.allDecidedFrames - 60) / 60.0f);
  if (alpha > 0.0f) FillPicture(device, alpha);
}

}  // namespace

// =================================================================================
// Interface
// =================================================================================

int32_t SelectSecondsLeft(int32_t selectStep, float stepMs) {
  const auto limit = static_cast<float>(g_SelectStepLimitsMs[std::clamp(selectStep, 0, 2)]);
  // Whole seconds rounded down, so 2500 ms left show as 2 and the last second shows as 0. Time
  // past the limit stays at 0.
  return std::max(0, static_cast<int32_t>(std::floor((limit - stepMs) / 1000.0f)));
}

void DrawModeSelect(plat::gfx::Device& device) {
  const TitleScene& t = g_TitleScene;
  // Brightens the newly selected panel over 26 frames, 10 a frame up to 255.
  const int32_t b = std::min(255, 10 * t.modeIdleFrames);
  const int32_t cursor = std::clamp(t.modeCursor[std::clamp(g_HumanSide, 0, 1)], 0, 2);
  const bool down = HumanHoldsDown();
  const Vec2 one(1.0f, 1.0f);
  DrawSprite(&device, ImageTexture(1576), Vec2(1024.0f, 512.0f), Vec2(512.0f, 256.0f), one, kWhite, false, false);
  DrawSprite(&device, ImageTexture(1577), Vec2(256.0f, 512.0f), Vec2(1152.0f, 256.0f), one, kWhite, false, false);
  DrawSprite(&device, ImageTexture(1578), Vec2(1024.0f, 256.0f), Vec2(512.0f, 640.0f), one, kWhite, false, false);
  DrawSprite(&device, ImageTexture(1579), Vec2(256.0f, 256.0f), Vec2(1152.0f, 640.0f), one, kWhite, false, false);
  DrawSideStaves(device, t.stateFrames);
  const auto lift = static_cast<uint32_t>(b / 2);
  for (int i = 0; i < 3; ++i) {
    // Half of b is at most 127, so the grey ends at 0xFE and cannot carry into the next colour
    // channel below.
    const uint32_t grey = 0x7Fu + (i == cursor ? lift : 0u);
    const uint32_t colour = 0xFF000000u | grey << 16 | grey << 8 | grey;
    DrawSprite(&device, ImageTexture(1582), Vec2(512.0f, 128.0f), Vec2(PanelX(i), 476.0f + kPanelOffsets[i]), one,
               colour, false, false);
  }
  // The light over the selected panel uses the same ramp as its alpha, from 127 to 254.
  DrawSprite(&device, ImageTexture(1584), Vec2(512.0f, 512.0f), Vec2(PanelX(cursor), 256.0f + kPanelOffsets[cursor]),
             one, static_cast<uint32_t>(127 + b / 2) << 24 | 0x00FFFFFFu, false, false);
  DrawExplainBar(device, g_ExplainTexts[0], Vec2(512.0f, 660.0f));
  DrawExplainBar(device, g_ExplainTexts[0], Vec2(768.0f, 660.0f));
  DrawScrollingBar(device, g_ExplainTexts[6], -640.0f, 1280.0f, 1280);
  for (int i = 0; i < 3; ++i) DrawModePanel(device, i, cursor, down);
  // The ▼ hint disappears only while down is held on the middle panel, the one panel with a second
  // face.
  if (!(cursor == 1 && down)) {
    DrawTextShadow(&device, 19, u"▼", Vec2(640.0f, 590.0f + BeatPulse(9.0f)), one, kNoFit, Vec2(2.0f, 2.0f), false,
                   0xFFFF00FFu, kBlack, 4, true);
  }
  // The header slides in from the left as the time runs down: 24 at 3090 frames left, 424 from
  // 3070 on, where the minimum holds it.
  const auto headerX = static_cast<float>(std::min(424, 424 - 20 * (t.modeFramesLeft - 3070)));
  DrawImage(device, 1585, Vec2(headerX, 68.0f));
  DrawNumber(device, t.modeFramesLeft / 100, Vec2(1182.0f, 70.0f));
}

void DrawSelectScreen(plat::gfx::Device& device) {
  const TitleScene& t = g_TitleScene;
  const bool side0 = TakesPartInSelect(0);
  const bool side1 = TakesPartInSelect(1);
  const int chooser = SongChooser();
  const bool characters = t.selectStep == kSelectStepCharacters;
  // The four pieces of a step's backdrop have consecutive image numbers, in the order of
  // kQuarters.
  const int firstQuarter = characters ? 1480 : 1491;
  for (int k = 0; k < 4; ++k) DrawImage(device, firstQuarter + k, Vec2(kQuarters[k][0], kQuarters[k][1]));
  // The count falls as frames pass, where the mode select passes a rising one.
  DrawSideStaves(device, 500000 - t.stateFrames);
  if (characters) {
    DrawCharacterStep(device, side0, side1);
  } else {
    DrawSongList(device, chooser);
  }
  if (t.nameEntryOpen == 0) DrawNumber(device, SelectSecondsLeft(t.selectStep, t.stepMs), Vec2(1175.0f, 85.0f));
  const int explain = characters ? 1 : (g_GameMode == kModeFree ? 5 : 4);
  DrawScrollingBar(device, g_ExplainTexts[explain], 512.0f, 1024.0f, 1025);
  // Drawn after the list, the timer and the scrolling bar, so the roulette's darkening covers them
  // as well.
  if (!characters) DrawSongStepOverlay(device, chooser);
  // The step's header slides in over 20 frames: for characters from −452 through 0 at frame 10 to
  // 452.
  const float p = std::min(1.0f, static_cast<float>(t.stateFrames) / 20.0f);
  if (characters) {
    DrawImage(device, 1488, Vec2(p * 904.0f - 452.0f, 68.0f));
  } else {
    DrawImage(device, 1501, Vec2(p * 848.0f - 424.0f, 68.0f));
  }
  for (int side = 0; side < 2; ++side) {
    if (TakesPartInSelect(side) && g_SidePlayRecords[side].entryDone == 0) g_NetSession.DrawPrompt(device, side);
  }
  if (characters && t.nameEntryOpen != 0) RunNameEntry(device);
  // Comes last so that the fade also covers the prompts and the name entry.
  DrawSelectFade(device);
}

void DrawSelectCharacterPanel(plat::gfx::Device& device, int32_t character, const Vec2& position, uint32_t colour,
                              int side, bool decided) {
  DrawImage(device, 1485, position, Vec2(1.0f, 1.0f), colour);
  // The band runs from the side's outer screen edge to 105 pixels short of the panel's centre: for
  // side 0 at x = 348 it covers 0 to 243, and the name is placed at 121.5.
  const RectF band = side == 0 ? RectF{0.0f, position.y - 32.0f, position.x - 105.0f, position.y + 32.0f}
                               : RectF{position.x + 105.0f, position.y - 32.0f, 1280.0f, position.y + 32.0f};
  VQMLineDrawSquareFill(&device, band, colour, false);
  if (character >= 0 && character < kCharacterCount) {
    DrawText(&device, 19, g_CharacterNames[character], Vec2((band.left + band.right) / 2.0f, position.y),
             Vec2(0.8f, 0.8f), kNoFit, false, kWhite, 4, true);
  }
  // The arrows invite a choice, so a decided side has none. They move apart with the beat, the
  // lower one mirrored.
  if (decided) return;
  const float a = BeatPulse(16.0f);
  DrawImage(device, 1484, Vec2(position.x, position.y - 128.0f - a), Vec2(1.0f, 1.0f), colour);
  DrawImage(device, 1484, Vec2(position.x, position.y + 128.0f + a), Vec2(1.0f, -1.0f), colour);
}

void DrawSongPanel(plat::gfx::Device& device, int32_t song, const Vec2& position, const Vec2* scale, uint32_t colour) {
  const Vec2 s = scale != nullptr ? *scale : Vec2(1.0f, 1.0f);
  const int32_t row = GetSongForStage(kModeVersus, song);
  DrawImage(device, 1495, position, s, colour);
  // The cue table and the timing table have separate lengths, so each is checked on its own; a row
  // outside one leaves just its texts blank.
  const bool inTables = row >= 0 && row < kBgmCueCount;
  char16_t tempo[16] = u"";
  if (row >= 0 && row < kSongTimingRows) {
    char text[16];
    // The cast drops the fraction: a tempo of 128.5 is shown as 128.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(g_SongTimingTable[row].bpm));
    WidenAscii(text, tempo, 16);
  }
  const char16_t* labels[3] = {u"SONG TITLE", u"ARTIST", u"BPM"};
  const char16_t* values[3] = {inTables ? g_BgmCueTable[row].title : u"", inTables ? g_BgmCueTable[row].label : u"",
                               tempo};
  const Vec2 textScale(0.42f * s.x, 0.65f * s.y);
  for (int k = 0; k < 3; ++k) {
    // The three lines lie 32 pixels apart around the panel's centre, and the spacing shrinks with
    // the panel: 16 at half scale.
    const float y = position.y + static_cast<float>(k - 1) * 32.0f * s.y;
    // A table entry may hold a null text, which is drawn as an empty one.
    const char16_t* value = values[k] != nullptr ? values[k] : u"";
    // Titles of rows 30 to 39 are drawn wider, 0.6 in place of 0.42; their artist and tempo keep
    // the common scale.
    const Vec2 valueScale = k == 0 && row >= 30 && row <= 39 ? Vec2(0.6f * s.x, 0.65f * s.y) : textScale;
    DrawText(&device, 18, labels[k], Vec2(position.x - 220.0f * s.x, y), textScale, kNoFit, false, colour, 3, true);
    DrawText(&device, 18, u">>", Vec2(position.x - 80.0f * s.x, y), textScale, kNoFit, false, colour, 3, true);
    DrawText(&device, 18, value, Vec2(position.x - 36.0f * s.x, y), valueScale, kNoFit, false, colour, 3, true);
  }
}
