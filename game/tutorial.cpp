// The tutorial; see tutorial.h.
//
// Index:
//   the record, the timings and the texts
//   queries and reports
//   the praise bursts
//   the driver
//   drawing: the panel, its text and controls, the extra frames
#include "game/tutorial.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "engine/beat_clock.h"
#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "game/play_drawing.h"
#include "game/rules/play_field.h"
#include "game/play_state.h"
#include "game/shared_drawing.h"
#include "game/rules/triplet.h"

// =================================================================================
// The record, the timings and the texts
// =================================================================================

TutorialRecord g_Tutorial;

// The row number is the step number, so a row must stay in line with g_TutorialTexts and with the
// step numbers tested in StepAsksFor, StepGoalMet and the drawing. Inserting a step means moving
// all of them.
const TutorialStepTiming g_TutorialStepTimings[kTutorialSteps] = {
    {12, 45, 10, 15, 360},  {12, 45, 10, 15, 600}, {12, 45, 10, 15, 360}, {12, 90, 10, 15, 600},
    {12, 90, 10, 15, 600},  {12, 90, 10, 15, 600}, {12, 45, 10, 15, 600}, {12, 45, 10, 15, 360},
    {12, 600, 10, 15, 900}, {12, 45, 10, 15, 480}, {12, 45, 10, 15, 360},
};

namespace {

// Wide spaces are ideographic spaces (U+3000), written as escapes so that they show.
constexpr TutorialTextSegment kStep0Text[] = {
    {u"ようこそルモドロップへ！", 1, 0.0f, 0},
    {u"ココで\u3000ゲームのルールを\u3000説明します", 0, 0.0f, 1},
    {u"(STARTをおすとスキップできます)", 0, 0.0f, 3},
};
constexpr TutorialTextSegment kStep1Text[] = {
    {u"こいつらは", 0, 0.0f, 0},
    {u"ビ", 1, 300.0f, 0},
    {u"ー", 1, 180.0f, 0},
    {u"ト", 1, 60.0f, 0},
    {u"ン", 1, 120.0f, 0},
    {u"！", 1, 0.0f, 0},
    {u"こいつらを", 0, 0.0f, 3},
    {u"\u3000相手より\u3000", 1, 0.0f, 3},
    {u"はやく", 0, 0.0f, 3},
    {u"たくさん消し\u3000勝利をゲットする！", 0, 0.0f, 4},
    {u"とてもシンプルな\u3000ゲームです", 0, 0.0f, 5},
};
constexpr TutorialTextSegment kStep2Text[] = {
    {u"【まずはビートンを動かそう！】", 0, 0.0f, 2},
};
constexpr TutorialTextSegment kStep3Text[] = {
    {u"レバーを", 0, 0.0f, 0},
    {u"  ←→  ", 0, 0.0f, 0},
    {u"に動かそう", 0, 0.0f, 0},
};
// Each new line puts the pen back at the left edge, so the leading wide spaces are what indents
// the second and third lines.
constexpr TutorialTextSegment kStep4Text[] = {
    {u"Ｂボタン＝左回転 ", 1, 120.0f, 0},
    {u"\u3000\u3000\u3000Ｃボタン＝右回転", 1, 0.0f, 1},
    {u"\u3000\u3000\u3000\u3000\u3000\u3000\u3000\u3000押してみよう！", 0, 0.0f, 2},
};
constexpr TutorialTextSegment kStep5Text[] = {
    {u"ビートに合わせて\u3000Ａボタンで落下！", 0, 0.0f, 0},
    {u"\u3000\u3000\u3000\u3000タイミングのヒントは", 0, 0.0f, 1},
    {u"\u3000⇒", 1, 0.0f, 1},
};
constexpr TutorialTextSegment kStep6Text[] = {
    {u"体でビートを覚えよう！", 1, 0.0f, 0},
    {u"青いエリア", 1, 180.0f, 2},
    {u"に バーがあれば成功！", 0, 0.0f, 2},
    {u"黒いエリアでは失敗だよ！", 0, 0.0f, 3},
};
constexpr TutorialTextSegment kStep7Text[] = {
    {u"【大事なテクニック！】", 0, 0.0f, 2},
};
constexpr TutorialTextSegment kStep8Text[] = {
    {u"同じ色が\u3000３つ並ぶと", 0, 0.0f, 0},
    {u"ツナギタイム", 1, 0.0f, 1},
    {u"が発生！", 0, 0.0f, 1},
    {u"この時に\u3000ドンドンつなげて", 0, 0.0f, 2},
    {u"スコアアップを\u3000狙っていこう！", 0, 0.0f, 3},
};
constexpr TutorialTextSegment kStep9Text[] = {
    {u"ヒヨコバトルでは\u3000勝っても負けても", 0, 0.0f, 2},
    {u"５ステージあそべるから\u3000安心しよう！", 0, 0.0f, 3},
};
constexpr TutorialTextSegment kStep10Text[] = {
    {u"では\u3000グッドラック！", 0, 0.0f, 2},
};

}  // namespace

