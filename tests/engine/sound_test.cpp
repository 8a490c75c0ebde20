// The sound system on the placeholder resources and the WAV recording output: the gain
// rules, start-up and restart, out-of-range numbers, music with the beat clock's loop
// counters, the metronome, and the mix measured on the recording.
#include "engine/sound.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/beat_clock.h"
#include "engine/timers.h"
#include "platform/audio/audio.h"
#include "platform/framework/app_time.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_recording.h"
#include "tools/resgen/resgen.h"

namespace {

// The operator block the tests change: words 1 SE, 2 BGM, 3 CLICK volume, 4 BALANCE.
uint32_t g_operator[5];
// These three stand in for the booster, the attract sound setting and the play state. The sound
// system reads them through the SoundInputs that UseTestInputs installs, so a test changes them
// simply by assignment.
float g_booster;
bool g_attractOn;
bool g_playRunning;

// Sets full volumes, centred balance, booster 1 and attract sound on, then connects the sound
// system to these globals. The pointers and functions stay installed, so changes made afterwards
// take effect without another call.
void UseTestInputs() {
  g_operator[1] = g_operator[2] = g_operator[3] = 100;
  g_operator[4] = 0;
  g_booster = 1.0f;
  g_attractOn = true;
  g_playRunning = false;
  SoundInputs inputs;
  inputs.booster = &g_booster;
  inputs.operatorWords = g_operator;
  inputs.isAttractSoundOn = [] { return g_attractOn; };
  inputs.isPlayRunning = [] { return g_playRunning; };
  SetSoundInputs(inputs);
}

// The operator block holds unsigned words, so a negative balance is stored as its two's complement
// bit pattern.
void SetBalance(int32_t balance) { g_operator[4] = static_cast<uint32_t>(balance); }

// ---------------------------------------------------------------------------------
// Gain rules
// ---------------------------------------------------------------------------------

TEST(SoundGains, VolumeBalanceAttractAndBooster) {
  // One row is one complete set of inputs with the gains expected for it. A negative effect number
  // selects the music path, where the BGM volume applies in place of SE or CLICK.
  struct Case {
    const char* what;
    uint32_t se, bgm, click;
    int32_t balance;
    bool attractOn;
    float booster;
    int32_t effect;  // -1: music
    float left, right;
  };
  // The volume enters as a squared fraction: SE 50 with booster 3 gives 0.5 * 0.5 * 3 = 0.75.
  // Balance lowers one side in a straight line, so 25 leaves the left at 0.75, and values beyond
  // 100 either way act like 100.
  const Case cases[] = {
      {"SE 50, booster 3", 50, 100, 100, 0, true, 3.0f, 0, 0.75f, 0.75f},
      {"CLICK applies to the click", 100, 100, 50, 0, true, 3.0f, kSeClick, 0.75f, 0.75f},
      {"and only to it", 100, 100, 50, 0, true, 3.0f, 37, 3.0f, 3.0f},
      {"SE does not apply to the click", 0, 100, 100, 0, true, 1.0f, kSeClick, 1.0f, 1.0f},
      {"BGM volume", 0, 50, 0, 0, true, 2.0f, -1, 0.5f, 0.5f},
      {"balance 50 halves the left", 100, 100, 100, 50, true, 1.0f, 0, 0.5f, 1.0f},
      {"balance -100 silences the right", 100, 100, 100, -100, true, 1.0f, 0, 1.0f, 0.0f},
      {"balance beyond 100", 100, 100, 100, 250, true, 1.0f, 0, 0.0f, 1.0f},
      {"balance beyond -100", 100, 100, 100, -101, true, 1.0f, -1, 1.0f, 0.0f},
      {"balance on music", 100, 100, 100, 25, true, 1.0f, -1, 0.75f, 1.0f},
      {"attract sound off", 100, 100, 100, 0, false, 3.0f, 0, 0.0f, 0.0f},
      {"attract sound off, music", 100, 100, 100, 0, false, 3.0f, -1, 0.0f, 0.0f},
      {"volume 0", 0, 100, 100, 0, true, 3.0f, 5, 0.0f, 0.0f},
  };
  UseTestInputs();
  for (const Case& c : cases) {
    g_operator[1] = c.se;
    g_operator[2] = c.bgm;
    g_operator[3] = c.click;
    SetBalance(c.balance);
    g_attractOn = c.attractOn;
    g_booster = c.booster;
    const CueGains g = c.effect < 0 ? ComputeMusicGains() : ComputeEffectGains(c.effect, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(g.left, c.left) << c.what;
    EXPECT_FLOAT_EQ(g.right, c.right) << c.what;
  }
  // Removes the test inputs, so that later tests do not read these globals.
  SetSoundInputs({});
}

TEST(SoundGains, NeutralInputsBeforeTheBootWiresThem) {
  SetSoundInputs({});
  const CueGains g = ComputeEffectGains(0, 1.0f, 1.0f);
  // With no inputs connected, the volume counts as 70 percent and the booster as 3: 3 * 0.7 * 0.7
  // = 1.47 on both sides.
  EXPECT_FLOAT_EQ(g.left, 3.0f * 0.7f * 0.7f);
  EXPECT_FLOAT_EQ(g.right, g.left);
}

// ---------------------------------------------------------------------------------
// The running system
// ---------------------------------------------------------------------------------

class SoundSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sound system finds its banks by paths relative to the working directory, so the test
    // moves into its own temporary one.
    std::filesystem::current_path(dir_.path());
    // The banks have to exist before the replacement below can edit them.
    ASSERT_TRUE(resgen::GenerateAudio(dir_.path()));
    // The title music plays a 30 ms sound here, so that a test can let it end.
    ReplaceInFile("Resource/Audio/PVNBGM.xsb", "bgm/CueBGM40_bar.wav*24", "se/CuePVNGameClick.wav");
    UseTestInputs();
    // Manual time makes the beat clock move exactly as far as a test asks, independent of how long
    // the test takes to run.
    plat::framework::SetManualTime(now_);
    g_BeatClock = {};
    g_BeatClockSnapshot = {};
  }
  void TearDown() override {
    // The sound system goes first, while its inputs and its directory are still there. The old
    // working directory comes back last, before the temporary one is destroyed with the fixture.
    ReleaseSoundSystem();
    SetSoundInputs({});
    g_BeatClock = {};
    g_BeatClockSnapshot = {};
    plat::framework::UseRealTime();
    std::filesystem::current_path(oldDir_);
  }

