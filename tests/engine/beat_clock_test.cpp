// The beat clock on a stepped application clock: position in bar, beat, tick and
// step for known tempos, sixteenth-step events, the lead-in, sections and tail, the
// restart at the song's end, and the snapshot after a stop. The sound system is not
// started here (the clock must run from the music stopwatch without it), except to
// hear the metronome.
#include "engine/beat_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/sound.h"
#include "engine/timers.h"
#include "platform/audio/audio.h"
#include "platform/framework/app_time.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_recording.h"
#include "tools/resgen/resgen.h"

namespace {

SongTiming Row(double bpm, uint32_t beatsPerBar, uint32_t bars) {
  return SongTiming{bpm, 0.0, 0.0, beatsPerBar, 1, {bars, 0, 0, 0, 0, 0}};
}

class BeatClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_BeatClock = {};
    g_BeatClockSnapshot = {};
    SetTime(100.0);
  }
  void TearDown() override {
    StopBgm();
    SetSoundInputs({});
    plat::framework::UseRealTime();
  }

  void SetTime(double t) {
    now_ = t;
    plat::framework::SetManualTime(t);
  }
  // Starts the music stopwatch and the clock at the current time, as PlayBgm does.
  void Start(int32_t n, const SongTiming& row) {
    g_Stopwatches[kStopwatchMusic].Reset();
    g_Stopwatches[kStopwatchMusic].Start();
    start_ = now_;
    StartBeatClockWithRow(n, row);
  }
  // One frame's update at `seconds` after the start.
  const BeatClock& At(double seconds) {
    SetTime(start_ + seconds);
    UpdateBeatClock();
    return g_BeatClockSnapshot;
  }

  double now_ = 0.0;
  double start_ = 0.0;
};

TEST_F(BeatClockTest, StartFillsTheTempoFields) {
  Start(3, SongTiming{150.0, 0.5, 0.25, 3, 2, {4, 6, 99, 0, 0, 0}});
  const BeatClock& c = g_BeatClock;
  EXPECT_EQ(c.clockState, kClockLeadIn);
  EXPECT_EQ(c.running, 1);
  EXPECT_EQ(c.songRow, 3);
  EXPECT_EQ(c.bar, 1);
  EXPECT_EQ(c.beatInBar, 1);
  EXPECT_EQ(c.beatIndex, -1);
  EXPECT_EQ(c.newStep, -1);
  EXPECT_EQ(c.totalBars, 10) << "only the first two sections count";
  EXPECT_EQ(c.ticksPerBar, 2880);
  EXPECT_DOUBLE_EQ(c.secondsPerBeat, 0.4);
  EXPECT_DOUBLE_EQ(c.secondsPerBar, 1.2);
  EXPECT_DOUBLE_EQ(c.secondsPerTick, 0.4 / 960);
  EXPECT_DOUBLE_EQ(c.songLength, 0.25 + 0.5 + 12.0);
}

TEST_F(BeatClockTest, PositionForKnownTempoAndTime) {
  struct Case {
    double bpm;
    uint32_t beatsPerBar;
    double seconds;
    int32_t bar, beatInBar, tick, beatIndex, tickInBar, step;
  };
  const Case cases[] = {
      {120, 4, 1.26, 1, 3, 499, 2, 2419, 10},
      {120, 4, 0.0, 1, 1, 0, 0, 0, 0},
      {120, 4, 2.0, 2, 1, 0, 4, 0, 0},
      {120, 4, 3.99, 2, 4, 940, 7, 3820, 15},
      {95, 4, 61.003, 25, 1, 564, 96, 564, 2},
      {247.996, 1, 10.0, 42, 1, 319, 41, 319, 1},  // one beat per bar: every beat a bar
      {90, 3, 2.5, 2, 1, 720, 3, 720, 3},
  };
  for (const Case& c : cases) {
    Start(0, Row(c.bpm, c.beatsPerBar, 1000));
    const BeatClock& s = At(c.seconds);
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM at " << c.seconds << " s");
    EXPECT_EQ(s.clockState, kClockPlaying);
    EXPECT_EQ(s.bar, c.bar);
    EXPECT_EQ(s.beatInBar, c.beatInBar);
    EXPECT_EQ(s.tick, c.tick);
    EXPECT_EQ(s.beatIndex, c.beatIndex);
    EXPECT_EQ(s.tickInBar, c.tickInBar);
    EXPECT_EQ(s.currentStep, c.step);
  }
}

