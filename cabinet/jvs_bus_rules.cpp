// The bus's rules for missed money answers; see jvs_bus_rules.h.
#include "cabinet/jvs_bus_rules.h"

#include <cstring>

namespace {

// Repeats asked for one missed answer: with no more since its last answer to a frame,
// no grown repeat on the line is more than two bytes longer than an answer, which the
// layout keeps apart.
constexpr int kRepeatsAsked = 2;

}  // namespace

void JvsMissAnswer(JvsNodeRecord& record, uint32_t cycle, const JvsCommandQueue& frame) {
  record.missed = true;
  record.missedCycle = cycle;
  record.missedFrame = frame;
}

void JvsEndMissed(JvsNodeRecord& record) { record.missed = false; }

bool JvsLooksForMissed(const JvsNodeRecord& record, uint32_t cycle) {
  return record.missed && cycle - record.missedCycle <= kJvsAnswerCycles;
}

int JvsOfferLate(JvsNodeRecord* records, int count, uint32_t cycle, const uint8_t* data, int length,
                 const JvsReplyHooks& hooks, uint32_t* frameCycle) {
  if (length < 1 || data[0] != 1) return 0;
  for (int node = 1; node < count; ++node) {
    JvsNodeRecord& record = records[node];
    if (!JvsLooksForMissed(record, cycle)) {
      record.missed = false;
      continue;
    }
    if (!JvsReplyFits(node, record.missedFrame, data + 1, length - 1, hooks)) continue;
    JvsWalkLate(node, record.missedFrame, data + 1, length - 1, hooks);
    record.missed = false;
    if (frameCycle != nullptr) *frameCycle = record.missedCycle;
    return node;
  }
  return 0;
}

bool JvsMayAskRepeat(const JvsNodeRecord& record, int asked) { return !record.repeatsGrow && asked < kRepeatsAsked; }

int JvsRepeatRound(JvsNodeRecord& record, const std::function<int(uint8_t* answer)>& ask,
                   const std::function<void(const uint8_t* answer, int length)>& offer) {
  uint8_t answers[kRepeatsAsked][kJvsMaxAnswer];
  int lengths[kRepeatsAsked] = {};
  int asked = 0;
  while (record.missed && JvsMayAskRepeat(record, asked)) {
    const int length = ask(answers[asked]);
    lengths[asked++] = length;
    if (length > 0) offer(answers[asked - 1], length);
  }
  // A growing repeat is never the same twice.
  if (asked == kRepeatsAsked && lengths[0] > 0 && lengths[1] > 0 &&
      (lengths[0] != lengths[1] || std::memcmp(answers[0], answers[1], static_cast<size_t>(lengths[0])) != 0)) {
    record.repeatsGrow = true;
  }
  return asked;
}

bool JvsWaitsForQuietLine(const JvsCommandQueue& frame) { return frame.quietFirst; }

void JvsEndAllMissed(JvsNodeRecord* records, int count) {
  for (int node = 0; node < count; ++node) records[node].missed = false;
}
