// The frame render's last steps, on a device that records what it is asked to do: the
// stretch of the picture (whole, or letter-boxed on a low-resolution cabinet), the
// network icon, and one screenshot per press of Print Screen.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/program/boot.h"
#include "engine/image_table.h"
#include "engine/raw_input.h"
#include "engine/sprite.h"
#include "engine/program/system_manager.h"
#include "game/phase.h"
#include "netclient/live_task.h"

namespace {

// Holds nothing but a size, which is enough for code that places pictures by their dimensions.
class Texture final : public plat::gfx::Texture {
 public:
  Texture(int w, int h) : w_(w), h_(h) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }

 private:
  int w_, h_;
};

// The checks inside the drawing calls look at the render target at the moment of each call,
// because the state left after the frame could not show where an earlier draw went.
class FrameDevice final : public plat::gfx::Device {
 public:
  FrameDevice(int w, int h) : w_(w), h_(h) {}

  struct Stretch {
    plat::gfx::Texture* source;
    plat::gfx::IntRect dest;
  };
  struct Quad {
    plat::gfx::Texture* texture;
    // Middle of the quad, taken from the opposite corners 0 and 3, so the expected position
    // doesn't depend on the icon's size.
    float centreX, centreY;
  };
  std::vector<Stretch> stretches;
  std::vector<Quad> quads;
  std::vector<std::string> saves;        // file names, back buffer only
  plat::gfx::Texture* target = nullptr;  // the current render target

  plat::gfx::Backend Kind() const override { return plat::gfx::Backend::Null; }
  int BackBufferWidth() const override { return w_; }
  int BackBufferHeight() const override { return h_; }
  std::unique_ptr<plat::gfx::Texture> LoadTexture(const std::filesystem::path&, std::string*) override {
    return nullptr;
  }
  std::unique_ptr<plat::gfx::Texture> CreateTexture(int w, int h, const uint32_t*) override {
    return std::make_unique<Texture>(w, h);
  }
  std::unique_ptr<plat::gfx::Texture> CreateRenderTarget(int w, int h) override {
    return std::make_unique<Texture>(w, h);
  }
  bool SetRenderTarget(plat::gfx::Texture* t) override {
    target = t;
    return true;
  }
  void Clear(uint32_t) override {}
  void DrawQuads(plat::gfx::Texture* texture, plat::gfx::BlendMode, plat::gfx::Filter, const plat::gfx::Vertex* v,
                 int count) override {
    for (int q = 0; q < count; ++q) {
      // Each quad takes four consecutive vertices, so quad q starts at vertex 4 × q.
      const plat::gfx::Vertex* c = v + 4 * q;
      quads.push_back({texture, (c[0].x + c[3].x) / 2, (c[0].y + c[3].y) / 2});
      EXPECT_EQ(target, nullptr);  // the icon goes onto the back buffer
    }
  }
  void StretchRect(plat::gfx::Texture* source, const plat::gfx::IntRect& dest, plat::gfx::Filter) override {
    EXPECT_EQ(target, nullptr);
    stretches.push_back({source, dest});
  }
  bool SavePng(plat::gfx::Texture* t, const std::filesystem::path& file, std::string*) override {
    // A null texture stands for the back buffer, so a screenshot holds the stretched picture and
    // not the offscreen one.
    EXPECT_EQ(t, nullptr);
    saves.push_back(file.string());
    return true;
  }
  void Present() override {}

 private:
  int w_, h_;
};

class FrameRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals point at members of the fixture, so TearDown must clear them before the fixture
    // is destroyed.
    g_JvsSystemManager = &cabinet_;
    cabinet_.liveTask = &live_;
    g_GamePhase = 5;  // nothing of the game's own is drawn
    // Icons of their table size, so that each is centred on its position.
    for (int id = 1682; id <= 1685; ++id) {
      Vec2 size;
      GetImageSize(&size, id);
      g_ImageTable[id].texture = std::make_unique<Texture>(static_cast<int>(size.x), static_cast<int>(size.y));
    }
    // The previous key state is global and outlives a test. Left at 1, it could make the first
    // press look like a key still held.
    g_ScreenshotKeyPrev = 0;
  }
  void TearDown() override {
    cabinet_.liveTask = nullptr;
    g_JvsSystemManager = nullptr;
    for (int id = 1682; id <= 1685; ++id) g_ImageTable[id].texture.reset();
    ReleaseSpriteObject();
    g_OffscreenTarget = {};
  }
  // Index 44 is the Windows virtual-key code of Print Screen (0x2C). Only the first keyboard in
  // the list is set.
  static void SetPrintScreen(bool down) { g_RawInputStates[kRawListKeyboards][0].keys[44] = down ? 1 : 0; }

  QBJVS_SystemManager cabinet_;
  GAMEBRIMO_CLiveTask live_;
};

