// The stage introduction, the ready count-down and the continue; see ready_intro.h.
//
// Index:
//   the stage introduction
//   the ready count-down
//   the continue
#include "game/ready_intro.h"

#include <algorithm>
#include <cstdio>

#include "cabinet/credit_task.h"
#include "cabinet/operator_settings.h"
#include "engine/buttons.h"
#include "engine/font.h"
#include "engine/game_data.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "game/rules/chain.h"
#include "game/character_anim.h"
#include "game/end_screens.h"
#include "game/game_links.h"
#include "game/game_reset.h"
#include "game/game_setup.h"
#include "game/join_in.h"
#include "game/rules/korvasel_effects.h"
#include "game/phase.h"
#include "game/play_drawing.h"
#include "game/play_state.h"
#include "game/round_end.h"
#include "game/round_end_show.h"
#include "game/run_tallies.h"
#include "game/shared_drawing.h"
#include "game/title_scene.h"
#include "game/tutorial.h"

// Runs three play states, one call per frame each: jewels flying past before a stage, the
// count-down that starts the play, and the continue screen. Each keeps its progress in a global
// block and leaves by writing g_PlayState. The introduction and the continue count frames, while
// the count-down adds up milliseconds. When a continue is accepted, the side's run is saved, the
// game data reset and the run restored, and the field is then rebuilt from the restored record.
ReadyBlock g_ReadyBlock;
// Set to 1 when StartJingle picks one of the two rare jingles. The profile screens read it at the
// end of their hold and put it back to 0.
uint8_t g_RareJingle = 0;

namespace {

constexpr RectF kWholePicture{0.0f, 0.0f, 1280.0f, 720.0f};

void DrawBlack(plat::gfx::Device& device, float alpha) {
  // Callers pass unclamped ramps: nothing is drawn at or below 0, and values above 1 count as full
  // black.
  if (alpha <= 0.0f) return;
  VQMLineDrawSquareFill(&device, kWholePicture, MakeColorHsva(0.0f, 0.0f, 0.0f, std::min(alpha, 1.0f)), false);
}

}  // namespace

// =================================================================================
// The stage introduction
// =================================================================================

