// The input device table, the PC keyboard and pad devices, and the input task.
// (The I/O-board pad, which reads the cabinet facade, lives beside it: cabinet/input_pad_ktoio.cpp.)
// Main thread only.

#include "engine/input_device.h"

#include <algorithm>

// =================================================================================
// Input device table
// =================================================================================

InputDeviceTable& GetInputDeviceTable() {
  static InputDeviceTable table;
  return table;
}

int InputDeviceTable::Allocate(uint32_t n) {
  Clear();
  items_ = std::make_unique<std::unique_ptr<QB_CInput>[]>(n);
  capacity_ = n;
  return 1;
}

bool InputDeviceTable::Add(const QB_CInputFactory* factory, int32_t* outIndex) {
  if (!factory || !outIndex || count_ >= capacity_) return false;
  items_[count_].reset(factory->Create());
  *outIndex = static_cast<int32_t>(count_);
  ++count_;
  return true;
}

QB_CInput* InputDeviceTable::Get(int32_t index) const {
  if (index < 0 || static_cast<uint32_t>(index) >= count_) return nullptr;
  return items_[index].get();
}

int InputDeviceTable::PollAll() {
  for (uint32_t i = count_; i-- > 0;)
    if (items_[i]) items_[i]->Poll();
  return 1;
}

int InputDeviceTable::Clear() {
  for (uint32_t i = count_; i-- > 0;) items_[i].reset();
  items_.reset();
  capacity_ = 0;
  count_ = 0;
  return 1;
}

int32_t GAME_InputTask::Execute() {
  GetInputDeviceTable().PollAll();
  return 0;
}

// =================================================================================
// DirectInput holder
// =================================================================================

DirectInputHolder& GetDirectInput() {
  static DirectInputHolder holder;
  return holder;
}

bool DirectInputHolder::Create(void* moduleInstance, void* ownerWindow) {
  instance = moduleInstance;
  window = ownerWindow;
  // The system object is made for a module: without its instance handle there is
  // nothing to create (the game's application object never has one).
  created_ = instance != nullptr && plat::input::Init();
  return created_;
}

// =================================================================================
// PC keyboard
// =================================================================================

bool QBDX_CInputKeyBoard::Open() {
  open_ = GetDirectInput().IsCreated();
  return open_;
}

int QBDX_CInputKeyBoard::Poll() {
  // The layer clears its state while the window lacks the focus, as a foreground
  // device would read then.
  if (open_) plat::input::ReadKeyboardState(keyState);
  return 1;
}

bool QBDX_CInputKeyBoard::IsDown(int32_t code) const { return code >= 0 && code < 256 && (keyState[code] & 0x80) != 0; }

// =================================================================================
// PC pad
// =================================================================================

namespace {

// The hat to the four directions, buttons 0..11 unchanged, the left stick on X
// and Y, no right stick.
constexpr int8_t kDefaultPadLayout[20] = {16, 17, 18, 19, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 0, -1, -1};

enum : uint32_t { kRawUp = 1u << 16, kRawLeft = 1u << 17, kRawRight = 1u << 18, kRawDown = 1u << 19 };

// The raw direction bits of the eight hat positions (45 degrees apart from up).
constexpr uint32_t kHatDirections[8] = {
    kRawUp,   kRawUp | kRawRight,  kRawRight, kRawRight | kRawDown,
    kRawDown, kRawDown | kRawLeft, kRawLeft,  kRawLeft | kRawUp,
};

// Below -600 the first bit, above 600 the second.
uint32_t DigitiseAxis(int32_t value, int lowBit) {
  if (value < -600) return 1u << lowBit;
  if (value > 600) return 1u << (lowBit + 1);
  return 0;
}

int32_t SelectAxis(const plat::input::JoyState& s, int8_t which) {
  switch (which) {
    case 0: return s.x;
    case 1: return s.y;
    case 2: return s.z;
    case 3: return s.rx;
    case 4: return s.ry;
    case 5: return s.rz;
    default: return 0;
  }
}

uint32_t RawBit(uint32_t raw, int8_t which) { return which >= 0 && which < 32 && (raw & (1u << which)) != 0; }

}  // namespace

