// The profile screens; see profile_screens.h.
//
//   one-player profile   RunStageTransition, DrawCharacterPanel, DrawStageCaption
//   versus profiles      RunVersusProfiles, PrepareProfileStats, DrawVersusProfile
#include "game/profile_screens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/format.h"
#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "game/game_links.h"
#include "game/game_setup.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "game/select_pieces.h"
#include "game/shared_drawing.h"
#include "netclient/live_task.h"
#include "netclient/player_data_block.h"

// Runs two screens that share one pattern: once per frame a step function advances a small state
// machine and moves the panels, then a draw function paints the block if the step returned true.
// Both go from a zeroed global block through entrance, hold and exit to plain black. StepTail then
// clears the block and calls EnterReadyCountdown, which moves the play state on. Entrances compute
// positions from the frame count, while the exits add to the positions stored in the block. The
// versus screen also needs g_ProfileStats filled before its first drawing, which its start state
// does.
ProfileScreen g_ProfileScreen;
VersusProfiles g_VersusProfiles;
ProfileStats g_ProfileStats[2];

const char16_t* const g_StageNames[kStageNames] = {
    u"ビートタウン", u"ウィンドグラス", u"シャクネツサバク",     u"サイレントフォレスト", u"ドロドロケイブ",
    u"マリンランド", u"アイスワールド", u"スターリーマウンテン", u"インナースペース",     u"ビートタワー",
};

// The last number is a line slot 30 pixels high, not an array index. MAX COMBO in slot 4 is drawn
// 34 + 4 * 30 = 154 pixels below the panel's position, and slot 3 leaves a gap above it. The
// member pointers let DrawVersusProfile print the whole table with one loop.
const ProfileStatRow g_ProfileStatRows[kProfileStatRows] = {
    {u"BATTLE", &ProfileStats::battles, 0},           {u"WIN", &ProfileStats::wins, 1},
    {u"MAX WINNING", &ProfileStats::maxWinStreak, 2}, {u"MAX COMBO", &ProfileStats::maxStreak, 4},
    {u"MAX DELETED", &ProfileStats::bestErase, 5},
};

namespace {

// kStart has to stay 0: StepTail clears the block with Screen{}, and that zero is what makes the
// screen begin again on its next run.
enum : int32_t { kStart = 0, kEntrance = 1, kHold = 2, kExit = 3, kBlack = 4, kHandOver = 5 };

constexpr int32_t kExitFrames = 15;
constexpr int32_t kBlackFrames = 90;

const Vec2 kNoFit(0.0f, 0.0f);
// Positions of the four background pictures: top left, top right, bottom left, bottom right. The
// image numbers added to k follow the same order.
constexpr float kQuarters[4][2] = {{512, 256}, {1152, 256}, {512, 640}, {1152, 640}};

uint32_t White() { return MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f); }
uint32_t Black(float alpha) { return MakeColorHsva(0.0f, 0.0f, 0.0f, alpha); }

void DrawImage(plat::gfx::Device& device, int image, const Vec2& at, const Vec2& scale, uint32_t colour) {
  Vec2 size;
  GetImageSize(&size, image);
  DrawSprite(&device, ImageTexture(image), size, at, scale, colour, false, false);
}

void FillScreen(plat::gfx::Device& device, float alpha) {
  VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f}, Black(alpha), false);
}

bool PressedAbc(const ButtonRecord& b) {
  return b.entries[kButton1].pressed != 0 || b.entries[kButton2].pressed != 0 || b.entries[kButton3].pressed != 0;
}

// The hold's end: the music stops and the exit's sounds play.
void LeaveHold() {
  StopBgm();
  // StartJingle raises the flag when it picks a rare jingle, and sound 48 is left out in that
  // case. Clearing it here limits the effect to one hold.
  if (g_RareJingle == 0) PlaySe(48);
  g_RareJingle = 0;
  PlaySe(16);
}