TEST_F(FrameRender, StretchAndNetworkIconTable) {
  struct Case {
    uint32_t lowResolution;
    uint32_t connected;
    int width, height;
    plat::gfx::IntRect dest;
    int icon;
    float x, y;
  };
  // At 640 wide a 16:9 picture is 640 × 720 / 1280 = 360 high, and half of the remaining 120 lines
  // goes above it, hence 60 to 420. The icon's centre lies 23 pixels in from the right and bottom
  // edges at full size and 14 in the low resolution, measured there from the picture's bottom edge
  // (420 − 14 = 406), not the screen's. Being connected adds 2 to the icon's number.
  const Case cases[] = {
      {0, 0, 1280, 720, {0, 0, 1280, 720}, 1683, 1257, 697},
      {0, 1, 1280, 720, {0, 0, 1280, 720}, 1685, 1257, 697},
      {1, 0, 640, 480, {0, 60, 640, 420}, 1682, 626, 406},
      {1, 1, 640, 480, {0, 60, 640, 420}, 1684, 626, 406},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    cabinet_.lowResolution = c.lowResolution;
    live_.online = c.connected;
    FrameDevice device(c.width, c.height);
    CreateSpriteObject(&device);
    // Emptied so that this row's render has to create the offscreen target anew on its own device.
    g_OffscreenTarget = {};
    EXPECT_EQ(OnFrameRender(device, 0.0, 0.0f), 0);
    ASSERT_NE(g_OffscreenTarget.target, nullptr);
    EXPECT_EQ(g_OffscreenTarget.target->Width(), 1280);
    EXPECT_EQ(g_OffscreenTarget.target->Height(), 720);
    ASSERT_EQ(device.stretches.size(), 1u);
    // Comparing pointers shows that the picture stretched is the offscreen target itself, not just
    // one of the same size.
    EXPECT_EQ(device.stretches[0].source, g_OffscreenTarget.target.get());
    const plat::gfx::IntRect& d = device.stretches[0].dest;
    EXPECT_EQ((std::vector<int>{d.left, d.top, d.right, d.bottom}),
              (std::vector<int>{c.dest.left, c.dest.top, c.dest.right, c.dest.bottom}));
    ASSERT_EQ(device.quads.size(), 1u);
    EXPECT_EQ(device.quads[0].texture, g_ImageTable[c.icon].texture.get());
    EXPECT_FLOAT_EQ(device.quads[0].centreX, c.x);
    EXPECT_FLOAT_EQ(device.quads[0].centreY, c.y);
    // The device lives for one row only, so the sprite object made on it is released before the
    // device goes out of scope.
    ReleaseSpriteObject();
  }
}

// Holding the key saves once; releasing and pressing again saves again.
TEST_F(FrameRender, OneScreenshotPerPress) {
  FrameDevice device(1280, 720);
  CreateSpriteObject(&device);
  // The key goes down at frames 1 and 5, counting from 0. Frames 2 and 3 hold it and must save
  // nothing, so the running total goes 0, 1, 1, 1, 1, 2, 2.
  const bool keyByFrame[] = {false, true, true, true, false, true, false};
  std::vector<size_t> savesAfter;
  for (bool down : keyByFrame) {
    SetPrintScreen(down);
    OnFrameRender(device, 0.0, 0.0f);
    // Taking the total after each frame pins a save to the frame of the press; a final count of 2
    // alone would also accept saving on release.
    savesAfter.push_back(device.saves.size());
  }
  SetPrintScreen(false);
  EXPECT_EQ(savesAfter, (std::vector<size_t>{0, 1, 1, 1, 1, 2, 2}));
  // regex_match needs the whole string to fit, so a folder in front of the name would fail too.
  // The digits themselves come from the clock and are checked only for their number.
  const std::regex name(R"(image-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-\d{3}\.png)");
  for (const std::string& file : device.saves) EXPECT_TRUE(std::regex_match(file, name)) << file;
}

}  // namespace
