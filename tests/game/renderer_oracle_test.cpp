// Our software renderer against a second one: the same scenes drawn by the whole
// program (or straight through the device) on the headless device and on SDL's opengl
// renderer over Mesa's CPU rasteriser (the offscreen video driver on EGL; skipped where
// there is none), and the two pictures compared. (SDL's own software renderer is no
// second opinion: it places and samples upright copies as ours did when it cut off
// glyphs' last rows.) Both map a quad to pixels by the same rule, so the pictures agree
// to a few levels but for antialiasing: a filtered texel's weights and the blend sums
// round differently, so an edge pixel may be a little lighter or darker. The comparison
// allows that and nothing a player would see:
//
//   - a pixel differs when a channel is more than kLevels apart; a differing pixel is an
//     edge when each picture's pixel lies (within kLevels) between the darkest and
//     brightest of the other's within one pixel of it, channel by channel; at most
//     kDifferentShare of the pixels differ and kStrayShare are not edges, and no 16 × 16
//     block holds more than kBlockStrays of those;
//   - no 16 × 16 block is on average more than kBlockLevels lighter or darker in any
//     channel (a band a little off, a caption missing);
//   - ours moved by one pixel in any direction does not match the other better (a
//     whole scene drawn a pixel off, whose edges all pass the edge rule);
//   - every place where the pictures differ, on its own (the differing pixels joined
//     when within kJoin of each other, looked at in their box grown by kJoin), in every
//     scene alike: ours moved one pixel in any direction does not leave fewer than half
//     as many pixels apart there (a caption, a picture, a glyph or a jewel drawn a pixel
//     off; places of fewer than kMovedPixels are too small to tell); the steps between
//     neighbouring pixels, summed per channel, are apart by no more than kContrastShare
//     of the larger sum or kContrastLevels, whichever is more (a glyph or a stroke left
//     out or added, a sprite in another colour or blend); no pixel is bright (kBright)
//     on one and dark (kDark) on the other (a dropped column or row of a stroke, where
//     antialiasing moves an edge pixel's level a little); and a place of kTonePixels or
//     more is not on average more than kLevels lighter or darker in any channel.
//
// Only where OpenGL itself may draw either way is more let through: where a picture's
// pixel centres fall on texel borders (a picture shrunk to half size on whole pixels,
// one drawn a texel to a pixel on half pixels, one turned at an angle), its float
// rounding picks either texel, so there a pixel may be bright on one and dark on the
// other, a place's tone may differ and a lone edge (a place one pixel thick) may
// stand a pixel apart. Each scene names those boxes (`undecided`).
//
// The figures, measured on these scenes: at most 0.08% of the pixels differ, 0.006%
// are not edges, blocks within 6 levels; no place matches better with ours moved, the
// edges of those more than kContrastLevels apart are within 33%, and no place outside
// the undecided boxes has kTonePixels or more. The faults test injects what those rules
// are there for into a copy of our picture and expects the comparison to fail.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cabinet/operator_settings.h"
#include "cabinet/test_menu.h"
#include "engine/font.h"
#include "engine/game_data.h"
#include "engine/random.h"
#include "game/phase.h"
#include "game/play_state.h"
#include "game/ready_intro.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/sprite.h"
#include "tests/game/play_fixture.h"
#include "tests/game/title_fixture.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unchecked_leaks.h"

namespace {

using plat::gfx::Device;
using testsupport::Picture;

constexpr int kLevels = 24;
constexpr double kDifferentShare = 0.01;
constexpr double kStrayShare = 0.0005;
constexpr int kBlock = 16;
constexpr int kBlockStrays = 24;
constexpr double kBlockLevels = 10.0;
constexpr int kInk = 48;  // where the faults for text find a line
constexpr int kBright = 128 + kLevels, kDark = 128 - kLevels;
constexpr int kJoin = 2;
constexpr int kMovedPixels = 4;
constexpr int kContrastLevels = 300;
constexpr double kContrastShare = 0.4;
constexpr int kTonePixels = 8;

int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

int Distance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8) most = std::max(most, std::abs(Channel(a, shift) - Channel(b, shift)));
  return most;
}

int Brightness(uint32_t p) { return std::max({Channel(p, 16), Channel(p, 8), Channel(p, 0)}); }

// Whether each channel of `colour` lies within kLevels of the range that `picture`
// spans within one pixel of (x, y): what a differently filtered edge gives.
bool WithinNeighbours(const Picture& picture, int x, int y, uint32_t colour) {
  for (int shift = 0; shift < 24; shift += 8) {
    int low = 255, high = 0;
    for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, picture.height - 1); ++ny) {
      for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, picture.width - 1); ++nx) {
        low = std::min(low, Channel(picture.At(nx, ny), shift));
        high = std::max(high, Channel(picture.At(nx, ny), shift));
      }
    }
    const int c = Channel(colour, shift);
    if (c < low - kLevels || c > high + kLevels) return false;
  }
  return true;
}

std::string At(int x, int y) { return " at " + std::to_string(x) + "," + std::to_string(y); }