namespace {

enum : int32_t { kIntroStart = 0, kIntroWait = 1, kIntroFly = 2, kIntroDone = 3 };
constexpr int32_t kIntroWaitFrames = 30;
constexpr int32_t kIntroFlyFrames = 50;
constexpr int32_t kJingle = 47;
constexpr int32_t kRareJingleA = 48;  // songs 11..25, one in eight
constexpr int32_t kRareJingleB = 49;  // songs 26..29, one in eight

struct JewelGroup {
  float w, h, speed;
};
// Larger jewels move faster, which makes them look nearer. The third number is the distance
// covered per frame.
constexpr JewelGroup kIntroGroups[6] = {{8, 8, 8},    {16, 16, 14}, {32, 32, 22},
                                        {64, 64, 30}, {96, 96, 40}, {128, 128, 60}};

// Every jewel flies the same way, starting 800 pixels behind the picture.
void LaunchIntroJewels(IntroBlock& intro) {
  intro.introAngle = static_cast<float>(RandomInt(360));
  // The trig tables are indexed in tenths of a degree. An angle of 200 gives the index from 2000
  // for the flight, and (200 + 180) % 360 * 10 = 200 for the opposite direction.
  const int32_t a = static_cast<int32_t>(intro.introAngle) * 10 % kTrigSteps;
  const int32_t back = (static_cast<int32_t>(intro.introAngle) + 180) % 360 * 10;
  for (int i = 0; i < kIntroJewels; ++i) {
    // Blocks of 32 jewels share a size. Jewels 0 to 31 are the smallest, and from 160 on they stay
    // in the last group because of the limit of 5.
    const JewelGroup& g = kIntroGroups[std::min(i / 32, 5)];
    IntroJewel& j = intro.jewels[i];
    j.vx = g_CosTable[a] * g.speed;
    j.vy = g_SinTable[a] * g.speed;
    // A random spot in the picture, moved 800 pixels against the flight direction, so that the
    // jewels come into view from that side.
    j.x = static_cast<float>(RandomInt(1280)) + g_CosTable[back] * 800.0f;
    j.y = static_cast<float>(RandomInt(720)) + g_SinTable[back] * 800.0f;
    j.w = g.w;
    j.h = g.h;
    j.colour = RandomInt(5);
    // About one jewel in ten looks like an obstacle and, drawn separately, about three in ten take
    // the other look; one jewel can have both.
    j.asObstacle = RandomInt(100) < 10 ? 1 : 0;
    j.altLook = RandomInt(100) < 30 ? 1 : 0;
  }
}

void StartJingle() {
  const int32_t song = GetSongForStage(g_GameMode, g_StageIndex);
  int32_t jingle = kJingle;
  if (song >= 11 && song <= 25 && RandomInt(8) == 0) {
    jingle = kRareJingleA;
    g_RareJingle = 1;
  } else if (song >= 26 && song <= 29 && RandomInt(8) == 0) {
    jingle = kRareJingleB;
    g_RareJingle = 1;
  } else if (song < 11 || song > 29) {
    // Songs 11 to 29 that miss the one-in-eight draw leave the flag as it is. They rely on
    // LeaveHold having cleared it after an earlier rare jingle.
    g_RareJingle = 0;
  }
  PlayBgm(jingle);
}

void DrawIntroJewels(plat::gfx::Device& device, const IntroBlock& intro) {
  for (const IntroJewel& j : intro.jewels) {
    JewelStyle style{};
    style.obstacle = j.asObstacle;
    style.korvasel = j.altLook;
    DrawJewel(device, 0, j.colour, Vec2(j.x, j.y), Vec2(j.w, j.h), 1.0f, style);
  }
  const int32_t f = intro.introFrames;
  // Covers the first frames with 0, 0.25, 0.5 and 0.75, and then nothing until the closing fade.
  // That one runs from 0 at frame 40 to 0.9 at frame 49, the last frame drawn.
  if (f < 4) DrawBlack(device, static_cast<float>(f) * 0.25f);
  if (f >= 40) DrawBlack(device, static_cast<float>(f - 40) / 10.0f);
}

void FlyIntroJewels(IntroBlock& intro) {
  for (IntroJewel& j : intro.jewels) {
    j.x += j.vx;
    j.y += j.vy;
  }
}

}  // namespace

void RunStageIntro(plat::gfx::Device& device) {
  IntroBlock& intro = g_PlayBlock.intro;
  ++intro.introFrames;
  switch (intro.introState) {
    case kIntroStart:
      LaunchIntroJewels(intro);
      // The call has already counted this frame, so the wait starts again from 0. Nothing is drawn
      // here or during the 30 frames of waiting.
      intro.introFrames = 0;
      intro.introState = kIntroWait;
      return;
    case kIntroWait:
      if (intro.introFrames < kIntroWaitFrames) return;
      // Started together with the first drawn frame, so sound and picture begin at once.
      StartJingle();
      intro.introFrames = 0;
      intro.introState = kIntroFly;
      DrawIntroJewels(device, intro);
      return;
    case kIntroFly:
      FlyIntroJewels(intro);
      if (intro.introFrames >= kIntroFlyFrames) {
        intro.introFrames = 0;
        intro.introState = kIntroDone;
        return;
      }
      DrawIntroJewels(device, intro);
      return;
    default:
      // introNextState is read here and not set, so whoever starts the introduction must fill it
      // in. introState is not rewound either and has to be back at kIntroStart before the next
      // introduction.
      g_PlayState = intro.introNextState;
      g_PlayStateFrames = 0;
      return;
  }
}

// =================================================================================
// The ready count-down
// =================================================================================

