// The graphics device, headless: textures, render targets, blending, filtering,
// the stretch, PNG output, the null device and texture lifetimes.
#include "platform/gfx/gfx.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/line.h"
#include "platform/gfx/png_decode.h"
#include "platform/gfx/sprite.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unchecked_leaks.h"

namespace {

using namespace plat::gfx;

class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = CreateDevice(DeviceConfig{nullptr, 64, 64});
    ASSERT_EQ(device->Kind(), Backend::Software);
  }

  testsupport::Picture Shot(Texture* target = nullptr) {
    const auto file = dir.path() / "shot.png";

    std::string error;
    EXPECT_TRUE(device->SavePng(target, file, &error)) << error;
    testsupport::Picture picture;
    EXPECT_TRUE(testsupport::ReadPng(file, &picture));
    return picture;
  }

  // A 16×16 texture of 8×8 quarters: red, green / blue, half-transparent white.
  std::unique_ptr<Texture> Checker() {
    const uint32_t quarters[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
    uint32_t pixels[16 * 16];
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) pixels[y * 16 + x] = quarters[(y >= 8) * 2 + (x >= 8)];
    }
    return device->CreateTexture(16, 16, pixels);
  }

  testsupport::TempDir dir;
  std::unique_ptr<Device> device;
};

TEST_F(GfxTest, SpritesArePlacedByTheTransformAndPointSampled) {
  auto texture = Checker();
  ASSERT_NE(texture, nullptr);
  device->SetRenderTarget(nullptr);
  device->Clear(0xFF000000u);
  Sprite sprite(*device);
  sprite.Begin();
  device->SetFilter(Filter::Point);
  sprite.SetTransform(Matrix2D::Scaling(2, 2) * Matrix2D::Translation(4, 4));
  sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);
  sprite.End();
  const auto shot = Shot();
  ASSERT_EQ(shot.width, 64);
  // The quad covers exactly (4, 4) to (35, 35); inside, each quarter is sampled away
  // from the seams (the software renderer rounds texel positions its own way there).
  EXPECT_EQ(shot.At(3, 3), 0xFF000000u);
  EXPECT_EQ(shot.At(4, 4), 0xFFFF0000u);
  EXPECT_NE(shot.At(35, 35), 0xFF000000u);
  EXPECT_EQ(shot.At(36, 36), 0xFF000000u);
  EXPECT_EQ(shot.At(10, 10), 0xFFFF0000u);
  EXPECT_EQ(shot.At(28, 10), 0xFF00FF00u);
  EXPECT_EQ(shot.At(10, 28), 0xFF0000FFu);
  // Half-transparent white over black.
  EXPECT_NEAR(static_cast<int>(shot.At(28, 28) & 0xFF), 0x80, 2);
}

TEST_F(GfxTest, EachDrawKeepsItsOwnFilterWithinAFrame) {
  auto texture = Checker();
  device->Clear(0xFF000000u);
  Sprite sprite(*device);
  sprite.Begin();
  device->SetFilter(Filter::Point);
  sprite.SetTransform(Matrix2D::Scaling(2, 2));
  sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);
  sprite.End();
  sprite.Begin();  // linear again
  sprite.SetTransform(Matrix2D::Scaling(2, 2) * Matrix2D::Translation(32, 0));
  sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);
  sprite.End();
  const auto shot = Shot();
  // The point-sampled copy keeps a hard seam between red and green ...
  EXPECT_EQ(shot.At(15, 4), 0xFFFF0000u);
  EXPECT_EQ(shot.At(16, 4), 0xFF00FF00u);
  // ... while the filtered one blends across it.
  const uint32_t seam = shot.At(32 + 16, 4);
  EXPECT_GT((seam >> 16) & 0xFF, 0x10u);
  EXPECT_GT((seam >> 8) & 0xFF, 0x10u);
}

TEST_F(GfxTest, ColourTintAndAdditiveBlend) {
  auto texture = Checker();
  device->Clear(0xFF202020u);
  Sprite sprite(*device);
  sprite.Begin();
  device->SetFilter(Filter::Point);
  sprite.SetTransform(Matrix2D::Translation(0, 0));
  sprite.Draw(texture.get(), nullptr, 0xFF808080u);  // red at half brightness, normal blend
  device->SetBlend(BlendMode::Additive);
  sprite.SetTransform(Matrix2D::Translation(16, 0));
  sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);  // red added onto grey
  sprite.End();
  const auto shot = Shot();
  EXPECT_NEAR(static_cast<int>((shot.At(3, 3) >> 16) & 0xFF), 0x80, 2);
  EXPECT_NEAR(static_cast<int>((shot.At(3, 3) >> 8) & 0xFF), 0, 1);
  EXPECT_EQ(shot.At(19, 3), 0xFFFF2020u);
}

TEST_F(GfxTest, SourceRectanglesWrapIntoTheTexture) {
  auto texture = Checker();
  device->Clear(0xFF000000u);
  Sprite sprite(*device);
  sprite.Begin();
  device->SetFilter(Filter::Point);
  const IntRect beyond{24, 0, 32, 8};  // texel column 24 is column 8 of the next copy: green
  sprite.Draw(texture.get(), &beyond, 0xFFFFFFFFu);
  sprite.SetTransform(Matrix2D::Translation(10, 0));
  const IntRect empty{1, 1, 1, 2};
  sprite.Draw(texture.get(), &empty, 0xFFFFFFFFu);
  sprite.End();
  const auto shot = Shot();
  EXPECT_EQ(shot.At(1, 1), 0xFF00FF00u);
  EXPECT_EQ(shot.At(6, 6), 0xFF00FF00u);
  EXPECT_EQ(shot.At(8, 1), 0xFF000000u);
  EXPECT_EQ(shot.At(11, 1), 0xFF000000u);
}

TEST_F(GfxTest, LinesFillTheirRectangleExactly) {
  device->Clear(0xFF000000u);
  Line line(*device);
  line.SetWidth(10);
  line.Begin();
  const Point points[2] = {{10, 15}, {30, 15}};
  line.Draw(points, 2, 0xFFFFFFFFu);
  line.End();
  const auto shot = Shot();
  EXPECT_EQ(shot.At(10, 10), 0xFFFFFFFFu);
  EXPECT_EQ(shot.At(29, 19), 0xFFFFFFFFu);
  EXPECT_EQ(shot.At(9, 10), 0xFF000000u);
  EXPECT_EQ(shot.At(30, 15), 0xFF000000u);
  EXPECT_EQ(shot.At(15, 9), 0xFF000000u);
  EXPECT_EQ(shot.At(15, 20), 0xFF000000u);
}