  // Edits a bank on disk, so it must run before InitSoundSystem loads that bank. It changes the
  // first match, and a missing text fails the test instead of leaving the file silently unchanged.
  static void ReplaceInFile(const std::filesystem::path& path, const std::string& from, const std::string& to) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::string s = text.str();
    const size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    // The temporary stream closes at the end of this statement, so the new text is on disk when
    // the function returns.
    std::ofstream(path, std::ios::trunc) << s;
  }

  // One frame: time moves on, the sound engine works, the clock updates.
  void Frame(double seconds = 1.0 / 60) {
    // The sound engine runs before the clock, so the clock sees in the same frame that a cue has
    // just ended.
    now_ += seconds;
    plat::framework::SetManualTime(now_);
    UpdateSoundEngine();
    UpdateBeatClock();
  }

  // Sum of |sample| per channel over the recording.
  std::pair<double, double> Loudness() {
    const std::vector<int16_t> mix = testsupport::ReadWavRecording(recording_);
    double left = 0.0;
    double right = 0.0;
    // Samples are interleaved, left then right. The bound i + 1 keeps an incomplete last pair from
    // being read.
    for (size_t i = 0; i + 1 < mix.size(); i += 2) {
      left += std::abs(mix[i]);
      right += std::abs(mix[i + 1]);
    }
    return {left, right};
  }

  // Asks the bank whether a cue is active, not whether it can be heard: a cue with gain 0 still
  // counts as playing.
  bool EffectsPlaying() const { return g_SoundState.effectBank->IsInUse(); }
  bool MusicPlaying() const { return g_SoundState.musicBank->IsInUse(); }

  // The order of the members matters: the old directory is noted before SetUp leaves it,
  // recording_ is built from dir_, and wavEnv_ from recording_.
  std::filesystem::path oldDir_ = std::filesystem::current_path();
  testsupport::TempDir dir_;
  std::filesystem::path recording_ = dir_.path() / "mix.wav";
  // Set before any test calls InitSoundSystem, so that the output goes to the WAV file and the mix
  // can be measured.
  testsupport::ScopedEnv wavEnv_{"QUILLON_AUDIO_WAV", recording_.string()};
  double now_ = 50.0;
};