namespace {

constexpr float kJewelHuesByKind[5] = {300.0f, 180.0f, 60.0f, 120.0f, 0.0f};
constexpr int32_t kSeReadyCall = 23;
constexpr int32_t kSeCountTick = 22;
constexpr int32_t kSeGoFirst = 31;
constexpr int32_t kSeGoSecond = 33;
constexpr float kFadeInMs = 500.0f;

// The particles burst from round the centre of the picture.
void SetUpParticles(ReadyBlock& ready) {
  for (ReadyParticle& p : ready.particles) {
    p.active = 1;
    p.kind = RandomInt(5);
    p.hue = kJewelHuesByKind[std::clamp(p.kind, 0, 4)];
    p.scaleX = p.scaleY = 1.0f;
    // The same angle serves for the offset and the velocity, so the particles fly straight
    // outwards. They start up to 99 pixels from the centre, with a speed from 0.5 to 0.999.
    const float r = static_cast<float>(RandomInt(100));
    const int32_t theta = RandomInt(kTrigSteps);
    p.x = 640.0f + r * g_CosTable[theta];
    p.y = 360.0f + r * g_SinTable[theta];
    const float v = static_cast<float>(RandomInt(500) + 500);
    p.vx = v * g_CosTable[theta] / 1000.0f;
    p.vy = v * g_SinTable[theta] / 1000.0f;
    // Tenths of a degree turned into degrees.
    p.angle = static_cast<float>(RandomInt(kTrigSteps)) / 10.0f;
    int32_t q = RandomInt(kTrigSteps) - 1800;
    // Wrapping a negative q upwards keeps the spin from being negative.
    if (q < 0) q += kTrigSteps;
    p.spin = static_cast<float>(q) / 1000.0f / 10.0f;
  }
}

void DrawReadyLayers(plat::gfx::Device& device) {
  DrawPlaySceneBackdrop(device);
  DrawReadyCountdown(device);
  DrawStageBanner(device);
}

void PlayTickOnce(ReadyBlock& ready, int index, float afterMs) {
  // The time condition stays true once it has been met, so the flag is what limits each tick to
  // one play. The comparison is strict, so tick 0 needs some time to have passed.
  if (ready.ticksPlayed[index] == 0 && ready.readyMs > afterMs) {
    ready.ticksPlayed[index] = 1;
    PlaySe(kSeCountTick);
  }
}

// The count-down is over: the music and the play start.
void StartPlay() {
  // Also clears the block the caller's `ready` refers to, so the caller must not count on its
  // earlier contents after this.
  g_ReadyBlock = ReadyBlock{};
  PlayBgm(GetSongForStage(g_GameMode, g_StageIndex));
  for (int32_t side = 0; side < 2; ++side) {
    ClearBeatLane(side);
    ClearPressRecord(g_PlayFields[side]);
  }
  for (int32_t side = 0; side < 2; ++side) ResetBeatLane(side);
  for (int32_t f = 0; f < 2; ++f) {
    PlayField& field = g_PlayFields[f];
    SetFieldState(field, kFieldControl);
    field.animTrigger = 1;
    SetAnimState(field, kAnimPlaying);
  }
  // The stopwatch was reset when the count-down began and starts here, so the play time leaves the
  // count-down out.
  g_Stopwatches[kStopwatchPlay].Start();
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStatePlay;
  // The tutorial belongs to the first stage of the five-stage mode and starts after the fields
  // have been put into play.
  if (g_GameMode == kModeFiveStage && g_StageIndex == 0) StartTutorial(g_HumanSide);
}

}  // namespace

void EnterReadyCountdown() {
  // The profile screens come here after their black frames. Clearing the block drops whatever an
  // earlier count-down left, and the music stays off until StartPlay.
  g_ReadyBlock = ReadyBlock{};
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStateReady;
  StopBgm();
}

