// The coin counters' record over an in-process board (fake_board.h) and the real
// facade: its bytes and their checks; a boot after a run whose board stopped answering
// (the bus error: no reading, no decrement) books the coins counted meanwhile, settles
// the subtraction left open and falls back to taking the counters as booked, with the
// reason in the log, when the record cannot be trusted; and a record ahead of the
// settings file books the missing coins once.
#include "cabinet/coin_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "cabinet/cabinet_io.h"
#include "cabinet/cabinet_links.h"
#include "cabinet/coin_credit.h"
#include "cabinet/kto_io.h"
#include "cabinet/operator_settings.h"
#include "engine/game_data.h"
#include "platform/file_io.h"
#include "platform/log.h"
#include "platform/win/paths.h"
#include "platform/win/time.h"
#include "tests/cabinet/coin_fixture.h"
#include "tests/cabinet/fake_board.h"
#include "tests/support/temp_dir.h"

namespace {

using cabtest::FakeBoard;

// ---------------------------------------------------------------------------------
// The bytes
// ---------------------------------------------------------------------------------

CoinRecord SampleRecord() {
  CoinRecord r;
  r.flags = kCoinRecordSeparate;
  r.bookedDay = 20231114;
  r.bookedCoins = 17;
  r.fileSeal = 0x89ABCDEF;
  r.saveSeal = 0x01234567;
  r.counter[0] = {0, 0, 12, 2, 1, 2};
  r.counter[1] = {1, 0, 16383, 0, 0, 0};
  return r;
}

// A record in the first layout (72 bytes: no seals), as runs before the seals wrote it.
std::vector<uint8_t> UnsealedBytes(const CoinRecord& r) {
  std::vector<uint32_t> words = {kCoinRecordMagic, kCoinRecordUnsealed, r.flags, static_cast<uint32_t>(r.bookedDay),
                                 static_cast<uint32_t>(r.bookedCoins)};
  for (const CoinCounterRecord& c : r.counter) {
    for (const int32_t w : {c.unit, c.slot, c.reading, c.subtracting, c.step, c.stepCoins}) {
      words.push_back(static_cast<uint32_t>(w));
    }
  }
  std::vector<uint8_t> bytes;
  for (const uint32_t w : words) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  }
  const uint32_t crc = plat::Crc32(bytes);
  for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(crc >> (8 * b)));
  return bytes;
}

TEST(CoinRecordBytes, ARecordOfTheFirstLayoutStillReadsWithoutSeals) {
  const std::vector<uint8_t> bytes = UnsealedBytes(SampleRecord());  // the seals left out
  ASSERT_EQ(bytes.size(), kCoinRecordUnsealedBytes);
  CoinRecord back;
  ASSERT_EQ(CoinRecordFromBytes(bytes, &back), CoinRecordCheck::kOk);
  CoinRecord expected = SampleRecord();
  expected.version = kCoinRecordUnsealed;
  expected.fileSeal = expected.saveSeal = 0;
  EXPECT_EQ(back, expected);
  // Each version at its own length only.
  std::vector<uint8_t> longer = bytes;
  longer.insert(longer.end(), 8, 0);
  EXPECT_EQ(CoinRecordFromBytes(longer, &back), CoinRecordCheck::kLong);
  uint8_t sealed[kCoinRecordBytes];
  CoinRecordToBytes(SampleRecord(), sealed);
  EXPECT_EQ(CoinRecordFromBytes(std::span(sealed, kCoinRecordUnsealedBytes), &back), CoinRecordCheck::kShort);
}

