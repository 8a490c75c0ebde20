// The hardware card reader: reader nodes on the JVS chain; see rfid_reader.h.
//
// Each poll (once per frame, while the bus is idle) evaluates what the player's node
// answered in the last cycle and queues the next questions for it: its status (0x26),
// its card answer (0x61) and its light (0x32). A detect is decided only from the
// fifth poll on, once the node has been asked four times since the start.
#include <cstring>

#include "cabinet/rfid_reader.h"

namespace {

enum : uint8_t {
  kStatusCard = 0x10,   // a card lies on the reader
  kStatusError = 0x20,  // the reader could not read it
  kLightIdle = 0x80,
  kLightBusy = 0xC0,
};
enum : int { kCardDataAt = 8, kCardAnswerBytes = 24 };

}  // namespace

int RFIDReaderHW::NodeOf(int player) const {
  const int node = nodeCount_() - player;
  return (player == 0 || player == 1) && node >= 1 ? node : 0;
}

int RFIDReaderHW::Start(CardReaderState& state, uint32_t operation, uint32_t timeoutMs) {
  if (state.pending != kCardOpNone) return 3;
  state.pollCounter = 0;
  if (JvsGetState() <= 0) {  // no bus to carry it
    state.detectDone = 1;
    state.result = kCardCommError;
    return 0;
  }
  state.pending = operation;
  if (operation != kCardOpRead) state.detectDone = 0;
  state.startTime = CardTimerMs();
  state.timeoutMs = timeoutMs;
  return 0;
}

int RFIDReaderHW::StartDetect(CardReaderState& state, uint32_t timeoutMs) {
  return Start(state, kCardOpDetect, timeoutMs);
}

int RFIDReaderHW::StartRead(CardReaderState& state, const uint8_t key[8], uint32_t timeoutMs) {
  const int answer = Start(state, kCardOpRead, timeoutMs);
  if (answer == 0 && state.pending == kCardOpRead) {
    std::memcpy(state.key, key, sizeof state.key);
    state.readDone = 0;
  }
  return answer;
}

int RFIDReaderHW::StartDetectRead(CardReaderState& state, uint32_t timeoutMs) {
  return Start(state, kCardOpDetectRead, timeoutMs);
}

namespace {

// The card answer counts only beside a status that reports the card, both from the
// same exchange (a card answer cut short is not whole): otherwise the bytes there may
// be nobody's, or be another card's.
bool HasCardAnswer(const RFIDReaderHW::ReplyRecord& record) {
  return (record.status & kStatusCard) != 0 && record.cardWhole != 0;
}

}  // namespace

void RFIDReaderHW::Evaluate(CardReaderState& state, const ReplyRecord& record) {
  const bool detecting = state.pending == kCardOpDetect || state.pending == kCardOpDetectRead;
  if (detecting && state.pollCounter > 3) {
    if (HasCardAnswer(record)) {
      if (state.pending == kCardOpDetectRead) {
        std::memcpy(state.data, record.card + kCardDataAt, sizeof state.data);
        state.readDone = 1;
      }
      state.pending = kCardOpNone;
      state.detectDone = 1;
      state.cardPresent = 1;
      state.result = kCardOk;
      std::memcpy(state.cardId, record.card + kCardDataAt, sizeof state.cardId);
    } else if ((record.status & kStatusError) != 0) {
      state.result = kCardError;
      state.cardPresent = 0;
      state.pending = kCardOpNone;
    } else if (CardTimerMs() - state.startTime > state.timeoutMs) {
      state.result = kCardNoCard;
      state.finishRequested = 1;
      state.cardPresent = 0;
      state.pending = kCardOpNone;
    }
  } else if (state.pending == kCardOpRead) {
    // A read is of the card the last detect found, and only of that one: the card on
    // the reader now must still carry the key as its identification.
    state.result = kCardNoCard;
    if (state.cardPresent != 0 && std::memcmp(state.key, state.cardId, sizeof state.key) == 0 &&
        HasCardAnswer(record) && std::memcmp(state.key, record.card + kCardDataAt, sizeof state.key) == 0) {
      std::memcpy(state.data, record.card + kCardDataAt, sizeof state.data);
      state.readDone = 1;
      state.result = kCardOk;
    }
    state.pending = kCardOpNone;
  }
}

void RFIDReaderHW::Poll(int player, CardReaderState& state) {
  if (player != 0 && player != 1) return;
  ReplyRecord& record = records_[player];
  Evaluate(state, record);
  // The next cycle fills in what its reply brings, and nothing else.
  record.status = 0;
  std::memset(record.card, 0, sizeof record.card);
  record.cardWhole = 0;
  const int node = NodeOf(player);
  if (node == 0) return;
  const uint8_t light = state.pending != kCardOpNone && state.pollCounter > 3 ? kLightBusy : kLightIdle;
  static const uint8_t kStatus[] = {0x26, 0x01};
  static const uint8_t kCard[] = {0x61};
  const uint8_t lights[] = {0x32, 0x01, light};
  JvsQueueCommand(node, nullptr, 0);
  JvsQueueCommand(node, kStatus, sizeof kStatus);
  JvsQueueCommand(node, kCard, sizeof kCard);
  JvsQueueCommand(node, lights, sizeof lights);
  record.light = light;
  state.finishRequested = 0;
  ++state.pollCounter;
}

int RFIDReaderHW::SizeJvsReply(int, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
  return Answer(command, commandLength, reply, remaining, nullptr);
}

int RFIDReaderHW::TakeJvsReply(int node, const uint8_t* command, int commandLength, const uint8_t* reply,
                               int remaining) {
  // The answer of a node that is no player's reader is sized, never stored.
  const int player = nodeCount_() - node;
  ReplyRecord* record = player == 0 || player == 1 ? &records_[player] : nullptr;
  return Answer(command, commandLength, reply, remaining, record);
}

int RFIDReaderHW::Answer(const uint8_t* command, int commandLength, const uint8_t* reply, int remaining,
                         ReplyRecord* record) {
  if (commandLength < 1) return -1;
  switch (command[0]) {
    case 0x26:
      if (remaining < 1) return -1;
      if (record) record->status = reply[0];
      return 2;
    case 0x61:
      if (remaining < kCardAnswerBytes) return -1;
      if (record) {
        std::memcpy(record->card, reply, kCardAnswerBytes);
        record->cardWhole = 1;
      }
      return 1 + kCardAnswerBytes;
    case 0x32:
    case 0x62: return 1;
    default: return -1;
  }
}
