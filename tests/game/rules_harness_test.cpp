// The rules inside the whole program: a song started with PlayBgm at 120 BPM (music 10),
// a drop pressed on the board's Button 1 on a beat, and the Korvasel it earns, on the
// frames the song's clock gives. The frame of play runs from the play scene's update
// in phase 7, play state 7; the beat clock is stepped at the end of each frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/beat_clock.h"
#include "engine/sound.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/rules/triplet.h"
#include "tests/support/frame_harness.h"
#include "tests/support/rules_fixture.h"

namespace {

bool HasCue(const harness::FrameRecord& record, int32_t n) {
  return std::find(record.cues.begin(), record.cues.end(), harness::Cue{CueEvent::Effect, n}) != record.cues.end();
}

TEST(RulesInTheProgram, APerfectDropAndItsKorvaselOnTheBeat) {
  harness::Options options;
  harness::FrameHarness h;
  ASSERT_TRUE(h.Boot(options)) << h.Error();
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 400));

  rules::ResetRules(11);
  PlayField& field = g_PlayFields[0];
  rules::SetBoard(field, {"00...."});
  rules::SetNextPiece(field, 0, 1, 2);
  g_GamePhase = kPhasePlay;
  PlayBgm(10);
  ASSERT_DOUBLE_EQ(g_SongTimingTable[10].bpm, 120.0);

  // The clock each frame's update sees: the snapshot taken at the end of the frame before.
  std::map<int, BeatClock> seen;
  auto step = [&] {
    seen[h.Frame()] = g_BeatClockSnapshot;
    h.RunFrames(1);
  };
  // Into the first beat, with the piece in control.
  while (g_BeatClockSnapshot.beatIndex < 1 || field.triplet.tripletState != kTripletControl) {
    step();
    ASSERT_LT(seen.size(), 200u);
  }
  // The next beat is (960 − tick) / 32 frames away at 32 ticks a frame.
  const BeatClock now = g_BeatClockSnapshot;
  const int press = h.Frame() + (kTicksPerBeat - now.tick + 31) / 32;
  ASSERT_GE(press, h.Frame() + 2);
  h.Tap(0, harness::Switch::Push1, press);
  while (h.Frame() <= press + 1) step();

  const BeatClock atPress = seen[press];
  ASSERT_TRUE(atPress.tick < 32 || atPress.tick > 927) << atPress.tick;  // within a frame of the beat
  EXPECT_EQ(field.korvaselLevel, 20);
  EXPECT_TRUE(HasCue(h.At(press), 7));
  EXPECT_TRUE(HasCue(h.At(press), 33));
  EXPECT_TRUE(HasCue(h.At(press), 50));
  EXPECT_EQ(field.cells[0][2].occupied, 1);  // landed the frame after

  // The count of beats starts at the landing: 0 up to half a beat, else −1; the Korvasel
  // fires on the frame that sees the fourth new beat after that (the fifth after −1).
  const BeatClock atLanding = seen[press + 1];
  int beatsToWait = atLanding.tick <= 480 ? 4 : 5;
  int32_t bar = atLanding.bar, beat = atLanding.beatInBar;
  int expectedFire = -1;
  while (expectedFire < 0) {
    step();
    ASSERT_LT(h.Frame(), press + 400);
    const BeatClock& c = seen[h.Frame() - 1];
    if (c.bar != bar || c.beatInBar != beat) {
      bar = c.bar;
      beat = c.beatInBar;
      if (--beatsToWait == 0) expectedFire = h.Frame() - 1;
    }
  }
  // About four beats of 30 frames after the press.
  EXPECT_GE(expectedFire - press, 119);
  EXPECT_LE(expectedFire - press, 151);
  const harness::FrameRecord& fire = h.At(expectedFire);
  for (int32_t n : {18, 19, 20, 21}) EXPECT_TRUE(HasCue(fire, n)) << n;
  EXPECT_TRUE(HasCue(fire, 45) || HasCue(fire, 46) || HasCue(fire, 47));
  EXPECT_FALSE(HasCue(h.At(expectedFire - 1), 18));
  EXPECT_EQ(field.fieldState, kFieldKorvasel);
  // 9 rows × 2000 for the perfect drop, 300 × 1.5 for the three jewels.
  EXPECT_EQ(field.score + field.scorePending, 18000 + 450);
  // The three jewels left the board on the Korvasel's first frame.
  EXPECT_EQ(rules::BoardText(field).substr(9 * 7), "..1...\n...2..\n");
}

}  // namespace
