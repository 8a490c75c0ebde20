// The mixer behind the audio engine: decoded waves, the voices that play them, and
// the mix into 16-bit stereo with clipping. Internal to platform/audio.
//
// Threads: Start, Stop*, IsBankInUse and Reap come from the main thread; Mix comes from
// whichever thread the output renders on (the sound card's, or the main thread for
// pumped outputs). One mutex guards the voices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace plat::audio {

// One audio file held in memory: native 16-bit samples (WAV), or the compressed file
// (Ogg Vorbis), decoded while it plays.
struct Wave {
  enum class Kind { kPcm, kVorbis };
  Kind kind = Kind::kPcm;
  int channels = 0;
  int rate = 0;
  std::vector<uint8_t> bytes;
};

// Reads a file and checks that it decodes; null with the reason otherwise.
std::shared_ptr<const Wave> LoadWave(const std::string& path, std::string* error);

// Turns one wave into 44,100 Hz float stereo frames, from its start.
class Source {
 public:
  virtual ~Source() = default;
  // Up to `frames` frames into `out` (2 floats each); fewer only at the wave's end.
  virtual size_t Read(float* out, size_t frames) = 0;
  virtual void Rewind() = 0;
};
std::unique_ptr<Source> OpenSource(std::shared_ptr<const Wave> wave);

struct VoicePart {
  std::unique_ptr<Source> source;
  uint32_t repeats = 1;
};

class Mixer {
 public:
  static constexpr size_t kVoices = 64;

  // Starts a voice that plays the parts in order. False (nothing plays) when every
  // voice is busy or a part has no source.
  bool Start(uint32_t bank, uint16_t cue, float left, float right,
             std::vector<VoicePart> parts);
  void StopCue(uint32_t bank, uint16_t cue);
  void StopBank(uint32_t bank);
  void StopAll();
  bool IsBankInUse(uint32_t bank) const;
  size_t PlayingVoices() const;

  // Adds every playing voice into `out` (interleaved stereo), clipped to 16 bits.
  void Mix(int16_t* out, size_t frames);
  // Frees the sources of voices that ended, outside the mixing thread.
  void Reap();

 private:
  struct Voice {
    bool used = false;
    bool ended = false;
    uint32_t bank = 0;
    uint16_t cue = 0;
    float left = 1.0f;
    float right = 1.0f;
    std::vector<VoicePart> parts;
    size_t part = 0;
    uint32_t playsLeft = 0;  // of the current part, this one included
  };
  static constexpr size_t kChunk = 1024;

  // Adds up to `frames` frames of the voice into acc; marks it ended at its end.
  void MixVoice(Voice& voice, float* acc, size_t frames);

  mutable std::mutex mutex_;
  std::array<Voice, kVoices> voices_;
  std::array<float, kChunk * 2> scratch_{};
  std::array<float, kChunk * 2> acc_{};
};

}  // namespace plat::audio
