// The JVS bus's own rules for a money frame whose answer was missed: when a missed
// answer is opened and ended, whether an answer read later may settle it, whether the
// node is asked for a repeat, when a frame waits for a quiet line. Pure functions over
// one small record per node: the bus thread (jvs_host.cpp) runs them on the line, and
// the exhaustive coin check (tests/cabinet/jvs_coin_slot_test.cpp) runs the very same
// on its model line, so that a change to either shows in the other.
//
// Words: the bus "misses" a money frame's answer (its record's missed answer); the coin
// slot then holds the decrement "in doubt" (JvsCoinSlot).
//
// Pairing (the rule written once; jvs_host.h, kto_io_jvs.h and the READMEs point here).
// A JVS answer names neither its node nor its frame, so an answer is paired with a frame
// only when no other frame that may still be on the line could have sent it:
// - an answer fits a frame only with every report byte 1, so that its length follows
//   from the frame's commands alone (JvsReplyFits);
// - the board lays the frames out (JvsPlanNodeFrames) so that no frame of a cycle has a
//   length that an answer of a frame of that cycle or of the kJvsAnswerCycles cycles
//   before it can have (JvsAnswerShapes: its own; the same with one command, every
//   command of one kind or every command cut to its report byte, as a board answers what
//   it cannot do or when busy; a repeat grown by one or two bytes), and so that none of a
//   frame's shapes is the length of a money frame of that cycle or of the
//   kJvsAnswerCycles before it (a missed money answer is still looked for then);
// - a frame for which no length was free waits for a quiet line before it goes, and
//   ends every missed answer: its own answer may have any shape.
// So, within kJvsAnswerCycles cycles, an answer that fits a missed money frame is that
// frame's own answer, come late or repeated, wherever it is read: the read-until-quiet
// after its window, a repeat window, a later frame's window, or the input taken off the
// line before a frame. That holds while no repeat on the line has grown by more than two
// bytes: some boards answer a repeat request with the answer they repeat grown by one
// byte more at each request (counted from their last answer to a frame). So a node is
// asked at most two repeats for one missed answer (the second also when the first
// brought nothing), and none once two of its repeats differed. A repeat that fits is
// then the missed answer's own, as a late answer is: a node that heard the frame repeats
// its answer to it, one that did not repeats its read frame's (of another length, and
// not one or two bytes short of it).
#pragma once

#include <cstdint>
#include <functional>

#include "cabinet/jvs_frame.h"

// Cycles a missed money answer is looked for after the cycle of its frame; the board
// keeps the answer lengths apart over as many (JvsAnswerLengths::kCycles). Three, so
// that an answer a line or an adapter holds back three cycles (about 50 ms at 60 cycles
// a second) is still told apart; two nodes with a decrement each still take well under
// a 60 Hz frame on a clean line (README).
inline constexpr uint32_t kJvsAnswerCycles = 3;

// What the bus keeps of one node between its frames. Cleared with = {}.
struct JvsNodeRecord {
  bool missed = false;       // its last money frame's answer was missed and is looked for
  uint32_t missedCycle = 0;  // the cycle that frame went out in
  JvsCommandQueue missedFrame{};
  bool repeatsGrow = false;  // two of its repeats of one answer differed: asked no more
};

// The money frame's window ended without an answer that fits: the missed answer opens
// at once, so that its own answer is taken wherever it is read from now on.
void JvsMissAnswer(JvsNodeRecord& record, uint32_t cycle, const JvsCommandQueue& frame);
// The node's next money frame goes out: an answer of the older one settles nothing more.
void JvsEndMissed(JvsNodeRecord& record);
// Whether an answer read in this cycle may still settle the record's missed answer.
bool JvsLooksForMissed(const JvsNodeRecord& record, uint32_t cycle);
// A status-1 answer (status first) that was not taken for the frame it came to: when it
// fits a missed money frame still looked for, it is handed to hooks.late as that
// frame's own answer (JvsWalkLate) and the missed answer ends. records[0..count) are the
// node records by node; answers the node settled, 0 none. *frameCycle, when given, gets
// the cycle of the frame it answered.
int JvsOfferLate(JvsNodeRecord* records, int count, uint32_t cycle, const uint8_t* data, int length,
                 const JvsReplyHooks& hooks, uint32_t* frameCycle = nullptr);
// Whether the node is asked one more repeat in this round, asked so far.
bool JvsMayAskRepeat(const JvsNodeRecord& record, int asked);
// A round of repeat requests for the record's missed answer, as JvsMayAskRepeat allows.
// ask writes one request and reads its window: the first status-1 answer's length
// (status first; 0 none) in answer (kJvsMaxAnswer bytes). Every answer heard goes to
// offer (the bus offers it late, JvsOfferLate); the round ends once the missed answer is
// settled. Two answers of the round that differ mark its repeats as growing. Answers
// the requests asked.
int JvsRepeatRound(JvsNodeRecord& record, const std::function<int(uint8_t* answer)>& ask,
                   const std::function<void(const uint8_t* answer, int length)>& offer);
// Whether a frame waits for a quiet line before it goes; if so, every missed answer ends
// as it goes (JvsEndAllMissed).
bool JvsWaitsForQuietLine(const JvsCommandQueue& frame);
void JvsEndAllMissed(JvsNodeRecord* records, int count);
