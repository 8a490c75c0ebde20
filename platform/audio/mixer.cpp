// The voices and the mix. Gains are applied in float; the sum of all voices is clipped
// to the 16-bit range, so a loud mix saturates instead of wrapping around.
#include "platform/audio/mixer.h"

#include <algorithm>
#include <bitset>
#include <cmath>

namespace plat::audio {

bool Mixer::Start(uint32_t bank, uint16_t cue, float left, float right, std::span<const CueWave> parts) {
  if (parts.empty() || parts.size() > kMaxCueParts) return false;
  for (const CueWave& part : parts) {
    if (part.first == nullptr || part.second == 0) return false;
  }
  // A gain that is not a number would poison the whole mix; it plays silent instead.
  if (!std::isfinite(left)) left = 0.0f;
  if (!std::isfinite(right)) right = 0.0f;
  Voice* taken = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (Voice& voice : voices_) {
      if (voice.state != VoiceState::kFree) continue;
      voice.state = VoiceState::kOpening;
      taken = &voice;
      break;
    }
  }
  if (taken == nullptr) return false;
  // Opened outside the lock: an Ogg Vorbis decoder reads the file's headers first.
  bool opened = true;
  for (size_t i = 0; i < parts.size() && opened; ++i) {
    opened = taken->sources[i].Open(parts[i].first);
    taken->repeats[i] = parts[i].second;
  }
  if (!opened) {
    for (Source& source : taken->sources) source.Close();
  }
  std::lock_guard lock(mutex_);
  if (!opened) {
    taken->state = VoiceState::kFree;
    return false;
  }
  taken->bank = bank;
  taken->cue = cue;
  taken->left = left;
  taken->right = right;
  taken->parts = parts.size();
  taken->part = 0;
  taken->playsLeft = taken->repeats[0];
  taken->state = VoiceState::kPlaying;
  return true;
}

void Mixer::StopCue(uint32_t bank, uint16_t cue) {
  std::lock_guard lock(mutex_);
  for (Voice& voice : voices_) {
    if (voice.state == VoiceState::kPlaying && voice.bank == bank && voice.cue == cue) {
      voice.state = VoiceState::kEnded;
    }
  }
}

void Mixer::StopBank(uint32_t bank) {
  std::lock_guard lock(mutex_);
  for (Voice& voice : voices_) {
    if (voice.state == VoiceState::kPlaying && voice.bank == bank) voice.state = VoiceState::kEnded;
  }
}

void Mixer::StopAll() {
  std::lock_guard lock(mutex_);
  for (Voice& voice : voices_) {
    if (voice.state == VoiceState::kPlaying) voice.state = VoiceState::kEnded;
  }
}

bool Mixer::IsBankInUse(uint32_t bank) const {
  std::lock_guard lock(mutex_);
  return std::any_of(voices_.begin(), voices_.end(),
                     [bank](const Voice& voice) { return voice.state == VoiceState::kPlaying && voice.bank == bank; });
}

size_t Mixer::PlayingVoices() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(voices_.begin(), voices_.end(),
                                           [](const Voice& voice) { return voice.state == VoiceState::kPlaying; }));
}

void Mixer::MixVoice(Voice& voice, float* acc, size_t frames) {
  size_t done = 0;
  while (done < frames && voice.state == VoiceState::kPlaying) {
    Source& source = voice.sources[voice.part];
    const size_t got = source.Read(scratch_.data(), frames - done);
    for (size_t i = 0; i < got; ++i) {
      acc[(done + i) * 2] += scratch_[i * 2] * voice.left;
      acc[(done + i) * 2 + 1] += scratch_[i * 2 + 1] * voice.right;
    }
    done += got;
    if (got > 0 && done < frames) continue;  // a short read: ask again before moving on
    if (got > 0) break;
    // The part's wave ended: play it again, or move to the next part, or end.
    if (--voice.playsLeft > 0) {
      source.Rewind();
    } else if (++voice.part < voice.parts) {
      voice.playsLeft = voice.repeats[voice.part];
    } else {
      voice.state = VoiceState::kEnded;
    }
  }
}

void Mixer::Mix(int16_t* out, size_t frames) {
  std::lock_guard lock(mutex_);
  while (frames > 0) {
    const size_t n = std::min(frames, kChunk);
    std::fill_n(acc_.begin(), n * 2, 0.0f);
    for (Voice& voice : voices_) {
      if (voice.state == VoiceState::kPlaying) MixVoice(voice, acc_.data(), n);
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
  std::bitset<kVoices> ended;
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kVoices; ++i) ended[i] = voices_[i].state == VoiceState::kEnded;
  }
  if (ended.none()) return;
  // The mixing thread no longer reads an ended voice, and only this thread takes
  // voices, so the sources close here, outside the lock.
  for (size_t i = 0; i < kVoices; ++i) {
    if (!ended[i]) continue;
    for (size_t part = 0; part < voices_[i].parts; ++part) voices_[i].sources[part].Close();
  }
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < kVoices; ++i) {
    if (ended[i]) voices_[i].state = VoiceState::kFree;
  }
}

}  // namespace plat::audio
