// The software card reader: a local pipe server that answers detect and read
// requests; see rfid_reader.h.
//
// Requests and answers, per player p, on a byte stream:
//   detect  request {0x00, p, 0, 0, 0, 0}          answer: status (0 no card, 1 to 254
//                                                   a card, 255 error), 8 bytes id
//   read    request {0x01, p, key (8 bytes)}        answer: status (1 success), 16 data
//                                                   bytes, 4 bytes not used
// A start waits 10 to 69 polls, then the exchange is made in one poll on the main
// thread. The pipe is connected once, when the board opens; an exchange that fails,
// comes back short or long (bytes beyond the answer, or before the request) or takes
// longer than its bound leaves the stream at an unknown point, so the link is dropped
// for good and every later exchange fails at once.
#include <cstring>

#include "cabinet/rfid_reader.h"
#include "platform/log.h"

namespace {

enum : uint32_t { kDetectRequest = 6, kDetectAnswer = 9, kReadRequest = 10, kReadAnswer = 21 };
enum : uint8_t { kNoCard = 0, kReaderError = 255, kReadOk = 1 };

}  // namespace

bool RFIDReaderSW::Connect() {
  const uint32_t error = pipe_.Connect(kPipeName, kConnectMs);
  if (error != plat::pipe::kErrorSuccess) plat::DebugLog("card reader: no pipe (error %u)\n", error);
  return error == plat::pipe::kErrorSuccess;
}

bool RFIDReaderSW::Exchange(const uint8_t* request, uint32_t requestSize, uint8_t* answer, uint32_t answerSize) {
  if (!pipe_.IsOpen()) return false;
  const uint32_t error = pipe_.Transact(request, requestSize, answer, answerSize, CardExchangeMs());
  if (error == plat::pipe::kErrorSuccess) return true;
  plat::DebugLog("card reader: exchange failed (error %u); the pipe is closed\n", error);
  pipe_.Close();
  return false;
}

int RFIDReaderSW::Start(CardReaderState& state, uint32_t operation, uint32_t timeoutMs) {
  if (state.pending != kCardOpNone) return 3;
  state.pending = operation;
  if (operation != kCardOpRead) state.detectDone = 0;
  state.pollCounter = 10 + CardTickCount() % 60;  // the start delay, in polls
  state.timeoutMs = timeoutMs;                    // kept; the server decides how long
  return 0;
}

int RFIDReaderSW::StartDetect(CardReaderState& state, uint32_t timeoutMs) {
  return Start(state, kCardOpDetect, timeoutMs);
}

int RFIDReaderSW::StartRead(CardReaderState& state, const uint8_t key[8], uint32_t timeoutMs) {
  const int answer = Start(state, kCardOpRead, timeoutMs);
  if (answer == 0) {
    std::memcpy(state.key, key, sizeof state.key);
    state.readDone = 0;
  }
  return answer;
}

int RFIDReaderSW::StartDetectRead(CardReaderState& state, uint32_t timeoutMs) {
  return Start(state, kCardOpDetectRead, timeoutMs);
}

void RFIDReaderSW::Detect(int player, CardReaderState& state) {
  const uint8_t request[kDetectRequest] = {0x00, static_cast<uint8_t>(player)};
  uint8_t answer[kDetectAnswer];
  bool readFollows = false;
  if (!Exchange(request, sizeof request, answer, sizeof answer)) {
    state.result = kCardCommError;
  } else if (answer[0] == kReaderError) {
    state.result = kCardError;
  } else if (answer[0] == kNoCard) {
    state.cardPresent = 0;
    state.result = kCardOk;
  } else {
    state.cardPresent = 1;
    std::memcpy(state.cardId, answer + 1, sizeof state.cardId);
    state.result = kCardOk;
    if (state.pending == kCardOpDetectRead) {
      std::memcpy(state.key, state.cardId, sizeof state.key);
      readFollows = true;
    }
  }
  state.detectDone = 1;
  // A detect-read reads the card it found in the same poll, and that read decides.
  if (readFollows) {
    Read(player, state);
  } else {
    state.pending = kCardOpNone;
  }
}

void RFIDReaderSW::Read(int player, CardReaderState& state) {
  uint8_t request[kReadRequest] = {0x01, static_cast<uint8_t>(player)};
  std::memcpy(request + 2, state.key, sizeof state.key);
  uint8_t answer[kReadAnswer];
  if (!Exchange(request, sizeof request, answer, sizeof answer)) {
    state.result = kCardCommError;
  } else if (answer[0] != kReadOk) {
    state.result = kCardError;
  } else {
    std::memcpy(state.data, answer + 1, sizeof state.data);
    state.result = kCardOk;
  }
  state.pending = kCardOpNone;
  state.readDone = 1;
}

void RFIDReaderSW::Poll(int player, CardReaderState& state) {
  if (state.pending == kCardOpNone) return;
  if (state.pollCounter > 0) {  // the start delay
    --state.pollCounter;
    return;
  }
  if (state.pending == kCardOpRead) {
    Read(player, state);
  } else {
    Detect(player, state);
  }
}
