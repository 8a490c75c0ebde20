// Test aids for the puzzle rules, without the rest of the program: two fields set up as a
// stage's set-up leaves them, boards drawn as ASCII pictures, a fake beat clock, and a
// driver that runs the frame of play frame by frame with scripted buttons.
//
//   rules::ResetRules(7);                      // seed 7, both fields set up, in control
//   rules::SetBoard(g_PlayFields[0], {         // the bottom rows, row 0 last
//       "1.....",
//       "00.22#"});
//   rules::RulesDriver drive(rules::BeatSource{120.0});
//   drive.Tap(0, kButton1, 10);                // side 0's drop pressed in frame 10
//   drive.Run(40);
//
// Board pictures: one line per row, the top row first ("row 10 on top" for a full
// picture; fewer lines are the bottom rows), six characters: '.' empty, '0'..'4' a jewel
// of that colour, '#' an obstacle (colour 0).
//
// Beats: the rules read g_BeatClockSnapshot, which the program takes at the end of each
// frame's update, so frame f of the driver sees the source's clock at frame f − 1 (and
// frame 0 the clock at frame −1, before the music).
// Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/beat_clock.h"
#include "engine/sound.h"
#include "game/rules/play_field.h"

namespace rules {

// Whether the rules report to the play scene (as a stage's set-up leaves them) or to
// no one (the rules alone).
enum class SceneHooks { PlayScene, None };

// Clears the play state and the lesson, seeds the game generator, fills the trig tables, and sets up
// fields 0 and 1 in control (state 1) with rings drawn for `colours` colours, in the
// order a stage's set-up draws them (ring r's 1024 pieces, then its 2048 obstacle
// colours, for r = 0, 1, 2), the same for both fields. Game mode 9, play state 7. With
// SceneHooks::PlayScene it hooks the play scene to the rules, as a stage's set-up does;
// with SceneHooks::None it leaves the hooks as they are.
void ResetRules(uint32_t seed, int32_t colours = 4, SceneHooks hooks = SceneHooks::PlayScene);

// The board from a picture (see above); every other cell empty. Heights are updated.
void SetBoard(PlayField& field, std::initializer_list<std::string_view> rows);
// The used board as a picture, the top row first, one line per row.
std::string BoardText(const PlayField& field);
// The piece the next spawn takes: colours of pivot, second and third jewel.
void SetNextPiece(PlayField& field, int32_t pivot, int32_t second, int32_t third);

// A song at a fixed tempo from tick `startTick` of beat 0, as the beat clock would show it
// at frame f (f / 60 s later; before beat 0, the lead-in). Stopped: the clock of no music.
struct BeatSource {
  double bpm = 120.0;
  int64_t startTick = 0;
  int32_t beatsPerBar = 4;
  bool stopped = false;
  double songLength = 3600.0;

  BeatClock At(int frame) const;
  // The total ticks since beat 0 at frame f.
  int64_t TicksAt(int frame) const;
};

struct CueAt {
  int frame;
  int32_t effect;
};

class RulesDriver {
 public:
  explicit RulesDriver(const BeatSource& source);
  ~RulesDriver();
  RulesDriver(const RulesDriver&) = delete;
  RulesDriver& operator=(const RulesDriver&) = delete;

  // A button of a side's record, pressed (an edge) in `frame`.
  void Tap(int side, int entry, int frame);
  // Held over frames first .. first + count − 1, pressed in the first.
  void Hold(int side, int entry, int first, int count);

  // One frame: the clock of the previous frame, this frame's buttons (the scripted ones,
  // then whatever `fill` writes into g_SideButtons for this frame), the play scene's update.
  template <class Fill>
  void Step(Fill&& fill) {
    BeginFrame();
    fill(frame_);
    EndFrame();
  }
  void Step() {
    BeginFrame();
    EndFrame();
  }
  void Run(int frames);
  // Runs until the condition holds after a frame, at most `limit` frames; true when it held.
  template <class Condition>
  bool RunUntil(Condition condition, int limit) {
    for (int i = 0; i < limit; ++i) {
      Step();
      if (condition()) return true;
    }
    return false;
  }
  int Frame() const { return frame_; }  // the next frame to run
  const BeatSource& Source() const { return source_; }
  // Effects started, with the frame that started them.
  const std::vector<CueAt>& Cues() const { return cues_; }
  // The first frame at or after `from` in which effect n started, or -1.
  int FirstCue(int32_t effect, int from = 0) const;

 private:
  struct Press {
    int side, entry, first, last;
  };
  static void OnCue(CueEvent event, int32_t n);
  void BeginFrame();
  void EndFrame();

  BeatSource source_;
  int frame_ = 0;
  std::vector<Press> presses_;
  std::vector<CueAt> cues_;
};

}  // namespace rules
