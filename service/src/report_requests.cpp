// Income, ranking, global-address, response-time and upload requests (see
// report_requests.h).
#include "service/src/report_requests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "service/src/http_request.h"
#include "service/src/ip_helper.h"
#include "service/src/log_file.h"
#include "service/src/remote_servers.h"
#include "service/src/request_form.h"
#include "service/src/service_config.h"

namespace {

// Sends the service's small form requests and turns their answers into result records. Each
// request function checks its input and reads the adapter addresses it needs, then fills an
// HttpRequestPlan with a URL, a callback that prepares the request and one that parses the answer,
// and hands it to PerformHttpRequest. Input failures are recorded in the access result and return
// 0 before that call. Apart from ranking, the returned value tells whether the status was 200,
// while the parsed content and the outcome stay in the result. The callbacks capture locals by
// reference, so a plan must not outlive the function that builds it.
bool Logging() { return GetServiceConfig().LogLevel != 0; }

// Works on a pointer and a length, so the body needs no terminator. The length is compared first
// to keep memcmp from reading past a short body; a null body matches nothing.
bool StartsWith(const char* body, size_t length, std::string_view prefix) {
  return body != nullptr && length >= prefix.size() && std::memcmp(body, prefix.data(), prefix.size()) == 0;
}

// The result of a request that answers every status-200 answer with 1.
int AnsweredOk(const AccessResult& access) { return access.status == 200 ? 1 : 0; }

void ParamError(AccessResult* access, const char* text) {
  SetAccessError(access, kAccessParamOrAnswer, kErrorParam, text);
}

// Adapter 0's MAC and IP address texts, which the income and response-time requests
// send; false ("interface_error") when either cannot be read.
bool ReadAdapter(AccessResult* access, char (&mac)[kAddressTextSize], char (&ip)[kAddressTextSize]) {
  // The IP address is not read once the MAC address has failed, so after false neither buffer may
  // be used.
  if (GetAdapterMacAddress(mac) != 0 && GetAdapterIpAddress(ip) != 0) return true;
  ParamError(access, "interface_error");
  return false;
}

// An income page's request: form-urlencoded POST, with the income server's time-out
// and credentials when it is the second income server.
int PostIncome(IncomeResult* result, const char* url, const FormParams& params) {
  // One flag decides both the shorter time-out and whether credentials are set, so the two cannot
  // disagree.
  const bool credentials = GetServiceConfig().IncomeCredentials == 1;
  const RemoteServerConfig& servers = GetRemoteServerConfig();
  HttpRequestPlan plan;
  plan.url = url;
  plan.timeoutMs = credentials ? kIncomeTimeoutMs : kHttpTimeoutMs;
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kPost);
    // Without configured credentials there is nothing to send.
    if (credentials && !servers.incomeUser.empty() &&
        http.SetCredentials(servers.incomeUser.c_str(), servers.incomePassword.c_str()) == 0) {
      // Gives up before any parameter is added when the credentials cannot be set.
      return 0;
    }
    return AddPostParams(http, params);
  };
  // The parser writes to the result's value, which keeps its earlier content when the answer does
  // not begin with "1+".
  plan.parse = [&](const CHttp& http) { return CheckIncomReply(http.Answer(), http.AnswerSize(), &result->value); };
  (void)PerformHttpRequest(plan, &result->access);  // the outcome stays in the access result
  return AnsweredOk(result->access);
}

// The leading part of the income requests: gid, mac_addr, local_addr, play_count.
bool IncomeHead(IncomeResult* result, const char* url, uint32_t gameKind, uint32_t playCount, FormParams* params) {
  // Callers must run this before adding their own fields, because it assigns the whole list and
  // would drop anything already in it. On false the access result already holds the error, and the
  // caller just returns 0.
  if (url == nullptr) {
    ParamError(&result->access, "param_error");
    return false;
  }
  char mac[kAddressTextSize];
  char ip[kAddressTextSize];
  if (!ReadAdapter(&result->access, mac, ip)) return false;
  *params = {
      {"gid", Decimal(gameKind)},
      {"mac_addr", mac},
      {"local_addr", ip},
      {"play_count", Decimal(static_cast<int32_t>(playCount))},
  };
  return true;
}

}  // namespace

// =================================================================================
// Income
// =================================================================================

void InitIncomeResult(IncomeResult* result) {
  // The request functions do not clear the value themselves, so a record that is used again needs
  // this call first, or an earlier number could pass for the new answer's.
  result->value = 0;
  InitAccessResult(&result->access);
}