void RunReadyCountdown(plat::gfx::Device& device) {
  ReadyBlock& ready = g_ReadyBlock;
  // Adding elapsed time instead of frames keeps the count-down's length the same when the frame
  // rate varies.
  ready.readyMs += g_FrameTime.deltaMs;
  switch (ready.readyState) {
    case kReadyStart:
      // The clearing must come before SetUpParticles, or it would wipe the new particles. The
      // layers are first drawn in the next call.
      ready = ReadyBlock{};
      SetUpParticles(ready);
      g_Stopwatches[kStopwatchPlay].Reset();
      PlaySe(kSeReadyCall);
      ClearBeatLane(0);
      ClearBeatLane(1);
      ready.readyState = kReadyFadeIn;
      ready.readyMs = 0.0f;
      break;
    case kReadyFadeIn:
      DrawReadyLayers(device);
      // The black lifts in the first 500 ms of a state that lasts 1000: at 250 ms the cover is at
      // 0.5.
      DrawBlack(device, std::clamp((kFadeInMs - ready.readyMs) / kFadeInMs, 0.0f, 1.0f));
      if (ready.readyMs > 1000.0f) {
        ready.readyState = kReadyCountdown;
        ready.readyMs = 0.0f;
      }
      break;
    case kReadyCountdown:
      DrawReadyLayers(device);
      // The ticks fall just after 0, 1000 and 2000 ms. Past 3000 ms the go sounds play, and the
      // time is set back to 0, so any overshoot is dropped.
      PlayTickOnce(ready, 0, 0.0f);
      PlayTickOnce(ready, 1, 1000.0f);
      PlayTickOnce(ready, 2, 2000.0f);
      if (ready.readyMs > 3000.0f) {
        PlaySe(kSeGoFirst);
        PlaySe(kSeGoSecond);
        PlaySe(kSeGoSecond);
        ready.readyMs = 0.0f;
        ready.readyState = kReadyGo;
      }
      break;
    case kReadyGo:
      DrawReadyLayers(device);
      if (ready.readyMs > 1000.0f) StartPlay();
      break;
    default: break;
  }
  if (g_GameMode == kModeAttractDemo) DrawStartPrompt(device);
}

// =================================================================================
// The continue
// =================================================================================