TEST_F(GfxTest, RenderTargetStretchesOntoTheBackBuffer) {
  auto target = device->CreateRenderTarget(32, 16);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(device->SetRenderTarget(target.get()));
  device->Clear(0xFF00FF00u);
  Line line(*device);
  line.SetWidth(8);
  line.Begin();
  const Point points[2] = {{0, 4}, {16, 4}};
  line.Draw(points, 2, 0xFFFF0000u);
  line.End();
  const auto targetShot = Shot(target.get());
  EXPECT_EQ(targetShot.width, 32);
  EXPECT_EQ(targetShot.At(0, 0), 0xFFFF0000u);

  device->SetRenderTarget(nullptr);
  device->Clear(0xFF000000u);
  device->StretchRect(target.get(), IntRect{0, 0, 64, 32}, Filter::Point);
  const auto shot = Shot();
  EXPECT_EQ(shot.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(shot.At(31, 15), 0xFFFF0000u);
  EXPECT_EQ(shot.At(32, 16), 0xFF00FF00u);
  EXPECT_EQ(shot.At(63, 31), 0xFF00FF00u);
}

TEST_F(GfxTest, DestroyingTheCurrentTargetFallsBackToTheBackBuffer) {
  auto target = device->CreateRenderTarget(16, 16);
  ASSERT_TRUE(device->SetRenderTarget(target.get()));
  target.reset();
  device->Clear(0xFF0000FFu);
  const auto shot = Shot();
  EXPECT_EQ(shot.At(0, 0), 0xFF0000FFu);
}

// A picture that is not a render target cannot be drawn into: refused, and drawing
// stays on the target it was on.
TEST_F(GfxTest, OnlyARenderTargetIsDrawnInto) {
  auto picture = Checker();
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(device->SetRenderTarget(picture.get()));
  device->Clear(0xFF0000FFu);
  EXPECT_EQ(Shot().At(0, 0), 0xFF0000FFu);
}

TEST_F(GfxTest, LoadingReportsMissingAndBrokenFiles) {
  std::string error;
  EXPECT_EQ(device->LoadTexture(dir.path() / "none.png", &error), nullptr);
  EXPECT_FALSE(error.empty());
  std::FILE* f = std::fopen((dir.path() / "bad.png").c_str(), "wb");
  std::fputs("not a picture", f);
  std::fclose(f);
  EXPECT_EQ(device->LoadTexture(dir.path() / "bad.png"), nullptr);
  // A folder or a FIFO where a picture should be fails at once (a plain open of the
  // FIFO would wait for a writer for ever).
  std::filesystem::create_directory(dir.path() / "folder.png");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.png").c_str(), 0600), 0);
  for (const char* name : {"folder.png", "fifo.png"}) {
    error.clear();
    EXPECT_EQ(device->LoadTexture(dir.path() / name, &error), nullptr) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
  // A texture saved by the device loads back at its size.
  auto target = device->CreateRenderTarget(8, 4);
  ASSERT_TRUE(device->SavePng(target.get(), dir.path() / "t.png"));
  auto loaded = device->LoadTexture(dir.path() / "t.png");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Width(), 8);
  EXPECT_EQ(loaded->Height(), 4);
  EXPECT_FALSE(device->SavePng(nullptr, dir.path() / "no" / "such" / "dir.png", &error));
}

// A quad scaled far past the target is clipped before it is drawn: what shows is
// pixel for pixel what the same quad shows drawn whole into a target large enough for
// all of it, for both filters, at whole and fractional scales, cut on every side.
TEST_F(GfxTest, ClippedScaledCopiesMatchTheWholeCopy) {
  // 16×16 texels of distinct colours, some half transparent.
  uint32_t pixels[16 * 16];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint32_t alpha = (x + y) % 5 == 0 ? 0x80u : 0xFFu;
      pixels[y * 16 + x] = alpha << 24 | static_cast<uint32_t>(x * 16) << 16 | static_cast<uint32_t>(y * 16) << 8 |
                           0x40u;
    }
  }
  auto texture = device->CreateTexture(16, 16, pixels);
  ASSERT_NE(texture, nullptr);
  auto whole = device->CreateRenderTarget(512, 512);
  auto clipped = device->CreateRenderTarget(64, 64);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(clipped, nullptr);
  // The quad's top left corner on the small target; on the large one it sits 224 further.
  // (No pixel centre in view falls exactly on a texel's border or middle: there the
  // float rounding of corners 224 apart would decide which texel or weight it takes.)
  struct Case {
    Filter filter;
    float scale;
    float x, y;
  };
  const Case cases[] = {
      {Filter::Point, 20.0f, -150.0f, -100.0f}, {Filter::Linear, 20.0f, -150.0f, -100.0f},
      {Filter::Point, 7.3f, -41.0f, 3.53125f},  {Filter::Linear, 7.3f, -41.0f, 3.53125f},
      {Filter::Linear, 0.4f, -2.5f, -1.75f},    {Filter::Linear, 13.7f, -100.0f, -90.0f},
      {Filter::Linear, 2.5f, 30.0f, 30.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " at " << c.x << "," << c.y);
    testsupport::Picture shots[2];
    for (int i = 0; i < 2; ++i) {
      const float offset = i == 0 ? 224.0f : 0.0f;
      device->SetRenderTarget(i == 0 ? whole.get() : clipped.get());
      device->Clear(0xFF000000u);
      Sprite sprite(*device);
      sprite.Begin();
      device->SetFilter(c.filter);
      sprite.SetTransform(Matrix2D::Scaling(c.scale, c.scale) * Matrix2D::Translation(c.x + offset, c.y + offset));
      sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);
      sprite.End();
      shots[i] = Shot(i == 0 ? whole.get() : clipped.get());
    }
    // Within a level: corners 224 apart round apart in the last bit, which may tip a
    // filter weight over to the next 1/256.
    int different = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const uint32_t a = shots[0].At(x + 224, y + 224), b = shots[1].At(x, y);
        for (int shift = 0; shift < 32; shift += 8) {
          if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) {
            ++different;
            break;
          }
        }
      }
    }
    EXPECT_EQ(different, 0);
  }
  device->SetRenderTarget(nullptr);
}

// An opaque picture at full alpha is copied rather than blended: drawn tinted,
// unscaled and scaled, it shows tint times texel exactly as a blended one would, and a
// picture with a translucent row still blends.
TEST_F(GfxTest, OpaquePicturesTintLikeBlendedOnes) {
  uint32_t opaquePixels[4 * 3], mixedPixels[4 * 3];
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 3; ++y) opaquePixels[y * 4 + x] = y == 1 ? 0xFF40C080u : 0xFFC08040u;
    for (int y = 0; y < 3; ++y) mixedPixels[y * 4 + x] = y == 1 ? 0x80C08040u : 0xFFC08040u;
  }
  auto opaque = device->CreateTexture(4, 3, opaquePixels);
  auto mixed = device->CreateTexture(4, 3, mixedPixels);
  ASSERT_NE(opaque, nullptr);
  ASSERT_NE(mixed, nullptr);
  device->Clear(0xFF204060u);
  Sprite sprite(*device);
  sprite.Begin();
  device->SetFilter(Filter::Point);
  for (int i = 0; i < 2; ++i) {
    Texture* texture = i == 0 ? opaque.get() : mixed.get();
    sprite.SetTransform(Matrix2D::Translation(0, 16.0f * i));
    sprite.Draw(texture, nullptr, 0xFF808080u);
    sprite.SetTransform(Matrix2D::Scaling(4, 4) * Matrix2D::Translation(8, 16.0f * i));
    sprite.Draw(texture, nullptr, 0xFF808080u);
  }
  sprite.End();
  const auto shot = Shot();
  const auto tinted = [](uint32_t c) {  // each channel × 0x80 / 255
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) out |= (((c >> shift) & 0xFF) * 0x80 / 255) << shift;
    return out;
  };
  const auto near = [](uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 32; shift += 8) {
      if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 1)
        return false;
    }
    return true;
  };
  // Half of the tinted texel over half of the background.
  const uint32_t blended = 0xFF000000u | (0x60 / 2 + 0x20 / 2) << 16 | (0x40 / 2 + 0x40 / 2) << 8 |
                           (0x20 / 2 + 0x60 / 2);
  for (int x : {0, 3, 8, 23}) {
    const int scale = x >= 8 ? 4 : 1;
    EXPECT_TRUE(near(shot.At(x, 0), tinted(0xFFC08040u))) << std::hex << shot.At(x, 0);
    EXPECT_TRUE(near(shot.At(x, 1 * scale), tinted(0xFF40C080u))) << std::hex << shot.At(x, 1 * scale);
    EXPECT_TRUE(near(shot.At(x, 16), tinted(0xFFC08040u))) << std::hex << shot.At(x, 16);
    EXPECT_TRUE(near(shot.At(x, 16 + 1 * scale), blended)) << std::hex << shot.At(x, 16 + 1 * scale);
  }
}

