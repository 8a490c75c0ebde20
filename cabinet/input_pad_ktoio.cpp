// The I/O-board pad (see input_pad_ktoio.h). Main thread only.

#include "cabinet/input_pad_ktoio.h"

#include "cabinet/cabinet_io.h"

int QBKtoIO_CInputPad::SetPlayer(int32_t boardUnit, int32_t switchGroup) {
  unit = boardUnit;
  group = switchGroup;
  return 1;
}

// The switch bytes name their switches from bit 7 down: the system byte test, then
// the tilts; a player's two bytes start, service, up, down, left, right, push 1 to 8.
int QBKtoIO_CInputPad::Poll() {
  CabinetIo& io = GetCabinetIo();
  const int n = io.GetSwitchCount(unit + 1);
  const uint8_t* system = io.GetSwitchBytes(unit, 0);
  if (!system) return 0;
  for (int i = 0; i < 4 && i < n; ++i) systemBits[i] = (*system >> (7 - i)) & 1;
  const uint8_t* player = io.GetSwitchBytes(unit, group);
  if (!player) return 0;
  // Group 0 reads the system byte as the player's: only its four switches count.
  const int limit = group == 0 ? 4 : 14;
  for (int i = 0; i < limit && i < n; ++i) playerBits[i] = (player[i / 8] >> (7 - i % 8)) & 1;
  return 1;
}

bool QBKtoIO_CInputPad::IsDown(int32_t code) const {
  if (code < 0 || code >= kPadCodeCount) return false;
  if (code < kPadCodeTest) return playerBits[code] != 0;
  return systemBits[code - kPadCodeTest] != 0;
}