// Indexed by step, like the timings. The spans just point at the arrays above, which live as long
// as the program, so no text is copied.
const std::span<const TutorialTextSegment> g_TutorialTexts[kTutorialSteps] = {
    kStep0Text, kStep1Text, kStep2Text, kStep3Text, kStep4Text,  kStep5Text,
    kStep6Text, kStep7Text, kStep8Text, kStep9Text, kStep10Text,
};

namespace {

constexpr int32_t kSePraise = 42;
constexpr int kPanelImage = 1614;
constexpr int kArrowImage = 1615;
constexpr int kLeverImage = 1616;          // centred; 1617 tilted left, 1618 tilted right
constexpr int kButtonUpImage = 1619;       // A, B, C
constexpr int kButtonPressedImage = 1622;  // A, B, C
constexpr int kPraiseImage = 365;          // 60 frames
constexpr int kTextFont = 19;
constexpr float kPanelScale = 1.2f;

bool ValidSide(int32_t side) { return side >= 0 && side < kPlayFieldSlots; }

// The lesson belongs to the first stage of the five-stage run; the driver ends it when
// the play drawing sees anything else, and until then the queries already answer as if
// it had ended.
bool LessonRuns() { return g_Tutorial.active != 0 && g_GameMode == kModeFiveStage && g_StageIndex == 0; }

// A control stays locked while the step is below the one that teaches it, and for the taught side
// alone. As soon as LessonRuns fails, every lock opens, even before the driver has ended the
// lesson.
bool LocksBelow(int32_t side, int32_t step) {
  return LessonRuns() && side == g_Tutorial.side && g_Tutorial.step < step;
}

// The clamp keeps any step number, such as kTutorialOver, inside the table, so callers need no
// check of their own.
const TutorialStepTiming& Timing(int32_t step) {
  return g_TutorialStepTimings[std::clamp(step, 0, kTutorialSteps - 1)];
}

// Falls back to field 0 for a side outside the slots, so the reference is valid whatever side the
// lesson was started with.
PlayField& TaughtField() { return g_PlayFields[ValidSide(g_Tutorial.side) ? g_Tutorial.side : 0]; }

}  // namespace

// =================================================================================
// Queries and reports
// =================================================================================

bool IsTutorialGuiding() { return LessonRuns() && g_Tutorial.step != kTutorialOver; }
// The thresholds of these three queries match the steps in StepAsksFor: during step 3 the piece
// can be moved, while turning waits for step 4 and dropping for step 5.
bool IsTutorialMoveLocked(int32_t side) { return LocksBelow(side, 3); }
bool IsTutorialRotateLocked(int32_t side) { return LocksBelow(side, 4); }
bool IsTutorialDropLocked(int32_t side) { return LocksBelow(side, 5); }

// Replacing the whole record first keeps seen actions and running bursts of an earlier lesson out
// of this one; side and active must therefore be set after it.
void StartTutorial(int32_t side) {
  g_Tutorial = TutorialRecord{};
  g_Tutorial.side = side;
  g_Tutorial.active = 1;
}