// Two texels magnified 100,000 times: the seam between them still lands where it
// should, and the copy neither fails nor takes the whole scaled size in memory.
TEST_F(GfxTest, HugeMagnificationsKeepTheirSeam) {
  const uint32_t pixels[2] = {0xFFFF0000u, 0xFF0000FFu};
  auto texture = device->CreateTexture(2, 1, pixels);
  ASSERT_NE(texture, nullptr);
  device->Clear(0xFF000000u);
  Sprite sprite(*device);
  sprite.Begin();
  device->SetFilter(Filter::Point);
  // 200,000 × 100,000 pixels, the seam at x = 32.
  sprite.SetTransform(Matrix2D::Scaling(100000.0f, 100000.0f) * Matrix2D::Translation(32.0f - 100000.0f, -50.0f));
  sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);
  sprite.End();
  const auto shot = Shot();
  EXPECT_EQ(shot.At(0, 10), 0xFFFF0000u);
  EXPECT_EQ(shot.At(31, 63), 0xFFFF0000u);
  EXPECT_EQ(shot.At(32, 10), 0xFF0000FFu);
  EXPECT_EQ(shot.At(63, 63), 0xFF0000FFu);

  // Corners billions of pixels out, past what a whole-pixel rectangle holds: one texel
  // still covers the target.
  const uint32_t green = 0xFF00FF00u;
  auto one = device->CreateTexture(1, 1, &green);
  device->Clear(0xFF000000u);
  sprite.Begin();
  sprite.SetTransform(Matrix2D::Scaling(6e9f, 6e9f) * Matrix2D::Translation(-3e9f, -3e9f));
  sprite.Draw(one.get(), nullptr, 0xFFFFFFFFu);
  sprite.End();
  const auto far = Shot();
  EXPECT_EQ(far.At(0, 0), green);
  EXPECT_EQ(far.At(63, 63), green);

  // A stretch onto a rectangle four billion pixels wide (wider than int holds), its
  // middle at x = 32.
  device->StretchRect(texture.get(), {-1999999968, 0, 2000000032, 64}, Filter::Point);
  const auto wide = Shot();
  EXPECT_EQ(wide.At(31, 5), 0xFFFF0000u);
  EXPECT_EQ(wide.At(32, 5), 0xFF0000FFu);
}

// Upright copies side by side, each starting where the last ends, from fractional and
// negative positions as the title's scrolling stripes run: added up, every column of
// the row is covered exactly once (none twice, none left out), scaled or not.
TEST_F(GfxTest, UprightCopiesThatMeetCoverEveryColumnOnce) {
  const std::vector<uint32_t> grey(20 * 2, 0xFF202020u);
  auto tile = device->CreateTexture(20, 2, grey.data());
  ASSERT_NE(tile, nullptr);
  struct Case {
    float start, scale;
  };
  const Case cases[] = {{-10.3f, 1.0f}, {-10.5f, 1.0f}, {-10.8f, 1.0f}, {-0.4f, 1.0f},
                        {-19.9f, 1.0f}, {0.6f, 1.0f},   {-7.3f, 0.85f}, {-3.7f, 1.35f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.start << " at scale " << c.scale);
    device->Clear(0xFF000000u);
    Sprite sprite(*device);
    sprite.Begin();
    device->SetBlend(BlendMode::Additive);
    device->SetFilter(Filter::Point);
    const float width = 20.0f * c.scale;
    for (int k = 0; k < 6; ++k) {
      sprite.SetTransform(Matrix2D::Scaling(c.scale, 1.0f) *
                          Matrix2D::Translation(c.start + width * static_cast<float>(k), 3.0f));
      sprite.Draw(tile.get(), nullptr, 0xFFFFFFFFu);
    }
    sprite.End();
    device->SetBlend(BlendMode::Normal);
    const auto shot = Shot();
    // From the first pixel whose centre the first tile covers.
    const int first = std::max(0, static_cast<int>(std::ceil(c.start - 0.5f)));
    for (int x = 0; x < first; ++x) EXPECT_EQ(shot.At(x, 3), 0xFF000000u) << "x " << x;
    for (int x = first; x < 64; ++x) EXPECT_EQ(shot.At(x, 3), 0xFF202020u) << "x " << x;
  }
}