// A press before frame 60 is dropped, not remembered. Pressing at frame 59 does nothing, and a new
// press at frame 60 or later ends the hold. Without one it ends at frame 660.
bool HoldEnds(int32_t frames, bool pressed) {
  return (frames >= kProfileHoldMinFrames && pressed) || frames >= kProfileHoldMaxFrames;
}

// ---------------------------------------------------------------------------------
// One-player profile
// ---------------------------------------------------------------------------------

void PlaceEntrance(ProfileScreen& s) {
  // The squared t makes the panels speed up as they come in. The left one runs from -4360 to 640
  // and the right one from 5640 to 640; at frame 30, t is 0.5 and the left panel is at 1250 - 4360
  // = -3110.
  const float t = std::min(static_cast<float>(s.frames) / 60.0f, 1.0f);
  s.panelPos[0][0] = 5000.0f * t * t - 4360.0f;
  s.panelPos[1][0] = 5640.0f - 5000.0f * t * t;
  for (int c = 0; c < 3; ++c) {
    // The three captions start 5 frames apart. Until its turn `since` is negative, u clamps to 0
    // and the caption waits off screen near -640. After 15 frames of its own it creeps on by 0.05
    // a frame: at frame 60 caption 1 has since 55, so it stands at 736 + 40 * 0.05 = 738.
    const int32_t since = s.frames - 5 * c;
    const float u = std::clamp(static_cast<float>(since) / 15.0f, 0.0f, 1.0f);
    float x = 1370.0f * u * u - 640.0f + 6.0f * static_cast<float>(c);
    if (since >= 15) x += static_cast<float>(since - 15) * 0.05f;
    s.captionPos[c][0] = x;
  }
}

// The tail both screens share once their panels move out: the exit's last frame, the
// black frames, then the hand-over to the ready count with the screen cleared (`s` is
// the screen's global). False when nothing is to be drawn this frame.
template <typename Screen>
bool StepTail(Screen& s) {
  switch (s.state) {
    case kExit:
      // The frame that switches to kBlack still returns true, so it is already drawn under the
      // full black cover. The fade therefore goes from 14/15 straight to 1.
      if (s.frames >= kExitFrames) {
        s.frames = 0;
        s.state = kBlack;
      }
      return true;
    case kBlack:
      // Frames 1 to 89 draw black. The 90th and the hand-over frame after it return false and draw
      // nothing from this screen.
      if (s.frames < kBlackFrames) return true;
      s.frames = 0;
      s.state = kHandOver;
      return false;
    case kHandOver:
      // `s` refers to the global block, so this also zeroes the positions and counters. The false
      // below keeps the caller from drawing the cleared block.
      s = Screen{};
      EnterReadyCountdown();
      return false;
    default: return false;
  }
}

// False when nothing is to be drawn this frame.
bool StepStageTransition(ProfileScreen& s) {
  switch (s.state) {
    case kStart:
      // PlaceEntrance writes x alone, so the y values set here must last until the block is
      // cleared.
      s.panelPos[0][1] = 158.0f;
      s.panelPos[1][1] = 564.0f;
      s.captionPos[0][1] = 300.0f;
      s.captionPos[1][1] = 360.0f;
      s.captionPos[2][1] = 420.0f;
      PlaySe(36);
      PlaySe(37);
      // The caller has already counted this frame, so `frames` is 1 here. Setting it to 0 lets the
      // entrance be placed and drawn from t = 0 in this same call.
      s.frames = 0;
      s.state = kEntrance;
      PlaceEntrance(s);
      return true;
    case kEntrance:
      // The frame that ends the entrance places the panels at its end point, so the hold
      // settles them at once.
      PlaceEntrance(s);
      // From frame 60 the state is kHold with `frames` at 0 before drawing, so this frame is
      // painted with the hold's cover at full white.
      if (s.frames >= 60) {
        PlaySe(20);
        s.frames = 0;
        s.state = kHold;
      }
      return true;
    case kHold: {
      // The entrance leaves both panels at 640, so the first hold frame takes the left one to 606
      // and the right one to 673. The limits then keep them there although 0.12 is still added or
      // subtracted.
      s.panelPos[0][0] = std::min(s.panelPos[0][0] + 0.12f, 606.0f);
      s.panelPos[1][0] = std::max(s.panelPos[1][0] - 0.12f, 673.0f);
      for (auto& caption : s.captionPos) caption[0] += 0.12f;
      // The range check comes before the index into g_SideButtons. With no valid human side
      // nothing counts as pressed, and the hold runs to its maximum.
      const bool pressed = g_HumanSide >= 0 && g_HumanSide <= 1 && PressedAbc(g_SideButtons[g_HumanSide]);
      if (HoldEnds(s.frames, pressed)) {
        s.frames = 0;
        s.state = kExit;
        LeaveHold();
      }
      return true;
    }
    case kExit:
      // The panels cross over as they leave: 15 exit frames move them 1200 pixels, the left one
      // from 606 to 1806 and the right one from 673 to -527. In kBlack the positions stay as they
      // are, since that state goes through the default branch.
      s.panelPos[0][0] += 80.0f;
      s.panelPos[1][0] -= 80.0f;
      for (auto& caption : s.captionPos) caption[0] += 80.0f;
      return StepTail(s);
    default: return StepTail(s);
  }
}

