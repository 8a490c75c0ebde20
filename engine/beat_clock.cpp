// The beat clock: the song timing table, starting and resetting the clock, and the
// per-frame update with the metronome and the restart at the song's end.
// Main thread only.
#include "engine/beat_clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/sound.h"
#include "engine/timers.h"

// Derives the musical position from the music stopwatch instead of counting frames. Starting a
// song loads its timing row into the live clock and works out the lengths of a beat, bar and tick,
// by which the frame update divides the elapsed time. The update places that time in a bar,
// decides whether the song is over, sounds the click and publishes the snapshot, with a restart
// coming last. Until a song is started the update only copies the idle clock.
BeatClock g_BeatClock;
BeatClock g_BeatClockSnapshot;

// Tempo, lead-in, tail, beats per bar, section count, bars per section. Rows 0, 22 and
// 40, the bar counts of the jingles 47 to 49 (300 bars, so that they never reach their
// end) and the terminator row belong to the game's songs; the other rows are neutral
// placeholders of plausible tempo, to be replaced with the timing of the supplied songs.
const SongTiming g_SongTimingTable[kSongTimingRows + 1] = {
    {95.0, 0.0, 0.0, 4, 1, {48}},            // 0
    {140.0, 0.0, 0.0, 4, 1, {62}},           // 1
    {150.0, 0.0, 0.0, 4, 1, {71}},           // 2
    {125.046, 0.0, 0.0, 4, 1, {63}},         // 3
    {166.667, 0.0, 0.0, 4, 1, {89}},         // 4
    {79.9999, 0.0, 0.0, 4, 1, {45}},         // 5
    {110.0, 0.0, 0.0, 4, 1, {47}},           // 6
    {174.0, 0.0, 0.0, 4, 1, {79}},           // 7
    {160.0, 0.0, 0.0, 4, 1, {77}},           // 8
    {132.0, 0.0, 0.0, 4, 1, {68}},           // 9
    {120.0, 0.0, 0.0, 4, 1, {65}},           // 10
    {145.0, 0.0, 0.0, 4, 1, {83}},           // 11
    {100.0, 0.0, 0.0, 4, 1, {43}},           // 12
    {136.0, 0.0, 0.0, 4, 1, {63}},           // 13
    {155.0, 0.0, 0.0, 4, 1, {76}},           // 14
    {118.0, 0.0, 0.0, 4, 1, {61}},           // 15
    {170.0, 0.0, 0.0, 4, 1, {94}},           // 16
    {90.0, 0.0, 0.0, 4, 1, {52}},            // 17
    {142.0, 0.0, 0.0, 4, 1, {63}},           // 18
    {126.0, 0.0, 0.0, 4, 1, {59}},           // 19
    {128.0, 0.0, 0.0, 4, 1, {64}},           // 20
    {140.0, 0.0, 0.0, 4, 1, {74}},           // 21
    {247.996, 0.0, 0.0, 1, 1, {649}},        // 22
    {125.046, 0.0, 0.0, 1, 1, {53}},         // 23
    {166.667, 0.0, 0.0, 1, 1, {75}},         // 24
    {79.9999, 0.0, 0.0, 1, 1, {38}},         // 25
    {110.0, 0.0, 0.0, 1, 1, {56}},           // 26
    {174.0, 0.0, 0.0, 1, 1, {94}},           // 27
    {160.0, 0.0, 0.0, 1, 1, {91}},           // 28
    {132.0, 0.0, 0.0, 1, 1, {57}},           // 29
    {120.0, 0.0, 0.0, 1, 1, {55}},           // 30
    {145.0, 0.0, 0.0, 1, 1, {71}},           // 31
    {100.0, 0.0, 0.0, 1, 1, {52}},           // 32
    {136.0, 0.0, 0.0, 1, 1, {74}},           // 33
    {155.0, 0.0, 0.0, 1, 1, {89}},           // 34
    {118.0, 0.0, 0.0, 1, 1, {52}},           // 35
    {170.0, 0.0, 0.0, 1, 1, {79}},           // 36
    {90.0, 0.0, 0.0, 1, 1, {45}},            // 37
    {142.0, 0.0, 0.0, 1, 1, {75}},           // 38
    {126.0, 0.0, 0.0, 1, 1, {70}},           // 39
    {128.0, 0.0, 0.0, 4, 1, {24}},           // 40
    {140.0, 0.0, 0.0, 4, 1, {62}},           // 41
    {150.0, 0.0, 0.0, 4, 1, {71}},           // 42
    {125.046, 0.0, 0.0, 4, 1, {63}},         // 43
    {166.667, 0.0, 0.0, 4, 1, {89}},         // 44
    {79.9999, 0.0, 0.0, 4, 1, {45}},         // 45
    {110.0, 0.0, 0.0, 4, 1, {47}},           // 46
    {120.0, 0.0, 0.0, 4, 1, {300}},          // 47
    {120.0, 0.0, 0.0, 4, 1, {300}},          // 48
    {120.0, 0.0, 0.0, 4, 1, {300}},          // 49
    {120.0, 0.0, 0.0, 4, 1, {65}},           // 50
    {145.0, 0.0, 0.0, 4, 1, {83}},           // 51
    {0.0, 999999.9, 0.0, 4, 1, {99999999}},  // terminator
};

// =================================================================================
// Start and reset
// =================================================================================

void StartBeatClock(int32_t n) {
  // Rows 0 to 51 pass. Index 52, the terminator, is refused, so its bpm of 0 is not used as a
  // divisor.
  if (n < 0 || n >= kSongTimingRows) return;
  StartBeatClockWithRow(n, g_SongTimingTable[n]);
}