// Pixels apart, edges and strays; empty when within the bounds above.
std::string PixelDifferences(const Picture& ours, const Picture& theirs) {
  const int blocksAcross = (ours.width + kBlock - 1) / kBlock;
  std::vector<int> blockStrays(static_cast<size_t>(blocksAcross * ((ours.height + kBlock - 1) / kBlock)));
  size_t different = 0, stray = 0;
  for (int y = 0; y < ours.height; ++y) {
    for (int x = 0; x < ours.width; ++x) {
      const uint32_t a = ours.At(x, y), b = theirs.At(x, y);
      if (Distance(a, b) <= kLevels) continue;
      ++different;
      if (WithinNeighbours(theirs, x, y, a) && WithinNeighbours(ours, x, y, b)) continue;
      ++stray;
      ++blockStrays[static_cast<size_t>(y / kBlock * blocksAcross + x / kBlock)];
    }
  }
  const auto most = std::max_element(blockStrays.begin(), blockStrays.end());
  const auto block = static_cast<int>(most - blockStrays.begin());
  const double pixels = static_cast<double>(ours.argb.size());
  std::printf("  %.3f%% differ, %.4f%% not on an edge, at most %d in a block\n",
              100 * static_cast<double>(different) / pixels, 100 * static_cast<double>(stray) / pixels, *most);
  if (static_cast<double>(different) > kDifferentShare * pixels) return std::to_string(different) + " pixels differ";
  if (static_cast<double>(stray) > kStrayShare * pixels) return std::to_string(stray) + " pixels off an edge differ";
  if (*most > kBlockStrays) {
    return std::to_string(*most) + " pixels off an edge in the block" +
           At(block % blocksAcross * kBlock, block / blocksAcross * kBlock);
  }
  return {};
}

// Each block's mean difference, channel by channel, against the other's block in place
// or a pixel off (an edge that falls a pixel apart shifts a block's mean); empty when
// every one is within kBlockLevels.
std::string BlockDifferences(const Picture& ours, const Picture& theirs) {
  double most = 0;
  for (int top = 1; top + kBlock < ours.height; top += kBlock) {
    for (int left = 1; left + kBlock < ours.width; left += kBlock) {
      double nearest = 1e9;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          double worst = 0;
          for (int shift = 0; shift < 24; shift += 8) {
            int sum = 0;
            for (int y = top; y < top + kBlock; ++y) {
              for (int x = left; x < left + kBlock; ++x) {
                sum += Channel(ours.At(x, y), shift) - Channel(theirs.At(x + dx, y + dy), shift);
              }
            }
            worst = std::max(worst, std::fabs(static_cast<double>(sum) / (kBlock * kBlock)));
          }
          nearest = std::min(nearest, worst);
        }
      }
      most = std::max(most, nearest);
      if (nearest > kBlockLevels) {
        return "the block" + At(left, top) + " is " + std::to_string(nearest) + " levels apart on average";
      }
    }
  }
  std::printf("  blocks within %.2f levels\n", most);
  return {};
}

// Ours one pixel off in any direction against the other: the pixels that differ, each
// way, are not fewer than in place (a picture that looks the same moved, such as
// level bands, may tie).
std::string Misplaced(const Picture& ours, const Picture& theirs) {
  const auto differing = [&](int dx, int dy) {
    size_t n = 0;
    for (int y = 1; y + 1 < ours.height; ++y) {
      for (int x = 1; x + 1 < ours.width; ++x) n += Distance(ours.At(x + dx, y + dy), theirs.At(x, y)) > kLevels;
    }
    return n;
  };
  const size_t inPlace = differing(0, 0);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if ((dx != 0 || dy != 0) && differing(dx, dy) < inPlace) {
        return "ours matches better moved by " + std::to_string(-dx) + "," + std::to_string(-dy);
      }
    }
  }
  return {};
}

struct Box {
  int left, top, right, bottom;  // inclusive
};

// Text on black, where the faults for text are injected: lines of ink and the glyphs
// on them.
struct Glyph {
  Box box;
};
struct TextLine {
  int top, bottom;  // inclusive
  std::vector<Glyph> glyphs;
};

std::vector<TextLine> TextOf(const Picture& p) {
  std::vector<TextLine> lines;
  const auto inked = [&](int x, int y) { return Brightness(p.At(x, y)) >= kInk; };
  for (int y = 0; y < p.height; ++y) {
    bool any = false;
    for (int x = 0; x < p.width && !any; ++x) any = inked(x, y);
    if (!any) continue;
    if (lines.empty() || lines.back().bottom != y - 1) lines.push_back({y, y, {}});
    lines.back().bottom = y;
  }
  for (TextLine& line : lines) {
    for (int x = 0; x < p.width; ++x) {
      int top = -1, bottom = -1;
      for (int y = line.top; y <= line.bottom; ++y) {
        if (!inked(x, y)) continue;
        if (top < 0) top = y;
        bottom = y;
      }
      if (top < 0) continue;
      if (line.glyphs.empty() || line.glyphs.back().box.right != x - 1) line.glyphs.push_back({{x, top, x, bottom}});
      Box& box = line.glyphs.back().box;
      box.right = x;
      box.top = std::min(box.top, top);
      box.bottom = std::max(box.bottom, bottom);
    }
  }
  return lines;
}

