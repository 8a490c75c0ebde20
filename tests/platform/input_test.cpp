// The input layer over SDL: key tables, event intake, the device list and pads.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/input/input.h"
#include "platform/input/sdl_input.h"
#include "tests/platform/virtual_pad.h"

namespace plat::input {
namespace {

// Sets the type and the scancode and leaves the rest zero, including the key symbol, so the tests
// pass only if the layer goes by scancode.
SDL_Event KeyEvent(SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = scancode;
  return e;
}

// The registered classes and the held keys belong to the layer, not to a test object, so both are
// cleared before and after each test. Otherwise a key or a class left by one test would show up in
// the next.
class InputLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here skips the test body, so no test runs on a layer that did not start.
    ASSERT_TRUE(Init());
    UnregisterRawInputDevices();
    DropKeys();
  }
  void TearDown() override {
    UnregisterRawInputDevices();
    DropKeys();
  }
  // Releases the keys through the same focus event a real window would send. The null record means
  // no raw record is wanted; the key state is still updated.
  static void DropKeys() {
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    TranslateSdlEvent(lost, nullptr);
  }
};

// The two columns are separate numberings: 44 is Print Screen as a virtual key but Z as a
// DirectInput key. Right Shift and right Ctrl give the side-neutral virtual keys 0x10 and 0x11,
// while their DirectInput codes keep the side. A key in neither table gives 0 in both.
TEST(InputKeyTables, MapTheKeysTheGameReads) {
  struct Row {
    SDL_Scancode scancode;
    uint16_t virtualKey;
    uint8_t directInput;
  } rows[] = {
      {SDL_SCANCODE_PRINTSCREEN, 44, 183}, {SDL_SCANCODE_UP, 0x26, 200}, {SDL_SCANCODE_RSHIFT, 0x10, 54},
      {SDL_SCANCODE_Z, 'Z', 44},           {SDL_SCANCODE_0, '0', 11},    {SDL_SCANCODE_KP_8, 0x68, 72},
      {SDL_SCANCODE_RCTRL, 0x11, 157},     {SDL_SCANCODE_UNKNOWN, 0, 0}, {SDL_SCANCODE_AUDIOPLAY, 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ScancodeToVirtualKey(r.scancode), r.virtualKey) << r.scancode;
    EXPECT_EQ(ScancodeToDirectInputKey(r.scancode), r.directInput) << r.scancode;
  }
}

// The state is indexed by DirectInput code, 200 for Up and 203 for Left, and 0x80 marks a key that
// is down.
TEST_F(InputLayerTest, KeyboardStateFollowsEventsAndIsDroppedWithTheFocus) {
  uint8_t state[256];
  TranslateSdlEvent(KeyEvent(SDL_SCANCODE_UP, true), nullptr);
  ReadKeyboardState(state);
  EXPECT_EQ(state[200], 0x80);
  TranslateSdlEvent(KeyEvent(SDL_SCANCODE_UP, false), nullptr);
  ReadKeyboardState(state);
  EXPECT_EQ(state[200], 0);

  TranslateSdlEvent(KeyEvent(SDL_SCANCODE_LEFT, true), nullptr);
  // No key-up for Left is sent, so the focus event alone has to clear it.
  DropKeys();
  ReadKeyboardState(state);
  EXPECT_EQ(state[203], 0) << "a key held while the window lost the focus stays down";
}

