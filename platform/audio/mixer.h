// The mixer behind the audio engine: decoded waves, the voices that play them, and
// the mix into 16-bit stereo with clipping. Internal to platform/audio.
//
// Threads: Start, Stop*, IsBankInUse and Reap come from the main thread; Mix comes from
// whichever thread the output renders on (the sound card's, or the main thread for
// pumped outputs). One mutex guards the voices; a voice's sources are opened and closed
// on the main thread only while the voice is not playing, so outside the lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/bank_format.h"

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

class VorbisDecoder;

// Plays one wave from its start as 44,100 Hz float stereo frames: mono goes to both
// sides, more than two channels keep the first two, and the rate is converted by linear
// interpolation (exact when the rates agree). Opened and closed on the main thread, read
// by the mixing thread. A WAV wave is read where it lies in memory, so opening one
// allocates nothing; an Ogg Vorbis wave gets a decoder of its own (libvorbisfile
// allocates its state).
class Source {
 public:
  Source();
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // False, and the source closed, when there is no wave or it does not decode.
  bool Open(std::shared_ptr<const Wave> wave);
  // Lets go of the wave (freed here when this was its last holder) and the decoder.
  void Close();
  // Up to `frames` frames into `out` (2 floats each); fewer only at the wave's end.
  size_t Read(float* out, size_t frames);
  void Rewind();

 private:
  // The next block of native 16-bit frames into block_ and count_; false at the end.
  bool NextBlock();
  bool NextFrame(float* frame);

  std::shared_ptr<const Wave> wave_;
  std::unique_ptr<VorbisDecoder> vorbis_;
  const uint8_t* block_ = nullptr;  // native 16-bit frames, count_ of them
  size_t count_ = 0;
  size_t position_ = 0;   // the next frame of the block
  size_t pcmOffset_ = 0;  // WAV: the bytes of the wave handed out as blocks so far
  double step_ = 1.0;
  size_t channels_ = 1;
  float current_[2] = {};
  float next_[2] = {};
  double fraction_ = 0.0;
  bool primed_ = false;
  bool drained_ = false;
  bool ended_ = false;
};

// A part of a cue: a wave, and how many times in a row it plays.
using CueWave = std::pair<std::shared_ptr<const Wave>, uint32_t>;

class Mixer {
 public:
  static constexpr size_t kVoices = 64;

  // Starts a voice that plays the parts in order. False (nothing plays) when every
  // voice is busy, or a part plays no times or its wave does not decode, or there are
  // more parts than a cue may have.
  bool Start(uint32_t bank, uint16_t cue, float left, float right, std::span<const CueWave> parts);
  void StopCue(uint32_t bank, uint16_t cue);
  void StopBank(uint32_t bank);
  void StopAll();
  bool IsBankInUse(uint32_t bank) const;
  size_t PlayingVoices() const;

  // Adds every playing voice into `out` (interleaved stereo), clipped to 16 bits.
  void Mix(int16_t* out, size_t frames);
  // Closes the sources of voices that ended and frees the voices, outside the mixing
  // thread.
  void Reap();

 private:
  // Free, taken by Start while its sources open, mixed, then ended until Reap frees it.
  // The mixing thread reads only a playing voice.
  enum class VoiceState : uint8_t { kFree, kOpening, kPlaying, kEnded };
  // Every voice owns a source for each part a cue may have, so starting a cue takes
  // no memory.
  struct Voice {
    VoiceState state = VoiceState::kFree;
    uint32_t bank = 0;
    uint16_t cue = 0;
    float left = 1.0f;
    float right = 1.0f;
    std::array<Source, kMaxCueParts> sources;
    std::array<uint32_t, kMaxCueParts> repeats{};
    size_t parts = 0;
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