const char* IncomeCommandText(int32_t kind) {
  switch (kind) {
    case kIncomeStart: return "Game_Start";
    case kIncomeContinue: return "Game_Continue";
    default: return "Game_End";
  }
}

// Reads an optional minus sign and then digits up to the first other character: "1+250" gives 250
// and "1+-30" gives -30. With no digits, as in "1+" or "1+abc", the value is 0 and the answer
// still counts as a success. Without the prefix the value is left untouched.
int CheckIncomReply(const char* body, size_t length, int32_t* value) {
  if (!StartsWith(body, length, "1+")) return 0;
  const std::string_view rest(body + 2, length - 2);
  const bool negative = !rest.empty() && rest[0] == '-';
  int64_t number = 0;
  for (const char c : rest.substr(negative ? 1 : 0)) {
    if (c < '0' || c > '9') break;
    // Capping at 2147483648 on every step keeps the next multiplication far inside 64 bits,
    // however many digits follow. The cap is one above INT32_MAX so that the smallest negative
    // number can still be reached.
    number = std::min<int64_t>(number * 10 + (c - '0'), int64_t{INT32_MAX} + 1);
  }
  // A positive number loses the extra one here: "1+2147483648" gives 2147483647, whereas
  // "1+-9999999999" gives -2147483648. Both then fit the cast.
  number = negative ? -number : std::min<int64_t>(number, INT32_MAX);
  *value = static_cast<int32_t>(number);
  return 1;
}

int RequestIncomAAA(IncomeResult* result, const char* url, int32_t kind, uint32_t playCount, int32_t statusSent,
                    std::optional<std::string_view> accessInfo, uint32_t gameKind, int32_t storeNumber,
                    const char* storeName) {
  FormParams params;
  if (!IncomeHead(result, url, gameKind, playCount, &params)) return 0;
  params.push_back({"cmd_str", IncomeCommandText(kind)});
  // Store number 0 leaves out both the number and the name.
  if (storeNumber != 0) {
    params.push_back({"tenpo_id", Decimal(storeNumber)});
    // A null name is sent as an empty text, since a std::string must not be built from a null
    // pointer.
    params.push_back({"tenpo_name", storeName != nullptr ? storeName : ""});
  }
  // An absent text leaves the field out, whereas a present but empty one is sent as an empty
  // field.
  if (accessInfo) params.push_back({"access_info", std::string(*accessInfo)});
  if (statusSent != 1) params.push_back({"option", "??"});
  return PostIncome(result, url, params);
}

int RequestIncomALL(IncomeResult* result, const char* url, int32_t kind, uint32_t playCount, int32_t timeSpan,
                    std::optional<std::string_view> option, uint32_t gameKind, int32_t storeNumber) {
  FormParams params;
  if (!IncomeHead(result, url, gameKind, playCount, &params)) return 0;
  // Unlike in RequestIncomAAA, the store number is sent even when it is 0.
  params.push_back({"tenpo_id", Decimal(storeNumber)});
  params.push_back({"cmd_str", IncomeCommandText(kind)});
  params.push_back({"time_span", Decimal(timeSpan)});
  if (option) params.push_back({"opt", std::string(*option)});
  return PostIncome(result, url, params);
}

int RequestIncom(IncomeResult* result, const char* url, int32_t kind, uint32_t playCount, int32_t timeSpan,
                 std::span<const uint8_t> payload, uint32_t gameKind, int32_t storeNumber) {
  IncomePayload income;
  // Decoded before the addresses are read, so a malformed payload is reported as "param_error"
  // whatever state the adapter is in.
  if (!IncomePayload::Decode(payload, &income)) {
    ParamError(&result->access, "param_error");
    return 0;
  }
  FormParams params;
  if (!IncomeHead(result, url, gameKind, playCount, &params)) return 0;
  params.push_back({"tenpo_id", Decimal(storeNumber)});
  params.push_back({"cmd_str", IncomeCommandText(kind)});
  params.push_back({"time_span", Decimal(timeSpan)});
  params.push_back({"player_id", Decimal(static_cast<int32_t>(income.player))});
  params.push_back({"card_id", FieldText(income.cardNo)});
  // The option field goes out just when the payload carried one.
  if (income.incomeLine) params.push_back({"opt", std::string(*income.incomeLine)});
  return PostIncome(result, url, params);
}

// =================================================================================
// Ranking
// =================================================================================

void InitRankingResult(RankingResult* result) {
  // ParseRankingReply sets the reply and the stop mark but clears neither, so both have to be
  // reset before the record is used again.
  result->reply.reset();
  result->stopped = 0;
  InitAccessResult(&result->access);
}

