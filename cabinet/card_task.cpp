// The per-player card-reader task; see card_task.h.
#include "cabinet/card_task.h"

#include <cstring>

#include "cabinet/cabinet_io.h"

// Drives one card reading as a state machine advanced once per frame: requests only set the state,
// and Execute acts on it when it next runs. While reading, the step selects the facade call to
// try, and a refused call is tried again the next frame. A start is accepted only from idle or
// done, so after a stop the caller must wait until the reader's finish was accepted.
bool GAMEKtoIO_CCardTask::StartRead() {
  if (state != kIdle && state != kDone) return false;
  state = kStart;
  return true;
}

void GAMEKtoIO_CCardTask::Reset() {
  state = kIdle;
  step = kStartDetect;
  wait = 0;
}

void GAMEKtoIO_CCardTask::RequestStop() { state = kStop; }

void GAMEKtoIO_CCardTask::CountWait() {
  // The 601st frame without progress trips the limit; Execute then goes through retry to start,
  // which sets step and wait back.
  if (++wait > kWaitLimit) state = kRetry;
}

void GAMEKtoIO_CCardTask::ClearCardData() {
  std::memset(cardId, 0, sizeof cardId);
  std::memset(cardData, 0, sizeof cardData);
}

// Each step either succeeds this frame (and clears the wait) or counts a waiting frame.
void GAMEKtoIO_CCardTask::StepReading() {
  CabinetIo& io = GetCabinetIo();
  bool progressed = false;
  switch (step) {
    case kStartDetect:
      progressed = io.CardStartDetect(unit);
      if (progressed) step = kTakeId;
      break;
    case kTakeId:
      progressed = io.CardGetDetectResult(unit);
      if (progressed) {
        // Takes the first 8 of the facade buffer's 16 bytes, the part that keys the read.
        std::memcpy(cardId, io.CardIdBuffer(unit), sizeof cardId);
        step = kStartRead;
      }
      break;
    case kStartRead:
      progressed = io.CardStartRead(unit);
      if (progressed) step = kTakeData;
      break;
    case kTakeData:
      progressed = io.CardGetReadResult(unit);
      if (progressed) {
        std::memcpy(cardData, io.CardDataBuffer(unit), sizeof cardData);
        state = kDone;
        step = kComplete;
      }
      break;
    default: break;
  }
  if (progressed) {
    wait = 0;
  } else {
    CountWait();
  }
}

int32_t GAMEKtoIO_CCardTask::Execute() {
  if (disabled != 0) return 0;
  switch (state) {
    case kStart:
      step = kStartDetect;
      wait = 0;
      state = kReading;
      break;
    case kReading: StepReading(); break;
    case kStop:
      if (GetCabinetIo().CardFinish(unit)) Reset();  // refused while an operation runs
      break;
    case kRetry: state = kStart; break;
    default:  // idle, done
      break;
  }
  return 0;
}
