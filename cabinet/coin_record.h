// The coin counters' record, "D:counters.dat" beside the operator settings file: what
// the coin and credit state last knew of each counter (its last good reading, the coins
// of it being subtracted, the subtraction step and the coins asked off the counter for
// that step), so that the next boot can book the coins the board counted while nothing
// read it (a bus error, a restart) and settle a subtraction left open.
//
// The settings file is a fixed block with no room for any of this, hence a file of its
// own: 80 bytes, little-endian words written field by field, a magic, a version and a
// checksum over everything before it; replaced durably, as the settings file is.
//
// Each record carries two CRC-32 seals of the settings file (SettingsFileSeal,
// SettingsSaveSeal), so that the boot tells the record the last run left from one put
// back beside a file saved after it (a restored backup, a copied data folder), which
// would book again, or credit again, what that file already holds. Records of version 1 (72 bytes, no seals) are still read; the boot
// believes them only where the settings file's rows show they agree.
//
// Main thread only; no state of its own (coin_credit.cpp keeps what was loaded and
// written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

constexpr uint32_t kCoinRecordMagic = 0x52434E51;  // "QNCR"
constexpr uint32_t kCoinRecordVersion = 2;
constexpr uint32_t kCoinRecordUnsealed = 1;  // the first layout: no seals

// One counter as the coin state last knew it.
struct CoinCounterRecord {
  int32_t unit = -1;  // -1: the pool had no counter
  int32_t slot = -1;
  int32_t reading = -1;     // the last good reading; -1 none
  int32_t subtracting = 0;  // coins of that reading being subtracted
  int32_t step = 0;         // the pool's subtraction step (kStep*)
  int32_t stepCoins = 0;    // coins asked off this counter for that step
  bool operator==(const CoinCounterRecord&) const = default;
};

enum : uint32_t {
  kCoinRecordSeparate = 1,  // INDIVIDUAL with a counter per pool
  kCoinRecordTestMenu = 2,  // the test menu ran: it books nothing, the counters only followed
};

struct CoinRecord {
  uint32_t flags = 0;
  // The settings file's newest daily row as this run holds it: its date (year * 10000 +
  // month * 100 + day; 0 none) and its coin count. A file whose row of that date counts
  // fewer did not get the last save of the coins already in the readings here.
  int32_t bookedDay = 0;
  int32_t bookedCoins = 0;
  // CRC-32 of the settings file's bytes when this record was written, and of the
  // bytes the save then due writes; a file whose CRC is neither was saved later.
  uint32_t fileSeal = 0;
  uint32_t saveSeal = 0;
  CoinCounterRecord counter[2];  // pool 0, pool 1
  // Of the bytes read: kCoinRecordVersion, or kCoinRecordUnsealed (seals 0). Records
  // are always written in the current version.
  uint32_t version = kCoinRecordVersion;
  bool operator==(const CoinRecord&) const = default;
};

// Magic, version, flags, day, coins, two seals, 2 x 6 words, checksum.
constexpr size_t kCoinRecordBytes = 4 * (3 + 2 + 2 + 2 * 6 + 1);
static_assert(kCoinRecordBytes == 80);
// Version 1: the same without the seals.
constexpr size_t kCoinRecordUnsealedBytes = kCoinRecordBytes - 2 * 4;
static_assert(sizeof(CoinCounterRecord) == 6 * 4);
static_assert(sizeof(CoinRecord) == 5 * 4 + 2 * sizeof(CoinCounterRecord) + 4);

enum class CoinRecordCheck {
  kOk,
  kMissing,
  kUnreadable,
  kShort,
  kLong,
  kBadMagic,
  kBadVersion,
  kBadChecksum,
  kOutOfRange,  // a field no counter, step or daily row can hold
};
// "missing", "short" and the like, for the log.
const char* DescribeCoinRecordCheck(CoinRecordCheck check);

void CoinRecordToBytes(const CoinRecord& record, uint8_t (&out)[kCoinRecordBytes]);
// Checks length, magic, version (and the length of that version), checksum and each
// field's range, in that order; fills *record only when all hold.
CoinRecordCheck CoinRecordFromBytes(std::span<const uint8_t> bytes, CoinRecord* record);

// The file: read (only a regular file, as the settings file is read) and checked, or
// written durably. A failed write is logged and removes the old file, which no longer
// tells what this run booked.
CoinRecordCheck ReadCoinRecordFile(CoinRecord* record);
bool WriteCoinRecordFile(const CoinRecord& record);
