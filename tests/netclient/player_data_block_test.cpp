// The player card data block: a reset block is marked, sealed and valid, with byte 500
// as its only data; a changed byte breaks the seal unless both sums stay, the damage
// flag breaks it whatever the sums, a block without its marker is cleared by the seal,
// and counter indexes outside 0..67 touch nothing.
#include "netclient/player_data_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PlayerDataBlock, ResetBlockIsSealedAndValid) {
  PlayerDataBlock block;
  block.bytes[100] = 7;
  block.Reset();
  EXPECT_EQ(block.bytes[0], 0xFC);
  EXPECT_EQ(block.bytes[500], 1);
  EXPECT_EQ(block.bytes[1], 1);  // the byte sum of bytes 4..515
  EXPECT_EQ(block.bytes[2], 1);  // the word sum, little-endian: the word at 500 is 0x0001
  EXPECT_EQ(block.bytes[3], 0);
  EXPECT_EQ(block.bytes[100], 0);
  EXPECT_TRUE(block.Verify());
  EXPECT_EQ(block.GetValue(64), 1u);  // byte 500 is counter 64's low byte

  block.bytes[300] = 2;
  EXPECT_FALSE(block.Verify());
  block.Seal();
  EXPECT_TRUE(block.Verify());
  block.bytes[51] = 1;
  EXPECT_FALSE(block.Verify());
}

TEST(PlayerDataBlock, CountersAreLittleEndianAndWrap) {
  PlayerDataBlock block;
  block.Reset();
  EXPECT_EQ(block.SetValue(9, 0x01020304u), 0x01020304u);
  EXPECT_EQ(block.bytes[244 + 36], 0x04);
  EXPECT_EQ(block.bytes[244 + 39], 0x01);
  block.SetValue(15, 0xFFFFFFFFu);
  block.AddValue(15, 2);
  EXPECT_EQ(block.GetValue(15), 1u);
  EXPECT_EQ(block.GetValue(68), 0u);  // outside the counters: nothing read
  block.SetValue(-1, 5);              // nor written
  EXPECT_TRUE(block.bytes[243] == 0);
}

// Counter 68 would lie past the block's 516 bytes: reading gives 0, writing and adding
// change nothing, the bytes that follow the block included.
TEST(PlayerDataBlock, CounterIndexesPastTheLastTouchNothing) {
  struct Guarded {
    PlayerDataBlock block;
    uint8_t after[8];
  } guarded{};
  guarded.block.Reset();
  const PlayerDataBlock before = guarded.block;
  for (const int i : {68, 69, 1000, -1}) {
    EXPECT_EQ(guarded.block.GetValue(i), 0u) << i;
    guarded.block.SetValue(i, 0xFFFFFFFFu);
    guarded.block.AddValue(i, 7);
    EXPECT_EQ(std::memcmp(guarded.block.bytes, before.bytes, PlayerDataBlock::kSize), 0) << i;
  }
  for (uint8_t b : guarded.after) EXPECT_EQ(b, 0);
  guarded.block.SetValue(67, 0x01020304u);  // the last one ends at byte 515
  EXPECT_EQ(guarded.block.bytes[515], 0x01);
  EXPECT_EQ(guarded.block.GetValue(67), 0x01020304u);
}

// The run-cleared flags are bytes 510 to 512, one per run; a run outside them (a mode
// that is no run) touches nothing.
TEST(PlayerDataBlock, RunClearedFlagsAreTheirOwnBytes) {
  PlayerDataBlock block;
  block.Reset();
  const PlayerDataBlock before = block;
  for (const int outside : {-1, 3, 4}) {
    block.MarkRunCleared(outside);
    EXPECT_FALSE(block.IsRunCleared(outside)) << outside;
  }
  EXPECT_EQ(std::memcmp(block.bytes, before.bytes, PlayerDataBlock::kSize), 0);
  for (int run = 0; run < 3; ++run) {
    EXPECT_FALSE(block.IsRunCleared(run));
    block.MarkRunCleared(run);
    EXPECT_TRUE(block.IsRunCleared(run));
    EXPECT_EQ(block.bytes[510 + run], 1) << run;
  }
}

TEST(PlayerDataBlock, SealAndVerifyCases) {
  PlayerDataBlock block;
  block.Reset();
  block.bytes[100] = 5;
  block.bytes[102] = 5;
  block.Seal();
  // A change that leaves both sums as they were: +1 in the low byte of one word, -1 in
  // the low byte of another.
  block.bytes[100] += 1;
  block.bytes[102] -= 1;
  EXPECT_TRUE(block.Verify());

  // The damage flag fails the check even with both sums right.
  block.Reset();
  block.bytes[51] = 1;
  uint32_t bytes = 0, words = 0;
  for (int i = 4; i < PlayerDataBlock::kSize; ++i) bytes += block.bytes[i];
  for (int i = 4; i < PlayerDataBlock::kSize; i += 2) words += block.bytes[i] | block.bytes[i + 1] << 8;
  block.bytes[1] = static_cast<uint8_t>(bytes);
  block.bytes[2] = static_cast<uint8_t>(words);
  block.bytes[3] = static_cast<uint8_t>(words >> 8);
  EXPECT_FALSE(block.Verify());
  block.Seal();  // clears the flag
  EXPECT_EQ(block.bytes[51], 0);
  EXPECT_TRUE(block.Verify());

  // Without its marker the block is cleared before it is sealed.
  block.SetValue(5, 9);
  block.bytes[0] = 0;
  block.Seal();
  EXPECT_EQ(block.bytes[0], 0xFC);
  EXPECT_EQ(block.GetValue(5), 0u);
  EXPECT_EQ(block.bytes[500], 0);
  EXPECT_TRUE(block.Verify());
}

}  // namespace
