// The play scene allocates nothing per frame: 10,000 frames of both fields under random
// play, the rules alone and then with the scene drawn after each update (characters,
// effects and thrown attacks included) on the null device, with every allocation of the
// process counted by replacing the global operator new.
// (A binary of its own, so that the replacement touches no other test.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "engine/buttons.h"
#include "engine/game_data.h"
#include "engine/line.h"
#include "engine/sprite.h"
#include "game/play_state.h"
#include "platform/gfx/gfx.h"
#include "tests/support/rules_fixture.h"

namespace {

std::atomic<bool> g_Counting{false};
std::atomic<int64_t> g_Allocations{0};

void* CountedAllocate(std::size_t size) {
  if (g_Counting.load(std::memory_order_relaxed)) g_Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Ten thousand frames of random presses on both sides; after each update `draw` runs.
template <class Draw>
int64_t AllocationsOverRandomPlay(Draw&& draw, int64_t& pieces) {
  rules::ResetRules(42);
  rules::RulesDriver drive(rules::BeatSource{132.0});
  std::mt19937 rng(42);
  auto fill = [&](int) {
    for (int side = 0; side < 2; ++side) {
      ButtonRecord& b = g_SideButtons[side];
      const uint32_t r = rng() % 100;
      const int entry = r < 6 ? kButton1 : r < 9 ? kButton2 : r < 12 ? kButton3 : r < 40 ? kButtonLeft
                        : r < 68 ? kButtonRight : -1;
      if (entry < 0) continue;
      b.entries[entry].held = 1;
      b.entries[entry].pressed = 1;
    }
  };
  int rounds = 1;
  pieces = 0;
  GetGameData();  // made once at boot in the program (the name plates read the card flags)
  g_Allocations = 0;
  g_Counting = true;
  for (int frame = 0; frame < 10000; ++frame) {
    drive.Step(fill);
    if (g_PlayState == kPlayStatePlay) draw();
    for (int f = 0; f < 2; ++f) pieces += g_PlayFields[f].triplet.tripletState == 21 ? 1 : 0;
    if (g_PlayState != kPlayStatePlay) {  // a top-out: the next round
      rules::ResetRules(42 + rounds++);
    }
  }
  g_Counting = false;
  return g_Allocations.load();
}

TEST(RulesAllocations, NoneInTenThousandFramesOfTwoFields) {
  int64_t pieces = 0;
  EXPECT_EQ(AllocationsOverRandomPlay([] {}, pieces), 0);
  EXPECT_GT(pieces, 300);  // the frames really played
}

TEST(RulesAllocations, NoneInTenThousandDrawnFrames) {
  std::unique_ptr<plat::gfx::Device> device = plat::gfx::CreateNullDevice();
  CreateSpriteObject(device.get());
  CreateLineObject(device.get());
  int64_t pieces = 0;
  int attacks = 0;
  const int64_t allocations = AllocationsOverRandomPlay(
      [&] {
        DrawPlayScene(*device);
        attacks += g_PlayFields[0].effects.count > 0 || g_PlayFields[1].effects.count > 0 ? 1 : 0;
      },
      pieces);
  ReleaseLineObject();
  ReleaseSpriteObject();
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(pieces, 300);
  EXPECT_GT(attacks, 0) << "thrown attacks were in flight";
}

}  // namespace
