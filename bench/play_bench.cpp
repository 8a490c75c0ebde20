// Prints what the drawn play scene costs, over a seeded CPU-against-CPU round (the
// attract demo's two fields, from the first frame of play to the top-out), the process
// pinned to one core:
//   - ms per whole frame (update, play drawing, present) on the headless device (our
//     software renderer) and on the null device: median, 99th percentile and maximum,
//     against the 4 ms goal; headless twice: the round's first play, and the same round
//     again in the same run (images decoded, scratch grown: the scene from then on);
//     and where EGL gives one, on SDL's opengl renderer on the offscreen video driver
//     (each frame waited for with glFinish, on the same one core);
//   - quads the recording device drew per frame;
//   - heap allocations per frame of play after the first (goal 0), on the main thread,
//     counted at malloc (every library's), or at operator new in a sanitizer build;
//   - the whole round replayed on the null device in frames per second, against 10,000.
//
//   play_bench [SEED]   the round's seed (default 7)
#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <SDL.h>

#include "bench/bench_args.h"
#include "bench/one_core.h"
#include "engine/game_data.h"
#include "engine/random.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "tests/game/play_fixture.h"

// ----- allocations on the main thread, while counting -----
// Every heap allocation counts, SDL's and the C library's included: the bench defines
// malloc and its kin, which the shared libraries then call instead of the C library's
// (operator new comes here through malloc). A sanitizer build keeps its own allocator,
// so there only operator new is counted.

