// Input devices: the device table, the input task, and the PC keyboard and pad
// (the pad's raw mask and stick quantiser, and the pad over a virtual SDL pad).

#include "engine/input_device.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/input/sdl_input.h"
#include "tests/engine/input_fakes.h"
#include "tests/platform/virtual_pad.h"

namespace {

using plat::input::JoyState;

// ---------------------------------------------------------------------------------
// Device table and input task
// ---------------------------------------------------------------------------------

std::vector<int>* g_Log = nullptr;

// Logs its id when polled and the negated id when destroyed, so a single list shows the order of
// both. g_Log must point to a live vector until the last device is deleted.
class LoggingDevice : public QB_CInput {
 public:
  explicit LoggingDevice(int id) : id_(id) {}
  ~LoggingDevice() override { g_Log->push_back(-id_); }
  int Poll() override {
    g_Log->push_back(id_);
    return 1;
  }
  bool IsDown(int32_t) const override { return false; }

 private:
  int id_;
};

class LoggingFactory : public QB_CInputFactory {
 public:
  // Ids start at 1 because the count is raised first; an id of 0 would look the same polled and
  // deleted. The count is mutable because Create is const.
  QB_CInput* Create() const override { return new LoggingDevice(++made); }
  mutable int made = 0;
};

TEST(InputDeviceTable, PollsAndDeletesTheLastAddedFirst) {
  std::vector<int> log;
  g_Log = &log;
  InputDeviceTable& table = GetInputDeviceTable();
  LoggingFactory factory;
  table.Allocate(2);
  int32_t index = -1;
  ASSERT_TRUE(table.Add(&factory, &index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(table.Add(&factory, &index));
  EXPECT_EQ(index, 1);
  // The table must refuse before it asks the factory, otherwise a device would be created with no
  // slot to own it. The count of 2 below confirms this.
  EXPECT_FALSE(table.Add(&factory, &index)) << "full";
  EXPECT_EQ(factory.made, 2) << "a full table creates nothing";
  EXPECT_FALSE(table.Add(nullptr, &index));
  EXPECT_FALSE(table.Add(&factory, nullptr));
  EXPECT_EQ(table.Get(2), nullptr);
  EXPECT_EQ(table.Get(-1), nullptr);

  GAME_InputTask task;
  EXPECT_EQ(task.Execute(), 0);
  table.Clear();
  // The task polls device 2 and then 1, and Clear deletes them in the same order, giving 2, 1, -2,
  // -1.
  EXPECT_EQ(log, (std::vector<int>{2, 1, -2, -1}));
  EXPECT_EQ(table.Capacity(), 0u);
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Get(0), nullptr);
  // The log is a local vector, so the global pointer must not outlive it. The table was cleared
  // above, while the destructors could still write to it.
  g_Log = nullptr;
}

// ---------------------------------------------------------------------------------
// PC pad: raw mask and stick quantiser
// ---------------------------------------------------------------------------------

JoyState Centred() {
  // Zeroing is not enough for a neutral state, since a hat value of 0 means up; each hat needs the
  // centred value.
  JoyState s{};
  for (uint32_t& pov : s.pov) pov = plat::input::kPovCentred;
  return s;
}

// Buttons take bits 0 to 15, the hat 16 to 19 (up, left, right, down) and the axes bits from 20
// up. Hat angles are in hundredths of a degree, so 22500 is 225 degrees, down and left. An axis
// must go beyond 600 either way: -601 sets a bit, -600 does not.
TEST(PadRawMask, HatAxesAndButtons) {
  struct Row {
    const char* what;
    uint32_t pov;
    int32_t x, y, rz;
    uint32_t expected;
  } rows[] = {
      {"centred", 0xFFFFFFFF, 0, 0, 0, 0},
      {"centred in the low 16 bits", 0x0001FFFF, 0, 0, 0, 0},
      {"up", 0, 0, 0, 0, 1u << 16},
      {"up and right", 4500, 0, 0, 0, (1u << 16) | (1u << 18)},
      {"down and left", 22500, 0, 0, 0, (1u << 19) | (1u << 17)},
      {"left and up", 31500, 0, 0, 0, (1u << 17) | (1u << 16)},
      {"past the last sector", 36000, 0, 0, 0, 0},
      {"x low, y high", 0xFFFFFFFF, -601, 601, 0, (1u << 20) | (1u << 23)},
      {"at the thresholds", 0xFFFFFFFF, -600, 600, 0, 0},
      {"rz high", 0xFFFFFFFF, 0, 0, 1000, 1u << 31},
  };
  for (const Row& r : rows) {
    JoyState s = Centred();
    s.pov[0] = r.pov;
    s.x = r.x;
    s.y = r.y;
    s.rz = r.rz;
    EXPECT_EQ(BuildPadRawMask(s), r.expected) << r.what;
  }
  // Buttons 0 and 15 alone count here, giving bits 0x0001 and 0x8000, together 0x8001.
  JoyState s = Centred();
  s.buttons[0] = s.buttons[15] = 0x80;
  s.buttons[16] = 0x80;  // beyond the 16 buttons of the mask
  s.buttons[1] = 0x7F;   // bit 7 clear: up
  EXPECT_EQ(BuildPadRawMask(s), 0x8001u);
}

// The stick must lie outside the radius, not on it. The smaller axis then adds its direction if it
// is a large enough share of the larger: a ratio of 0.3 gives one direction, 0.4 gives two.
TEST(StickQuantiser, DeadZoneAndEightSectors) {
  constexpr uint32_t U = 1, L = 8, R = 2, D = 4;
  struct Row {
    float x, y;
    uint32_t expected;
  } rows[] = {
      {0.3f, 0.3f, 0},  // inside the radius 0.6
      {0.6f, 0.0f, 0},  // on the radius
      {0.0f, -0.61f, U},     {0.0f, 0.61f, D},
      {-0.61f, 0.0f, L},     {0.5f, 0.15f, 0},  // x² + y² = 0.2725: still inside
      {1.0f, 0.3f, R},                          // ratio 0.3: right only
      {1.0f, 0.4f, R | D},                      // ratio 0.4: right and down (y grows downwards)
      {1.0f, -0.4f, U | R},  {-1.0f, 0.4f, L | D},
      {-1.0f, -0.4f, U | L}, {0.2f, 0.7f, D},  // vertical dominates, ratio 0.29: down alone
      {0.4f, 0.7f, R | D},                     // ratio 0.57
      {-0.4f, -0.7f, U | L},
  };
  // The bits are passed in the order up, left, right, down, which is not their numeric order;
  // swapping L and R would mirror the result.
  for (const Row& r : rows) EXPECT_EQ(QuantiseStick(r.x, r.y, U, L, R, D), r.expected) << r.x << ", " << r.y;
  // The caller chooses the bits. The length is about 0.73 and the ratio about 0.29, so up alone is
  // set, here as 16.
  EXPECT_EQ(QuantiseStick(0.2f, -0.7f, 16, 128, 32, 64), 16u) << "the right stick's bits";
}

// ---------------------------------------------------------------------------------
// PC devices over the input layer
// ---------------------------------------------------------------------------------

class PcDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Create needs a non-null instance, and the address of any object will do for that.
    static int instance;
    ASSERT_TRUE(GetDirectInput().Create(&instance, nullptr));
  }
  void TearDown() override { GetDirectInput().Release(); }
};