int ParseRankingReply(const char* body, size_t length, RankingResult* result) {
  if (body == nullptr || length == 0) return 0;
  const std::string_view text(body, length);
  const size_t lineEnd = text.find('\n');
  RankingReply reply;
  // The code line ends at the first line feed, the end of the body or kMaxAnswerLine, whichever
  // comes first. Without a line feed, find returns npos, the largest size_t, so the minimum falls
  // to one of the other two. The last two arguments are the codes passed for an empty line and for
  // one that does not start as a number.
  reply.code = ReadAnswerCode(text.substr(0, std::min({lineEnd, text.size(), kMaxAnswerLine})), kRankingEmptyLine,
                              kRankingNotDigit);
  // Set before the size check below, so the stop code takes effect even when the reply itself is
  // too large to pass on.
  if (reply.code == kRankingStopCode) result->stopped = 1;
  // Everything after the first line feed is kept, later line feeds included: "1\nA\nB" leaves
  // "A\nB" as data. A body of one line without a line feed has empty data.
  if (lineEnd != std::string_view::npos) reply.data.assign(text.substr(lineEnd + 1));
  if (Logging()) {
    GetSystemLog().Write(1, "RANKING: response code=%d", reply.code);
    // The list serves the log alone; a code outside it is still handed on and the function still
    // returns 1.
    static constexpr int32_t kKnown[] = {1, 7, 8, 41, 43, 44, 45, 49, 9999};
    if (std::find(std::begin(kKnown), std::end(kKnown), reply.code) == std::end(kKnown)) {
      GetSystemLog().Write(1, "UNKNOWN_ERROR!");
    }
  }
  // The game must get its reply: one that a pipe message cannot carry is no answer.
  if (RankingReplyBlock::kDataOffset + reply.data.size() > kMaxPipePayload) return 0;
  // Reached after the size check, so a reply that is present in the result fits a pipe message.
  result->reply = std::move(reply);
  return 1;
}

int RequestRanking(RankingResult* result, const char* url, uint32_t gameKind, std::span<const uint8_t> payload) {
  RankingDataPayload ranking;
  char mac[kAddressTextSize];
  // The null test comes first, so the payload is not decoded without a URL to send it to.
  if (url == nullptr || !RankingDataPayload::Decode(payload, &ranking)) {
    ParamError(&result->access, "param_error");
    return 0;
  }
  // Ranking sends no IP address, so it reads the MAC address alone and reports its own error text
  // instead of using ReadAdapter.
  if (GetAdapterMacAddress(mac) == 0) {
    ParamError(&result->access, "mac_addr_error");
    return 0;
  }
  const FormParams params = {
      {"gid", Decimal(gameKind)},
      {"mac_addr", mac},
      {"cmd_type", Decimal(static_cast<int32_t>(ranking.commandType))},
      {"tenpo_id", Decimal(static_cast<int32_t>(ranking.storeId))},
      {"param", std::string(ranking.query.value_or(""))},
  };
  HttpRequestPlan plan;
  plan.url = url;
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kGet);
    return AddQueryParams(http, params);
  };
  plan.parse = [&](const CHttp& http) { return ParseRankingReply(http.Answer(), http.AnswerSize(), result); };
  // Returns the outcome of PerformHttpRequest and not the status test of the other requests,
  // because the caller needs to know whether there is a reply to deliver.
  return PerformHttpRequest(plan, &result->access);
}

// =================================================================================
// Global address
// =================================================================================

void InitGlobalAddressResult(GlobalAddressResult* result) {
  *result = GlobalAddressResult{};
  // Has to follow the assignment above, which replaces the access part along with the other
  // fields.
  InitAccessResult(&result->access);
}

int ParseGlobalAddressReply(const char* body, size_t length, GlobalAddressResult* result) {
  static constexpr std::string_view kMark = "REMOTE ADDRESS:";
  result->elapsedMs = result->access.elapsed;
  const std::string_view text = body != nullptr ? std::string_view(body, length) : std::string_view();
  const size_t mark = text.find(kMark);
  // The search for the line feed starts behind the mark. A missing mark passes its npos on to end,
  // so a single test below covers both a missing mark and a missing line feed.
  const size_t end = mark == std::string_view::npos ? mark : text.find('\n', mark + kMark.size());
  if (end == std::string_view::npos) {
    result->found = 0;
    std::snprintf(result->address, sizeof result->address, "0.0.0.0");
    return 0;
  }
  const std::string_view address = text.substr(mark + kMark.size(), end - mark - kMark.size());
  const size_t n = std::min(address.size(), sizeof result->address - 1);
  // Clearing the whole buffer first supplies the terminator and removes the rest of a longer
  // earlier address.
  std::memset(result->address, 0, sizeof result->address);
  std::memcpy(result->address, address.data(), n);
  result->found = 1;
  return 1;
}