// Each place where the pictures differ, on its own: the differing pixels joined when
// within kJoin of each other, each group looked at in its box grown by kJoin.
struct Place {
  Box box;
  int pixels = 0;
};

std::vector<Place> PlacesApart(const Picture& ours, const Picture& theirs) {
  const int w = ours.width, h = ours.height;
  std::vector<uint8_t> state(static_cast<size_t>(w) * h);  // 1 differs, 2 taken into a place
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      state[static_cast<size_t>(y) * w + x] = Distance(ours.At(x, y), theirs.At(x, y)) > kLevels;
  }
  std::vector<Place> places;
  std::vector<std::pair<int, int>> stack;
  for (size_t i = 0; i < state.size(); ++i) {
    if (state[i] != 1) continue;
    state[i] = 2;
    const int x0 = static_cast<int>(i % static_cast<size_t>(w)), y0 = static_cast<int>(i / static_cast<size_t>(w));
    Place place{{x0, y0, x0, y0}};
    stack.assign(1, {x0, y0});
    while (!stack.empty()) {
      const auto [x, y] = stack.back();
      stack.pop_back();
      ++place.pixels;
      place.box = {std::min(place.box.left, x), std::min(place.box.top, y), std::max(place.box.right, x),
                   std::max(place.box.bottom, y)};
      for (int ny = std::max(y - kJoin, 0); ny <= std::min(y + kJoin, h - 1); ++ny) {
        for (int nx = std::max(x - kJoin, 0); nx <= std::min(x + kJoin, w - 1); ++nx) {
          uint8_t& s = state[static_cast<size_t>(ny) * w + nx];
          if (s == 1) {
            s = 2;
            stack.emplace_back(nx, ny);
          }
        }
      }
    }
    places.push_back(place);
  }
  return places;
}

// The level steps between neighbouring pixels in `box`, summed, in one channel: the
// edges of whatever is drawn there.
int64_t Contrast(const Picture& p, const Box& box, int shift) {
  int64_t sum = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) {
      const int c = Channel(p.At(x, y), shift);
      if (x < box.right) sum += std::abs(c - Channel(p.At(x + 1, y), shift));
      if (y < box.bottom) sum += std::abs(c - Channel(p.At(x, y + 1), shift));
    }
  }
  return sum;
}

// Every place apart, by the rules above: ours moved a pixel does not match it better,
// no pixel of it is bright on one and dark on the other, its tone and its edges in
// each channel are the other's; outside `undecided` boxes, or the first alone for a
// place thicker than a line inside one. Empty when all hold.
std::string PlaceDifferences(const Picture& ours, const Picture& theirs, const std::vector<Box>& undecided) {
  const std::vector<Place> places = PlacesApart(ours, theirs);
  double mostMoved = 0, mostContrast = 0, mostTone = 0;
  for (const Place& place : places) {
    const Box& p = place.box;
    const Box box{std::max(p.left - kJoin, 1), std::max(p.top - kJoin, 1), std::min(p.right + kJoin, ours.width - 2),
                  std::min(p.bottom + kJoin, ours.height - 2)};
    const std::string where = "the place" + At(p.left, p.top) + " (" + std::to_string(p.right - p.left + 1) + "x" +
                              std::to_string(p.bottom - p.top + 1) + ")";
    const bool eitherWay = std::any_of(undecided.begin(), undecided.end(), [&](const Box& u) {
      return u.left <= p.left && p.right <= u.right && u.top <= p.top && p.bottom <= u.bottom;
    });
    // Where OpenGL may pick either texel, a lone edge (a place one pixel thick) may
    // stand a pixel apart; what is drawn a pixel off moves its edges on both sides.
    if (!eitherWay || (p.right > p.left && p.bottom > p.top)) {
      std::array<int, 9> apart{};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          int& n = apart[static_cast<size_t>((dy + 1) * 3 + dx + 1)];
          for (int y = box.top; y <= box.bottom; ++y) {
            for (int x = box.left; x <= box.right; ++x)
              n += Distance(ours.At(x + dx, y + dy), theirs.At(x, y)) > kLevels;
          }
        }
      }
      const int inPlace = apart[4];
      for (size_t k = 0; k < apart.size(); ++k) {
        if (inPlace == 0 || k == 4) continue;
        mostMoved = std::max(mostMoved, static_cast<double>(inPlace - apart[k]) / inPlace);
        if (inPlace >= kMovedPixels && apart[k] * 2 < inPlace) {
          return where + ": ours matches it better moved by " + std::to_string(1 - static_cast<int>(k % 3)) + "," +
                 std::to_string(1 - static_cast<int>(k / 3)) + " (" + std::to_string(apart[k]) +
                 " pixels apart against " + std::to_string(inPlace) + ")";
        }
      }
    }
    if (!eitherWay) {
      int conflicts = 0;
      for (int y = p.top; y <= p.bottom; ++y) {
        for (int x = p.left; x <= p.right; ++x) {
          const int a = Brightness(ours.At(x, y)), b = Brightness(theirs.At(x, y));
          conflicts += std::min(a, b) < kDark && std::max(a, b) >= kBright;
        }
      }
      if (conflicts > 0) {
        return where + ": " + std::to_string(conflicts) + " pixels bright on one and dark on the other";
      }
    }
    if (!eitherWay && place.pixels >= kTonePixels) {
      for (int shift = 0; shift < 24; shift += 8) {
        int64_t sum = 0, n = 0;
        for (int y = p.top; y <= p.bottom; ++y) {
          for (int x = p.left; x <= p.right; ++x) {
            if (Distance(ours.At(x, y), theirs.At(x, y)) > kLevels) {
              sum += Channel(ours.At(x, y), shift) - Channel(theirs.At(x, y), shift);
              ++n;
            }
          }
        }
        const double mean = static_cast<double>(sum) / static_cast<double>(n);
        mostTone = std::max(mostTone, std::fabs(mean));
        if (std::fabs(mean) > kLevels) {
          return where + ": " + std::to_string(mean) + " levels apart on average in the channel at bit " +
                 std::to_string(shift);
        }
      }
    }
    for (int shift = 0; shift < 24; shift += 8) {
      const int64_t a = Contrast(ours, box, shift), b = Contrast(theirs, box, shift);
      const double share = static_cast<double>(std::abs(a - b)) /
                           static_cast<double>(std::max<int64_t>(std::max(a, b), 1));
      if (std::abs(a - b) > kContrastLevels) mostContrast = std::max(mostContrast, share);
      if (std::abs(a - b) > kContrastLevels && share > kContrastShare) {
        return where + ": its edges sum to " + std::to_string(a) + " levels against " + std::to_string(b) +
               " in the channel at bit " + std::to_string(shift);
      }
    }
  }
  std::printf(
      "  %zu places apart, none better moved (at most %.0f%% fewer pixels apart), edges within %.0f%%, "
      "%.0f levels apart on average\n",
      places.size(), 100 * mostMoved, 100 * mostContrast, mostTone);
  return {};
}

