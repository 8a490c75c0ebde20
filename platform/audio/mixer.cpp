// The voices and the mix. Gains are applied in float; the sum of all voices is clipped
// to the 16-bit range, so a loud mix saturates instead of wrapping around.
#include "platform/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace plat::audio {

bool Mixer::Start(uint32_t bank, uint16_t cue, float left, float right,
                  std::vector<VoicePart> parts) {
  if (parts.empty()) return false;
  for (const VoicePart& part : parts) {
    if (part.source == nullptr || part.repeats == 0) return false;
  }
  // A gain that is not a number would poison the whole mix; it plays silent instead.
  if (!std::isfinite(left)) left = 0.0f;
  if (!std::isfinite(right)) right = 0.0f;
  std::lock_guard lock(mutex_);
  for (Voice& voice : voices_) {
    if (voice.used) continue;
    voice.used = true;
    voice.ended = false;
    voice.bank = bank;
    voice.cue = cue;
    voice.left = left;
    voice.right = right;
    voice.parts = std::move(parts);
    voice.part = 0;
    voice.playsLeft = voice.parts[0].repeats;
    return true;
  }
  return false;
}

void Mixer::StopCue(uint32_t bank, uint16_t cue) {
  std::lock_guard lock(mutex_);
  for (Voice& voice : voices_) {
    if (voice.used && voice.bank == bank && voice.cue == cue) voice.ended = true;
  }
}

void Mixer::StopBank(uint32_t bank) {
  std::lock_guard lock(mutex_);
  for (Voice& voice : voices_) {
    if (voice.used && voice.bank == bank) voice.ended = true;
  }
}

void Mixer::StopAll() {
  std::lock_guard lock(mutex_);
  for (Voice& voice : voices_) voice.ended = voice.ended || voice.used;
}

bool Mixer::IsBankInUse(uint32_t bank) const {
  std::lock_guard lock(mutex_);
  return std::any_of(voices_.begin(), voices_.end(), [bank](const Voice& voice) {
    return voice.used && !voice.ended && voice.bank == bank;
  });
}

size_t Mixer::PlayingVoices() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(voices_.begin(), voices_.end(), [](const Voice& voice) {
    return voice.used && !voice.ended;
  }));
}

void Mixer::MixVoice(Voice& voice, float* acc, size_t frames) {
  size_t done = 0;
  while (done < frames && !voice.ended) {
    VoicePart& part = voice.parts[voice.part];
    const size_t got = part.source->Read(scratch_.data(), frames - done);
    for (size_t i = 0; i < got; ++i) {
      acc[(done + i) * 2] += scratch_[i * 2] * voice.left;
      acc[(done + i) * 2 + 1] += scratch_[i * 2 + 1] * voice.right;
    }
    done += got;
    if (got > 0 && done < frames) continue;  // a short read: ask again before moving on
    if (got > 0) break;
    // The part's wave ended: play it again, or move to the next part, or end.
    if (--voice.playsLeft > 0) {
      part.source->Rewind();
    } else if (++voice.part < voice.parts.size()) {
      voice.playsLeft = voice.parts[voice.part].repeats;
    } else {
      voice.ended = true;
    }
  }
}

void Mixer::Mix(int16_t* out, size_t frames) {
  std::lock_guard lock(mutex_);
  while (frames > 0) {
    const size_t n = std::min(frames, kChunk);
    std::fill_n(acc_.begin(), n * 2, 0.0f);
    for (Voice& voice : voices_) {
      if (voice.used && !voice.ended) MixVoice(voice, acc_.data(), n);
    }
    // Full scale is 32768, as SDL's conversion to float has it, so unit gain is exact.
    for (size_t i = 0; i < n * 2; ++i) {
      const float v = std::clamp(acc_[i] * 32768.0f, -32768.0f, 32767.0f);
      out[i] = static_cast<int16_t>(std::lrint(v));
    }
    out += n * 2;
    frames -= n;
  }
}

void Mixer::Reap() {
  std::vector<VoicePart> released;
  {
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_) {
      if (!voice.used || !voice.ended) continue;
      for (VoicePart& part : voice.parts) released.push_back(std::move(part));
      voice.parts.clear();
      voice.used = false;
    }
  }
  // The sources are destroyed here, outside the lock.
}

}  // namespace plat::audio
