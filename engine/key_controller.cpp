// Key controllers: the per-frame update with its history ring, and the default
// maps of the battle and system controllers. Main thread only.

#include "engine/key_controller.h"

#include <algorithm>

#include "engine/input_device.h"

namespace {

constexpr int32_t kUnmapped = -1;

// Device codes per logical button, kBattleKeyCount entries each.
constexpr int32_t kJvsBattleMap[kBattleKeyCount] = {
    2,  5,  3,  4,                                   // up, right, down, left
    -1, -1, -1, -1, -1, -1, -1, -1, 6, 7, 8, 9, 10,  // buttons 1..5 on push 1..5
    11, 12, 13,                                      // buttons 6..8 on push 6..8
    13, 13,                                          // push 8 again
    15,                                              // the second system switch
    14,                                              // test
    0,  1,                                           // start, service
};
constexpr int32_t kPadBattleMap[kBattleKeyCount] = {
    32, 33, 34, 35, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 8, 9,
};
// DirectInput key codes.
constexpr int32_t kKeyboardBattleMaps[2][kBattleKeyCount] = {
    {200, 205, 208, 203,                                       // cursor up, right, down, left
     -1,  -1,  -1,  -1,  -1, -1, -1, -1, 52, 39, 146, 27, 43,  // period, semicolon, colon, right bracket, backslash
     11,  11,  11,  11,  11, 11, 11,                           // the 0 key
     54,  157},                                                // right shift, right control
    {22, 37, 50, 35,                                           // U, K, M, H
     -1, -1, -1, -1, -1, -1, -1, -1, 44, 30, 31, 32, 46,       // Z, A, S, D, C
     4,  4,  4,  4,  4,  4,  4,                                // the 3 key
     42, 29},                                                  // left shift, left control
};
constexpr int32_t kKeyboardSystemMap[kSystemKeyCount] = {
    200, 205, 208, 203,         // cursor up, right, down, left
    28,  1,                     // return, escape
    44,  45,                    // Z, X
    72,  77,  80,  75,  76,     // numeric 8, 6, 2, 4, 5
    82,  78,  74,               // numeric 0, plus, minus
    82,  79,  80,               // numeric 0, 1, 2
    201, 209,                   // page up, page down
    55,  181,                   // numeric multiply, divide
    2,   3,   4,   5,   6,  7,  // the keys 1 to 6
};

bool ApplyMap(GAME_KeyControler& controller, const int32_t* codes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) controller.SetMap(i, codes[i]);
  return true;
}

}  // namespace

// =================================================================================
// GAME_KeyControler
// =================================================================================

GAME_KeyControler::~GAME_KeyControler() { FreeHistory(); }

void GAME_KeyControler::FreeHistory() {
  while (QB_ListNode* node = history.Pop()) delete node;
}

int GAME_KeyControler::Init(int32_t device, uint32_t n) {
  deviceIndex = device;
  // Logical buttons are bits of a 32-bit mask.
  codeCount = std::min<uint32_t>(n, 32);
  map = std::make_unique<int32_t[]>(codeCount);
  std::fill_n(map.get(), codeCount, kUnmapped);
  FreeHistory();
  for (uint32_t i = 0; i < kKeyHistoryLength; ++i) history.Insert(new GAME_CKeyRingBuffer);
  SetDefaultMap();
  return 1;
}

void GAME_KeyControler::SetMap(uint32_t logical, int32_t code) {
  if (map && logical < codeCount) map[logical] = code;
}

int32_t GAME_KeyControler::Execute() {
  if (!disabled) Update();
  return 0;
}

// 1. Previous is the current entry's state; the edges and raw start empty.
// 2. Each mapped button is asked once; forceHeld replaces the held state (not raw).
// 3. Edges from previous to held.
// 4. No edge: the current entry lasts one frame longer. An edge: the oldest entry
//    (the one after the cursor) becomes the current one, one frame long.
void GAME_KeyControler::Update() {
  auto* current = static_cast<GAME_CKeyRingBuffer*>(history.current);
  const uint32_t previous = current ? current->mask : 0;
  triggered = 0;
  released = 0;
  raw = 0;
  uint32_t held = 0;
  for (uint32_t i = 0; i < codeCount; ++i) {
    const uint32_t bit = 1u << i;
    const bool down = IsDown(map[i]);
    if (down) raw |= bit;
    if (forceHeld ? (forcedMask & bit) : down) held |= bit;
  }
  triggered = held & ~previous;
  released = previous & ~held;
  forceHeld = 0;
  if (current) {
    if (triggered == 0 && released == 0) {
      ++current->frames;
    } else {
      current = static_cast<GAME_CKeyRingBuffer*>(history.Advance());
      current->frames = 1;
    }
    current->mask = held;
  }
  if (countdown > 0) --countdown;
}

uint32_t GAME_KeyControler::IsHeld(uint32_t mask) const {
  const auto* current = static_cast<const GAME_CKeyRingBuffer*>(history.current);
  return current ? mask & current->mask : 0;
}

bool GAME_KeyControler::IsConnected() const {
  const QB_CInput* device = GetInputDeviceTable().Get(deviceIndex);
  return device && device->IsConnected();
}

const GAME_CKeyRingBuffer* GAME_KeyControler::HistoryEntry(uint32_t back) const {
  if (!history.current || back >= history.count) return nullptr;
  const QB_ListNode* node = history.current;
  for (uint32_t i = 0; i < back; ++i) node = node->prev;
  return static_cast<const GAME_CKeyRingBuffer*>(node);
}

bool GAME_KeyControler::DeviceIsDown(int32_t code) const {
  if (code == kUnmapped) return false;
  const QB_CInput* device = GetInputDeviceTable().Get(deviceIndex);
  return device && device->IsDown(code);
}

// =================================================================================
// Default maps
// =================================================================================

bool GAMEJVS_BattleKeyControler::SetDefaultMap() { return ApplyMap(*this, kJvsBattleMap, kBattleKeyCount); }

bool GAMEDX_BattleKeyControler::SetDefaultMap() { return ApplyMap(*this, kPadBattleMap, kBattleKeyCount); }

bool GAMEDX_BattleKeyControler::SetKeyboardMap(int32_t side) {
  if (side != 0 && side != 1) return false;
  return ApplyMap(*this, kKeyboardBattleMaps[side], kBattleKeyCount);
}

bool GAMEDX_SystemKeyControler::SetDefaultMap() { return ApplyMap(*this, kKeyboardSystemMap, kSystemKeyCount); }