void DrawStageTransition(plat::gfx::Device& device, const ProfileScreen& s) {
  const int32_t skin = StageSkin();
  for (int k = 0; k < 4; ++k) {
    // Image numbers advance by 5 per skin, of which four are used here. Skin 2 gives 1523 to 1526.
    DrawImage(device, 1513 + 5 * skin + k, Vec2(kQuarters[k][0], kQuarters[k][1]), Vec2(1.0f, 1.0f), White());
  }
  // totalFrames keeps running across state changes, so this argument falls by one a frame without
  // jumping back when `frames` is reset.
  DrawSideStaves(device, 500000 - s.totalFrames);
  for (int f = 0; f < 2; ++f) {
    DrawCharacterPanel(device, g_PlayFields[f].characterId, Vec2(s.panelPos[f][0], s.panelPos[f][1]), Vec2(1.0f, 1.0f),
                       White());
  }
  // The order matters: the bands cover the panels, the white strip lies inside the black band, and
  // the black caption text at y 360 needs the white behind it.
  VQMLineDrawSquareFill(&device, RectF{0.0f, 299.0f, 1280.0f, 423.0f}, Black(1.0f), false);
  VQMLineDrawSquareFill(&device, RectF{0.0f, 331.0f, 1280.0f, 394.0f}, White(), false);
  // The clamp keeps the name lookup inside the table: a skin below 0 takes the first name, one
  // above 9 the last. Of the three caption positions, number 1 is used.
  DrawStageCaption(device, u"NEXT STAGE", g_StageNames[std::clamp(skin, 0, kStageNames - 1)],
                   Vec2(s.captionPos[1][0], s.captionPos[1][1]), nullptr, Black(1.0f));
  // Twelve pictures at a 64 pixel pitch span 768 pixels, enough for the height of 720. The right
  // column is the same picture mirrored by a negative x scale.
  for (int i = 0; i < 12; ++i) {
    const float y = 64.0f * static_cast<float>(i) + 32.0f;
    DrawImage(device, 356, Vec2(16.0f, y), Vec2(1.0f, 1.0f), White());
    DrawImage(device, 356, Vec2(1264.0f, y), Vec2(-1.0f, 1.0f), White());
  }
  // Falls from 1 to 0 over a state's first 30 frames. The entrance uses it to lift a black cover,
  // the hold to fade out a white flash.
  const float in = 1.0f - std::min(static_cast<float>(s.frames) / 30.0f, 1.0f);
  switch (s.state) {
    case kEntrance: FillScreen(device, in); break;
    case kHold:
      VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 1280.0f, 720.0f}, MakeColorHsva(0.0f, 0.0f, 1.0f, in), false);
      break;
    case kExit: FillScreen(device, static_cast<float>(s.frames) / kExitFrames); break;
    case kBlack: FillScreen(device, 1.0f); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------
