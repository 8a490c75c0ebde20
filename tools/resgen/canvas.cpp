// Drawing helpers of the resource generator: see canvas.h.
#include "tools/resgen/canvas.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace resgen {
namespace {

// Draws shapes, text and scaled pictures into a 32-bit ARGB surface that Canvas owns, and saves it
// as PNG. Fills and discs overwrite pixels, alpha included, while text and pictures go through
// Blit and are blended. A failed surface allocation shows only in ok(), which SaveCanvas checks
// before saving. The font openers share OpenFirst, which starts SDL_ttf on first use and hands the
// caller a font to close.
TTF_Font* OpenFirst(std::initializer_list<const char*> paths, int pixelSize, const char* package) {
  if (!TTF_WasInit() && TTF_Init() != 0) {
    std::fprintf(stderr, "resgen: TTF_Init: %s\n", TTF_GetError());
    return nullptr;
  }
  for (const char* path : paths) {
    if (TTF_Font* font = TTF_OpenFont(path, pixelSize)) return font;
  }
  std::fprintf(stderr, "resgen: no font found; install the Debian package %s\n", package);
  return nullptr;
}

}  // namespace

// This pixel format matches the argb parameters bit for bit, so colours need no mapping before
// they are stored.
Canvas::Canvas(int width, int height)
    : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888)) {
  if (surface_) SDL_FillRect(surface_, nullptr, 0);
}

Canvas::~Canvas() {
  if (surface_) SDL_FreeSurface(surface_);
}

void Canvas::Fill(uint32_t argb) { SDL_FillRect(surface_, nullptr, argb); }

void Canvas::FillRect(int x, int y, int w, int h, uint32_t argb) {
  const SDL_Rect r{x, y, w, h};
  SDL_FillRect(surface_, &r, argb);
}

void Canvas::Disc(float cx, float cy, float radius, uint32_t argb, float inner) {
  const float alpha = static_cast<float>(argb >> 24);
  for (int y = 0; y < surface_->h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface_->pixels) + y * surface_->pitch);
    for (int x = 0; x < surface_->w; ++x) {
      // Distance is measured from the pixel's centre. With radius 10, coverage is 1 at distance
      // 9.5, 0.5 at 10 and 0 at 10.5.
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      float cover = std::clamp(radius - d + 0.5f, 0.0f, 1.0f);
      if (inner > 0.0f) cover = std::min(cover, std::clamp(d - inner + 0.5f, 0.0f, 1.0f));
      if (cover <= 0.0f) continue;
      // The pixel is replaced, not blended, so a colour with zero alpha cuts a clear hole into
      // what was drawn before.
      row[x] = (argb & 0x00FFFFFFu) | static_cast<uint32_t>(alpha * cover) << 24;
    }
  }
}

bool Canvas::TextInBox(TTF_Font* font, const std::string& utf8, int x, int y, int w, int h, uint32_t argb, bool grow) {
  if (!font || utf8.empty() || w < 4 || h < 4) return false;
  const SDL_Color color{static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8), static_cast<Uint8>(argb),
                        static_cast<Uint8>(argb >> 24)};
  SDL_Surface* text = TTF_RenderUTF8_Blended(font, utf8.c_str(), color);
  if (!text) return false;
  const float fit = std::min(static_cast<float>(w) / static_cast<float>(text->w),
                             static_cast<float>(h) / static_cast<float>(text->h));
  // A 400x50 text in a 100x40 box gets scale min(0.25, 0.8) = 0.25 and is drawn 100x12, 14 pixels
  // below the box's top.
  const float scale = grow ? fit : std::min(1.0f, fit);
  const int tw = std::max(1, static_cast<int>(static_cast<float>(text->w) * scale));
  const int th = std::max(1, static_cast<int>(static_cast<float>(text->h) * scale));
  Blit(text, x + (w - tw) / 2, y + (h - th) / 2, tw, th);
  SDL_FreeSurface(text);
  // Text under 4 pixels high has been drawn by now but is reported as not fitting.
  return th >= 4;
}

void Canvas::Blit(SDL_Surface* src, int x, int y, int w, int h) {
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
  SDL_Rect dest{x, y, w, h};
  if (w == src->w && h == src->h) {
    // Equal sizes take the plain blit, which copies glyphs without resampling them.
    SDL_BlitSurface(src, nullptr, surface_, &dest);
  } else {
    SDL_BlitScaled(src, nullptr, surface_, &dest);
  }
}

bool Canvas::SavePng(const std::filesystem::path& file) const { return IMG_SavePNG(surface_, file.c_str()) == 0; }

TTF_Font* OpenLatinFont(int pixelSize) {
  return OpenFirst({"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}, pixelSize, "fonts-dejavu-core");
}

TTF_Font* OpenJapaneseFont(int pixelSize) {
  return OpenFirst(
      {"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"},
      pixelSize, "fonts-ipafont-gothic");
}

bool SaveCanvas(const Canvas& canvas, const std::filesystem::path& file) {
  std::error_code ec;
  // The error code is ignored here because a missing folder makes the save below fail and be
  // reported.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (!canvas.ok() || !canvas.SavePng(file)) {
    std::fprintf(stderr, "resgen: cannot write %s: %s\n", file.c_str(), SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace resgen
