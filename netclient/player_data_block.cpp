// The player card data block; see player_data_block.h.
#include "netclient/player_data_block.h"

#include <cstring>

// Keeps each side's block and its check values in step. Writers such as SetValue change bytes
// directly and leave the stored sums stale, so Seal has to run after the last write before Verify
// can succeed. Both sums start at byte 4, past the header bytes that hold them, so storing one sum
// does not change what the other covers.
PlayerDataBlock g_PlayerDataBlocks[2];

namespace {

constexpr uint8_t kMarker = 0xFC;
constexpr int kDataStart = 4;
constexpr int kDamageFlag = 51;
constexpr int kFirstCounter = 244;
constexpr int kResetByte = 500;

}  // namespace

void PlayerDataBlock::Clear() {
  std::memset(bytes, 0, sizeof bytes);
  bytes[0] = kMarker;
}

uint8_t PlayerDataBlock::ByteSum() const {
  uint32_t sum = 0;
  for (int i = kDataStart; i < kSize; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum);
}

uint16_t PlayerDataBlock::WordSum() const {
  uint32_t sum = 0;
  // Steps in pairs: the last word is bytes 514 and 515, so i + 1 stays inside the block as long as
  // kSize is even.
  for (int i = kDataStart; i < kSize; i += 2) sum += static_cast<uint32_t>(bytes[i] | bytes[i + 1] << 8);
  return static_cast<uint16_t>(sum);
}

void PlayerDataBlock::Seal() {
  if (bytes[0] != kMarker) Clear();
  // The flag lies inside the summed range, so it is zeroed before either sum is taken.
  bytes[kDamageFlag] = 0;
  bytes[1] = ByteSum();
  const uint16_t words = WordSum();
  bytes[2] = static_cast<uint8_t>(words);
  bytes[3] = static_cast<uint8_t>(words >> 8);
}

bool PlayerDataBlock::Verify() const {
  const uint16_t words = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
  return bytes[0] == kMarker && bytes[1] == ByteSum() && words == WordSum() && bytes[kDamageFlag] == 0;
}

void PlayerDataBlock::Reset() {
  Clear();
  bytes[kResetByte] = 1;
  Seal();
}

uint32_t PlayerDataBlock::GetValue(int i) const {
  if (i < 0 || i >= kCounters) return 0;
  const uint8_t* at = bytes + kFirstCounter + 4 * i;
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

uint32_t PlayerDataBlock::SetValue(int i, uint32_t value) {
  // The argument comes back even when the index is out of range and nothing was stored.
  if (i < 0 || i >= kCounters) return value;
  uint8_t* at = bytes + kFirstCounter + 4 * i;
  for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(value >> (8 * b));
  return value;
}

void PlayerDataBlock::AddValue(int i, uint32_t delta) { SetValue(i, GetValue(i) + delta); }
