// Raw input: the registry and its default assignment, the record handler and the
// screenshot key, the joystick table, and devices that come and go.

#include "engine/raw_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/sdl_input.h"
#include "tests/platform/virtual_pad.h"

namespace {

using plat::input::RawDeviceInfo;
using plat::input::RawInputEvent;

// Builds a device record as the platform layer would report it. Fields that are not passed stay
// zero, and snprintf cuts a name that is too long for the array.
RawDeviceInfo Device(plat::input::RawDeviceType type, uint64_t handle, const char* name, uint16_t vendor = 0,
                     uint16_t product = 0) {
  RawDeviceInfo d{};
  d.type = type;
  d.handle = handle;
  std::snprintf(d.name, sizeof d.name, "%s", name);
  d.vendorId = vendor;
  d.productId = product;
  return d;
}
RawDeviceInfo Keyboard(uint64_t handle, const char* name = "KBD") {
  return Device(plat::input::kRawKeyboard, handle, name);
}
RawDeviceInfo XboxPad(uint64_t handle) {
  // The IG_ part of the name is what the XInput pads here have in common. OtherPad lacks it and
  // ends up in the DirectInput list.
  return Device(plat::input::kRawHid, handle, "HID#VID_045E&PID_028E&IG_00#1", 0x045E, 0x028E);
}
RawDeviceInfo GenericXPad(uint64_t handle) {
  return Device(plat::input::kRawHid, handle, "HID#VID_1111&PID_2222&IG_01#2", 0x1111, 0x2222);
}
RawDeviceInfo OtherPad(uint64_t handle) {
  return Device(plat::input::kRawHid, handle, "HID#VID_1234&PID_5678#3", 0x1234, 0x5678);
}

// A list holds positions in the devices array rather than devices, so a label takes two lookups. k
// must be below the list's count.
std::string Label(int list, uint32_t k) {
  return g_RawInputRegistry.devices[g_RawInputRegistry.lists[list].indexes[k]].label;
}

// A press has flags 0 and a release carries the break flag.
RawInputEvent Key(uint64_t handle, uint16_t vkey, bool down) {
  return {plat::input::kRawKeyboard, handle, vkey, static_cast<uint16_t>(down ? 0 : plat::input::kRawKeyBreak)};
}

// The registry and the key states are globals, so they are cleared both before and after each
// test.
class RawInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearRawInput(); }
  void TearDown() override {
    ClearRawInput();
    // Undoes the registration made by the tests that call RegisterRawInput. The tests that use
    // Build never register.
    plat::input::UnregisterRawInputDevices();
  }
  void Build(const std::vector<RawDeviceInfo>& devices) {
    // The last two arguments are equal here, so every device in the vector is handed over and also
    // counted as reported.
    BuildRawInputRegistryFrom(devices.data(), static_cast<uint32_t>(devices.size()),
                              static_cast<uint32_t>(devices.size()));
  }
};

TEST_F(RawInputTest, RegistrySortsDevicesIntoListsWithTheirLabels) {
  Build({Keyboard(0x10), Keyboard(0x11, "\\\\?\\Root#RDP_KBD#0000"), Device(plat::input::kRawMouse, 0x20, "MOU"),
         Device(plat::input::kRawMouse, 0x21, "x#RDP_MOU#y"), XboxPad(0x30), GenericXPad(0x31), OtherPad(0x32)});
  const RawInputRegistry& r = g_RawInputRegistry;
  EXPECT_EQ(r.reported, 7u);
  // Seven devices are reported, and the two remote-desktop ones are not counted as connected. They
  // keep their places in devices, with present at 0, so positions there still follow the reported
  // order.
  EXPECT_EQ(r.connected, 5u);
  EXPECT_EQ(r.lists[kRawListKeyboards].count, 1u);
  EXPECT_EQ(r.lists[kRawListMice].count, 1u);
  EXPECT_EQ(r.lists[kRawListXInput].count, 2u);
  EXPECT_EQ(r.lists[kRawListDirectInput].count, 1u);
  EXPECT_EQ(r.devices[1].present, 0) << "remote-desktop keyboard";
  EXPECT_EQ(r.devices[3].present, 0) << "remote-desktop mouse";
  EXPECT_EQ(r.devices[6].vendorId, 0x1234);

  EXPECT_EQ(Label(kRawListKeyboards, 0), "Keyboard 1 (0x10)");
  EXPECT_EQ(Label(kRawListMice, 0), "Mouse 1 (0x20)");
  EXPECT_EQ(Label(kRawListXInput, 0), "XInput Controller 1 (Xbox 360) (0x30)");
  // Numbers run per list, so the generic pad is the second XInput controller. The text in brackets
  // depends on the vendor and product ids.
  EXPECT_EQ(Label(kRawListXInput, 1), "XInput Controller 2 (Generic) (0x31)");
  // Numbering starts at 1 again in each list, although this is the seventh device reported.
  EXPECT_EQ(Label(kRawListDirectInput, 0), "DirectInput Controller 1 (0x32)");
}

