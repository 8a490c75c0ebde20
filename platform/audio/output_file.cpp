// The pumped outputs: the WAV recorder and the null output. Both render one 60 Hz
// frame of mix per DoWork on the main thread.
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/audio/audio.h"
#include "platform/audio/mixer.h"
#include "platform/audio/output.h"

namespace plat::audio {

namespace {

// Renders the mix in fixed steps and either drops it or appends it to a WAV file. Pump pulls one
// step from the mixer into a member buffer and hands it to the virtual Write, which does nothing
// unless the WAV output overrides it. Open must succeed before the first Pump, since it sets the
// mixer and the file that Pump and Write use without a check. WriteWavFile saves a finished block
// of samples through the same header and sample helpers.
constexpr uint32_t kWavHeaderBytes = 44;

// Shifts instead of a memory copy put the low byte first on a host of either byte order.
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The canonical 44-byte header of 16-bit PCM with `dataBytes` of samples.
std::array<uint8_t, kWavHeaderBytes> WavHeader(uint32_t dataBytes, int channels, int rate) {
  std::array<uint8_t, kWavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes, plus the
  // samples.
  PutU32(&h[4], 36 + dataBytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutU32(&h[16], 16);
  PutU16(&h[20], 1);  // PCM
  PutU16(&h[22], static_cast<uint16_t>(channels));
  PutU32(&h[24], static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame: 44,100 Hz stereo gives 176,400 and 4.
  PutU32(&h[28], static_cast<uint32_t>(rate * channels * 2));
  PutU16(&h[32], static_cast<uint16_t>(channels * 2));
  PutU16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  PutU32(&h[40], dataBytes);
  return h;
}

// WAV stores little-endian samples.
void PutSamples(std::FILE* file, const int16_t* samples, size_t count) {
  uint8_t buffer[4096];
  while (count > 0) {
    const size_t n = std::min(count, sizeof buffer / 2);
    // The cast keeps the bit pattern: -2 becomes 0xFFFE and is stored as FE FF.
    for (size_t i = 0; i < n; ++i) PutU16(&buffer[i * 2], static_cast<uint16_t>(samples[i]));
    std::fwrite(buffer, 2, n, file);
    samples += n;
    count -= n;
  }
}

class PumpedOutput : public Output {
 public:
  bool Open(Mixer& mixer, std::string*) override {
    mixer_ = &mixer;
    return true;
  }
  // 44,100 / 60 is 735 frames, so each call renders and passes on 1,470 samples.
  void Pump() override {
    mixer_->Mix(frame_.data(), kFramesPerWork);
    Write(frame_.data(), frame_.size());
  }

 protected:
  virtual void Write(const int16_t*, size_t) {}

 private:
  Mixer* mixer_ = nullptr;
  std::array<int16_t, kFramesPerWork * kOutputChannels> frame_{};
};

class NullOutput final : public PumpedOutput {
 public:
  const char* Name() const override { return "null"; }
};

class WavOutput final : public PumpedOutput {
 public:
  explicit WavOutput(std::filesystem::path path) : path_(std::move(path)) {}
  ~WavOutput() override {
    // The file is null when Open failed or was not called.
    if (file_ != nullptr) std::fclose(file_);
  }

  bool Open(Mixer& mixer, std::string* error) override {
    // Mode "w" empties an existing file, "b" keeps the bytes untranslated, and "e", a glibc
    // extension, keeps child programs from inheriting the file.
    file_ = std::fopen(path_.c_str(), "wbe");
    if (file_ == nullptr) {
      *error = "cannot create " + path_.string();
      return false;
    }
    // A header for zero samples reserves the first 44 bytes, so the samples land behind it and
    // Write can later overwrite it in place.
    const auto header = WavHeader(0, kOutputChannels, kSampleRate);
    std::fwrite(header.data(), 1, header.size(), file_);
    return PumpedOutput::Open(mixer, error);
  }
  const char* Name() const override { return "wav"; }

 private:
  void Write(const int16_t* samples, size_t count) override {
    // A WAV file counts its bytes in 32 bits: past about 6.7 hours the recording stops.
    if (dataBytes_ + count * 2 > 0xFFFFFFFFull - 36) return;
    // The file position is at the end here: Open left it behind the header, and each later call
    // finishes with the seek to the end below. Without that seek the next samples would overwrite
    // the first ones.
    PutSamples(file_, samples, count);
    dataBytes_ += static_cast<uint32_t>(count * 2);
    // The header is kept true after every frame, so the file can be read at any time.
    const auto header = WavHeader(dataBytes_, kOutputChannels, kSampleRate);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fseek(file_, 0, SEEK_END);
    std::fflush(file_);
  }

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  uint32_t dataBytes_ = 0;
};

}  // namespace

std::unique_ptr<Output> MakeWavOutput(std::filesystem::path path) {
  return std::make_unique<WavOutput>(std::move(path));
}
std::unique_ptr<Output> MakeNullOutput() { return std::make_unique<NullOutput>(); }

bool WriteWavFile(const std::filesystem::path& path, std::span<const int16_t> samples, int channels, int sampleRate) {
  // The 36 is subtracted because the RIFF size, data plus 36, must fit 32 bits as well.
  if (channels < 1 || sampleRate < 1 || samples.size() * 2 > 0xFFFFFFFFull - 36) return false;
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return false;
  const auto header = WavHeader(static_cast<uint32_t>(samples.size() * 2), channels, sampleRate);
  std::fwrite(header.data(), 1, header.size(), file);
  PutSamples(file, samples.data(), samples.size());
  // PutSamples returns no result; a failed write stays in the stream's error flag, which must be
  // read before fclose ends the stream.
  const bool ok = std::ferror(file) == 0;
  // fclose stands first so that the file is closed even after a write error. Its own result counts
  // too, since it flushes what is still buffered and that can fail.
  return std::fclose(file) == 0 && ok;
}

}  // namespace plat::audio