// A picture of numbered rows and columns (texel (x, y) holds x in red and y in green)
// shrunk and placed between pixels, upright, mirrored and turned a quarter: every pixel
// whose centre lies inside the quad shows the texel under that centre, and no other
// pixel is drawn. So a shrunk picture shows its first and last rows and columns, each
// row at most once and in order, wherever its edges fall and however it is turned.
// (Where a centre lies within 1/256 of a pixel of a texel's border, either texel will
// do: corners are held to 1/256 of a pixel, in OpenGL as here.)
TEST_F(GfxTest, ShrunkPicturesShowTheRowsAndColumnsUnderEachPixelCentre) {
  constexpr int kTexels = 32;
  std::vector<uint32_t> numbered(kTexels * kTexels);
  for (int y = 0; y < kTexels; ++y) {
    for (int x = 0; x < kTexels; ++x) numbered[static_cast<size_t>(y * kTexels + x)] = 0xFF000040u | x << 16 | y << 8;
  }
  auto texture = device->CreateTexture(kTexels, kTexels, numbered.data());
  ASSERT_NE(texture, nullptr);
  enum class Turn { Upright, Mirrored, Quarter };
  // For a pixel centre, where it falls in texels along u (and v), and from that the
  // texels it may show: -1 for none (outside).
  const auto candidates = [](double t, float scale) {
    std::vector<int> out;
    const double kBorder = 1.0 / 256 / scale;
    for (double at : {t - kBorder, t, t + kBorder}) {
      const int texel = at < 0 || at >= kTexels ? -1 : static_cast<int>(std::floor(at));
      if (std::find(out.begin(), out.end(), texel) == out.end()) out.push_back(texel);
    }
    return out;
  };
  for (Turn turn : {Turn::Upright, Turn::Mirrored, Turn::Quarter}) {
    for (float scale : {0.4f, 0.5f, 0.75f}) {
      for (float fraction : {0.0f, 0.3f, 0.5f, 0.8f}) {
        SCOPED_TRACE(testing::Message() << "turn " << static_cast<int>(turn) << ", scale " << scale << ", edges at ."
                                        << fraction);
        const float left = 10.0f + fraction, top = 20.0f + fraction;
        const float right = left + kTexels * scale, bottom = top + kTexels * scale;
        const Rgba8 white = FromArgb(0xFFFFFFFFu);
        // Corners: the texture's top left, top right, bottom left, bottom right.
        Vertex v[4] = {{left, top, white, 0, 0},
                       {right, top, white, 1, 0},
                       {left, bottom, white, 0, 1},
                       {right, bottom, white, 1, 1}};
        if (turn == Turn::Mirrored) {
          std::swap(v[0].x, v[1].x);
          std::swap(v[2].x, v[3].x);
        } else if (turn == Turn::Quarter) {  // clockwise: the texture's top runs down the right
          v[0] = {right, top, white, 0, 0};
          v[1] = {right, bottom, white, 1, 0};
          v[2] = {left, top, white, 0, 1};
          v[3] = {left, bottom, white, 1, 1};
        }
        device->Clear(0xFF000000u);
        device->DrawQuads(texture.get(), BlendMode::Normal, Filter::Point, v, 1);
        const auto shot = Shot();
        for (int y = 0; y < 64; ++y) {
          for (int x = 0; x < 64; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            double u = (cx - left) / scale, w = (cy - top) / scale;
            if (turn == Turn::Mirrored) u = (right - cx) / scale;
            if (turn == Turn::Quarter) {
              u = (cy - top) / scale;
              w = (right - cx) / scale;
            }
            bool allowed = false;
            for (int cu : candidates(u, scale)) {
              for (int cw : candidates(w, scale)) {
                const uint32_t expected = cu < 0 || cw < 0 ? 0xFF000000u
                                                           : numbered[static_cast<size_t>(cw * kTexels + cu)];
                allowed = allowed || shot.At(x, y) == expected;
              }
            }
            ASSERT_TRUE(allowed) << "pixel " << x << "," << y << " shows column " << (shot.At(x, y) >> 16 & 0xFF)
                                 << ", row " << (shot.At(x, y) >> 8 & 0xFF) << " (blue " << (shot.At(x, y) & 0xFF)
                                 << "); its centre falls at texel " << u << "," << w;
          }
        }
      }
    }
  }
  // What SDL's opengl renderer drew, read back, for two of these: the columns from
  // pixel 11 at 0.4 with the left edge at 10.8 and the rows from pixel 21 at 0.5 with
  // the top at 20.8 (the first row and column shown, the last, and the steps between).
  const Rgba8 white = FromArgb(0xFFFFFFFFu);
  const struct {
    float scale, left, top;
    bool across;
    int first;
    std::vector<int> texels;
  } measured[] = {{0.4f, 10.8f, 20.3f, true, 11, {1, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 29, 31}},
                  {0.5f, 10.3f, 20.8f, false, 21, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31}}};
  for (const auto& m : measured) {
    SCOPED_TRACE(testing::Message() << "as opengl drew at scale " << m.scale);
    const float right = m.left + kTexels * m.scale, bottom = m.top + kTexels * m.scale;
    const Vertex v[4] = {{m.left, m.top, white, 0, 0},
                         {right, m.top, white, 1, 0},
                         {m.left, bottom, white, 0, 1},
                         {right, bottom, white, 1, 1}};
    device->Clear(0xFF000000u);
    device->DrawQuads(texture.get(), BlendMode::Normal, Filter::Point, v, 1);
    const auto shot = Shot();
    std::vector<int> shown;
    const int across = m.across ? static_cast<int>(m.top) + 3 : static_cast<int>(m.left) + 3;
    for (int i = 0; i < 64; ++i) {
      const uint32_t p = m.across ? shot.At(i, across) : shot.At(across, i);
      if ((p & 0xFF) == 0) continue;
      if (shown.empty()) {
        EXPECT_EQ(i, m.first);
      }
      shown.push_back(static_cast<int>(m.across ? p >> 16 & 0xFF : p >> 8 & 0xFF));
    }
    EXPECT_EQ(shown, m.texels);
  }
}

// Every pixel of a row blends by the straight-alpha sums, whichever of the renderer's
// paths (four at a time, clear or opaque runs skipped or copied, the single pixels at
// the end) it goes through: a 37-texel row over a background of every alpha, in each
// blend, with and without a tint, checked against the sums worked out here.
TEST_F(GfxTest, EveryPixelOfARowBlendsByTheSums) {
  constexpr int kWidth = 37;
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  uint32_t row[kWidth], background[kWidth];
  for (int x = 0; x < kWidth; ++x) {
    const uint32_t alphas[] = {0, 255, next() & 0xFF};
    // Runs of four clear and four opaque texels, then a mix.
    const uint32_t alpha = x < 4 ? 0 : x < 8 ? 255 : alphas[next() % 3];
    row[x] = alpha << 24 | (next() & 0xFFFFFF);
    background[x] = next();
  }
  struct Case {
    const char* name;
    BlendMode blend;
    uint32_t tint;
    bool opaqueRow;
  };
  const Case cases[] = {
      {"normal", BlendMode::Normal, 0xFFFFFFFFu, false},
      {"normal tinted", BlendMode::Normal, 0xC080FF40u, false},
      {"additive", BlendMode::Additive, 0xFFFFFFFFu, false},
      {"additive tinted", BlendMode::Additive, 0x80FF4020u, false},
      {"opaque copy", BlendMode::Normal, 0xFF80C0FFu, true},
  };
  const auto times = [](uint32_t a, uint32_t b) { return a * b / 255; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t source[kWidth];
    for (int x = 0; x < kWidth; ++x) source[x] = c.opaqueRow ? row[x] | 0xFF000000u : row[x];
    auto texture = device->CreateTexture(kWidth, 1, source);
    auto under = device->CreateTexture(kWidth, 1, background);
    auto target = device->CreateRenderTarget(kWidth, 1);
    ASSERT_TRUE(device->SetRenderTarget(target.get()));
    device->StretchRect(under.get(), IntRect{0, 0, kWidth, 1}, Filter::Point);  // alpha and all
    const Rgba8 tint = FromArgb(c.tint);
    const Vertex quad[4] = {{0, 0, tint, 0, 0}, {kWidth, 0, tint, 1, 0}, {0, 1, tint, 0, 1}, {kWidth, 1, tint, 1, 1}};
    device->DrawQuads(texture.get(), c.blend, Filter::Point, quad, 1);
    const auto shot = Shot(target.get());
    device->SetRenderTarget(nullptr);
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t s = source[x], d = background[x];
      uint32_t sc[3], dc[3];
      for (int i = 0; i < 3; ++i) {
        sc[i] = times((s >> (16 - 8 * i)) & 0xFF, (c.tint >> (16 - 8 * i)) & 0xFF);
        dc[i] = (d >> (16 - 8 * i)) & 0xFF;
      }
      const uint32_t sa = times(s >> 24, c.tint >> 24);
      uint32_t da = d >> 24;
      for (int i = 0; i < 3; ++i) {
        if (c.blend == BlendMode::Additive) {
          dc[i] = std::min(dc[i] + times(sc[i], sa), 255u);
        } else {
          dc[i] = times(sc[i], sa) + times(dc[i], 255 - sa);
        }
      }
      if (c.blend == BlendMode::Normal) da = sa + times(da, 255 - sa);
      const uint32_t want = da << 24 | dc[0] << 16 | dc[1] << 8 | dc[2];
      EXPECT_EQ(shot.At(x, 0), want) << "x " << x << std::hex << " texel " << s << " over " << d;
    }
  }
}

