// Loading waves into memory and decoding them while they play: WAV through SDL's
// loader (kept as 16-bit samples), Ogg Vorbis through libvorbisfile (kept compressed),
// both converted to 44,100 Hz float stereo as they play. Loading runs on the main
// thread; a source is created and destroyed on the main thread and read by the mixing
// thread.
#include <SDL.h>
#include <strings.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/audio/audio.h"
#include "platform/audio/mixer.h"
#include "platform/file_io.h"

namespace plat::audio {

namespace {

// Audio files above this size are refused rather than read into memory.
constexpr uintmax_t kMaxWaveFileBytes = 512ull << 20;

// Only a regular file is read, so a FIFO among the audio files cannot block the game.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  const FileRead read = ReadRegularFile(path, kMaxWaveFileBytes, bytes);
  if (read.status != ReadStatus::kOk) {
    *error = DescribeRead(path, read);
    return false;
  }
  if (read.fileSize == 0 || read.fileSize > kMaxWaveFileBytes) {
    *error = "cannot read " + path + " (empty or too large)";
    return false;
  }
  return true;
}

// ---- Ogg Vorbis read from memory ----

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t position;
};

size_t ReadMemory(void* out, size_t size, size_t count, void* source) {
  auto* reader = static_cast<MemoryReader*>(source);
  if (size == 0) return 0;
  const size_t items = std::min(count, (reader->size - reader->position) / size);
  std::memcpy(out, reader->data + reader->position, items * size);
  reader->position += items * size;
  return items;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(source);
  const ogg_int64_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? static_cast<ogg_int64_t>(reader->position)
                                                : static_cast<ogg_int64_t>(reader->size);
  const ogg_int64_t target = base + offset;
  if (target < 0 || target > static_cast<ogg_int64_t>(reader->size)) return -1;
  reader->position = static_cast<size_t>(target);
  return 0;
}

long TellMemory(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->position); }

const ov_callbacks kMemoryCallbacks = {ReadMemory, SeekMemory, nullptr, TellMemory};

// ---- sources ----

// Turns a wave's 16-bit frames (any channel count, any rate) into 44,100 Hz stereo
// float: mono goes to both sides, more than two channels keep the first two, and the
// rate is converted by linear interpolation (exact when the rates agree).
class ConvertingSource : public Source {
 public:
  explicit ConvertingSource(std::shared_ptr<const Wave> wave)
      : wave_(std::move(wave)),
        step_(static_cast<double>(wave_->rate) / kSampleRate),
        channels_(static_cast<size_t>(wave_->channels)) {}

  size_t Read(float* out, size_t frames) override {
    if (!primed_) Prime();
    size_t n = 0;
    while (n < frames && !ended_) {
      out[2 * n] = current_[0] + (next_[0] - current_[0]) * static_cast<float>(fraction_);
      out[2 * n + 1] = current_[1] + (next_[1] - current_[1]) * static_cast<float>(fraction_);
      ++n;
      fraction_ += step_;
      while (fraction_ >= 1.0 && !ended_) {
        fraction_ -= 1.0;
        if (drained_) {
          ended_ = true;
          break;
        }
        current_[0] = next_[0];
        current_[1] = next_[1];
        if (!NextFrame(next_)) {
          next_[0] = next_[1] = 0.0f;
          drained_ = true;
        }
      }
    }
    return n;
  }

  void Rewind() override {
    Restart();
    primed_ = drained_ = ended_ = false;
    fraction_ = 0.0;
    count_ = position_ = 0;
  }

 protected:
  // Up to `frames` frames of native 16-bit samples into `out`; 0 at the end.
  virtual size_t Decode(int16_t* out, size_t frames) = 0;
  virtual void Restart() = 0;

  std::shared_ptr<const Wave> wave_;

 private:
  static constexpr size_t kBlockFrames = 512;
  static constexpr size_t kMaxChannels = 8;

  void Prime() {
    primed_ = true;
    if (!NextFrame(current_)) {
      ended_ = true;
    } else if (!NextFrame(next_)) {
      next_[0] = next_[1] = 0.0f;
      drained_ = true;
    }
  }

  bool NextFrame(float* frame) {
    if (position_ == count_) {
      count_ = Decode(block_.data(), kBlockFrames);
      position_ = 0;
      if (count_ == 0) return false;
    }
    const int16_t* in = &block_[position_ * channels_];
    frame[0] = in[0] / 32768.0f;
    frame[1] = (channels_ > 1 ? in[1] : in[0]) / 32768.0f;
    ++position_;
    return true;
  }

  const double step_;
  const size_t channels_;
  std::array<int16_t, kBlockFrames * kMaxChannels> block_{};
  size_t count_ = 0;
  size_t position_ = 0;
  float current_[2] = {};
  float next_[2] = {};
  double fraction_ = 0.0;
  bool primed_ = false;
  bool drained_ = false;
  bool ended_ = false;
};

class PcmSource final : public ConvertingSource {
 public:
  using ConvertingSource::ConvertingSource;