TEST(DirectInputHolder, WithoutAModuleInstanceNothingOpens) {
  EXPECT_FALSE(GetDirectInput().Create(nullptr, nullptr));
  // A pad is attached on purpose, so that Open fails for want of the input layer and not for want
  // of a device.
  testsupport::VirtualPad device(0x1234, 0x5678);
  QBDX_CInputPad pad;
  EXPECT_FALSE(pad.Open(0));
  QBDX_CInputKeyBoard keyboard;
  EXPECT_FALSE(keyboard.Open());
  // A keyboard that never opened still reports a successful poll and simply has no key down.
  EXPECT_EQ(keyboard.Poll(), 1);
  EXPECT_FALSE(keyboard.IsDown(200));
}

TEST_F(PcDeviceTest, KeyboardReadsDirectInputCodes) {
  QBDX_CInputKeyBoard keyboard;
  ASSERT_TRUE(keyboard.Open());
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_RSHIFT;
  plat::input::TranslateSdlEvent(e, nullptr);
  keyboard.Poll();
  // 54 is the DirectInput code of the right shift and 42 that of the left, so this catches an SDL
  // scancode passed through untranslated or the two shifts mixed up.
  EXPECT_TRUE(keyboard.IsDown(54));
  EXPECT_FALSE(keyboard.IsDown(42));
  // Codes run from 0 to 255; one outside that range reads as up.
  EXPECT_FALSE(keyboard.IsDown(-1));
  EXPECT_FALSE(keyboard.IsDown(256));
  e.type = SDL_KEYUP;
  plat::input::TranslateSdlEvent(e, nullptr);
  keyboard.Poll();
  EXPECT_FALSE(keyboard.IsDown(54));
  EXPECT_EQ(keyboard.QueryKind(6), 1);
  EXPECT_EQ(keyboard.QueryKindCount(6), 1);
}