// The result of TranslateSdlEvent tells whether a record was filled in. That depends on the
// classes registered at that moment, so the same key press is refused first and accepted after the
// registration.
TEST_F(InputLayerTest, OnlyRegisteredClassesBecomeRawRecords) {
  RawInputEvent record{};
  EXPECT_FALSE(TranslateSdlEvent(KeyEvent(SDL_SCANCODE_PRINTSCREEN, true), &record));

  const RawDeviceClass keyboard{kUsagePageGenericDesktop, kUsageKeyboard, 0};
  ASSERT_TRUE(RegisterRawInputDevices(&keyboard, 1));
  ASSERT_TRUE(TranslateSdlEvent(KeyEvent(SDL_SCANCODE_PRINTSCREEN, true), &record));
  EXPECT_EQ(record.type, kRawKeyboard);
  EXPECT_EQ(record.vkey, 44);
  EXPECT_EQ(record.flags, 0);
  ASSERT_TRUE(TranslateSdlEvent(KeyEvent(SDL_SCANCODE_PRINTSCREEN, false), &record));
  EXPECT_EQ(record.flags, kRawKeyBreak);

  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  EXPECT_FALSE(TranslateSdlEvent(motion, &record)) << "mice are not registered";

  const RawDeviceClass unknown{kUsagePageGenericDesktop, 99, 0};
  EXPECT_FALSE(RegisterRawInputDevices(&unknown, 1));
  // The usage is the mouse's but the page is not. A check of the usage alone would accept it, and
  // the motion below would then become a record.
  const RawDeviceClass otherPage{12, kUsageMouse, 0};
  EXPECT_FALSE(RegisterRawInputDevices(&otherPage, 1));
  EXPECT_FALSE(TranslateSdlEvent(motion, &record)) << "a refused registration registers nothing";
}

// The list starts with the keyboard and the mouse, and the pads follow in the order they were
// plugged in.
TEST_F(InputLayerTest, DeviceListNamesPadsByVendorProductAndFamily) {
  testsupport::VirtualPad xbox(0x045E, 0x028E, "Pad X");
  testsupport::VirtualPad other(0x1234, 0x5678, "Pad O");
  ASSERT_TRUE(xbox.Plugged() && other.Plugged());

  RawDeviceInfo list[8];
  const uint32_t n = GetRawInputDeviceList(list, 8);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(list[0].type, kRawKeyboard);
  EXPECT_EQ(list[1].type, kRawMouse);
  EXPECT_EQ(list[2].type, kRawHid);
  // "IG_" in a device name is how Windows programs tell XInput pads from others, so the first pad
  // must carry it and the second must not.
  EXPECT_NE(std::strstr(list[2].name, "VID_045E&PID_028E&IG_"), nullptr) << list[2].name;
  EXPECT_EQ(list[3].vendorId, 0x1234);
  EXPECT_EQ(list[3].productId, 0x5678);
  EXPECT_EQ(std::strstr(list[3].name, "IG_"), nullptr) << list[3].name;

  // With room for one entry only one is written, yet 4 is returned. A caller can thus ask with a
  // null list and 0 first and size its buffer from the answer.
  EXPECT_EQ(GetRawInputDeviceList(list, 1), 4u) << "the count is the whole list";
  EXPECT_EQ(list[0].type, kRawKeyboard);
  EXPECT_EQ(GetRawInputDeviceList(nullptr, 0), 4u);

  EXPECT_EQ(JoystickCount(), 2u);
  JoystickCaps caps{};
  // Joystick numbers count pads alone: joystick 1 is entry 3 of the list above, and 2, equal to
  // the count, is out of range.
  ASSERT_TRUE(GetJoystickCaps(1, &caps));
  EXPECT_EQ(caps.manufacturerId, 0x1234);
  EXPECT_STREQ(caps.name, "Pad O");
  EXPECT_FALSE(GetJoystickCaps(2, &caps));
}

// The second pad has the same vendor and product as the first and still needs a new handle, so a
// handle kept from before the unplugging cannot come to mean another device.
TEST_F(InputLayerTest, HandlesOfVanishedPadsAreNeverReused) {
  RawDeviceInfo list[4];
  RawDeviceHandle first = 0;
  {
    testsupport::VirtualPad pad(0x1234, 0x5678);
    ASSERT_EQ(GetRawInputDeviceList(list, 4), 3u);
    first = list[2].handle;
  }
  ASSERT_EQ(GetRawInputDeviceList(list, 4), 2u);
  testsupport::VirtualPad again(0x1234, 0x5678);
  ASSERT_EQ(GetRawInputDeviceList(list, 4), 3u);
  EXPECT_NE(list[2].handle, first);
}

