// The JVS frame codec: building frames, reading replies over an in-process loopback
// (chunk by chunk, exactly as the test queues them), retransmission and retries.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cabinet/jvs_frame.h"
#include "cabinet/jvs_host.h"
#include "platform/win/serial/serial.h"
#include "tests/cabinet/test_bytes.h"
#include "tools/jvs_sim/sim_chain.h"

using cabtest::Bytes;
using cabtest::Hex;

namespace {

struct BuildCase {
  const char* name;
  uint8_t address;
  const char* data;
  const char* wire;
};

TEST(JvsFrame, BuildsEscapedFrames) {
  const BuildCase cases[] = {
      {"plain", 0x01, "20 02 02", "E0 01 04 20 02 02 29"},
      {"data E0 and D0", 0x01, "E0 D0", "E0 01 03 D0 DF D0 CF B4"},
      {"address never escaped", 0xD0, "01", "E0 D0 02 01 D3"},
      {"checksum E0", 0x01, "DD", "E0 01 02 DD D0 DF"},
      {"checksum D0", 0x00, "CE", "E0 00 02 CE D0 CF"},
      {"board value 3000", 0x00, "05 0B B8", "E0 00 04 05 0B B8 CC"},
      {"board commit", 0x00, "04", "E0 00 02 04 06"},
  };
  for (const BuildCase& c : cases) {
    const std::vector<uint8_t> data = Bytes(c.data);
    uint8_t out[kJvsMaxFrame];
    const int n = JvsBuildFrame(c.address, data.data(), static_cast<int>(data.size()), out);
    EXPECT_EQ(Hex(out, static_cast<size_t>(n)), c.wire) << c.name;
  }
  // A length byte of 0xE0 (223 data bytes) is escaped too.
  std::vector<uint8_t> long_data(223, 0x01);
  uint8_t out[kJvsMaxFrame];
  ASSERT_GT(JvsBuildFrame(0x01, long_data.data(), 223, out), 4);
  EXPECT_EQ(Hex(out, 4), "E0 01 D0 DF");
  // Empty, and a length that would reach 255, are refused.
  EXPECT_EQ(JvsBuildFrame(0x01, long_data.data(), 0, out), 0);
  std::vector<uint8_t> too_long(254, 0x01);
  EXPECT_EQ(JvsBuildFrame(0x01, too_long.data(), 254, out), 0);
  EXPECT_GT(JvsBuildFrame(0x01, too_long.data(), 253, out), 0);
}

TEST(JvsFrame, QueueLimits) {
  JvsCommandQueue queue{};
  queue.Clear();
  std::vector<uint8_t> bytes(252, 0x20);
  ASSERT_EQ(queue.Append(bytes.data(), 252), 1);
  EXPECT_EQ(queue.Append(bytes.data(), 4), 0);  // would reach 256
  EXPECT_EQ(queue.Append(bytes.data(), 3), 1);  // 255 in all
  EXPECT_EQ(queue.Append(bytes.data(), 1), 0);
  EXPECT_EQ(queue.count, 2u);
  EXPECT_EQ(queue.CommandLength(1), 3);
  EXPECT_EQ(queue.Command(2), nullptr);
  EXPECT_EQ(queue.Append(bytes.data(), 0), 0);
}

// ---------------------------------------------------------------------------------
// Reading replies through the host's port
// ---------------------------------------------------------------------------------

// The device end answers each host write with the chunks listed for it.
struct Script {
  std::vector<std::vector<std::string>> answers;  // answers[k]: chunks after write k
  std::vector<std::string> writes;                // what the host wrote
  plat::serial::LoopbackPeer* peer = nullptr;
};

void OnHostWrite(void* context, const uint8_t* data, int length) {
  auto* script = static_cast<Script*>(context);
  const size_t k = script->writes.size();
  script->writes.push_back(Hex(data, static_cast<size_t>(length)));
  if (k >= script->answers.size()) return;
  for (const std::string& chunk : script->answers[k]) {
    const std::vector<uint8_t> bytes = Bytes(chunk);
    script->peer->Write(bytes.data(), static_cast<int>(bytes.size()));
  }
}

struct ReplyCase {
  const char* name;
  std::vector<std::vector<std::string>> answers;
  int result;                            // JvsReadReply's answer
  const char* data;                      // the stored reply when result >= 0
  std::vector<std::string> writes;       // every host write, the frame first
  bool retried = false;                  // the reply came after a retransmission request
  std::vector<std::string> before = {};  // chunks already waiting when the frame goes out
};

constexpr const char* kFrame = "E0 01 02 10 13";       // {0x10} to node 1
constexpr const char* kRetransmit = "E0 01 02 2F 32";  // to node 1
constexpr const char* kGood = "E0 00 04 01 01 AB B1";  // status 1, report 1, AB
constexpr const char* kOld = "E0 00 04 01 01 CD D3";   // an answer to an earlier frame
constexpr const char* kStatus3 = "E0 00 02 03 05";     // the node saw our frame damaged

// count bytes of line noise, none of them a sync byte.
std::string Noise(int count) {
  std::string noise;
  for (int i = 0; i < count; ++i) noise += i == 0 ? "55" : " 55";
  return noise;
}

class JvsReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = plat::serial::CreateLoopback("codec");
    ASSERT_EQ(JvsOpenPort("loop:codec"), 1);
  }
  void TearDown() override { JvsClosePort(); }
  std::shared_ptr<plat::serial::LoopbackPeer> peer_;
};

