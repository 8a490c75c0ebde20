// The outputs that the audio engine renders its mix into. Internal to platform/audio.
//
//   device  the sound card through SDL, rendered on SDL's audio thread;
//   wav     a WAV file, rendered on the main thread one 60 Hz frame per DoWork, so a
//           test's recording is a pure function of the frames it steps;
//   null    nothing heard: the mix is rendered per DoWork and dropped, so that cues
//           still end on time and the banks' in-use state stays true to the sound.
//
// The choice and its order live in ChooseOutput (engine.cpp).
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace plat::audio {

class Mixer;

class Output {
 public:
  virtual ~Output() = default;
  // Starts rendering from `mixer`, which outlives the output. False with a reason.
  virtual bool Open(Mixer& mixer, std::string* error) = 0;
  // Called by DoWork on the main thread.
  virtual void Pump() {}
  virtual const char* Name() const = 0;
};

std::unique_ptr<Output> MakeDeviceOutput();
std::unique_ptr<Output> MakeWavOutput(std::filesystem::path path);
std::unique_ptr<Output> MakeNullOutput();

}  // namespace plat::audio