// Versus profiles
// ---------------------------------------------------------------------------------

void PlaceVersusEntrance(VersusProfiles& s) {
  // The slide takes 15 frames, left from -320 to 320 and right from 1600 to 960, and then both
  // creep inward by 0.02 a frame. The last placed frame is 29, with a drift of 0.28, and the hold
  // leaves the panels at 320.28 and 959.72.
  const float t = std::min(static_cast<float>(s.frames) / 15.0f, 1.0f);
  const float drift = s.frames >= 15 ? 0.02f * static_cast<float>(s.frames - 15) : 0.0f;
  s.panelPos[0][0] = 640.0f * t * t - 320.0f + drift;
  s.panelPos[1][0] = 1600.0f - 640.0f * t * t - drift;
}

bool StepVersusProfiles(VersusProfiles& s) {
  switch (s.state) {
    case kStart:
      s.panelPos[0][1] = 390.0f;
      s.panelPos[1][1] = 390.0f;
      PlaySe(36);
      PlaySe(37);
      // Has to run before the true below, because the drawing in this same frame reads
      // g_ProfileStats. The figures are a snapshot: later changes to the data blocks do not reach
      // the screen.
      PrepareProfileStats();
      s.frames = 0;
      s.state = kEntrance;
      PlaceVersusEntrance(s);
      return true;
    case kEntrance:
      if (s.frames < 30) {
        PlaceVersusEntrance(s);
      } else {
        s.frames = 0;
        s.state = kHold;
      }
      return true;
    case kHold:
      // Uses g_AllButtons, so ending the hold does not depend on g_HumanSide as it does on the
      // one-player screen.
      if (HoldEnds(s.frames, PressedAbc(g_AllButtons))) {
        s.frames = 0;
        s.state = kExit;
        LeaveHold();
      }
      return true;
    case kExit:
      s.panelPos[0][0] -= 80.0f;
      s.panelPos[1][0] += 80.0f;
      return StepTail(s);
    default: return StepTail(s);
  }
}

void DrawVersusScreen(plat::gfx::Device& device, VersusProfiles& s) {
  for (int k = 0; k < 4; ++k) {
    DrawImage(device, 1438 + k, Vec2(kQuarters[k][0], kQuarters[k][1]), Vec2(1.0f, 1.0f), White());
  }
  // Wrapping at 64, the pitch of the column pictures, hides the jump: after 62 comes 0, and the
  // picture that stood at y 2 is followed by one at y 0. The loop goes on while a picture's top
  // edge, y - 32, is above the bottom of the screen.
  s.edgeScroll = std::fmod(s.edgeScroll + 2.0f, 64.0f);
  for (float y = -std::trunc(s.edgeScroll); y - 32.0f < 720.0f; y += 64.0f) {
    DrawImage(device, 1487, Vec2(590.0f, y), Vec2(1.0f, 1.0f), White());
    DrawImage(device, 1487, Vec2(690.0f, y), Vec2(-1.0f, 1.0f), White());
    DrawImage(device, 1487, Vec2(50.0f, y), Vec2(-1.0f, 1.0f), White());
    DrawImage(device, 1487, Vec2(1230.0f, y), Vec2(1.0f, 1.0f), White());
  }
  // Drawn after the edge pictures, so the bars hide the parts that reach into them. The profiles
  // come later still and lie on top.
  VQMLineDrawSquareFill(&device, RectF{590.0f, 0.0f, 690.0f, 720.0f}, Black(1.0f), false);
  VQMLineDrawSquareFill(&device, RectF{0.0f, 0.0f, 50.0f, 720.0f}, Black(1.0f), false);
  VQMLineDrawSquareFill(&device, RectF{1230.0f, 0.0f, 1280.0f, 720.0f}, Black(1.0f), false);
  for (int side = 0; side < 2; ++side) {
    DrawVersusProfile(device, side, Vec2(s.panelPos[side][0], s.panelPos[side][1]), Vec2(1.0f, 1.0f), White());
  }
  switch (s.state) {
    case kEntrance: FillScreen(device, 1.0f - std::min(static_cast<float>(s.frames) / 15.0f, 1.0f)); break;
    case kExit: FillScreen(device, static_cast<float>(s.frames) / kExitFrames); break;
    case kBlack: FillScreen(device, 1.0f); break;
    default: break;
  }
}

