// The fixture of the drawing tables: the game's images, fonts and line and sprite objects
// on the recording device, with a draw listener that keeps every sprite (with its image
// row), text and filled rectangle a routine drew, and the box of the outlines it drew.
// Each test worked its numbers by hand from the game's rules; sizes of images are read
// from the image table, never assumed. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/beat_clock.h"
#include "engine/draw_listener.h"
#include "engine/font.h"
#include "engine/image_table.h"
#include "engine/line.h"
#include "engine/sprite.h"
#include "engine/timers.h"
#include "tests/engine/recording_device.h"
#include "tests/support/frame_harness.h"
#include "tests/support/rules_fixture.h"

namespace drawtest {

struct Drawn {
  int image;
  SpriteDraw draw;
};

class Collector final : public DrawListener {
 public:
  void OnSprite(const SpriteDraw& d) override { sprites.push_back({harness::ImageIdOfTexture(d.texture), d}); }
  void OnText(const TextDraw& d) override { texts.push_back({d.text, d}); }
  void OnFill(const FillDraw& d) override { fills.push_back(d); }
  struct Text {
    std::u16string text;
    TextDraw draw;  // its text pointer is gone after the call
  };
  std::vector<Drawn> sprites;
  std::vector<Text> texts;
  std::vector<FillDraw> fills;

  const Text* FindText(const std::u16string& text) const {
    for (const Text& t : texts) {
      if (t.text == text) return &t;
    }
    return nullptr;
  }

  std::vector<Drawn> Of(int image) const {
    std::vector<Drawn> out;
    for (const Drawn& d : sprites) {
      if (d.image == image) out.push_back(d);
    }
    return out;
  }
};

inline uint32_t AlphaOf(const SpriteDraw& d) { return d.color >> 24; }
inline Vec2 TableSize(int image) {
  Vec2 size;
  GetImageSize(&size, image);
  return size;
}

// The game's fonts, images and sprite and line objects on a device, from the test
// resources: the working directory is moved there until Release.
class DrawingResources {
 public:
  void Load(plat::gfx::Device* device) {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(QUILLON_TEST_RESOURCES);
    CreateSpriteObject(device);
    CreateLineObject(device);
    LoadFonts(device);
    LoadEffectImages(device);
    LoadUiImages(device);
    LoadNoteImages(device);
    LoadImageGroup489(device);
    LoadCharacterImages(device, 0);
  }
  void Release() {
    ReleaseCharacterImages(0);
    ReleaseImageGroup489();
    ReleaseNoteImages();
    ReleaseUiImages();
    ReleaseEffectImages();
    ReleaseFonts();
    ReleaseLineObject();
    ReleaseSpriteObject();
    std::filesystem::current_path(previous_);
  }

 private:
  std::filesystem::path previous_;
};

// The beat clock stood at a tick of a 120 BPM song.
inline void SetTick(int32_t tick, int32_t beatIndex = 0) {
  g_BeatClockSnapshot.running = 1;
  g_BeatClockSnapshot.bpm = 120.0;
  g_BeatClockSnapshot.tick = tick;
  g_BeatClockSnapshot.beatIndex = beatIndex;
}

class DrawingNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    rules::ResetRules(5);
    resources_.Load(&device_);
    SetDrawListener(&drawn_);
    g_FrameTime.deltaMs = 1000.0f / 60.0f;
  }
  void TearDown() override {
    SetDrawListener(nullptr);
    resources_.Release();
  }
  void Clear() {
    drawn_ = Collector{};
    device_.quads.clear();
  }
  // The box around every untextured quad drawn since Clear: the outlines' extent.
  bool LineBox(float& left, float& top, float& right, float& bottom) const {
    bool any = false;
    for (const testsupport::RecordedQuad& q : device_.quads) {
      if (q.texture != nullptr) continue;
      left = any ? std::min(left, q.MinX()) : q.MinX();
      right = any ? std::max(right, q.MaxX()) : q.MaxX();
      top = any ? std::min(top, q.MinY()) : q.MinY();
      bottom = any ? std::max(bottom, q.MaxY()) : q.MaxY();
      any = true;
    }
    return any;
  }

  testsupport::RecordingDevice device_;
  Collector drawn_;
  DrawingResources resources_;
};

}  // namespace drawtest
