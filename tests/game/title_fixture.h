// Game tests that start on the title: the harness boots the program and runs it
// through the start-up phases until the title shows (phase 5, title sub-state 3).
#pragma once

#include <gtest/gtest.h>

#include "game/phase.h"
#include "game/title_scene.h"
#include "tests/support/frame_harness.h"

namespace gametest {

// Boots with `options` and runs to the title; ASSERT in the caller with
// ASSERT_NO_FATAL_FAILURE.
inline void BootToTitle(harness::FrameHarness& h, const harness::Options& options = {}) {
  ASSERT_TRUE(h.Boot(options)) << h.Error();
  ASSERT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle && g_TitleState == kTitleAttract; }, 1000));
}

// The frame a script can still reach: the board carries switches two frames ahead.
inline int NextScriptable(const harness::FrameHarness& h) { return h.Frame() + 2; }

inline bool HasCue(const harness::FrameRecord& record, CueEvent event, int n) {
  for (const harness::Cue& cue : record.cues) {
    if (cue.event == event && cue.n == n) return true;
  }
  return false;
}

}  // namespace gametest
