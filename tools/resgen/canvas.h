// Drawing helpers of the resource generator: an ARGB picture over an SDL surface with
// filled shapes, text from a TrueType font and PNG output, and the free fonts it
// draws with. Single-threaded tool code.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace resgen {

class Canvas {
 public:
  Canvas(int width, int height);  // transparent
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool ok() const { return surface_ != nullptr; }
  int width() const { return surface_->w; }
  int height() const { return surface_->h; }
  SDL_Surface* surface() { return surface_; }

  void Fill(uint32_t argb);
  void FillRect(int x, int y, int w, int h, uint32_t argb);
  // A disc with a soft one-pixel edge; `ringOnly` leaves the inner part of radius
  // `inner` empty.
  void Disc(float cx, float cy, float radius, uint32_t argb, float inner = 0.0f);
  // UTF-8 text centred in the box, shrunk to fit (and with `grow`, enlarged to fill it);
  // returns false when it cannot fit.
  bool TextInBox(TTF_Font* font, const std::string& utf8, int x, int y, int w, int h, uint32_t argb, bool grow = false);
  // Copies `src` scaled to the box, blending by its alpha.
  void Blit(SDL_Surface* src, int x, int y, int w, int h);
  bool SavePng(const std::filesystem::path& file) const;

 private:
  SDL_Surface* surface_;
};

// The free fonts: a Latin sans-serif and a font with Japanese glyphs, from Debian's
// font packages. Null with a message on stderr when the package is missing.
TTF_Font* OpenLatinFont(int pixelSize);
TTF_Font* OpenJapaneseFont(int pixelSize);

// Creates the file's folder and saves; reports failures on stderr.
bool SaveCanvas(const Canvas& canvas, const std::filesystem::path& file);

}  // namespace resgen