// What a player would see apart between the pictures, or empty.
std::string Differences(const Picture& ours, const Picture& theirs, const std::vector<Box>& undecided) {
  std::string fault = PlaceDifferences(ours, theirs, undecided);
  if (fault.empty()) fault = PixelDifferences(ours, theirs);
  if (fault.empty()) fault = BlockDifferences(ours, theirs);
  if (fault.empty()) fault = Misplaced(ours, theirs);
  return fault;
}

// Faults a renderer could make, injected into a copy of a picture.
using Fault = std::function<void(Picture&)>;

Fault Shifted(int dx, int dy) {
  return [dx, dy](Picture& p) {
    const Picture before = p;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        p.argb[static_cast<size_t>(y) * p.width + x] =
            before.At(std::clamp(x - dx, 0, p.width - 1), std::clamp(y - dy, 0, p.height - 1));
      }
    }
  };
}

// `levels` added to every channel of a 940 × 64 band across the middle of the rows
// whose pixels are brightest (where it shows).
Fault Band(int levels) {
  return [levels](Picture& p) {
    int brightestRow = 0;
    double brightest = -1;
    for (int y = 0; y < p.height; ++y) {
      double sum = 0;
      for (int x = 0; x < p.width; ++x) sum += Brightness(p.At(x, y));
      if (sum > brightest) {
        brightest = sum;
        brightestRow = y;
      }
    }
    const int top = std::clamp(brightestRow - 32, 0, std::max(p.height - 64, 0));
    const int left = std::max((p.width - 940) / 2, 0);
    for (int y = top; y < std::min(top + 64, p.height); ++y) {
      for (int x = left; x < std::min(left + 940, p.width); ++x) {
        uint32_t& pixel = p.argb[static_cast<size_t>(y) * p.width + x];
        uint32_t out = pixel & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          out |= static_cast<uint32_t>(std::clamp(Channel(pixel, shift) + levels, 0, 255)) << shift;
        }
        pixel = out;
      }
    }
  };
}

// The pixels of the rectangle [left, right) × [top, bottom) brighter than `above`
// painted in the colour of its top left pixel: a caption on a plain background taken
// away, or a glyph's bright face.
Fault Erased(int left, int top, int right, int bottom, int above = -1) {
  return [=](Picture& p) {
    const uint32_t background = p.At(left, top);
    size_t changed = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        uint32_t& pixel = p.argb[static_cast<size_t>(y) * p.width + x];
        if (Brightness(pixel) <= above) continue;
        changed += pixel != background;
        pixel = background;
      }
    }
    EXPECT_GT(changed, 4u) << "nothing to erase" << At(left, top);
  };
}

// The rectangle [left, right) × [top, bottom) drawn (dx, dy) away: a caption or a
// picture a pixel off.
Fault Moved(int left, int top, int right, int bottom, int dx, int dy) {
  return [=](Picture& p) {
    const Picture before = p;
    size_t changed = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        uint32_t& pixel = p.argb[static_cast<size_t>(y) * p.width + x];
        changed += pixel != before.At(x - dx, y - dy);
        pixel = before.At(x - dx, y - dy);
      }
    }
    EXPECT_GT(changed, 20u) << "nothing to move" << At(left, top);
  };
}