// A turned quad covers the pixels whose centres lie inside it, and a centre on an edge
// belongs to the quad on its right (or below): two halves of a turned square cover what
// the whole does with no pixel drawn twice, whichever way round their corners are
// given; a one-pixel line at x = 1 covers column 0 alone, drawn down or up.
TEST_F(GfxTest, TurnedQuadsShareTheirEdgesWithoutGapsOrOverlaps) {
  const Rgba8 quarter = FromArgb(0xFF400000u);
  const auto corners = [&](Point o, Point a, Point b) {  // origin, along the top, down the side
    const Vertex v[4] = {{o.x, o.y, quarter, 0, 0},
                         {o.x + a.x, o.y + a.y, quarter, 0, 0},
                         {o.x + b.x, o.y + b.y, quarter, 0, 0},
                         {o.x + a.x + b.x, o.y + a.y + b.y, quarter, 0, 0}};
    device->DrawQuads(nullptr, BlendMode::Additive, Filter::Point, v, 1);
  };
  const float c = std::cos(0.5f) * 40.0f, s = std::sin(0.5f) * 40.0f;
  const Point o{30.0f, 4.0f}, along{c, s}, down{-s, c};
  const Point half{down.x * 0.5f, down.y * 0.5f};
  device->Clear(0xFF000000u);
  corners(o, along, down);
  const auto whole = Shot();
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "corners given the other way round" : "corners as the sprite gives them");
    device->Clear(0xFF000000u);
    const Point middle{o.x + half.x, o.y + half.y};
    if (reversed) {
      // Each half from its far corner, its edges running back.
      corners({o.x + along.x + half.x, o.y + along.y + half.y}, {-along.x, -along.y}, {-half.x, -half.y});
      corners({middle.x + along.x + half.x, middle.y + along.y + half.y}, {-along.x, -along.y}, {-half.x, -half.y});
    } else {
      corners(o, along, half);
      corners(middle, along, half);
    }
    const auto halves = Shot();
    int covered = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        ASSERT_EQ(halves.At(x, y), whole.At(x, y)) << x << "," << y;
        covered += whole.At(x, y) != 0xFF000000u;
        ASSERT_NE(halves.At(x, y), 0xFF800000u) << "drawn twice at " << x << "," << y;
      }
    }
    EXPECT_NEAR(covered, 1600, 40);  // 40 × 40
  }
  Line line(*device);
  line.SetWidth(1);
  for (bool upward : {false, true}) {
    device->Clear(0xFF000000u);
    line.Begin();
    const Point points[2] = {{1, upward ? 20.0f : 10.0f}, {1, upward ? 10.0f : 20.0f}};
    line.Draw(points, 2, 0xFFFFFFFFu);
    line.End();
    const auto shot = Shot();
    EXPECT_EQ(shot.At(0, 15), 0xFFFFFFFFu) << (upward ? "upward" : "downward");
    EXPECT_EQ(shot.At(1, 15), 0xFF000000u) << (upward ? "upward" : "downward");
  }
}

// Turned a quarter, or mirrored (scaled or not), a point-sampled picture shows each
// texel exactly where the turn puts it.
TEST_F(GfxTest, TurnedAndMirroredPicturesSampleEachTexel) {
  uint32_t pixels[4 * 2];
  for (int i = 0; i < 8; ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i + 1) * 0x1F0F07u;
  auto texture = device->CreateTexture(4, 2, pixels);
  device->Clear(0xFF000000u);
  Sprite sprite(*device);
  sprite.Begin();
  device->SetFilter(Filter::Point);
  // Scaled 4 times; turned a quarter clockwise about the origin, then moved to (20, 4):
  // texel (x, y) lands on the 4×4 block at (20 - 4 (y + 1), 4 + 4 x).
  sprite.SetTransform(Matrix2D::Scaling(4, 4) * Matrix2D::RotationZ(1.5707964f) * Matrix2D::Translation(20, 4));
  sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);
  // Mirrored left to right at (40, 40): texel (x, y) on the block at (40 - 4 (x + 1), 40 + 4 y).
  sprite.SetTransform(Matrix2D::Scaling(-4, 4) * Matrix2D::Translation(40, 40));
  sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);
  // Mirrored a texel to a pixel at (60, 20): texel (x, y) on pixel (59 - x, 20 + y).
  sprite.SetTransform(Matrix2D::Scaling(-1, 1) * Matrix2D::Translation(60, 20));
  sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);
  sprite.End();
  const auto shot = Shot();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(shot.At(20 - 4 * (y + 1) + k % 4, 4 + 4 * x + k / 4), pixels[y * 4 + x]) << "turned " << x << "," << y;
        EXPECT_EQ(shot.At(40 - 4 * (x + 1) + k % 4, 40 + 4 * y + k / 4), pixels[y * 4 + x])
            << "mirrored " << x << "," << y;
      }
      EXPECT_EQ(shot.At(59 - x, 20 + y), pixels[y * 4 + x]) << "mirrored unscaled " << x << "," << y;
    }
  }
}

// A clear is seen wherever nothing is drawn over it afterwards: around a picture
// stretched onto part of the back buffer, and in a target used as a picture.
TEST_F(GfxTest, AClearShowsWhereNothingIsDrawnOverIt) {
  auto target = device->CreateRenderTarget(32, 16);
  ASSERT_TRUE(device->SetRenderTarget(target.get()));
  device->Clear(0xFF0000FFu);
  device->SetRenderTarget(nullptr);
  device->Clear(0xFFFF0000u);
  device->StretchRect(target.get(), IntRect{0, 8, 64, 40}, Filter::Point);
  auto shot = Shot();
  EXPECT_EQ(shot.At(5, 7), 0xFFFF0000u);
  EXPECT_EQ(shot.At(5, 8), 0xFF0000FFu);
  EXPECT_EQ(shot.At(63, 39), 0xFF0000FFu);
  EXPECT_EQ(shot.At(5, 40), 0xFFFF0000u);
  // Covered whole, the clear never shows.
  device->Clear(0xFFFF0000u);
  device->StretchRect(target.get(), IntRect{0, 0, 64, 64}, Filter::Point);
  shot = Shot();
  EXPECT_EQ(shot.At(0, 0), 0xFF0000FFu);
  EXPECT_EQ(shot.At(63, 63), 0xFF0000FFu);
}

// Writes a 4×2 PNG of the given layout with libpng (SDL_image writes only a few). The
// pixels: top row red, green, blue, white; bottom row the same at alpha 0 where the
// layout has alpha (else the same colours).
bool WriteTestPng(const std::filesystem::path& file, int colorType, int bitDepth, int interlace) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, 4, 2, bitDepth, colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const uint8_t rgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[4];
    for (int i = 0; i < 4; ++i) palette[i] = {rgb[i][0], rgb[i][1], rgb[i][2]};
    png_set_PLTE(png, info, palette, 4);
  }
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const int bytes = bitDepth / 8;
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < 2; ++y) {
      uint8_t row[4 * 4 * 2] = {};
      for (int x = 0; x < 4; ++x) {
        uint8_t values[4];
        int n = 0;
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
          values[n++] = static_cast<uint8_t>(x);
        } else if ((colorType & PNG_COLOR_MASK_COLOR) != 0) {
          for (int c = 0; c < 3; ++c) values[n++] = rgb[x][c];
        } else {
          values[n++] = static_cast<uint8_t>(x * 85);  // grey levels 0, 85, 170, 255
        }
        if ((colorType & PNG_COLOR_MASK_ALPHA) != 0) values[n++] = y == 0 ? 255 : 0;
        for (int c = 0; c < channels; ++c) {
          for (int b = 0; b < bytes; ++b) row[(x * channels + c) * bytes + b] = values[c];
        }
      }
      png_write_row(png, row);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// Images are only their header's size until drawn; drawn, every PNG layout gives the