TEST_F(SoundSystemTest, StartsOnThePlaceholderBanksAndResolvesEveryCue) {
  RegisterAudioRuntime();
  InitSoundSystem();
  ASSERT_EQ(g_SoundState.ready, 1);
  EXPECT_EQ(g_SoundState.currentMusic, 0) << "cleared, not -1, until the first music call";
  // 0xFFFF marks a name that was not found in the bank, so no row may keep that value.
  for (const CueTableRow& row : g_BgmCueTable) EXPECT_NE(row.cueIndex, 0xFFFFu) << row.name;
  for (const CueTableRow& row : g_SeCueTable) EXPECT_NE(row.cueIndex, 0xFFFFu) << row.name;
  // The click sits at the same number in the table and in the bank, which is why kSeClick can
  // serve for both.
  EXPECT_EQ(g_SeCueTable[kSeClick].cueIndex, static_cast<uint32_t>(kSeClick));
}

TEST_F(SoundSystemTest, AMissingEffectBankLeavesEverythingNotReadyButTheClockRuns) {
  std::filesystem::remove("Resource/Audio/PVNSE01.xsb");
  InitSoundSystem();
  EXPECT_EQ(g_SoundState.ready, 0);
  // Play calls and updates must do no harm while ready is 0.
  PlaySe(0);
  PlayBgm(kBgmTitle);
  UpdateSoundEngine();
  EXPECT_TRUE(IsBgmSet());
  Frame(1.0);
  EXPECT_EQ(g_BeatClockSnapshot.clockState, kClockPlaying);
  // A beat lasts 60 / 128 = 0.469 s, so one second is 2.13 beats and the index, counted from 0, is
  // 2.
  EXPECT_EQ(g_BeatClockSnapshot.beatIndex, 2) << "128 BPM, one second in";
}

TEST_F(SoundSystemTest, ABankThatIsNotAFileLeavesEverythingNotReadyWithoutBlocking) {
  std::filesystem::remove("Resource/Audio/PVNSE01.xsb");
  // A FIFO exists and has a name like any file, so checking for existence alone would not tell it
  // from a bank.
  ASSERT_EQ(::mkfifo("Resource/Audio/PVNSE01.xsb", 0600), 0);
  InitSoundSystem();  // a plain open of the FIFO would wait for a writer for ever
  EXPECT_EQ(g_SoundState.ready, 0);
  std::filesystem::remove("Resource/Audio/PVNBGM.xsb");
  // A directory is the other case: the path exists but cannot be read as a bank.
  std::filesystem::create_directory("Resource/Audio/PVNBGM.xsb");
  InitSoundSystem();
  EXPECT_EQ(g_SoundState.ready, 0);
}

TEST_F(SoundSystemTest, AMissingCueIsInvalidAndPlaysNothing) {
  // Renames the cue in the bank while the game's table keeps the old name, so the lookup for row
  // 49 fails.
  ReplaceInFile("Resource/Audio/PVNSE01.xsb", "cue CueDamageReceived", "cue CueRenamed");
  InitSoundSystem();
  // One missing cue does not stop the start: the system is ready and just that row stays invalid.
  ASSERT_EQ(g_SoundState.ready, 1);
  EXPECT_EQ(g_SeCueTable[49].cueIndex, 0xFFFFu);
  PlaySe(49);
  EXPECT_FALSE(EffectsPlaying());
}

TEST_F(SoundSystemTest, RestartStopsEverythingButKeepsOutputAndWaves) {
  InitSoundSystem();
  ASSERT_EQ(g_SoundState.ready, 1);
  // Kept to compare identities after the restart. Equal pointers show that the objects were kept
  // rather than built anew.
  const plat::audio::Engine* engine = g_SoundState.engine.get();
  const plat::audio::WaveBank* waves = g_SoundState.waveBank.get();
  PlayBgm(3);
  PlaySe(0);

  ShutdownSoundSystem();
  EXPECT_EQ(g_SoundState.ready, 0) << "nothing plays on released banks until the next start";
  PlaySe(0);
  UpdateSoundEngine();

  InitSoundSystem();
  ASSERT_EQ(g_SoundState.ready, 1);
  EXPECT_EQ(g_SoundState.engine.get(), engine);
  EXPECT_EQ(g_SoundState.waveBank.get(), waves);
  // The music and the effect started before the shutdown must not carry on in the new banks.
  EXPECT_FALSE(MusicPlaying());
  EXPECT_FALSE(EffectsPlaying());
  EXPECT_STREQ(g_SoundState.engine->OutputName(), "wav");
}

