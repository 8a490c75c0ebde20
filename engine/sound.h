// The game's sound system: music and effects from the audio layer's wave bank and
// two sound banks under "Resource\Audio", reached through two cue tables compiled into
// the program (a music number or an effect number is a row). Effects play with a
// per-channel gain, music with the operator's volume and balance; everything is silent
// in attract mode when the operator asks; music restarts the beat clock.
//
// Main thread only (the audio layer mixes on a thread of its own).
//
// Lifetime: the audio engine's output and the wave bank are opened by the first
// InitSoundSystem that gets that far and kept until ReleaseSoundSystem at exit. Each
// ShutdownSoundSystem/InitSoundSystem pair in between (every game-data reset) stops all
// sound, clears the ready flag and reloads only the small sound banks, so a restart
// neither reopens the sound card nor rereads the audio files.
#pragma once

#include <cstdint>
#include <memory>

namespace plat::audio {
class Engine;
class WaveBank;
class SoundBank;
}  // namespace plat::audio

// One row of a cue table.
struct CueTableRow {
  const char* name;  // looked up in the bank
  const char16_t* wideName;
  const char16_t* title;  // music: the song's title, shown by the song captions
  const char16_t* label;  // music: the artist; effects: "-----"
  uint32_t cueIndex;      // low 16 bits: the bank's index, 0xFFFF when missing
  uint32_t spare;
};

constexpr int kBgmCueCount = 52;
constexpr int kSeCueCount = 51;
extern CueTableRow g_BgmCueTable[kBgmCueCount];
extern CueTableRow g_SeCueTable[kSeCueCount];

enum : int32_t {
  kBgmTitle = 40,        // the music when the start-up phases end
  kBgmFirstJingle = 47,  // 47 to 49: battle-start jingles
  kSeClick = 38,         // the metronome click, at the CLICK volume
};

struct SoundState {
  uint8_t ready = 0;  // 1 only when InitSoundSystem completed every step
  std::unique_ptr<plat::audio::Engine> engine;
  std::unique_ptr<plat::audio::WaveBank> waveBank;
  int32_t currentMusic = 0;  // playing or last started; -1 after StopBgm
  std::unique_ptr<plat::audio::SoundBank> musicBank;
  std::unique_ptr<plat::audio::SoundBank> effectBank;
};
extern SoundState g_SoundState;

// What the sound system reads from the layers above the engine at every cue it starts.
// The boot points these at the developer settings, the operator settings block and the
// cabinet's attract check; an entry left null reads as its neutral value.
struct SoundInputs {
  const float* booster = nullptr;           // SOUND_BOOSTER; null: 3.0
  const uint32_t* operatorWords = nullptr;  // words 1 SE, 2 BGM, 3 CLICK volume, 4 BALANCE;
                                            // null: 70, 70, 70 and centred
  bool (*isAttractSoundOn)() = nullptr;     // null: sound always on
  bool (*isPlayRunning)() = nullptr;        // phase 7 and play state 7: the metronome
                                            // clicks on every beat; null: never
};
void SetSoundInputs(const SoundInputs& inputs);
const SoundInputs& GetSoundInputs();

// Registers the two audio components the sound system uses. The mixer is part of the
// program, so each registration only reports success; the boot still calls it first.
void RegisterAudioRuntime();

void InitSoundSystem();
// Stops everything and clears the ready flag; the output and waves stay open.
void ShutdownSoundSystem();
// ShutdownSoundSystem, then closes the output and frees the waves. At exit.
void ReleaseSoundSystem();
void UpdateSoundEngine();

void PlaySe(int32_t n);
// pan in -1..1: positive quietens the left channel, negative the right.
void PlaySePan(int32_t n, float pan);
void PlaySeGains(int32_t n, float left, float right);
void PlayBgm(int32_t n);
void StopBgm();
bool IsBgmSet();

// A listener for the cues the game asks for, in order: an effect or music number
// started (whether or not the sound system is ready to play it), and the music stopped
// (n is -1). Tests and the frame harness use it; none by default.
enum class CueEvent : uint8_t { Effect, Music, MusicStop };
using CueListener = void (*)(CueEvent event, int32_t n);
void SetCueListener(CueListener listener);

// The gains that PlaySeGains and PlayBgm give their cue from the current inputs:
// volume², balance, attract silence and the booster.
struct CueGains {
  float left;
  float right;
};
CueGains ComputeEffectGains(int32_t n, float left, float right);
CueGains ComputeMusicGains();