// The card's player name when the side plays with a card, else its character's name.
void VersusName(int32_t side, char16_t (&name)[32]) {
  GAMEBRIMO_CLiveTask* live = GetGameLinks().liveTask;
  GAMEBRIMO_CZOPManager* manager = live != nullptr ? live->GetZOPManager(side) : nullptr;
  if (manager != nullptr && GetGameData().players[side].hasCard != 0) {
    WidenCardText(manager->card.player_name, sizeof manager->card.player_name, name, 32);
  } else {
    // The character index is checked before the table lookup; outside the range the name is empty.
    // At most 31 units are copied so the terminator always fits: a text of 40 units is cut to 31
    // and ended at index 31.
    const int32_t c = g_SidePlayRecords[side].characterId;
    const char16_t* text = c >= 0 && c < kCharacterCount ? g_CharacterNames[c] : u"";
    const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(text), 31);
    std::copy_n(text, n, name);
    name[n] = u'\0';
  }
  TrimWideSpaces(name);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Entry points and drawing pieces
// ---------------------------------------------------------------------------------

void RunStageTransition(plat::gfx::Device& device) {
  ProfileScreen& s = g_ProfileScreen;
  // Counting comes before the step, so the first frame after a state change sees `frames` at 1.
  ++s.frames;
  ++s.totalFrames;
  if (StepStageTransition(s)) DrawStageTransition(device, s);
}

void DrawCharacterPanel(plat::gfx::Device& device, int32_t character, const Vec2& position, const Vec2& scale,
                        uint32_t colour) {
  // Offsets are multiplied by the scale, so the panel grows around its position. At scale 1 and x
  // 606 the name is placed at x 190. A character outside the range gets no name text.
  const float x = position.x, y = position.y, sx = scale.x, sy = scale.y;
  DrawImage(device, 1435, position, Vec2(0.875f * sx, sy), colour);
  if (character >= 0 && character < kCharacterCount) {
    DrawText(&device, 19, g_CharacterNames[character], Vec2(x - 416.0f * sx, y - 94.0f * sy),
             Vec2(0.6f * sx, 0.6f * sy), kNoFit, false, colour, 3, true);
  }
  Vec2 portrait(x - 290.0f * sx, y + 32.0f * sy);
  // Picture 21 needs a shift of 12 pixels right and down; unlike the other offsets it does not
  // follow the scale.
  if (character == 21) portrait = Vec2(portrait.x + 12.0f, portrait.y + 12.0f);
  DrawCharacterPortrait(device, character, 1, portrait, Vec2(2.0f * sx, 2.0f * sy), colour, false);
  DrawCharacterProfile(device, character, Vec2(x - 156.0f * sx, y), scale, colour);
}

void DrawStageCaption(plat::gfx::Device& device, const char16_t* text, const char16_t* name, const Vec2& position,
                      const Vec2* scale, uint32_t colour) {
  // A given scale multiplies the narrow default width of 0.7, while the null case uses 0.7 by 1.
  // The offsets of the three texts are fixed: with x at 738 they go to 288, 578 and 680.
  const Vec2 s = scale != nullptr ? Vec2(0.7f * scale->x, scale->y) : Vec2(0.7f, 1.0f);
  const float y = position.y;
  DrawText(&device, 18, text, Vec2(position.x - 450.0f, y), s, kNoFit, false, colour, 3, true);
  if (name == nullptr) return;
  DrawText(&device, 18, u">>", Vec2(position.x - 160.0f, y), s, kNoFit, false, colour, 3, true);
  DrawText(&device, 18, name, Vec2(position.x - 58.0f, y), s, kNoFit, false, colour, 3, true);
}

