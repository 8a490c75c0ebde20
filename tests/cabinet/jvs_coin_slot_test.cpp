// The coin counter's rule: a table of the rule's cases, then every sequence of line
// events up to a depth, on an adversarial line, played through the board's frame
// layout, its reply hooks and the slots against a model chain of two boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cabinet/jvs_bus_rules.h"
#include "cabinet/jvs_coin_slot.h"
#include "cabinet/jvs_frame.h"
#include "cabinet/kto_io.h"
#include "cabinet/kto_io_jvs.h"
#include "platform/log.h"
#include "tests/support/soak.h"

namespace {

using Clock = JvsCoinSlot::Clock;

// ---------------------------------------------------------------------------------
// The rule, case by case
// ---------------------------------------------------------------------------------

// One step: a certain count (C), a decrement asked for (R), its answer (A: 1 taken,
// 0 refused), its loss (L), its own answer come late (T); then what the slot shows.
struct Step {
  char op;
  int value;
  int word;  // -1: no reading (kCountUnknown)
  int pending;
  bool inDoubt;
  int mayGo;
};

struct RuleCase {
  const char* name;
  std::vector<Step> steps;
  int undecidable;
};

TEST(CoinSlotRuleTest, EachChangeIsBelievedOnlyWhenTheNextCountBearsItOut) {
  constexpr int U = -1;
  const RuleCase cases[] = {
      {"a first count, then its repeat", {{'C', 10, U, 0, false, 0}, {'C', 10, 10, 0, false, 0}}, 0},
      {"a first count and one nine coins above: read again",
       {{'C', 10, U, 0, false, 0}, {'C', 19, U, 0, false, 0}, {'C', 19, 19, 0, false, 0}},
       0},
      {"a rise, borne out by the next count",
       {{'C', 10, U, 0, false, 0}, {'C', 10, 10, 0, false, 0}, {'C', 11, 10, 0, false, 0}, {'C', 11, 11, 0, false, 0}},
       0},
      {"a rise the next count does not bear out (another frame's answer)",
       {{'C', 10, U, 0, false, 0}, {'C', 10, 10, 0, false, 0}, {'C', 15, 10, 0, false, 0}, {'C', 10, 10, 0, false, 0}},
       0},
      {"a fall no decrement explains, not borne out",
       {{'C', 10, U, 0, false, 0}, {'C', 10, 10, 0, false, 0}, {'C', 3, 10, 0, false, 0}, {'C', 10, 10, 0, false, 0}},
       0},
      {"a decrement acknowledged comes off once",
       {{'C', 10, U, 0, false, 0},
        {'C', 10, 10, 0, false, 0},
        {'R', 2, 10, 2, false, 2},
        {'A', 1, 8, 0, false, 0},
        {'C', 8, 8, 0, false, 0}},
       0},
      // A decrement of two taken with its answer lost, and a coin counted before the
      // next count: the count below the base settles it once (10, 8, then 9 with the
      // coin), never 6.
      {"a decrement in doubt settled taken, a coin counted meanwhile",
       {{'C', 10, U, 0, false, 0},
        {'C', 10, 10, 0, false, 0},
        {'R', 2, 10, 2, false, 2},
        {'L', 0, 10, 2, true, 0},
        {'C', 9, 8, 0, false, 0},
        {'C', 9, 9, 0, false, 0},
        {'C', 9, 9, 0, false, 0}},
       0},
      {"a decrement of two in doubt, the count at its base: not taken, decided",
       {{'C', 10, U, 0, false, 0},
        {'C', 10, 10, 0, false, 0},
        {'R', 2, 10, 2, false, 2},
        {'L', 0, 10, 2, true, 0},
        {'C', 10, 10, 2, false, 2}},
       0},
      {"a decrement of one in doubt, the count at its base: undecidable, not taken",
       {{'C', 10, U, 0, false, 0},
        {'C', 10, 10, 0, false, 0},
        {'R', 1, 10, 1, false, 1},
        {'L', 0, 10, 1, true, 0},
        {'C', 10, 10, 1, false, 1}},
       1},
      {"a doubt waits through a busy counter",
       {{'C', 10, U, 0, false, 0},
        {'C', 10, 10, 0, false, 0},
        {'R', 2, 10, 2, false, 2},
        {'L', 0, 10, 2, true, 0},
        {'C', 0xC000 | 8, 0xC000 | 10, 2, true, 0},
        {'C', 8, 8, 0, false, 0}},
       0},
      {"no decrement while a rise waits to be borne out",
       {{'C', 10, U, 0, false, 0},
        {'C', 10, 10, 0, false, 0},
        {'C', 11, 10, 0, false, 0},
        {'R', 2, 10, 2, false, 0},
        {'C', 11, 11, 2, false, 2}},
       0},
      // Within one coin interval at most one coin can arrive: 40 cannot be true, 3
      // neither (a count falls only by the decrement).
      {"counts that cannot be true settle no doubt",
       {{'C', 10, U, 0, false, 0},
        {'C', 10, 10, 0, false, 0},
        {'R', 2, 10, 2, false, 2},
        {'L', 0, 10, 2, true, 0},
        {'C', 40, 10, 2, true, 0},
        {'C', 7, 10, 2, true, 0},
        {'C', 12, 10, 2, true, 0},
        {'C', 9, 8, 0, false, 0}},
       0},
      {"a decrement's own answer, late, settles its doubt",
       {{'C', 10, U, 0, false, 0},
        {'C', 10, 10, 0, false, 0},
        {'R', 1, 10, 1, false, 1},
        {'L', 0, 10, 1, true, 0},
        {'T', 0, 9, 0, false, 0},
        {'C', 9, 9, 0, false, 0}},
       0},
      {"a late answer after an undecidable guess: taken after all, no longer a guess",
       {{'C', 10, U, 0, false, 0},
        {'C', 10, 10, 0, false, 0},
        {'R', 1, 10, 1, false, 1},
        {'L', 0, 10, 1, true, 0},
        {'C', 10, 10, 1, false, 1},
        {'T', 0, 9, 0, false, 0}},
       0},
      {"a late answer of a decrement settled taken does not take the next",
       {{'C', 10, U, 0, false, 0},
        {'C', 10, 10, 0, false, 0},
        {'R', 1, 10, 1, false, 1},
        {'L', 0, 10, 1, true, 0},
        {'C', 9, 9, 0, false, 0},
        {'R', 1, 9, 1, false, 1},
        {'T', 0, 9, 1, false, 1}},
       0},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    JvsCoinSlot slot;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(i);
      switch (s.op) {
        case 'C': slot.OnCount(static_cast<uint16_t>(s.value), Clock::now()); break;
        case 'R': slot.Request(static_cast<uint16_t>(s.value)); break;
        case 'A': slot.OnAnswered(); break;
        case 'L': slot.OnLost(); break;
        case 'T': slot.OnLateAnswer(); break;
        default: FAIL();
      }
      EXPECT_EQ(slot.Word(), s.word < 0 ? JvsCoinSlot::kCountUnknown : s.word);
      EXPECT_EQ(slot.Pending(), s.pending);
      EXPECT_EQ(slot.InDoubt(), s.inDoubt);
      EXPECT_EQ(slot.MayGo(), s.mayGo);
    }
    EXPECT_EQ(slot.Undecidable(), c.undecidable);
  }
}