TEST_F(SoundSystemTest, NumbersOutOfRangeAreSilent) {
  InitSoundSystem();
  ASSERT_EQ(g_SoundState.ready, 1);
  // Covers both ends: one below the first number, the first number past the table, and one far
  // beyond it.
  for (int32_t n : {-1, kSeCueCount, 1000}) {
    PlaySe(n);
    PlaySePan(n, 0.5f);
    PlaySeGains(n, 1.0f, 1.0f);
  }
  EXPECT_FALSE(EffectsPlaying());
  PlayBgm(5);
  for (int32_t n : {-1, kBgmCueCount, 500}) PlayBgm(n);
  // A refused number must not disturb the music that is already set, neither in the sound state
  // nor in the beat clock.
  EXPECT_EQ(g_SoundState.currentMusic, 5);
  EXPECT_EQ(g_BeatClock.songRow, 5);
}

TEST_F(SoundSystemTest, PanAndBalanceMeasuredOnTheMix) {
  struct Case {
    const char* what;
    float pan;
    int32_t balance;
    // The expected loudness of the right channel divided by the left: pan 0.25 lowers the left to
    // 0.75, which gives 1 / 0.75 = 1.33.
    double rightOverLeft;  // -1: the left is silent
  };
  const Case cases[] = {
      {"pan 0.25 gives (0.75, 1)", 0.25f, 0, 1.0 / 0.75},
      {"pan -0.5 gives (1, 0.5)", -0.5f, 0, 0.5},
      {"pan -2 gives (1, 0)", -2.0f, 0, 0.0},
      {"balance -100: silence on the right", 0.0f, -100, 0.0},
      {"balance 100: silence on the left", 0.0f, 100, -1.0},
  };
  for (const Case& c : cases) {
    // Each case needs a recording of its own, so the output is released before its file is removed
    // and a new one is started.
    ReleaseSoundSystem();
    std::filesystem::remove(recording_);
    InitSoundSystem();
    ASSERT_EQ(g_SoundState.ready, 1);
    SetBalance(c.balance);
    PlaySePan(3, c.pan);
    // Twelve frames are 0.2 s, enough for the effect to finish and be in the recording completely.
    for (int i = 0; i < 12; ++i) Frame();  // the effect lasts 0.15 s
    EXPECT_FALSE(EffectsPlaying()) << c.what;
    const auto [left, right] = Loudness();
    if (c.rightOverLeft < 0) {
      EXPECT_EQ(left, 0.0) << c.what;
      EXPECT_GT(right, 0.0) << c.what;
    } else {
      ASSERT_GT(left, 0.0) << c.what;
      // The small tolerance covers the rounding of the samples to 16 bits.
      EXPECT_NEAR(right / left, c.rightOverLeft, 0.002) << c.what;
    }
  }
}

TEST_F(SoundSystemTest, AttractSilenceStartsCuesWithoutSound) {
  InitSoundSystem();
  // Switched off before the play calls, so both cues start with gain 0.
  g_attractOn = false;
  PlaySe(1);
  PlayBgm(2);
  // The cues run although they are silent, so code that waits for a sound to end behaves the same
  // with attract sound off.
  EXPECT_TRUE(EffectsPlaying());
  EXPECT_TRUE(MusicPlaying());
  for (int i = 0; i < 10; ++i) Frame();
  // Ten frames were mixed and recorded, every sample of them silent.
  EXPECT_EQ(testsupport::ReadWavRecording(recording_).size(),
            size_t{10} * plat::audio::kFramesPerWork * plat::audio::kOutputChannels);
  EXPECT_EQ(Loudness(), std::make_pair(0.0, 0.0));
}

TEST_F(SoundSystemTest, BoosterGainsAboveOneClipInsteadOfWrapping) {
  InitSoundSystem();
  // A gain of 40 pushes the sum far beyond the 16-bit range in both directions.
  g_booster = 40.0f;
  PlaySe(3);
  for (int i = 0; i < 12; ++i) Frame();
  // Wrapped sums would land anywhere; clipped ones sit on the two extremes.
  const std::vector<int16_t> mix = testsupport::ReadWavRecording(recording_);
  const auto highs = std::count(mix.begin(), mix.end(), int16_t{32767});
  const auto lows = std::count(mix.begin(), mix.end(), int16_t{-32768});
  EXPECT_GT(highs, 100);
  EXPECT_GT(lows, 100);
}

