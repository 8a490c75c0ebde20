// Fuzz target for the card test's drawing: any 16 card-data bytes (as a reader hands
// them over, unterminated) on both players' card-reader tasks, drawn by the card test
// page on the null device with the placeholder system font.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "cabinet/cabinet_links.h"
#include "cabinet/card_task.h"
#include "cabinet/test_menu.h"
#include "engine/font.h"
#include "engine/line.h"
#include "engine/sprite.h"
#include "platform/gfx/gfx.h"

namespace {

plat::gfx::Device& Device() {
  static const std::unique_ptr<plat::gfx::Device> device = [] {
    std::unique_ptr<plat::gfx::Device> d = plat::gfx::CreateNullDevice();
    plat::gfx::SetSharedDevice(d.get());
    CreateSpriteObject(d.get());
    CreateLineObject(d.get());
    std::error_code ec;
    const std::filesystem::path previous = std::filesystem::current_path(ec);
    std::filesystem::current_path(QUILLON_TEST_RESOURCES, ec);
    LoadFonts(d.get());  // without the set the texts stop at the missing font
    std::filesystem::current_path(previous, ec);
    return d;
  }();
  return *device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  plat::gfx::Device& device = Device();
  GAMEKtoIO_CCardTask tasks[2];
  GAMEKtoIO_CCardTask* pointers[2] = {&tasks[0], &tasks[1]};
  for (int p = 0; p < 2; ++p) {
    tasks[p].state = GAMEKtoIO_CCardTask::kDone;
    tasks[p].step = GAMEKtoIO_CCardTask::kComplete;
    std::memcpy(tasks[p].cardData, data + (p == 0 ? 0 : size - 16), 16);
  }
  CabinetLinks links;
  links.cardTasks = pointers;
  SetCabinetLinks(links);
  g_TestMode = SCENE_CTestMode{};
  g_TestMode.page = kTestPageCardTest;
  g_TestMode.cardTestStep = 1;
  RunTestMode(device);

  char text[17];
  FormatCardNumber(tasks[0].cardData, text);
  if (std::strlen(text) != 16) __builtin_trap();
  for (char c : std::string_view(text, 16)) {
    if (c < 0x20 || c > 0x7E) __builtin_trap();
  }
  SetCabinetLinks(CabinetLinks{});
  return 0;
}
