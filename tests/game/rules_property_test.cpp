// Properties of the rules over seeded random button scripts on both fields, at several
// tempos and without music, checked after every frame: no jewel appears or vanishes
// but by landing, erasing or landing above the board; nothing lies outside the used
// board; every pool's count is its active entries; the heights match the board; and
// score plus pending score is exactly the gains and drop bonuses made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/buttons.h"
#include "game/play_state.h"
#include "game/rules/triplet.h"
#include "netclient/player_data_block.h"
#include "tests/support/rules_fixture.h"
#include "tests/support/soak.h"

namespace {

constexpr int64_t kDropBonusPerRow[11] = {100, 100, 125, 160, 200, 240, 320, 400, 600, 1000, 2000};

// Random presses: a drop, a turn either way, and held side moves of a few frames.
class ButtonScript {
 public:
  explicit ButtonScript(uint32_t seed) : rng_(seed) {}

  void Fill() {
    for (int side = 0; side < 2; ++side) {
      ButtonRecord& b = g_SideButtons[side];
      if (Chance(40)) Press(b, kButton1);
      if (Chance(25)) Press(b, kButton2);
      if (Chance(25)) Press(b, kButton3);
      if (holdLeft_[side] == 0 && Chance(50)) {
        holdLeft_[side] = static_cast<int>(rng_() % 12) + 1;
        moveRight_[side] = rng_() % 2 == 0;
      }
      if (holdLeft_[side] > 0) {
        --holdLeft_[side];
        b.entries[moveRight_[side] ? kButtonRight : kButtonLeft].held = 1;
      }
    }
  }

 private:
  bool Chance(uint32_t perMille) { return rng_() % 1000 < perMille; }
  static void Press(ButtonRecord& b, int entry) {
    b.entries[entry].pressed = 1;
    b.entries[entry].held = 1;
  }