uint32_t BuildPadRawMask(const plat::input::JoyState& s) {
  uint32_t raw = 0;
  for (int i = 0; i < 16; ++i)
    if (s.buttons[i] & 0x80) raw |= 1u << i;
  if ((s.pov[0] & 0xFFFF) != 0xFFFF) {
    const uint32_t index = s.pov[0] / 4500;
    if (index < 8) raw |= kHatDirections[index];
  }
  raw |= DigitiseAxis(s.x, 20) | DigitiseAxis(s.y, 22) | DigitiseAxis(s.z, 24) | DigitiseAxis(s.rx, 26) |
         DigitiseAxis(s.ry, 28) | DigitiseAxis(s.rz, 30);
  return raw;
}

// Inside the radius 0.6 nothing; otherwise one of eight sectors, the diagonals
// starting where the minor axis exceeds tan(22.5°) = 0.3826 of the major one.
// y grows downwards.
uint32_t QuantiseStick(float x, float y, uint32_t up, uint32_t left, uint32_t right, uint32_t down) {
  constexpr float kTan22_5 = 0.3826f;
  if (x * x + y * y <= 0.36f) return 0;
  if (x * x <= y * y) {
    const float r = x / y;
    if (r >= -kTan22_5 && r <= kTan22_5) return y > 0 ? down : up;
    if (r < -kTan22_5) return y > 0 ? (left | down) : (up | right);
    return y > 0 ? (right | down) : (up | left);
  }
  const float r = y / x;
  if (r >= -kTan22_5 && r <= kTan22_5) return x > 0 ? right : left;
  if (r < -kTan22_5) return x <= 0 ? (left | down) : (up | right);
  return x > 0 ? (right | down) : (up | left);
}

bool QBDX_CInputPad::Open(int32_t index) {
  targetIndex = index;
  if (!GetDirectInput().IsCreated()) return false;
  if (!pad_.Open(index)) return false;
  std::copy(std::begin(kDefaultPadLayout), std::end(kDefaultPadLayout), layout);
  return true;
}

int QBDX_CInputPad::Poll() {
  if (!pad_.IsOpen()) return 0;
  // Cleared before the device is asked, so that a pad pulled out while a button was
  // held does not leave that button down.
  buttons = 0;
  directions = 0;
  std::fill(std::begin(axes), std::end(axes), 0);
  if (!pad_.Poll()) {
    pad_.Acquire();
    return 0;
  }
  plat::input::JoyState state;
  if (pad_.Read(&state) != plat::input::PadRead::kOk) {
    pad_.Acquire();
    return 1;
  }
  const uint32_t raw = BuildPadRawMask(state);
  axes[0] = SelectAxis(state, layout[17]);
  axes[1] = SelectAxis(state, layout[16]);
  axes[2] = SelectAxis(state, layout[19]);
  axes[3] = SelectAxis(state, layout[18]);
  directions |= QuantiseStick(axes[2] / 1000.0f, axes[3] / 1000.0f, kDirRightStickUp, kDirRightStickLeft,
                              kDirRightStickRight, kDirRightStickDown);
  directions |= QuantiseStick(axes[0] / 1000.0f, axes[1] / 1000.0f, kDirUp, kDirLeft, kDirRight, kDirDown);
  directions |= RawBit(raw, layout[0]) * kDirUp | RawBit(raw, layout[2]) * kDirRight |
                RawBit(raw, layout[3]) * kDirDown | RawBit(raw, layout[1]) * kDirLeft;
  for (int k = 0; k < 12; ++k)
    if (RawBit(raw, layout[4 + k])) buttons |= 1u << k;
  return 1;
}

bool QBDX_CInputPad::IsDown(int32_t code) const {
  if (code < 0) return false;
  if (code < 32) return (buttons >> code) & 1;
  return (directions >> (code % 32)) & 1;
}
