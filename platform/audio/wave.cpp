// Loading waves into memory and decoding them while they play: WAV through SDL's
// loader, Ogg Vorbis through libvorbisfile, both resampled to 44,100 Hz float stereo
// by an SDL audio stream. Loading runs on the main thread; a source is read by the
// mixing thread and created and destroyed on the main thread.
#include <SDL.h>
#include <strings.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/audio/audio.h"
#include "platform/audio/mixer.h"

namespace plat::audio {

namespace {

// Audio files above this size are refused rather than read into memory.
constexpr uintmax_t kMaxWaveFileBytes = 512ull << 20;

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size > 0 && static_cast<uintmax_t>(size) <= kMaxWaveFileBytes &&
       std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  std::fclose(file);
  if (!ok) *error = "cannot read " + path + " (empty, too large or unreadable)";
  return ok;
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

// Feeds a wave's native samples through an SDL audio stream that converts them.
class StreamSource : public Source {
 public:
  explicit StreamSource(std::shared_ptr<const Wave> wave) : wave_(std::move(wave)) {}
  ~StreamSource() override {
    if (stream_ != nullptr) SDL_FreeAudioStream(stream_);
  }
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  bool Open(SDL_AudioFormat format) {
    stream_ = SDL_NewAudioStream(format, static_cast<Uint8>(wave_->channels), wave_->rate,
                                 AUDIO_F32SYS, kOutputChannels, kSampleRate);
    return stream_ != nullptr;
  }

  size_t Read(float* out, size_t frames) override {
    const int wanted = static_cast<int>(frames * kOutputChannels * sizeof(float));
    while (SDL_AudioStreamAvailable(stream_) < wanted && !flushed_) {
      if (!Feed()) {
        SDL_AudioStreamFlush(stream_);
        flushed_ = true;
      }
    }
    const int got = SDL_AudioStreamGet(stream_, out, wanted);
    return got > 0 ? static_cast<size_t>(got) / (kOutputChannels * sizeof(float)) : 0;
  }

  void Rewind() override {
    SDL_AudioStreamClear(stream_);
    flushed_ = false;
    Restart();
  }

 protected:
  // Puts the next block of native samples into the stream; false at the end.
  virtual bool Feed() = 0;
  virtual void Restart() = 0;

  std::shared_ptr<const Wave> wave_;
  SDL_AudioStream* stream_ = nullptr;
  bool flushed_ = false;
};

class PcmSource final : public StreamSource {
 public:
  using StreamSource::StreamSource;

 private:
  bool Feed() override {
    if (position_ >= wave_->bytes.size()) return false;
    const size_t n = std::min<size_t>(16384, wave_->bytes.size() - position_);
    SDL_AudioStreamPut(stream_, wave_->bytes.data() + position_, static_cast<int>(n));
    position_ += n;
    return true;
  }
  void Restart() override { position_ = 0; }
  size_t position_ = 0;
};

class VorbisSource final : public StreamSource {
 public:
  using StreamSource::StreamSource;
  ~VorbisSource() override {
    if (open_) ov_clear(&file_);
  }

  bool OpenVorbis() {
    reader_ = {wave_->bytes.data(), wave_->bytes.size(), 0};
    open_ = ov_open_callbacks(&reader_, &file_, nullptr, 0, kMemoryCallbacks) == 0;
    return open_ && Open(AUDIO_S16SYS);
  }

 private:
  bool Feed() override {
    char buffer[8192];
    int section = 0;
    for (int attempts = 0; attempts < 8; ++attempts) {
      const long n = ov_read(&file_, buffer, sizeof buffer, SDL_BYTEORDER == SDL_BIG_ENDIAN, 2, 1,
                             &section);
      if (n > 0) {
        SDL_AudioStreamPut(stream_, buffer, static_cast<int>(n));
        return true;
      }
      if (n == 0 || n != OV_HOLE) return false;  // the end, or damage we cannot read past
    }
    return false;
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
  wave->sdlFormat = spec.format;
  wave->channels = spec.channels;
  wave->rate = spec.freq;
  wave->bytes.assign(buffer, buffer + length);
  SDL_FreeWAV(buffer);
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
  // A source must open now, so that a wave that loads also plays.
  if (OpenSource(wave) == nullptr) {
    *error = std::string("cannot convert: ") + SDL_GetError();
    return nullptr;
  }
  return wave;
}

std::unique_ptr<Source> OpenSource(std::shared_ptr<const Wave> wave) {
  if (wave == nullptr) return nullptr;
  if (wave->kind == Wave::Kind::kVorbis) {
    auto source = std::make_unique<VorbisSource>(std::move(wave));
    if (!source->OpenVorbis()) return nullptr;
    return source;
  }
  const auto format = static_cast<SDL_AudioFormat>(wave->sdlFormat);
  auto source = std::make_unique<PcmSource>(std::move(wave));
  if (!source->Open(format)) return nullptr;
  return source;
}

}  // namespace plat::audio
