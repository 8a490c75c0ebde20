// The player card data block: 516 bytes of game data carried with a player's card,
// guarded by a marker byte and two sums, one per side in g_PlayerDataBlocks.
//
//   byte 0   marker 0xFC
//   byte 1   the sum of bytes 4 to 515, modulo 256
//   bytes 2-3 the sum of the 256 little-endian 16-bit words of bytes 4 to 515
//   byte 51  damage flag, 0 in a valid block
//   244 + 4i counter i (unsigned 32-bit, little-endian), i = 0..67
//   byte 500 the low byte of counter 64: 1 in a reset block
//   bytes 510-512 the run-cleared flags, one per run: five-stage, ten-stage, ultra
//
// The card login copies it from the card (a block of another size, or one that fails
// Verify, is replaced by a reset one), the game changes its counters during play, and the
// result upload seals it and sends it back. Main thread only.
#pragma once

#include <cstdint>

// The counters the game keeps in the block, by number.
enum CardCounter : int {
  kCounterHits = 0,  // presses on the beat
  kCounterMisses = 1,
  kCounterTurnsLeft = 2,  // counter-clockwise
  kCounterTurnsRight = 3,
  kCounterErasedJewels = 4,
  kCounterMatchWins = 5,
  kCounterMatchLosses = 6,
  kCounterRoundWins = 7,
  kCounterRoundLosses = 8,
  kCounterLastCharacter = 9,
  kCounterBestDropStreak = 11,
  kCounterMostErased = 12,  // the most jewels of one erase
  kCounterLongestChain = 13,
  kCounterBestWinStreak = 14,
  kCounterWinStreak = 15,
  kCounterShop = 16,  // the shop whose game last sealed the block
};

class PlayerDataBlock {
 public:
  static constexpr int kSize = 516;
  static constexpr int kCounters = 68;

  // All bytes 0, then the marker (not sealed, so not valid).
  void Clear();
  // Marker (clearing the block first when it is missing), damage flag 0, both sums.
  void Seal();
  bool Verify() const;
  // Clear, byte 500 := 1, Seal.
  void Reset();

  // Counter i; callers pass 0..67 (an index outside reads 0 and writes nothing).
  uint32_t GetValue(int i) const;
  uint32_t SetValue(int i, uint32_t value);
  void AddValue(int i, uint32_t delta);  // wraps

  // The run-cleared flag of run r (0 five-stage, 1 ten-stage, 2 ultra: the run modes in
  // their order); a run outside reads false and marks nothing.
  static constexpr int kRunCount = 3;
  bool IsRunCleared(int r) const { return r >= 0 && r < kRunCount && bytes[kRunClearedByte + r] != 0; }
  void MarkRunCleared(int r) {
    if (r >= 0 && r < kRunCount) bytes[kRunClearedByte + r] = 1;
  }

  uint8_t bytes[kSize] = {};

 private:
  static constexpr int kRunClearedByte = 510;
  uint8_t ByteSum() const;
  uint16_t WordSum() const;
};
static_assert(sizeof(PlayerDataBlock) == PlayerDataBlock::kSize);

// One block per side; zero (not valid) until reset or loaded.
extern PlayerDataBlock g_PlayerDataBlocks[2];
