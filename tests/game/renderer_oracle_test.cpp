// Our software renderer against a second one: the same scenes drawn by the whole
// program (or straight through the device) on the headless device and on SDL's opengl
// renderer over Mesa's CPU rasteriser (the offscreen video driver on EGL; skipped where
// there is none), and the two pictures compared. (SDL's own software renderer is no
// second opinion: it places and samples upright copies exactly as ours did when it
// cut off glyphs' last rows and drew the seams twice.) Two renderers never agree on
// every edge (where a quad's border falls between pixels, how a texel is filtered),
// so the comparison allows what edges do and nothing more:
//
//   - a pixel differs when a channel is more than kLevels apart;
//   - a differing pixel is an edge when each picture's pixel lies (within kLevels)
//     between the darkest and brightest of the other's within one pixel of it, channel
//     by channel: what an edge moved by a pixel or filtered otherwise gives, where a
//     column drawn twice or a stroke left out stands outside;
//   - at most kDifferentShare of the pixels differ, and at most kStrayShare are
//     differing pixels that are not edges;
//   - text scaled down keeps its strokes: each line of text has as many rows with ink
//     on ours as on the other, within one, and as much ink within kInkShare (a glyph
//     whose last row is cut off loses a ninth of its ink at 0.4; filtered at whole
//     scale, the other renderer's straight-alpha blur darkens strokes, so that is not
//     measured).
//
// The figures, measured: with glyphs' last rows cut and seams drawn twice, 0.1-0.3% of
// the pixels were differences that are not edges and text at 0.4 lost 15-20% of its
// ink; now 0.13% at most (the title's small text and the parade's fine detail) and
// within 5%.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr int kLevels = 40;
constexpr double kDifferentShare = 0.04;
constexpr double kStrayShare = 0.0015;
constexpr double kInkShare = 0.1;

int Distance(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return most;
}

// Whether each channel of `colour` lies within kLevels of the range that `picture`
// spans within one pixel of (x, y): what a shifted or differently filtered edge gives.
bool WithinNeighbours(const Picture& picture, int x, int y, uint32_t colour) {
  for (int shift = 0; shift < 24; shift += 8) {
    int low = 255, high = 0;
    for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, picture.height - 1); ++ny) {
      for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, picture.width - 1); ++nx) {
        const int c = static_cast<int>((picture.At(nx, ny) >> shift) & 0xFF);
        low = std::min(low, c);
        high = std::max(high, c);
      }
    }
    const int c = static_cast<int>((colour >> shift) & 0xFF);
    if (c < low - kLevels || c > high + kLevels) return false;
  }
  return true;
}

struct Comparison {
  size_t different = 0, stray = 0, pixels = 0;
  int firstStrayX = -1, firstStrayY = -1;
};

Comparison Compare(const Picture& ours, const Picture& theirs) {
  Comparison c;
  c.pixels = ours.argb.size();
  for (int y = 0; y < ours.height; ++y) {
    for (int x = 0; x < ours.width; ++x) {
      const uint32_t a = ours.At(x, y), b = theirs.At(x, y);
      if (Distance(a, b) <= kLevels) continue;
      ++c.different;
      if (WithinNeighbours(theirs, x, y, a) && WithinNeighbours(ours, x, y, b)) continue;
      if (c.stray++ == 0) {
        c.firstStrayX = x;
        c.firstStrayY = y;
      }
    }
  }
  return c;
}

int Brightness(uint32_t p) { return std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}); }

// Text lines in a band of rows: runs of rows with ink, for each the rows with ink and
// the ink (brightness summed).
struct InkLine {
  int rows = 0;
  double ink = 0;
};

std::vector<InkLine> InkLines(const Picture& p, int top, int bottom) {
  std::vector<InkLine> lines;
  bool inLine = false;
  for (int y = top; y < bottom; ++y) {
    double ink = 0;
    int strong = 0;
    for (int x = 0; x < p.width; ++x) {
      const int b = Brightness(p.At(x, y));
      ink += b;
      strong += b >= 128;
    }
    if (strong == 0) {
      inLine = false;
      continue;
    }
    if (!inLine) lines.emplace_back();
    inLine = true;
    lines.back().rows += 1;
    lines.back().ink += ink;
  }
  return lines;
}

// The shots of one scene by both renderers, saved in `dir` as <name>.ours.png and
// <name>.sdl.png, compared.
class Oracle {
 public:
  // `shoot` draws on the device given and saves each picture it wants compared with
  // Save(device, name).
  void Save(Device& device, const std::string& name) {
    const auto file = dir_.path() / (name + (device.Kind() == plat::gfx::Backend::SdlWindow ? ".gl.png" : ".ours.png"));
    std::string error;
    ASSERT_TRUE(device.SavePng(nullptr, file, &error)) << error;
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
  }

