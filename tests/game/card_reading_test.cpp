// The card-reader tasks in the running program: the frame harness boots the real
// program on the JVS board, whose software card reader reaches the card peer (a real
// process on the card reader's pipe), and the tasks read the card over whole frames.
// The harness's board has one unit, so both players' tasks read on reader 0.
#include <gtest/gtest.h>

#include <string>

#include "cabinet/card_task.h"
#include "engine/program/system_manager.h"
#include "tests/support/cabinet_peers.h"
#include "tests/support/frame_harness.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CardReading, BothPlayersTasksReadTheCardOnReaderZero) {
  testsupport::TempDir dir;
  testsupport::PatientCardExchange patient;
  testsupport::CardPeer peer;
  ASSERT_TRUE(peer.Start(CARD_PEER_BINARY, dir.path() / "run"));
  ASSERT_TRUE(peer.Command("card 0 0102030405060708 CARD000000000042"));
  harness::FrameHarness h;
  ASSERT_TRUE(h.Boot(harness::Options{})) << h.Error();

  for (int player = 0; player < 2; ++player) {
    SCOPED_TRACE(player);
    GAMEKtoIO_CCardTask& task = *g_JvsSystemManager->cardTasks[player];
    EXPECT_EQ(task.unit, 0);
    EXPECT_EQ(task.disabled, 0);
    ASSERT_TRUE(task.StartRead());
    // Two reader starts of at most 69 frames' delay each, and a frame per step.
    ASSERT_TRUE(h.RunUntil([&] { return task.IsReadDone(); }, 200));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(task.cardId), 8), "\x01\x02\x03\x04\x05\x06\x07\x08");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(task.cardData), 16), "CARD000000000042");
  }
  EXPECT_EQ(peer.Count("request detect 0"), 2);
  EXPECT_EQ(peer.Count("connect"), 1) << "connected once, when the board opened";
}

}  // namespace
