// Prints how fast the whole program runs its frames in-process (the frame harness,
// against the simulated JVS board on a serial loopback), for each device the harness
// can make: the null device (no pixels, images only their PNG header's size), the
// headless device (our software renderer, each picture decoded when first drawn) and,
// where EGL gives one, SDL's opengl renderer on the offscreen video driver (each frame
// waited for with glFinish, so its figures are the work done, not only queued).
// For each: the start-up time to the title (and, but for the null device, as a multiple
// of the null device's), the title's frame time (median, 99th
// percentile, against the 4 ms goal), the CPU time of the slowest frame up to the
// title's first, of the slowest after the boot's loading and board check (against the
// 50 ms goal) and of the title's first, and frames per second as a multiple of real time
// (the game counts 60 frames a second), and the peak resident memory so far. The
// process is pinned to one core.
//
//   frame_bench [FRAMES]   FRAMES on the title after reaching it (default 600)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <SDL.h>

#include "bench/bench_args.h"
#include "bench/one_core.h"
#include "game/phase.h"
#include "game/title_scene.h"
#include "tests/support/frame_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// This thread's CPU time: the frames run on it, the board simulator's and SDL's
// threads on their own.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The null device's start-up to the title in this run, the yardstick of the others: on
// a busy machine every start-up is slower, but not the ratio (goal: within 4 times).
double g_nullToTitle = 0;

bool Run(const char* name, harness::DeviceKind device, int titleFrames) {
  harness::Options options;
  options.device = device;
  options.recordDraws = false;
  harness::FrameHarness h;
  const Clock::time_point start = Clock::now();
  if (!h.Boot(options)) {
    std::fprintf(stderr, "%s: %s\n", name, h.Error().c_str());
    return false;
  }
  using GlFinish = void (*)();
  const auto glFinish = device == harness::DeviceKind::OpenGlOffscreen
                            ? reinterpret_cast<GlFinish>(SDL_GL_GetProcAddress("glFinish"))
                            : nullptr;
  const double bootSeconds = Seconds(Clock::now() - start);
  // Frame by frame, for the CPU time of the slowest one on the way (a picture decoded
  // in one frame stalls the game there) and of the title's first.
  struct Slowest {
    double ms = 0;
    int frame = 0;
    void Take(double frameMs, int at) {
      if (frameMs > ms) {
        ms = frameMs;
        frame = at;
      }
    }
  } slowest, afterLoading;
  double titleFirstMs = 0;
  const auto title = [] { return g_GamePhase == kPhaseTitle && g_TitleState == kTitleAttract; };
  bool titleDrawn = false;
  while (!title() || !titleDrawn) {
    if (h.Frame() > 2000) {
      std::fprintf(stderr, "%s: the title never showed\n", name);
      return false;
    }
    titleDrawn = title();
    // The phase the frame runs in: the loading phase makes the start-up's objects and
    // checks the board, which is no decoding.
    const bool loaded = g_GamePhase > kPhaseLoading;
    const int frame = h.Frame();
    const double cpuStart = ThreadCpuMs();
    h.RunFrames(1);
    if (glFinish) glFinish();
    const double ms = ThreadCpuMs() - cpuStart;
    slowest.Take(ms, frame);
    if (loaded) afterLoading.Take(ms, frame);
    if (titleDrawn) titleFirstMs = ms;
  }
  const double toTitle = Seconds(Clock::now() - start);
  const int startUpFrames = h.Frame();
  const double realToTitle = startUpFrames / 60.0;

  std::vector<double> frameMs;
  const Clock::time_point titleStart = Clock::now();
  for (int i = 0; i < titleFrames; ++i) {
    const Clock::time_point frameStart = Clock::now();
    h.RunFrames(1);
    if (glFinish) glFinish();
    frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
  }
  const double onTitle = Seconds(Clock::now() - titleStart);
  const double fps = titleFrames / onTitle;
  std::sort(frameMs.begin(), frameMs.end());

  std::printf("%-9s boot %6.3f s, start-up to the title (%d frames) %7.3f s = %6.2f x real time", name, bootSeconds,
              startUpFrames, toTitle, realToTitle / toTitle);
  if (device == harness::DeviceKind::Null) {
    g_nullToTitle = toTitle;
    std::printf(" (goal 1 s)\n");
  } else {
    std::printf(" = %5.2f x the null device's (goal 1 s, or 4 x)\n", toTitle / g_nullToTitle);
  }
  std::printf(
      "%-9s slowest frame on the way: %.1f ms of CPU, frame %d; after the loading: %.1f ms, frame %d (goal 50 ms); "
      "the title's first: %.1f ms\n",
      name, slowest.ms, slowest.frame, afterLoading.ms, afterLoading.frame, titleFirstMs);
  std::printf(
      "%-9s title: %d frames, median %8.3f ms, 99%% %8.3f ms a frame (goal 4 ms) = %6.2f x real time; "
      "peak memory %ld MB (goal 150 MB)\n",
      name, titleFrames, frameMs[frameMs.size() / 2], frameMs[frameMs.size() * 99 / 100], fps / 60.0, PeakMegabytes());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display, SDL's offscreen video driver can still give an OpenGL context
  // (SDL_VIDEODRIVER=dummy leaves the opengl figures out).
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  double framesArg = 600;
  if (const auto done =
          bench::ReadArgs(argc, argv,
                          "usage: frame_bench [FRAMES]\n"
                          "The whole program in-process on the null, headless and (where EGL gives one) opengl\n"
                          "devices: start-up to the title, the title's frame time against 4 ms over FRAMES\n"
                          "frames after reaching it (default 600), the slowest frames and the peak memory;\n"
                          "pinned to one core. The bench's JVS resets wait 1 ms, not the cabinet's 1000 ms.\n",
                          &framesArg)) {
    return *done;
  }
  const int titleFrames = static_cast<int>(framesArg);
  PinToOneCore();
  // The null device first: the peak memory then grows by what the headless one adds.
  const bool ok = Run("null", harness::DeviceKind::Null, titleFrames) &&
                  Run("headless", harness::DeviceKind::Headless, titleFrames);
  if (!Run("opengl", harness::DeviceKind::OpenGlOffscreen, titleFrames)) {
    std::printf("opengl    skipped (no OpenGL context without a display here)\n");
  }
  return ok ? 0 : 1;
}
