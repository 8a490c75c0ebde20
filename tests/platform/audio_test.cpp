// The audio layer: bank validation, cue lookup, the mix with gains above 1 and
// clipping, the banks' in-use state, parts in order and repeated, the voices taken and
// freed again, measured on the WAV output.
#include "platform/audio/audio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fstream>
#include <string>
#include <vector>

#include "platform/audio/bank_format.h"
#include "platform/audio/mixer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_recording.h"

namespace {

using plat::audio::kFramesPerWork;
using plat::audio::kInvalidCue;

// The span only points into the text. A temporary passed as the argument lives until the end of
// the full expression, so use the result within the same call and do not store it.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<int16_t> ReadRecording(const std::filesystem::path& path) { return testsupport::ReadWavRecording(path); }

// ---------------------------------------------------------------------------------
// Bank formats
// ---------------------------------------------------------------------------------

TEST(AudioBankFormat, AcceptsWellFormedBanks) {
  std::vector<std::string> waves;
  std::string error;
  // One text covers a CRLF line end, a comment, an empty line and an indented entry. The expected
  // names keep their order and their upper case letters.
  ASSERT_TRUE(plat::audio::ParseWaveBank("QUILLON WAVE BANK 1\r\n# comment\n\n  wave se/a.wav\nwave bgm/B-1.OGG\n",
                                         &waves, &error))
      << error;
  EXPECT_EQ(waves, (std::vector<std::string>{"se/a.wav", "bgm/B-1.OGG"}));

  std::vector<plat::audio::CueSpec> cues;
  // The part "bar.wav*48" must split into the wave "bar.wav" and 48 repeats, with the star in
  // neither.
  ASSERT_TRUE(plat::audio::ParseSoundBank("QUILLON SOUND BANK 1\ncue Cue_A se/a.wav\ncue CueB lead.wav bar.wav*48\n",
                                          &cues, &error))
      << error;
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[1].name, "CueB");
  ASSERT_EQ(cues[1].parts.size(), 2u);
  EXPECT_EQ(cues[1].parts[1].wave, "bar.wav");
  EXPECT_EQ(cues[1].parts[1].repeats, 48u);
}