TEST_F(RawInputTest, RegistryExaminesAtMostTwentyDevices) {
  std::vector<RawDeviceInfo> many;
  for (uint64_t i = 0; i < 25; ++i) many.push_back(Keyboard(0x100 + i));
  BuildRawInputRegistryFrom(many.data(), 25, 25);
  EXPECT_EQ(g_RawInputRegistry.reported, 25u);
  // reported keeps the true total of 25, while the five devices beyond the limit reach no list.
  EXPECT_EQ(g_RawInputRegistry.lists[kRawListKeyboards].count, kRawDeviceMax);
}

TEST_F(RawInputTest, DefaultAssignmentPrefersXboxPadsThenOtherPadsThenKeyboards) {
  // Each row gives how many devices of each kind exist and what players one and two should get.
  // The index is a position within the list of that kind, so a pad and a keyboard can both have
  // index 0.
  struct Row {
    int xinput, dinput, keyboards;
    PlayerAssignment one, two;
  } rows[] = {
      {2, 1, 1, {kAssignXInput, 0}, {kAssignXInput, 1}},
      {1, 1, 1, {kAssignXInput, 0}, {kAssignDirectInput, 0}},
      {1, 0, 1, {kAssignXInput, 0}, {kAssignKeyboard, 0}},
      {1, 0, 0, {kAssignXInput, 0}, {kAssignNone, 0}},
      {0, 2, 1, {kAssignDirectInput, 0}, {kAssignDirectInput, 1}},
      {0, 1, 1, {kAssignDirectInput, 0}, {kAssignKeyboard, 0}},
      {0, 1, 0, {kAssignDirectInput, 0}, {kAssignNone, 0}},
      {0, 0, 2, {kAssignKeyboard, 0}, {kAssignKeyboard, 1}},
      {0, 0, 1, {kAssignKeyboard, 0}, {kAssignNone, 0}},
      {0, 0, 0, {kAssignNone, 0}, {kAssignNone, 0}},
  };
  for (const Row& r : rows) {
    std::vector<RawDeviceInfo> devices;
    uint64_t handle = 1;
    // The keyboards come first in the report although they rank last, so an assignment that simply
    // followed the report order would fail.
    for (int i = 0; i < r.keyboards; ++i) devices.push_back(Keyboard(handle++));
    for (int i = 0; i < r.xinput; ++i) devices.push_back(XboxPad(handle++));
    for (int i = 0; i < r.dinput; ++i) devices.push_back(OtherPad(handle++));
    Build(devices);
    const PlayerAssignment* a = g_RawInputRegistry.assignment;
    const std::string what = std::to_string(r.xinput) + "/" + std::to_string(r.dinput) + "/" +
                             std::to_string(r.keyboards);
    EXPECT_EQ(a[0].kind, r.one.kind) << what;
    EXPECT_EQ(a[0].index, r.one.index) << what;
    EXPECT_EQ(a[1].kind, r.two.kind) << what;
    EXPECT_EQ(a[1].index, r.two.index) << what;
    // Players three and four get nothing by default, however many devices there are.
    EXPECT_EQ(a[2].kind, kAssignNone);
    EXPECT_EQ(a[3].kind, kAssignNone);
  }
}

