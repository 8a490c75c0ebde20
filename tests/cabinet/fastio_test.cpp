// The cabinet I/O board over its driver library, on the fake driver library: the
// register exchange as the driver sees it (its access log), switch rows and words,
// coin counters and decrements, units present and absent, driver calls that fail, and
// libraries the game must refuse. Most tests run the board without its JVS chain;
// the board controller on the chain is checked against the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/jvs_host.h"
#include "cabinet/kto_io_fastio.h"
#include "tests/cabinet/sim_fixture.h"
#include "tests/support/cabinet_peers.h"
#include "tests/support/temp_dir.h"

namespace {

struct Access {
  uint32_t ordinal, address, value;
  bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Access& a) {
  return out << "{" << a.ordinal << ", 0x" << std::hex << a.address << ", 0x" << a.value << std::dec << "}";
}

constexpr uint32_t kRead = 5, kWrite = 6;

// The driver board without its chain, opened through the facade, on a fresh fake.
class FastIoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(driver_.Install(dir_.path(), FAKE_CABIO_LIBRARY)); }
  void TearDown() override { io_.Close(); }

  void OpenBoard() {
    ASSERT_TRUE(io_.Open(CreateFastIo("COM2", kFastIoNoChain), kBoardKindFastIo)) << FastIoLastError();
    board_ = static_cast<KtoIO_FastIO*>(io_.GetBoard());
  }
  // Opens and runs the ready wait; the log starts empty.
  void OpenReady() {
    ASSERT_NO_FATAL_FAILURE(OpenBoard());
    for (int i = 0; i < 5 && !io_.IsReady(); ++i) io_.Poll();
    ASSERT_TRUE(io_.IsReady());
    Regs().TakeLog();
  }
  FakeCabioState& Regs() { return driver_.State(); }
  std::vector<Access> TakeLog() {
    std::vector<Access> calls;
    for (const FakeCabioAccess& a : Regs().TakeLog()) {
      EXPECT_EQ(a.result, 0) << "ordinal " << a.ordinal << " address " << a.address;
      calls.push_back({a.ordinal, a.address, a.value});
    }
    return calls;
  }

  testsupport::TempDir dir_;
  testsupport::FakeDriver driver_;
  CabinetIo io_;
  KtoIO_FastIO* board_ = nullptr;
};

// One exchange as the driver sees it, from the register map's order: both status
// registers (a fresh status acknowledged with 0), the inputs of unit 0 then 1, the
// outputs the same way, then each counter (its decrement, then a read).
std::vector<Access> Exchange(const std::vector<Access>& statusWrites, const std::vector<Access>& counterWrites,
                             const FakeCabioState& regs) {
  std::vector<Access> calls;
  for (uint32_t address : {0x4000u, 0x4004u}) {
    calls.push_back({kRead, address, regs.registers[address / 4]});
    for (const Access& w : statusWrites) {
      if (w.address == address) calls.push_back(w);
    }
  }
  for (uint32_t base : {0x4120u, 0x41A0u}) {
    for (uint32_t i = 0; i < 4; ++i) calls.push_back({kRead, base + 4 * i, regs.registers[(base + 4 * i) / 4]});
  }
  for (uint32_t base : {0x4100u, 0x4180u}) {
    for (uint32_t i = 0; i < 4; ++i) calls.push_back({kWrite, base + 4 * i, 0});
  }
  for (uint32_t address : {0x4140u, 0x4144u, 0x41C0u, 0x41C4u}) {
    for (const Access& w : counterWrites) {
      if (w.address == address) calls.push_back(w);
    }
    calls.push_back({kRead, address, regs.registers[address / 4]});
  }
  return calls;
}

