// gfx_bench: draws a play-scene-like load headless (300, 1000 and 3000 sprites of
// 48×48, turned and tinted, plus a few lines of text) through the engine's drawing
// layer, and the same sprites through SDL's own renderer directly, and prints the
// milliseconds per frame of each and their ratio, so the layer's overhead shows.
// Both sides draw with SDL's software renderer into a 1280×720 surface.
//
//   gfx_bench [frames]     (default 60 frames per case)
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/font.h"
#include "engine/sprite.h"
#include "platform/gfx/gfx.h"

namespace {

constexpr int kSide = 48;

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

double EngineFrame(plat::gfx::Device* device, int frames, const std::vector<Placement>& sprites, bool withText) {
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
        DrawText(device, 17, u"SCORE 1,234,567  CHAIN 12", Vec2(20, 20.0f + 30 * line), one, Vec2(0, 0),
                 false, 0xFFFFFFFFu, 0, false);
      }
    }
    device->Present();
  });
  ReleaseSpriteObject();
  return ms;
}

double SdlFrame(int frames, const std::vector<Placement>& sprites) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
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
  });
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  // Text needs the placeholder fonts; without them the text rows are skipped.
  const std::filesystem::path resources = QUILLON_PLACEHOLDER_RESOURCES;
  const bool haveFonts = std::filesystem::exists(resources / "Resource");
  std::printf("gfx_bench: %d frames per case, software renderer, 1280x720, %dx%d sprites\n", frames, kSide, kSide);
  auto device = plat::gfx::CreateDevice({});
  if (haveFonts) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(resources);
    LoadFonts(device.get());
    std::filesystem::current_path(previous);
  }
  std::printf("%8s  %12s  %12s  %8s  %16s\n", "sprites", "engine ms", "SDL ms", "ratio", "engine+text ms");
  for (int count : {300, 1000, 3000}) {
    const auto sprites = Placements(count);
    const double engine = EngineFrame(device.get(), frames, sprites, false);
    const double sdl = SdlFrame(frames, sprites);
    const double withText = haveFonts ? EngineFrame(device.get(), frames, sprites, true) : 0.0;
    std::printf("%8d  %12.3f  %12.3f  %8.2f  %16.3f\n", count, engine, sdl, engine / sdl, withText);
  }
  ReleaseFonts();
  return 0;
}
