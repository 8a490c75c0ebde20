// The per-player card-reader task (priorities 0x1007000 and 0x1007001): one player's
// card reading as a per-frame sequence over the facade: detect a card, take its 8-byte
// identification, read the card keyed with it, take its 16 data bytes (the card
// number), and finish the reader operation when asked to stop.
//
// The card entry and the test menu start it and wait for IsReadDone, then read cardId
// and cardData; the credit task stops it at game over. A step that does not succeed
// counts a waiting frame; more than 600 in a row (ten seconds) start the sequence
// over. The task does not look at the detect's present flag: after a detect that found
// no card the read is keyed with the identification of the reader's previous detect
// (zeros when there was none), fails, and the wait restarts the sequence.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/task_list.h"

class GAMEKtoIO_CCardTask final : public QB_TaskNode {
 public:
  enum : int32_t { kIdle = 0, kStart = 1, kReading = 2, kDone = 3, kStop = 4, kRetry = 5 };
  enum : int32_t { kStartDetect = 0, kTakeId = 1, kStartRead = 2, kTakeData = 3, kComplete = 4 };
  static constexpr int32_t kWaitLimit = 600;

  // One frame of the sequence (the task's run).
  int32_t Execute() override;

  bool StartRead();  // from idle or done: start (true); otherwise false
  bool IsReadDone() const { return state == kDone && step == kComplete; }
  void Reset();                     // idle, step 0, wait 0
  void RequestStop();               // stop: the reader's finish is asked until it accepts
  void CountWait();                 // one more frame without progress; above 600, retry
  void Disable() { disabled = 1; }  // no board: the task never asks for a card
  void ClearCardData();

  int32_t state = kIdle;
  int32_t step = kStartDetect;
  int32_t unit = 0;    // the card-reader index used with the facade
  int32_t player = 0;  // 0 or 1
  int32_t wait = 0;    // frames without progress
  uint8_t disabled = 0;
  uint8_t cardId[8] = {};
  uint8_t cardData[16] = {};

 private:
  void StepReading();
};

class GAME_CCardTaskFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEKtoIO_CCardTask; }
};