// same pixels, with alpha where the file has it.
TEST_F(GfxTest, ImagesOfEveryLayoutDrawTheirPixels) {
  struct Layout {
    const char* name;
    int colorType, bitDepth, interlace;
  };
  const Layout layouts[] = {
      {"rgba", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE},
      {"rgb", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE},
      {"rgba16", PNG_COLOR_TYPE_RGBA, 16, PNG_INTERLACE_NONE},
      {"palette", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE},
      {"grey", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE},
      {"grey_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE},
      {"interlaced", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const auto file = dir.path() / (std::string(layout.name) + ".png");
    ASSERT_TRUE(WriteTestPng(file, layout.colorType, layout.bitDepth, layout.interlace));
    std::string error;
    auto image = device->LoadTexture(file, &error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->Width(), 4);
    EXPECT_EQ(image->Height(), 2);
    device->Clear(0xFF303030u);
    Sprite sprite(*device);
    sprite.Begin();
    device->SetFilter(Filter::Point);
    sprite.Draw(image.get(), nullptr, 0xFFFFFFFFu);
    sprite.End();
    const auto shot = Shot();
    const bool colour = (layout.colorType & PNG_COLOR_MASK_COLOR) != 0;
    const bool alpha = (layout.colorType & PNG_COLOR_MASK_ALPHA) != 0;
    const uint32_t top[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int x = 0; x < 4; ++x) {
      const uint32_t grey = static_cast<uint32_t>(x * 85) * 0x010101u | 0xFF000000u;
      const uint32_t want = colour ? top[x] : grey;
      EXPECT_EQ(shot.At(x, 0), want) << "x " << x;
      EXPECT_EQ(shot.At(x, 1), alpha ? 0xFF303030u : want) << "x " << x;
    }
  }
}

// A file whose header is sound loads at its size; if its pixels turn out broken when
// first drawn, it draws nothing (and says why in the log) instead of failing the frame.
TEST_F(GfxTest, ABrokenImageLoadsAtItsSizeAndDrawsNothing) {
  const auto good = dir.path() / "good.png";
  ASSERT_TRUE(WriteTestPng(good, PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_NONE));
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto broken = dir.path() / "broken.png";
  std::ofstream(broken, std::ios::binary) << bytes.substr(0, 40);  // the header, then nothing
  auto image = device->LoadTexture(broken);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 4);
  EXPECT_EQ(image->Height(), 2);
  device->Clear(0xFF303030u);
  Sprite sprite(*device);
  sprite.Begin();
  sprite.Draw(image.get(), nullptr, 0xFFFFFFFFu);
  sprite.Draw(image.get(), nullptr, 0xFFFFFFFFu);  // a second try is no different
  sprite.End();
  EXPECT_EQ(Shot().At(0, 0), 0xFF303030u);
}

// An image left undrawn for a long while gives its pixels back; drawn again, it is
// decoded again and looks the same.
TEST_F(GfxTest, AnImageDrawnAgainAfterALongPauseLooksTheSame) {
  const auto file = dir.path() / "image.png";
  ASSERT_TRUE(WriteTestPng(file, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE));
  auto image = device->LoadTexture(file);
  auto other = device->LoadTexture(file);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(other, nullptr);
  const auto drawBoth = [&] {
    device->Clear(0xFF000000u);
    Sprite sprite(*device);
    sprite.Begin();
    device->SetFilter(Filter::Point);
    sprite.Draw(image.get(), nullptr, 0xFFFFFFFFu);
    sprite.SetTransform(Matrix2D::Translation(8, 0));
    sprite.Draw(other.get(), nullptr, 0xFFFFFFFFu);
    sprite.End();
  };
  drawBoth();
  const auto before = Shot();
  // Two minutes of frames; the second image goes away meanwhile.
  for (int frame = 0; frame < 7200; ++frame) device->Present();
  other.reset();
  drawBoth();
  const auto after = Shot();
  for (int x = 0; x < 4; ++x) EXPECT_EQ(after.At(x, 0), before.At(x, 0)) << "x " << x;
  EXPECT_EQ(after.At(8, 0), 0xFF000000u);
}

// Writes a width × height RGBA PNG whose pixel (x, y) is `argb(x, y)`.
template <typename Pixel>
bool WriteRgbaPng(const std::filesystem::path& file, int width, int height, Pixel argb) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = argb(x, y);
      uint8_t* rgba = row.data() + static_cast<size_t>(x) * 4;
      rgba[0] = static_cast<uint8_t>(p >> 16);
      rgba[1] = static_cast<uint8_t>(p >> 8);
      rgba[2] = static_cast<uint8_t>(p);
      rgba[3] = static_cast<uint8_t>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// An image drawn only from its top rows is decoded only that far, and further each
// time a draw reaches lower; whatever was decoded when, every row shows its own
// pixels, and a clear row found late still blends as clear.
TEST_F(GfxTest, AnImageDrawnBandByBandShowsEveryRowAsItIs) {
  constexpr int kHeight = 60;
  // Opaque rows of their own colour, but the last row wholly clear.
  const auto pixel = [](int x, int y) -> uint32_t {
    if (y == kHeight - 1) return 0x00000000u;
    return 0xFF000000u | static_cast<uint32_t>(y * 4) << 16 | static_cast<uint32_t>(x * 60) << 8 | 0x40u;
  };
  const auto file = dir.path() / "tall.png";
  ASSERT_TRUE(WriteRgbaPng(file, 4, kHeight, pixel));
  auto image = device->LoadTexture(file);
  ASSERT_NE(image, nullptr);
  device->Clear(0xFF303030u);
  Sprite sprite(*device);
  device->SetFilter(Filter::Point);
  // Three bands, each farther down, each drawn 1:1 a column to the right of the last;
  // then the whole image.
  const int bands[][2] = {{0, 3}, {10, 14}, {40, kHeight}};
  for (int b = 0; b < 3; ++b) {
    sprite.Begin();
    const IntRect band{0, bands[b][0], 4, bands[b][1]};
    sprite.SetTransform(Matrix2D::Translation(static_cast<float>(b * 5), static_cast<float>(bands[b][0])));
    sprite.Draw(image.get(), &band, 0xFFFFFFFFu);
    sprite.End();
  }
  sprite.Begin();
  sprite.SetTransform(Matrix2D::Translation(20, 0));
  sprite.Draw(image.get(), nullptr, 0xFFFFFFFFu);
  sprite.End();
  const auto shot = Shot();
  const auto expected = [&](int x, int y) { return y == kHeight - 1 ? 0xFF303030u : pixel(x, y); };
  for (int b = 0; b < 3; ++b) {
    for (int y = bands[b][0]; y < bands[b][1]; ++y) {
      for (int x = 0; x < 4; ++x) EXPECT_EQ(shot.At(b * 5 + x, y), expected(x, y)) << "band " << b << " y " << y;
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(shot.At(20 + x, y), expected(x, y)) << "whole, y " << y;
  }
}

// A texture released after its device (at exit, in any order) is safe: with SDL's
// renderer, the renderer lives as long as the device or any texture made on it and goes
// with the last of them. Without OpenGL (as under the dummy video driver) the window
// gets the software renderer, which shows each present on the window's surface.
// A picture decoded band by band, as drawing reaches further down it (a font's atlas
// as captions reach lower glyphs), has each row decoded once, in order: the decoder
// goes on from where it stopped rather than from the top. A file cut short fails with a
// reason, then and after.
TEST_F(GfxTest, APictureDecodedBandByBandDecodesEachRowOnce) {
  // Noise, so that the file is larger than what libpng reads of it at a time and a cut
  // one breaks off partway.
  constexpr int kWidth = 64, kHeight = 70;
  const auto pixel = [](int x, int y) -> uint32_t {
    return 0xFF000000u | ((static_cast<uint32_t>(y * kWidth + x) * 2654435761u) >> 8);
  };
  const auto file = dir.path() / "tall.png";
  ASSERT_TRUE(WriteRgbaPng(file, kWidth, kHeight, pixel));
  struct Rows final : PngRowSink {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight);
    std::vector<int> asked;
    int done = 0, begun = 0;
    bool Begin(bool) override { return ++begun, true; }
    uint8_t* Row(int y) override {
      asked.push_back(y);
      return reinterpret_cast<uint8_t*>(pixels.data() + y * kWidth);
    }
    void RowsDone(int end) override { done = end; }
  } rows;
  std::string error;
  auto decoder = PngDecoder::OpenFile(file, kWidth, kHeight, &error);
  ASSERT_NE(decoder, nullptr) << error;
  // Down to each band's end; a band above those done decodes nothing.
  const int bands[][2] = {{3, 3}, {14, 14}, {14, 14}, {9, 14}, {40, 40}, {1000, kHeight}};
  for (const auto& [band, done] : bands) {
    ASSERT_TRUE(decoder->DecodeTo(band, rows, &error)) << error;
    EXPECT_EQ(decoder->RowsDone(), done);
  }
  EXPECT_EQ(rows.begun, 1);
  EXPECT_EQ(rows.done, kHeight);
  ASSERT_EQ(rows.asked.size(), static_cast<size_t>(kHeight)) << "a row decoded twice";
  for (int y = 0; y < kHeight; ++y) {
    EXPECT_EQ(rows.asked[static_cast<size_t>(y)], y);
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(rows.pixels[static_cast<size_t>(y * kWidth + x)], pixel(x, y));
  }

  // Cut short past its first rows.
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto cut = dir.path() / "cut.png";
  std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 2 / 3));
  Rows fresh;
  auto broken = PngDecoder::OpenFile(cut, kWidth, kHeight, &error);
  ASSERT_NE(broken, nullptr) << error;
  EXPECT_TRUE(broken->DecodeTo(2, fresh, &error)) << error;
  error.clear();
  EXPECT_FALSE(broken->DecodeTo(kHeight, fresh, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(broken->DecodeTo(kHeight, fresh, &error));
}

// Decoded ahead, a picture comes a slice at each present, not all in one, down to the
// rows asked (the larger of two asks) and no further; a draw then shows them as they
// are, and one reaching lower goes on from there. An image released while waiting for
// its turn leaves the queue.
TEST_F(GfxTest, APictureDecodedAheadComesASliceAPresent) {
  constexpr int kWidth = 256, kHeight = 4096, kAsked = 3000;
  const auto pixel = [](int x, int y) -> uint32_t {
    return 0xFF000000u | static_cast<uint32_t>(y % 256) << 16 | static_cast<uint32_t>(x) << 8 |
           static_cast<uint32_t>(y / 256);
  };
  const auto file = dir.path() / "tall.png";
  ASSERT_TRUE(WriteRgbaPng(file, kWidth, kHeight, pixel));
  auto image = device->LoadTexture(file);
  auto released = device->LoadTexture(file);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(released, nullptr);
  device->DecodeAhead(released.get(), kHeight);
  device->DecodeAhead(image.get(), kAsked);
  device->DecodeAhead(image.get(), 100);
  released.reset();
  EXPECT_EQ(device->RowsDecoded(image.get()), 0) << "decoded before a present";
  std::vector<int> rows;
  while (rows.size() < 100 && (rows.empty() || rows.back() < kAsked)) {
    device->Present();
    rows.push_back(device->RowsDecoded(image.get()));
  }
  EXPECT_GT(rows.front(), 0);
  EXPECT_LT(rows.front(), kAsked) << "all in one present";
  EXPECT_EQ(rows.back(), kAsked);
  device->Present();
  EXPECT_EQ(device->RowsDecoded(image.get()), kAsked) << "decoded past the rows asked";

  // Rows either side of those decoded ahead, 1:1.
  device->Clear(0xFF000000u);
  Sprite sprite(*device);
  device->SetFilter(Filter::Point);
  sprite.Begin();
  const IntRect band{0, kAsked - 32, 64, kAsked + 32};
  sprite.Draw(image.get(), &band, 0xFFFFFFFFu);
  sprite.End();
  EXPECT_GE(device->RowsDecoded(image.get()), kAsked + 32);
  const auto shot = Shot();
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(shot.At(x, y), pixel(x, kAsked - 32 + y)) << x << "," << y;
  }
}

