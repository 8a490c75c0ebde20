// The sound-card output: an SDL audio device in 44,100 Hz 16-bit stereo (SDL converts
// when the card wants something else). SDL's audio thread calls the mixer.
#include <SDL.h>

#include "platform/audio/audio.h"
#include "platform/audio/mixer.h"
#include "platform/audio/output.h"

namespace plat::audio {

namespace {

// Connects SDL's playback callback to the mixer. Open gives SDL the mixer's address as user data,
// so the mixer must outlive the open device. Once unpaused, the device has Render fill each buffer
// on SDL's audio thread until the destructor closes it.
class DeviceOutput final : public Output {
 public:
  ~DeviceOutput() override {
    // Closing the device stops the callback before the subsystem goes. Both steps are conditional
    // because Open can fail between them.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open(Mixer& mixer, std::string* error) override {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      *error = std::string("no audio subsystem: ") + SDL_GetError();
      return false;
    }
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = kOutputChannels;
    want.samples = 1024;
    want.callback = &DeviceOutput::Render;
    want.userdata = &mixer;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      *error = std::string("no audio device: ") + SDL_GetError();
      return false;
    }
    // SDL opens devices paused, so no callback runs before this call.
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  const char* Name() const override { return "device"; }

 private:
  static void Render(void* userdata, Uint8* stream, int length) {
    // SDL counts bytes: 4096 of them are 1024 stereo 16-bit frames.
    const auto frames = static_cast<size_t>(length) / (kOutputChannels * sizeof(int16_t));
    static_cast<Mixer*>(userdata)->Mix(reinterpret_cast<int16_t*>(stream), frames);
  }

  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
};

}  // namespace

std::unique_ptr<Output> MakeDeviceOutput() { return std::make_unique<DeviceOutput>(); }

}  // namespace plat::audio
