// Two CPU sides against each other in the whole program: the attract demo's set-up,
// its ready count-down and play to a top-out, on the frame harness with a fixed seed.
// Every frame both sides' CPU blocks and button records keep their bounds; the boards'
// hashes, frame by frame, are the same for the same seed, on every device (no game logic
// may hang on a texture or a pixel), and are kept as our own reference in
// golden/cpu_match.txt (rewritten with QUILLON_UPDATE_GOLDEN=1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/buttons.h"
#include "engine/game_data.h"
#include "game/rules/cpu_opponent.h"
#include "game/effects_pool.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "tests/game/play_fixture.h"

namespace {

uint64_t BoardHash(const PlayField& field, uint64_t hash) {
  for (int32_t r = 0; r < field.rows; ++r) {
    for (int32_t c = 0; c < field.columns; ++c) {
      const FieldCell& cell = field.cells[r][c];
      const uint32_t value = cell.occupied == 0 ? 0u : 1u + static_cast<uint32_t>(cell.colour) * 2u + cell.isObstacle;
      hash = (hash ^ value) * 1099511628211ull;
    }
  }
  return hash;
}

// What each frame must hold of one CPU side.
class CpuChecker {
 public:
  explicit CpuChecker(int32_t side) : side_(side) {}

  void Check(int frame) {
    const PlayField& field = g_PlayFields[side_];
    const CpuState& cpu = field.cpu;
    SCOPED_TRACE(testing::Message() << "side " << side_ << ", frame " << frame);
    bool anyFlag = false;
    for (uint8_t flag : cpu.placementFlags) anyFlag = anyFlag || flag != 0;
    if (anyFlag) {
      EXPECT_EQ(cpu.placementFlags[cpu.targetColumn * 4 + cpu.targetOrientation], 1);
    } else {
      EXPECT_EQ(cpu.targetColumn, 0);
      EXPECT_EQ(cpu.targetOrientation, 0);
    }
    for (int32_t a = 0; a < cpu.actionCount; ++a) {
      const int32_t kind = cpu.actionKinds[a], count = cpu.actionCounts[a];
      EXPECT_GE(count, 0);
      const int32_t settle = kind == kCpuActTurnForward || kind == kCpuActTurnBack   ? 4
                             : kind == kCpuActShiftLeft || kind == kCpuActShiftRight ? 6
                                                                                     : 0;
      EXPECT_LE(count, kind == kCpuActDrop ? 1 : 30 + settle) << "action " << a;
    }
    EXPECT_LE(cpu.corrections, 3);
    beatWaitRun_ = cpu.controlState == kCpuBeatWait ? beatWaitRun_ + 1 : 0;
    EXPECT_LE(beatWaitRun_, 120);
    EXPECT_LE(cpu.beatWaitFrames, 120);
    const ButtonRecord& buttons = g_SideButtons[side_];
    for (int e = 0; e < kButtonEntries; ++e) {
      const bool allowed = (e >= kButtonLeft && e <= kButton1) || e == kButtonCpuLeft || e == kButtonCpuRight;
      if (!allowed) {
        EXPECT_EQ(buttons.entries[e].held | buttons.entries[e].pressed, 0) << "entry " << e;
      }
    }
    if (buttons.entries[kButton1].pressed != 0) {
      ++dropPresses;
      const bool onTarget = field.triplet.cellColumn[0] == cpu.targetColumn &&
                            field.triplet.orientation == cpu.targetOrientation;
      EXPECT_TRUE(onTarget || cpu.corrections == 3);
    }
  }

  int dropPresses = 0;