TEST_F(FastIoTest, TheExchangeAsTheDriverSeesIt) {
  Regs().Register(0x4140) = 10;
  Regs().Register(0x4120) = 0x10;
  ASSERT_NO_FATAL_FAILURE(OpenBoard());
  // Open: the driver, register 0x400 and both status registers, nothing written.
  const std::vector<Access> open = {
      {1, 1, 0}, {kRead, 0x400, 0x00010203}, {kRead, 0x4000, 0x00030001}, {kRead, 0x4004, 0x00030001}};
  EXPECT_EQ(TakeLog(), open);
  EXPECT_EQ(FastIoGetRegister400(), 0x00010203u);

  // The first update's exchange takes both fresh statuses; the state asked after it
  // makes one more exchange, of a zeroed image, once after Open.
  FakeCabioState before = Regs();
  EXPECT_EQ(io_.Poll(), true);
  std::vector<Access> expected = Exchange({{kWrite, 0x4000, 0}, {kWrite, 0x4004, 0}}, {}, before);
  const std::vector<Access> zeroed = Exchange({}, {}, Regs());
  expected.insert(expected.end(), zeroed.begin(), zeroed.end());
  EXPECT_EQ(TakeLog(), expected);
  EXPECT_EQ(FastIoGetUnitStatus(0), 0x00000001);
  EXPECT_TRUE(io_.IsReady());

  // Byte 2 at 2 or below: the summary stands and nothing is written to the register.
  Regs().Register(0x4000) = 0x00020001;
  before = Regs();
  io_.Poll();
  EXPECT_EQ(TakeLog(), Exchange({}, {}, before));
  EXPECT_EQ(board_->GetBoardCount(), 2);

  // Two decrements of 2 before one exchange: -4 is written once, then the counter read.
  EXPECT_EQ(board_->SubtractCoins(0, 0, 2), 0);
  EXPECT_EQ(board_->SubtractCoins(0, 0, 2), 0);
  EXPECT_EQ(board_->GetSubtractState(0, 0), 0);
  EXPECT_EQ(board_->UnwrittenDecrement(0, 0), 4);
  before = Regs();
  before.Register(0x4140) = 6;  // what the read after the write finds
  io_.Poll();
  EXPECT_EQ(TakeLog(), Exchange({}, {{kWrite, 0x4140, 0xFFFFFFFC}}, before));
  EXPECT_EQ(board_->GetSubtractState(0, 0), 0);
  EXPECT_EQ(board_->UnwrittenDecrement(0, 0), 0);
  EXPECT_EQ(board_->GetCoinCount(0, 0), 6);
  before = Regs();
  io_.Poll();
  EXPECT_EQ(TakeLog(), Exchange({}, {}, before));
}

// Input register 0, one bit at a time: the row byte and bit it lands on (bits 0 and 1
// are not used), and the switch words (first player byte high).
TEST_F(FastIoTest, InputRegisterZeroToRowsAndWords) {
  struct Bit {
    int bit, byte;
    uint8_t mask;
  };
  const Bit bits[] = {
      {6, 0, 0x80},  {7, 0, 0x40},  {4, 1, 0x80},  {2, 1, 0x40},  {8, 1, 0x20},  {10, 1, 0x10},
      {12, 1, 0x08}, {14, 1, 0x04}, {16, 1, 0x02}, {18, 1, 0x01}, {20, 2, 0x80}, {22, 2, 0x40},
      {24, 2, 0x20}, {26, 2, 0x10}, {28, 2, 0x08}, {30, 2, 0x04}, {5, 3, 0x80},  {3, 3, 0x40},
      {9, 3, 0x20},  {11, 3, 0x10}, {13, 3, 0x08}, {15, 3, 0x04}, {17, 3, 0x02}, {19, 3, 0x01},
      {21, 4, 0x80}, {23, 4, 0x40}, {25, 4, 0x20}, {27, 4, 0x10}, {29, 4, 0x08}, {31, 4, 0x04},
  };
  ASSERT_NO_FATAL_FAILURE(OpenReady());
  for (int unit = 0; unit < 2; ++unit) {
    for (const Bit& b : bits) {
      SCOPED_TRACE(testing::Message() << "unit " << unit << " bit " << b.bit);
      Regs().Register(unit == 0 ? 0x4120 : 0x41A0) = 1u << b.bit;
      io_.Poll();
      uint8_t expected[kSwitchRowBytes] = {};
      expected[b.byte] = b.mask;
      uint8_t row[kSwitchRowBytes];
      ASSERT_EQ(board_->GetSwitches(unit, row), 0);
      EXPECT_EQ(std::vector<uint8_t>(row, row + 16), std::vector<uint8_t>(expected, expected + 16));
      EXPECT_EQ(board_->GetAnalog(2 * unit), expected[1] << 8 | expected[2]);
      EXPECT_EQ(board_->GetAnalog(2 * unit + 1), expected[3] << 8 | expected[4]);
    }
    Regs().Register(unit == 0 ? 0x4120 : 0x41A0) = 0x3;  // the unused bits
    io_.Poll();
    uint8_t row[kSwitchRowBytes];
    board_->GetSwitches(unit, row);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 16), std::vector<uint8_t>(16, 0));
  }
  // Bit 4 of unit 0: player 1's start, through the facade as the pads read it.
  Regs().Register(0x4120) = 1u << 4;
  io_.Poll();
  EXPECT_EQ(io_.GetSwitchBytes(0, 1)[0], 0x80);
  EXPECT_EQ(board_->GetAnalog(0), 0x8000);
  EXPECT_EQ(board_->GetAnalog(4), 0);
  uint8_t row[kSwitchRowBytes];
  EXPECT_EQ(board_->GetSwitches(2, row), 2);
}