TEST_F(JvsReplyTest, ReadsRepliesRetriesAndGivesUp) {
  const std::string bad = "E0 00 04 01 01 AB B2";
  const ReplyCase cases[] = {
      {"one chunk", {{kGood}}, 3, "01 01 AB", {kFrame}},
      {"split across reads", {{"E0 00 04 01", "01 AB B1"}}, 3, "01 01 AB", {kFrame}},
      {"escaped D0 in data", {{"E0 00 04 01 01 D0 CF D6"}}, 3, "01 01 D0", {kFrame}},
      {"noise and a frame for another address first", {{"55 E0 01 02 AA AD", kGood}}, 3, "01 01 AB", {kFrame}},
      {"status 2 accepted", {{"E0 00 03 02 01 06"}}, 2, "02 01", {kFrame}},
      {"status 4 accepted", {{"E0 00 03 04 01 08"}}, 2, "04 01", {kFrame}},
      {"status 0 refused", {{"E0 00 03 00 01 04"}}, -1, "", {kFrame}},
      {"status 5 refused", {{"E0 00 03 05 01 09"}}, -1, "", {kFrame}},
      {"bad checksum asks for retransmission", {{bad}, {kGood}}, 3, "01 01 AB", {kFrame, kRetransmit}, true},
      {"escaped FF is a framing error", {{"E0 00 04 01 01 D0 FF B1"}, {kGood}}, 3, "01 01 AB", {kFrame, kRetransmit}, true},
      {"status 3 sends the last frame again", {{kStatus3}, {kGood}}, 3, "01 01 AB", {kFrame, kFrame}},
      {"silence asks for retransmission", {{}, {kGood}}, 3, "01 01 AB", {kFrame, kRetransmit}, true},
      {"an answer left waiting from an earlier frame is dropped", {{kGood}}, 3, "01 01 AB", {kFrame}, false, {kOld}},
      {"the answer owed to a retransmission request is read away",
       {{}, {kGood, kGood}},
       3,
       "01 01 AB",
       {kFrame, kRetransmit},
       true},
      // The first status 3 answers the frame, the second repeats it for the request:
      // the frame goes out again once, not twice.
      {"a repeated status 3 sends the frame once",
       {{}, {kStatus3, kStatus3}, {kGood}},
       3,
       "01 01 AB",
       {kFrame, kRetransmit, kFrame},
       true},
      {"noise that never forms a frame ends the read", {{Noise(600)}, {kGood}}, 3, "01 01 AB", {kFrame, kRetransmit}, true},
      {"five failures still recover",
       {{bad}, {bad}, {bad}, {bad}, {bad}, {kGood}},
       3,
       "01 01 AB",
       {kFrame, kRetransmit, kRetransmit, kRetransmit, kRetransmit, kRetransmit},
       true},
      {"the sixth failure gives up",
       {{bad}, {bad}, {bad}, {bad}, {bad}, {bad}, {kGood}},
       -1,
       "",
       {kFrame, kRetransmit, kRetransmit, kRetransmit, kRetransmit, kRetransmit}},
  };
  for (const ReplyCase& c : cases) {
    Script script;
    script.answers = c.answers;
    script.peer = peer_.get();
    peer_->SetOnHostWrite(OnHostWrite, &script);
    for (const std::string& chunk : c.before) {
      const std::vector<uint8_t> bytes = Bytes(chunk);
      peer_->Write(bytes.data(), static_cast<int>(bytes.size()));
    }
    const uint8_t command = 0x10;
    JvsQueueCommand(1, nullptr, 0);
    ASSERT_EQ(JvsQueueCommand(1, &command, 1), 1);
    ASSERT_EQ(JvsSendFrame(1), 1);
    uint8_t reply[kJvsMaxAnswer];
    bool retried = false;
    const int n = JvsReadReply(reply, &retried);
    EXPECT_EQ(n, c.result) << c.name;
    if (n >= 0) {
      EXPECT_EQ(Hex(reply, static_cast<size_t>(n)), c.data) << c.name;
      EXPECT_EQ(retried, c.retried) << c.name;
      uint8_t left;
      EXPECT_EQ(JvsRead(&left, 1), 0) << c.name << ": nothing may wait for the next frame";
    }
    EXPECT_EQ(script.writes, c.writes) << c.name;
    peer_->SetOnHostWrite(nullptr, nullptr);
    peer_->Read(0);  // drop what the host wrote
  }
}