void SetTutorialStep(int32_t step) {
  // A number outside the range is ignored and the current step goes on. kTutorialOver itself is
  // allowed, as the state after the last step.
  if (step < 0 || step > kTutorialOver) return;
  // actionSeen is not cleared here. That does no harm to the next goal, because no two steps ask
  // for the same action and a report is recorded during its own step alone.
  g_Tutorial.done = 0;
  g_Tutorial.stepFrames = 0;
  g_Tutorial.doneFrames = 0;
  g_Tutorial.step = step;
}

void CompleteTutorialStep() {
  g_Tutorial.done = 1;
  // RunTutorial counts doneFrames during the open step too, so it must restart here for the
  // closing to be timed from the completion.
  g_Tutorial.doneFrames = 0;
}

namespace {

void SpawnTutorialPraise(int32_t action);

// Whether the step asks for the action.
bool StepAsksFor(int32_t step, int32_t action) {
  // Either action of a pair is accepted here, while StepGoalMet wants both. Steps without a case
  // accept no action, so a move made before step 3 cannot fulfil it in advance.
  switch (step) {
    case 3: return action == kTutorialMoveLeft || action == kTutorialMoveRight;
    case 4: return action == kTutorialRotateLeft || action == kTutorialRotateRight;
    case 5: return action == kTutorialDropJudged;
    case 7: return action == kTutorialJewelErased;
    case 8: return action == kTutorialBackToControl;
    default: return false;
  }
}

}  // namespace

// The play code's reports come in here. They still count after the step is done, until AdvanceStep
// moves on, so a late action can still light its burst while the panel closes.
void TutorialNotifyAction(int32_t action, int32_t side) {
  if (!LessonRuns() || side != g_Tutorial.side) return;
  // The range test comes first because action indexes actionSeen below.
  if (action < 0 || action >= kTutorialActions || !StepAsksFor(g_Tutorial.step, action)) return;
  // The burst belongs to the first time an action is seen; repeating it changes nothing.
  if (g_Tutorial.actionSeen[action] == 0) SpawnTutorialPraise(action);
  g_Tutorial.actionSeen[action] = 1;
}

// =================================================================================
// The praise bursts
// =================================================================================

namespace {

// Each burst lights the control that was used, as the panel shows it.
constexpr float kPraiseOffsets[5][2] = {
    {-102.0f, 21.0f}, {-102.0f, 21.0f}, {43.0f, 30.0f}, {111.0f, 30.0f}, {-25.0f, 30.0f}};

void SpawnTutorialPraise(int32_t action) {
  // Stops at the last action that has a row in kPraiseOffsets; the actions of steps 7 and 8 use no
  // control of the panel.
  if (action < 0 || action > kTutorialDropJudged) return;
  TutorialPraise* slot = std::find_if(std::begin(g_Tutorial.praise), std::end(g_Tutorial.praise),
                                      [](const TutorialPraise& p) { return p.active == 0; });
  // With every slot busy the burst and its sound are dropped, but the caller still marks the
  // action as seen, so the goal does not depend on a free slot.
  if (slot == std::end(g_Tutorial.praise)) return;
  const FieldBox& box = TaughtField().boardBox;
  slot->active = 1;
  slot->frames = 0;
  // The offsets are pixels from the panel's centre at its full scale of 1.2. Button B is drawn at
  // (56 - 20) x 1.2 = 43.2, hence the 43 for a left turn. A change to the panel's layout or scale
  // needs new offsets, and the base point must stay the same as in PanelPosition.
  slot->x = (box.left + box.right) * 0.5f + kPraiseOffsets[action][0];
  slot->y = (box.top + box.bottom) * 0.4f + kPraiseOffsets[action][1];
  slot->angle = static_cast<float>(RandomInt(360));
  PlaySe(kSePraise);
}

void UpdateTutorialPraise() {
  for (TutorialPraise& p : g_Tutorial.praise) {
    if (p.active == 0) continue;
    if (++p.frames >= kTutorialPraiseFrames) p.active = 0;
  }
}

void DrawTutorialPraise(plat::gfx::Device& device) {
  for (const TutorialPraise& p : g_Tutorial.praise) {
    if (p.active == 0) continue;
    // The age of the burst is also its picture number; the clamp keeps it inside the image
    // sequence.
    const int image = kPraiseImage + std::clamp(p.frames, 0, kTutorialPraiseFrames - 1);
    // Squaring the fade holds the burst bright for longer: halfway through its life the alpha is
    // still 0.75.
    const float fade = static_cast<float>(p.frames) / kTutorialPraiseFrames;
    Vec2 size;
    GetImageSize(&size, image);
    DrawSpriteRotated(&device, ImageTexture(image), size, Vec2(p.x, p.y), p.angle, Vec2(1.5f, 1.5f), Vec2(0.5f, 0.5f),
                      MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f - fade * fade), true, true);
  }
}

}  // namespace