TEST_F(BeatClockTest, OneBeatPerBarKeepsBeatInBarAtOne) {
  Start(22, g_SongTimingTable[22]);
  for (double t = 0.0; t < 5.0; t += 1.0 / 60) {
    const BeatClock& s = At(t);
    ASSERT_EQ(s.beatInBar, 1) << t;
    ASSERT_EQ(s.bar, s.beatIndex + 1) << t;
  }
}

TEST_F(BeatClockTest, NewStepFlagsOnlyTheFirstFrameOfASixteenth) {
  Start(0, Row(120, 4, 100));  // a sixteenth lasts 0.125 s, 7.5 frames
  At(0.0);
  EXPECT_EQ(g_BeatClockSnapshot.newStep, -1) << "step 0 is the step the clock starts in";
  int flagged = 0;
  for (int frame = 1; frame <= 60; ++frame) {
    const BeatClock& s = At(frame / 60.0);
    if (s.newStep >= 0) {
      ++flagged;
      EXPECT_EQ(s.newStep, s.currentStep);
      EXPECT_EQ(s.stepStarted[s.newStep], 1);
    }
    int set = 0;
    for (uint8_t f : s.stepStarted) set += f;
    EXPECT_EQ(set, s.newStep >= 0 ? 1 : 0);
  }
  EXPECT_EQ(flagged, 8) << "steps 1 to 8 of the first two beats";

  // A frame longer than a sixteenth skips the step in between: step 9 is never flagged.
  At(1.0 + 0.125 * 0 + 0.01);
  const BeatClock& s = At(1.0 + 0.125 * 2 + 0.01);
  EXPECT_EQ(s.newStep, 10);
  EXPECT_EQ(s.stepStarted[9], 0);
}

TEST_F(BeatClockTest, LeadInSectionsAndTail) {
  // 120 BPM, 2 s bars; 1 s lead-in; sections of 2 and 3 bars (the third is not
  // counted); a 0.5 s tail. Length: 0.5 + 1 + 2 × 5 = 11.5 s.
  Start(10, SongTiming{120.0, 1.0, 0.5, 4, 2, {2, 3, 7, 0, 0, 0}});
  const BeatClock& lead = At(0.6);
  EXPECT_EQ(lead.clockState, kClockLeadIn);
  EXPECT_EQ(lead.bar, 1);
  EXPECT_EQ(lead.beatIndex, -1) << "no beat in the lead-in";
  EXPECT_DOUBLE_EQ(lead.songLength, 11.5);
  EXPECT_NEAR(lead.songProgress, 0.6 / 11.5, 1e-12);

  const BeatClock& first = At(1.26);
  EXPECT_EQ(first.clockState, kClockPlaying);
  EXPECT_EQ(first.bar, 1);
  EXPECT_EQ(first.beatIndex, 0);

  const BeatClock& third = At(5.3);  // the first bar of the second section
  EXPECT_EQ(third.bar, 3);
  EXPECT_EQ(third.clockState, kClockPlaying);

  const BeatClock& last = At(10.99);
  EXPECT_EQ(last.bar, 5);
  EXPECT_EQ(last.clockState, kClockPlaying);

  // Past the last bar the clock ends, although the tail has not been played out; the
  // snapshot shows it once and the song starts again (row 10 of the table).
  const BeatClock& ended = At(11.0);
  EXPECT_EQ(ended.clockState, kClockEnded);
  EXPECT_EQ(ended.bar, 6);
  EXPECT_EQ(ended.loopCount, 1);
  EXPECT_EQ(g_BeatClock.clockState, kClockLeadIn);
  EXPECT_EQ(g_BeatClock.songRow, 10);
  EXPECT_DOUBLE_EQ(g_BeatClock.bpm, g_SongTimingTable[10].bpm);
}

TEST_F(BeatClockTest, SongEndRestartsTheSameMusic) {
  // Row 40: 24 bars at 128 BPM end 45 s after the start. No sound system runs here.
  PlayBgm(kBgmTitle);
  start_ = now_;
  EXPECT_TRUE(IsBgmSet());
  EXPECT_EQ(At(44.99).clockState, kClockPlaying);
  EXPECT_EQ(g_BeatClockSnapshot.bar, 24);

  const BeatClock& ended = At(45.0);
  EXPECT_EQ(ended.clockState, kClockEnded);
  EXPECT_EQ(ended.loopCount, 1);
  EXPECT_EQ(g_BeatClock.loopCount, 1);

  // The stopwatch restarted with the music: the next frame is bar 1 again.
  const BeatClock& again = At(45.0 + 1.0 / 60);
  EXPECT_EQ(again.clockState, kClockPlaying);
  EXPECT_EQ(again.bar, 1);
  EXPECT_EQ(again.loopCount, 1);

  // The second end: the live count starts again from the cleared record, so it is 1;
  // the snapshot shows 2 for the frame of the restart.
  const BeatClock& second = At(90.0 + 1.0 / 60);
  EXPECT_EQ(second.clockState, kClockEnded);
  EXPECT_EQ(second.loopCount, 2);
  EXPECT_EQ(g_BeatClock.loopCount, 1);
  EXPECT_EQ(At(90.0 + 2.0 / 60).loopCount, 1);
}

