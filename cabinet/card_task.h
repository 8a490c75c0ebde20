// The per-player card-reader task (priorities 0x1007000 and 0x1007001).
//
// For now the least the engine's build and the card entry need: the task knows its
// reader (unit) and player, can be disabled, and is started, reset and asked whether a
// read is done by the names the reading sequence keeps; its run reads no card, so a read
// started here never finishes. The reading sequence replaces the bodies behind the same
// names and fields (a test finishes a read by setting state kDone, step kComplete and the
// 16 card bytes). Main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/task_list.h"

class GAMEKtoIO_CCardTask final : public QB_TaskNode {
 public:
  enum : int32_t { kIdle = 0, kStart = 1, kReading = 2, kDone = 3, kStop = 4, kRetry = 5 };
  enum : int32_t { kStartDetect = 0, kTakeId = 1, kStartRead = 2, kTakeData = 3, kComplete = 4 };

  int32_t Execute() override { return 0; }

  // From idle or done: start (true); otherwise false.
  bool StartRead() {
    if (state != kIdle && state != kDone) return false;
    state = kStart;
    step = kStartDetect;
    wait = 0;
    return true;
  }
  bool IsReadDone() const { return state == kDone && step == kComplete; }
  void Reset() {
    state = kIdle;
    step = kStartDetect;
    wait = 0;
  }
  // No board: the task never asks for a card.
  void Disable() { disabled = 1; }
  void ClearCardData() {
    std::memset(cardId, 0, sizeof cardId);
    std::memset(cardData, 0, sizeof cardData);
  }

  int32_t state = kIdle;
  int32_t step = kStartDetect;
  int32_t unit = 0;    // the I/O unit whose reader the task uses
  int32_t player = 0;  // 0 or 1
  int32_t wait = 0;    // frames without progress
  uint8_t disabled = 0;
  uint8_t cardId[8] = {};     // the detect's identification
  uint8_t cardData[16] = {};  // the card number: 16 characters, no terminator
};

class GAME_CCardTaskFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEKtoIO_CCardTask; }
};