TEST(AudioBankFormat, RejectsMalformedBanks) {
  struct Case {
    const char* text;
    const char* reason;  // part of the error text
  };
  const Case waveCases[] = {
      {"", "empty"},
      {"QUILLON WAVE BANK 2\n", "line 1"},
      {"QUILLON SOUND BANK 1\n", "line 1"},
      {"QUILLON WAVE BANK 1\nwave ../secret.wav\n", "line 2"},
      {"QUILLON WAVE BANK 1\nwave /etc/a.wav\n", "line 2"},
      {"QUILLON WAVE BANK 1\nwave a//b.wav\n", "line 2"},
      {"QUILLON WAVE BANK 1\nwave a.mp3\n", "line 2"},
      {"QUILLON WAVE BANK 1\nwave a b.wav\n", "line 2"},
      {"QUILLON WAVE BANK 1\nwave a.wav\nwave a.wav\n", "twice"},
      {"QUILLON WAVE BANK 1\nsound a.wav\n", "line 2"},
  };
  for (const Case& c : waveCases) {
    std::vector<std::string> waves;
    std::string error;
    EXPECT_FALSE(plat::audio::ParseWaveBank(c.text, &waves, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
  // The last case lists nine waves, one more than the eight its error text names. The repeat cases
  // cover zero, a negative count, a count that is too large and a number with a letter behind it.
  const Case soundCases[] = {
      {"QUILLON SOUND BANK 1\ncue OnlyName\n", "line 2"},
      {"QUILLON SOUND BANK 1\ncue Bad-Name a.wav\n", "cue name"},
      {"QUILLON SOUND BANK 1\ncue A a.wav\ncue A b.wav\n", "twice"},
      {"QUILLON SOUND BANK 1\ncue A a.wav*0\n", "repeat"},
      {"QUILLON SOUND BANK 1\ncue A a.wav*100001\n", "repeat"},
      {"QUILLON SOUND BANK 1\ncue A a.wav*4x\n", "repeat"},
      {"QUILLON SOUND BANK 1\ncue A a.wav*-1\n", "repeat"},
      {"QUILLON SOUND BANK 1\ncue A 1.wav 2.wav 3.wav 4.wav 5.wav 6.wav 7.wav 8.wav 9.wav\n", "8 parts"},
  };
  for (const Case& c : soundCases) {
    std::vector<plat::audio::CueSpec> cues;
    std::string error;
    EXPECT_FALSE(plat::audio::ParseSoundBank(c.text, &cues, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
  // The entry line is 2009 characters long: 5 for "wave ", 2000 for the name and 4 for the
  // extension. Apart from its length the name is well formed.
  std::string tooLong = "QUILLON WAVE BANK 1\nwave " + std::string(2000, 'a') + ".wav\n";
  std::vector<std::string> waves;
  std::string error;
  EXPECT_FALSE(plat::audio::ParseWaveBank(tooLong, &waves, &error));
  // The length must be given: 20 characters of header line, 10 of entry, the zero byte and the
  // line end make 32. Without it the string would stop after 30, before the zero byte that is to
  // be refused.
  std::string zero("QUILLON WAVE BANK 1\nwave a.wav\0\n", 32);
  EXPECT_FALSE(plat::audio::ParseWaveBank(zero, &waves, &error));
}

// ---------------------------------------------------------------------------------
// Engine on the WAV output
// ---------------------------------------------------------------------------------

// A folder with constant-level stereo waves (one frame of mix is 735 frames):
//   dc.wav     2 frames of mix at +0.25 left, -0.25 right
//   short.wav  1 frame of mix at +0.5 both sides
class AudioEngineTest : public ::testing::Test {
 protected:
  // The order matters: the wave files must exist before the wave bank loads them, and the sound
  // bank is checked against the loaded wave bank.
  void SetUp() override {
    folder_ = dir_.path() / "Audio";
    std::filesystem::create_directories(folder_);
    WriteLevel("dc.wav", 2 * kFramesPerWork, 8192, -8192);
    WriteLevel("short.wav", kFramesPerWork, 16384, 16384);
    ASSERT_TRUE(engine_.Initialize());
    // Makes sure that the mix goes to the recording, since the tests judge the engine by reading
    // that file.
    ASSERT_STREQ(engine_.OutputName(), "wav");
    std::string error;
    // The bank says SHORT.wav while the disk has short.wav, so every test of this fixture also
    // depends on the lookup ignoring case.
    waves_ =
        engine_.CreateInMemoryWaveBank(Bytes("QUILLON WAVE BANK 1\nwave dc.wav\nwave SHORT.wav\n"), folder_, &error);
    ASSERT_NE(waves_, nullptr) << error;
    bank_ = engine_.CreateSoundBank(
        Bytes("QUILLON SOUND BANK 1\ncue Dc dc.wav\ncue Short SHORT.wav\ncue Twice SHORT.wav*2\n"), *waves_, &error);
    ASSERT_NE(bank_, nullptr) << error;
  }

  // Here a frame is one left and right pair, not a frame of mix: 2 * 735 frames give 1470 pairs,
  // or 2940 samples.
  void WriteLevel(const char* name, int frames, int16_t left, int16_t right) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
      samples.push_back(left);
      samples.push_back(right);
    }
    // Named in lower case on disk; the bank may spell it in any case.
    ASSERT_TRUE(plat::audio::WriteWavFile(folder_ / name, samples, 2, plat::audio::kSampleRate));
  }

  // The Cue object is gone when this returns, but its sound plays on in the engine. The gains are
  // set before Play, so they hold from the first sample.
  void Play(const char* cue, float left, float right) {
    plat::audio::Cue c = bank_->Prepare(bank_->GetCueIndex(cue));
    c.SetGains(left, right);
    c.Play();
  }

  // The recorded mix of frame f (0-based), as (left, right) of its first sample.
  std::pair<int, int> FrameLevel(const std::vector<int16_t>& samples, int f) {
    // The samples are interleaved, so frame 1 starts at 1 * 735 * 2 = 1470.
    const size_t i = static_cast<size_t>(f) * kFramesPerWork * 2;
    // This value lies outside the 16-bit range, so a recording that is too short cannot match an
    // expected level by chance.
    if (i + 1 >= samples.size()) return {-99999, -99999};
    return {samples[i], samples[i + 1]};
  }

  // The order of these members matters. The folder comes before the recording path made from it,
  // and the variable is set before SetUp initialises the engine that reads it. Destruction runs
  // backwards, so the banks go before the engine, and the engine before the folder that holds its
  // recording.
  testsupport::TempDir dir_;
  std::filesystem::path folder_;
  std::filesystem::path recording_ = dir_.path() / "mix.wav";
  testsupport::ScopedEnv wavEnv_{"QUILLON_AUDIO_WAV", recording_.string()};
  plat::audio::Engine engine_;
  std::unique_ptr<plat::audio::WaveBank> waves_;
  std::unique_ptr<plat::audio::SoundBank> bank_;
};

TEST_F(AudioEngineTest, LooksCuesUpByName) {
  EXPECT_EQ(bank_->CueCount(), 3u);
  // Indices follow the order of the cues in the bank text, starting at 0.
  EXPECT_EQ(bank_->GetCueIndex("Dc"), 0);
  EXPECT_EQ(bank_->GetCueIndex("Twice"), 2);
  // Unlike file names, cue names must match in case.
  EXPECT_EQ(bank_->GetCueIndex("dc"), kInvalidCue);
  EXPECT_EQ(bank_->GetCueIndex("Missing"), kInvalidCue);
  // An invalid cue prepares and plays nothing.
  plat::audio::Cue cue = bank_->Prepare(kInvalidCue);
  cue.Play();
  EXPECT_FALSE(bank_->IsInUse());
}

TEST_F(AudioEngineTest, GainsAboveOneAreMixedAndClippedNeverWrapped) {
  Play("Dc", 2.0f, 0.5f);  // 0.5 left, -0.125 right
  engine_.DoWork();
  // The first cue is in its second frame, so both add up: left 0.25 * 2 + 0.25 * 5 = 1.75, right
  // -0.25 * 0.5 - 0.25 * 5 = -1.375.
  Play("Dc", 5.0f, 5.0f);  // with the first: 1.75 and -1.375, beyond full scale
  engine_.DoWork();
  engine_.DoWork();
  const std::vector<int16_t> mix = ReadRecording(recording_);
  ASSERT_EQ(mix.size(), 3u * kFramesPerWork * 2);
  EXPECT_EQ(FrameLevel(mix, 0), std::make_pair(16384, -4096));
  // Left would be 1.75 * 32768 = 57344, which wraps to -8192 in 16 bits; right would be -45056,
  // which wraps to 20480. Clipping keeps the sign and stops at the limits.
  EXPECT_EQ(FrameLevel(mix, 1), std::make_pair(32767, -32768));
  EXPECT_EQ(FrameLevel(mix, 2), std::make_pair(32767, -32768));  // the second cue alone
}

TEST_F(AudioEngineTest, LeftOnlyGainLeavesTheRightChannelSilent) {
  Play("Short", 1.0f, 0.0f);
  engine_.DoWork();
  // A gain that is not a number plays silent rather than poisoning the mix.
  Play("Short", 1.0f, std::numeric_limits<float>::quiet_NaN());
  engine_.DoWork();
  const std::vector<int16_t> mix = ReadRecording(recording_);
  // Two frames of mix with 735 pairs each are 2940 samples, so the loop below covers both cues.
  ASSERT_EQ(mix.size(), static_cast<size_t>(kFramesPerWork) * 4);
  for (size_t i = 0; i < mix.size(); i += 2) {
    ASSERT_EQ(mix[i], 16384) << i;
    ASSERT_EQ(mix[i + 1], 0) << i;
  }
}

TEST_F(AudioEngineTest, InUseUntilTheCueEndsOrStops) {
  Play("Twice", 1.0f, 1.0f);  // two frames of mix
  EXPECT_TRUE(bank_->IsInUse());
  engine_.DoWork();
  EXPECT_TRUE(bank_->IsInUse());
  engine_.DoWork();
  // The second call plays the last samples; this third one finds the cue at its end, frees its
  // voice and records silence.
  engine_.DoWork();
  EXPECT_FALSE(bank_->IsInUse());
  const std::vector<int16_t> mix = ReadRecording(recording_);
  EXPECT_EQ(FrameLevel(mix, 1), std::make_pair(16384, 16384)) << "the repeat plays";
  EXPECT_EQ(FrameLevel(mix, 2), std::make_pair(0, 0));

  Play("Dc", 1.0f, 1.0f);
  Play("Short", 1.0f, 1.0f);
  // Stop takes effect at once, without a DoWork in between, as the checks of IsInUse show.
  bank_->Stop(bank_->GetCueIndex("Dc"));
  EXPECT_TRUE(bank_->IsInUse()) << "only the stopped cue ends";
  bank_->Stop(bank_->GetCueIndex("Short"));
  EXPECT_FALSE(bank_->IsInUse());
  engine_.DoWork();
  // The three calls above recorded frames 0 to 2, so this is the fourth. Silence here means that
  // neither stopped cue reached the mix.
  EXPECT_EQ(FrameLevel(ReadRecording(recording_), 3), std::make_pair(0, 0));
}

TEST_F(AudioEngineTest, PartsPlayInOrderAndOutliveTheirWaveBank) {
  std::string error;
  // This bank is local to the test; it uses the fixture's waves, which are dropped while its cue
  // plays.
  auto bank = engine_.CreateSoundBank(Bytes("QUILLON SOUND BANK 1\ncue Both dc.wav SHORT.wav*2\n"), *waves_, &error);
  ASSERT_NE(bank, nullptr) << error;
  bank->Prepare(0).Play();
  waves_.reset();  // the playing voice keeps its waves
  // Two frames of dc.wav, two of the repeated SHORT.wav and one in which the cue ends.
  for (int f = 0; f < 5; ++f) engine_.DoWork();
  const std::vector<int16_t> mix = ReadRecording(recording_);
  const std::pair<int, int> expected[] = {{8192, -8192}, {8192, -8192}, {16384, 16384}, {16384, 16384}, {0, 0}};
  for (int f = 0; f < 5; ++f) EXPECT_EQ(FrameLevel(mix, f), expected[f]) << "frame " << f;
  EXPECT_FALSE(bank->IsInUse());
}

// Each voice adds 128 to the mix: a refused cue shows as a level above 64 voices' worth.
TEST_F(AudioEngineTest, EveryVoicePlaysOnceAndIsFreeAgainWhenItsCueEnds) {
  // 16384 / 128 = 128 per voice, so 64 voices give 8192. That is far from full scale, so clipping
  // cannot hide a voice too many.
  constexpr float kGain = 1.0f / 128;
  // The loop runs to kVoices inclusive, one cue more than can play. Were the extra one mixed as
  // well, frame 0 would be 8320 instead of 8192.
  for (size_t i = 0; i <= plat::audio::Mixer::kVoices; ++i) Play("Short", kGain, kGain);
  engine_.DoWork();  // frame 0: the cues' one frame of mix
  engine_.DoWork();  // frame 1: they end, and their voices are freed
  // Exactly as many cues as voices: each voice that was not freed would leave frame 2 lower by
  // 128.
  for (size_t i = 0; i < plat::audio::Mixer::kVoices; ++i) Play("Short", kGain, kGain);
  engine_.DoWork();
  const std::vector<int16_t> mix = ReadRecording(recording_);
  EXPECT_EQ(FrameLevel(mix, 0), std::make_pair(8192, 8192)) << "one cue more than there are voices";
  EXPECT_EQ(FrameLevel(mix, 1), std::make_pair(0, 0));
  EXPECT_EQ(FrameLevel(mix, 2), std::make_pair(8192, 8192)) << "every voice taken again";
}

TEST_F(AudioEngineTest, BanksAreCheckedAgainstTheirWaves) {
  std::string error;
  // The text itself is well formed; it fails because the wave bank holds only dc.wav and
  // SHORT.wav. The error must name the wave, so that a broken bank can be traced.
  EXPECT_EQ(engine_.CreateSoundBank(Bytes("QUILLON SOUND BANK 1\ncue A other.wav\n"), *waves_, &error), nullptr);
  EXPECT_NE(error.find("other.wav"), std::string::npos) << error;

  EXPECT_EQ(engine_.CreateInMemoryWaveBank(Bytes("QUILLON WAVE BANK 1\nwave absent.wav\n"), folder_, &error), nullptr);
  EXPECT_NE(error.find("absent.wav"), std::string::npos) << error;

  // Both files start with the signature of their format, so looking at the first four bytes is not
  // enough to refuse them.
  std::ofstream(folder_ / "junk.wav") << "RIFF not really";
  std::ofstream(folder_ / "junk.ogg") << "OggS not really";
  // Neither blocks the loading nor aborts it: a plain open of a FIFO would wait for a
  // writer for ever.
  ASSERT_EQ(::mkfifo((folder_ / "fifo.wav").c_str(), 0600), 0);
  // A folder passes a check that the name exists, so the loader has to look at the type as well.
  std::filesystem::create_directory(folder_ / "folder.wav");
  for (const char* name : {"junk.wav", "junk.ogg", "fifo.wav", "folder.wav"}) {
    const std::string text = std::string("QUILLON WAVE BANK 1\nwave ") + name + "\n";
    EXPECT_EQ(engine_.CreateInMemoryWaveBank(Bytes(text), folder_, &error), nullptr) << name;
  }
}

// Encodes `seconds` of a 440 Hz sine at half scale as a mono Ogg Vorbis file.
bool WriteOggTone(const std::filesystem::path& path, int rate, double seconds) {
  std::ofstream file(path, std::ios::binary);
  vorbis_info info;
  vorbis_info_init(&info);
  // The encoder refuses combinations of rate and quality it has no mode for; the caller's
  // ASSERT_TRUE then ends the test.
  if (vorbis_encode_init_vbr(&info, 1, rate, 0.5f) != 0) return false;
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  // The serial number tells streams in one file apart; with a single stream any number will do.
  ogg_stream_init(&stream, 1);
  ogg_page page;
  const auto writePages = [&](bool flush) {
    // A page normally comes out only once enough data has gathered. Flushing forces out what is
    // left, even if the page is not full.
    while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) != 0) {
      file.write(reinterpret_cast<const char*>(page.header), page.header_len);
      file.write(reinterpret_cast<const char*>(page.body), page.body_len);
    }
  };
  ogg_packet header, commentHeader, codeHeader;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  // Vorbis in Ogg needs the audio to begin on a new page, so the three headers are flushed before
  // any sound is added.
  writePages(true);
  const int frames = static_cast<int>(seconds * rate);
  float** buffer = vorbis_analysis_buffer(&dsp, frames);
  for (int i = 0; i < frames; ++i) {
    buffer[0][i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / rate));
  }
  vorbis_analysis_wrote(&dsp, frames);
  // A length of zero marks the end of the sound. Without it the encoder would keep waiting for
  // more samples and hold back the last blocks.
  vorbis_analysis_wrote(&dsp, 0);
  ogg_packet packet;
  // Each block is analysed, handed to the bitrate manager and fetched back as packets; one block
  // may yield none or several, hence the inner loop.
  while (vorbis_analysis_blockout(&dsp, &block) == 1) {
    vorbis_analysis(&block, nullptr);
    vorbis_bitrate_addblock(&block);
    while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
      ogg_stream_packetin(&stream, &packet);
      writePages(false);
    }
  }
  writePages(true);
  ogg_stream_clear(&stream);
  // The block and the encoder state refer to the info, so that is cleared last.
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return file.good();
}