// The pixels of the rectangle brighter than 64 with only the channels of `mask` kept:
// a white sprite tinted another colour.
Fault Tinted(int left, int top, int right, int bottom, uint32_t mask) {
  return [=](Picture& p) {
    size_t changed = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        uint32_t& pixel = p.argb[static_cast<size_t>(y) * p.width + x];
        if (Brightness(pixel) <= 64) continue;
        changed += (pixel & ~mask & 0xFFFFFFu) != 0;
        pixel &= mask | 0xFF000000u;
      }
    }
    EXPECT_GT(changed, 4u) << "nothing to tint" << At(left, top);
  };
}

// Within the glyph nearest the middle of line `line` of the other picture's text that
// holds a bright pixel there, its last column (or row) with one painted black, and what
// lies beyond it: a stroke lost, as a texel column or row left out loses it.
Fault GlyphCut(const Picture& theirs, const std::vector<TextLine>& text, size_t line, bool row) {
  const std::vector<Glyph>& glyphs = text[line].glyphs;
  Box box{};
  int cut = -1;  // the last column (row) with a bright pixel
  for (size_t i = 0; i < glyphs.size() && cut < 0; ++i) {
    // The middle one, then those after it, then those before.
    box = glyphs[(glyphs.size() / 2 + i) % glyphs.size()].box;
    for (int y = box.top; y <= box.bottom; ++y) {
      for (int x = box.left; x <= box.right; ++x) {
        if (Brightness(theirs.At(x, y)) >= kBright) cut = std::max(cut, row ? y : x);
      }
    }
  }
  return [box, row, cut](Picture& p) {
    ASSERT_GE(cut, 0) << "no bright pixel on the line" << At(box.left, box.top);
    for (int y = row ? cut : box.top; y <= box.bottom; ++y) {
      for (int x = row ? box.left : cut; x <= box.right; ++x)
        p.argb[static_cast<size_t>(y) * p.width + x] = 0xFF000000u;
    }
  };
}

// What OpenGL draws either way on the title: "0 CREDIT(S)" and the two "INSERT
// COIN(S)" at the top are drawn at half size on whole pixels, so their pixel centres
// fall on texel borders.
std::vector<Box> TitleUndecided() { return {{588, 508, 692, 530}, {88, 0, 236, 16}, {1044, 0, 1192, 16}}; }

// And on the play frame: the middle, where pictures turned at an angle are sampled
// texel by texel (a centre a hair from a texel border goes either way) and the same
// caption is drawn at half size; and pictures drawn a texel to a pixel on a half
// pixel, whose every pixel centre falls on a texel border: field 1's frame (x 215.5),
// where OpenGL picks the border's texel for column 228 (its frame one column wider
// than ours; field 2's it draws as ours), and the caps of the two columns beside the
// fields (y 484.5), whose row 485 it takes from the cap's first row.
std::vector<Box> PlayUndecided() {
  return {{560, 320, 720, 719}, {228, 190, 228, 702}, {519, 485, 550, 485}, {729, 485, 760, 485}};
}

// Captions and pictures of the title (both shots), each a pixel off or a part of it
// left out: the small captions on the plain band above the parade ("Ver. 1.04" and
// "0 CREDIT(S)"), "Insert 1 Coin(s)", the countdown's "489" and the logo.
std::vector<std::pair<std::string, Fault>> TitleFaults() {
  return {{"\"Ver. 1.04\" missing", Erased(794, 434, 878, 458)},
          {"\"0 CREDIT(S)\" missing", Erased(590, 508, 690, 528)},
          {"the \"1\" of \"Ver. 1.04\" left out", Erased(840, 438, 848, 450)},
          {"the first dot of \"Ver. 1.04\" left out", Erased(824, 449, 831, 455)},
          {"\"Ver. 1.04\" a pixel right", Moved(790, 432, 880, 460, 1, 0)},
          {"\"Insert 1 Coin(s)\" a pixel down", Moved(530, 452, 750, 488, 0, 1)},
          {"\"489\" a pixel right", Moved(460, 175, 565, 225, 1, 0)},
          {"the logo a pixel right", Moved(150, 175, 1125, 365, 1, 0)},
          {"the logo a pixel down", Moved(150, 175, 1125, 365, 0, 1)}};
}

// The second jewel of field 1's bottom row a pixel off, the caption above its score a
// pixel off, and the bright face of that caption's "i" left out.
std::vector<std::pair<std::string, Fault>> PlayFaults() {
  return {{"a jewel a pixel right", Moved(278, 490, 330, 546, 1, 0)},
          {"\"Caption SCORE\" a pixel right", Moved(270, 18, 402, 37, 1, 0)},
          {"the \"i\" of \"Caption\" without its bright face", Erased(313, 21, 319, 36, 150)}};
}

// The test menu's cursor ">" in another colour than white.
std::vector<std::pair<std::string, Fault>> TestMenuFaults() {
  return {{"the cursor red", Tinted(450, 94, 468, 112, 0xFF0000u)},
          {"the cursor cyan", Tinted(450, 94, 468, 112, 0x00FFFFu)},
          {"the cursor yellow", Tinted(450, 94, 468, 112, 0xFFFF00u)}};
}