int RequestGlobalAddress(GlobalAddressResult* result, const char* url) {
  if (url == nullptr) {
    ParamError(&result->access, "param_error");
    return 0;
  }
  HttpRequestPlan plan;
  plan.url = url;
  plan.prepare = [](CHttp& http) {
    http.SetMethod(CHttpBase::kGet);
    // There are no parameters to add, so the preparation reports success at once.
    return 1;
  };
  plan.parse = [&](const CHttp& http) { return ParseGlobalAddressReply(http.Answer(), http.AnswerSize(), result); };
  (void)PerformHttpRequest(plan, &result->access);  // the outcome stays in the access result
  // An answer of status 200 without an address still returns 1; the caller has to look at found to
  // tell the difference.
  return AnsweredOk(result->access);
}

// =================================================================================
// Response time and upload
// =================================================================================

int RequestRespone(AccessResult* result, const char* url, const LastAccessError& last, uint32_t gameKind) {
  if (url == nullptr) {
    ParamError(result, "param_error");
    return 0;
  }
  char mac[kAddressTextSize];
  char ip[kAddressTextSize];
  if (!ReadAdapter(result, mac, ip)) return 0;
  const FormParams params = {
      {"gid", Decimal(gameKind)},
      {"mac_addr", mac},
      {"local_addr", ip},
      {"speed", Decimal(last.elapsed)},
  };
  HttpRequestPlan plan;
  plan.url = url;
  // Uses the short time-out, as the upload does, in place of the usual one.
  plan.timeoutMs = kShortTimeoutMs;
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kPost);
    return AddPostParams(http, params);
  };
  // Looks at the first character alone, so "10" counts as a success answer just like "1".
  plan.parse = [](const CHttp& http) { return StartsWith(http.Answer(), http.AnswerSize(), "1") ? 1 : 0; };
  (void)PerformHttpRequest(plan, result);  // the outcome stays in the access result
  return AnsweredOk(*result);
}

void InitUploadResult(UploadResult* result) {
  result->accepted = 0;
  InitAccessResult(&result->access);
}

// Kinds 0 and 1 have fixed names and any other carries its number, so kind 2 becomes "option_2".
std::string UploadFileName(uint32_t kind) {
  if (kind == 0) return "config";
  if (kind == 1) return "bookkeeping";
  return "option_" + Decimal(static_cast<int32_t>(kind));
}

int RequestUpload(UploadResult* result, const char* url, std::span<const uint8_t> payload, uint32_t gameKind,
                  int32_t storeNumber) {
  UploadConfigPayload item;
  // Both failures share one error text, and neither reads the adapter or sends a request.
  if (url == nullptr || !UploadConfigPayload::Decode(payload, &item)) {
    ParamError(&result->access, "param_error");
    return 0;
  }
  char mac[kAddressTextSize];
  if (GetAdapterMacAddress(mac) == 0) {
    ParamError(&result->access, "mac_addr_error");
    return 0;
  }
  const FormParams query = {
      {"gid", Decimal(gameKind)},
      {"tenpo_id", Decimal(storeNumber)},
      {"mac", mac},
  };
  // The single form field is the file part: its name, the file name made from the item's kind, the
  // file mark and the item's bytes. The identifying fields travel in the query instead.
  const FormParams body = {{"upfile", UploadFileName(item.kind), true, item.data}};
  HttpRequestPlan plan;
  plan.url = url;
  plan.timeoutMs = kShortTimeoutMs;
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kPost);
    http.SetMultipart(1);
    // The body is not added once the query has failed, and either failure makes the preparation
    // return 0.
    return AddQueryParams(http, query) && AddPostParams(http, body) ? 1 : 0;
  };
  plan.parse = [&](const CHttp& http) {
    // Keeps the page's own verdict apart from the returned value: an answer of status 200 that
    // does not begin with "1" returns 1 with accepted 0.
    result->accepted = StartsWith(http.Answer(), http.AnswerSize(), "1") ? 1 : 0;
    return result->accepted;
  };
  (void)PerformHttpRequest(plan, &result->access);  // the outcome stays in the access result
  return AnsweredOk(result->access);
}
