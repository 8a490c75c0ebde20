// The coin log in a run of the whole program on the board simulator program, with the
// diagnostic log off as the cabinet runs it: a coin decrement whose answer is lost
// while a coin goes in right after it, so that the counts cannot tell a decrement
// taken from one not taken, leaves its line in "D:coin.log" on the data root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cabinet/coin_credit.h"
#include "platform/log.h"
#include "platform/win/paths.h"
#include "tests/game/title_fixture.h"

namespace {

std::string CoinLogText() {
  std::ifstream in(plat::MapWindowsPath("D:coin.log"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CoinLogRun, AnUndecidableSettlementReachesTheCoinLogWithTheDebugLogOff) {
  ASSERT_FALSE(plat::DebugLogEnabled()) << "run with QUILLON_DEBUG_LOG unset, as the cabinet runs";
  harness::Options options;
  options.board = harness::BoardKind::SimProcess;
  options.simBinary = JVS_SIM_BINARY;
  harness::FrameHarness h;
  ASSERT_NO_FATAL_FAILURE(gametest::BootToTitle(h, options));
  // The next decrement is carried out and its answer lost, its repeats never fit, and
  // a coin is counted right after it: one coin a credit, so the count after it reads
  // as before whether it was taken or not.
  for (const char* line : {"lose-decrement-reply 1 1", "growing-retransmit 1", "coin-on-decrement 1 1 1"}) {
    ASSERT_EQ(h.SimCommand(line), "ok") << line;
  }
  h.InsertCoins(0, 1, gametest::NextCoinScriptable(h));
  ASSERT_TRUE(h.RunUntil([] { return CoinLogText().find("undecidable") != std::string::npos; }, 600))
      << "no undecidable settlement in the coin log:\n"
      << CoinLogText();
  EXPECT_EQ(h.SimQuery("inserted 1 1"), 2);
  const std::string log = CoinLogText();
  EXPECT_NE(log.find(" jvs: node 1 slot 1: decrement of 1 in doubt"), std::string::npos) << log;
  EXPECT_EQ(h.SimCommand("growing-retransmit 1 0"), "ok");
}

}  // namespace