  std::mt19937 rng_;
  int holdLeft_[2] = {};
  bool moveRight_[2] = {};
};

struct Before {
  int32_t fieldState;
  int32_t tripletState;
  EraseStats stats;
  int32_t chainCount;
  float multiplier;
};

struct Tally {
  int64_t placed = 0;
  int64_t spilled = 0;
  int64_t scored = 0;  // gains and drop bonuses
  int64_t korvasels = 0;
};

template <class Entry, int N>
void ExpectCountIsActive(const FieldPool<Entry, N>& pool, const char* name) {
  const auto active =
      std::count_if(std::begin(pool.entries), std::end(pool.entries), [](const Entry& e) { return e.active != 0; });
  EXPECT_EQ(pool.count, active) << name;
}

// The checks of one field after a frame; false stops the run at the first failure.
bool CheckField(const PlayField& f, const Before& before, Tally& tally) {
  const TripletState& t = f.triplet;
  if (before.tripletState == kTripletFlight && t.tripletState == kTripletSettle) {
    tally.placed += 3;
    for (int k = 0; k < 3; ++k) tally.spilled += t.landing.landRows[k] >= f.rows ? 1 : 0;
  }
  if (before.tripletState == kTripletControl && t.tripletState == kTripletFlight && t.landing.hitType == kLandHit) {
    const int32_t rows = t.cellRow[0] - t.landing.landRows[0];
    if (rows >= 1) tally.scored += rows * kDropBonusPerRow[std::clamp(f.korvaselLevel, 0, 20) / 2];
  }
  if (before.fieldState == kFieldErasePending && f.fieldState == kFieldKorvasel) {
    ++tally.korvasels;
    tally.scored += (before.stats.colourKinds - 1 + before.chainCount) * 1000 +
                    static_cast<int64_t>(std::trunc(static_cast<double>(before.stats.eraseValue) * before.multiplier));
  }
  EXPECT_EQ(f.score + f.scorePending, tally.scored);

  int64_t onBoard = 0;
  bool outside = false;
  for (int r = 0; r < kBoardRows; ++r) {
    for (int c = 0; c < kBoardColumns; ++c) {
      const FieldCell& cell = f.cells[r][c];
      if (r >= f.rows || c >= f.columns) {
        outside = outside || cell.occupied != 0;
      } else if (cell.occupied != 0 && cell.isObstacle == 0) {
        ++onBoard;
      }
    }
  }
  EXPECT_FALSE(outside);
  int64_t falling = 0;
  for (const FallingJewel& j : f.fallingJewels.entries) falling += j.active != 0 && j.isObstacle == 0 ? 1 : 0;
  const int64_t erased = g_PlayerDataBlocks[f.side].GetValue(4);
  EXPECT_EQ(tally.placed, onBoard + falling + erased + tally.spilled);

  ExpectCountIsActive(f.eraseEffects, "erase effects");
  ExpectCountIsActive(f.fallingJewels, "falling jewels");
  ExpectCountIsActive(f.gatherEffects, "gather effects");
  ExpectCountIsActive(f.breakingObstacles, "breaking obstacles");
  ExpectCountIsActive(f.dropTrails, "drop trails");

  // Heights are brought up to date at each settle and each fall's end; they hold
  // whenever the field waits for a piece or its erase.
  const bool settled = (f.fieldState == kFieldControl || f.fieldState == kFieldErasePending) &&
                       t.tripletState != kTripletSettle;
  if (settled) {
    for (int c = 0; c < f.columns; ++c) {
      int32_t height = 0;
      for (int r = 0; r < f.rows; ++r) height = f.cells[r][c].occupied != 0 ? r + 1 : height;
      EXPECT_EQ(f.columnHeights[c], height) << "column " << c;
    }
  }
  return !testing::Test::HasFailure();
}

TEST(RulesProperties, RandomPlayKeepsTheInvariants) {
  // Tempos, a song without music, and three colours for more erases.
  struct Play {
    rules::BeatSource tempo;
    int32_t colours;
  };
  const Play plays[] = {{{120.0}, 4}, {{150.0}, 4}, {{97.0, 300}, 3}, {{120.0, 0, 4, true}, 3}};
  Tally total;
  for (const auto& [tempo, colours] : plays) {
    const uint32_t seeds = static_cast<uint32_t>(testsupport::TrialCount(3, 40));
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
      SCOPED_TRACE(testing::Message() << tempo.bpm << " BPM" << (tempo.stopped ? " stopped" : "") << ", seed " << seed);
      uint32_t round = 0;
      rules::ResetRules(seed * 100 + round, colours);
      ButtonScript script(seed * 7919u);
      rules::RulesDriver drive(tempo);
      Tally tally[2];
      for (int frame = 0; frame < 4000; ++frame) {
        Before before[2];
        for (int f = 0; f < 2; ++f) {
          const PlayField& field = g_PlayFields[f];
          before[f] = {field.fieldState, field.triplet.tripletState, field.eraseStats, field.chainCount,
                       field.korvaselMultiplier};
        }
        drive.Step([&](int) { script.Fill(); });
        bool ok = true;
        for (int f = 0; f < 2 && ok; ++f) ok = CheckField(g_PlayFields[f], before[f], tally[f]);
        ASSERT_TRUE(ok) << "frame " << frame << ", round " << round;
        if (g_PlayState == kPlayStatePlay) continue;
        // A top-out ends the round; the next starts from a fresh set-up.
        for (Tally& t : tally) {
          total.placed += t.placed;
          total.korvasels += t.korvasels;
          t = Tally{};
        }
        rules::ResetRules(seed * 100 + ++round, colours);
      }
      for (const Tally& t : tally) {
        total.placed += t.placed;
        total.korvasels += t.korvasels;
      }
    }
  }
  // The scripts really played: many pieces, and Korvasels that scored.
  EXPECT_GT(total.placed, 3000);
  EXPECT_GT(total.korvasels, 50);
}

}  // namespace