// Noise that trickles in, a byte at a time, never lets a read come back empty: the
// read still ends, retry by retry, within its bound.
TEST_F(JvsReplyTest, SlowNoiseEndsInFailureWithinABound) {
  std::atomic<bool> done{false};
  std::thread noise([&] {
    const uint8_t byte = 0x55;
    while (!done) {
      peer_->Write(&byte, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const uint8_t command = 0x10;
  JvsQueueCommand(1, nullptr, 0);
  JvsQueueCommand(1, &command, 1);
  ASSERT_EQ(JvsSendFrame(1), 1);
  uint8_t reply[kJvsMaxAnswer];
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(JvsReadReply(reply), -1);
  // Six windows of one read and a frame's time on the line: about 0.4 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
  done = true;
  noise.join();
  std::string wrote = peer_->Read(0);
  std::string expected = kFrame;
  for (int i = 0; i < 5; ++i) expected += std::string(" ") + kRetransmit;
  EXPECT_EQ(Hex(wrote), expected);
}

// A broadcast (the address assignment) is never followed by a retransmission request,
// which every node would answer at once: the frame itself goes out again.
TEST_F(JvsReplyTest, ABroadcastGoesOutAgain) {
  Script script;
  script.answers = {{}, {"E0 00 03 01 01 05"}};
  script.peer = peer_.get();
  peer_->SetOnHostWrite(OnHostWrite, &script);
  const uint8_t assign[] = {0xF1, 0x01};
  JvsQueueCommand(kJvsBroadcast, nullptr, 0);
  JvsQueueCommand(kJvsBroadcast, assign, 2);
  ASSERT_EQ(JvsSendFrame(kJvsBroadcast), 1);
  uint8_t reply[kJvsMaxAnswer];
  bool retried = false;
  EXPECT_EQ(JvsReadReply(reply, &retried), 2);
  EXPECT_TRUE(retried);
  EXPECT_EQ(script.writes, (std::vector<std::string>{"E0 FF 03 F1 01 F4", "E0 FF 03 F1 01 F4"}));
  peer_->SetOnHostWrite(nullptr, nullptr);
}

// Opening a tty raises RTS; the chain expects it low until the host waits for a reply.
TEST_F(JvsReplyTest, RtsIsLowOnceThePortIsOpen) { EXPECT_FALSE(peer_->Rts()); }

TEST_F(JvsReplyTest, LongReplyWithEscapedLength) {
  // L = 0xE0: status, 222 data bytes and the checksum; the length goes out as D0 DF.
  std::vector<uint8_t> payload(223, 0x11);
  payload[0] = 0x01;
  std::vector<uint8_t> wire{0xE0, 0x00, 0xD0, 0xDF};
  uint8_t sum = 0xE0;
  for (uint8_t b : payload) {
    wire.push_back(b);
    sum = static_cast<uint8_t>(sum + b);
  }
  wire.push_back(sum);
  ASSERT_NE(sum, 0xE0);
  ASSERT_NE(sum, 0xD0);
  peer_->Write(wire.data(), static_cast<int>(wire.size()));
  uint8_t reply[kJvsMaxAnswer];
  EXPECT_EQ(JvsReadReply(reply), 223);
  EXPECT_EQ(reply[222], 0x11);
}

// ---------------------------------------------------------------------------------
// Checked replies in the bus thread's cycle, chunk by chunk
// ---------------------------------------------------------------------------------

// The bus thread on a loopback whose far end is the simulated chain, in process: what
// the chain answers to one host write leaves in one write, so the host reads it in
// one chunk, except a late answer, which a line thread writes when it is due (the
// host, waiting, then reads its first byte alone and the rest in a second read).
class CycleOnLoopback : public ::testing::Test {
 protected:
  // A quiet wait longer than a read window, so that a window still open from before a
  // quiet-line ask would have expired by the time the next answer comes.
  static constexpr uint32_t kReadMs = 200;
  static constexpr uint32_t kAnswerMs = 400;

  void SetUp() override {
    peer_ = plat::serial::CreateLoopback("cycle");
    peer_->SetCts(chain_.Sense());
    peer_->SetOnHostWrite(&CycleOnLoopback::OnHostWrite, this);
    JvsWaits waits;
    waits.resetMs = 10;
    waits.readMs = kReadMs;
    waits.answerMs = kAnswerMs;
    JvsSetWaits(waits);
    ASSERT_EQ(JvsStart("loop:cycle", &kHooks), 1);
    ASSERT_TRUE(WaitFor([] { return JvsGetState() != kJvsStarting; }));
    ASSERT_EQ(JvsGetState(), kJvsIdle);
  }
  void TearDown() override {
    JvsStop();
    JvsSetWaits(JvsDefaultWaits());
    for (std::thread& line : late_) line.join();
    peer_->SetOnHostWrite(nullptr, nullptr);
  }

  static bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  static void OnHostWrite(void* context, const uint8_t* data, int length) {
    auto* self = static_cast<CycleOnLoopback*>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    std::vector<uint8_t> burst;
    for (const SimOutput& out : self->chain_.Feed(data, length)) {
      if (out.delayMs == 0) {
        burst.insert(burst.end(), out.bytes.begin(), out.bytes.end());
        continue;
      }
      self->late_.emplace_back([peer = self->peer_, bytes = out.bytes, ms = out.delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        peer->Write(bytes.data(), static_cast<int>(bytes.size()));
      });
    }
    self->peer_->SetCts(self->chain_.Sense());
    if (!burst.empty()) self->peer_->Write(burst.data(), static_cast<int>(burst.size()));
  }

  // Sizes the switch read {20 players bytes} and the coin read {21 slots}; records what
  // the host tells it and the first slot's count it was given.
  static int Size(int, const uint8_t* command, int, const uint8_t* reply, int remaining) {
    if (reply[0] != 1) return 1;
    const int used = command[0] == 0x20 ? 2 + command[1] * command[2] : 1 + 2 * command[1];
    return used > remaining ? -1 : used;
  }
  static int Take(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
    return Told("take", node, command, commandLength, reply, remaining);
  }
  static int Late(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
    return Told("late", node, command, commandLength, reply, remaining);
  }
  static void Lost(int, const uint8_t*, int) { told_.push_back("lost"); }
  static bool MayGo(int, const uint8_t*, int) { return true; }
  static int Told(const char* what, int node, const uint8_t* command, int commandLength, const uint8_t* reply,
                  int remaining) {
    const int used = Size(node, command, commandLength, reply, remaining);
    if (reply[0] != 1 || used < 0) return used;
    told_.push_back(what);
    if (command[0] == 0x21) firstSlot_ = reply[1] << 8 | reply[2];
    return used;
  }

  // One cycle of the commands to node 1; how many times its frame went out again (a
  // read frame is never answered through retransmission requests).
  long Cycle(const std::vector<std::vector<uint8_t>>& commands) {
    told_.clear();
    firstSlot_ = -1;
    JvsQueueCommand(1, nullptr, 0);
    for (const std::vector<uint8_t>& command : commands) {
      JvsQueueCommand(1, command.data(), static_cast<int>(command.size()));
    }
    const long before = Retransmits();
    const long framesBefore = NodeOneFrames();
    EXPECT_EQ(JvsRequestSend(), 1);
    EXPECT_TRUE(WaitFor([] { return JvsGetState() != kJvsSendRequested && JvsGetState() != kJvsExchanging; }));
    EXPECT_EQ(JvsGetState(), kJvsIdle);
    EXPECT_EQ(Retransmits(), before);
    return NodeOneFrames() - framesBefore - 1;
  }
  long Retransmits() {
    std::lock_guard<std::mutex> guard(lock_);
    return chain_.retransmits;
  }
  long NodeOneFrames() {
    std::lock_guard<std::mutex> guard(lock_);
    nodeOneFrames_ += std::count_if(chain_.frames.begin(), chain_.frames.end(),
                                    [](const std::string& f) { return f.rfind("E0 01 ", 0) == 0; });
    chain_.frames.clear();
    return nodeOneFrames_;
  }
  // Arms the line faults of node 1 (while the bus is idle).
  void Arm(const std::function<void(SimNode&)>& faults) {
    std::lock_guard<std::mutex> guard(lock_);
    faults(chain_.nodes[0]);
  }
  // Node 1's answer to the first frame is held back until its next frame: the frame goes
  // out again, and its held answer, which is this frame's, is taken.
  void HoldTheAnswerOfAFrameBefore() {
    Arm([](SimNode& node) {
      node.faults.heldReplies = 1;
      node.coins[0] = 5;
    });
    EXPECT_EQ(Cycle({kRead}), 1);
  }

  const std::vector<uint8_t> kRead = {0x20, 0x02, 0x02};
  const std::vector<uint8_t> kCoins = {0x21, 0x02};
  long nodeOneFrames_ = 0;
  std::mutex lock_;  // the chain: the bus thread feeds it, the test arms it
  SimChain chain_{{SimNodeSpec{}}};
  std::shared_ptr<plat::serial::LoopbackPeer> peer_;
  std::vector<std::thread> late_;
  static inline std::vector<std::string> told_;
  static inline int firstSlot_ = -1;
  static constexpr JvsReplyHooks kHooks = {.size = Size, .take = Take, .lost = Lost, .mayGo = MayGo, .late = Late};
};

// A damaged answer is not taken: the frame goes out once more and its answer is.
TEST_F(CycleOnLoopback, ADamagedAnswerSendsTheFrameOnceMore) {
  HoldTheAnswerOfAFrameBefore();
  Arm([](SimNode& node) { node.badChecksums = 1; });
  EXPECT_EQ(Cycle({kRead, kCoins}), 1);
  EXPECT_EQ(told_, (std::vector<std::string>{"take", "take"}));
  EXPECT_EQ(firstSlot_, 5);
}

// The answer is lost; the frame goes out again and its answer comes a little late, in
// two reads: one more transmission, and its window is the one the two reads fall in.
TEST_F(CycleOnLoopback, AnAnswerSplitOverTwoReadsAfterAResendCostsOneTransmission) {
  HoldTheAnswerOfAFrameBefore();
  Arm([](SimNode& node) {
    node.faults.lostReplies = 1;
    node.faults.lateReplies = 1;
    node.faults.lateMs = 10;
  });
  EXPECT_EQ(Cycle({kRead, kCoins}), 1);
  EXPECT_EQ(told_, (std::vector<std::string>{"take", "take"}));
  EXPECT_EQ(firstSlot_, 5);
}

TEST(JvsFrame, WalkHandsEachCommandItsPartAndStopsWhenShort) {
  JvsCommandQueue queue{};
  queue.Clear();
  const uint8_t a[] = {0x20, 0x01, 0x02};
  const uint8_t b[] = {0x21, 0x01};
  queue.Append(a, 3);
  queue.Append(b, 2);
  static std::vector<int> seen;
  seen.clear();
  JvsReplyHooks hooks{};
  hooks.take = [](int, const uint8_t* command, int, const uint8_t*, int remaining) {
    seen.push_back(remaining);
    return command[0] == 0x20 ? 4 : 3;
  };
  const uint8_t reply[] = {1, 0x80, 0x00, 0x00, 1, 0x00, 0x05};
  EXPECT_EQ(JvsWalkReply(1, queue, reply, 7, hooks), 2);
  EXPECT_EQ(seen, (std::vector<int>{7, 3}));
  // A reply cut short: the hooks are told how little remains.
  seen.clear();
  EXPECT_EQ(JvsWalkReply(1, queue, reply, 5, hooks), 2);
  EXPECT_EQ(seen, (std::vector<int>{5, 1}));
}

}  // namespace