namespace {

constexpr int32_t kCountdownStartsAfter = 100;  // frames of the screen before it counts
constexpr int32_t kOffCountdownLimit = 1150;    // continues off: over at once
constexpr int32_t kCutShortBelow = 1000;
constexpr int32_t kSeDecided = 42;
constexpr int32_t kSeTick = 22;
constexpr int32_t kStartPendingFlag = 0x10000;

ContinueBlock& Continue() { return g_PlayBlock.continueBlock; }

bool ContinuesOff() {
  // Two separate settings switch continues off: the continue setting at 1, or the coin setting in
  // event mode.
  return g_OperatorSettings.words[kSetContinuePlay] == 1 || g_OperatorSettings.words[kSetCoinSetting] == kCoinEventMode;
}

void EnterGameOver() {
  g_GameOver = GameOverRecord{};
  StopBgm();
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStateGameOver;
}

bool AnyContinueButton(int32_t side) {
  // A side outside 0 and 1 has no button record, so it counts as not pressed.
  if (side < 0 || side > 1) return false;
  const ButtonRecord& b = g_SideButtons[side];
  return b.entries[kButton1].pressed != 0 || b.entries[kButton2].pressed != 0 || b.entries[kButton3].pressed != 0 ||
         b.entries[kButton4].pressed != 0;
}

// How many stages of the record ConfirmContinue adds up for the score; modes not named here use
// the record's full length.
int32_t ContinueStageCount() {
  if (g_GameMode == kModeFiveStage) return 5;
  if (g_GameMode == kModeFree) return FreeModeStages();
  return kRecordStages;
}

// The stage starts again for the side that paid: its booked stages start from zero.
void ConfirmContinue(int32_t side) {
  SidePlayRecord& r = g_SidePlayRecords[side];
  // Takes the array by reference, so its real length is known and the whole array is filled.
  auto clear = [](auto& array) { std::fill(std::begin(array), std::end(array), 0); };
  clear(r.stageScore);
  clear(r.chainBonus);
  clear(r.streakBonus);
  clear(r.extraBonus);
  clear(r.rawScore);
  clear(r.maxChain);
  clear(r.totalErased);
  clear(r.maxDropStreak);
  clear(r.perfectCount);
  clear(r.goodCount);
  clear(r.missCount);
  clear(r.bestErase);
  // The round results are cleared for both sides, unlike the stage arrays above, which belong to
  // the paying side.
  for (int s = 0; s < 2; ++s) {
    clear(g_SidePlayRecords[s].roundBestErase);
    clear(g_SidePlayRecords[s].roundResult);
  }
  ++r.continues;
  ++g_StageContinues;
  // The count and the character are copied into the record before the reset, because they are read
  // back from the record afterwards.
  r.stageContinues = g_StageContinues;
  r.characterId = g_PlayFields[side].characterId;

  // These three calls must keep their order: the reset stands between saving and restoring, so
  // what the carry holds survives it.
  SaveRunCarry(side);
  ResetGameData(kResetBetweenStages);
  RestoreRunCarry(side);

  PlayField& field = g_PlayFields[side];
  const SidePlayRecord& kept = g_SidePlayRecords[side];
  // The field is filled from the restored record, since its values from before the reset can no
  // longer be relied on.
  field.score = SumStageScores(kept, ContinueStageCount());
  field.colourLevel = kept.colourLevel;
  field.characterId = kept.characterId;
  g_StageIndex = kept.stagesReached;
  g_StageContinues = kept.stageContinues;
  PlaySe(kSeDecided);
  g_GamePhase = kPhasePlay;
  g_PlayState = kPlayStateSetup;

  CountPlayCredit();
  CountContinue();
  // A failed write keeps the last saved file whole; the counters stay counted in memory
  // and go out with the next save.
  SaveSettingsFile();
}

void DrawContinueText(plat::gfx::Device& device, const char* text, int font, const Vec2& at, float scale,
                      uint32_t colour) {
  char16_t wide[64];
  WidenAscii(text, wide, 64);
  DrawText(&device, font, wide, at, Vec2(scale, scale), Vec2(0.0f, 0.0f), false, colour, 4, false);
}

}  // namespace

void StartContinue() {
  ContinueBlock& c = Continue();
  // The side is fixed here, and RunContinue uses this stored value when it checks for a continue.
  c.continueCountdown = kContinueCountdownStart;
  c.continueSide = g_HumanSide;
  c.continueFrames = 0;
  g_PlayStateFrames = 0;
  g_PlayState = kPlayStateContinue;
}

int ContinueCreditHook() {
  // With the continue screen up, the count goes back to its full length and 1 is returned.
  // Otherwise nothing changes and the result is 0.
  if (!IsContinueScreenShown()) return 0;
  Continue().continueCountdown = kContinueCountdownStart;
  return 1;
}

void RunContinue(plat::gfx::Device& device) {
  ContinueBlock& c = Continue();
  // The count stands still for the first 99 frames and first drops on frame 100, when the fade
  // from black is over.
  if (++c.continueFrames >= kCountdownStartsAfter) --c.continueCountdown;
  const int32_t side = std::clamp(c.continueSide, 0, 1);
  // Tested before the time-out, so a continue accepted on the last frame still counts. It returns
  // at once because the reset may have changed the block behind `c`.
  if (TryContinue(side) != 0) {
    ConfirmContinue(side);
    return;
  }
  // The count may reach 0 and still be shown; it ends below that. With continues off the limit is
  // already 1150.
  if (c.continueCountdown < 0 || (ContinuesOff() && c.continueCountdown <= kOffCountdownLimit)) {
    EnterGameOver();
    return;
  }
  if (AnyContinueButton(side) && c.continueCountdown < kCutShortBelow) {
    // Drops the count to the start of the current digit: 850 becomes 800, and the next frame's 799
    // shows 7. Holding off until below 1000 means the opening 10 cannot be cut short.
    c.continueCountdown -= c.continueCountdown % 100;
  }
  DrawContinuePrompt(device);
  if (c.continueFrames < kCountdownStartsAfter) {
    DrawBlack(device, 1.0f - static_cast<float>(c.continueFrames) / kCountdownStartsAfter);
  }
}

