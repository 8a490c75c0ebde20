// The text formats of our wave bank and sound bank files, and their validation.
// Pure parsing: no files are opened here. Any thread may call these.
//
// Wave bank (the game's "PVNWaveBank.xwb"): the audio files that the sound banks may
// play, each loaded into memory when the bank is created.
//
//     QUILLON WAVE BANK 1
//     # a comment; blank lines are ignored
//     wave se/click.wav
//     wave bgm/song00.ogg
//
// Sound bank (the game's "PVNBGM.xsb" and "PVNSE01.xsb"): the cues, each a name that
// the game looks up and the waves it plays one after the other. "*N" plays a wave N
// times in a row (a one-bar loop can stand for a whole song).
//
//     QUILLON SOUND BANK 1
//     cue CuePVNGameClick se/click.wav
//     cue CueBGM00 bgm/bar00.wav*48
//
// Rules, checked line by line; the first broken rule rejects the whole file:
//   - the first line is the header of its kind, version 1;
//   - every other line is blank, a comment, or one directive of its kind;
//   - a file name is 1 to 128 characters of letters, digits, '_', '-', '.' and '/',
//     relative (no leading '/'), without an empty, "." or ".." component, and ends in
//     ".wav" or ".ogg" (any letter case); a wave is listed once;
//   - a cue name is 1 to 63 letters, digits or '_', listed once; a cue has 1 to 8
//     parts, each repeated 1 to 100,000 times;
//   - at most 1,024 waves and 4,096 cues; a bank file is at most 1 MiB, a line at most
//     1,024 characters.
// Whether each cue's waves are in the wave bank is checked when the banks are joined.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::audio {

constexpr size_t kMaxBankFileBytes = 1u << 20;
constexpr size_t kMaxWaves = 1024;
constexpr size_t kMaxCues = 4096;
constexpr size_t kMaxCueParts = 8;
constexpr uint32_t kMaxPartRepeats = 100'000;

struct CuePart {
  std::string wave;      // a file name of the wave bank
  uint32_t repeats = 1;  // 1 to kMaxPartRepeats
};

struct CueSpec {
  std::string name;
  std::vector<CuePart> parts;
};

// Each returns false with "line N: reason" (or a reason for the whole file) in *error.
bool ParseWaveBank(std::string_view text, std::vector<std::string>* waves, std::string* error);
bool ParseSoundBank(std::string_view text, std::vector<CueSpec>* cues, std::string* error);

bool IsValidWaveName(std::string_view name);
bool IsValidCueName(std::string_view name);

}  // namespace plat::audio
