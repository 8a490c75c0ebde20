// The beat clock: turns the time since the current song started (the music stopwatch,
// restarted by PlayBgm) into bar, beat, tick (960 per beat) and sixteenth-note step,
// by the song timing table; clicks the metronome on every beat during play; restarts
// the song when it has played past its last bar.
//
// Main thread only. The clock is updated once per frame at the end of the frame update;
// every other reader uses g_BeatClockSnapshot, the copy taken at that moment, so all
// readers of one frame see one clock.
#pragma once

#include <cstdint>

// One row of the timing table (56 bytes).
struct SongTiming {
  double bpm;
  double leadIn;  // seconds before bar 1
  double tail;    // seconds after the last bar
  uint32_t beatsPerBar;
  int32_t sectionCount;  // 0 to 6
  uint32_t sectionBars[6];
};
static_assert(sizeof(SongTiming) == 56);

// One row per music number, then the terminator row.
constexpr int kSongTimingRows = 52;
extern const SongTiming g_SongTimingTable[kSongTimingRows + 1];

constexpr int32_t kTicksPerBeat = 960;
constexpr int32_t kTicksPerStep = 240;  // a sixteenth note
constexpr int kStepFlags = 60;

enum : int32_t {
  kClockIdle = 0,
  kClockPlaying = 1,  // inside the bars
  kClockLeadIn = 2,   // started, before bar 1
  kClockEnded = 3,    // past the last bar
};

struct BeatClock {
  int32_t clockState;
  uint8_t running;  // 1 from StartBeatClock until ResetBeatClock
  int32_t songRow;
  double songPosition;  // seconds since the song started
  double songLength;    // tail + lead-in + seconds per bar × bars
  double songProgress;  // position / length, 0..1
  int32_t bar;          // 1-based
  int32_t beatInBar;    // 1-based
  int32_t tick;         // 0..959 within the beat
  int32_t beatIndex;    // beats since bar 1, -1 before the first
  double secondsPerBar;
  double secondsPerBeat;
  double secondsPerTick;
  int32_t totalBars;
  int32_t beatsPerBar;
  int32_t ticksPerBar;
  int32_t tickInBar;
  double barProgress;  // tick in bar / ticks per bar, 0..1
  double bpm;
  double leadIn;
  double tail;
  int32_t newStep;      // the sixteenth step that began in this update, or -1
  int32_t currentStep;  // tick in bar / 240
  int32_t previousStep;
  uint8_t stepStarted[kStepFlags];  // entry s is 1 only when s = newStep
  int32_t loopCount;                // restarts at the song's end since the music was started
};
static_assert(sizeof(BeatClock) == 208);

extern BeatClock g_BeatClock;
extern BeatClock g_BeatClockSnapshot;

// Starts the clock for timing row n. Called by PlayBgm right after it restarts the
// music stopwatch. A row outside the table leaves the clock as it is.
void StartBeatClock(int32_t n);
// The same from a given timing row, with `n` as the song row.
void StartBeatClockWithRow(int32_t n, const SongTiming& row);
// Clears the live clock and both loop counts.
void ResetBeatClock();
// The per-frame update, after the phase's own update and UpdateSoundEngine.
void UpdateBeatClock();