// ---------------------------------------------------------------------------------
// Every sequence of line events, against a model chain and an adversarial line
// ---------------------------------------------------------------------------------
//
// Two I/O nodes of one layout, coins going into both, and for each its own game asking
// for a credit's decrement. The frames, their fit, the hooks and the slots are the
// board's own (JvsPlanNodeFrames, JvsReplyFits, JvsWalkReply, JvsWalkLost,
// JvsMoneyMayGo, kJvsIoHooks, JvsCoinSlot), and so are the bus's decisions on missed
// money answers (jvs_bus_rules.h: JvsMissAnswer, JvsEndMissed, JvsOfferLate,
// JvsRepeatRound, JvsWaitsForQuietLine, JvsEndAllMissed). What is modelled here is the
// order of the bus thread's exchanges (RunCycle, NodeExchange, ReplyReader).
//
// The line, in every window: the node's answer comes, or is lost or damaged (the bus
// reads both as a failed window; a read or recount frame then goes out again and is
// answered alike, so the lost answer needs no choice of its own: it stays on the line);
// and any answer the line carried in the last kAnswerCycles (three) cycles, of either node (read, money,
// recount and repeat answers), may come first, again or for the first time, its switch,
// count and grown bytes chosen to fit the frame waiting or a missed money frame (a
// count read there as the count the slot had, or a decrement less or more). Only such
// answers that fit something are tried: an answer that fits nothing is read away as if
// it were not there (or, ending the window, as a lost answer). A money frame is
// answered, lost after the node took it (its answer held back: the line may bring it in
// any later window, the repeat's, the recount's, the next read's), lost with a coin
// counted right after the decrement, never heard, or answered busy (report 4) for the
// decrement. A repeat answer comes, is lost, or another answer comes first, in one
// window or both; a grown repeat answer may come in a later window too. A board repeats
// its last answer exactly, grown by one byte more at each request, or grown by one byte
// each time: three configurations. And in every window, every answer on the line cut
// short as a board cuts it (a command, a kind or all of them answered by the report
// alone, 2 or 4) is checked not to fit the frame waiting or a missed money frame
// (NoCutAnswerFits).
//
// Checked after every move: per node, booked <= inserted, credited <= booked, no
// decrement taken twice but as an undecidable settlement counts it, no coin taken off the
// counter without its credit; and every answer the bus takes for a frame's (certain,
// repeated, late) is that frame's own. At the end, after quiet cycles: nothing in doubt
// or pending, the count believed, and the coins lost those of the decrements taken twice,
// each counted undecidable.

// Two I/O nodes with a coin slot each; one configuration adds a bare third node (no coin
// slot, no switch) whose read frame has no free length and waits for a quiet line.
constexpr int kNodes = 3;
constexpr int kMoneyNodes = 2;  // the nodes with a coin slot: 1 and 2
// Coins in each node before the exploration: a credit's, and node 2 one more, so that
// the nodes' counts differ.
constexpr int kStartCoins[kNodes + 1] = {0, 0, 1, 0};
constexpr int kGrown = kJvsFrameKinds;  // the kind of a grown repeat: it answers no frame
// The bus looks for a missed money answer for as many cycles as the lengths are kept
// apart.
constexpr int kAnswerCycles = static_cast<int>(kJvsAnswerCycles);
// The answer lengths of the board controller's query and of its report alone, laid
// out in every cycle (JvsBuildCycle).
constexpr int kControllerAnswer = 4;
constexpr int kControllerRefusal = 2;

// Bytes the line may choose: switch bytes (whatever the players press) and grown bytes,
// and count bytes.
constexpr uint8_t kSwitchByte = 1;
constexpr uint8_t kCountByte = 2;

// Frames sent after a quiet line (laid out without a free length), over a run.
long long g_quietFirstSends = 0;

constexpr const char* kKindNames[] = {"read", "money", "recount", "grown repeat"};

// Per command of an answer: where its report byte is, how many data bytes follow, and
// the command's code.
struct LineCommand {
  uint8_t report;
  uint8_t data;
  uint8_t code;
  bool operator==(const LineCommand&) const = default;
};

// An answer on the line (status first), with what sent it.
struct LineAnswer {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> free;  // per byte: kSwitchByte (and grown bytes), kCountByte, else 0
  std::vector<LineCommand> commands;
  int node = 0;
  int kind = 0;         // of the frame it answers, or kGrown
  int cycle = 0;        // that frame's
  bool forged = false;  // changed by the line: never a frame's answer
  bool operator==(const LineAnswer&) const = default;
};

// How a board repeats its last answer when asked.
enum class Repeats {
  kConforming,  // exactly
  kGrowing,     // grown by one byte more at each request: 1, 2, ...
  kGrownByOne,  // grown by one byte, the same at each request
};

struct Config {
  uint16_t decrement;  // coins a credit
  Repeats repeats;
  bool bareNode = false;  // a third node without coin slot or switch
  const char* Name() const {
    return repeats == Repeats::kConforming ? "conforming repeats"
           : repeats == Repeats::kGrowing  ? "growing repeats"
                                           : "repeats grown by one";
  }
};

struct Node {
  // board
  uint16_t count = 0;
  LineAnswer last;  // what it repeats
  int growth = 0;   // bytes its next grown repeat adds less one
  // coins
  int inserted = 0;
  int tookOff = 0;         // coins its decrements took off the counter
  int takesOfRequest = 0;  // decrements carried out for the game's current request
  int takenTwice = 0;
  // game, as the coin state books: the rise of each reading less the coins of a
  // decrement in flight over the last one
  int reading = -1;
  int subtracting = 0;
  int booked = 0;
  int credited = 0;
};

// The model board and the host's records between steps.
struct World {
  Node nodes[kNodes + 1];
  JvsNodeIo io[kNodes + 1];
  JvsAnswerLengths lengths;
  std::vector<int> sentLengths;       // of the frames that went out this cycle
  std::vector<int> sentMoney;         // the lengths of the money frames among them
  JvsNodeRecord records[kNodes + 1];  // the bus's, by node
  int chain = 2;                      // nodes on the chain
  std::vector<LineAnswer> history;    // answers of the last kAnswerCycles cycles and this one
  int cycle = 0;
  std::string mispaired;  // an answer paired with a frame that did not send it
  std::string trace;
  Clock::time_point since{};  // the oldest clock reading in its slots
};

// The bare node is node 3.
JvsNodeLayout Layout(int node) { return node == 3 ? JvsNodeLayout{0, 0, 0, 0} : JvsNodeLayout{2, 2, 1, 0}; }

void SetLayout(JvsNodeInfo& info, int node) {
  std::memset(&info, 0, sizeof info);
  if (node == 3) return;
  info.features[kJvsFeatureSwitch][0] = kJvsFeatureSwitch;
  info.features[kJvsFeatureSwitch][1] = 2;
  info.features[kJvsFeatureSwitch][2] = 13;
  info.features[kJvsFeatureCoin][0] = kJvsFeatureCoin;
  info.features[kJvsFeatureCoin][1] = 1;
}