// Textures of middling size share pages with others of their size, and a page goes
// when its last texture does: however they come and go, in two sizes at once, each
// shows its own pixels to its last row and column.
TEST_F(GfxTest, TexturesSharingPagesKeepTheirOwnPixels) {
  constexpr int kSides[2] = {128, 64};  // a page holds 32 and 128 of them
  const auto colour = [](int i) { return 0xFF000000u | static_cast<uint32_t>(i * 2654435761u) >> 8; };
  std::vector<std::pair<std::unique_ptr<Texture>, uint32_t>> textures;
  const auto make = [&](int i) {
    const int side = kSides[i % 2];
    const std::vector<uint32_t> pixels(static_cast<size_t>(side * side), colour(i));
    textures.emplace_back(device->CreateTexture(side, side, pixels.data()), colour(i));
    ASSERT_NE(textures.back().first, nullptr);
  };
  for (int i = 0; i < 80; ++i) make(i);
  // Every other one of each size goes, then every one of the first page's worth, and
  // new ones take their places.
  for (size_t i = 0; i < textures.size(); i += 4) textures[i].first.reset();
  for (size_t i = 0; i < 40; ++i) textures[i].first.reset();
  std::erase_if(textures, [](const auto& entry) { return entry.first == nullptr; });
  for (int i = 100; i < 160; ++i) make(i);

  device->SetFilter(Filter::Point);
  Sprite sprite(*device);
  for (const auto& [texture, expected] : textures) {
    device->Clear(0xFF000000u);
    sprite.Begin();
    sprite.SetTransform(
        Matrix2D::Scaling(64.0f / static_cast<float>(texture->Width()), 64.0f / static_cast<float>(texture->Height())));
    sprite.Draw(texture.get(), nullptr, 0xFFFFFFFFu);
    sprite.End();
    const auto shot = Shot();
    ASSERT_EQ(shot.At(0, 0), expected) << texture->Width();
    ASSERT_EQ(shot.At(63, 63), expected) << texture->Width();
  }
}

