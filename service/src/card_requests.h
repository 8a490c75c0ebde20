// The card requests: the ten card commands of the game (select, insert, update, buy an
// item, takeover, forced takeover, decrease, reissue test, reissue, played list) posted
// to "cardn.cgi" on the main server, and the parser that turns the card server's
// answer into the block the game gets.
//
// Every request carries tenpo_id, gid, card_no, mac_addr, cmd_str, v=1 and a fresh
// transaction id; the MAC address and the transaction id are made once per call and
// kept by its redirects.
//
// Thread use: the command thread; nothing is shared but the read-only configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "service/src/http.h"

// The card server's result codes that the service makes itself.
inline constexpr int32_t kCardNotDigit = 40;   // a character that is not a digit
inline constexpr int32_t kCardEmptyLine = 41;  // the first line is empty
inline constexpr int32_t kCardOneNumber = 42;  // the number line had one number only
inline constexpr int32_t kCardStopCode = 9;    // the service must stop
inline constexpr int32_t kCardTooLong = 9999;  // a number too long for its field

// The parsed answer, as the game's card reply carries it.
struct CardReply {
  int32_t code = 0;
  int32_t value1 = -1;
  int32_t value2 = -1;
  std::string data;
};

struct CardResult {
  AccessResult access;
  std::optional<CardReply> reply;  // made for every status-200 answer with a body
  int32_t stopped = 0;             // 1 when the answer's code was 9
};

// Clears the record: the access result initialised, no reply.
void InitCardResult(CardResult* result);

// Reads the answer: a code line, a number line and the data. 0 for a missing or empty
// body, or one whose reply would not fit a pipe message; else 1 whatever the code.
int ParseCardReply(const char* body, size_t length, CardResult* result);

// The operations' numbers (cmd_str).
enum CardCommand : int32_t {
  kCardSelect = 256,
  kCardInsert = 512,
  kCardUpdate = 768,
  kCardTakeover = 1024,
  kCardDecrease = 1280,
  kCardReissue = 1536,
  kCardBuysItem = 1792,
  kCardPlayedList = 2048,
};

// Each takes the record, the card URL, GameKind, the store number and the command's
// payload as the game sent it (already checked against its layout); 1 when an answer
// was parsed into `result->reply`.
int RequestCardSelect(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                      std::span<const uint8_t> payload);
// Insert, update and buy-item: `command` is kCardInsert, kCardUpdate or kCardBuysItem.
int RequestCardWrite(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                     std::span<const uint8_t> payload, int32_t command);
// `option` 0 takeover, 1 forced takeover.
int RequestCardTakeover(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                        std::span<const uint8_t> payload, int32_t option);
int RequestCardDecrease(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                        std::span<const uint8_t> payload);
// `option` 0 reissue test, 1 reissue.
int RequestCardReissue(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                       std::span<const uint8_t> payload, int32_t option);
int RequestCardPlayedList(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                          std::span<const uint8_t> payload);
