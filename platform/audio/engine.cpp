// The audio engine, its banks and cues, and the choice of output.
#include <cstdlib>

#include "platform/audio/audio.h"
#include "platform/audio/bank_format.h"
#include "platform/audio/mixer.h"
#include "platform/audio/output.h"
#include "platform/log.h"
#include "platform/win/paths.h"

namespace plat::audio {

namespace {

// The output chain. A WAV recording is asked for by name and is never replaced by the
// sound card; otherwise the card is tried first. Whatever fails falls back to the null
// output, so the game always has a working sound system and runs silent at worst.
std::unique_ptr<Output> ChooseOutput(Mixer& mixer) {
  std::string error;
  const char* wavPath = std::getenv("QUILLON_AUDIO_WAV");
  std::unique_ptr<Output> output = wavPath != nullptr && wavPath[0] != '\0' ? MakeWavOutput(wavPath)
                                                                            : MakeDeviceOutput();
  if (output->Open(mixer, &error)) return output;
  plat::DebugLog("audio: %s output failed (%s); sound is off.\n", output->Name(), error.c_str());
  output = MakeNullOutput();
  output->Open(mixer, &error);
  return output;
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// ---------------------------------------------------------------------------------
// Engine
// ---------------------------------------------------------------------------------

Engine::Engine() : mixer_(std::make_unique<Mixer>()) {}

Engine::~Engine() { ShutDown(); }

bool Engine::Initialize() {
  if (output_ != nullptr) return false;
  output_ = ChooseOutput(*mixer_);
  return true;
}

void Engine::ShutDown() {
  // The output goes first, so the sound card's thread has stopped mixing.
  output_.reset();
  mixer_->StopAll();
  mixer_->Reap();
}

const char* Engine::OutputName() const { return output_ ? output_->Name() : "none"; }

void Engine::DoWork() {
  if (output_ == nullptr) return;
  output_->Pump();
  mixer_->Reap();
}

void Engine::StopAll() { mixer_->StopAll(); }

std::unique_ptr<WaveBank> Engine::CreateInMemoryWaveBank(std::span<const uint8_t> bankFile,
                                                         const std::filesystem::path& folder, std::string* error) {
  std::vector<std::string> names;
  if (!ParseWaveBank(AsText(bankFile), &names, error)) return nullptr;
  std::unique_ptr<WaveBank> bank(new WaveBank());
  for (const std::string& name : names) {
    // Bank names are checked to stay inside the folder; the letter case is not.
    const std::filesystem::path path = plat::ResolvePath((folder / name).string());
    std::string reason;
    std::shared_ptr<const Wave> wave = LoadWave(path.string(), &reason);
    if (wave == nullptr) {
      *error = name + ": " + reason;
      return nullptr;
    }
    bank->names_.push_back(name);
    bank->waves_.push_back(std::move(wave));
  }
  return bank;
}

std::unique_ptr<SoundBank> Engine::CreateSoundBank(std::span<const uint8_t> bankFile, const WaveBank& waves,
                                                   std::string* error) {
  std::vector<CueSpec> cues;
  if (!ParseSoundBank(AsText(bankFile), &cues, error)) return nullptr;
  std::unique_ptr<SoundBank> bank(new SoundBank(*mixer_, nextBankId_++));
  for (const CueSpec& spec : cues) {
    SoundBank::CueWaves cue{spec.name, {}};
    for (const CuePart& part : spec.parts) {
      size_t i = 0;
      while (i < waves.names_.size() && waves.names_[i] != part.wave) ++i;
      if (i == waves.names_.size()) {
        *error = "cue " + spec.name + " plays " + part.wave + ", which the wave bank lacks";
        return nullptr;
      }
      cue.parts.emplace_back(waves.waves_[i], part.repeats);
    }
    bank->cues_.push_back(std::move(cue));
  }
  return bank;
}

WaveBank::~WaveBank() = default;

// ---------------------------------------------------------------------------------
// Sound banks and cues
// ---------------------------------------------------------------------------------

SoundBank::~SoundBank() { mixer_.StopBank(id_); }

uint16_t SoundBank::GetCueIndex(std::string_view name) const {
  for (size_t i = 0; i < cues_.size(); ++i) {
    if (cues_[i].name == name) return static_cast<uint16_t>(i);
  }
  return kInvalidCue;
}

Cue SoundBank::Prepare(uint16_t index) {
  Cue cue;
  if (index < cues_.size()) {
    cue.bank_ = this;
    cue.index_ = index;
  }
  return cue;
}

void SoundBank::Stop(uint16_t index) { mixer_.StopCue(id_, index); }

bool SoundBank::IsInUse() const { return mixer_.IsBankInUse(id_); }

void Cue::SetGains(float left, float right) {
  left_ = left;
  right_ = right;
}

void Cue::Play() {
  if (bank_ == nullptr) return;
  const SoundBank::CueWaves& cue = bank_->cues_[index_];
  if (!bank_->mixer_.Start(bank_->id_, index_, left_, right_, cue.parts)) {
    plat::DebugLog("audio: cue %s not played (no free voice, or its wave does not decode)\n", cue.name.c_str());
  }
}

bool RegisterComponent(std::string_view component) {
  plat::DebugLog("audio: %.*s needs no registration here\n", static_cast<int>(component.size()), component.data());
  return true;
}

}  // namespace plat::audio
