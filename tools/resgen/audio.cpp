// Placeholder audio: writes Resource/Audio with the wave bank, the music and effect
// sound banks, and one short WAV per effect cue; each song gets a one-bar click track
// at its tempo (the first beat of the bar higher), repeated for the song's bars after
// its lead-in, so that the beat can be heard against the beat clock. The battle
// jingles get a short rising arpeggio.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "engine/beat_clock.h"
#include "engine/sound.h"
#include "platform/audio/audio.h"
#include "tools/resgen/resgen.h"

namespace resgen {

namespace {

namespace fs = std::filesystem;

// Synthesizes each cue as mono float samples, converts them to 16-bit and writes them as WAV
// files, while BankWriter gathers the matching text lines of the three banks. GenerateAudio makes
// the folders first, then walks the music cues and the effect cues, sending each clip through
// BankWriter::Wave. The bank texts are written last, so a clip that cannot be saved ends the run
// before a bank naming it is written.
constexpr int kRate = 22050;

// Adds a decaying sine burst at `start` seconds.
void AddTone(std::vector<float>& out, double start, double seconds, double hz, float level) {
  const auto first = static_cast<size_t>(start * kRate);
  const auto count = static_cast<size_t>(seconds * kRate);
  // The buffer is not grown: a tone running past its end is cut there, so the caller sizes the
  // buffer first.
  for (size_t i = 0; i < count && first + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The decay is relative to the tone's length and reaches exp(-6), about 0.0025, at its end, so
    // the tone stops without an audible step.
    const double envelope = std::exp(-t * 6.0 / seconds);
    // Adding instead of assigning lets overlapping tones mix, which Jingle relies on.
    out[first + i] += level * static_cast<float>(envelope * std::sin(2 * std::numbers::pi * hz * t));
  }
}

bool WriteMono(const fs::path& path, const std::vector<float>& samples) {
  std::vector<int16_t> pcm(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    // Clamping comes before the conversion because a mix may exceed full scale and would not fit
    // in int16_t; 1.0 becomes 32767 and -1.0 becomes -32767.
    pcm[i] = static_cast<int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
  }
  if (plat::audio::WriteWavFile(path, pcm, 1, kRate)) return true;
  std::fprintf(stderr, "resgen: cannot write %s\n", path.c_str());
  return false;
}

std::vector<float> Silence(double seconds) {
  return std::vector<float>(static_cast<size_t>(std::lround(seconds * kRate)), 0.0f);
}

std::vector<float> EffectSound(int n) {
  if (n == kSeClick) {
    std::vector<float> click = Silence(0.03);
    AddTone(click, 0.0, 0.03, 2000.0, 0.6f);
    return click;
  }
  std::vector<float> sound = Silence(0.15);
  // The pitch climbs 40 Hz per cue number so that cues can be told apart: cue 5 sounds at 300 +
  // 200 = 500 Hz.
  AddTone(sound, 0.0, 0.15, 300.0 + 40.0 * n, 0.5f);
  return sound;
}

std::vector<float> ClickBar(const SongTiming& row) {
  const double beat = 60.0 / row.bpm;
  // At 120 bpm with 4 beats, a beat lasts 0.5 s and the bar 2 s, or 44100 samples. Other tempos
  // round to a whole sample, so a repeated bar drifts by at most half a sample per pass.
  std::vector<float> bar = Silence(beat * row.beatsPerBar);
  for (uint32_t k = 0; k < row.beatsPerBar; ++k) {
    AddTone(bar, beat * k, std::min(0.05, beat), k == 0 ? 1760.0 : 880.0, 0.5f);
  }
  return bar;
}

std::vector<float> Jingle() {
  std::vector<float> sound = Silence(1.6);
  const double notes[] = {523.25, 659.25, 783.99, 1046.5};
  // Notes start 0.2 s apart but last 0.8 s, so they overlap; the last one ends at 1.4 s, inside
  // the 1.6 s buffer.
  for (int i = 0; i < 4; ++i) AddTone(sound, 0.2 * i, 0.8, notes[i], 0.35f);
  return sound;
}

struct BankWriter {
  std::string waves = "QUILLON WAVE BANK 1\n";
  std::string music = "QUILLON SOUND BANK 1\n";
  std::string effects = "QUILLON SOUND BANK 1\n";
  fs::path folder;

  bool Wave(const std::string& name, const std::vector<float>& samples) {
    waves += "wave " + name + "\n";
    return WriteMono(folder / name, samples);
  }
};

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (file.good()) return true;
  std::fprintf(stderr, "resgen: cannot write %s\n", path.c_str());
  return false;
}

bool AddSong(BankWriter& w, int r) {
  const SongTiming& row = g_SongTimingTable[r];
  const std::string cue = g_BgmCueTable[r].name;
  std::string line = "cue " + cue;
  if (row.leadIn > 0.0) {
    if (!w.Wave("bgm/" + cue + "_lead.wav", Silence(row.leadIn))) return false;
    line += " bgm/" + cue + "_lead.wav";
  }
  uint32_t bars = 0;
  // The cap keeps the index within the first six sections whatever the count says.
  for (int i = 0; i < std::min(row.sectionCount, 6); ++i) bars += row.sectionBars[i];
  if (!w.Wave("bgm/" + cue + "_bar.wav", ClickBar(row))) return false;
  // The bar is stored once and its repeat count follows the star, as in "x_bar.wav*32"; a song
  // without bars still plays one.
  line += " bgm/" + cue + "_bar.wav*" + std::to_string(std::max(bars, 1u));
  if (row.tail > 0.0) {
    if (!w.Wave("bgm/" + cue + "_tail.wav", Silence(row.tail))) return false;
    line += " bgm/" + cue + "_tail.wav";
  }
  w.music += line + "\n";
  return true;
}

}  // namespace

bool GenerateAudio(const fs::path& root) {
  BankWriter w;
  w.folder = root / "Resource" / "Audio";
  std::error_code ec;
  fs::create_directories(w.folder / "bgm", ec);
  fs::create_directories(w.folder / "se", ec);
  if (ec) {
    std::fprintf(stderr, "resgen: cannot create %s\n", w.folder.c_str());
    return false;
  }
  for (int r = 0; r < kBgmCueCount; ++r) {
    // The three jingle cues get the same arpeggio, each in a file of its own, and bypass the
    // timing table.
    if (r >= kBgmFirstJingle && r < kBgmFirstJingle + 3) {
      const std::string name = std::string("bgm/") + g_BgmCueTable[r].name + ".wav";
      if (!w.Wave(name, Jingle())) return false;
      w.music += std::string("cue ") + g_BgmCueTable[r].name + " " + name + "\n";
    } else if (!AddSong(w, r)) {
      return false;
    }
  }
  for (int n = 0; n < kSeCueCount; ++n) {
    const std::string name = std::string("se/") + g_SeCueTable[n].name + ".wav";
    if (!w.Wave(name, EffectSound(n))) return false;
    w.effects += std::string("cue ") + g_SeCueTable[n].name + " " + name + "\n";
  }
  return WriteText(w.folder / "PVNWaveBank.xwb", w.waves) && WriteText(w.folder / "PVNBGM.xsb", w.music) &&
         WriteText(w.folder / "PVNSE01.xsb", w.effects);
}

}  // namespace resgen
