// Reads a PNG file into ARGB pixels and compares two pictures, for the tests that
// check what the graphics layer drew.
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

inline bool ReadPng(const std::filesystem::path& file, Picture* out) {
  SDL_Surface* loaded = IMG_Load(file.c_str());
  if (!loaded) return false;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!argb) return false;
  out->width = argb->w;
  out->height = argb->h;
  out->argb.resize(static_cast<size_t>(argb->w) * argb->h);
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
    std::copy(row, row + argb->w, out->argb.begin() + static_cast<ptrdiff_t>(y) * argb->w);
  }
  SDL_FreeSurface(argb);
  return true;
}

// The number of pixels whose channels differ by more than `tolerance` anywhere.
inline size_t CountDifferentPixels(const Picture& a, const Picture& b, int tolerance) {
  if (a.width != b.width || a.height != b.height) return SIZE_MAX;
  size_t count = 0;
  for (size_t i = 0; i < a.argb.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int ca = static_cast<int>((a.argb[i] >> shift) & 0xFF);
      const int cb = static_cast<int>((b.argb[i] >> shift) & 0xFF);
      if (std::abs(ca - cb) > tolerance) {
        ++count;
        break;
      }
    }
  }
  return count;
}

}  // namespace testsupport