// =================================================================================
// The driver
// =================================================================================

namespace {

// Steps 0, 1, 2, 6 and 9 have no goal and end by their time limit. The paired actions may come in
// any order, and frames apart, because each one leaves its mark in actionSeen.
bool StepGoalMet() {
  const uint8_t* seen = g_Tutorial.actionSeen;
  switch (g_Tutorial.step) {
    case 3: return seen[kTutorialMoveLeft] != 0 && seen[kTutorialMoveRight] != 0;
    case 4: return seen[kTutorialRotateLeft] != 0 && seen[kTutorialRotateRight] != 0;
    case 5: return seen[kTutorialDropJudged] != 0;
    case 7: return seen[kTutorialJewelErased] != 0;
    case 8: return seen[kTutorialBackToControl] != 0;
    case 10: return g_Tutorial.stepFrames >= 360;
    default: return false;
  }
}

// The lesson is over: the piece in play on every field gets normal limits and a fresh timer.
void RestoreNormalLimits() {
  for (PlayField& field : g_PlayFields) {
    field.triplet.dropTimeLimit = DropTimeLimit();
    field.triplet.dropWarnTime = DropWarnTime();
    // The age restarts with the new limit, so the time the piece spent during the lesson does not
    // count against it.
    field.triplet.tripletAge = 0;
  }
}

// The panel grows to full size over its opening, swells by 5 % and 10 % for two frames,
// and once the step is done is squeezed flat before the next step opens.
Vec2 PanelScale() {
  const TutorialRecord& t = g_Tutorial;
  const TutorialStepTiming& timing = Timing(t.step);
  if (t.done == 0) {
    const int32_t o = timing.openFrames;
    // With openFrames 12 the scale is 1.2 at frame 12, 1.26 at 13 and 1.32 at 14, then 1.2 again
    // from frame 15.
    if (t.stepFrames >= o && t.stepFrames <= o + 2) {
      const float swell = 1.0f + 0.05f * static_cast<float>(t.stepFrames - o);
      return Vec2(kPanelScale * swell, kPanelScale * swell);
    }
    // Squaring k makes the panel start slowly: at frame 6 of 12 it has a quarter of its size, 0.3.
    // An opening of no frames goes straight to 1 instead of dividing by zero.
    const float k = o > 0 ? std::min(1.0f, static_cast<float>(t.stepFrames) / static_cast<float>(o)) : 1.0f;
    return Vec2(kPanelScale * k * k, kPanelScale * k * k);
  }
  // Counts back from the end of the step. With closeAfter 45, closeMargin 15 and closeFrames 10
  // the squeeze starts at frame 20 and is flat at 30, and the panel stays flat until the next step
  // at 45.
  const int32_t c = timing.closeAfter - timing.closeMargin - timing.closeFrames;
  if (t.doneFrames < c || timing.closeFrames <= 0) return Vec2(kPanelScale, kPanelScale);
  const float left = 1.0f - static_cast<float>(t.doneFrames - c) / static_cast<float>(timing.closeFrames);
  // Just the height shrinks. The max holds it at 0 through the margin, where left goes below zero.
  return Vec2(kPanelScale, kPanelScale * std::max(0.0f, left));
}

// The factor 0.4 is applied to top + bottom, not to the height: a box from 100 to 600 gives y =
// 280, above its middle at 350.
Vec2 PanelPosition() {
  const FieldBox& box = TaughtField().boardBox;
  return Vec2((box.left + box.right) * 0.5f, (box.top + box.bottom) * 0.4f);
}

// Advances the step; false when nothing more is drawn this frame.
bool AdvanceStep() {
  TutorialRecord& t = g_Tutorial;
  if (t.done == 0) {
    // After the lesson this is reached on every frame: done is 0 and the step no longer changes,
    // so nothing is drawn, although the record stays active.
    if (t.step == kTutorialOver) return false;
    // Running out of time completes the step just as the goal does, so a player who does nothing
    // still gets through the lesson.
    if (t.stepFrames >= Timing(t.step).timeLimit || StepGoalMet()) CompleteTutorialStep();
    return true;
  }
  if (t.doneFrames < Timing(t.step).closeAfter) return true;
  if (t.step == kTutorialSteps - 1) {
    // The last step has closed. Normal limits go back to the pieces before the step becomes
    // kTutorialOver, from which moment IsTutorialGuiding answers false.
    RestoreNormalLimits();
    SetTutorialStep(kTutorialOver);
    return false;
  }
  SetTutorialStep(t.step + 1);
  return true;
}

}  // namespace

