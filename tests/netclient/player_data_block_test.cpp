// The player card data block: a reset block is marked, sealed and valid, with byte 500
// as its only data; a changed byte breaks the seal, and so does the damage flag.
#include "netclient/player_data_block.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(block.GetValue(68), 0u);   // outside the counters: nothing read
  block.SetValue(-1, 5);               // nor written
  EXPECT_TRUE(block.bytes[243] == 0);
}

}  // namespace
