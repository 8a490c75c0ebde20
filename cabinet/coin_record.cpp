// The coin counters' record and its file; see coin_record.h.
#include "cabinet/coin_record.h"

#include <filesystem>
#include <string>
#include <vector>

#include "cabinet/coin_credit.h"
#include "cabinet/coin_log.h"
#include "cabinet/kto_io.h"
#include "platform/file_io.h"
#include "platform/win/paths.h"

namespace {

// Turns a coin counter record into a fixed run of little-endian words and back, and keeps those
// bytes in one file. Writing goes from record to bytes to a durable replacement; reading goes from
// file to bytes, through the checks, to the record. The byte layout is spelled out twice, once in
// each direction, so a changed field must change in both. Nothing is remembered between calls.
constexpr const char* kRecordFile = "D:counters.dat";
constexpr size_t kCounterWords = 6;

// Shifting rather than copying memory fixes the byte order on every machine: 0x0102 is stored as
// 02 01 00 00.
void PutWord(uint8_t* out, uint32_t value) {
  for (int b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(value >> (8 * b));
}
uint32_t GetWord(const uint8_t* in) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

uint32_t Checksum(const uint8_t* bytes, size_t length) { return plat::Crc32({bytes, length}); }

// Every field within what a counter, a subtraction step or a daily row can hold: the
// boot books coins by these numbers, so one that passed its checksum but no run wrote
// (another build, a hand-made file) is not believed.
bool InRange(const CoinRecord& r) {
  auto within = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
  if (r.bookedCoins < 0 || !within(r.bookedDay, 0, 99991231)) return false;
  for (const CoinCounterRecord& c : r.counter) {
    // Unit, slot and reading may be -1, their mark for none; the two coin amounts are counts and
    // start at 0.
    if (!within(c.unit, -1, kBoardUnits - 1) || !within(c.slot, -1, kCoinSlots - 1) ||
        !within(c.reading, -1, kCoinCountMask) || !within(c.subtracting, 0, kCoinCountMask) ||
        !within(c.step, kStepNone, kStepPaid) || !within(c.stepCoins, 0, kCoinCountMask)) {
      return false;
    }
  }
  return true;
}

}  // namespace

const char* DescribeCoinRecordCheck(CoinRecordCheck check) {
  switch (check) {
    case CoinRecordCheck::kOk: return "good";
    case CoinRecordCheck::kMissing: return "missing";
    case CoinRecordCheck::kUnreadable: return "unreadable";
    case CoinRecordCheck::kShort: return "short";
    case CoinRecordCheck::kLong: return "too long";
    case CoinRecordCheck::kBadMagic: return "not a counter record";
    case CoinRecordCheck::kBadVersion: return "of another version";
    case CoinRecordCheck::kBadChecksum: return "damaged (bad checksum)";
    case CoinRecordCheck::kOutOfRange: return "of values no counter can hold";
  }
  // Reached only by a value outside the enum. With no default label, a compiler can warn when a
  // new check has no text.
  return "?";
}

void CoinRecordToBytes(const CoinRecord& record, uint8_t (&out)[kCoinRecordBytes]) {
  uint8_t* at = out;
  // Seven words make a 28-byte head, then two counters of 24 bytes each reach offset 76, and the
  // checksum fills the last 4 of the 80 bytes.
  PutWord(at, kCoinRecordMagic);
  PutWord(at + 4, kCoinRecordVersion);
  PutWord(at + 8, record.flags);
  PutWord(at + 12, static_cast<uint32_t>(record.bookedDay));
  PutWord(at + 16, static_cast<uint32_t>(record.bookedCoins));
  PutWord(at + 20, record.fileSeal);
  PutWord(at + 24, record.saveSeal);
  at += 28;
  for (const CoinCounterRecord& c : record.counter) {
    // This order must match the member order of CoinCounterRecord, because the reader fills the
    // struct by position.
    const int32_t words[kCounterWords] = {c.unit, c.slot, c.reading, c.subtracting, c.step, c.stepCoins};
    for (const int32_t w : words) {
      PutWord(at, static_cast<uint32_t>(w));
      at += 4;
    }
  }
  // Must come last: it covers bytes 0 to 75, so a word changed afterwards would make the record
  // read as damaged.
  PutWord(at, Checksum(out, kCoinRecordBytes - 4));
}

CoinRecordCheck CoinRecordFromBytes(std::span<const uint8_t> bytes, CoinRecord* record) {
  // The shorter layout's length is enough to read magic and version, which then decide the exact
  // length required.
  if (bytes.size() < kCoinRecordUnsealedBytes) return CoinRecordCheck::kShort;
  if (bytes.size() > kCoinRecordBytes) return CoinRecordCheck::kLong;
  const uint8_t* in = bytes.data();
  if (GetWord(in) != kCoinRecordMagic) return CoinRecordCheck::kBadMagic;
  const uint32_t version = GetWord(in + 4);
  if (version != kCoinRecordVersion && version != kCoinRecordUnsealed) return CoinRecordCheck::kBadVersion;
  const bool sealed = version == kCoinRecordVersion;
  const size_t length = sealed ? kCoinRecordBytes : kCoinRecordUnsealedBytes;
  // The two layouts differ in length, so the version must agree with the size: 72 bytes marked
  // version 2 are short, 80 bytes marked version 1 are too long.
  if (bytes.size() < length) return CoinRecordCheck::kShort;
  if (bytes.size() > length) return CoinRecordCheck::kLong;
  if (GetWord(in + length - 4) != Checksum(in, length - 4)) return CoinRecordCheck::kBadChecksum;
  CoinRecord read;
  read.version = version;
  read.flags = GetWord(in + 8);
  read.bookedDay = static_cast<int32_t>(GetWord(in + 12));
  read.bookedCoins = static_cast<int32_t>(GetWord(in + 16));
  const uint8_t* at = in + 20;
  // Version 1 has no seals, so its counters start at offset 20 instead of 28 and both seals keep
  // their default 0.
  if (sealed) {
    read.fileSeal = GetWord(at);
    read.saveSeal = GetWord(at + 4);
    at += 8;
  }
  for (CoinCounterRecord& c : read.counter) {
    int32_t words[kCounterWords];
    for (int32_t& w : words) {
      // Negative values survive the trip: -1 is stored as FFFFFFFF and the cast brings back -1.
      w = static_cast<int32_t>(GetWord(at));
      at += 4;
    }
    c = {words[0], words[1], words[2], words[3], words[4], words[5]};
  }
  // All fields were gathered in a local record, so a refusal here still leaves the caller's record
  // untouched.
  if (!InRange(read)) return CoinRecordCheck::kOutOfRange;
  *record = read;
  return CoinRecordCheck::kOk;
}

CoinRecordCheck ReadCoinRecordFile(CoinRecord* record) {
  const std::filesystem::path path = plat::ResolvePath(kRecordFile);
  std::vector<uint8_t> bytes;
  // One byte more than a record, so that a longer file is told from a good one.
  const plat::FileRead read = plat::ReadRegularFile(path, kCoinRecordBytes + 1, &bytes);
  // A missing file is returned without a log line here; other read failures are logged with their
  // cause.
  if (read.status == plat::ReadStatus::kMissing) return CoinRecordCheck::kMissing;
  if (read.status != plat::ReadStatus::kOk) {
    CoinLog("coins: %s\n", plat::DescribeRead(path, read).c_str());
    return CoinRecordCheck::kUnreadable;
  }
  return CoinRecordFromBytes(bytes, record);
}

bool WriteCoinRecordFile(const CoinRecord& record) {
  const std::filesystem::path path = plat::MapWindowsPath(kRecordFile);
  plat::EnsureDirectory(path.parent_path());
  uint8_t bytes[kCoinRecordBytes];
  CoinRecordToBytes(record, bytes);
  std::string error;
  if (plat::ReplaceFileDurably(path, path.string() + ".tmp", bytes, &error)) return true;
  // The bookings that follow are saved all the same: an older record left in place would
  // have the next boot book their coins again. Without one it takes the counters as
  // they are.
  std::error_code removeError;
  // The error_code form reports a filesystem failure instead of throwing, so the log line below is
  // still written and the caller still gets false.
  std::filesystem::remove(path, removeError);
  CoinLog("coins: the counter record was not saved (%s); %s\n", error.c_str(),
          removeError ? "nor could the old one be removed: the next boot may book this run's coins again"
                      : "the old one is removed: the next boot takes the counters as they are");
  return false;
}
