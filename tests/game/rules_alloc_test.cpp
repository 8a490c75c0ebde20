// The play scene allocates nothing per frame: 10,000 frames of both fields under random
// play, the rules alone and then with the scene drawn after each update (characters,
// effects and thrown attacks included) on the null device; and a whole CPU-against-CPU
// round of the program through the frame harness, with its sound effects mixed and its
// network client's live queue refused on every frame, as on a cabinet whose service is
// not running. Every allocation of the main thread is counted by replacing the global
// operator new (the board's bus thread is the board's own).
// (A binary of its own, so that the replacement touches no other test.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "engine/buttons.h"
#include "engine/game_data.h"
#include "engine/line.h"
#include "engine/random.h"
#include "engine/sound.h"
#include "engine/sprite.h"
#include "engine/program/system_manager.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "netclient/client/brimo_api.h"
#include "netclient/live_task.h"
#include "platform/gfx/gfx.h"
#include "tests/game/play_fixture.h"
#include "tests/support/frame_harness.h"
#include "tests/support/rules_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

thread_local bool t_Counting = false;
std::atomic<int64_t> g_Allocations{0};

void* CountedAllocate(std::size_t size) {
  if (t_Counting) g_Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
// The program's tasks and client are made with the nothrow forms; replaced too, so that
// every form frees what it made (the sanitizer checks that new and delete pair up).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
      const int entry = r < 6    ? kButton1
                        : r < 9  ? kButton2
                        : r < 12 ? kButton3
                        : r < 40 ? kButtonLeft
                        : r < 68 ? kButtonRight
                                 : -1;
      if (entry < 0) continue;
      b.entries[entry].held = 1;
      b.entries[entry].pressed = 1;
    }
  };
  int rounds = 1;
  pieces = 0;
  GetGameData();  // made once at boot in the program (the name plates read the card flags)
  g_Allocations = 0;
  t_Counting = true;
  for (int frame = 0; frame < 10000; ++frame) {
    drive.Step(fill);
    if (g_PlayState == kPlayStatePlay) draw();
    for (int f = 0; f < 2; ++f) pieces += g_PlayFields[f].triplet.tripletState == 21 ? 1 : 0;
    if (g_PlayState != kPlayStatePlay) {  // a top-out: the next round
      rules::ResetRules(42 + rounds++);
    }
  }
  t_Counting = false;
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
        attacks += SceneOf(g_PlayFields[0]).effects.count > 0 || SceneOf(g_PlayFields[1]).effects.count > 0 ? 1 : 0;
      },
      pieces);
  ReleaseLineObject();
  ReleaseSpriteObject();
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(pieces, 300);
  EXPECT_GT(attacks, 0) << "thrown attacks were in flight";
}

int g_Effects = 0;
void CountEffect(CueEvent event, int32_t) { g_Effects += event == CueEvent::Effect ? 1 : 0; }

// The attract demo's round as the title leaves it to the CPU, mixed into a WAV recording
// on the main thread, with a card request and two ranking requests in the live queue and
// no client to take them: each is refused frame after frame, then shown as an error.
TEST(PlayAllocations, NoneInAWholeRoundWithItsSoundAndARefusedLiveQueue) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv wav("QUILLON_AUDIO_WAV", (dir.path() / "mix.wav").string());
  harness::Options options;
  options.seed = 7;
  options.recordDraws = false;
  options.recordTrace = false;
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
  ASSERT_EQ(g_SoundState.ready, 1);
  ASSERT_EQ(g_BrimoClient, nullptr) << "no service runs here, so no client exists";
  SeedGameRng(7);
  gametest::StartGame(kModeAttractDemo, 0);
  GetGameData().players[0].state = kSlotNone;
  ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 2000));
  h.RunFrames(1);
  GAMEBRIMO_CLiveTask& live = *g_JvsSystemManager->liveTask;
  live.queue.clear();
  live.state = kLiveIdle;
  live.tries = 0;
  // The start of a client for a service that is not there yet is tried again every few
  // seconds (3 s doubling to a minute) and opens a socket each time; that is not frame
  // work, so this round counts what the frames themselves do.
  live.clientWanted = false;
  live.restartDue = false;
  live.SetPlayerCardId(0, "0123456789ABCDEF");
  const int32_t pushed[] = {25, 35, 40};  // a card login, this shop's wins, every shop's scores
  for (int32_t command : pushed) live.PushRequest(command, 0, 0, 0, nullptr);
  g_Effects = 0;
  SetCueListener(&CountEffect);
  g_Allocations = 0;
  int frames = 0;
  t_Counting = true;
  for (; frames < 30000 && g_GamePhase == kPhasePlay && g_PlayState == kPlayStatePlay; ++frames) h.RunFrames(1);
  t_Counting = false;
  SetCueListener(nullptr);

  EXPECT_EQ(g_Allocations.load(), 0) << "over " << frames << " frames";
  EXPECT_GT(frames, 1200) << "the round played to its top-out";
  EXPECT_GT(g_Effects, 100) << "the fields' effects were played";
  for (const LiveRequest& request : live.queue) {
    for (int32_t command : pushed) EXPECT_NE(request.command, command) << "every request was issued and given up";
  }
}

}  // namespace
