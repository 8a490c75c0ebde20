// gfx_bench: draws a play-scene-like load (300, 1000 and 3000 sprites of 48×48,
// turned and tinted, plus a few lines of text) through the engine's drawing layer, and
// the same sprites through SDL's own renderer directly, and prints the milliseconds per
// frame of each and their ratio, so the layer's overhead shows. Two renderers:
//
//   software  our software renderer (the headless game) against SDL's software renderer
//             on a 1280×720 surface, one copy per sprite.
//   opengl    SDL's opengl renderer on a hidden 1280×720 window: the engine sends each
//             batch as one geometry call, the direct side one copy per sprite. Needs an
//             OpenGL context: a display (an X server, Xvfb) or, without one, SDL's
//             offscreen video driver over EGL (Mesa's software rasteriser does). When
//             no context can be made the case says why and is skipped.
//
// Every frame ends with a glFinish on the opengl side, so the figures are the work done
// and not only the work queued.
//
//   gfx_bench [frames]     (default 60 frames per case)
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "engine/font.h"
#include "engine/sprite.h"
#include "platform/gfx/gfx.h"

namespace {

constexpr int kSide = 48;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Placement {
  float x, y, angle;
  uint32_t color;
};

std::vector<Placement> Placements(int count) {
  std::vector<Placement> out;
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < count; ++i) {
    out.push_back({static_cast<float>(next() % 1232 + 24), static_cast<float>(next() % 672 + 24),
                   static_cast<float>(next() % 360), 0xFF000000u | (next() & 0x00FFFFFFu)});
  }
  return out;
}

std::vector<uint32_t> JewelPixels() {
  std::vector<uint32_t> pixels(kSide * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - kSide / 2, dy = y - kSide / 2;
      pixels[y * kSide + x] = dx * dx + dy * dy < 22 * 22 ? 0xFFFFFFFFu : 0x00000000u;
    }
  }
  return pixels;
}

template <typename Fn>
double MsPerFrame(int frames, Fn frame) {
  frame();  // warm up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame();
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / frames;
}

// ---------------------------------------------------------------------------------
// The two sides
// ---------------------------------------------------------------------------------

// Waits for the GPU (the opengl case), or does nothing.
using FinishFn = std::function<void()>;

double EngineFrame(plat::gfx::Device* device, int frames, const std::vector<Placement>& sprites, bool withText,
                   const FinishFn& finish) {
  const auto pixels = JewelPixels();
  auto texture = device->CreateTexture(kSide, kSide, pixels.data());
  CreateSpriteObject(device);
  const Vec2 size(kSide, kSide), one(1, 1), centre(0.5f, 0.5f);
  const double ms = MsPerFrame(frames, [&] {
    device->Clear(0xFF000000u);
    SpriteBegin();
    for (const Placement& p : sprites) {
      DrawSpriteRotatedInBatch(device, texture.get(), size, Vec2(p.x, p.y), p.angle, one, centre, p.color);
    }
    SpriteEnd();
    if (withText) {
      for (int line = 0; line < 8; ++line) {
        DrawText(device, 17, u"SCORE 1,234,567  CHAIN 12", Vec2(20, 20.0f + 30 * line), one, Vec2(0, 0), false,
                 0xFFFFFFFFu, 0, false);
      }
    }
    device->Present();
    finish();
  });
  ReleaseSpriteObject();
  return ms;
}

double SdlFrame(SDL_Renderer* renderer, int frames, const std::vector<Placement>& sprites, const FinishFn& finish) {
  const auto pixels = JewelPixels();
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kSide, kSide);
  SDL_UpdateTexture(texture, nullptr, pixels.data(), kSide * 4);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);  // as a sprite batch filters
  const double ms = MsPerFrame(frames, [&] {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    for (const Placement& p : sprites) {
      SDL_SetTextureColorMod(texture, (p.color >> 16) & 0xFF, (p.color >> 8) & 0xFF, p.color & 0xFF);
      const SDL_FRect dest{p.x - kSide / 2.0f, p.y - kSide / 2.0f, kSide, kSide};
      SDL_RenderCopyExF(renderer, texture, nullptr, &dest, -p.angle, nullptr, SDL_FLIP_NONE);
    }
    SDL_RenderPresent(renderer);
    finish();
  });
  SDL_DestroyTexture(texture);
  return ms;
}

// ---------------------------------------------------------------------------------
// Renderers
// ---------------------------------------------------------------------------------

// One renderer's two sides: the engine's device and SDL's renderer for the direct
// draws, with what ends a frame. Null device: the renderer is not available here.
struct Backend {
  const char* name = "";
  std::string unavailable;  // why, when it could not be made
  std::unique_ptr<plat::gfx::Device> device;
  SDL_Renderer* direct = nullptr;
  FinishFn finish = [] {};
  std::vector<SDL_Window*> windows;
  SDL_Surface* surface = nullptr;

