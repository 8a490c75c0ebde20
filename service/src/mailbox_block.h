// The shared-memory mailbox's block and message layout, shared by the service and
// its peer program. Words are int32, little-endian, at the offsets below.
#pragma once

#include <cstddef>
#include <cstdint>

// Named objects: the block and the mutex that guards every access to it.
inline constexpr const char* kMailboxName = "service_common";
inline constexpr const char* kMailboxMutexSuffix = "_mutex";
inline constexpr const char* kMailboxMapSuffix = "_filemap";

inline constexpr size_t kMailboxDataSize = 240;
inline constexpr int32_t kMailboxMessageSize = 48;

struct MailboxBlock {
  int32_t attachCount;     // processes that have the block open
  int32_t messagePresent;  // 1 while a message waits to be taken
  int32_t sender;          // process id of the poster of the waiting message
  int32_t dataSize;        // length of the waiting message; never trusted beyond data
  uint8_t data[kMailboxDataSize];
};
static_assert(sizeof(MailboxBlock) == 256);
static_assert(offsetof(MailboxBlock, attachCount) == 0);
static_assert(offsetof(MailboxBlock, messagePresent) == 4);
static_assert(offsetof(MailboxBlock, sender) == 8);
static_assert(offsetof(MailboxBlock, dataSize) == 12);
static_assert(offsetof(MailboxBlock, data) == 16);

// Word indexes of the 48-byte message at the start of the data area.
enum MailboxWord : int {
  kMailboxGameRunning = 0,
  kMailboxStop = 1,
  kMailboxError = 2,
  kMailboxStoreNumber = 3,
  kMailboxErrorCode = 4,
  kMailboxWordCount = 12,
};
static_assert(kMailboxWordCount * 4 == kMailboxMessageSize);