TEST_F(RawInputTest, PrintScreenOfTheFirstKeyboardIsTheScreenshotKey) {
  // The remote-desktop keyboard is reported first but takes no list position, so 0x10 becomes the
  // first keyboard and 0x12 the second.
  Build({Keyboard(0x11, "x#RDP_KBD#y"), Keyboard(0x10), Keyboard(0x12)});
  // A value other than zero makes it visible that the record resets the idle time.
  g_RawInputStates[kRawListKeyboards][0].idleTime = 9.0f;

  RawInputEvent down = Key(0x10, kVirtualKeySnapshot, true);
  OnRawInput(&down);
  EXPECT_TRUE(GetScreenshotKeyState());
  EXPECT_EQ(g_RawInputStates[kRawListKeyboards][0].idleTime, 0.0f);
  RawInputEvent up = Key(0x10, kVirtualKeySnapshot, false);
  OnRawInput(&up);
  EXPECT_FALSE(GetScreenshotKeyState());

  RawInputEvent remote = Key(0x11, kVirtualKeySnapshot, true);
  OnRawInput(&remote);
  EXPECT_FALSE(GetScreenshotKeyState()) << "a remote-desktop keyboard has no list position";
  RawInputEvent second = Key(0x12, kVirtualKeySnapshot, true);
  OnRawInput(&second);
  EXPECT_FALSE(GetScreenshotKeyState()) << "only the first keyboard takes screenshots";
  // The second keyboard's key is still recorded in its own state. It just does not count as the
  // screenshot key.
  EXPECT_EQ(g_RawInputStates[kRawListKeyboards][1].keys[kVirtualKeySnapshot], 1);
}

TEST_F(RawInputTest, RecordsOutsideTheTablesChangeNothing) {
  Build({Keyboard(0x10), XboxPad(0x30), OtherPad(0x32)});
  const RawInputRegistry registryBefore = g_RawInputRegistry;
  // Marks every state with 5, so that a reset to 0 shows exactly which device a record was
  // credited to.
  for (auto& list : g_RawInputStates)
    for (RawDeviceState& s : list) s.idleTime = 5.0f;

  // A key code beyond the 256-entry table is input from the keyboard, but writes no key.
  RawInputEvent wide = Key(0x10, 0x1FF, true);
  OnRawInput(&wide);
  EXPECT_EQ(g_RawInputStates[kRawListKeyboards][0].idleTime, 0.0f);
  // 0x1FF is 511. Checking every key also catches a write to a shortened index, such as 511 & 0xFF
  // = 255.
  for (const auto& list : g_RawInputStates)
    for (const RawDeviceState& s : list)
      for (uint8_t k : s.keys) ASSERT_EQ(k, 0);

  // An unknown handle, an unknown type, no record.
  g_RawInputStates[kRawListKeyboards][0].idleTime = 5.0f;
  RawInputEvent stranger = Key(0x99, 65, true);
  OnRawInput(&stranger);
  // The handle belongs to a real keyboard, so it must be the type that gets this record ignored.
  RawInputEvent odd{static_cast<plat::input::RawDeviceType>(7), 0x10, 65, 0};
  OnRawInput(&odd);
  OnRawInput(nullptr);
  for (const auto& list : g_RawInputStates)
    for (const RawDeviceState& s : list) {
      EXPECT_EQ(s.idleTime, 5.0f);
      for (uint8_t k : s.keys) ASSERT_EQ(k, 0);
    }
  // Compares the registry byte for byte, since handling a record may change states but not the
  // list of devices.
  EXPECT_EQ(std::memcmp(&registryBefore, &g_RawInputRegistry, sizeof registryBefore), 0);

  // Handle 0x32 belongs to OtherPad, so the DirectInput state is reset while the XInput pad keeps
  // its 5.
  RawInputEvent pad{plat::input::kRawHid, 0x32, 0, 0};
  OnRawInput(&pad);
  EXPECT_EQ(g_RawInputStates[kRawListDirectInput][0].idleTime, 0.0f);
  EXPECT_EQ(g_RawInputStates[kRawListXInput][0].idleTime, 5.0f);
}

