// The test menu's stand-in; see test_menu.h.
#include "cabinet/test_menu.h"

#include "engine/font.h"
#include "engine/sprite.h"

void RunTestMode(plat::gfx::Device& device) {
  DrawText(&device, kSystemFont, u"TEST MODE", Vec2(640.0f, 360.0f), Vec2(0.4f, 0.4f), Vec2(0.0f, 0.0f), false,
           MakeColorHsv(0.0f, 0.0f, 1.0f), 4, true);
}