void Load(const World& w) {
  for (int node = 1; node <= w.chain; ++node) *JvsGetNodeIo(node) = w.io[node];
}
void Save(World& w) {
  for (int node = 1; node <= w.chain; ++node) w.io[node] = *JvsGetNodeIo(node);
}

// ---- the line's choices ----

// One cycle's choices, replayed from a prefix: each choice point takes the prefix's
// value, or 0 (the line behaves) past it. Choices other than 0 use the cycle's budget:
// of line faults, or (one) of a money frame's fate.
struct Line {
  std::vector<int> prefix;
  std::vector<int> widths;
  std::vector<int> taken;
  int faultsLeft = 0;
  int moneyFaultsLeft = 1;  // money frames answered otherwise than cleanly
  bool AnyFault() const { return faultsLeft > 0; }
  int Choose(int options, bool fault) {
    int& left = fault ? faultsLeft : moneyFaultsLeft;
    if (left == 0) options = 1;
    const size_t at = taken.size();
    const int c = at < prefix.size() && prefix[at] < options ? prefix[at] : 0;
    widths.push_back(options);
    taken.push_back(c);
    if (c != 0) --left;
    return c;
  }
  // The next prefix in order; false after the last.
  bool Next() {
    for (int j = static_cast<int>(taken.size()) - 1; j >= 0; --j) {
      if (taken[j] + 1 < widths[j]) {
        prefix.assign(taken.begin(), taken.begin() + j);
        prefix.push_back(taken[j] + 1);
        widths.clear();
        taken.clear();
        return true;
      }
    }
    return false;
  }
};

// ---- the board ----

void Sent(World& w, const LineAnswer& a) {
  if (std::find(w.history.begin(), w.history.end(), a) == w.history.end()) w.history.push_back(a);
}

// The board's answer to a frame, carrying out its commands but the one it answers busy.
LineAnswer BoardAnswers(World& w, int node, int kind, const JvsCommandQueue& frame, int busyAt, bool coinAfter) {
  Node& n = w.nodes[node];
  LineAnswer a;
  a.bytes = {1};
  a.free = {0};
  a.node = node;
  a.kind = kind;
  a.cycle = w.cycle;
  for (int i = 0; i < static_cast<int>(frame.count); ++i) {
    const uint8_t* c = frame.Command(i);
    const auto report = static_cast<uint8_t>(a.bytes.size());
    a.bytes.push_back(i == busyAt ? 4 : 1);
    a.free.push_back(0);
    auto data = [&](uint8_t v, uint8_t chosen) {
      a.bytes.push_back(v);
      a.free.push_back(chosen);
    };
    if (i != busyAt) {
      switch (c[0]) {
        case 0x20:
          for (int b = 0; b < 1 + c[1] * c[2]; ++b) data(0, kSwitchByte);
          break;
        case 0x21:
          for (int s = 0; s < c[1]; ++s) {
            const uint16_t v = s == 0 ? n.count : 0;
            data(static_cast<uint8_t>(v >> 8), kCountByte);
            data(static_cast<uint8_t>(v), kCountByte);
          }
          break;
        case 0x30: {
          const int amount = std::min<int>(c[2] << 8 | c[3], n.count);
          n.count = static_cast<uint16_t>(n.count - amount);
          n.tookOff += amount;
          if (++n.takesOfRequest > 1) ++n.takenTwice;
          if (coinAfter) {
            ++n.count;
            ++n.inserted;
          }
          break;
        }
        default: break;
      }
    }
    a.commands.push_back({report, static_cast<uint8_t>(a.bytes.size() - report - 1), c[0]});
  }
  n.last = a;
  n.growth = 0;
  Sent(w, a);
  return a;
}

// Its answer to a retransmission request: its last answer, exactly or grown.
LineAnswer BoardRepeats(World& w, const Config& cfg, int node) {
  Node& n = w.nodes[node];
  LineAnswer a = n.last;
  if (cfg.repeats != Repeats::kConforming) {
    for (int i = 0; i <= (cfg.repeats == Repeats::kGrowing ? n.growth : 0); ++i) {
      a.bytes.push_back(1);
      a.free.push_back(kSwitchByte);
    }
    ++n.growth;
    a.kind = kGrown;
  }
  Sent(w, a);
  return a;
}

// ---- answers the line makes up ----

int Hook(int node, const uint8_t* c, int cl, const uint8_t* reply, int remaining) {
  return kJvsIoHooks.size(node, c, cl, reply, remaining);
}

bool Fits(int node, const JvsCommandQueue& q, const std::vector<uint8_t>& a) {
  if (a.empty() || a[0] != 1) return false;
  return JvsReplyFits(node, q, a.data() + 1, static_cast<int>(a.size()) - 1, kJvsIoHooks);
}

// Sets free bytes so that the answer fits the frame by the hooks' sizes, command by
// command (a free byte where a report is read: 1, or 2 or 4 for a fit that takes a
// report other than 1 as the report alone). False when it cannot fit.
bool FitInto(int node, const JvsCommandQueue& q, LineAnswer& a, int command, int at, int& budget, uint8_t most) {
  const int length = static_cast<int>(a.bytes.size());
  if (command == static_cast<int>(q.count)) return at == length;
  if (at >= length || --budget < 0) return false;
  const uint8_t original = a.bytes[at];
  const uint8_t values[] = {original, 1, 4, 2};
  for (int v = 0; v < (a.free[at] != 0 && a.free[at] <= most ? 4 : 1); ++v) {
    if (v > 0 && values[v] == original) continue;
    a.bytes[at] = values[v];
    const int used = Hook(node, q.Command(command), q.CommandLength(command), a.bytes.data() + at, length - at);
    if (used > 0 && used <= length - at && FitInto(node, q, a, command + 1, at + used, budget, most)) return true;
  }
  a.bytes[at] = original;
  return false;
}

// Where the frame reads its first count in the answer (0 when it reads none).
int CountAt(int node, const JvsCommandQueue& q, const LineAnswer& a) {
  int at = 1;
  const int length = static_cast<int>(a.bytes.size());
  for (int i = 0; i < static_cast<int>(q.count) && at < length; ++i) {
    const int used = Hook(node, q.Command(i), q.CommandLength(i), a.bytes.data() + at, length - at);
    if (used <= 0) return 0;
    if (q.Command(i)[0] == 0x21 && used >= 3) return at + 1;
    at += used;
  }
  return 0;
}

// The answer made to fit the frame (its free bytes up to most set), or none. Every command
// answers at least its report byte and at most what it answers with every report 1.
std::optional<LineAnswer> MadeToFit(int node, const JvsCommandQueue& q, LineAnswer a, uint8_t most = kCountByte) {
  const int length = static_cast<int>(a.bytes.size());
  if (length < 1 + static_cast<int>(q.count) || length > JvsAnswerLength(q)) return std::nullopt;
  int budget = 200;
  if (!FitInto(node, q, a, 0, 1, budget, most) || !Fits(node, q, a.bytes)) return std::nullopt;
  return a;
}