TEST(CoinRecordBytes, ARecordReadsBackAndEveryDamageIsCaught) {
  uint8_t bytes[kCoinRecordBytes];
  CoinRecordToBytes(SampleRecord(), bytes);
  CoinRecord back;
  ASSERT_EQ(CoinRecordFromBytes(bytes, &back), CoinRecordCheck::kOk);
  EXPECT_EQ(back, SampleRecord());

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    CoinRecordCheck check;
  };
  const Case cases[] = {
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, CoinRecordCheck::kShort},
      {"a byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }, CoinRecordCheck::kShort},
      {"a byte long", [](std::vector<uint8_t>& b) { b.push_back(0); }, CoinRecordCheck::kLong},
      {"another magic", [](std::vector<uint8_t>& b) { b[0] ^= 1; }, CoinRecordCheck::kBadMagic},
      {"another version", [](std::vector<uint8_t>& b) { b[4] = 3; }, CoinRecordCheck::kBadVersion},
      {"the checksum", [](std::vector<uint8_t>& b) { b.back() ^= 0x80; }, CoinRecordCheck::kBadChecksum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged(bytes, bytes + kCoinRecordBytes);
    c.damage(damaged);
    CoinRecord out = {};
    EXPECT_EQ(CoinRecordFromBytes(damaged, &out), c.check);
    EXPECT_EQ(out, CoinRecord{}) << "a record that fails its checks is not taken";
  }
  // Fields out of range, under a good checksum: the boot would book coins by them.
  struct Field {
    const char* what;
    std::function<void(CoinRecord&)> set;
  };
  const Field fields[] = {
      {"negative booked coins", [](CoinRecord& r) { r.bookedCoins = -1; }},
      {"a date past 9999", [](CoinRecord& r) { r.bookedDay = 100000101; }},
      {"a unit past the last", [](CoinRecord& r) { r.counter[0].unit = kBoardUnits; }},
      {"a slot past the last", [](CoinRecord& r) { r.counter[1].slot = kCoinSlots; }},
      {"a reading past the counter", [](CoinRecord& r) { r.counter[0].reading = kCoinCountMask + 1; }},
      {"a reading below none", [](CoinRecord& r) { r.counter[0].reading = -2; }},
      {"negative coins subtracted", [](CoinRecord& r) { r.counter[0].subtracting = -1; }},
      {"coins subtracted past the counter", [](CoinRecord& r) { r.counter[1].subtracting = INT32_MIN; }},
      {"an unknown step", [](CoinRecord& r) { r.counter[0].step = kStepPaid + 1; }},
      {"step coins past the counter", [](CoinRecord& r) { r.counter[0].stepCoins = kCoinCountMask + 1; }},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.what);
    CoinRecord odd = SampleRecord();
    f.set(odd);
    uint8_t oddBytes[kCoinRecordBytes];
    CoinRecordToBytes(odd, oddBytes);
    CoinRecord out = {};
    EXPECT_EQ(CoinRecordFromBytes(oddBytes, &out), CoinRecordCheck::kOutOfRange);
    EXPECT_EQ(out, CoinRecord{});
  }
  // Any one bit of the fields flipped.
  for (size_t at = 8; at < kCoinRecordBytes - 4; ++at) {
    std::vector<uint8_t> damaged(bytes, bytes + kCoinRecordBytes);
    damaged[at] ^= 0x10;
    EXPECT_EQ(CoinRecordFromBytes(damaged, &back), CoinRecordCheck::kBadChecksum) << "byte " << at;
  }
}

// ---------------------------------------------------------------------------------
// A run, its board's bus error, and the next boot
// ---------------------------------------------------------------------------------

class CoinRecordBoot : public ::testing::Test {
 public:
  void SetUp() override { cabtest::StartSavedCoinBookkeeping(&errorCode_, &coinCredit_, &log_); }
  void TearDown() override { cabtest::EndCoinBookkeeping(); }