void RunVersusProfiles(plat::gfx::Device& device) {
  VersusProfiles& s = g_VersusProfiles;
  ++s.frames;
  ++s.totalFrames;
  if (StepVersusProfiles(s)) DrawVersusScreen(device, s);
}

void PrepareProfileStats() {
  for (int p = 0; p < 2; ++p) {
    const PlayerDataBlock& block = g_PlayerDataBlocks[p];
    ProfileStats& stats = g_ProfileStats[p];
    stats = ProfileStats{};
    // Battles are not read as one counter but added up from wins and losses: 7 and 5 give 12. The
    // cast widens the first operand, so the sum is made in 64 bits.
    stats.battles = static_cast<int64_t>(block.GetValue(kCounterMatchWins)) + block.GetValue(kCounterMatchLosses);
    stats.wins = block.GetValue(kCounterMatchWins);
    stats.maxWinStreak = block.GetValue(kCounterBestWinStreak);
    stats.maxStreak = block.GetValue(kCounterBestDropStreak);
    stats.bestErase = block.GetValue(kCounterMostErased);
  }
}

void DrawVersusProfile(plat::gfx::Device& device, int32_t side, const Vec2& position, const Vec2& scale,
                       uint32_t colour) {
  // `side` indexes several two-element arrays below, so other values must stop here.
  if (side < 0 || side > 1) return;
  const float x = position.x, y = position.y, sx = scale.x, sy = scale.y;
  DrawImage(device, 1442, position, scale, colour);
  DrawText(&device, 19, side == 0 ? u"1P Profile" : u"2P Profile", Vec2(x, y - 310.0f), Vec2(0.65f * sx, 0.65f * sy),
           kNoFit, false, colour, 4, true);
  char16_t name[32];
  VersusName(side, name);
  DrawText(&device, 19, name, Vec2(x, y - 222.0f), Vec2(0.72f * sx, 0.72f * sy), kNoFit, false, colour, 4, true);
  // Checked from kModeUltra down, and the first cleared one ends the loop. A side that cleared
  // both kModeUltra and kModeTenStage shows picture 1445 alone. Subtracting kModeFiveStage turns
  // the mode into an index counted from that mode.
  static constexpr int kCertificates[3][2] = {{kModeUltra, 1445}, {kModeTenStage, 1444}, {kModeFiveStage, 1443}};
  for (const auto& [mode, image] : kCertificates) {
    if (!g_PlayerDataBlocks[side].IsRunCleared(mode - kModeFiveStage)) continue;
    DrawImage(device, image, Vec2(side == 0 ? x - 160.0f : x + 160.0f, y - 200.0f), Vec2(1.0f, 1.0f), White());
    break;
  }
  // A negative x scale mirrors the second side's portrait.
  const float flip = side == 1 ? -1.0f : 1.0f;
  DrawCharacterPortrait(device, g_SidePlayRecords[side].characterId, 5, Vec2(x, y - 76.0f),
                        Vec2(2.0f * sx * flip, 2.0f * sy), colour, false);
  for (const ProfileStatRow& row : g_ProfileStatRows) {
    // With the panel at y 390, slot 0 lands at 424 and slot 5 at 574.
    const float rowY = y + 34.0f + 30.0f * static_cast<float>(row.line);
    DrawText(&device, 19, row.label, Vec2(x - 202.0f, rowY), Vec2(0.6f * sx, 0.6f * sy), kNoFit, false, colour, 3, true);
    char text[128];
    // int64_t is not long long on all platforms, so the cast is what makes the argument match
    // %lld.
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(g_ProfileStats[side].*row.value));
    char16_t wide[128];
    WidenAscii(text, wide, 128);
    DrawText(&device, 19, wide, Vec2(x + 202.0f, rowY), Vec2(0.6f * sx, 0.6f * sy), kNoFit, false, colour, 5, true);
  }
}