TEST_F(InputLayerTest, PadReadsAxesHatAndButtons) {
  testsupport::VirtualPad device(0x1234, 0x5678);
  Pad pad;
  ASSERT_TRUE(pad.Open(0));
  EXPECT_EQ(pad.Info().vendorId, 0x1234);
  EXPECT_FALSE(Pad().Open(1)) << "no second pad";

  device.SetAxis(0, 32767);
  device.SetAxis(1, -32768);
  device.SetAxis(2, 16384);
  device.SetHat(0, SDL_HAT_LEFTUP);
  device.SetButton(3, true);
  ASSERT_TRUE(pad.Poll());
  JoyState s;
  ASSERT_EQ(pad.Read(&s), PadRead::kOk);
  // Axes are scaled to -1000..1000, and both ends are reached although SDL's range is uneven
  // (-32768 to 32767). Half way, 16384 * 1000 / 32767 comes to 500.
  EXPECT_EQ(s.x, 1000);
  EXPECT_EQ(s.y, -1000);
  EXPECT_EQ(s.z, 500);
  // Hundredths of a degree clockwise from up: left-up is 315 degrees, so 31500. A hat the test
  // never moved reads as centred, not as 0, which would mean up.
  EXPECT_EQ(s.pov[0], 31500u);
  EXPECT_EQ(s.pov[1], kPovCentred);
  EXPECT_EQ(s.buttons[3], 0x80);
  EXPECT_EQ(s.buttons[2], 0);

  device.SetHat(0, SDL_HAT_CENTERED);
  pad.Poll();
  pad.Read(&s);
  EXPECT_EQ(s.pov[0], kPovCentred);
}

TEST_F(InputLayerTest, APulledPadReadsLostAndIsTakenAgainWhenItReturns) {
  Pad pad;
  {
    testsupport::VirtualPad device(0x1234, 0x5678, "Same pad");
    ASSERT_TRUE(pad.Open(0));
    device.SetButton(0, true);
  }
  EXPECT_FALSE(pad.Poll());
  EXPECT_FALSE(pad.Acquire());
  JoyState s;
  EXPECT_EQ(pad.Read(&s), PadRead::kInputLost);
  // Button 0 was down when the pad was pulled; a lost pad must not keep it pressed.
  EXPECT_EQ(s.buttons[0], 0);

  testsupport::VirtualPad back(0x1234, 0x5678, "Same pad");
  // The same Pad object takes the returned device by Acquire alone, with no second Open.
  EXPECT_TRUE(pad.Acquire());
  EXPECT_TRUE(pad.Poll());
  back.SetButton(1, true);
  EXPECT_EQ(pad.Read(&s), PadRead::kOk);
  EXPECT_EQ(s.buttons[1], 0x80);
}

TEST_F(InputLayerTest, PadEventsOfRegisteredPadsCarryTheirHandle) {
  const RawDeviceClass pads{kUsagePageGenericDesktop, kUsageGamePad, 0};
  ASSERT_TRUE(RegisterRawInputDevices(&pads, 1));
  // Drops what earlier pads left in the queue. It must come before the new pad is made, or that
  // pad's own arrival event would be lost and the loop below would never press again.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  testsupport::VirtualPad device(0x1234, 0x5678);
  device.SetButton(2, true);

  RawDeviceInfo list[4];
  ASSERT_EQ(GetRawInputDeviceList(list, 4), 3u);
  bool sawButton = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    RawInputEvent record{};
    if (TranslateSdlEvent(e, &record) && record.type == kRawHid) {
      EXPECT_EQ(record.device, list[2].handle);
      sawButton = true;
    }
    // The pad was opened when its arrival passed by: press again to see an event.
    if (e.type == SDL_JOYDEVICEADDED) {
      device.SetButton(2, false);
      device.SetButton(2, true);
    }
  }
  // The handle is compared only inside the loop, so without this a run with no pad record at all
  // would pass.
  EXPECT_TRUE(sawButton);
}

}  // namespace
}  // namespace plat::input
