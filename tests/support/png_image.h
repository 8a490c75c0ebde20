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

// Compares a saved picture with its reference picture. At most `maxDifferentShare` of
// the pixels may differ by more than `tolerance` levels in a channel: the software
// renderer is exact, the margin is for the glyphs of the placeholder fonts, which a
// newer FreeType may shade differently. With QUILLON_UPDATE_GOLDEN=1 the picture
// becomes the reference first (look at it before committing it). On a mismatch the
// picture is kept in the temporary folder and *failure says where.
inline bool MatchesGolden(const std::filesystem::path& shot, const std::filesystem::path& reference,
                          std::string* failure, int tolerance = 16, double maxDifferentShare = 0.002) {
  if (const char* update = std::getenv("QUILLON_UPDATE_GOLDEN"); update && *update == '1') {
    std::filesystem::create_directories(reference.parent_path());
    std::filesystem::copy_file(shot, reference, std::filesystem::copy_options::overwrite_existing);
  }
  Picture got, want;
  if (!ReadPng(shot, &got)) {
    *failure = "cannot read " + shot.string();
    return false;
  }
  if (!ReadPng(reference, &want)) {
    *failure = "no reference " + reference.string();
    return false;
  }
  const size_t different = CountDifferentPixels(got, want, tolerance);
  const auto allowed = static_cast<size_t>(maxDifferentShare * static_cast<double>(want.argb.size()));
  if (different <= allowed) return true;
  const auto kept = std::filesystem::temp_directory_path() / ("failed-" + reference.filename().string());
  std::filesystem::copy_file(shot, kept, std::filesystem::copy_options::overwrite_existing);
  *failure = std::to_string(different) + " pixels differ from " + reference.string() + "; the picture is kept at " +
             kept.string();
  return false;
}

}  // namespace testsupport
