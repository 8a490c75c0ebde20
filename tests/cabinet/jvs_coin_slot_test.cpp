// The coin counter's rule: a table of the rule's cases, then every sequence of line
// events up to a depth played through the board's frame layout, its reply hook and the
// slot against a model board and chain.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cabinet/jvs_coin_slot.h"
#include "cabinet/jvs_frame.h"
#include "cabinet/kto_io.h"
#include "cabinet/kto_io_jvs.h"
#include "platform/log.h"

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
      {"a decrement refused stays pending",
       {{'C', 10, U, 0, false, 0}, {'C', 10, 10, 0, false, 0}, {'R', 2, 10, 2, false, 2}, {'A', 0, 10, 2, false, 2}},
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
        case 'A': slot.OnAnswered(s.value == 1); break;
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
// Every sequence of line events, against a model chain
// ---------------------------------------------------------------------------------

// Two I/O nodes of one layout. Coins go into node 1; node 2's counter stands still at
// another count, so an answer of one taken for the other's shows in the counts.
constexpr int kNodes = 2;
constexpr uint16_t kStartCount[kNodes + 1] = {0, 0, 7};

// What the line does in one step.
enum Event : int {
  kCoin,             // a coin goes into node 1 (no cycle)
  kClean,            // a cycle, every answer delivered
  kLostTaken,        // node 1 takes its decrement; the answer is lost
  kNotHeard,         // node 1 never hears its money frame
  kCoinAtDecrement,  // as kLostTaken, and a coin goes in right after the decrement
  kDamaged,          // node 1's money answer arrives damaged
  kLateFrame,        // every frame of the cycle first gets the answer the line carried last
  kLateCycle,        // every frame first gets its node's answer to that frame a cycle ago
  kLateTwoCycles,    // ... two cycles ago
  kEvents,
};
constexpr const char* kEventNames[kEvents] = {
    "coin",    "clean",      "lost-taken", "not-heard",      "coin-at-decrement",
    "damaged", "late-frame", "late-cycle", "late-two-cycles"};

struct Answer {
  std::vector<uint8_t> bytes;  // status first
  int node = 0;
  int kind = 0;
  int cycle = 0;
};

// The model board and the host's records between steps.
struct World {
  // board
  uint16_t count[kNodes + 1] = {};
  int inserted = 0;
  int taken = 0;  // coins node 1 took off by decrements
  // line
  std::vector<Answer> history;  // every answer sent, newest last (the last 12)
  int cycle = 0;
  // host
  JvsNodeIo io[kNodes + 1];
  JvsAnswerLengths lengths;
  // game, as the coin state books: the rise of each reading less the coins of a
  // decrement in flight over the last one
  int reading = -1;     // the last count read, -1 none yet
  int subtracting = 0;  // the coins of the game's decrement until the count shows them gone
  int booked = 0;
  int credited = 0;       // coins of decrements done
  std::vector<int> path;  // the events so far
  // checks
  int doubleTakes = 0;  // decrements node 1 carried out for one request
  int takesOfRequest = 0;
  std::string trace;
};

struct Config {
  uint16_t decrement;  // coins a credit
};

JvsNodeLayout Layout() { return JvsNodeLayout{2, 2, 1, 0}; }

void SetLayout(JvsNodeInfo& info) {
  std::memset(&info, 0, sizeof info);
  info.features[kJvsFeatureSwitch][0] = kJvsFeatureSwitch;
  info.features[kJvsFeatureSwitch][1] = 2;
  info.features[kJvsFeatureSwitch][2] = 13;
  info.features[kJvsFeatureCoin][0] = kJvsFeatureCoin;
  info.features[kJvsFeatureCoin][1] = 1;
}

// The board's answer to a frame (status first), carrying out its commands.
std::vector<uint8_t> BoardAnswer(World& w, int node, const JvsCommandQueue& frame, bool coinAfterDecrement) {
  std::vector<uint8_t> out{1};
  for (int i = 0; i < static_cast<int>(frame.count); ++i) {
    const uint8_t* c = frame.Command(i);
    out.push_back(1);
    switch (c[0]) {
      case 0x20: out.insert(out.end(), static_cast<size_t>(1 + c[1] * c[2]), 0); break;
      case 0x21:
        for (int s = 0; s < c[1]; ++s) {
          const uint16_t v = s == 0 ? w.count[node] : 0;
          out.push_back(static_cast<uint8_t>(v >> 8));
          out.push_back(static_cast<uint8_t>(v));
        }
        break;
      case 0x30: {
        const int amount = std::min<int>(c[2] << 8 | c[3], w.count[node]);
        w.count[node] = static_cast<uint16_t>(w.count[node] - amount);
        if (node == 1) {
          w.taken += amount;
          if (++w.takesOfRequest > 1) ++w.doubleTakes;
          if (coinAfterDecrement) {
            ++w.count[1];
            ++w.inserted;
          }
        }
        break;
      }
      default: break;
    }
  }
  return out;
}

// An answer on the line, where a later frame may meet it.
void Sent(World& w, int node, int kind, const std::vector<uint8_t>& bytes) {
  w.history.push_back({bytes, node, kind, w.cycle});
  if (w.history.size() > 12) w.history.erase(w.history.begin());
}

// The late answer the event puts first in front of this frame's, or null.
const Answer* LateAnswer(const World& w, Event e, int node, int kind) {
  if (e == kLateFrame) return w.history.empty() ? nullptr : &w.history.back();
  const int back = e == kLateCycle ? 1 : e == kLateTwoCycles ? 2 : 0;
  if (back == 0) return nullptr;
  for (auto it = w.history.rbegin(); it != w.history.rend(); ++it) {
    if (it->node == node && it->kind == kind && it->cycle == w.cycle - back) return &*it;
  }
  return nullptr;
}

// What the host does with a fitting answer: hands it to the hook as certain.
bool Fits(int node, const JvsCommandQueue& q, const std::vector<uint8_t>& a) {
  if (a.empty() || a[0] != 1) return false;
  return JvsReplyFits(node, q, a.data() + 1, static_cast<int>(a.size()) - 1, JvsIoReplyHook);
}

void Take(int node, const JvsCommandQueue& q, const std::vector<uint8_t>& a) {
  JvsWalkReply(node, q, a.data() + 1, static_cast<int>(a.size()) - 1, JvsIoReplyHook);
}

// A read or recount frame: sent again until its own answer comes.
void ReadExchange(World& w, Event e, int node, int kind, const JvsCommandQueue& q) {
  const Answer* late = LateAnswer(w, e, node, kind);
  if (late != nullptr) {
    const std::vector<uint8_t> bytes = late->bytes;
    if (Fits(node, q, bytes)) return Take(node, q, bytes);
  }
  const std::vector<uint8_t> own = BoardAnswer(w, node, q, false);
  Sent(w, node, kind, own);
  Take(node, q, own);
}

// A money frame: one window; without an answer that fits, lost.
bool MoneyAnswered(World& w, Event e, int node, const JvsCommandQueue& q) {
  const bool mine = node == 1;
  const Answer* late = LateAnswer(w, e, node, kJvsFrameMoney);
  if (late != nullptr) {
    const std::vector<uint8_t> bytes = late->bytes;
    if (Fits(node, q, bytes)) {
      Take(node, q, bytes);
      return true;
    }
  }
  if (mine && e == kNotHeard) return false;
  const std::vector<uint8_t> own = BoardAnswer(w, node, q, mine && e == kCoinAtDecrement);
  if (mine && (e == kLostTaken || e == kCoinAtDecrement || e == kDamaged)) return false;
  Sent(w, node, kJvsFrameMoney, own);
  if (!Fits(node, q, own)) return false;
  Take(node, q, own);
  return true;
}

// The game asks for a credit's decrement once its coins are on the counter.
bool WantsCredit(const World& w, const Config& cfg) {
  return w.subtracting == 0 && w.reading - w.subtracting >= cfg.decrement;
}

// The game reads the counter after a cycle: the board reports the decrement's coins
// until a count without them is read (kto_io_jvs.h), and the coin state books the rise.
void GameReads(World& w) {
  const JvsCoinSlot& slot = JvsGetNodeIo(1)->coins[0];
  const uint16_t word = slot.Word();
  if ((word & kCoinStatusMask) != 0) return;
  const int previous = w.reading - w.subtracting;
  if (slot.Pending() == 0 && w.subtracting != 0) {
    w.credited += w.subtracting;
    w.subtracting = 0;
  }
  const int now = word - w.subtracting;
  if (w.reading >= 0) w.booked += std::max(0, now - previous);
  w.reading = word;
}

void Cycle(World& w, const Config& cfg, Event e) {
  ++w.cycle;
  for (int node = 1; node <= kNodes; ++node) {
    JvsNodeIo& io = *JvsGetNodeIo(node);
    JvsCoinSlot& slot = io.coins[0];
    if (node == 1 && WantsCredit(w, cfg)) {
      slot.Request(cfg.decrement);
      w.subtracting = cfg.decrement;
      w.takesOfRequest = 0;
    }
    const uint16_t pending = slot.Pending();
    const bool money = pending != 0 && !slot.InDoubt();
    JvsNodeFrames frames;
    JvsPlanNodeFrames(Layout(), io.outputs, money ? 0 : -1, money ? pending : 0, w.lengths, frames);
    ReadExchange(w, e, node, kJvsFrameRead, frames.read);
    if (frames.money.count > 0 && JvsMoneyMayGo(node, frames.money, JvsIoReplyHook)) {
      if (!MoneyAnswered(w, e, node, frames.money)) {
        JvsWalkLost(node, frames.money, JvsIoReplyHook);
        ReadExchange(w, kClean, node, kJvsFrameRecount, frames.recount);
      }
    }
  }
  GameReads(w);
}

int Booked(const World& w) { return w.booked; }

struct Explorer {
  Config cfg;
  int depth;
  long long statesVisited = 0;
  std::map<std::string, unsigned long long> seen;  // state and depth left -> sequences from it
  std::string failure;
  std::vector<int> failedPath;

  // The state's key: everything that decides what follows (the clocks read in-process
  // are all within one coin interval, so they decide nothing here).
  std::string Key(const World& w, int left) {
    std::string k(reinterpret_cast<const char*>(&left), sizeof left);
    auto put = [&](const void* p, size_t n) { k.append(static_cast<const char*>(p), n); };
    put(w.count, sizeof w.count);
    put(&w.inserted, sizeof w.inserted);
    put(&w.taken, sizeof w.taken);
    put(&w.credited, sizeof w.credited);
    put(&w.reading, sizeof w.reading);
    put(&w.subtracting, sizeof w.subtracting);
    put(&w.booked, sizeof w.booked);
    put(&w.takesOfRequest, sizeof w.takesOfRequest);
    put(&w.doubleTakes, sizeof w.doubleTakes);
    put(&w.lengths, sizeof w.lengths);
    for (int n = 1; n <= kNodes; ++n) {
      const JvsCoinSlot::Snapshot s = w.io[n].coins[0].Snap();
      put(&s, sizeof s);
    }
    for (const Answer& a : w.history) {
      const int age = w.cycle - a.cycle;
      put(&a.node, sizeof a.node);
      put(&a.kind, sizeof a.kind);
      put(&age, sizeof age);
      k += std::string(a.bytes.begin(), a.bytes.end()) + '|';
    }
    return k;
  }

  void Check(const World& w) {
    if (!failure.empty()) return;
    const JvsCoinSlot& slot = w.io[1].coins[0];
    const JvsCoinSlot& other = w.io[2].coins[0];
    char text[200] = {};
    if (Booked(w) > w.inserted) {
      std::snprintf(text, sizeof text, "booked %d of %d inserted", Booked(w), w.inserted);
    } else if (w.credited > Booked(w)) {
      std::snprintf(text, sizeof text, "credited %d of %d booked", w.credited, Booked(w));
    } else if (w.doubleTakes > slot.Undecidable()) {
      std::snprintf(text, sizeof text, "a decrement taken twice without an undecidable settlement");
    } else if (other.CountBelieved() && (other.Word() & 0x3FFF) != kStartCount[2]) {
      std::snprintf(text, sizeof text, "node 2 believes %d", other.Word() & 0x3FFF);
    }
    if (text[0] != '\0') {
      failure = std::string(text) + " after" + w.trace;
      failedPath = w.path;
    }
  }

  // At the end: quiet cycles settle everything, and only undecidable settlements cost coins.
  void CheckSettled(World w) {
    for (int node = 1; node <= kNodes; ++node) *JvsGetNodeIo(node) = w.io[node];
    for (int i = 0; i < 6; ++i) Cycle(w, cfg, kClean);
    for (int node = 1; node <= kNodes; ++node) w.io[node] = *JvsGetNodeIo(node);
    w.trace += " | quiet";
    Check(w);
    const JvsCoinSlot& slot = w.io[1].coins[0];
    char text[200] = {};
    const int lost = w.inserted - Booked(w);
    if (slot.InDoubt()) {
      std::snprintf(text, sizeof text, "still in doubt");
    } else if ((slot.Word() & 0x3FFF) != w.count[1]) {
      std::snprintf(text, sizeof text, "believes %d, the counter shows %d", slot.Word() & 0x3FFF, w.count[1]);
    } else if (lost != w.doubleTakes * cfg.decrement || w.doubleTakes > slot.Undecidable()) {
      std::snprintf(text, sizeof text, "%d coins lost, %d undecidable settlements, %d decrements taken twice", lost,
                    slot.Undecidable(), w.doubleTakes);
    }
    if (failure.empty() && text[0] != '\0') {
      failure = std::string(text) + " after" + w.trace;
      failedPath = w.path;
    }
  }

  unsigned long long Explore(const World& w, int left) {
    if (!failure.empty()) return 0;
    if (left == 0) {
      CheckSettled(w);
      return 1;
    }
    const std::string key = Key(w, left);
    if (auto it = seen.find(key); it != seen.end()) return it->second;
    unsigned long long sequences = 0;
    for (int e = 0; e < kEvents; ++e) {
      World next = w;
      for (int node = 1; node <= kNodes; ++node) *JvsGetNodeIo(node) = next.io[node];
      const JvsCoinSlot& slot = next.io[1].coins[0];
      const bool moneyNext = (slot.Pending() != 0 || WantsCredit(next, cfg)) && !slot.InDoubt();
      // Money faults change nothing in a cycle without a money frame of node 1: the
      // clean cycle stands for them.
      if (e >= kLostTaken && e <= kDamaged && !moneyNext) continue;
      next.trace += std::string(" ") + kEventNames[e];
      next.path.push_back(e);
      if (e == kCoin) {
        ++next.count[1];
        ++next.inserted;
      } else {
        Cycle(next, cfg, static_cast<Event>(e));
      }
      for (int node = 1; node <= kNodes; ++node) next.io[node] = *JvsGetNodeIo(node);
      ++statesVisited;
      Check(next);
      sequences += Explore(next, left - 1);
    }
    seen.emplace(key, sequences);
    return sequences;
  }
};

// What a failing sequence did, step by step, for the failure message.
std::string Replay(const Config& cfg, const std::vector<int>& path);

World Start(const Config& cfg) {
  JvsIoClearRecords();
  World w;
  for (int node = 1; node <= kNodes; ++node) {
    w.count[node] = kStartCount[node];
    SetLayout(JvsGetNodeIo(node)->info);
  }
  // The counts believed before the exploration starts.
  for (int node = 1; node <= kNodes; ++node) w.io[node] = *JvsGetNodeIo(node);
  for (int i = 0; i < 2; ++i) {
    Config quiet = cfg;
    quiet.decrement = 0x3FFF;  // no credit yet
    Cycle(w, quiet, kClean);
  }
  for (int node = 1; node <= kNodes; ++node) w.io[node] = *JvsGetNodeIo(node);
  return w;
}

std::string Describe(const World& w) {
  std::string out;
  for (int node = 1; node <= kNodes; ++node) {
    const JvsCoinSlot::Snapshot s = w.io[node].coins[0].Snap();
    char text[200];
    std::snprintf(text, sizeof text,
                  " node %d: counter %d, believed %d%s, candidate %d%s, last %d, pending %d%s base %d;", node,
                  w.count[node], s.believed, s.known ? "" : "?", s.candidate, s.hasCandidate ? "" : "-", s.last,
                  s.pending, s.inDoubt ? " in doubt," : ",", s.base);
    out += text;
  }
  return out + " booked " + std::to_string(Booked(w)) + ", inserted " + std::to_string(w.inserted) + ", credited " +
         std::to_string(w.credited);
}

std::string Replay(const Config& cfg, const std::vector<int>& path) {
  World w = Start(cfg);
  std::string out = "start:" + Describe(w) + "\n";
  auto step = [&](int e) {
    for (int node = 1; node <= kNodes; ++node) *JvsGetNodeIo(node) = w.io[node];
    if (e == kCoin) {
      ++w.count[1];
      ++w.inserted;
    } else {
      Cycle(w, cfg, static_cast<Event>(e));
    }
    for (int node = 1; node <= kNodes; ++node) w.io[node] = *JvsGetNodeIo(node);
    out += std::string(kEventNames[e]) + ":" + Describe(w) + "\n";
  };
  for (int e : path) step(e);
  for (int i = 0; i < 6; ++i) step(kClean);
  return out;
}

// Depth 8: a coin and its decrement, the decrement's fault, the counts that settle it,
// and a late answer arriving in any of those cycles all fit in 8 steps, twice over for
// a decrement of one coin.
constexpr int kDepth = 10;

TEST(CoinSlotExhaustiveTest, NoSequenceOfLineEventsCreatesOrLosesACoinTheCountsCanTell) {
  std::string log;
  plat::CaptureDebugLog(&log);  // every settlement logs: keep it off the test's output
  for (const Config cfg : {Config{1}, Config{2}}) {
    SCOPED_TRACE(testing::Message() << "decrement " << cfg.decrement);
    Explorer explorer;
    explorer.cfg = cfg;
    explorer.depth = kDepth;
    const World start = Start(cfg);
    const unsigned long long sequences = explorer.Explore(start, kDepth);
    std::printf("decrement of %d: %llu sequences of %d events explored (%lld states)\n", cfg.decrement, sequences,
                kDepth, explorer.statesVisited);
    EXPECT_EQ(explorer.failure, "");
    if (!explorer.failure.empty()) {
      log.clear();
      const std::string steps = Replay(cfg, explorer.failedPath);
      ADD_FAILURE() << steps << "\nlog:\n" << log;
    }
    log.clear();
  }
  plat::CaptureDebugLog(nullptr);
  JvsIoClearRecords();
}

}  // namespace
