// One coin counter of a JVS I/O node as the host sees it: the count it believes, the
// decrement the game asked for, and what is known of that decrement at the node. The
// bus code feeds it what the line brought (a certain count, a decrement's answer, its
// loss) and asks it whether a decrement may go; the game reads the count it believes.
//
// Coins are money: no coin may be booked that was not inserted, no decrement may be
// taken off twice, and a coin may be lost only where the counts cannot tell. The rule:
// - A count is believed only from certain answers (the node's answer to this very
//   frame, jvs_host.h), and a change of it only when the next certain count bears it
//   out: a rise when the next count is at least as high, a fall when the next count is
//   below the count believed; the first count when the next one is at least as high and
//   at most kCoinsPerCycle above. An answer misread, or one of another frame that
//   slipped through, is not repeated by the next one, so it is never believed. Until a
//   count is believed, the counter reads as busy (no reading).
// - A decrement may go only when the last certain count is the believed one and no
//   change waits to be borne out: that count is the base the decrement is measured
//   against, and the game's subtraction from it is what the node will do.
// - Its answer, certain: acknowledged (taken: the believed count goes down by the
//   decrement, once). A certain answer has every report byte 1 (jvs_bus_rules.h), so a
//   decrement the node did not carry out never answers certain: it is missed.
// - No answer: it is in doubt, and the first certain count after it that can be true
//   settles it at once. A count that cannot be true (below the base less the decrement,
//   or above the base plus the coins the window allows: at most one coin per
//   kCoinInterval) settles nothing; after kMostImpossible of them the next count settles
//   by the rule below all the same, so that a counter gone wrong cannot hold the doubt
//   for ever. A count below the base can only come after the node took it (a count never
//   falls by itself): taken. A count at or above the base: not taken, and it goes out
//   again. The one case the counts cannot tell is a decrement taken while as many coins
//   arrived as it took off: it is settled as not taken, logged with its counts as
//   "undecidable", and counted; the wrong guess costs the coins of the decrement, never
//   books one that was not inserted. Every settlement is logged with every count seen
//   while in doubt.
// - Better than any count: the decrement's own answer, come late or repeated (the bus
//   pairs it with the money frame only when no other frame on the line could have sent
//   it, jvs_bus_rules.h). It settles a doubt as taken, and also a guess of "not taken" whose
//   decrement has not gone out again yet (the guess is then no longer counted as
//   undecidable).
//
// Threads: none of its own. The owner hands it between the main thread and the bus
// thread through the bus state (kto_io_jvs.h).
#pragma once

#include <chrono>
#include <cstdint>

class JvsCoinSlot {
 public:
  using Clock = std::chrono::steady_clock;

  // A coin mechanism counts at most one coin in this time.
  static constexpr auto kCoinInterval = std::chrono::milliseconds(100);
  // More coins than a mechanism counts between two cycles: a first count beyond its
  // candidate by more is not believed.
  static constexpr int kCoinsPerCycle = 8;
  // Counts that cannot be true a doubt waits through before the rule settles it anyway.
  static constexpr int kMostImpossible = 8;
  // The word of a counter whose count is not believed yet: busy, no reading.
  static constexpr uint16_t kCountUnknown = 0xC000;

  // Where the log line of a settlement names the counter.
  void Name(int node, int slot);
  void Reset();

  // Game side.
  // A decrement of coins asked for; only while none is pending (else ignored: 0).
  int Request(uint16_t coins);
  uint16_t Pending() const { return pending_; }
  bool InDoubt() const { return inDoubt_; }
  bool CountBelieved() const { return known_; }
  // The counter word the game reads: the believed count with the status bits of the last
  // answer. Until a count is believed: kCountUnknown, or the last answer's status bits
  // alone (jammed, disconnected, busy) when it had any.
  uint16_t Word() const;
  // Settlements the counts could not tell (each may have cost the decrement's coins).
  int Undecidable() const { return undecidable_; }

  // What decides the slot's next steps, for comparing two slots: everything it holds
  // but its clock readings, its name and the counts kept for its log lines.
  struct Snapshot {
    bool known;
    uint16_t believed;
    uint16_t status;
    bool hasCandidate;
    uint16_t candidate;
    bool lastKnown;
    uint16_t last;
    uint16_t pending;
    bool inDoubt;
    uint16_t base;
    int undecidable;
    bool guessedNotTaken;
    bool guessUndecidable;
    int impossible;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Snap() const {
    return {known_,   believed_, status_, hasCandidate_, candidate_,       lastKnown_,        last_,
            pending_, inDoubt_,  base_,   undecidable_,  guessedNotTaken_, guessUndecidable_, impossible_};
  }

  // Bus side.
  // Whether the pending decrement may go out now (the rule above); 0 when none may.
  uint16_t MayGo() const;
  // A counter word from a certain answer, read at `at`.
  void OnCount(uint16_t word, Clock::time_point at);
  // The certain answer to the decrement, which acknowledges it (an answer fits its frame
  // only with every report 1).
  void OnAnswered();
  // No usable answer to the decrement's frame: in doubt until the next certain count.
  void OnLost();
  // The decrement's own answer, acknowledged, come after its frame was lost.
  void OnLateAnswer();

 private:
  // False when the count cannot be true and settles nothing (the rule above).
  bool Settle(int count, Clock::time_point at);
  void Believe(int count);
  void NoteSeen(int count);
  const char* Seen(char* text, int size) const;

  int node_ = 0;
  int slot_ = 0;
  bool known_ = false;  // a count is believed
  uint16_t believed_ = 0;
  uint16_t status_ = 0;  // the status bits of the last counter word
  bool hasCandidate_ = false;
  uint16_t candidate_ = 0;  // a changed count waiting for the next certain count
  bool lastKnown_ = false;  // the last certain counter word was readable
  uint16_t last_ = 0;
  Clock::time_point lastAt_{};
  uint16_t pending_ = 0;
  bool inDoubt_ = false;
  uint16_t base_ = 0;
  Clock::time_point baseAt_{};
  int undecidable_ = 0;
  bool guessedNotTaken_ = false;   // settled "not taken", not gone out again yet
  bool guessUndecidable_ = false;  // ... and that settlement was a guess
  int impossible_ = 0;             // counts that could not be true, this doubt
  static constexpr int kSeenKept = 4;
  uint16_t seen_[kSeenKept] = {};  // the doubt's first counts, for the log
  int seenCount_ = 0;
};