TEST(GfxLifetimeTest, TexturesMayOutliveTheirDevice) {
  SDL_Window* window = SDL_CreateWindow("lifetime", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  auto device = CreateDevice(DeviceConfig{window, 64, 64});
  ASSERT_NE(device->Kind(), Backend::Null);
  const bool sdlRenderer = device->Kind() == Backend::SdlWindow;
  const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  auto texture = device->CreateTexture(2, 2, pixels);
  auto target = device->CreateRenderTarget(4, 4);
  ASSERT_NE(texture, nullptr);
  ASSERT_NE(target, nullptr);
  if (sdlRenderer) {
    ASSERT_NE(SDL_GetRenderer(window), nullptr);
  } else {
    device->Clear(0xFF123456u);
    device->Present();
    SDL_Surface* shown = SDL_GetWindowSurface(window);
    ASSERT_NE(shown, nullptr);
    uint8_t r = 0, g = 0, b = 0;
    SDL_GetRGB(*static_cast<uint32_t*>(shown->pixels), shown->format, &r, &g, &b);
    EXPECT_EQ(r << 16 | g << 8 | b, 0x123456);
  }
  ASSERT_TRUE(device->SetRenderTarget(target.get()));

  device.reset();
  if (sdlRenderer) {
    EXPECT_NE(SDL_GetRenderer(window), nullptr) << "the texture still holds the renderer";
  }
  EXPECT_EQ(texture->Width(), 2);
  texture.reset();
  target.reset();
  if (sdlRenderer) {
    EXPECT_EQ(SDL_GetRenderer(window), nullptr) << "the last texture took the renderer with it";
  }
  SDL_DestroyWindow(window);
}

// A window whose OpenGL is drawn by the CPU (Mesa's rasteriser behind SDL's offscreen
// video driver) draws with our renderer, which is several times faster there; asked to
// keep SDL's opengl renderer anyway (as the benchmarks do), it does. Skipped where the
// offscreen driver gives no OpenGL context or video already runs on another driver.
TEST(GfxWindowTest, ACpuOpenGlGivesWayToOurRenderer) {
  testsupport::UncheckedLeaks mesa;
  const std::string previous = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  ::setenv("SDL_VIDEODRIVER", previous.c_str(), 1);
  if (!video) GTEST_SKIP() << SDL_GetError();
  SDL_Window* window = nullptr;
  if (std::string(SDL_GetCurrentVideoDriver()) == "offscreen") {
    window = SDL_CreateWindow("cpu opengl", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  }
  if (window == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    GTEST_SKIP() << "no OpenGL window on the offscreen video driver";
  }
  DeviceConfig config{window, 64, 64};
  config.keepSoftwareOpenGl = true;
  const Backend kept = CreateDevice(config)->Kind();
  config.keepSoftwareOpenGl = false;
  const Backend chosen = CreateDevice(config)->Kind();
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (kept != Backend::SdlWindow) GTEST_SKIP() << "no opengl renderer on the offscreen window";
  EXPECT_EQ(chosen, Backend::Software);
}

// The picture last stretched onto the back buffer is what a capture copies, whole, even
// when the back buffer is a 640×480 letter-box; with nothing composed there is nothing
// to capture, and a picture that went away is not captured either.
TEST(GfxCaptureTest, CopiesThePictureLastComposedWhole) {
  testsupport::TempDir dir;
  auto device = CreateDevice(DeviceConfig{nullptr, 640, 480});
  ASSERT_EQ(device->Kind(), Backend::Software);
  auto capture = device->CreateRenderTarget(kPictureWidth, kPictureHeight);
  EXPECT_FALSE(device->CapturePicture(capture.get(), Filter::Linear));

  auto picture = device->CreateRenderTarget(kPictureWidth, kPictureHeight);
  device->SetRenderTarget(picture.get());
  device->Clear(0xFF102030u);
  const Vertex corner[4] = {{0, 0, FromArgb(0xFFFF0000u), 0, 0},
                            {64, 0, FromArgb(0xFFFF0000u), 0, 0},
                            {0, 64, FromArgb(0xFFFF0000u), 0, 0},
                            {64, 64, FromArgb(0xFFFF0000u), 0, 0}};
  device->DrawQuads(nullptr, BlendMode::Normal, Filter::Point, corner, 1);
  device->SetRenderTarget(nullptr);
  device->Clear(0xFF000000u);
  device->StretchRect(picture.get(), {0, 60, 640, 420}, Filter::Point);

  ASSERT_TRUE(device->CapturePicture(capture.get(), Filter::Linear));
  const auto file = dir.path() / "capture.png";
  ASSERT_TRUE(device->SavePng(capture.get(), file));
  testsupport::Picture shot;
  ASSERT_TRUE(testsupport::ReadPng(file, &shot));
  ASSERT_EQ(shot.width, kPictureWidth);
  ASSERT_EQ(shot.height, kPictureHeight);
  EXPECT_EQ(shot.At(10, 10) & 0xFFFFFFu, 0xFF0000u);                    // the corner the picture has
  EXPECT_EQ(shot.At(1270, 710) & 0xFFFFFFu, 0x102030u);                 // not the letter-box's black
  EXPECT_FALSE(device->CapturePicture(picture.get(), Filter::Linear));  // not onto itself

  picture.reset();
  EXPECT_FALSE(device->CapturePicture(capture.get(), Filter::Linear));
}

TEST(NullDeviceTest, DoesNothingSafely) {
  auto device = CreateNullDevice();
  EXPECT_EQ(device->LoadTexture("x.png"), nullptr);
  EXPECT_EQ(device->CreateRenderTarget(8, 8), nullptr);
  EXPECT_FALSE(device->SavePng(nullptr, "x.png"));
  EXPECT_FALSE(device->CapturePicture(nullptr, Filter::Linear));
  Sprite sprite(*device);
  sprite.Begin();
  sprite.Draw(nullptr, nullptr, 0xFFFFFFFFu);
  sprite.End();
  EXPECT_EQ(SharedDevice(), nullptr);
  SetSharedDevice(device.get());
  EXPECT_EQ(SharedDevice(), device.get());
  SetSharedDevice(nullptr);
}

// An image on the null device is its PNG header's size and nothing else.
TEST(NullDeviceTest, ImagesAreTheirHeadersSize) {
  testsupport::TempDir dir;
  auto sdl = CreateDevice(DeviceConfig{nullptr, 64, 64});
  auto texture = sdl->CreateRenderTarget(3, 2);
  const auto png = dir.path() / "three_by_two.png";
  ASSERT_TRUE(sdl->SavePng(texture.get(), png));
  auto device = CreateNullDevice();
  auto loaded = device->LoadTexture(png);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Width(), 3);
  EXPECT_EQ(loaded->Height(), 2);

  int w = 0, h = 0;
  std::ofstream(dir.path() / "short.png", std::ios::binary) << "\x89PNG\r\n";
  EXPECT_FALSE(ReadPngSize(dir.path() / "short.png", &w, &h));
  std::ofstream(dir.path() / "text.png") << "not a picture at all, just some text";
  EXPECT_FALSE(ReadPngSize(dir.path() / "text.png", &w, &h));
  EXPECT_EQ(device->LoadTexture(dir.path() / "text.png"), nullptr);
}

}  // namespace