namespace {
thread_local bool t_Counting = false;
std::atomic<long> g_Allocations{0};
void CountOne() {
  if (t_Counting) g_Allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountsMalloc = false;
namespace {
void* CountedAllocate(std::size_t size) {
  CountOne();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace
void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#else
constexpr bool kCountsMalloc = true;
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept {
  CountOne();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  CountOne();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
  CountOne();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  CountOne();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  CountOne();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  CountOne();
  *out = __libc_memalign(alignment, size);
  return *out ? 0 : ENOMEM;
}
void free(void* p) noexcept { __libc_free(p); }
}
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoalMs = 4.0;
constexpr double kReplayGoalFps = 10000.0;

struct RoundFigures {
  std::vector<double> frameMs;
  std::vector<int> quads;
  long allocationsAfterFirst = 0;
  double seconds = 0.0;
};

bool TimeRound(harness::FrameHarness& h, harness::DeviceKind device, uint32_t seed, RoundFigures& out);

// Runs the attract demo's round with this seed on the device, timing each frame of play:
// once into `out`, and when `again` is given, the same round a second time in the same
// run into it (every image it draws then already decoded, every scratch buffer grown).
bool PlayRound(harness::DeviceKind device, uint32_t seed, RoundFigures& out, RoundFigures* again = nullptr) {
  harness::Options options;
  options.device = device;
  options.seed = seed;
  options.recordDraws = false;
  options.recordTrace = false;
  harness::FrameHarness h;
  if (!h.Boot(options)) {
    std::fprintf(stderr, "boot: %s\n", h.Error().c_str());
    return false;
  }
  if (!h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 2000)) return false;
  if (!TimeRound(h, device, seed, out)) return false;
  if (!again) return true;
  if (!h.RunUntil([] { return g_GamePhase == kPhaseTitle; }, 20000)) {
    std::fprintf(stderr, "the demo never went back to the title\n");
    return false;
  }
  return TimeRound(h, device, seed, *again);
}

bool TimeRound(harness::FrameHarness& h, harness::DeviceKind device, uint32_t seed, RoundFigures& out) {
  SeedGameRng(seed);
  gametest::StartGame(kModeAttractDemo, 0);
  GetGameData().players[0].state = kSlotNone;
  if (!h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 2000)) {
    std::fprintf(stderr, "play never started\n");
    return false;
  }
  const Clock::time_point roundStart = Clock::now();
  using GlFinish = void (*)();
  const auto glFinish = device == harness::DeviceKind::OpenGlOffscreen
                            ? reinterpret_cast<GlFinish>(SDL_GL_GetProcAddress("glFinish"))
                            : nullptr;
  for (int frame = 0; frame < 30000 && g_GamePhase == kPhasePlay && g_PlayState == kPlayStatePlay; ++frame) {
    const long before = g_Allocations.load();
    const Clock::time_point start = Clock::now();
    t_Counting = true;
    h.RunFrames(1);
    if (glFinish) glFinish();
    t_Counting = false;
    out.frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (frame > 0) out.allocationsAfterFirst += g_Allocations.load() - before;
    if (device == harness::DeviceKind::Recording) out.quads.push_back(h.LastFrameQuads());
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - roundStart).count();
  return !out.frameMs.empty();
}

template <class T>
void Spread(std::vector<T> values, T& median, T& p99, T& worst) {
  std::sort(values.begin(), values.end());
  median = values[values.size() / 2];
  p99 = values[values.size() * 99 / 100];
  worst = values.back();
}

void ReportTimes(const char* device, const RoundFigures& r) {
  if (r.frameMs.size() < 2) return;
  double median = 0, p99 = 0, worst = 0;
  Spread(r.frameMs, median, p99, worst);
  const double perFrame = static_cast<double>(r.allocationsAfterFirst) / static_cast<double>(r.frameMs.size() - 1);
  std::printf(
      "%-9s %5zu frames: median %6.3f ms, 99%% %6.3f ms, max %6.3f ms (median %3.0f%% of the %.0f ms goal); "
      "%.3f allocations per frame after the first, counted at %s (goal 0)\n",
      device, r.frameMs.size(), median, p99, worst, 100.0 * median / kGoalMs, kGoalMs, perFrame,
      kCountsMalloc ? "malloc" : "operator new");
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display, SDL's offscreen video driver can still give an OpenGL context
  // (SDL_VIDEODRIVER=dummy leaves the opengl figures out).
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  double seedArg = 7;
  if (const auto done =
          bench::ReadArgs(argc, argv,
                          "usage: play_bench [SEED]\n"
                          "The drawn play scene over a CPU-against-CPU round of seed SEED (default 7): ms per\n"
                          "frame on the headless, null and opengl devices against 4 ms, quads and heap\n"
                          "allocations per frame, and the null replay's frames per second; pinned to one core.\n",
                          &seedArg, {.least = 0})) {
    return *done;
  }
  const auto seed = static_cast<uint32_t>(seedArg);
  PinToOneCore();

  RoundFigures headless, headlessAgain, null, recording;
  if (!PlayRound(harness::DeviceKind::Headless, seed, headless, &headlessAgain) ||
      !PlayRound(harness::DeviceKind::Null, seed, null) || !PlayRound(harness::DeviceKind::Recording, seed, recording)) {
    return 1;
  }
  std::printf("CPU against CPU, seed %u: the round plays %zu frames to the top-out\n", seed, null.frameMs.size());
  std::printf(
      "(headless: the round's first play decodes each image as it first shows; the same round played\n"
      " again in the same run has them all, which is the play scene as it runs from then on)\n");
  ReportTimes("headless", headless);
  ReportTimes("again", headlessAgain);
  ReportTimes("null", null);
  RoundFigures opengl;
  if (PlayRound(harness::DeviceKind::OpenGlOffscreen, seed, opengl)) {
    ReportTimes("opengl", opengl);
  } else {
    std::printf("opengl    skipped (no OpenGL context without a display here)\n");
  }
  int median = 0, p99 = 0, worst = 0;
  Spread(recording.quads, median, p99, worst);
  std::printf("%-9s quads per frame: median %d, 99%% %d, max %d\n", "recording", median, p99, worst);
  const double fps = static_cast<double>(null.frameMs.size()) / null.seconds;
  std::printf("replay on the null device: %.0f frames/s (%.0f%% of the %.0f goal)\n", fps, 100.0 * fps / kReplayGoalFps,
              kReplayGoalFps);
  return 0;
}
