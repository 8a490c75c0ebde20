// The readers' clocks and a board's card operations; see rfid_reader.h. The readers
// themselves are in rfid_reader_hw.cpp and rfid_reader_sw.cpp.
#include "cabinet/rfid_reader.h"

#include <cstring>

#include "platform/win/time.h"

// =================================================================================
// Clocks
// =================================================================================

namespace {

// The monotonic clock in milliseconds, kept to 32 bits: it wraps after 49.7 days, which
// the hardware reader's time-out survives because it measures by unsigned difference.
uint32_t MonotonicMs() { return static_cast<uint32_t>(plat::QueryCounter() / (plat::QueryFrequency() / 1000)); }

// Both entries start on the same monotonic clock. Every reading goes through this pair, so a
// replacement set by SetCardReaderClocks counts from the next call on.
CardReaderClocks g_clocks = {MonotonicMs, MonotonicMs};
uint32_t g_exchangeMs = RFIDReaderSW::kExchangeMs;

}  // namespace

CardReaderClocks DefaultCardReaderClocks() { return {MonotonicMs, MonotonicMs}; }
// Both members are called without a check, so the pair passed in must have both set.
void SetCardReaderClocks(const CardReaderClocks& clocks) { g_clocks = clocks; }

uint32_t CardTickCount() { return g_clocks.tickCount(); }
uint32_t CardTimerMs() { return g_clocks.timerMs(); }

void SetCardExchangeMs(uint32_t ms) { g_exchangeMs = ms; }
uint32_t CardExchangeMs() { return g_exchangeMs; }

// =================================================================================
// KtoIO_CardBoard
// =================================================================================

void KtoIO_CardBoard::PollReader(int player) {
  // CardState gives null for a player without a card state; such a poll does nothing, as does a
  // poll on a board without a reader.
  CardReaderState* state = CardState(player);
  if (reader_ && state != nullptr) reader_->Poll(player, *state);
}

// Ends whatever is pending on each card state as a communication error, so that a caller waiting
// for a done flag stops waiting. A pending kCardOpRead, for example, leaves with readDone and
// detectDone both 1 and pending at kCardOpNone.
void KtoIO_CardBoard::FailCardOperations() {
  for (CardReaderState& state : cardStates_) {
    // The done flags are chosen from the pending operation, so both tests must come before pending
    // is cleared.
    if (state.pending == kCardOpRead || state.pending == kCardOpDetectRead) state.readDone = 1;
    if (state.pending != kCardOpNone) state.detectDone = 1;
    state.pending = kCardOpNone;
    // Set for idle states too, whose done flags stay as they were.
    state.result = kCardCommError;
  }
}

// Stands in for a start when the board has no reader. It returns 0, as an accepted start, with
// detectDone already raised: the failure shows in GetReaderResult, not in the return value. A
// pending operation is left untouched and answers 3.
int KtoIO_CardBoard::FailStart(CardReaderState& state) {
  if (state.pending != kCardOpNone) return 3;
  state.pollCounter = 0;
  state.detectDone = 1;
  state.result = kCardCommError;
  return 0;
}

// The pending operation's code, or 4 when the player has no card state.
int KtoIO_CardBoard::GetReaderBusy(int player) {
  const CardReaderState* state = CardState(player);
  return state ? static_cast<int>(state->pending) : 4;
}

int KtoIO_CardBoard::GetReaderResult(int player) {
  const CardReaderState* state = CardState(player);
  return state ? static_cast<int>(state->result) : 4;
}

int KtoIO_CardBoard::CardStartDetect(int player, uint32_t timeoutMs) {
  CardReaderState* state = CardState(player);
  if (!state) return 4;
  return reader_ ? reader_->StartDetect(*state, timeoutMs) : FailStart(*state);
}

int KtoIO_CardBoard::CardStartRead(int player, const uint8_t key[8], uint32_t timeoutMs) {
  CardReaderState* state = CardState(player);
  if (!state) return 4;
  return reader_ ? reader_->StartRead(*state, key, timeoutMs) : FailStart(*state);
}

int KtoIO_CardBoard::CardStartDetectRead(int player, uint32_t timeoutMs) {
  CardReaderState* state = CardState(player);
  if (!state) return 4;
  return reader_ ? reader_->StartDetectRead(*state, timeoutMs) : FailStart(*state);
}

// The done flag is tested before the pending operation: a result is handed out only
// when it is done and nothing is pending. The result code is the caller's to test.
int KtoIO_CardBoard::CardGetDetectResult(int player, uint32_t out[4]) {
  const CardReaderState* state = CardState(player);
  if (!state) return 4;
  if (state->detectDone == 0) return 4;
  if (state->pending != kCardOpNone) return 3;
  // The eight id bytes are copied in memory order into two words: on a little-endian machine 01 02
  // 03 04 reads as 0x04030201.
  std::memcpy(&out[0], state->cardId, 4);
  std::memcpy(&out[1], state->cardId + 4, 4);
  out[2] = state->cardPresent;
  out[3] = state->extra;
  return 0;
}

int KtoIO_CardBoard::CardGetReadResult(int player, uint32_t out[4]) {
  const CardReaderState* state = CardState(player);
  if (!state) return 4;
  if (state->readDone == 0) return 4;
  if (state->pending != kCardOpNone) return 3;
  // The length is that of the state's data, so that field must never outgrow the 16 bytes of
  // `out`.
  std::memcpy(out, state->data, sizeof state->data);
  return 0;
}

int KtoIO_CardBoard::CardFinish(int player) {
  CardReaderState* state = CardState(player);
  if (!state) return 4;
  if (state->pending != kCardOpNone) return 3;
  // Only leaves a request in the state, and only when nothing is pending.
  state->finishRequested = 1;
  return 0;
}

int KtoIO_CardBoard::CardCancel(int player) {
  CardReaderState* state = CardState(player);
  if (!state) return 4;
  return reader_ ? reader_->Cancel(*state) : CancelCardOperation(*state);
}