// The shots of one scene by both renderers, saved in `dir` as <name>.ours.png and
// <name>.gl.png, compared.
class Oracle {
 public:
  // `shoot` draws on the device given and saves each picture it wants compared with
  // Save(device, name). Every picture is compared by the same rules; into `text` ones
  // (lines of text on black) the faults of each line are injected too. `hidden` is
  // painted black in both pictures before they are compared: what differs between the
  // two runs (a clock). `undecided` holds what OpenGL draws either way: pictures whose
  // pixel centres fall on texel borders, where its float rounding picks either texel.
  void Save(Device& device, const std::string& name, bool text = false, std::vector<Box> hidden = {},
            std::vector<Box> undecided = {}) {
    const auto file = dir_.path() / (name + (device.Kind() == plat::gfx::Backend::SdlWindow ? ".gl.png" : ".ours.png"));
    std::string error;
    ASSERT_TRUE(device.SavePng(nullptr, file, &error)) << error;
    if (!texts_.contains(name)) names_.push_back(name);
    texts_[name] = text;
    hidden_[name] = std::move(hidden);
    undecided_[name] = std::move(undecided);
  }

  // Every picture saved: nothing a player would see differs, and each fault injected
  // into ours (the common ones, those for text, and `more`) is seen.
  void ExpectAlikeAndFaultsSeen(const std::map<std::string, std::vector<std::pair<std::string, Fault>>>& more = {}) {
    ASSERT_FALSE(names_.empty());
    for (const std::string& name : names_) {
      SCOPED_TRACE(name);
      Picture ours, theirs;
      ASSERT_TRUE(Read(name, &ours, &theirs));
      const bool text = texts_[name];
      std::printf("%s:\n", name.c_str());
      const std::vector<Box>& undecided = undecided_[name];
      const std::string fault = Differences(ours, theirs, undecided);
      EXPECT_EQ(fault, "") << Kept(name);
      std::vector<std::pair<std::string, Fault>> faults = {{"shifted right", Shifted(1, 0)},
                                                           {"shifted right and down", Shifted(1, 1)},
                                                           {"a band 35 levels too bright", Band(35)},
                                                           {"a band 35 levels too dark", Band(-35)}};
      if (text) {
        const std::vector<TextLine> lines = TextOf(theirs);
        for (size_t i = 0; i < lines.size(); ++i) {
          const TextLine& l = lines[i];
          faults.emplace_back("line " + std::to_string(i) + " missing", Erased(0, l.top, ours.width, l.bottom + 1));
          faults.emplace_back("a glyph's last column on line " + std::to_string(i) + " dropped",
                              GlyphCut(theirs, lines, i, false));
          faults.emplace_back("a glyph's last row on line " + std::to_string(i) + " dropped",
                              GlyphCut(theirs, lines, i, true));
        }
      }
      if (const auto extra = more.find(name); extra != more.end()) {
        faults.insert(faults.end(), extra->second.begin(), extra->second.end());
      }
      for (const auto& [what, inject] : faults) {
        Picture wrong = ours;
        inject(wrong);
        std::printf(" injected %s:\n", what.c_str());
        EXPECT_NE(Differences(wrong, theirs, undecided), "") << what << " passes" << Kept(name);
      }
    }
  }