TEST_F(RawInputTest, PrintScreenFromSdlReachesTheScreenshotKey) {
  // Uses the devices that the platform layer reports instead of a built list, so that the handles
  // in translated events match the registry.
  RegisterRawInput();
  ASSERT_GE(g_RawInputRegistry.lists[kRawListKeyboards].count, 1u);
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_PRINTSCREEN;
  RawInputEvent record{};
  ASSERT_TRUE(plat::input::TranslateSdlEvent(e, &record));
  OnRawInput(&record);
  EXPECT_TRUE(GetScreenshotKeyState());
  // The event keeps its scancode from above, so changing the type is enough to turn it into the
  // release.
  e.type = SDL_KEYUP;
  ASSERT_TRUE(plat::input::TranslateSdlEvent(e, &record));
  OnRawInput(&record);
  EXPECT_FALSE(GetScreenshotKeyState());
}

TEST_F(RawInputTest, JoystickTableMatchesPadsByVendorAndProduct) {
  // The order of creation decides the joystick numbers: Xbox pad 0, pad without ids 1, Stick 2.
  testsupport::VirtualPad xbox(0x045E, 0x028E);
  testsupport::VirtualPad anonymous(0, 0);
  testsupport::VirtualPad pad(0x1234, 0x5678, "Stick");
  RegisterRawInput();
  // The table links joysticks to registry entries, so the registry has to be built first.
  BuildWinmmPadTable();
  ASSERT_EQ(g_WinmmPads.count, 1u) << "the Xbox 360 pad and the pad without ids are skipped";
  const WinmmPad& w = g_WinmmPads.pads[0];
  // joystickId counts all joysticks, including the two that were skipped, while listPosition
  // counts within the DirectInput list. That is why they are 2 and 1 for the same pad.
  EXPECT_EQ(w.joystickId, 2u);
  EXPECT_EQ(w.listPosition, 1u) << "behind the pad without ids";
  EXPECT_EQ(g_RawInputRegistry.devices[w.registryIndex].productId, 0x5678);
  EXPECT_STREQ(w.caps.name, "Stick");
}

// Feeds every queued SDL event through the layer and the handler, as the frame does;
// returns how many raw-input records were handled.
int PumpEvents() {
  int records = 0;
  SDL_Event e;
  // Empties the whole queue. Events that do not translate into a raw-input record are dropped and
  // not counted.
  while (SDL_PollEvent(&e)) {
    RawInputEvent record{};
    if (plat::input::TranslateSdlEvent(e, &record)) {
      OnRawInput(&record);
      ++records;
    }
  }
  return records;
}

TEST_F(RawInputTest, APadThatVanishesLeavesNothingForItsSuccessorToHit) {
  // Held by pointer so that the pad can be unplugged in the middle of the test.
  auto first = std::make_unique<testsupport::VirtualPad>(0x1234, 0x5678);
  RegisterRawInput();
  ASSERT_EQ(g_RawInputRegistry.lists[kRawListDirectInput].count, 1u);
  first->SetButton(0, true);
  EXPECT_GT(PumpEvents(), 0);
  EXPECT_EQ(g_RawInputStates[kRawListDirectInput][0].idleTime, 0.0f) << "the first pad's own input";

  first.reset();  // SDL lets go of its held button as it leaves
  // The departing pad's last events are handled before the mark of 5 is set, so they cannot be
  // mistaken for input from the successor.
  PumpEvents();
  g_RawInputStates[kRawListDirectInput][0].idleTime = 5.0f;
  // The ids are the same as the first pad's, so a match by vendor and product would wrongly
  // succeed. The registry is not rebuilt in between and still holds the old entry.
  testsupport::VirtualPad successor(0x1234, 0x5678);
  successor.SetButton(0, true);
  successor.SetButton(0, false);
  // The successor's events do become records, so the unchanged idle time below comes from the
  // handler finding no entry for them.
  EXPECT_GT(PumpEvents(), 0);
  EXPECT_EQ(g_RawInputStates[kRawListDirectInput][0].idleTime, 5.0f)
      << "the registry's entry of the vanished pad took a record of another device";
}

}  // namespace