TEST_F(SoundSystemTest, MusicLoopCountersFollowTheCueState) {
  InitSoundSystem();
  ASSERT_EQ(g_SoundState.ready, 1);
  // 24 bars of 4 beats are 96 beats, and 96 * 60 / 128 = 45 s. The cue itself lasts 30 ms here, so
  // the clock and the cue end at very different times.
  PlayBgm(kBgmTitle);  // 24 bars at 128 BPM: the clock ends after 45 s
  EXPECT_TRUE(IsBgmSet());
  EXPECT_TRUE(MusicPlaying());
  // Four frames are about 67 ms, longer than the cue.
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_FALSE(MusicPlaying()) << "the 30 ms cue has ended";

  // End of the song with the cue ended: the same music starts again, counts kept.
  Frame(45.0);
  EXPECT_EQ(g_BeatClockSnapshot.clockState, kClockEnded);
  EXPECT_EQ(g_BeatClockSnapshot.loopCount, 1);
  EXPECT_TRUE(MusicPlaying()) << "restarted";
  // Lets the restarted cue run out, so that the next end of the song again finds it finished and
  // the count goes on to 2.
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(g_BeatClockSnapshot.loopCount, 1);
  Frame(45.0);
  EXPECT_EQ(g_BeatClockSnapshot.loopCount, 2);
  Frame();
  EXPECT_EQ(g_BeatClockSnapshot.loopCount, 1) << "the live count restarts from the cleared record";

  // End of the song while the cue still plays (one frame of it is mixed, and the
  // sound engine does not run before the clock this time): PlayBgm stops it first and
  // the counts are cleared, where an ended cue would have shown 2 again.
  EXPECT_TRUE(MusicPlaying());
  // Moves time by hand instead of calling Frame, which would run the sound engine first and let
  // the cue end.
  now_ += 45.0;
  plat::framework::SetManualTime(now_);
  UpdateBeatClock();
  EXPECT_EQ(g_BeatClockSnapshot.clockState, kClockEnded);
  EXPECT_EQ(g_BeatClockSnapshot.loopCount, 1);
  EXPECT_EQ(g_BeatClock.loopCount, 1);

  // Another music clears the counts.
  PlayBgm(4);
  EXPECT_EQ(g_BeatClock.loopCount, 0);
  EXPECT_EQ(g_BeatClockSnapshot.loopCount, 0);
  EXPECT_EQ(g_SoundState.currentMusic, 4);

  StopBgm();
  EXPECT_FALSE(MusicPlaying());
  // Stopping also takes back the selected music, so IsBgmSet turns false, not just the playback.
  EXPECT_FALSE(IsBgmSet());
  StopBgm();  // with nothing playing: still -1 and a reset clock
  EXPECT_EQ(g_SoundState.currentMusic, -1);
  EXPECT_EQ(g_BeatClock.running, 0);
}

TEST_F(SoundSystemTest, MetronomeClicksOnNewBeatsOnlyDuringPlay) {
  InitSoundSystem();
  PlayBgm(0);  // 95 BPM: a beat every 0.63 s
  // Advances time, notes whether an effect was started, then lets it finish so that each call
  // reports on its own frame alone.
  const auto clickedThisFrame = [&](double seconds) {
    Frame(seconds);
    const bool clicked = EffectsPlaying();
    // Time stands still here, so no new beat can come, while each sound engine update still mixes
    // a fixed block of samples and brings the click to its end.
    for (int i = 0; i < 3; ++i) Frame(0.0);  // let the 30 ms click end
    EXPECT_FALSE(EffectsPlaying());
    return clicked;
  };
  EXPECT_FALSE(clickedThisFrame(0.0)) << "not in play";
  g_playRunning = true;
  // The first beat has already gone by without a click, so the music is restarted to make beat 0
  // new again.
  StopBgm();
  PlayBgm(0);
  EXPECT_TRUE(clickedThisFrame(0.0)) << "the first beat";
  EXPECT_FALSE(clickedThisFrame(0.1)) << "the same beat";
  // The song is now at 0.7 s, past the second beat at 0.63 s.
  EXPECT_TRUE(clickedThisFrame(0.6)) << "the second beat";
  // At 2.2 s the song is in beat index 3, after index 1 in the previous check. The skipped beat
  // does not stop the click.
  EXPECT_TRUE(clickedThisFrame(1.5)) << "a frame that skips a beat";
  g_playRunning = false;
  // At 2.9 s a new beat has begun, so the silence comes from play having ended.
  EXPECT_FALSE(clickedThisFrame(0.7));
}

}  // namespace