 private:
  bool Read(const std::string& name, Picture* ours, Picture* theirs) {
    if (!testsupport::ReadPng(dir_.path() / (name + ".ours.png"), ours) ||
        !testsupport::ReadPng(dir_.path() / (name + ".gl.png"), theirs) || ours->width != theirs->width ||
        ours->height != theirs->height) {
      return false;
    }
    for (const Box& b : hidden_[name]) {
      for (Picture* p : {ours, theirs}) {
        for (int y = b.top; y <= b.bottom; ++y) {
          std::fill_n(p->argb.begin() + static_cast<ptrdiff_t>(y) * p->width + b.left, b.right - b.left + 1,
                      0xFF000000u);
        }
      }
    }
    return true;
  }
  // On a failure the two pictures stay in the temporary folder.
  std::string Kept(const std::string& name) {
    const auto kept = std::filesystem::temp_directory_path();
    for (const char* which : {".ours.png", ".gl.png"}) {
      std::error_code ec;
      std::filesystem::copy_file(dir_.path() / (name + which), kept / ("oracle-" + name + which),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    return " (pictures kept as " + (kept / ("oracle-" + name)).string() + ".*.png)";
  }

  testsupport::TempDir dir_;
  std::vector<std::string> names_;
  std::map<std::string, bool> texts_;
  std::map<std::string, std::vector<Box>> hidden_;
  std::map<std::string, std::vector<Box>> undecided_;
};

// SDL's offscreen video driver, for the opengl side: set before video starts, put back
// after.
class OffscreenVideo {
 public:
  OffscreenVideo() {
    if (const char* old = std::getenv("SDL_VIDEODRIVER")) previous_ = old;
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  ~OffscreenVideo() { ::setenv("SDL_VIDEODRIVER", previous_.c_str(), 1); }
  OffscreenVideo(const OffscreenVideo&) = delete;
  OffscreenVideo& operator=(const OffscreenVideo&) = delete;

 private:
  std::string previous_ = "dummy";
};

// The program booted to the title on each renderer in turn, `script` run on it. False
// when there is no opengl renderer to compare with.
bool RunOnBoth(const std::function<void(harness::FrameHarness&)>& script, uint32_t seed = 1) {
  for (harness::DeviceKind kind : {harness::DeviceKind::Headless, harness::DeviceKind::OpenGlOffscreen}) {
    std::optional<testsupport::UncheckedLeaks> mesa;
    if (kind == harness::DeviceKind::OpenGlOffscreen) mesa.emplace();
    OffscreenVideo video;
    harness::Options options;
    options.device = kind;
    options.seed = seed;
    options.recordDraws = false;
    harness::FrameHarness h;
    if (kind == harness::DeviceKind::OpenGlOffscreen && !h.Boot(options)) {
      std::printf("no opengl renderer: %s\n", h.Error().c_str());
      return false;
    }
    if (kind == harness::DeviceKind::Headless) {
      EXPECT_TRUE(h.Boot(options)) << h.Error();
    }
    EXPECT_TRUE(h.RunUntil([] { return g_GamePhase == kPhaseTitle && g_TitleState == kTitleAttract; }, 10000));
    gametest::DropNetworkRequests();
    script(h);
  }
  return true;
}

// Drawn straight onto the back buffer of each renderer (no program). False when there
// is no opengl renderer to compare with.
bool DrawOnBoth(Oracle& oracle, const std::string& name, const std::vector<Box>& undecided,
                const std::function<void(Device&)>& draw) {
  testsupport::UncheckedLeaks mesa;
  OffscreenVideo video;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_Window* window = SDL_CreateWindow("oracle", 0, 0, plat::gfx::kPictureWidth, plat::gfx::kPictureHeight,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  bool compared = false;
  if (window) {
    for (int i = 0; i < 2; ++i) {
      plat::gfx::DeviceConfig config;
      config.window = i == 0 ? nullptr : window;
      config.keepSoftwareOpenGl = true;
      std::unique_ptr<Device> device = plat::gfx::CreateDevice(config);
      if (i == 1 && device->Kind() != plat::gfx::Backend::SdlWindow) break;
      device->SetRenderTarget(nullptr);
      device->Clear(0xFF000000u);
      draw(*device);
      oracle.Save(*device, name, false, {}, undecided);
      compared = i == 1;
    }
    SDL_DestroyWindow(window);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return compared;
}

TEST(RendererOracle, TitleFrames) {
  Oracle oracle;
  if (!RunOnBoth([&](harness::FrameHarness& h) {
        h.RunFrames(200);
        oracle.Save(h.Device(), "title_200", false, {}, TitleUndecided());
        h.RunFrames(200);
        oracle.Save(h.Device(), "title_400", false, {}, TitleUndecided());
      })) {
    GTEST_SKIP() << "no opengl renderer";
  }
  const std::vector<std::pair<std::string, Fault>> faults = TitleFaults();
  oracle.ExpectAlikeAndFaultsSeen({{"title_200", faults}, {"title_400", faults}});
}

TEST(RendererOracle, PlayFrame) {
  Oracle oracle;
  if (!RunOnBoth(
          [&](harness::FrameHarness& h) {
            SeedGameRng(7);
            gametest::StartCpuVersusAtTheCount(h);
            h.RunFrames(1);
            g_ReadyBlock.readyState = kReadyGo;
            g_ReadyBlock.readyMs = 1000.0f;
            ASSERT_TRUE(h.RunUntil([] { return g_PlayState == kPlayStatePlay; }, 10));
            h.RunFrames(40);
            for (int f = 0; f < 2; ++f) gametest::LayBoard(g_PlayFields[f], f);
            h.RunFrames(10);
            oracle.Save(h.Device(), "play", false, {}, PlayUndecided());
          },
          7)) {
    GTEST_SKIP() << "no opengl renderer";
  }
  oracle.ExpectAlikeAndFaultsSeen({{"play", PlayFaults()}});
}

TEST(RendererOracle, TestMenuPages) {
  Oracle oracle;
  struct Page {
    int32_t page;
    const char* name;
  };
  const Page pages[] = {{kTestPageMain, "test_main"},
                        {kTestPageInputTest, "test_input"},
                        {kTestPageSystemConfig, "test_system_config"},
                        {kTestPageNetworkSetting, "test_network_setting"},
                        {kTestPageBookKeeping, "test_book_keeping"}};
  if (!RunOnBoth([&](harness::FrameHarness& h) {
        g_GamePhase = kPhaseTestMenu;
        for (const Page& p : pages) {
          g_TestMode.page = p.page;
          g_TestMode.cursor = 0;
          h.RunFrames(2);
          // Book keeping's power-on time counts real seconds, which the two runs take
          // apart.
          oracle.Save(h.Device(), p.name, true,
                      p.page == kTestPageBookKeeping ? std::vector<Box>{{760, 118, 860, 134}} : std::vector<Box>{});
        }
      })) {
    GTEST_SKIP() << "no opengl renderer";
  }
  oracle.ExpectAlikeAndFaultsSeen({{"test_main", TestMenuFaults()}});
}

TEST(RendererOracle, TextAtEveryScale) {
  Oracle oracle;
  if (!RunOnBoth([&](harness::FrameHarness& h) {
        Device& device = h.Device();
        device.SetRenderTarget(nullptr);
        device.Clear(0xFF000000u);
        const char16_t* text = u"INPUT DEVICE TEST  SYSTEM CONFIGURATION  EXIT(RESET) 0123";
        float y = 10.3f;
        for (float scale : {0.4f, 0.5f, 1.0f, 2.0f}) {
          for (float x : {20.0f, 13.7f}) {
            DrawText(&device, kSystemFont, text, Vec2(x, y), Vec2(scale, scale), Vec2(0, 0), false, 0xFFFFFFFFu, 0,
                     true);
            y += 80.0f * scale + 6.0f;
          }
        }
        oracle.Save(device, "text", true);
      })) {
    GTEST_SKIP() << "no opengl renderer";
  }
  oracle.ExpectAlikeAndFaultsSeen();
}

// A picture of distinct texels, some translucent: 40 × 24.
std::unique_ptr<plat::gfx::Texture> Pattern(Device& device) {
  std::vector<uint32_t> pixels(40 * 24);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) {
      const uint32_t alpha = (x / 4 + y / 4) % 3 == 0 ? 0x80u : 0xFFu;
      pixels[static_cast<size_t>(y * 40 + x)] = alpha << 24 | static_cast<uint32_t>(x * 6) << 16 |
                                                static_cast<uint32_t>(y * 10) << 8 |
                                                ((x / 8 + y / 8) % 2 ? 0xF0u : 0x20u);
    }
  }
  return device.CreateTexture(40, 24, pixels.data());
}

TEST(RendererOracle, TurnedAndMirroredPictures) {
  Oracle oracle;
  // Turned at an angle, a pixel centre a hair from a quad's edge or a texel border
  // goes either way: on OpenGL a lone pixel may be bright where ours is dark.
  const std::vector<Box> undecided = {{0, 0, plat::gfx::kPictureWidth - 1, plat::gfx::kPictureHeight - 1}};
  if (!DrawOnBoth(oracle, "pictures", undecided, [](Device& device) {
        auto texture = Pattern(device);
        ASSERT_NE(texture, nullptr);
        plat::gfx::Sprite sprite(device);
        sprite.Begin();
        int i = 0;
        for (plat::gfx::Filter filter : {plat::gfx::Filter::Point, plat::gfx::Filter::Linear}) {
          device.SetFilter(filter);
          for (float angle : {0.0f, 0.5f, 1.3f, 3.14159f}) {
            for (float sx : {1.0f, -1.0f, 2.5f, -3.0f}) {
              const float x = 80.0f + 150.0f * static_cast<float>(i % 8), y = 80.0f + 170.0f * static_cast<float>(i / 8);
              sprite.SetTransform(plat::gfx::Matrix2D::Scaling(sx, std::fabs(sx)) *
                                  plat::gfx::Matrix2D::RotationZ(angle) *
                                  plat::gfx::Matrix2D::Translation(x + 0.3f, y + 0.6f));
              sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);
              ++i;
            }
          }
        }
        sprite.End();
      })) {
    GTEST_SKIP() << "no opengl renderer";
  }
  oracle.ExpectAlikeAndFaultsSeen();
}

// Additive tiles side by side from a fractional negative start, as the title's stripes
// run, over a background that is not black (where the normal blend would look the
// same): no column where two meet is drawn twice or left out, and the tiles drawn with
// the normal blend are seen.
void DrawTiles(Device& device, plat::gfx::BlendMode blend) {
  device.Clear(0xFF403020u);
  std::vector<uint32_t> pixels(256 * 16, 0xFF305070u);
  auto tile = device.CreateTexture(256, 16, pixels.data());
  ASSERT_NE(tile, nullptr);
  plat::gfx::Sprite sprite(device);
  sprite.Begin();
  device.SetBlend(blend);
  int row = 0;
  for (float start : {-100.3f, -100.5f, -100.8f, -0.4f, 0.6f, -255.9f}) {
    for (int k = 0; k < 6; ++k) {
      sprite.SetTransform(plat::gfx::Matrix2D::Translation(start + 256.0f * static_cast<float>(k),
                                                           20.0f + 30.0f * static_cast<float>(row) - 0.3f));
      sprite.Draw(tile.get(), nullptr, 0xFFFFFFFFu);
    }
    ++row;
  }
  sprite.End();
  device.SetBlend(plat::gfx::BlendMode::Normal);
}

TEST(RendererOracle, AdditiveTilesThatMeet) {
  Oracle oracle;
  if (!DrawOnBoth(oracle, "tiles", {}, [](Device& device) { DrawTiles(device, plat::gfx::BlendMode::Additive); })) {
    GTEST_SKIP() << "no opengl renderer";
  }
  // Ours with the wrong blend.
  auto device = plat::gfx::CreateDevice({nullptr, plat::gfx::kPictureWidth, plat::gfx::kPictureHeight});
  DrawTiles(*device, plat::gfx::BlendMode::Normal);
  testsupport::TempDir dir;
  std::string error;
  ASSERT_TRUE(device->SavePng(nullptr, dir.path() / "normal.png", &error)) << error;
  Picture normal;
  ASSERT_TRUE(testsupport::ReadPng(dir.path() / "normal.png", &normal));
  oracle.ExpectAlikeAndFaultsSeen({{"tiles", {{"blended normally", [&](Picture& p) { p = normal; }}}}});
}

}  // namespace