void DrawContinuePrompt(plat::gfx::Device& device) {
  ContinueBlock& c = Continue();
  const uint32_t white = MakeColorHsva(0.0f, 0.0f, 1.0f, 1.0f);
  // The background's four quarters: their table rows carry no size, so each is placed
  // by the size of its picture.
  struct Quarter {
    int image;
    float x, y, w, h;
  };
  static constexpr Quarter kQuarters[4] = {{1606, 512, 256, 1024, 512},
                                           {1607, 1152, 256, 256, 512},
                                           {1608, 512, 640, 1024, 256},
                                           {1609, 1152, 640, 256, 256}};
  for (const Quarter& q : kQuarters) {
    DrawSprite(&device, ImageTexture(q.image), Vec2(q.w, q.h), Vec2(q.x, q.y), Vec2(1.0f, 1.0f), white, false, false);
  }

  char text[64];
  std::snprintf(text, sizeof text, "%dP CONTINUE?", g_HumanSide + 1);
  char16_t wide[64];
  WidenAscii(text, wide, 64);
  DrawTextShadow(&device, 19, wide, Vec2(400.0f, 250.0f), Vec2(1.2f, 1.2f), Vec2(0.0f, 0.0f), Vec2(2.0f, 2.0f), false,
                 MakeColorHsva(31.0f, 1.0f, 1.0f, 1.0f), MakeColorHsva(0.0f, 0.0f, 0.0f, 0.8f), 4, false);

  const int32_t side = std::clamp(c.continueSide, 0, 1);
  const GameData& data = GetGameData();
  const GAME_CCreditTask* credit = GetGameLinks().creditTask;
  const int32_t human = std::clamp(g_HumanSide, 0, 1);
  if (data.players[human].state == kSlotPlaying && (data.flags & kStartPendingFlag) == 0) {
    // Without a credit task this is false and the coins count as 0, so the text asks for the full
    // price.
    const bool canContinue = credit != nullptr && credit->CanContinue(side);
    if (!canContinue && g_OperatorSettings.words[kSetCoinSetting] != kCoinFreePlay) {
      const int32_t coins = credit != nullptr ? credit->GetCoins(side) : 0;
      // Shows what is still missing: a price of 3 with 1 coin in gives INSERT 2 COINS TO CONTINUE.
      std::snprintf(text, sizeof text, "INSERT %d COINS TO CONTINUE", GetCoinsPerContinue() - coins);
    } else {
      std::snprintf(text, sizeof text, "PRESS START TO CONTINUE");
    }
    DrawContinueText(device, text, 18, Vec2(640.0f, 620.0f), 0.8f, MakeColorHsva(240.0f, 1.0f, 1.0f, 1.0f));
  }

  DrawCharacterPortrait(device, g_SidePlayRecords[human].characterId, 8, Vec2(400.0f, 450.0f), Vec2(2.0f, 2.0f), white,
                        false);

  // One digit lasts 100 counts: 999 shows 9 and 99 shows 0. Counts of 1100 and more are shown as
  // 10.
  int32_t digit = c.continueCountdown / 100;
  if (digit >= 11) {
    digit = 10;
    c.lastDigit = 10;
  } else if (digit == 10) {
    c.lastDigit = 10;
  } else if (digit < c.lastDigit) {
    PlaySe(kSeTick);
    c.lastDigit = digit;
  }
  std::snprintf(text, sizeof text, "%d", digit);
  DrawContinueText(device, text, 12, Vec2(848.0f, 400.0f), 1.0f, white);
}