// Called once per drawn frame, and it both advances and draws the lesson. The counters go up
// before AdvanceStep tests them, and the drawing follows so that it shows the step just chosen.
void RunTutorial(plat::gfx::Device& device) {
  TutorialRecord& t = g_Tutorial;
  if (t.active == 0) return;
  // g_SideButtons is read for sides 0 and 1 alone, so the side is held below 2 besides being a
  // valid field slot.
  const bool startPressed = ValidSide(t.side) && t.side < 2 && g_SideButtons[t.side].entries[kButtonStart].pressed != 0;
  if (startPressed || g_GameMode != kModeFiveStage || g_StageIndex != 0) {
    // Clearing active is enough to end the lesson: the queries and the reports all go through
    // LessonRuns, which tests it.
    t.active = 0;
    return;
  }
  ++t.stepFrames;
  ++t.doneFrames;
  UpdateTutorialPraise();
  if (!AdvanceStep()) return;
  const PlayField& field = TaughtField();
  // The frames round the board go first, then the panel, then the bursts, which therefore glow on
  // top of the panel's controls.
  if (t.step == 8) DrawTutorialEraseFrame(device, field);
  if (t.step == 5 || t.step == 6) DrawTutorialLaneFrame(device, field);
  DrawTutorialPanel(device, PanelPosition(), PanelScale());
  DrawTutorialPraise(device);
}

// =================================================================================
// Drawing
// =================================================================================

