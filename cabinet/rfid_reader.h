// The card reader that a board object owns and advances once per frame: it serves
// both players, each through the player's CardReaderState. Main thread, except
// OnJvsReply, which the JVS bus thread calls with a reader node's answers.
#pragma once

#include <cstdint>

#include "cabinet/kto_io.h"

// The one cancel body for every reader: 4 when nothing is pending; else the operation
// ends with result 4 and the detect counts as done (0).
inline int CancelCardOperation(CardReaderState& state) {
  if (state.pending == kCardOpNone) return 4;
  state.pending = kCardOpNone;
  state.detectDone = 1;
  state.result = kCardCancelled;
  return 0;
}

class RFIDReader {
 public:
  virtual ~RFIDReader() = default;
  // Advances the player's pending operation.
  virtual void Poll(int player, CardReaderState& state) = 0;
  // 3 when an operation is pending, else 0 (started, or failed at once with result 1).
  virtual int StartDetect(CardReaderState& state, uint32_t timeoutMs) = 0;
  virtual int StartRead(CardReaderState& state, const uint8_t key[8], uint32_t timeoutMs) = 0;
  virtual int StartDetectRead(CardReaderState& state, uint32_t timeoutMs) = 0;
  virtual int Cancel(CardReaderState& state) { return CancelCardOperation(state); }
  // Reply bytes used (report byte included).
  virtual int OnJvsReply(int node, const uint8_t* command, const uint8_t* reply) = 0;
};
