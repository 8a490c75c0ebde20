// The I/O-board pad: one player's switches, read through the cabinet facade
// (CabinetIo), as a device of the engine's input device table. Main thread only.
#pragma once

#include <cstdint>

#include "engine/input_device.h"

class QBKtoIO_CInputPad : public QB_CInput {
 public:
  // unit: I/O unit 0 or 1; group: the player's switch group on it (1 or 2; 0 reads
  // the system byte as the player's too).
  int SetPlayer(int32_t unit, int32_t group);
  // Reads the switches; keeps the last good snapshot (and answers 0) while the board
  // cannot be read.
  int Poll() override;
  bool IsDown(int32_t code) const override;

  int32_t unit = 0;
  int32_t group = 0;
  uint32_t systemBits[4] = {};
  uint32_t playerBits[14] = {};
};

class QBKtoIO_CInputPadFactory : public QB_CInputFactory {
 public:
  QB_CInput* Create() const override { return new QBKtoIO_CInputPad; }
};