namespace {

const uint32_t kWhite = 0xFFFFFFFFu;

void DrawImageAt(plat::gfx::Device& device, int image, const Vec2& at, const Vec2& scale, uint32_t colour) {
  Vec2 size;
  GetImageSize(&size, image);
  DrawSprite(&device, ImageTexture(image), size, at, scale, colour, false, false);
}

void DrawLabel(plat::gfx::Device& device, const char16_t* text, const Vec2& at, const Vec2& scale) {
  DrawText(&device, kTextFont, text, at, scale, Vec2(0.0f, 0.0f), false, kWhite, 4, true);
}

// The pen runs along each line; both text sizes share the line's base line.
void DrawSegmentedText(plat::gfx::Device& device, std::span<const TutorialTextSegment> segments, const Vec2& start,
                       const Vec2& scale) {
  Vec2 pen = start;
  int32_t line = 0;
  for (const TutorialTextSegment& s : segments) {
    // Line numbers must not fall within a text: a segment with a lower number would simply
    // continue on the current line.
    if (s.line > line) {
      line = s.line;
      pen = Vec2(start.x, start.y + static_cast<float>(line) * 18.0f * scale.y);
    }
    const float size = s.highlighted != 0 ? 0.4f : 0.3f;
    const Vec2 textScale(size * scale.x, size * scale.y);
    const uint32_t colour = s.highlighted != 0 ? MakeColorHsva(s.hue, 1.0f, 1.0f, 1.0f) : kWhite;
    DrawText(&device, kTextFont, s.text, pen, textScale, Vec2(0.0f, 0.0f), false, colour, 6, true);
    Vec2 measured;
    MeasureText(&measured, kTextFont, s.text, textScale);
    // Measured at the same scale as drawn, so the next segment joins on even when the two differ
    // in size.
    pen.x += measured.x;
  }
}

// The lever and the three buttons of steps 3, 4 and 5: what the step teaches is lit and
// shown in use, the rest dimmed.
void DrawPanelControls(plat::gfx::Device& device, const Vec2& p, const Vec2& s) {
  const TutorialRecord& t = g_Tutorial;
  const uint32_t yellow = MakeColorHsva(60.0f, 1.0f, 1.0f, 1.0f);
  const Vec2 labelScale(0.3f * s.x, 0.3f * s.y);
  const float labelY = p.y + 50.0f * s.y;

  const Vec2 lever(p.x - 84.0f * s.x, p.y + 10.0f * s.y);
  // Four phases of 30 frames: upright, tilted left, upright, tilted right, then over again after
  // 120 frames. Frame 100 gives phase 3, tilted right. Other steps keep phase 0, the upright
  // lever.
  const int32_t phase = t.step == 3 ? (t.stepFrames / 30) % 4 : 0;
  const int leverImage = phase == 1 ? kLeverImage + 1 : phase == 3 ? kLeverImage + 2 : kLeverImage;
  DrawImageAt(device, leverImage, lever, s, MakeColorHsva(0.0f, 0.0f, 1.0f, t.step == 3 ? 1.0f : 0.4f));
  DrawLabel(device, u"レバー", Vec2(lever.x, labelY), labelScale);
  if (phase == 1 || phase == 3) DrawImageAt(device, kArrowImage, Vec2(lever.x, lever.y - 32.0f * s.y), s, yellow);

  int pressed = -1;
  // The button is down in the second half of each second, B and C by turns: B at frames 30 to 59,
  // C at 90 to 119, B again from 150.
  if (t.step == 4 && t.stepFrames % 60 >= 30) pressed = 1 + (t.stepFrames / 60) % 2;
  // Follows the beat clock and not stepFrames, so the shown press keeps time with the music the
  // player has to match.
  if (t.step == 5 && g_BeatClockSnapshot.tick <= 479) pressed = 0;
  static constexpr const char16_t* kLabels[3] = {u"A", u"B", u"C"};
  for (int i = 0; i < 3; ++i) {
    // Puts A, B and C at -20, 36 and 92 units from the panel's centre. The praise offsets depend
    // on these places.
    const Vec2 at(p.x + (56.0f * i - 20.0f) * s.x, p.y + 10.0f * s.y);
    const bool taught = (t.step == 4 && i > 0) || (t.step == 5 && i == 0);
    const int image = (i == pressed ? kButtonPressedImage : kButtonUpImage) + i;
    DrawImageAt(device, image, at, s, MakeColorHsva(0.0f, 0.0f, 1.0f, taught ? 1.0f : 0.4f));
    if (i == pressed) DrawImageAt(device, kArrowImage, Vec2(at.x, at.y - 16.0f * s.y), s, yellow);
    DrawLabel(device, kLabels[i], Vec2(at.x, labelY), labelScale);
  }
}

// The four jewel colours side by side, introduced in step 1.
void DrawPanelJewels(plat::gfx::Device& device, const Vec2& p, const Vec2& s) {
  const float pitch = (28.0f * s.x + 2.0f) * s.x;
  const Vec2 size(28.0f * s.x, 28.0f * s.y);
  for (int32_t colour = 0; colour < 4; ++colour) {
    // The first jewel is 1.5 pitches left of the centre and the last 1.5 right of it, which
    // centres the row of four. At scale 1.2 the pitch is 42.72 pixels and a jewel is 33.6 wide.
    const Vec2 at(p.x - pitch * 1.5f + pitch * static_cast<float>(colour), p.y - 17.0f * s.y);
    DrawJewel(device, g_Tutorial.side, colour, at, size, 1.0f, JewelStyle{});
  }
}

// The whole seconds left, at a fixed scale whatever the panel's.
void DrawSecondsLeft(plat::gfx::Device& device, const Vec2& p) {
  // The division rounds down, so a limit of 360 shows 5 from the first counted frame and 0 during
  // the last second. It does not go negative, because AdvanceStep completes the step at its limit
  // and the caller draws the number in open steps alone.
  const int32_t seconds = (Timing(g_Tutorial.step).timeLimit - g_Tutorial.stepFrames) / 60;
  char text[16];
  std::snprintf(text, sizeof text, "%d", seconds);
  char16_t wide[16];
  WidenAscii(text, wide, 16);
  DrawLabel(device, wide, Vec2(p.x + 143.0f, p.y + 68.0f), Vec2(0.3f, 0.3f));
}

// Changes colour every 8 frames: red, cyan, yellow.
uint32_t FrameColour() {
  static constexpr float kHues[3] = {0.0f, 180.0f, 60.0f};
  return MakeColorHsva(kHues[(g_Tutorial.stepFrames / 8) % 3], 1.0f, 1.0f, 1.0f);
}

}  // namespace