 private:
  int32_t side_;
  int beatWaitRun_ = 0;
};

struct MatchResult {
  std::vector<uint64_t> hashes;  // per frame of play, both boards
  int topOutFrame = -1;          // frames of play until the round ended
  int firstThrowFrame = -1;      // the first frame of play with a thrown attack in flight
  int drops[2] = {};
};

// The demo from its set-up to the round's end: at most `limit` frames of play.
// levels: -1 keeps the levels the set-up drew.
MatchResult PlayMatch(uint32_t seed, int32_t level0 = -1, int32_t level1 = -1, int limit = 30000,
                      harness::DeviceKind device = harness::DeviceKind::Null) {
  MatchResult result;
  harness::Options options;
  options.device = device;
  options.seed = seed;
  options.recordDraws = false;
  harness::FrameHarness h;
  EXPECT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
  SeedGameRng(seed);
  gametest::StartGame(kModeAttractDemo, 0);
  GetGameData().players[0].state = kSlotNone;
  h.RunFrames(1);
  EXPECT_NE(g_PlayState, kPlayStateSetup);
  EXPECT_EQ(g_PlayFields[0].isCpu, 1);
  EXPECT_EQ(g_PlayFields[1].isCpu, 1);
  if (level0 >= 0) SetCpuLevel(g_PlayFields[0], level0);
  if (level1 >= 0) SetCpuLevel(g_PlayFields[1], level1);
  if (!h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 1000)) {
    ADD_FAILURE() << "play never started";
    return result;
  }
  CpuChecker checkers[2] = {CpuChecker(0), CpuChecker(1)};
  for (int frame = 0; frame < limit; ++frame) {
    h.RunFrames(1);
    if (g_PlayState != kPlayStatePlay) {
      result.topOutFrame = frame;
      break;
    }
    result.hashes.push_back(BoardHash(g_PlayFields[1], BoardHash(g_PlayFields[0], 14695981039346656037ull)));
    if (result.firstThrowFrame < 0 &&
        SceneOf(g_PlayFields[0]).effects.count + SceneOf(g_PlayFields[1]).effects.count > 0) {
      result.firstThrowFrame = frame;
    }
    for (CpuChecker& checker : checkers) checker.Check(frame);
  }
  result.drops[0] = checkers[0].dropPresses;
  result.drops[1] = checkers[1].dropPresses;
  return result;
}

// Every 100th frame's hash and the frame of the top-out.
std::string GoldenText(const MatchResult& match) {
  std::ostringstream out;
  out << "top-out " << match.topOutFrame << "\n";
  for (size_t f = 0; f < match.hashes.size(); f += 100)
    out << f << " " << std::hex << match.hashes[f] << std::dec << "\n";
  return out.str();
}

TEST(CpuMatch, TheSameSeedPlaysTheSameMatch) {
  const MatchResult first = PlayMatch(7);
  ASSERT_GT(first.topOutFrame, 0) << "a side topped out";
  EXPECT_GT(first.drops[0] + first.drops[1], 20);
  const MatchResult second = PlayMatch(7);
  EXPECT_EQ(second.topOutFrame, first.topOutFrame);
  EXPECT_TRUE(second.hashes == first.hashes);
  const MatchResult other = PlayMatch(8);
  EXPECT_FALSE(other.hashes == first.hashes);

  const std::filesystem::path golden = std::filesystem::path(QUILLON_GOLDEN_DIR) / "cpu_match.txt";
  const std::string text = GoldenText(first);
  if (const char* update = std::getenv("QUILLON_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    std::ofstream(golden) << text;
  }
  std::ifstream in(golden);
  ASSERT_TRUE(in.good()) << "no reference " << golden;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str());
}

// The device under the game changes nothing the boards see: the same round, frame by
// frame, as on the null device, for the first `frames` frames of play.
void ExpectSameRoundAsNull(harness::DeviceKind device, int frames) {
  const MatchResult null = PlayMatch(7);
  ASSERT_GT(null.topOutFrame, 0);
  ASSERT_GE(null.firstThrowFrame, 0);
  ASSERT_LT(null.firstThrowFrame, frames - 60) << "the run must see an attack land";
  const MatchResult other = PlayMatch(7, -1, -1, frames, device);
  const auto compared = static_cast<ptrdiff_t>(std::min(null.hashes.size(), static_cast<size_t>(frames)));
  ASSERT_GE(static_cast<ptrdiff_t>(other.hashes.size()), compared);
  const auto diverged = std::mismatch(null.hashes.begin(), null.hashes.begin() + compared, other.hashes.begin());
  EXPECT_TRUE(diverged.first == null.hashes.begin() + compared)
      << "the boards part at frame " << (diverged.first - null.hashes.begin());
  if (other.topOutFrame >= 0) {
    EXPECT_EQ(other.topOutFrame, null.topOutFrame);
  }
}

TEST(CpuMatch, TheRecordingDevicePlaysTheSameRound) { ExpectSameRoundAsNull(harness::DeviceKind::Recording, 30000); }

// A whole round drawn under the sanitizers takes about half a minute: the round's
// opening, past the first thrown attack's hand-over.
TEST(CpuMatch, TheHeadlessDevicePlaysTheSameOpening) { ExpectSameRoundAsNull(harness::DeviceKind::Headless, 300); }

TEST(CpuMatch, LevelPairsKeepTheirBoundsEveryFrame) {
  struct Pair {
    int32_t left, right;
  };
  for (const Pair& p : {Pair{0, 15}, Pair{8, 12}, Pair{14, 15}}) {
    SCOPED_TRACE(testing::Message() << "levels " << p.left << " and " << p.right);
    const MatchResult match = PlayMatch(3, p.left, p.right, 12000);
    EXPECT_GT(match.drops[0] + match.drops[1], 10);
  }
}

}  // namespace
