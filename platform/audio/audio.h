// The sound layer: an audio engine with one output, an in-memory wave bank, sound
// banks of named cues, and per-cue left and right gains. What the game's sound system
// expects of its audio engine, on our own small mixer.
//
//   Engine      opens the output and mixes every playing cue into 44,100 Hz 16-bit
//               stereo; gains may exceed 1, and the sum is clipped, never wrapped.
//   WaveBank    the audio files (WAV or Ogg Vorbis) that the banks may play, read
//               into memory and checked when the bank is created.
//   SoundBank   cue names and the waves each cue plays; looked up by name.
//   Cue         a prepared cue: its gains are set, then it is played once.
//
// Outputs, chosen once in Engine::Initialize (see output.h): a WAV file when
// QUILLON_AUDIO_WAV names one (tests, headless recording), else the sound card through
// SDL (SDL's dummy driver when SDL_AUDIODRIVER=dummy), else, when no device opens, a
// null output. Every output counts as working, so the game plays without a sound card.
//
// The file formats of the banks are described in bank_format.h.
//
// Threads: the engine, the banks and cues belong to the main thread. The sound card's
// thread only mixes, under the engine's lock. A bank must not outlive its engine; a
// wave bank may be released while its waves play (each voice keeps its wave alive).
//
// Memory: the voices are made with the engine, so playing a cue of WAV waves and
// DoWork take none (a game frame that plays effects allocates nothing); a cue with an
// Ogg Vorbis wave opens a decoder, which libvorbisfile allocates, when it starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat::audio {

constexpr uint16_t kInvalidCue = 0xFFFF;
constexpr int kSampleRate = 44100;
constexpr int kOutputChannels = 2;
// The mix that a pumped output (WAV file, null) renders per DoWork: one 60 Hz frame.
constexpr int kFramesPerWork = kSampleRate / 60;

class Mixer;
class Output;
struct Wave;
class SoundBank;

class WaveBank {
 public:
  ~WaveBank();

 private:
  friend class Engine;
  WaveBank() = default;
  std::vector<std::string> names_;
  std::vector<std::shared_ptr<const Wave>> waves_;
};

// A cue made ready to play. A cue of an invalid index plays nothing.
class Cue {
 public:
  // The 2×2 output matrix without cross-feed: left input to the left output times
  // `left`, right input to the right output times `right`. Either may exceed 1.
  void SetGains(float left, float right);
  void Play();

 private:
  friend class SoundBank;
  SoundBank* bank_ = nullptr;
  uint16_t index_ = kInvalidCue;
  float left_ = 1.0f;
  float right_ = 1.0f;
};

class SoundBank {
 public:
  ~SoundBank();  // stops the bank's cues
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  size_t CueCount() const { return cues_.size(); }
  // The cue's index, or kInvalidCue for a name the bank does not hold.
  uint16_t GetCueIndex(std::string_view name) const;
  Cue Prepare(uint16_t index);
  // Stops every playing instance of the cue at once.
  void Stop(uint16_t index);
  // True while any cue of this bank plays.
  bool IsInUse() const;

 private:
  friend class Engine;
  friend class Cue;
  struct CueWaves {
    std::string name;
    std::vector<std::pair<std::shared_ptr<const Wave>, uint32_t>> parts;  // wave, repeats
  };
  SoundBank(Mixer& mixer, uint32_t id) : mixer_(mixer), id_(id) {}
  Mixer& mixer_;
  uint32_t id_;
  std::vector<CueWaves> cues_;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Opens the output (see above). False only when called twice.
  bool Initialize();
  // Closes the output and stops every cue.
  void ShutDown();
  bool IsInitialized() const { return output_ != nullptr; }
  // "wav", "device" or "null".
  const char* OutputName() const;

  // The per-frame work: renders one frame of mix into a pumped output and releases
  // the cues that ended. Main thread, once per frame.
  void DoWork();

  // Builds the wave bank from its file's bytes; the audio files are read from `folder`
  // (letter case ignored). Null with the reason in *error when the text is malformed or
  // a listed file is missing or not a playable WAV or Ogg Vorbis file.
  std::unique_ptr<WaveBank> CreateInMemoryWaveBank(std::span<const uint8_t> bankFile,
                                                   const std::filesystem::path& folder, std::string* error);
  // Builds a sound bank from its file's bytes. Null with the reason when the text is
  // malformed or a cue plays a wave the wave bank does not hold.
  std::unique_ptr<SoundBank> CreateSoundBank(std::span<const uint8_t> bankFile, const WaveBank& waves,
                                             std::string* error);

  // Stops every cue of every bank at once.
  void StopAll();

 private:
  std::unique_ptr<Mixer> mixer_;
  std::unique_ptr<Output> output_;
  uint32_t nextBankId_ = 1;
};

// Registers an audio component before first use. The mixer and output are part of this
// layer, so there is nothing to register: it reports success.
bool RegisterComponent(std::string_view component);

// Writes 16-bit PCM samples (interleaved by channel) as a WAV file. False on any error.
[[nodiscard]] bool WriteWavFile(const std::filesystem::path& path, std::span<const int16_t> samples, int channels,
                                int sampleRate);

}  // namespace plat::audio