void DrawTutorialPanel(plat::gfx::Device& device, const Vec2& p, const Vec2& s) {
  const int32_t step = g_Tutorial.step;
  // Guards the text lookup: kTutorialOver has no text and no panel.
  if (step < 0 || step >= kTutorialSteps) return;
  DrawImageAt(device, kPanelImage, p, s, MakeColorHsva(0.0f, 0.0f, 1.0f, 0.5f));
  DrawSegmentedText(device, g_TutorialTexts[step], Vec2(p.x - 110.0f * s.x, p.y - 36.0f * s.y), s);
  if (step >= 3 && step <= 5) DrawPanelControls(device, p, s);
  if (step == 1) DrawPanelJewels(device, p, s);
  if (g_Tutorial.done == 0) DrawSecondsLeft(device, p);
}

void DrawTutorialEraseFrame(plat::gfx::Device& device, const PlayField& field) {
  if (field.fieldState != kFieldErasePending) return;
  // The bounds start the wrong way round, so the first marked cell sets all four. r1 still at -1
  // after the loops means that no cell was marked.
  int32_t r0 = kBoardRows, r1 = -1, c0 = kBoardColumns, c1 = -1;
  const int32_t rows = UsedRows(field), columns = UsedColumns(field);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      if (field.cells[r][c].erased == 0) continue;
      r0 = std::min(r0, r);
      r1 = std::max(r1, r);
      c0 = std::min(c0, c);
      c1 = std::max(c1, c);
    }
  }
  // An erase pending with no cell marked has nothing to frame.
  if (r1 < 0) return;
  const float cell = field.cellSize;
  const FieldBox& box = field.boardBox;
  // Rows count upwards from the bottom of the box, so the highest row r1 gives the top edge. Half
  // a cell is added on every side: with cells of 40, row 0 and columns 1 to 3, the frame runs from
  // 20 to 180 across and from 60 above the box's bottom to 20 below it.
  const RectF rect{box.left + c0 * cell - cell / 2.0f, box.bottom - (r1 + 1) * cell - cell / 2.0f,
                   box.left + (c1 + 1) * cell + cell / 2.0f, box.bottom - r0 * cell + cell / 2.0f};
  DrawRectOutline(&device, rect, FrameColour(), 3.0f, false);
}

void DrawTutorialLaneFrame(plat::gfx::Device& device, const PlayField& field) {
  const FieldBox& box = field.boardBox;
  const float cx = (box.left + box.right) * 0.5f;
  const float cy = (box.top + box.bottom) * 0.5f;
  // The two positions mirror each other about the board's centre: side 1 gets the strip from 181
  // to 139 left of it, any other side the one from 139 to 181 right of it.
  const float left = field.side == 1 ? cx - 181.0f : cx + 139.0f;
  DrawRectOutline(&device, RectF{left, cy - 252.0f, left + 42.0f, cy + 252.0f}, FrameColour(), 3.0f, false);
}