  struct Rules {
    uint32_t mode = kCoinCommon;
    uint32_t coinsPerCredit = 4;
    int units = 1;
  };
  static void Apply(const Rules& rules) {
    GetGameData().settings.coinMode = static_cast<int32_t>(rules.mode);
    g_OperatorSettings.words[kSetCoin] = rules.coinsPerCredit;
  }
  // A board of one unit (a counter per player on slots 0 and 1) or of two (slot 0 of
  // each), holding the given coins, and the coin state on it as the cabinet manager
  // assigns the counters.
  void OpenBoard(const Rules& rules, int first, int second) {
    board_ = new FakeBoard(rules.units);
    board_->Insert(0, 0, first);
    board_->Insert(rules.units == 2 ? 1 : 0, rules.units == 2 ? 0 : 1, second);
    ASSERT_TRUE(GetCabinetIo().Open(KtoIoPtr(board_), kBoardKindJvs));
    GetCabinetIo().Poll();
    CoinCreditState& s = GetCoinCreditState();
    s.AssignCoinSlot(0, 0, 0);
    s.AssignCoinSlot(1, rules.units == 2 ? 1 : 0, rules.units == 2 ? 0 : 1);
  }
  // The first run: its first update, on an empty board.
  void StartRun(const Rules& rules) {
    rules_ = rules;
    Apply(rules);
    ASSERT_NO_FATAL_FAILURE(OpenBoard(rules, 0, 0));
    Frame();
  }
  // The program starts again on the same files: the settings file and the record
  // loaded as the boot loads them, a new coin state, and the board with these coins
  // (what the old board held, or what the test says it did meanwhile).
  void Boot(int first, int second, const Rules& rules) {
    GetCabinetIo().Close();
    GetCoinCreditState().Clear();
    LoadCheckedSettings();
    Apply(rules);
    LoadCoinCounterRecord();
    ASSERT_NO_FATAL_FAILURE(OpenBoard(rules, first, second));
  }
  void Boot(int first, int second) { Boot(first, second, rules_); }
  // The same board's coins, as the bus error left them.
  void Boot() { Boot(board_->At(0, 0).coins, board_->At(0, 1).coins); }
  static void Frame() {
    GetCoinCreditState().Update();
    GetCabinetIo().Poll();
  }
  void Insert(int unit, int slot, int coins) {
    board_->Insert(unit, slot, coins);
    GetCabinetIo().Poll();
  }
  // The bus error as the coin state sees it: no reading, every decrement refused.
  void BusError() {
    board_->notReady = true;
    for (int i = 0; i < 3; ++i) Frame();
  }
  static uint32_t Booked() {
    uint32_t sum = 0;
    for (int row = 0; row < kDailyRows; ++row) sum += g_OperatorSettings.Row(row)[kRowCoins];
    return sum;
  }
  static std::filesystem::path RecordPath() { return plat::MapWindowsPath("D:counters.dat"); }
  static std::vector<uint8_t> RecordBytes() {
    std::ifstream in(RecordPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void PutRecord(const std::vector<uint8_t>& bytes) {
    std::ofstream(RecordPath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The record on file, rewritten in the first layout.
  static std::vector<uint8_t> AsFirstLayout(const std::vector<uint8_t>& bytes) {
    CoinRecord r;
    EXPECT_EQ(CoinRecordFromBytes(bytes, &r), CoinRecordCheck::kOk);
    return UnsealedBytes(r);
  }
  static std::filesystem::path SettingsPath() { return plat::MapWindowsPath("D:saved.dat"); }
  static CoinCreditState& State() { return GetCoinCreditState(); }

  testsupport::TempRoot root_;
  uint32_t errorCode_ = 0;
  uint32_t coinCredit_ = 1;
  FakeBoard* board_ = nullptr;
  Rules rules_;
  std::string log_;
  bool busyAtBoot_ = false;      // the counter reads busy at the boot's first update
  bool testMenuAtBoot_ = false;  // the boot's first updates run in the test menu
};

// Three coins booked, then the bus error, five coins in while it lasts, and a boot.
// With a good record the five are booked once; where the record cannot be trusted the
// counters are taken as they are (today's rule) and the log says so and what it costs.
TEST_F(CoinRecordBoot, CoinsCountedDuringTheErrorAreBookedOrTheLogSaysWhyNot) {
  struct Case {
    const char* what;
    std::function<void(CoinRecordBoot&)> beforeBoot;
    int onTheCounter;  // at the boot
    Rules rules;
    uint32_t booked;
    const char* said;
  };
  const auto nothing = [](CoinRecordBoot&) {};
  const Case cases[] = {
      {"a good record", nothing, 8, {}, 8, "5 coins counted while nothing read it are booked"},
      {"no record",
       [](CoinRecordBoot&) { std::filesystem::remove(RecordPath()); },
       8,
       {},
       3,
       "the counter record is missing: the first reading of each counter is taken as booked"},
      {"a short record",
       [](CoinRecordBoot&) { std::filesystem::resize_file(RecordPath(), 10); },
       8,
       {},
       3,
       "the counter record is short"},
      {"a damaged record",
       [](CoinRecordBoot&) {
         std::fstream file(RecordPath(), std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(30);
         file.put('\x55');
       },
       8,
       {},
       3,
       "the counter record is damaged (bad checksum)"},
      {"a counter below the record (the board lost its counts)",
       nothing,
       1,
       {},
       3,
       "counter 1/1 reads 1, below the 3 the last run had booked: the board lost its counts"},
      {"other counters", nothing, 8, {kCoinCommon, 4, 2}, 3, "of other counters"},
      {"the last run ended in the test menu",
       [](CoinRecordBoot&) {
         GetGameData().scene = kSceneTestMenu;
         Frame();
       },
       8,
       {},
       3,
       "ended in the test menu"},
      {"a counter busy at the first update",
       [](CoinRecordBoot& t) { t.busyAtBoot_ = true; },
       8,
       {},
       8,
       "5 coins counted while nothing read it are booked"},
      {"the first reading in the test menu, after a busy first update",
       [](CoinRecordBoot& t) { t.busyAtBoot_ = t.testMenuAtBoot_ = true; },
       8,
       {},
       8,
       "5 coins counted while nothing read it are booked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    busyAtBoot_ = testMenuAtBoot_ = false;
    ASSERT_NO_FATAL_FAILURE(StartRun({}));
    Insert(0, 0, 3);
    Frame();
    ASSERT_EQ(Booked(), 3u);
    c.beforeBoot(*this);
    BusError();
    board_->Insert(0, 0, 5);
    ASSERT_EQ(Booked(), 3u) << "nothing is booked while the board gives no reading";
    GetGameData().scene = 0;
    ASSERT_NO_FATAL_FAILURE(Boot(c.onTheCounter, 0, c.rules));
    if (busyAtBoot_) board_->At(0, 0).status = 3;
    if (testMenuAtBoot_) GetGameData().scene = kSceneTestMenu;
    GetCabinetIo().Poll();
    Frame();
    board_->At(0, 0).status = 0;
    GetCabinetIo().Poll();
    for (int i = 0; i < 3; ++i) Frame();
    GetGameData().scene = 0;
    EXPECT_EQ(Booked(), c.booked);
    EXPECT_NE(log_.find(c.said), std::string::npos) << log_;
    // And whatever the boot decided, the next coin is booked once.
    Insert(0, 0, 1);
    Frame();
    EXPECT_EQ(Booked(), c.booked + 1);
  }
}

// A run whose counter never gives a reading (busy from the start to the end) keeps the
// last run's entry for it, so that the boot after it still books the coins of the bus
// error before.
TEST_F(CoinRecordBoot, ARunThatNeverReadsACounterKeepsItsRecordForTheNextBoot) {
  ASSERT_NO_FATAL_FAILURE(StartRun({}));
  Insert(0, 0, 3);
  Frame();
  BusError();
  board_->Insert(0, 0, 5);
  ASSERT_NO_FATAL_FAILURE(Boot());
  board_->At(0, 0).status = 3;
  GetCabinetIo().Poll();
  for (int i = 0; i < 3; ++i) Frame();
  Insert(0, 1, 2);  // the other counter reads and books, and the record is written
  Frame();
  ASSERT_EQ(Booked(), 5u);
  board_->At(0, 0).status = 0;
  ASSERT_NO_FATAL_FAILURE(Boot());
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Booked(), 10u);
}

// Two coins a credit; the state asks the board to take two off, the board has not
// answered when the bus error comes. At the boot the count tells: below the level
// before plus the two, the board took them and the credit is given; at or above, it
// cannot tell and it is settled as not taken: the coins stay on the counter (booked)
// and buy the credit again. No coin is booked twice and none taken off twice.
TEST_F(CoinRecordBoot, ASubtractionOpenAtTheErrorIsSettledAtTheBoot) {
  struct Case {
    const char* what;
    bool taken;       // the board took the two coins before it stopped answering
    int meanwhile;    // coins in during the error
    uint32_t booked;  // after the boot
    int credits;      // after the boot's frames
    int takenAfter;   // coins the board is asked for after the boot
    const char* said;
  };
  const Case cases[] = {
      {"taken, no coin meanwhile", true, 0, 2, 1, 0, "count 2 before, 0 now: taken"},
      {"taken, a coin meanwhile", true, 1, 3, 1, 0, "count 2 before, 1 now: taken"},
      {"not taken, no coin meanwhile", false, 0, 2, 1, 2, "count 2 before, 2 now: undecidable, settled as not taken"},
      {"not taken, a coin meanwhile", false, 1, 3, 1, 2, "count 2 before, 3 now: undecidable"},
      // The one case the counts cannot tell: the guess costs the two coins, logged.
      {"taken, two coins meanwhile", true, 2, 2, 1, 2, "count 2 before, 2 now: undecidable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(StartRun({kCoinCommon, 2, 1}));
    board_->lag = 1000;  // accepted, never carried out in this run
    Insert(0, 0, 2);
    Frame();
    ASSERT_EQ(Booked(), 2u);
    ASSERT_EQ(State().subtracting[0], 2);
    ASSERT_EQ(State().step[0], kStepCredit);
    BusError();
    const int onTheCounter = (c.taken ? 0 : 2) + c.meanwhile;
    ASSERT_NO_FATAL_FAILURE(Boot(onTheCounter, 0));
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(Booked(), c.booked);
    EXPECT_EQ(State().GetCreditsRaw(0), c.credits);
    int asked = 0;
    for (const FakeBoard::Accepted& a : board_->accepted) asked += a.coins;
    EXPECT_EQ(asked, c.takenAfter);
    EXPECT_EQ(board_->askedTooMany, 0);
    EXPECT_NE(log_.find(c.said), std::string::npos) << log_;
  }
}

// A shared credit paid from both counters, of which only the first's decrement was
// carried out when the error came; and INDIVIDUAL, where the second pool's credit was
// open. The credit is given to its own pool once its coins are known gone; coins one
// counter gave towards a credit the other's did not complete are kept for the next.
TEST_F(CoinRecordBoot, ACreditOpenOnSeveralCountersOrOnTheSecondPoolIsSettledWhole) {
  for (const bool secondTaken : {false, true}) {
    SCOPED_TRACE(secondTaken ? "second counter's coin taken" : "second counter's coin not taken");
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(StartRun({kCoinCommon, 2, 1}));
    board_->At(0, 0).coins = 1;
    board_->At(0, 1).coins = 1;
    GetCabinetIo().Poll();
    board_->lag = 1000;
    Frame();  // books both, subtracts one from each
    ASSERT_EQ(State().step[1], kStepCredit);
    board_->At(0, 0).decrements.front().updatesLeft = 0;
    GetCabinetIo().Poll();
    Frame();
    ASSERT_EQ(State().subtracting[0], 0) << "the first counter's coin is gone";
    ASSERT_EQ(State().subtracting[1], 1);
    BusError();
    ASSERT_NO_FATAL_FAILURE(Boot(0, secondTaken ? 0 : 1));
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(Booked(), 2u);
    EXPECT_EQ(State().GetCreditsRaw(0), 1);
    EXPECT_EQ(State().GetServiceCoins(0), 0);
    EXPECT_EQ(board_->At(0, 1).coins, 0) << "the second coin went into the credit";
    if (!secondTaken) {
      EXPECT_NE(log_.find("1 coins the last run's open subtraction took are kept"), std::string::npos) << log_;
    }
  }

  TearDown();
  SetUp();
  ASSERT_NO_FATAL_FAILURE(StartRun({kCoinIndividual, 2, 2}));
  board_->lag = 1000;
  Insert(1, 0, 2);
  Frame();
  ASSERT_EQ(State().step[1], kStepCredit);
  BusError();
  ASSERT_NO_FATAL_FAILURE(Boot(0, 0));
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(State().GetCreditsRaw(1), 1);
  EXPECT_EQ(State().GetCreditsRaw(0), 0);
  EXPECT_EQ(Booked(), 2u);
}

// The last run wrote the record of a booking and stopped before the settings file got
// it: the boot books those coins, once. When the record itself cannot be written, the
// old one is removed, so that the next boot does not book again what the file has.
TEST_F(CoinRecordBoot, ABookingTheFileDidNotGetIsBookedOnceAndAStaleRecordIsNotKept) {
  ASSERT_NO_FATAL_FAILURE(StartRun({}));
  Insert(0, 0, 3);
  Frame();
  // The save of the next two never lands (the program stops before, or the write
  // fails), while the record of their booking does.
  const std::filesystem::path blocked = SettingsPath().string() + ".tmp";
  std::filesystem::create_directory(blocked);
  Insert(0, 0, 2);
  Frame();
  ASSERT_EQ(Booked(), 5u);
  std::filesystem::remove(blocked);
  ASSERT_NO_FATAL_FAILURE(Boot());
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Booked(), 5u);
  EXPECT_NE(log_.find("its last 2 booked coins did not reach the settings file"), std::string::npos) << log_;
  ASSERT_NO_FATAL_FAILURE(Boot());  // and a boot after that one books nothing more
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Booked(), 5u);

  std::filesystem::create_directory(RecordPath().string() + ".tmp");  // no record can be written
  Insert(0, 0, 4);
  Frame();
  ASSERT_EQ(Booked(), 9u);
  EXPECT_FALSE(std::filesystem::exists(RecordPath()));
  ASSERT_NO_FATAL_FAILURE(Boot());
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Booked(), 9u) << "the coins were booked again";
}

// A settings file whose newest row counts more coins than the record can say (past the
// largest signed word) is ahead of the record, not behind it: nothing is booked.
TEST_F(CoinRecordBoot, ARowCountPastTheRecordsRangeBooksNothing) {
  ASSERT_NO_FATAL_FAILURE(StartRun({}));
  Insert(0, 0, 3);
  Frame();
  ASSERT_EQ(Booked(), 3u);
  constexpr uint32_t kHuge = 0x80000000u;
  g_OperatorSettings.Row(0)[kRowCoins] = kHuge;
  SaveSettingsFile();
  ASSERT_NO_FATAL_FAILURE(Boot());
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(g_OperatorSettings.Row(0)[kRowCoins], kHuge);
  EXPECT_EQ(log_.find("did not reach the settings file"), std::string::npos) << log_;
}

// A record put back beside a settings file saved after it (a restored backup, a copied
// data folder): three coins booked, the record copied, five more booked (the board
// refuses to take them, so they stay on the counter), the copy put back. Its reading
// of three would book the five again; it is not believed, in either layout, and the
// boot takes the counters as they are. A record of the first layout that agrees with
// the file is still believed: the coins counted while the program was off are booked.
TEST_F(CoinRecordBoot, ARecordBehindTheSettingsFileBooksNothingTwice) {
  struct Case {
    const char* what;
    bool copyBack;     // the copy from before the five coins, else the record as left
    bool firstLayout;  // rewritten as the first layout wrote it
    int offCoins;      // coins in while the program was off
    uint32_t booked;
    const char* said;
  };
  const Case cases[] = {
      {"the copy", true, false, 0, 8, "not believed: the settings file was saved after it"},
      {"the copy in the first layout", true, true, 0, 8, "not believed: it is of the first layout"},
      {"the copy, with coins in while the program was off", true, false, 2, 8, "not believed"},
      {"the first layout, agreeing", false, true, 2, 10, "2 coins counted while nothing read it are booked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(StartRun({}));
    board_->refuse = [] { return true; };
    Insert(0, 0, 3);
    Frame();
    const std::vector<uint8_t> copy = RecordBytes();
    Insert(0, 0, 5);
    for (int i = 0; i < 3; ++i) Frame();
    ASSERT_EQ(Booked(), 8u);
    ASSERT_EQ(board_->At(0, 0).coins, 8) << "the coins stay on the counter";
    const std::vector<uint8_t> put = c.copyBack ? copy : RecordBytes();
    PutRecord(c.firstLayout ? AsFirstLayout(put) : put);
    ASSERT_NO_FATAL_FAILURE(Boot(8 + c.offCoins, 0));
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(Booked(), c.booked);
    EXPECT_NE(log_.find(c.said), std::string::npos) << log_;
    Insert(0, 0, 1);  // and the next coin is booked once
    Frame();
    EXPECT_EQ(Booked(), c.booked + 1);
  }
}

// The record of a booking is written before its save and follows the save at the end
// of the update: a program stopped between the two leaves a record that speaks of the
// save still due, beside a file that has it. That record is believed (here it books a
// coin counted while the program was off).
TEST_F(CoinRecordBoot, ARecordWrittenBeforeASaveThatLandedIsBelieved) {
  ASSERT_NO_FATAL_FAILURE(StartRun({kCoinCommon, 2, 1}));
  std::vector<uint8_t> beforeItFollowed;
  board_->refuse = [&] {  // the update's subtraction, after the booking's save
    beforeItFollowed = RecordBytes();
    return true;
  };
  Insert(0, 0, 2);
  Frame();
  ASSERT_FALSE(beforeItFollowed.empty());
  ASSERT_NE(beforeItFollowed, RecordBytes()) << "the record followed the save";
  PutRecord(beforeItFollowed);
  ASSERT_NO_FATAL_FAILURE(Boot(3, 0));
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(Booked(), 3u);
  EXPECT_NE(log_.find("1 coins counted while nothing read it are booked"), std::string::npos) << log_;
}

// Two coins a credit; the board is asked for them and the record, with the credit step
// open, is copied. The board takes them, the credit is given and spent on a start (the
// settings file saved with the play). The copy put back before each of three boots
// gives no credit and takes nothing off the board; nor does it in the first layout.
TEST_F(CoinRecordBoot, ACopiedRecordWithAnOpenCreditStepGivesNoCreditAtAnyBoot) {
  for (const bool firstLayout : {false, true}) {
    SCOPED_TRACE(firstLayout ? "the first layout" : "sealed");
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(StartRun({kCoinCommon, 2, 1}));
    board_->lag = 1000;
    Insert(0, 0, 2);
    Frame();
    ASSERT_EQ(State().step[0], kStepCredit);
    ASSERT_EQ(State().subtracting[0], 2);
    const std::vector<uint8_t> copy = firstLayout ? AsFirstLayout(RecordBytes()) : RecordBytes();
    board_->At(0, 0).decrements.front().updatesLeft = 0;
    GetCabinetIo().Poll();
    Frame();
    ASSERT_EQ(State().GetCreditsRaw(0), 1);
    ASSERT_EQ(State().TakeCredit(0), 1);
    Frame();
    CountPlayCredit();
    ASSERT_TRUE(SaveSettingsFile());
    Frame();
    for (int boot = 1; boot <= 3; ++boot) {
      SCOPED_TRACE("boot " + std::to_string(boot));
      PutRecord(copy);
      ASSERT_NO_FATAL_FAILURE(Boot());
      for (int i = 0; i < 4; ++i) Frame();
      EXPECT_EQ(State().GetCreditsRaw(0), 0);
      EXPECT_EQ(Booked(), 2u);
      EXPECT_TRUE(board_->accepted.empty()) << "coins were asked off the board";
    }
    EXPECT_NE(log_.find("the counter record is not believed"), std::string::npos) << log_;
  }
}

// COMMON with two counters: the last run's credit step on the first counter, taken by
// the board. At the boot the second counter reads busy while a credit is bought on the
// first; once it reads, the open step's credit is added to the one bought.
TEST_F(CoinRecordBoot, AnOpenStepsCreditIsAddedToOneBoughtWhileTheOtherCounterWasUnread) {
  ASSERT_NO_FATAL_FAILURE(StartRun({kCoinCommon, 2, 1}));
  board_->lag = 1000;
  Insert(0, 0, 2);
  Frame();
  ASSERT_EQ(State().step[0], kStepCredit);
  BusError();
  ASSERT_NO_FATAL_FAILURE(Boot(0, 0));  // the board took the two
  board_->At(0, 1).status = 3;
  GetCabinetIo().Poll();
  Frame();
  Insert(0, 0, 2);
  for (int i = 0; i < 6 && State().GetCreditsRaw(0) == 0; ++i) Frame();
  ASSERT_EQ(State().GetCreditsRaw(0), 1) << "the credit bought while the second counter was unread";
  ASSERT_EQ(State().boardCoins[1], -1);
  board_->At(0, 1).status = 0;
  GetCabinetIo().Poll();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(State().GetCreditsRaw(0), 2);
  EXPECT_EQ(Booked(), 4u);
  EXPECT_NE(log_.find("the credit of the last run's open subtraction is given"), std::string::npos) << log_;
}

}  // namespace
