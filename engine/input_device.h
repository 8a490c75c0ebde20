// Input devices: each turns one physical source of switches into a snapshot that
// the key controllers query by device code once per frame.
//   - QBKtoIO_CInputPad: one player's switches on the cabinet I/O board, read through
//     the CabinetIo facade; the only device the game registers.
//   - QBDX_CInputKeyBoard and QBDX_CInputPad: the PC keyboard and a PC game pad
//     (platform/input); complete, but the game never registers them.
// The input device table owns every device; a device's index in it is its identity
// for the key controllers. The input task polls the table at the start of each frame.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/task_list.h"
#include "platform/input/input.h"

// ---------------------------------------------------------------------------------
// Device interface
// ---------------------------------------------------------------------------------

class QB_CInput {
 public:
  QB_CInput() = default;
  virtual ~QB_CInput() = default;
  QB_CInput(const QB_CInput&) = delete;
  QB_CInput& operator=(const QB_CInput&) = delete;

  // Releases the device.
  virtual void Close() {}
  // Refreshes the snapshot.
  virtual int Poll() = 0;
  // The state of one device code in the snapshot.
  virtual bool IsDown(int32_t code) const = 0;
  virtual bool IsConnected() const { return true; }
  // Two capability queries by kind; kind 6 answers in the DirectInput classes.
  virtual int32_t QueryKind(int32_t /*kind*/) const { return 0; }
  virtual int32_t QueryKindCount(int32_t /*kind*/) const { return 0; }
};

class QB_CInputFactory {
 public:
  virtual ~QB_CInputFactory() = default;
  virtual QB_CInput* Create() const = 0;
};

// ---------------------------------------------------------------------------------
// Input device table
// ---------------------------------------------------------------------------------

class InputDeviceTable {
 public:
  ~InputDeviceTable() { Clear(); }

  // Empties the table, then reserves n slots.
  int Allocate(uint32_t n);
  // Creates a device with the factory and appends it; false (nothing created) when
  // either pointer is null or the table is full.
  bool Add(const QB_CInputFactory* factory, int32_t* outIndex);
  // The device at index, or null when there is none.
  QB_CInput* Get(int32_t index) const;
  // Polls every device, the last added first.
  int PollAll();
  // Deletes every device, the last added first; capacity and count 0.
  int Clear();

  uint32_t Capacity() const { return capacity_; }
  uint32_t Count() const { return count_; }

 private:
  std::unique_ptr<std::unique_ptr<QB_CInput>[]> items_;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
};

InputDeviceTable& GetInputDeviceTable();

// ---------------------------------------------------------------------------------
// I/O-board pad codes (the pad itself is cabinet/input_pad_ktoio.h)
// ---------------------------------------------------------------------------------

// Device codes of the I/O-board pad: 0 start, 1 service, 2 up, 3 down, 4 left,
// 5 right, 6..13 push buttons 1..8 (the player's bits, most significant first), then
// 14..17 the unit's system byte (14 the test switch). 18 and above are never down.
enum : int32_t {
  kPadCodeStart = 0,
  kPadCodeService = 1,
  kPadCodeUp = 2,
  kPadCodeDown = 3,
  kPadCodeLeft = 4,
  kPadCodeRight = 5,
  kPadCodePush1 = 6,
  kPadCodeTest = 14,
  kPadCodeCount = 18,
};

// ---------------------------------------------------------------------------------
// PC keyboard and pad
// ---------------------------------------------------------------------------------

// The DirectInput object the PC devices open on. The game never manages to create
// it (its application object has no module instance), so no PC device opens there.
class DirectInputHolder {
 public:
  bool Create(void* instance, void* window);
  void Release() { created_ = false; }
  bool IsCreated() const { return created_; }

  void* instance = nullptr;
  void* window = nullptr;

 private:
  bool created_ = false;
};
DirectInputHolder& GetDirectInput();

class QBDX_CInputKeyBoard : public QB_CInput {
 public:
  // Takes the system keyboard; false when the DirectInput object does not exist.
  bool Open();
  void Close() override { open_ = false; }
  int Poll() override;
  // Bit 7 of the key's state byte; `code` is a DirectInput key code.
  bool IsDown(int32_t code) const override;
  int32_t QueryKind(int32_t kind) const override { return kind == 6 ? 1 : 0; }
  int32_t QueryKindCount(int32_t kind) const override { return kind == 6 ? 1 : 0; }

  uint8_t keyState[256] = {};

 private:
  bool open_ = false;
};

// Direction bits of QBDX_CInputPad::directions: the hat and left stick in bits 0..3,
// the right stick in bits 4..7.
enum : uint32_t {
  kDirUp = 1,
  kDirRight = 2,
  kDirDown = 4,
  kDirLeft = 8,
  kDirRightStickUp = 16,
  kDirRightStickRight = 32,
  kDirRightStickDown = 64,
  kDirRightStickLeft = 128,
};

class QBDX_CInputPad : public QB_CInput {
 public:
  // Opens the index-th attached pad (0-based); false without the DirectInput object
  // or when no such pad is attached.
  bool Open(int32_t index);
  void Close() override { pad_.Close(); }
  int Poll() override;
  // Codes below 32 are logical buttons; 32..35 up, right, down, left (any code of 32
  // or more reads bit code mod 32 of the directions).
  bool IsDown(int32_t code) const override;
  int32_t QueryKind(int32_t kind) const override { return kind == 6 ? 1 : 0; }
  int32_t QueryKindCount(int32_t kind) const override { return kind == 6 ? 2 : 0; }

  int32_t targetIndex = 0;
  uint32_t buttons = 0;     // logical buttons 0..11
  uint32_t directions = 0;  // kDir* bits
  int32_t axes[4] = {};     // left x, left y, right x, right y, as read
  // Raw bit of each direction and button: [0] up, [1] left, [2] right, [3] down,
  // [4..15] logical buttons 0..11; [16..19] the axes of left y, left x, right y,
  // right x (0 X, 1 Y, 2 Z, 3 RX, 4 RY, 5 RZ). A negative entry selects nothing.
  int8_t layout[20] = {};

 private:
  plat::input::Pad pad_;
};

// The pad's raw mask (buttons 0..15, the hat in bits 16..19, each axis digitised at
// ±600 in bits 20..31), and the stick quantiser; exposed for their tests.
uint32_t BuildPadRawMask(const plat::input::JoyState& state);
uint32_t QuantiseStick(float x, float y, uint32_t up, uint32_t left, uint32_t right, uint32_t down);

// ---------------------------------------------------------------------------------
// Factories and the input task
// ---------------------------------------------------------------------------------

class QBDX_CInputKeyBoardFactory : public QB_CInputFactory {
 public:
  QB_CInput* Create() const override { return new QBDX_CInputKeyBoard; }
};
class QBDX_CInputPadFactory : public QB_CInputFactory {
 public:
  QB_CInput* Create() const override { return new QBDX_CInputPad; }
};

// Polls every device of the input device table at the start of the frame
// (priority kPriorityInputTask).
class GAME_InputTask : public QB_TaskNode {
 public:
  int32_t Execute() override;
};
class GAME_InputTaskFactory : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAME_InputTask; }
};