TEST_F(PcDeviceTest, PadTurnsHatStickAndButtonsIntoCodes) {
  testsupport::VirtualPad device(0x1234, 0x5678);
  QBDX_CInputPad pad;
  ASSERT_TRUE(pad.Open(0));
  EXPECT_EQ(pad.QueryKindCount(6), 2);

  device.SetHat(0, SDL_HAT_LEFTUP);
  device.SetButton(0, true);
  device.SetButton(13, true);  // beyond the 12 logical buttons of the layout
  ASSERT_EQ(pad.Poll(), 1);
  // A diagonal hat gives two codes at once, 32 for up and 35 for left.
  EXPECT_TRUE(pad.IsDown(32)) << "up";
  EXPECT_TRUE(pad.IsDown(35)) << "left";
  EXPECT_FALSE(pad.IsDown(33));
  EXPECT_TRUE(pad.IsDown(0));
  EXPECT_EQ(pad.buttons, 1u);

  // The hat and button are let go first, so that the directions read below come from the stick
  // alone.
  device.SetHat(0, SDL_HAT_CENTERED);
  device.SetButton(0, false);
  device.SetAxis(0, 32767);  // x 1.0
  device.SetAxis(1, 9830);   // y 0.3: right only
  pad.Poll();
  EXPECT_EQ(pad.directions, kDirRight);
  device.SetAxis(1, 13107);  // y 0.4: right and down
  pad.Poll();
  EXPECT_EQ(pad.directions, kDirRight | kDirDown);
  // Axes are scaled to 1000 at full deflection: 13107 / 32767 is 0.4, which gives 400.
  EXPECT_EQ(pad.axes[0], 1000);
  EXPECT_EQ(pad.axes[1], 400);
  EXPECT_EQ(pad.axes[2], 0) << "no right stick in the layout";
  device.SetAxis(3, 32767);  // RX: not in the layout
  pad.Poll();
  EXPECT_EQ(pad.directions, kDirRight | kDirDown);
}

TEST_F(PcDeviceTest, APulledPadLetsGoOfItsButtons) {
  // Held by pointer so that the pad can be unplugged in the middle of the test.
  auto device = std::make_unique<testsupport::VirtualPad>(0x1234, 0x5678);
  QBDX_CInputPad pad;
  ASSERT_TRUE(pad.Open(0));
  device->SetButton(2, true);
  device->SetHat(0, SDL_HAT_DOWN);
  pad.Poll();
  // Confirms that the button was down, without which the checks after the unplugging would prove
  // nothing.
  ASSERT_TRUE(pad.IsDown(2));
  device.reset();
  // A failed poll clears both the buttons and the hat's code, so nothing stays held after the pad
  // is gone.
  EXPECT_EQ(pad.Poll(), 0);
  EXPECT_FALSE(pad.IsDown(2));
  EXPECT_FALSE(pad.IsDown(34));
  EXPECT_EQ(pad.Poll(), 0) << "still gone";
}

}  // namespace