 private:
  size_t Decode(int16_t* out, size_t frames) override {
    const size_t frameBytes = 2 * static_cast<size_t>(wave_->channels);
    const size_t n = std::min(frames, (wave_->bytes.size() - position_) / frameBytes);
    std::memcpy(out, wave_->bytes.data() + position_, n * frameBytes);
    position_ += n * frameBytes;
    return n;
  }
  void Restart() override { position_ = 0; }
  size_t position_ = 0;
};

class VorbisSource final : public ConvertingSource {
 public:
  using ConvertingSource::ConvertingSource;
  ~VorbisSource() override {
    if (open_) ov_clear(&file_);
  }
  VorbisSource(const VorbisSource&) = delete;
  VorbisSource& operator=(const VorbisSource&) = delete;

  bool Open() {
    reader_ = {wave_->bytes.data(), wave_->bytes.size(), 0};
    open_ = ov_open_callbacks(&reader_, &file_, nullptr, 0, kMemoryCallbacks) == 0;
    return open_;
  }

 private:
  size_t Decode(int16_t* out, size_t frames) override {
    const size_t frameBytes = 2 * static_cast<size_t>(wave_->channels);
    auto* bytes = reinterpret_cast<char*>(out);
    const size_t wanted = frames * frameBytes;
    size_t got = 0;
    int section = 0;
    // ov_read may stop inside a frame; keep reading until whole frames are in.
    for (int holes = 0; got < wanted && holes < 8;) {
      const long n = ov_read(&file_, bytes + got, static_cast<int>(wanted - got),
                             SDL_BYTEORDER == SDL_BIG_ENDIAN, 2, 1, &section);
      if (n == OV_HOLE) {
        ++holes;
        continue;
      }
      if (n <= 0) break;  // the end, or damage we cannot read past
      got += static_cast<size_t>(n);
    }
    return got / frameBytes;
  }
  void Restart() override { ov_pcm_seek(&file_, 0); }

  MemoryReader reader_{};
  OggVorbis_File file_{};
  bool open_ = false;
};

bool HasSuffixNoCase(const std::string& path, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
}

bool LoadPcm(const std::vector<uint8_t>& file, Wave* wave, std::string* error) {
  SDL_AudioSpec spec{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  SDL_RWops* rw = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
  if (rw == nullptr || SDL_LoadWAV_RW(rw, 1, &spec, &buffer, &length) == nullptr) {
    *error = std::string("not a playable WAV file: ") + SDL_GetError();
    return false;
  }
  wave->kind = Wave::Kind::kPcm;
  wave->channels = spec.channels;
  wave->rate = spec.freq;
  // Samples are kept as native 16-bit; only the sample format changes here.
  SDL_AudioCVT cvt;
  const int built = SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS,
                                      spec.channels, spec.freq);
  if (built < 0) {
    SDL_FreeWAV(buffer);
    *error = std::string("unsupported WAV sample format: ") + SDL_GetError();
    return false;
  }
  std::vector<uint8_t> samples(static_cast<size_t>(length) * (built > 0 ? cvt.len_mult : 1));
  std::memcpy(samples.data(), buffer, length);
  SDL_FreeWAV(buffer);
  if (built > 0) {
    cvt.buf = samples.data();
    cvt.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&cvt) != 0) {
      *error = std::string("cannot convert WAV samples: ") + SDL_GetError();
      return false;
    }
    samples.resize(static_cast<size_t>(cvt.len_cvt));
  }
  wave->bytes = std::move(samples);
  return true;
}

bool CheckVorbis(Wave* wave, std::string* error) {
  MemoryReader reader{wave->bytes.data(), wave->bytes.size(), 0};
  OggVorbis_File file{};
  if (ov_open_callbacks(&reader, &file, nullptr, 0, kMemoryCallbacks) != 0) {
    *error = "not an Ogg Vorbis file";
    return false;
  }
  const vorbis_info* info = ov_info(&file, -1);
  wave->kind = Wave::Kind::kVorbis;
  wave->channels = info != nullptr ? info->channels : 0;
  wave->rate = info != nullptr ? static_cast<int>(info->rate) : 0;
  ov_clear(&file);
  return true;
}

}  // namespace

std::shared_ptr<const Wave> LoadWave(const std::string& path, std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadFile(path, &file, error)) return nullptr;
  auto wave = std::make_shared<Wave>();
  if (HasSuffixNoCase(path, ".ogg")) {
    wave->bytes = std::move(file);
    if (!CheckVorbis(wave.get(), error)) return nullptr;
  } else if (!LoadPcm(file, wave.get(), error)) {
    return nullptr;
  }
  if (wave->channels < 1 || wave->channels > 8 || wave->rate < 4000 || wave->rate > 384000) {
    *error = "unsupported channels or rate";
    return nullptr;
  }
  return wave;
}

std::unique_ptr<Source> OpenSource(std::shared_ptr<const Wave> wave) {
  if (wave == nullptr) return nullptr;
  if (wave->kind == Wave::Kind::kVorbis) {
    auto source = std::make_unique<VorbisSource>(std::move(wave));
    if (!source->Open()) return nullptr;
    return source;
  }
  return std::make_unique<PcmSource>(std::move(wave));
}

}  // namespace plat::audio
