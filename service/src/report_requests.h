// The small page requests of the service: the income reports (the cabinet's game
// starts and ends on "incomAAA.php" or "incomALL.php", each player's on "incom.php"),
// the ranking request to the URL the certification named, the global-address request,
// the response-time report sent once at start, and the upload of a file the game hands
// over.
//
// The income pages go to the second income server with its Basic credentials and a
// 5,000 ms time-out while `DisableLocalServer` is 0 (IncomeCredentials), else to the
// main server with the usual 15,000 ms and no credentials.
//
// Thread use: the command thread; nothing is shared but the read-only configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "service/src/http.h"
#include "service/src/service_util.h"

// ---------------------------------------------------------------------------------
// Income
// ---------------------------------------------------------------------------------

// Request kinds of the income pages (cmd_str).
enum IncomeKind : int32_t { kIncomeEnd = 0, kIncomeStart = 1, kIncomeContinue = 2 };

inline constexpr uint32_t kIncomeTimeoutMs = 5000;

struct IncomeResult {
  AccessResult access;
  int32_t value = 0;  // the number after "1+"
};

void InitIncomeResult(IncomeResult* result);

// "Game_End", "Game_Start" or "Game_Continue"; any other kind is sent as "Game_End".
const char* IncomeCommandText(int32_t kind);

// The answer must begin with "1+"; the value is the number that follows. 0 otherwise.
int CheckIncomReply(const char* body, size_t length, int32_t* value);

// Each returns 1 for every answer of status 200 (`access.done` tells whether it began
// as the page's success answer), else 0.
// Game status, income mode 0. `accessInfo`: the game's text, sent when present;
// option "??" goes with it while no game status was handled yet (`statusSent` 0).
int RequestIncomAAA(IncomeResult* result, const char* url, int32_t kind, uint32_t playCount, int32_t statusSent,
                    std::optional<std::string_view> accessInfo, uint32_t gameKind, int32_t storeNumber,
                    const char* storeName);
// Game status, the other income modes.
int RequestIncomALL(IncomeResult* result, const char* url, int32_t kind, uint32_t playCount, int32_t timeSpan,
                    std::optional<std::string_view> option, uint32_t gameKind, int32_t storeNumber);
// One player's income; `payload` is the income command's (card id, player, option).
int RequestIncom(IncomeResult* result, const char* url, int32_t kind, uint32_t playCount, int32_t timeSpan,
                 std::span<const uint8_t> payload, uint32_t gameKind, int32_t storeNumber);

// ---------------------------------------------------------------------------------
// Ranking
// ---------------------------------------------------------------------------------

inline constexpr int32_t kRankingEmptyLine = 45;
inline constexpr int32_t kRankingNotDigit = 44;
inline constexpr int32_t kRankingStopCode = 49;

struct RankingReply {
  int32_t code = 0;
  std::string data;
};

struct RankingResult {
  AccessResult access;
  std::optional<RankingReply> reply;
  int32_t stopped = 0;  // 1 when the answer's code was 49
};

void InitRankingResult(RankingResult* result);

// A code line, then the data. 0 for a missing or empty body, or one whose reply would
// not fit a pipe message; else 1 whatever the code.
int ParseRankingReply(const char* body, size_t length, RankingResult* result);

// GET with gid, mac_addr, cmd_type, tenpo_id (the payload's) and param. 1 when a reply
// was made.
int RequestRanking(RankingResult* result, const char* url, uint32_t gameKind, std::span<const uint8_t> payload);

// ---------------------------------------------------------------------------------
// Global address
// ---------------------------------------------------------------------------------

struct GlobalAddressResult {
  AccessResult access;
  int32_t found = 0;
  int32_t elapsedMs = 0;
  char address[16] = {};
};

void InitGlobalAddressResult(GlobalAddressResult* result);

// The text after "REMOTE ADDRESS:" up to the next line feed, at most 15 characters.
// 0 (and "0.0.0.0", not found) without it.
int ParseGlobalAddressReply(const char* body, size_t length, GlobalAddressResult* result);

// GET without parameters; 1 for every answer of status 200.
int RequestGlobalAddress(GlobalAddressResult* result, const char* url);

// ---------------------------------------------------------------------------------
// Response time and upload
// ---------------------------------------------------------------------------------

inline constexpr uint32_t kShortTimeoutMs = 7500;

// POST gid, mac_addr, local_addr and speed (the last request's elapsed ms). 1 for every
// answer of status 200; `done` when it began with "1".
int RequestRespone(AccessResult* result, const char* url, const LastAccessError& last, uint32_t gameKind);

struct UploadResult {
  AccessResult access;
  int32_t accepted = 0;
};

void InitUploadResult(UploadResult* result);

// The upload's file name: "config" (kind 0), "bookkeeping" (1), else "option_<kind>".
std::string UploadFileName(uint32_t kind);

// POST multipart to the upload page with gid, tenpo_id and mac in the query and the
// item's bytes as the file part "upfile". 1 for every answer of status 200.
int RequestUpload(UploadResult* result, const char* url, std::span<const uint8_t> payload, uint32_t gameKind,
                  int32_t storeNumber);