// The bpm and beats per bar must be above 0, because both feed divisors. For 120 bpm, 4 beats and
// 65 bars, a beat lasts 0.5 s, a bar lasts 2 s and holds 3840 ticks, and without lead-in or tail
// the song length is 130 s.
void StartBeatClockWithRow(int32_t n, const SongTiming& row) {
  BeatClock& c = g_BeatClock;
  c = BeatClock{};
  c.songPosition = 0.0;
  c.bpm = row.bpm;
  c.leadIn = row.leadIn;
  c.tail = row.tail;
  c.beatsPerBar = static_cast<int32_t>(row.beatsPerBar);
  c.songRow = n;
  c.ticksPerBar = c.beatsPerBar * kTicksPerBeat;
  c.clockState = kClockLeadIn;
  c.running = 1;
  c.bar = 1;
  c.beatInBar = 1;
  c.tick = 0;
  // Starting at -1 makes the move to beat 0 count as a change, so the first beat clicks too.
  c.beatIndex = -1;
  uint32_t bars = 0;
  // The cap of 6 keeps the loop inside sectionBars whatever count the row gives.
  for (int i = 0; i < std::min(row.sectionCount, 6); ++i) bars += row.sectionBars[i];
  c.totalBars = static_cast<int32_t>(bars);
  c.secondsPerBeat = 60.0 / c.bpm;
  c.tickInBar = 0;
  c.newStep = -1;
  c.currentStep = 0;
  c.previousStep = 0;
  c.secondsPerBar = c.beatsPerBar * c.secondsPerBeat;
  c.secondsPerTick = c.secondsPerBeat / kTicksPerBeat;
  // The tail stretches only the length used for songProgress; the end of the song is judged by bar
  // number.
  c.songLength = c.tail + (c.leadIn + c.secondsPerBar * c.totalBars);
  c.songProgress = 0.0;
  c.barProgress = 0.0;
}

void ResetBeatClock() {
  g_BeatClock = BeatClock{};
  // The snapshot's other fields stay until the next update, which copies the cleared clock even
  // though it is not running.
  g_BeatClockSnapshot.loopCount = 0;
}

// =================================================================================
// Per-frame update
// =================================================================================

namespace {

// Bar, beat, tick and step from t seconds after bar 1 began.
void PlaceInBar(BeatClock& c, double t) {
  // With 0.5 s beats and 2 s bars, t = 3.301 gives b = 1 with 1.301 s left, then k = 2 with 0.301
  // s left, then tick 577. That is bar 2, beat 3, beatIndex 6, tickInBar 2497, step 10 and a
  // barProgress of about 0.65.
  const auto b = static_cast<int32_t>(std::trunc(t / c.secondsPerBar));
  t -= c.secondsPerBar * b;
  // Rounding in the subtraction can leave t just outside the bar, so the clamp holds the beat
  // within it; the tick below is held within its beat likewise.
  const auto k = std::clamp(static_cast<int32_t>(std::trunc(t / c.secondsPerBeat)), 0, c.beatsPerBar - 1);
  t -= c.secondsPerBeat * k;
  c.beatIndex = c.beatsPerBar * b + k;
  c.tick = std::clamp(static_cast<int32_t>(std::trunc(t / c.secondsPerTick)), 0, kTicksPerBeat - 1);
  c.tickInBar = k * kTicksPerBeat + c.tick;
  c.barProgress = std::clamp(static_cast<double>(c.tickInBar) / c.ticksPerBar, 0.0, 1.0);
  const int32_t step = c.tickInBar / kTicksPerStep;
  c.bar = b + 1;
  c.beatInBar = k + 1;
  c.currentStep = step;
  // A step is reported only in the update that enters it. The -1 otherwise matches no index, which
  // clears every flag in the loop below.
  c.newStep = step == c.previousStep ? -1 : step;
  for (int i = 0; i < kStepFlags; ++i) c.stepStarted[i] = i == c.newStep ? 1 : 0;
  c.previousStep = step;
}

}  // namespace

void UpdateBeatClock() {
  BeatClock& c = g_BeatClock;
  if (c.running != 0) {
    const int32_t oldBeat = c.beatIndex;
    // Reading the total time afresh means that a slow or skipped frame adds no drift.
    c.songPosition = g_Stopwatches[kStopwatchMusic].GetElapsed();
    c.songProgress = std::clamp(c.songPosition / c.songLength, 0.0, 1.0);
    const double t = c.songPosition - c.leadIn;
    if (t < 0.0) {
      // Bar and beat keep their starting values here, so beatIndex is still -1 when bar 1 begins.
      c.clockState = kClockLeadIn;
    } else {
      c.clockState = kClockPlaying;
      PlaceInBar(c, t);
    }
    // Must follow the placement, which sets the bar. With 65 bars of 2 s, t = 130 gives bar 66 and
    // ends the song.
    if (c.bar > c.totalBars) c.clockState = kClockEnded;
    const SoundInputs& inputs = GetSoundInputs();
    // Comparing with the beat before placement gives one click per update, even if a long frame
    // crossed several beats.
    if (inputs.isPlayRunning != nullptr && inputs.isPlayRunning() && c.beatIndex != oldBeat) {
      PlaySe(kSeClick);
    }
  }
  // Copied before the restart below, so this frame's readers still see the ended state and final
  // position rather than a clock just set back.
  g_BeatClockSnapshot = c;
  if (c.running != 0 && c.clockState == kClockEnded) {
    PlayBgm(c.songRow);
    ++g_BeatClockSnapshot.loopCount;
    ++g_BeatClock.loopCount;
  }
}