  // Every picture saved: only edges differ.
  void ExpectOnlyEdgesDiffer() {
    ASSERT_FALSE(names_.empty());
    for (const std::string& name : names_) {
      SCOPED_TRACE(name);
      Picture ours, theirs;
      ASSERT_TRUE(Read(name, &ours, &theirs));
      const Comparison c = Compare(ours, theirs);
      const double different = static_cast<double>(c.different) / static_cast<double>(c.pixels);
      const double stray = static_cast<double>(c.stray) / static_cast<double>(c.pixels);
      std::printf("%s: %.2f%% differ, %.3f%% not on an edge\n", name.c_str(), 100 * different, 100 * stray);
      EXPECT_LE(different, kDifferentShare) << Kept(name);
      EXPECT_LE(stray, kStrayShare) << "first at " << c.firstStrayX << "," << c.firstStrayY << Kept(name);
    }
  }

  // The text lines between rows top and bottom of a picture keep every row of ink.
  void ExpectTextWhole(const std::string& name, int top, int bottom) {
    SCOPED_TRACE(name);
    Picture ours, theirs;
    ASSERT_TRUE(Read(name, &ours, &theirs));
    const std::vector<InkLine> a = InkLines(ours, top, bottom), b = InkLines(theirs, top, bottom);
    ASSERT_EQ(a.size(), b.size()) << Kept(name);
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "line " << i);
      std::printf("%s line %zu: %d / %d rows, ink %.0f / %.0f\n", name.c_str(), i, a[i].rows, b[i].rows, a[i].ink,
                  b[i].ink);
      EXPECT_NEAR(a[i].rows, b[i].rows, 1) << Kept(name);
      EXPECT_NEAR(a[i].ink / b[i].ink, 1.0, kInkShare) << Kept(name);
    }
  }

 private:
  bool Read(const std::string& name, Picture* ours, Picture* theirs) {
    return testsupport::ReadPng(dir_.path() / (name + ".ours.png"), ours) &&
           testsupport::ReadPng(dir_.path() / (name + ".gl.png"), theirs) && ours->width == theirs->width &&
           ours->height == theirs->height;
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
bool DrawOnBoth(Oracle& oracle, const std::string& name, const std::function<void(Device&)>& draw) {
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
      oracle.Save(*device, name);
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
        oracle.Save(h.Device(), "title_200");
        h.RunFrames(200);
        oracle.Save(h.Device(), "title_400");
      })) {
    GTEST_SKIP() << "no opengl renderer";
  }
  oracle.ExpectOnlyEdgesDiffer();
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
            oracle.Save(h.Device(), "play");
          },
          7)) {
    GTEST_SKIP() << "no opengl renderer";
  }
  oracle.ExpectOnlyEdgesDiffer();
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
          oracle.Save(h.Device(), p.name);
        }
      })) {
    GTEST_SKIP() << "no opengl renderer";
  }
  oracle.ExpectOnlyEdgesDiffer();
  // The main page's list: "INPUT DEVICE TEST", "SYSTEM CONFIGURATION", ... "EXIT(RESET)".
  oracle.ExpectTextWhole("test_main", 90, 380);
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
        oracle.Save(device, "text");
      })) {
    GTEST_SKIP() << "no opengl renderer";
  }
  oracle.ExpectOnlyEdgesDiffer();
  oracle.ExpectTextWhole("text", 0, 175);  // the lines at 0.4 and 0.5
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
  if (!DrawOnBoth(oracle, "pictures", [](Device& device) {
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
  oracle.ExpectOnlyEdgesDiffer();
}

// Additive tiles side by side from a fractional negative start, as the title's stripes
// run: no column where two meet is drawn twice or left out.
TEST(RendererOracle, AdditiveTilesThatMeet) {
  Oracle oracle;
  if (!DrawOnBoth(oracle, "tiles", [](Device& device) {
        std::vector<uint32_t> pixels(256 * 16, 0xFF305070u);
        auto tile = device.CreateTexture(256, 16, pixels.data());
        ASSERT_NE(tile, nullptr);
        plat::gfx::Sprite sprite(device);
        sprite.Begin();
        device.SetBlend(plat::gfx::BlendMode::Additive);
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
      })) {
    GTEST_SKIP() << "no opengl renderer";
  }
  oracle.ExpectOnlyEdgesDiffer();
}

}  // namespace