// The metronome heard on the recorded mix: the placeholder click is 30 ms, so each
// click is a run of one or two loud frames between silent ones (beats are 30 frames
// apart at 120 BPM), and the clicks are counted by their onsets.
class MetronomeTest : public BeatClockTest {
 protected:
  void SetUp() override {
    BeatClockTest::SetUp();
    std::filesystem::current_path(dir_.path());
    ASSERT_TRUE(resgen::GenerateAudio(dir_.path()));
    playRunning_ = false;
    SoundInputs inputs;
    inputs.isPlayRunning = [] { return playRunning_; };
    SetSoundInputs(inputs);
    InitSoundSystem();
    ASSERT_EQ(g_SoundState.ready, 1);
  }
  void TearDown() override {
    ReleaseSoundSystem();
    std::filesystem::current_path(oldDir_);
    BeatClockTest::TearDown();
  }

  // One frame ending `seconds` after the start: the engine mixes it, then the clock
  // updates (and clicks).
  void FrameAt(double seconds) {
    SetTime(start_ + seconds);
    UpdateSoundEngine();
    UpdateBeatClock();
  }

  int ClickOnsets() {
    const std::vector<int16_t> mix = testsupport::ReadWavRecording(recording_);
    const size_t frame = size_t{plat::audio::kFramesPerWork} * plat::audio::kOutputChannels;
    int onsets = 0;
    bool loud = false;
    for (size_t at = 0; at + frame <= mix.size(); at += frame) {
      const bool now = std::any_of(mix.begin() + at, mix.begin() + at + frame, [](int16_t v) { return v != 0; });
      onsets += now && !loud;
      loud = now;
    }
    return onsets;
  }

  static inline bool playRunning_ = false;
  std::filesystem::path oldDir_ = std::filesystem::current_path();
  testsupport::TempDir dir_;
  std::filesystem::path recording_ = dir_.path() / "mix.wav";
  testsupport::ScopedEnv wavEnv_{"QUILLON_AUDIO_WAV", recording_.string()};
};

TEST_F(MetronomeTest, ClicksOncePerNewBeatDuringPlayOnly) {
  Start(0, Row(120, 4, 100));
  FrameAt(0.0);  // not in play: the first beat passes silently
  playRunning_ = true;
  for (int f = 1; f <= 125; ++f) FrameAt(f / 60.0);  // beats 1, 2, 3 and 4 begin
  EXPECT_EQ(g_BeatClockSnapshot.beatIndex, 4);
  EXPECT_EQ(ClickOnsets(), 4) << "once per beat, not once per frame";
  FrameAt(3.1);  // from beat 4 straight to beat 6: one click
  for (int f = 1; f <= 3; ++f) FrameAt(3.1 + f / 60.0);
  EXPECT_EQ(g_BeatClockSnapshot.beatIndex, 6);
  EXPECT_EQ(ClickOnsets(), 5);
  playRunning_ = false;
  for (int f = 1; f <= 100; ++f) FrameAt(3.2 + f / 60.0);  // three more beats, out of play
  EXPECT_EQ(g_BeatClockSnapshot.beatIndex, 9);
  EXPECT_EQ(ClickOnsets(), 5);
}

TEST_F(BeatClockTest, StopClearsTheClockAndTheNextSnapshot) {
  PlayBgm(0);
  start_ = now_;
  At(3.0);
  EXPECT_NE(g_BeatClockSnapshot.bar, 0);
  StopBgm();
  EXPECT_FALSE(IsBgmSet());
  EXPECT_EQ(g_BeatClock.running, 0);
  SetTime(now_ + 0.1);
  UpdateBeatClock();
  const BeatClock zero{};
  EXPECT_EQ(std::memcmp(&g_BeatClockSnapshot, &zero, sizeof zero), 0) << "every field 0, beatIndex included";
}

}  // namespace
