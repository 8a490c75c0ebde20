// The thrown attack in whole frames of a versus round on the frame harness (update and
// drawing on the null device): at the top attack level five projectiles fly on paths of
// N steps (N = 2 F, F three quarters of a beat in frames), and whatever the tempo the
// attack reaches the defender once, on the frame the first projectile steps into the
// defender's box.
//
// The frames are worked by hand from the round's layout: the characters stand at x 373
// and 903, the thrower pushed 4 px back by its launch, so the path runs 534 px and its
// points lie 534 / N apart. The first point within the box's 40 px is point k, the
// first with (N - k) x 534 / N <= 40; past 415 BPM (N 12 and below) no point before the
// path's end at the defender's centre is within it, and the last step crosses the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/beat_clock.h"
#include "game/character_anim.h"
#include "game/effects_pool.h"
#include "game/play_state.h"
#include "tests/game/play_fixture.h"

namespace {

constexpr int32_t kAttackArrivesSound = 49;

// A projectile's delayed start (0 to 4 frames), read after the launch frame's own update
// counted one of them down (a delay of 0 is cleared by it). Point k is reached on frame
// launch + delay + k - 1.
int32_t StartDelay(const EffectRecord& e) { return e.delayOn != 0 ? e.delayLeft + 1 : 0; }

TEST(ThrownAttack, TheTopLevelAttackReachesTheDefenderOnceAtAnyTempo) {
  struct Case {
    double bpm;
    int side;   // the thrower
    int32_t n;  // path steps
    int32_t k;  // the step that enters the defender's box
  } cases[] = {
      {120.0, 0, 46, 43}, {270.0, 1, 20, 19}, {400.0, 0, 14, 13},
      {450.0, 0, 12, 12}, {2000.0, 1, 2, 2},  {6000.0, 0, 1, 1},
  };
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h));
  gametest::StartGame(kModeVersus, 0);
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhasePlay && g_PlayState == kPlayStatePlay; }, 3000));

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM from side " << c.side);
    PlayField& attacker = g_PlayFields[c.side];
    PlayField& defender = g_PlayFields[1 - c.side];
    // The song's tempo from here on, no obstacles waiting on either side (the last
    // case's would cancel this attack), and an attack of 12 at the top level as a
    // finished clear leaves it: the character charges, then throws.
    StartBeatClockWithRow(g_BeatClock.songRow, SongTiming{c.bpm, 0.0, 0.0, 4, 1, {1000000}});
    attacker.attack.incomingObstacles = 0;
    defender.attack.incomingObstacles = 0;
    defender.attack.pendingAttack = 0;
    attacker.attack.pendingAttack = 12;
    attacker.attackAnimLevel = 5;
    SetAnimState(attacker, kAnimCharging);
    ASSERT_TRUE(h.RunUntil([&] { return SceneOf(attacker).effects.count > 0; }, 40));
    const int launch = h.Frame() - 1;

    int32_t delay = 4;  // the shortest
    for (const EffectRecord& e : SceneOf(attacker).effects.slots) {
      if (e.active == 0) continue;
      if (e.motionMode == kMotionPath) {
        EXPECT_EQ(e.pathCount, c.n);
      }
      delay = std::min(delay, StartDelay(e));
    }
    ASSERT_EQ(SceneOf(attacker).effects.count, 5);

    std::vector<std::pair<int, int32_t>> arrivals;  // frame, obstacles
    bool hurt = false;
    if (defender.attack.incomingObstacles > 0) {
      arrivals.emplace_back(launch, defender.attack.incomingObstacles);
      hurt = SceneOf(defender).character.hurtOn != 0;
    }
    for (int i = 0; i < 200 && SceneOf(attacker).effects.count > 0; ++i) {
      const int32_t before = defender.attack.incomingObstacles;
      h.RunFrames(1);
      if (defender.attack.incomingObstacles > before) {  // a landing's drop takes them away
        arrivals.emplace_back(h.Frame() - 1, defender.attack.incomingObstacles - before);
        hurt = hurt || SceneOf(defender).character.hurtOn != 0;
      }
    }
    EXPECT_EQ(SceneOf(attacker).effects.count, 0) << "every projectile burst and faded";
    const std::vector<std::pair<int, int32_t>> once = {{launch + delay + c.k - 1, 12}};
    EXPECT_EQ(arrivals, once) << "the whole attack, once, on the frame the first projectile enters the box";
    EXPECT_EQ(attacker.attack.pendingAttack, 0);
    EXPECT_TRUE(hurt);
    int sounds = 0;
    for (int f = launch; f < h.Frame(); ++f) {
      sounds += static_cast<int>(
          std::count(h.At(f).cues.begin(), h.At(f).cues.end(), harness::Cue{CueEvent::Effect, kAttackArrivesSound}));
    }
    EXPECT_EQ(sounds, 5) << "every projectile reaches the defender";

    // The thrower plays on once its pool is empty.
    ASSERT_TRUE(h.RunUntil([&] { return SceneOf(attacker).character.animState == kAnimPlaying; }, 5));
    ASSERT_EQ(g_PlayState, kPlayStatePlay);
  }
}

}  // namespace