  ~Backend() {
    device.reset();
    if (direct) SDL_DestroyRenderer(direct);
    for (SDL_Window* w : windows) SDL_DestroyWindow(w);
    if (surface) SDL_FreeSurface(surface);
  }
};

std::unique_ptr<Backend> SoftwareBackend() {
  auto b = std::make_unique<Backend>();
  b->name = "software";
  b->device = plat::gfx::CreateDevice({});
  b->surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  b->direct = SDL_CreateSoftwareRenderer(b->surface);
  if (b->device->Kind() != plat::gfx::Backend::Software || !b->direct) {
    b->unavailable = "the software renderer did not start";
    b->device.reset();
  }
  return b;
}

int RenderDriverIndex(const char* name) {
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, name) == 0) return i;
  }
  return -1;
}

std::unique_ptr<Backend> OpenGlBackend() {
  auto b = std::make_unique<Backend>();
  b->name = "opengl";
  SDL_ClearError();
  const auto fail = [&](const std::string& why) {
    b->unavailable = why + (SDL_GetError()[0] ? std::string(": ") + SDL_GetError() : std::string());
    b->device.reset();
    return std::move(b);
  };
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("no video driver");
  const int opengl = RenderDriverIndex("opengl");
  if (opengl < 0) return fail("SDL has no opengl renderer");
  // One window for the engine's device, one for the direct draws: a window holds one
  // renderer.
  for (int i = 0; i < 2; ++i) {
    SDL_Window* w = SDL_CreateWindow("gfx_bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) return fail(std::string("no OpenGL window with the ") + SDL_GetCurrentVideoDriver() + " video driver");
    b->windows.push_back(w);
  }
  b->device = plat::gfx::CreateDevice({b->windows[0], kWidth, kHeight});
  SDL_RendererInfo info{};
  SDL_Renderer* engineRenderer = SDL_GetRenderer(b->windows[0]);
  if (!engineRenderer || SDL_GetRendererInfo(engineRenderer, &info) != 0 || std::strcmp(info.name, "opengl") != 0) {
    return fail("the engine's device did not get the opengl renderer");
  }
  b->direct = SDL_CreateRenderer(b->windows[1], opengl, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!b->direct) return fail("no opengl renderer for the direct draws");
  using GlFinish = void (*)();
  const auto glFinish = reinterpret_cast<GlFinish>(SDL_GL_GetProcAddress("glFinish"));
  if (!glFinish) return fail("no glFinish");
  // Each renderer makes its own context current when it draws, so this waits for the
  // side that just presented.
  b->finish = [glFinish] { glFinish(); };
  return b;
}

void LoadFontsFrom(const std::filesystem::path& resources, plat::gfx::Device* device) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(resources);
  LoadFonts(device);
  std::filesystem::current_path(previous);
}

}  // namespace

int main(int argc, char** argv) {
  double framesArg = 60;
  if (const auto done =
          bench::ReadArgs(argc, argv,
                          "usage: gfx_bench [FRAMES]\n"
                          "300, 1000 and 3000 turned and tinted sprites through the engine's drawing layer,\n"
                          "beside SDL's renderer directly, on the software and opengl renderers; FRAMES a case\n"
                          "(default 60); prints ms per frame and their ratio.\n",
                          &framesArg)) {
    return *done;
  }
  const int frames = static_cast<int>(framesArg);
  // Without a display, SDL's offscreen driver can still give an OpenGL context.
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  // Text needs the placeholder fonts; without them the text column is left out.
  const std::filesystem::path resources = QUILLON_PLACEHOLDER_RESOURCES;
  const bool haveFonts = std::filesystem::exists(resources / "Resource");
  std::printf("gfx_bench: %d frames per case, 1280x720, %dx%d sprites%s\n", frames, kSide, kSide,
              haveFonts ? "" : " (no placeholder fonts: no text)");
  std::printf("%9s  %8s  %12s  %12s  %8s  %16s\n", "renderer", "sprites", "engine ms", "SDL ms", "ratio",
              "engine+text ms");
  for (auto make : {SoftwareBackend, OpenGlBackend}) {
    const std::unique_ptr<Backend> backend = make();
    if (!backend->device) {
      std::printf("%9s  skipped: %s\n", backend->name, backend->unavailable.c_str());
      continue;
    }
    if (haveFonts) LoadFontsFrom(resources, backend->device.get());
    for (int count : {300, 1000, 3000}) {
      const auto sprites = Placements(count);
      const double engine = EngineFrame(backend->device.get(), frames, sprites, false, backend->finish);
      const double sdl = SdlFrame(backend->direct, frames, sprites, backend->finish);
      const double withText = haveFonts ? EngineFrame(backend->device.get(), frames, sprites, true, backend->finish)
                                        : 0.0;
      std::printf("%9s  %8d  %12.3f  %12.3f  %8.2f  %16.3f\n", backend->name, count, engine, sdl, engine / sdl,
                  withText);
    }
    ReleaseFonts();
  }
  return 0;
}