TEST_F(AudioEngineTest, OggVorbisAtAnotherRatePlaysForItsLengthOnBothSides) {
  // 0.5 s at 22050 Hz are 11025 samples. The mix runs at twice that rate, so they become 22050, or
  // 30 * 735.
  ASSERT_TRUE(WriteOggTone(folder_ / "tone.ogg", 22050, 0.5));
  std::string error;
  auto waves = engine_.CreateInMemoryWaveBank(Bytes("QUILLON WAVE BANK 1\nwave tone.ogg\n"), folder_, &error);
  ASSERT_NE(waves, nullptr) << error;
  auto bank = engine_.CreateSoundBank(Bytes("QUILLON SOUND BANK 1\ncue Tone tone.ogg\n"), *waves, &error);
  ASSERT_NE(bank, nullptr) << error;
  plat::audio::Cue cue = bank->Prepare(0);
  cue.Play();
  int frames = 0;
  // The limit of 100 turns a cue that never ends into a failed count instead of a test that hangs.
  while (bank->IsInUse() && frames < 100) {
    engine_.DoWork();
    ++frames;
  }
  EXPECT_EQ(frames, 31) << "0.5 s is 30 frames of mix, and a part of one more";
  const std::vector<int16_t> mix = ReadRecording(recording_);
  int16_t peakLeft = 0;
  int16_t peakRight = 0;
  for (size_t i = 0; i + 1 < mix.size(); i += 2) {
    peakLeft = std::max(peakLeft, mix[i]);
    peakRight = std::max(peakRight, mix[i + 1]);
  }
  // Half of full scale is 16384; the margin of about a tenth allows for lossy coding and the
  // change of rate. No gains were set, so this also fixes the default gain at 1.
  EXPECT_NEAR(peakLeft, 16384, 1600);
  // The file is mono, so both sides must get exactly the same samples.
  EXPECT_EQ(peakLeft, peakRight);
}

TEST(AudioOutput, FallsBackToTheNullOutputWhenTheRecordingCannotBeCreated) {
  testsupport::ScopedEnv env("QUILLON_AUDIO_WAV", "/nonexistent-dir/mix.wav");
  plat::audio::Engine engine;
  // A recording that cannot be opened is no failure: the engine still starts and callers can go on
  // without sound.
  ASSERT_TRUE(engine.Initialize());
  EXPECT_STREQ(engine.OutputName(), "null");
  engine.DoWork();  // renders and drops the mix
}

TEST(AudioOutput, DummyDeviceCountsAsWorking) {
  // SDL's dummy driver takes sound without any hardware, so this runs on machines that have no
  // sound card.
  testsupport::ScopedEnv env("SDL_AUDIODRIVER", "dummy");
  plat::audio::Engine engine;
  ASSERT_TRUE(engine.Initialize());
  EXPECT_STREQ(engine.OutputName(), "device");
  engine.ShutDown();
  EXPECT_FALSE(engine.IsInitialized());
}

TEST(AudioRegistration, ReportsSuccessWithoutRunningAnything) {
  EXPECT_TRUE(plat::audio::RegisterComponent("XAUDIO2_3.DLL"));
}

}  // namespace
