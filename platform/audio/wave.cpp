// Loading waves into memory and decoding them while they play: WAV through SDL's
// loader (kept as 16-bit samples), Ogg Vorbis through libvorbisfile (kept compressed),
// both converted to 44,100 Hz float stereo as they play. Loading runs on the main
// thread; a source is opened and closed on the main thread and read by the mixing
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

}  // namespace

// ---- sources ----

// An Ogg Vorbis wave's decoder, of one source: the wave's 16-bit frames a block at a time.
class VorbisDecoder {
 public:
  VorbisDecoder() = default;
  ~VorbisDecoder() {
    if (open_) ov_clear(&file_);
  }
  VorbisDecoder(const VorbisDecoder&) = delete;
  VorbisDecoder& operator=(const VorbisDecoder&) = delete;

  bool Open(const Wave& wave) {
    channels_ = static_cast<size_t>(wave.channels);
    reader_ = {wave.bytes.data(), wave.bytes.size(), 0};
    open_ = ov_open_callbacks(&reader_, &file_, nullptr, 0, kMemoryCallbacks) == 0;
    return open_;
  }

  // Up to a block of frames into Block(); 0 at the end.
  size_t Decode() {
    const size_t frameBytes = 2 * channels_;
    auto* bytes = reinterpret_cast<char*>(block_.data());
    const size_t wanted = kBlockFrames * frameBytes;
    size_t got = 0;
    int section = 0;
    // ov_read may stop inside a frame; keep reading until whole frames are in.
    for (int holes = 0; got < wanted && holes < 8;) {
      const long n =
          ov_read(&file_, bytes + got, static_cast<int>(wanted - got), SDL_BYTEORDER == SDL_BIG_ENDIAN, 2, 1, &section);
      if (n == OV_HOLE) {
        ++holes;
        continue;
      }
      if (n <= 0) break;  // the end, or damage we cannot read past
      got += static_cast<size_t>(n);
    }
    return got / frameBytes;
  }
  const uint8_t* Block() const { return reinterpret_cast<const uint8_t*>(block_.data()); }
  void Restart() { ov_pcm_seek(&file_, 0); }

 private:
  static constexpr size_t kBlockFrames = 512;
  static constexpr size_t kMaxChannels = 8;

  MemoryReader reader_{};
  OggVorbis_File file_{};
  bool open_ = false;
  size_t channels_ = 1;
  std::array<int16_t, kBlockFrames * kMaxChannels> block_{};
};

Source::Source() = default;
Source::~Source() = default;

bool Source::Open(std::shared_ptr<const Wave> wave) {
  Close();
  if (wave == nullptr) return false;
  if (wave->kind == Wave::Kind::kVorbis) {
    auto decoder = std::make_unique<VorbisDecoder>();
    if (!decoder->Open(*wave)) return false;
    vorbis_ = std::move(decoder);
  }
  step_ = static_cast<double>(wave->rate) / kSampleRate;
  channels_ = static_cast<size_t>(wave->channels);
  wave_ = std::move(wave);
  Rewind();
  return true;
}

void Source::Close() {
  vorbis_.reset();
  wave_.reset();
  block_ = nullptr;
}

size_t Source::Read(float* out, size_t frames) {
  if (wave_ == nullptr) return 0;
  if (!primed_) {
    primed_ = true;
    if (!NextFrame(current_)) {
      ended_ = true;
    } else if (!NextFrame(next_)) {
      next_[0] = next_[1] = 0.0f;
      drained_ = true;
    }
  }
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

void Source::Rewind() {
  if (vorbis_ != nullptr) vorbis_->Restart();
  pcmOffset_ = 0;
  block_ = nullptr;
  count_ = position_ = 0;
  primed_ = drained_ = ended_ = false;
  fraction_ = 0.0;
}

bool Source::NextBlock() {
  if (vorbis_ != nullptr) {
    count_ = vorbis_->Decode();
    block_ = vorbis_->Block();
  } else {
    // A WAV wave is one block: the rest of its samples, where they lie.
    const size_t frameBytes = 2 * channels_;
    count_ = (wave_->bytes.size() - pcmOffset_) / frameBytes;
    block_ = wave_->bytes.data() + pcmOffset_;
    pcmOffset_ += count_ * frameBytes;
  }
  position_ = 0;
  return count_ > 0;
}

bool Source::NextFrame(float* frame) {
  if (position_ == count_ && !NextBlock()) return false;
  // The samples are native 16-bit values in a byte buffer: copied out, never aliased.
  const uint8_t* in = block_ + position_ * channels_ * 2;
  int16_t first = 0, second = 0;
  std::memcpy(&first, in, 2);
  std::memcpy(&second, channels_ > 1 ? in + 2 : in, 2);
  frame[0] = first / 32768.0f;
  frame[1] = second / 32768.0f;
  ++position_;
  return true;
}

namespace {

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
  const int built =
      SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, spec.channels, spec.freq);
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

}  // namespace plat::audio
