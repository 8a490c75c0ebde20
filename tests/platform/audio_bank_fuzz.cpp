// Fuzz target for the wave bank and sound bank texts: whatever the bytes, parsing ends,
// and what it accepts keeps the format's limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/audio/bank_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::vector<std::string> waves;
  if (plat::audio::ParseWaveBank(text, &waves, &error)) {
    if (waves.size() > plat::audio::kMaxWaves) std::abort();
    for (const std::string& wave : waves) {
      if (!plat::audio::IsValidWaveName(wave)) std::abort();
    }
  }
  std::vector<plat::audio::CueSpec> cues;
  if (plat::audio::ParseSoundBank(text, &cues, &error)) {
    if (cues.size() > plat::audio::kMaxCues) std::abort();
    for (const plat::audio::CueSpec& cue : cues) {
      if (!plat::audio::IsValidCueName(cue.name)) std::abort();
      if (cue.parts.empty() || cue.parts.size() > plat::audio::kMaxCueParts) std::abort();
      for (const plat::audio::CuePart& part : cue.parts) {
        if (part.repeats < 1 || part.repeats > plat::audio::kMaxPartRepeats) std::abort();
        if (!plat::audio::IsValidWaveName(part.wave)) std::abort();
      }
    }
  }
  return 0;
}