TEST_F(FastIoTest, CoinWords) {
  ASSERT_NO_FATAL_FAILURE(OpenReady());
  struct Case {
    const char* what;
    uint32_t address;
    uint32_t value;
    int unit, slot;
    int count, status, facade;
  };
  const Case cases[] = {
      {"a count", 0x4140, 5, 0, 0, 5, 0, 5},
      {"bit 31 with 5: a jam", 0x4140, 0x80000005, 0, 0, -1, 1, -2},
      {"0x3FFF", 0x4144, 0x3FFF, 0, 1, 16383, 0, 16383},
      {"0x4000 and more read as 16383", 0x4144, 0x4000, 0, 1, 16383, 0, 16383},
      {"far more", 0x41C0, 0x7FFFFFFF, 1, 0, 16383, 0, 16383},
      {"unit 1, counter 1", 0x41C4, 7, 1, 1, 7, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Regs().Register(c.address) = c.value;
    io_.Poll();
    EXPECT_EQ(board_->GetCoinCount(c.unit, c.slot), c.count);
    EXPECT_EQ(board_->GetCoinStatus(c.unit, c.slot), c.status);
    EXPECT_EQ(io_.GetCoinCount(c.unit, c.slot), c.facade);
  }
  // This board has two counters per unit: slots 2 and 3 read as 0 and take nothing.
  EXPECT_EQ(board_->GetCoinCount(0, 2), 0);
  EXPECT_EQ(board_->GetCoinStatus(0, 3), 0);
  EXPECT_EQ(board_->SubtractCoins(0, 2, 1), 0);
  EXPECT_EQ(board_->UnwrittenDecrement(0, 2), 0);
  EXPECT_EQ(board_->GetCoinCount(2, 0), -1);
  EXPECT_EQ(board_->GetCoinCount(0, 4), -1);
  EXPECT_EQ(board_->GetCoinStatus(0, 4), 4);
  EXPECT_EQ(board_->SubtractCoins(2, 0, 1), 2);
  EXPECT_EQ(board_->SubtractCoins(0, 4, 1), 1);
  EXPECT_EQ(board_->GetSubtractState(2, 0), 2);
  EXPECT_EQ(board_->GetSubtractState(0, 4), 1);
}

TEST_F(FastIoTest, UnitsPresentAndAbsent) {
  Regs().Register(0x4000) = 0;  // unit 0 does not answer
  ASSERT_NO_FATAL_FAILURE(OpenBoard());
  EXPECT_EQ(board_->GetState(), 0) << "no update yet";
  io_.Poll();
  EXPECT_EQ(board_->GetState(), -1);
  EXPECT_EQ(board_->GetBoardCount(), 0);
  EXPECT_FALSE(io_.IsReady());
  io_.Close();

  // Unit 0 answers, unit 1 does not.
  Regs().Reset();
  Regs().Register(0x4004) = 0x00030000;
  ASSERT_NO_FATAL_FAILURE(OpenReady());
  EXPECT_EQ(board_->GetBoardCount(), 1);
  EXPECT_EQ(io_.GetBoardCount(), 1u);
  uint32_t info[5] = {};
  EXPECT_EQ(board_->GetBoardInfo(1, info), 2);
  EXPECT_EQ(board_->GetBoardInfo(0, info), 0);
  EXPECT_EQ(std::vector<uint32_t>(info, info + 5), (std::vector<uint32_t>{2, 16, 2, 0, 0}));
  // An absent unit keeps its (empty) row.
  Regs().Register(0x41A0) = 1u << 4;
  io_.Poll();
  EXPECT_EQ(board_->GetAnalog(2), 0);

  // A fresh status that says the unit stopped answering takes unit 0 away.
  Regs().Register(0x4000) = 0x00030000;
  io_.Poll();
  EXPECT_EQ(board_->GetState(), -1);
  EXPECT_FALSE(io_.Poll());
}

// A driver call that fails at any step of the exchange: Update answers 6 and the board
// keeps what it had; a decrement is written once, in the exchange that first reaches
// it, and never lost.
TEST_F(FastIoTest, AFailureAtEachStepKeepsTheImageAndTheDecrements) {
  std::vector<std::pair<const char*, uint32_t>> steps = {
      {"status 0", 0x4000},
      {"status 1", 0x4004},
      {"inputs of unit 0", 0x4120},
      {"inputs of unit 1", 0x41AC},
      {"outputs of unit 0", 0x4100},
      {"outputs of unit 1", 0x418C},
      {"counter 0 of unit 0", 0x4140},
      {"counter 1 of unit 0", 0x4144},
      {"counter 0 of unit 1", 0x41C0},
      {"counter 1 of unit 1", 0x41C4},
  };
  for (const auto& [what, address] : steps) {
    SCOPED_TRACE(what);
    Regs().Reset();
    Regs().Register(0x4140) = 20;
    Regs().Register(0x41C4) = 30;
    Regs().Register(0x4120) = 1u << 4;  // player 1's start
    ASSERT_NO_FATAL_FAILURE(OpenReady());
    ASSERT_EQ(io_.GetSwitchBytes(0, 1)[0], 0x80);
    // A fresh status again, so that the status registers are written in this exchange.
    Regs().Register(0x4000) = Regs().Register(0x4004) = 0x00030001;

    board_->SubtractCoins(0, 0, 2);
    board_->SubtractCoins(1, 1, 3);
    Regs().Register(0x4120) = 0;  // what the failed exchange may have read
    Regs().FailAddress(address, 1);
    EXPECT_EQ(board_->Update(), 6);
    EXPECT_EQ(io_.GetSwitchBytes(0, 1)[0], 0x80) << "the rows stay";
    EXPECT_EQ(board_->GetCoinCount(0, 0), 20) << "the coin words stay";
    EXPECT_EQ(board_->GetCoinCount(1, 1), 30);
    // A decrement written before the failure is off the register but still in the
    // words: it is reported as being subtracted until a word read after it is taken.
    EXPECT_EQ(board_->GetCoinCount(0, 0) - board_->GetSubtractingCoins(0, 0), 18);
    EXPECT_EQ(board_->GetCoinCount(1, 1) - board_->GetSubtractingCoins(1, 1), 27);
    EXPECT_EQ(board_->Update(), 0);
    EXPECT_EQ(board_->Update(), 0);
    EXPECT_EQ(Regs().Register(0x4140), 18u);
    EXPECT_EQ(Regs().Register(0x41C4), 27u);
    EXPECT_EQ(board_->GetCoinCount(0, 0), 18);
    EXPECT_EQ(board_->GetCoinCount(1, 1), 27);
    EXPECT_EQ(board_->UnwrittenDecrement(0, 0), 0);
    EXPECT_EQ(board_->GetSubtractingCoins(0, 0), 0);
    EXPECT_EQ(board_->GetSubtractingCoins(1, 1), 0);
    EXPECT_EQ(io_.GetSwitchBytes(0, 1)[0], 0x00);
    io_.Close();
  }
}

// The decrements of one counter add up to the largest count and no further: a 16-bit
// sum taken as signed and negated would otherwise raise the counter.
TEST_F(FastIoTest, TheSummedDecrementSaturates) {
  Regs().Register(0x4140) = 100;
  ASSERT_NO_FATAL_FAILURE(OpenReady());
  board_->SubtractCoins(0, 0, 0x7000);
  board_->SubtractCoins(0, 0, 0x7000);
  EXPECT_EQ(board_->UnwrittenDecrement(0, 0), 0x3FFF);
  FakeCabioState before = Regs();
  before.Register(0x4140) = 0;
  io_.Poll();
  EXPECT_EQ(TakeLog(), Exchange({}, {{kWrite, 0x4140, static_cast<uint32_t>(-0x3FFF)}}, before));
  EXPECT_EQ(Regs().Register(0x4140), 0u);
  EXPECT_EQ(board_->GetCoinCount(0, 0), 0);
}

// One driver per program: a second board cannot open it while the first holds it (the
// first goes on as before), and an open whose first reads fail leaves it closed, so
// that the next open can take it.
TEST_F(FastIoTest, OneDriverPerProgram) {
  ASSERT_NO_FATAL_FAILURE(OpenReady());
  KtoIoPtr second = CreateFastIo("COM2", kFastIoNoChain);
  EXPECT_EQ(second->Open(), 6);
  second.reset();
  Regs().Register(0x4120) = 1u << 4;
  EXPECT_TRUE(io_.Poll());
  EXPECT_TRUE(io_.IsReady());
  EXPECT_EQ(io_.GetSwitchBytes(0, 1)[0], 0x80);
  io_.Close();
  EXPECT_EQ(Regs().handle, 0u) << "closed";

  Regs().failOrdinal[5] = 1;  // the read of 0x400 at open
  KtoIoPtr board = CreateFastIo("COM2", kFastIoNoChain);
  EXPECT_EQ(board->Open(), 6);
  EXPECT_EQ(Regs().handle, 0u) << "closed again";
  EXPECT_EQ(board->Open(), 0);
}

// A library that is not there, lacks one of the four functions, or lies where somebody
// else could change it, never opens: the start-up goes on to the JVS board.
TEST(FastIoLibrary, RefusedLibrariesNeverOpen) {
  testsupport::TempDir dir;
  const std::filesystem::path group = dir.path() / "group";
  std::filesystem::create_directory(group);
  std::filesystem::permissions(group, std::filesystem::perms::owner_all | std::filesystem::perms::group_write);
  struct Case {
    const char* what;
    std::string built;                   // the library to install, "" none
    std::filesystem::path folder;        // where it goes
    std::optional<std::string> setting;  // overrides the installed path
  };
  const Case cases[] = {
      {"no setting", "", dir.path(), std::string()},
      {"no such file", "", dir.path(), (dir.path() / "missing.so").string()},
      {"a relative path", FAKE_CABIO_LIBRARY, dir.path(), std::string("libfake_cabio.so")},
      {"without its write function", FAKE_CABIO_NOWRITE_LIBRARY, dir.path(), std::nullopt},
      {"in a folder its group may write", FAKE_CABIO_LIBRARY, group, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::FakeDriver driver;
    if (!c.built.empty()) {
      ASSERT_TRUE(driver.Install(c.folder, c.built));
    }
    std::optional<testsupport::ScopedEnv> setting;
    if (c.setting) setting.emplace("QUILLON_CABIO_LIBRARY", *c.setting);
    if (c.setting && c.setting->empty()) ::unsetenv("QUILLON_CABIO_LIBRARY");
    CabinetIo io;
    EXPECT_FALSE(io.Open("COM2", kBoardKindFastIo));
    EXPECT_FALSE(FastIoLastError().empty());
    EXPECT_FALSE(io.IsOpen());
  }
}

// ---------------------------------------------------------------------------------
// With the JVS chain: the board controller
// ---------------------------------------------------------------------------------

class FastIoChainTest : public cabtest::BoardSimTest {};

TEST_F(FastIoChainTest, TheBoardControllerGivesTheConfiguration) {
  ASSERT_NO_FATAL_FAILURE(Open({"--config", "0x00", "--node", "kind=reader"}, cabtest::FastWaits(), kBoardKindFastIo));
  EXPECT_EQ(io_.BoardKind(), kBoardKindFastIo);
  EXPECT_EQ(io_.GetBoardConfig(), 0x00);
  Command("config 0x01");
  ASSERT_NO_FATAL_FAILURE(Sync());
  ASSERT_NO_FATAL_FAILURE(Sync());
  EXPECT_EQ(io_.GetBoardConfig(), 0x01);
  // Every frame asks the board controller, and the reader node its questions.
  const std::vector<std::string> frames = sim_.TakeFrames();
  EXPECT_TRUE(std::ranges::any_of(frames, [](const std::string& f) { return f.rfind("E0 00 03 01 02 06", 0) == 0; }));
  EXPECT_TRUE(std::ranges::any_of(frames, [](const std::string& f) { return f.rfind("E0 01 ", 0) == 0; }));
  EXPECT_EQ(io_.GetBoard()->SendBoardValue(3000), 1);
  EXPECT_EQ(sim_.Query("board-value"), 3000);
}

}  // namespace