// The same with its first count read as count, when the line chose those bytes.
std::optional<LineAnswer> WithCount(int node, const JvsCommandQueue& q, LineAnswer a, int count) {
  const int at = CountAt(node, q, a);
  if (at == 0 || !a.free[at] || !a.free[at + 1]) return std::nullopt;
  a.bytes[at] = static_cast<uint8_t>(count >> 8);
  a.bytes[at + 1] = static_cast<uint8_t>(count);
  if (!Fits(node, q, a.bytes)) return std::nullopt;
  return a;
}

// An answer cut as a board cuts it: one command, every command of one kind (a board that
// cannot do it, or is busy for it), or every command (busy at all) answered by its report
// byte alone, 4 or 2. An answer the board already cut (busy) is not cut again: a board's
// answer has one cause to be short, and a busy board is busy for the whole kind or for
// one command, never for two kinds and not the rest.
std::vector<LineAnswer> Cuts(const LineAnswer& a) {
  std::vector<LineAnswer> out;
  for (const LineCommand& c : a.commands) {
    if (a.bytes[c.report] != 1) return out;
  }
  const int commands = static_cast<int>(a.commands.size());
  auto cut = [&](auto&& inSet) {
    int data = 0;
    for (int i = 0; i < commands; ++i) data += inSet(i) ? a.commands[static_cast<size_t>(i)].data : 0;
    if (data == 0) return;
    for (uint8_t r : {uint8_t{4}, uint8_t{2}}) {
      LineAnswer v = a;
      for (int i = commands - 1; i >= 0; --i) {
        if (!inSet(i)) continue;
        const LineCommand& c = a.commands[static_cast<size_t>(i)];
        v.bytes.erase(v.bytes.begin() + c.report + 1, v.bytes.begin() + c.report + 1 + c.data);
        v.free.erase(v.free.begin() + c.report + 1, v.free.begin() + c.report + 1 + c.data);
        v.bytes[c.report] = r;
      }
      v.commands.clear();
      v.forged = true;
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
  };
  for (int one = 0; one < commands; ++one) cut([&](int i) { return i == one; });
  for (int kind = 0; kind < commands; ++kind) {
    cut([&](int i) { return a.commands[static_cast<size_t>(i)].code == a.commands[static_cast<size_t>(kind)].code; });
  }
  cut([](int) { return true; });
  return out;
}

bool SameFrame(const LineAnswer& a, int node, int kind, int cycle) {
  return a.node == node && a.kind == kind && a.cycle == cycle;
}

// What the line may bring in front of a frame's answer: answers of the line that fit
// the frame (made to by the line, or another frame's), or, with late, a missed money
// frame.
std::vector<LineAnswer> Candidates(const World& w, const Config& cfg, int node, int kind, const JvsCommandQueue& q,
                                   bool late) {
  std::vector<LineAnswer> out;
  auto add = [&](std::optional<LineAnswer> a, bool forged) {
    if (!a) return;
    a->forged = a->forged || forged;
    for (const LineAnswer& o : out) {
      if (o.bytes == a->bytes) return;
    }
    out.push_back(*a);
  };
  const JvsCoinSlot::Snapshot slot = w.io[node].coins[0].Snap();
  const int counts[] = {std::max(0, slot.last - cfg.decrement), slot.last + cfg.decrement};
  // The shortest and longest answers anything here can take.
  int shortest = 1 + static_cast<int>(q.count);
  int longest = JvsAnswerLength(q);
  for (int d = 1; d <= w.chain && late; ++d) {
    const JvsNodeRecord& r = w.records[d];
    if (!JvsLooksForMissed(r, static_cast<uint32_t>(w.cycle))) continue;
    shortest = std::min(shortest, 1 + static_cast<int>(r.missedFrame.count));
    longest = std::max(longest, JvsAnswerLength(r.missedFrame));
  }
  for (const LineAnswer& h : w.history) {
    const int length = static_cast<int>(h.bytes.size());
    if (length < shortest || length > longest) continue;
    // The frame's own answer again is no fault of the line's.
    const bool own = SameFrame(h, node, kind, w.cycle) && !h.forged;
    if (const std::optional<LineAnswer> m = own ? std::nullopt : MadeToFit(node, q, h)) {
      add(m, m->bytes != h.bytes);
      for (int count : counts) add(WithCount(node, q, *m, count), true);
    }
    if (!late) continue;
    for (int d = 1; d <= w.chain; ++d) {
      const JvsNodeRecord& r = w.records[d];
      if (!JvsLooksForMissed(r, static_cast<uint32_t>(w.cycle))) continue;
      std::optional<LineAnswer> m = MadeToFit(d, r.missedFrame, h);
      add(m, m && m->bytes != h.bytes);
    }
  }
  return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x ", v);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string Describe(const LineAnswer& a) {
  return "{" + Hex(a.bytes) + "} (node " + std::to_string(a.node) + " " + kKindNames[a.kind] + " of cycle " +
         std::to_string(a.cycle) + (a.forged ? ", changed" : "") + ")";
}

// ---- the bus thread's rules (jvs_host.cpp) ----

// The bus took an answer for a frame's (certain, repeated or late): it must be that
// frame's own answer, or bytes the same as one the frame had.
void Paired(World& w, const LineAnswer& a, int node, int kind, int cycle, const char* how) {
  if (!a.forged && SameFrame(a, node, kind, cycle)) return;
  for (const LineAnswer& h : w.history) {
    if (!h.forged && SameFrame(h, node, kind, cycle) && h.bytes == a.bytes) return;
  }
  if (w.mispaired.empty()) {
    w.mispaired = std::string("the answer ") + Describe(a) + " taken " + how + " for node " + std::to_string(node) +
                  "'s " + kKindNames[kind] + " frame of cycle " + std::to_string(cycle);
  }
}

void Take(int node, const JvsCommandQueue& q, const LineAnswer& a) {
  JvsWalkReply(node, q, a.bytes.data() + 1, static_cast<int>(a.bytes.size()) - 1, kJvsIoHooks);
}

// JvsOfferLate, the bus's own: an answer not taken for the frame it came to settles a
// missed money answer it fits. The settlement must be that frame's own answer.
bool OfferLate(World& w, const LineAnswer& a, const char* how = "late") {
  uint32_t frameCycle = 0;
  const int node = JvsOfferLate(w.records, w.chain + 1, static_cast<uint32_t>(w.cycle), a.bytes.data(),
                                static_cast<int>(a.bytes.size()), kJvsIoHooks, &frameCycle);
  if (node != 0) Paired(w, a, node, kJvsFrameMoney, static_cast<int>(frameCycle), how);
  return node != 0;
}

// The line's power to cut: no answer on the line, cut as a
// board cuts it and its free bytes then chosen, fits the frame waiting or a money frame
// whose doubt a late answer may settle. Such an answer would be paired at once, so one
// that fits is the failure, and nothing else it does needs exploring: a cut answer that
// fits nothing is read away, as a lost one is. A check, not a choice of the line's, so
// that the power adds no states.
void NoCutAnswerFits(World& w, int node, int kind, const JvsCommandQueue& q) {
  if (!w.mispaired.empty()) return;
  // The same answers meet the same frames in many states: what fits is kept, by the
  // answer's bytes and commands and the frame's node and bytes.
  static std::unordered_map<std::string, std::optional<LineAnswer>> fitting;
  auto cutThatFits = [](const LineAnswer& h, int to, const JvsCommandQueue& frame) -> const std::optional<LineAnswer>& {
    std::string key(reinterpret_cast<const char*>(frame.data), static_cast<size_t>(frame.TotalLength()));
    key.append(reinterpret_cast<const char*>(frame.offsets), frame.count + 1);
    key += static_cast<char>(to);
    key.append(h.bytes.begin(), h.bytes.end());
    for (const LineCommand& c : h.commands) {
      key += {static_cast<char>(c.report), static_cast<char>(c.data), static_cast<char>(c.code)};
    }
    auto [it, added] = fitting.try_emplace(key);
    if (added) {
      for (const LineAnswer& v : Cuts(h)) {
        if (MadeToFit(to, frame, v)) {
          it->second = v;
          break;
        }
      }
    }
    return it->second;
  };
  for (const LineAnswer& h : w.history) {
    if (h.kind == kGrown) continue;
    std::string taken;
    const LineAnswer* cut = nullptr;
    if (const std::optional<LineAnswer>& v = cutThatFits(h, node, q)) {
      cut = &*v;
      taken = "for node " + std::to_string(node) + "'s " + kKindNames[kind] + " frame of cycle " +
              std::to_string(w.cycle);
    }
    for (int d = 1; d <= w.chain && !cut; ++d) {
      const JvsNodeRecord& r = w.records[d];
      if (!JvsLooksForMissed(r, static_cast<uint32_t>(w.cycle))) continue;
      if (const std::optional<LineAnswer>& v = cutThatFits(h, d, r.missedFrame)) {
        cut = &*v;
        taken = "late for node " + std::to_string(d) + "'s money frame of cycle " + std::to_string(r.missedCycle);
      }
    }
    if (cut) {
      w.mispaired = "the answer " + Describe(h) + " cut to {" + Hex(cut->bytes) + "} fits, taken " + taken;
      return;
    }
  }
}

// SendQueue: the frame goes out (the shapes of its answers are remembered for the next
// cycle's layout, as JvsRememberSentFrames does).
void Send(World& w, JvsCommandQueue& q, bool money = false) {
  if (JvsWaitsForQuietLine(q)) {
    // The line is read until quiet: nothing earlier is on it, and no missed answer is
    // settled by an answer from now on.
    w.history.clear();
    JvsEndAllMissed(w.records, w.chain + 1);
    ++g_quietFirstSends;
  }
  if (q.sent++ > 0) return;
  int shapes[kJvsMostShapes];
  const int n = JvsAnswerShapes(q, shapes);
  w.sentLengths.insert(w.sentLengths.end(), shapes, shapes + n);
  if (money) w.sentMoney.push_back(JvsAnswerLength(q));
}

void Note(World& w, int node, const char* frame, const std::string& what) {
  w.trace += " [n" + std::to_string(node) + " " + frame + ": " + what + "]";
}

// The line's fault, if any, in front of a frame's answer: an answer of its choice.
std::optional<LineAnswer> LineBrings(World& w, const Config& cfg, Line& line, int node, int kind,
                                     const JvsCommandQueue& q, const char* frame) {
  if (!line.AnyFault()) return std::nullopt;
  const std::vector<LineAnswer> candidates = Candidates(w, cfg, node, kind, q, true);
  const int k = line.Choose(1 + static_cast<int>(candidates.size()), true) - 1;
  if (k < 0) return std::nullopt;
  Note(w, node, frame, "first " + Describe(candidates[k]));
  return candidates[k];
}

// A read or recount frame: resent until an answer fits (ReplyReader with kResend). In
// its first window the node's answer may be lost, damaged or busy, and the line may
// bring another answer first; an answer that does not fit is offered as late.
void ReadExchange(World& w, const Config& cfg, Line& line, int node, int kind, JvsCommandQueue& q) {
  const char* frame = kKindNames[kind];
  Send(w, q);
  // A lost or damaged answer needs no choice of its own: the frame goes out again and is
  // answered alike, and the lost answer stays in the history, for the line to bring
  // later. An answer cut short (busy) is one lost to this frame, and what it could be
  // taken for is NoCutAnswerFits's.
  const std::optional<LineAnswer> first = LineBrings(w, cfg, line, node, kind, q, frame);
  const LineAnswer answer = BoardAnswers(w, node, kind, q, -1, false);
  NoCutAnswerFits(w, node, kind, q);
  if (first) {
    if (Fits(node, q, first->bytes)) {
      Paired(w, *first, node, kind, w.cycle, "as certain");
      return Take(node, q, *first);
    }
    OfferLate(w, *first);
  }
  if (Fits(node, q, answer.bytes)) {
    Paired(w, answer, node, kind, w.cycle, "as certain");
    return Take(node, q, answer);
  }
  OfferLate(w, answer);
  // A failed window: the frame goes out again, and its answer comes.
  Send(w, q);
  const LineAnswer again = BoardAnswers(w, node, kind, q, -1, false);
  Paired(w, again, node, kind, w.cycle, "as certain");
  Take(node, q, again);
}

// AskRepeats: JvsRepeatRound, the bus's own, with the line's choices in each window
// (ReadRepeatWindow: the first status-1 answer after a retransmission request, offered
// as a late answer).
void AskRepeats(World& w, const Config& cfg, Line& line, int node, const JvsCommandQueue& q) {
  std::optional<LineAnswer> both;
  bool switchesFit = false;  // the repeated answer's switch and grown bytes fit the money frame
  int window = 0;
  LineAnswer heard;
  auto ask = [&](uint8_t* answer) {
    const int i = window++;
    LineAnswer repeat = BoardRepeats(w, cfg, node);
    NoCutAnswerFits(w, node, kJvsFrameMoney, q);
    std::optional<LineAnswer> got;
    if (switchesFit) {
      if (const std::optional<LineAnswer> fitted = MadeToFit(node, q, repeat)) repeat = *fitted;
      got = repeat;
    } else if (both) {
      got = both;
    } else {
      std::vector<LineAnswer> candidates;
      if (line.AnyFault()) candidates = Candidates(w, cfg, node, kJvsFrameMoney, q, false);
      const int extra = static_cast<int>(candidates.size());
      // The repeated answer, its switches (as the players pressed them) and grown bytes
      // such that it fits the money frame: a repeat of the read frame's answer.
      const std::optional<LineAnswer> fitted = line.AnyFault() ? MadeToFit(node, q, repeat) : std::nullopt;
      const int fits = fitted && fitted->bytes != repeat.bytes ? 1 : 0;
      // 0 the repeat comes, 1 lost or damaged, then a candidate first, then (first window)
      // a candidate first in both windows, then the repeat with the switches that fit.
      const int c = line.Choose(2 + extra + (i == 0 ? extra : 0) + fits, true);
      const std::string name = "repeat " + std::to_string(i + 1);
      if (c == 0) got = repeat;
      if (c == 1) Note(w, node, name.c_str(), "lost or damaged");
      if (c >= 2 && c < 2 + extra) got = candidates[c - 2];
      if (i == 0 && c >= 2 + extra && c < 2 + 2 * extra) both = got = candidates[c - 2 - extra];
      if (c >= 2 && c < 2 + extra + (i == 0 ? extra : 0)) {
        Note(w, node, name.c_str(), (both ? "first in both: " : "first ") + Describe(*got));
      }
      if (fits == 1 && c == 1 + extra + (i == 0 ? extra : 0) + fits) {
        switchesFit = true;
        got = *fitted;
        Note(w, node, name.c_str(), "the repeats' switches fit: " + Describe(*got));
      }
    }
    if (!got) return 0;
    heard = *got;
    std::copy(got->bytes.begin(), got->bytes.end(), answer);
    return static_cast<int>(got->bytes.size());
  };
  JvsRepeatRound(w.records[node], ask, [&](const uint8_t*, int) { OfferLate(w, heard, "as repeated"); });
}

// The money frame's fates on the line.
enum MoneyFate : int {
  kAnswered,
  kTakenLost,      // taken; its answer lost, damaged or held back
  kCoinAfterLost,  // as kTakenLost, a coin counted right after the decrement
  kNotHeard,
  kBusyDecrement,  // answered busy for the decrement: not taken
  kMoneyFates,
};
constexpr const char* kFateNames[kMoneyFates] = {"answered", "taken, answer lost", "taken, a coin after, answer lost",
                                                 "not heard", "busy for the decrement"};

// NodeExchange of a money frame: one window; without an answer that fits, lost
// (JvsWalkLost) and missed (JvsMissAnswer) at once, then the read-until-quiet and the
// repeats, whose answers may settle it. True when it is still missed.
bool MoneyExchange(World& w, const Config& cfg, Line& line, int node, JvsCommandQueue& q) {
  JvsEndMissed(w.records[node]);
  Send(w, q, true);
  const int fate = line.Choose(kMoneyFates, false);
  if (fate != kAnswered) Note(w, node, "money", kFateNames[fate]);
  const std::optional<LineAnswer> first = LineBrings(w, cfg, line, node, kJvsFrameMoney, q, "money");
  std::optional<LineAnswer> answer;
  if (fate != kNotHeard) {
    answer = BoardAnswers(w, node, kJvsFrameMoney, q, fate == kBusyDecrement ? 0 : -1, fate == kCoinAfterLost);
    if (fate == kTakenLost || fate == kCoinAfterLost) answer.reset();
  }
  NoCutAnswerFits(w, node, kJvsFrameMoney, q);
  for (const std::optional<LineAnswer>& a : {first, answer}) {
    if (!a) continue;
    if (Fits(node, q, a->bytes)) {
      Paired(w, *a, node, kJvsFrameMoney, w.cycle, "as certain");
      Take(node, q, *a);
      return false;
    }
    OfferLate(w, *a);
  }
  JvsWalkLost(node, q, kJvsIoHooks);
  JvsMissAnswer(w.records[node], static_cast<uint32_t>(w.cycle), q);
  // The read-until-quiet: the line may bring an answer of its choice.
  if (const std::optional<LineAnswer> quiet = LineBrings(w, cfg, line, node, kJvsFrameMoney, q, "quiet")) {
    OfferLate(w, *quiet);
  }
  if (w.records[node].missed) AskRepeats(w, cfg, line, node, q);
  return w.records[node].missed;
}

// ---- the game ----

bool WantsCredit(const Node& n, const Config& cfg) {
  return n.reading >= 0 && n.subtracting == 0 && n.reading - n.subtracting >= cfg.decrement;
}

// The game reads the counter after a cycle: the board reports the decrement's coins
// until a count without them is read (kto_io_jvs.h), and the coin state books the rise.
void GameReads(World& w, int node) {
  Node& n = w.nodes[node];
  const JvsCoinSlot& slot = JvsGetNodeIo(node)->coins[0];
  const uint16_t word = slot.Word();
  if ((word & kCoinStatusMask) != 0) return;
  const int previous = n.reading - n.subtracting;
  if (slot.Pending() == 0 && n.subtracting != 0) {
    n.credited += n.subtracting;
    n.subtracting = 0;
  }
  const int now = word - n.subtracting;
  if (n.reading >= 0) n.booked += std::max(0, now - previous);
  n.reading = word;
}

// One cycle: the main thread lays it out (JvsBuildCycle), the bus runs it (RunCycle),
// the game reads.
void Cycle(World& w, const Config& cfg, Line& line) {
  Load(w);
  for (int length : w.sentLengths) w.lengths.Remember(length);
  for (int length : w.sentMoney) w.lengths.RememberMoney(length);
  w.lengths.StartCycle();
  w.sentLengths.clear();
  w.sentMoney.clear();
  w.lengths.Plan(kControllerAnswer);
  w.lengths.Plan(kControllerRefusal);
  w.sentLengths.push_back(kControllerAnswer);
  JvsNodeFrames frames[kNodes + 1];
  for (int node = 1; node <= w.chain; ++node) {
    Node& n = w.nodes[node];
    JvsNodeIo& io = *JvsGetNodeIo(node);
    JvsCoinSlot& slot = io.coins[0];
    if (WantsCredit(n, cfg)) {
      slot.Request(cfg.decrement);
      n.subtracting = cfg.decrement;
      n.takesOfRequest = 0;
    }
    const uint16_t pending = slot.Pending();
    const bool money = pending != 0 && !slot.InDoubt();
    JvsPlanNodeFrames(Layout(node), io.outputs, money ? 0 : -1, money ? pending : 0, w.lengths, frames[node]);
  }
  ++w.cycle;
  std::erase_if(w.history, [&](const LineAnswer& a) { return w.cycle - a.cycle > kAnswerCycles; });
  for (int node = 1; node <= w.chain; ++node) {
    JvsNodeFrames& f = frames[node];
    ReadExchange(w, cfg, line, node, kJvsFrameRead, f.read);
    if (f.money.count == 0 || !JvsMoneyMayGo(node, f.money, kJvsIoHooks)) continue;
    if (MoneyExchange(w, cfg, line, node, f.money) && f.recount.count > 0) {
      ReadExchange(w, cfg, line, node, kJvsFrameRecount, f.recount);
    }
  }
  for (int node = 1; node <= w.chain; ++node) GameReads(w, node);
  std::sort(w.history.begin(), w.history.end(), [](const LineAnswer& a, const LineAnswer& b) {
    return std::tie(a.cycle, a.node, a.kind, a.bytes) < std::tie(b.cycle, b.node, b.kind, b.bytes);
  });
  Save(w);
}

void CoinInto(World& w, int node) {
  ++w.nodes[node].count;
  ++w.nodes[node].inserted;
}

// ---- the exploration ----

// A move: a coin into a node (0: a cycle), and the cycle's choices.
struct Move {
  int coin = 0;
  std::vector<int> choices;
};

World Start(const Config& cfg) {
  JvsIoClearRecords();
  World w;
  w.chain = cfg.bareNode ? 3 : 2;
  for (int node = 1; node <= w.chain; ++node) {
    SetLayout(JvsGetNodeIo(node)->info, node);
  }
  Save(w);
  w.since = Clock::now();
  // The counts believed, then a credit's coins in each node, booked.
  Config quiet = cfg;
  quiet.decrement = 0x3FFF;
  for (int i = 0; i < 5; ++i) {
    if (i == 2) {
      for (int node = 1; node <= kMoneyNodes; ++node) {
        for (int c = 0; c < cfg.decrement + kStartCoins[node]; ++c) CoinInto(w, node);
      }
    }
    Line clean;
    Cycle(w, quiet, clean);
  }
  w.trace.clear();
  return w;
}

void Apply(World& w, const Config& cfg, const Move& s, int faults) {
  if (s.coin != 0) {
    CoinInto(w, s.coin);
    w.trace += " coin" + std::to_string(s.coin);
    return;
  }
  w.trace += " |";
  Line line;
  line.prefix = s.choices;
  line.faultsLeft = faults;
  Cycle(w, cfg, line);
}

struct Explorer {
  Config cfg;
  int faultsPerCycle = 1;
  int shard = 0;  // of shards (see Explore)
  int shards = 1;
  long long branch = 0;
  long long states = 0;                            // distinct states explored
  long long cycleRuns = 0;                         // cycles run with a choice of the line
  std::map<std::string, unsigned long long> seen;  // state and depth left -> sequences from it
  std::string failure;
  std::vector<Move> failedPath;

  // Everything that decides what follows (the slots' clocks are all within one coin
  // interval: World::since).
  std::string Key(const World& w, int left) const {
    std::string k;
    auto put = [&](const void* p, size_t n) { k.append(static_cast<const char*>(p), n); };
    auto putInt = [&](int v) { put(&v, sizeof v); };
    auto putAnswer = [&](const LineAnswer& a) {
      putInt(a.node);
      putInt(a.kind);
      putInt(w.cycle - a.cycle);
      putInt(a.forged);
      putInt(static_cast<int>(a.bytes.size()));
      put(a.bytes.data(), a.bytes.size());
      put(a.free.data(), a.free.size());
      for (const LineCommand& c : a.commands) {
        putInt(c.report);
        putInt(c.data);
        putInt(c.code);
      }
      putInt(-1);
    };
    putInt(left);
    for (int node = 1; node <= w.chain; ++node) {
      const Node& n = w.nodes[node];
      for (int v : {int{n.count}, n.growth, n.inserted, n.tookOff, n.takesOfRequest, n.takenTwice, n.reading,
                    n.subtracting, n.booked, n.credited}) {
        putInt(v);
      }
      putAnswer(n.last);
      // Field by field: the snapshot's padding is no part of the state.
      const JvsCoinSlot::Snapshot s = w.io[node].coins[0].Snap();
      for (int v : {int{s.known}, int{s.believed}, int{s.status}, int{s.hasCandidate}, int{s.candidate},
                    int{s.lastKnown}, int{s.last}, int{s.pending}, int{s.inDoubt}, int{s.base}, s.undecidable,
                    int{s.guessedNotTaken}, int{s.guessUndecidable}, s.impossible}) {
        putInt(v);
      }
      const JvsNodeRecord& r = w.records[node];
      putInt(r.missed);
      if (r.missed) {
        putInt(w.cycle - static_cast<int>(r.missedCycle));
        put(r.missedFrame.data, static_cast<size_t>(r.missedFrame.TotalLength()));
        put(r.missedFrame.offsets, r.missedFrame.count + 1);
        putInt(static_cast<int>(r.missedFrame.pads));
      }
      putInt(r.repeatsGrow);
    }
    put(&w.lengths, sizeof w.lengths);
    for (int length : w.sentLengths) putInt(length);
    putInt(-2);
    for (int length : w.sentMoney) putInt(length);
    putInt(-3);
    for (const LineAnswer& a : w.history) putAnswer(a);
    return k;
  }

  void Fail(const World& w, const std::vector<Move>& path, const std::string& what) {
    if (!failure.empty()) return;
    failure = what + " after" + w.trace;
    failedPath = path;
  }

  // After every step: nothing booked that was not inserted, credited that was not
  // booked, taken twice unless counted undecidable, taken off without its credit; and
  // no answer paired with a frame that did not send it.
  void Check(const World& w, const std::vector<Move>& path) {
    if (!failure.empty()) return;
    if (!w.mispaired.empty()) return Fail(w, path, w.mispaired);
    for (int node = 1; node <= w.chain; ++node) {
      const Node& n = w.nodes[node];
      const int undecidable = w.io[node].coins[0].Undecidable();
      char text[200] = {};
      if (n.booked > n.inserted) {
        std::snprintf(text, sizeof text, "node %d: booked %d of %d inserted", node, n.booked, n.inserted);
      } else if (n.credited > n.booked) {
        std::snprintf(text, sizeof text, "node %d: credited %d of %d booked", node, n.credited, n.booked);
      } else if (n.takenTwice > undecidable) {
        std::snprintf(text, sizeof text, "node %d: a decrement taken twice without an undecidable settlement", node);
      } else if (n.tookOff > n.credited + n.subtracting + n.takenTwice * cfg.decrement) {
        std::snprintf(text, sizeof text, "node %d: %d coins taken off the counter, %d credited, %d in flight", node,
                      n.tookOff, n.credited, n.subtracting);
      }
      if (text[0] != '\0') return Fail(w, path, text);
    }
  }

  // At the end: quiet cycles settle everything, and only undecidable settlements cost
  // coins.
  void CheckSettled(World w, const std::vector<Move>& path) {
    w.trace += " | quiet";
    for (int i = 0; i < 12; ++i) {
      bool busy = false;
      for (int node = 1; node <= w.chain; ++node) {
        busy = busy || WantsCredit(w.nodes[node], cfg) || w.io[node].coins[0].Pending() != 0 ||
               w.nodes[node].subtracting != 0 || w.io[node].coins[0].InDoubt();
      }
      if (!busy && i >= 2) break;
      Line clean;
      Cycle(w, cfg, clean);
    }
    Check(w, path);
    for (int node = 1; node <= w.chain && failure.empty(); ++node) {
      const Node& n = w.nodes[node];
      const JvsCoinSlot& slot = w.io[node].coins[0];
      char text[240] = {};
      const int lost = n.inserted - n.booked;
      if (slot.InDoubt()) {
        std::snprintf(text, sizeof text, "node %d: still in doubt", node);
      } else if (slot.Pending() != 0 || n.subtracting != 0) {
        std::snprintf(text, sizeof text, "node %d: a decrement of %d never done", node, slot.Pending());
      } else if ((slot.Word() & kCoinCountMask) != n.count) {
        std::snprintf(text, sizeof text, "node %d: believes %d, the counter shows %d", node,
                      slot.Word() & kCoinCountMask, n.count);
      } else if (lost != n.takenTwice * cfg.decrement || n.takenTwice > slot.Undecidable() ||
                 n.tookOff != n.credited + n.takenTwice * cfg.decrement) {
        std::snprintf(text, sizeof text,
                      "node %d: %d coins lost, %d undecidable settlements, %d decrements taken twice, %d coins taken "
                      "off, %d credited",
                      node, lost, slot.Undecidable(), n.takenTwice, n.tookOff, n.credited);
      }
      if (text[0] != '\0') Fail(w, path, text);
    }
  }

  World Replay(const std::vector<Move>& path) const {
    World w = Start(cfg);
    for (const Move& s : path) Apply(w, cfg, s, faultsPerCycle);
    return w;
  }

  unsigned long long Explore(World w, std::vector<Move>& path, int left) {
    if (!failure.empty()) return 0;
    // The slots read the clock: a state explored long after it was made is made again,
    // so that every doubt's window is as short as on a fast bus.
    if (Clock::now() - w.since > std::chrono::milliseconds(60)) w = Replay(path);
    const std::string key = Key(w, left);
    if (auto it = seen.find(key); it != seen.end()) return it->second;
    ++states;
    if (left == 0) {
      CheckSettled(w, path);
      seen.emplace(key, 1);
      return 1;
    }
    unsigned long long sequences = 0;
    auto next = [&](const Move& s, World&& to) {
      // A shard explores every shards-th of the moves after the first: the first moves'
      // states are met in the same order in every shard, so the shards cover them all.
      if (path.size() == 1 && branch++ % shards != shard) return;
      path.push_back(s);
      Check(to, path);
      sequences += Explore(std::move(to), path, left - 1);
      path.pop_back();
    };
    for (int node = 1; node <= kMoneyNodes; ++node) {
      World to = w;
      Move s;
      s.coin = node;
      Apply(to, cfg, s, faultsPerCycle);
      next(s, std::move(to));
    }
    // Every choice of the line in the next cycle.
    Line line;
    do {
      World to = w;
      line.faultsLeft = faultsPerCycle;
      line.moneyFaultsLeft = 1;
      to.trace += " |";
      Cycle(to, cfg, line);
      ++cycleRuns;
      Move s;
      s.choices = line.taken;
      next(s, std::move(to));
    } while (line.Next() && failure.empty());
    seen.emplace(key, sequences);
    return sequences;
  }
};

std::string DescribeNodes(const World& w) {
  std::string out;
  for (int node = 1; node <= w.chain; ++node) {
    const Node& n = w.nodes[node];
    const JvsCoinSlot::Snapshot s = w.io[node].coins[0].Snap();
    char text[300];
    std::snprintf(text, sizeof text,
                  " node %d: counter %d, believed %d%s, candidate %d%s, last %d, pending %d%s base %d, undecidable "
                  "%d; inserted %d, booked %d, credited %d, taken off %d;",
                  node, n.count, s.believed, s.known ? "" : "?", s.candidate, s.hasCandidate ? "" : "-", s.last,
                  s.pending, s.inDoubt ? " in doubt," : ",", s.base, s.undecidable, n.inserted, n.booked, n.credited,
                  n.tookOff);
    out += text;
  }
  return out;
}

// What a failing sequence did, step by step, for the failure message.
std::string Replay(const Explorer& explorer, const std::vector<Move>& path) {
  World w = Start(explorer.cfg);
  std::string out = "start:" + DescribeNodes(w) + "\n";
  for (const Move& s : path) {
    w.trace.clear();
    Apply(w, explorer.cfg, s, explorer.faultsPerCycle);
    out += (s.coin != 0 ? "coin" : "cycle") + w.trace + ":" + DescribeNodes(w) + "\n";
  }
  return out;
}

// Explores every sequence of depth moves (a coin into either node, or a cycle with any
// choice of the line, up to faults line faults and one money frame's fate) for one
// credit size and repeat behaviour, and fails with the first sequence that breaks a
// check, replayed step by step with the log.
void ExploreAll(const Config& cfg, int depth, int faults, int shard, int shards) {
  std::string log;
  plat::CaptureDebugLog(&log);  // every settlement logs: keep it off the test's output
  Explorer explorer;
  explorer.cfg = cfg;
  explorer.faultsPerCycle = faults;
  explorer.shard = shard;
  explorer.shards = shards;
  std::vector<Move> path;
  g_quietFirstSends = 0;
  const unsigned long long sequences = explorer.Explore(Start(cfg), path, depth);
  std::printf(
      "decrement of %d, %s%s, shard %d of %d: %llu sequences of %d moves (%d line fault%s a cycle) explored: %lld "
      "states, %lld cycles run\n",
      cfg.decrement, cfg.Name(), cfg.bareNode ? ", a bare third node" : "", shard + 1, shards, sequences, depth, faults,
      faults == 1 ? "" : "s", explorer.states, explorer.cycleRuns);
  std::printf("frames sent after a quiet line: %lld\n", g_quietFirstSends);
  std::fflush(stdout);
  // The bare node's read frame has no free length: the quiet-line path is run.
  if (cfg.bareNode) {
    EXPECT_GT(g_quietFirstSends, 0);
  }
  EXPECT_EQ(explorer.failure, "");
  if (!explorer.failure.empty()) {
    log.clear();
    const std::string steps = Replay(explorer, explorer.failedPath);
    ADD_FAILURE() << steps << "\nlog:\n" << log;
  }
  plat::CaptureDebugLog(nullptr);
  JvsIoClearRecords();
}

// One test a configuration and shard, so that each stays well inside the suite's time
// per test.
struct Part {
  Config cfg;
  int shard;
  int shards;
};

std::vector<Part> Parts() {
  std::vector<Part> parts;
  auto add = [&](Config cfg, int shards) {
    for (int shard = 0; shard < shards; ++shard) parts.push_back({cfg, shard, shards});
  };
  add({1, Repeats::kConforming}, 1);
  add({1, Repeats::kGrowing}, 8);
  add({1, Repeats::kGrownByOne}, 6);
  add({2, Repeats::kConforming}, 1);
  add({2, Repeats::kGrowing}, 2);
  add({2, Repeats::kGrownByOne}, 1);
  add({1, Repeats::kConforming, true}, 1);
  add({2, Repeats::kGrowing, true}, 1);
  return parts;
}

void PrintTo(const Part& part, std::ostream* out) {
  *out << "decrement " << part.cfg.decrement << ", " << part.cfg.Name() << (part.cfg.bareNode ? ", bare node" : "")
       << ", shard " << part.shard + 1 << " of " << part.shards;
}

class CoinSlotExhaustiveTest : public testing::TestWithParam<Part> {};

// Depth: a credit's money frame and its fault, an answer of it or of another frame
// brought later, the counts that settle it, a coin and the next credit.
TEST_P(CoinSlotExhaustiveTest, NoSequenceOfAdversarialLineEventsCreatesOrLosesACoinTheCountsCanTell) {
  const Part& part = GetParam();
  ExploreAll(part.cfg, testsupport::TrialCount(4, 5), 1, part.shard, part.shards);
}

INSTANTIATE_TEST_SUITE_P(Configurations, CoinSlotExhaustiveTest, testing::ValuesIn(Parts()),
                         [](const testing::TestParamInfo<Part>& param) {
                           const Config& c = param.param.cfg;
                           const char* repeats = c.repeats == Repeats::kConforming ? "Conforming"
                                                 : c.repeats == Repeats::kGrowing  ? "Growing"
                                                                                   : "GrownByOne";
                           std::string name = std::string("Decrement") + std::to_string(c.decrement) + repeats +
                                              (c.bareNode ? "BareNode" : "");
                           if (param.param.shards > 1) name += "Shard" + std::to_string(param.param.shard + 1);
                           return name;
                         });

}  // namespace
