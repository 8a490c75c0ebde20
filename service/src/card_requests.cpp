// The card requests and their answer (see card_requests.h).
//
// Index:
//   the answer
//   the requests: shared steps, then one function per operation
#include "service/src/card_requests.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "service/src/http_request.h"
#include "service/src/ip_helper.h"
#include "service/src/log_file.h"
#include "service/src/request_form.h"
#include "service/src/service_config.h"
#include "service/src/service_util.h"

namespace {

// =================================================================================
// The answer
// =================================================================================

bool IsKnownCode(int32_t code) {
  // Only the log uses this test: a code outside the ranges, such as 2 or 11, still reaches the
  // game unchanged. The codes the service makes itself (40 to 42 and kCardTooLong) count as known.
  return code == 1 || (code >= 3 && code <= 10) || (code >= 20 && code <= 28) || code == 31 || code == 32 ||
         (code >= 40 && code <= 42) || (code >= 110 && code <= 115) || code == kCardTooLong;
}

// A field of the number line: digits, with a minus sign allowed in front.
bool IsSignedNumber(std::string_view field) {
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // The minus sign passes at index 0 only, so "-5" is a number and "5-" is not. An empty field
    // would pass too, but ParseCardReply skips empty fields before it asks.
    if ((c < '0' || c > '9') && !(c == '-' && i == 0)) return false;
  }
  return true;
}

// The value of a field that passed IsSignedNumber and has at most 10 characters; it
// may still lie outside int32 ("9999999999").
int64_t FieldValue(std::string_view field) {
  const bool negative = !field.empty() && field[0] == '-';
  int64_t value = 0;
  // Ten characters give at most 9999999999, which int64 holds, so the sum cannot overflow. For
  // "-12" the sign is cut off, the digits build 1 and then 12, and the result is -12.
  for (const char c : field.substr(negative ? 1 : 0)) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

void LogCode(int32_t code) {
  if (GetServiceConfig().LogLevel == 0) return;
  GetSystemLog().Write(1, "CARD: response code=%d", code);
  if (!IsKnownCode(code)) GetSystemLog().Write(1, "UNKNOWN_ERROR!");
}

}  // namespace

void InitCardResult(CardResult* result) {
  // A reply left from an earlier call must not pass for the answer of the next one.
  result->reply.reset();
  result->stopped = 0;
  InitAccessResult(&result->access);
}

// The answer is built in a local CardReply and handed over at the end. With a first line read as
// code 1, the body "1\n5,-3\nabc" gives value1 5, value2 -3 and data "abc".
int ParseCardReply(const char* body, size_t length, CardResult* result) {
  if (body == nullptr || length == 0) return 0;
  const std::string_view text(body, length);
  const size_t firstEnd = text.find('\n');
  CardReply reply;
  // Without a line feed firstEnd is npos, the largest size_t, so the minimum falls back to the
  // text's size. A longer line is cut at kMaxAnswerLine before the code is read.
  reply.code =
      ReadAnswerCode(text.substr(0, std::min({firstEnd, text.size(), kMaxAnswerLine})), kCardEmptyLine, kCardNotDigit);
  if (reply.code == kCardStopCode) result->stopped = 1;

  // Numbers and data are read for code 1 only. With another code, or with no second line, both
  // values keep their default of -1 and the data stay empty.
  if (reply.code == 1 && firstEnd != std::string_view::npos) {
    const std::string_view rest = text.substr(firstEnd + 1);
    const size_t secondEnd = rest.find('\n');
    // The cut at kMaxAnswerLine affects the numbers only: the data start behind the real line
    // feed, found in the uncut rest.
    const std::string_view numbers = rest.substr(0, std::min({secondEnd, rest.size(), kMaxAnswerLine}));
    const std::string_view data = secondEnd == std::string_view::npos ? std::string_view() : rest.substr(secondEnd + 1);
    int fields = 0;
    // The last field ends at numbers.size(), which moves `at` one past it and ends the loop. For
    // "5,-3" `at` runs 0, 2, 5.
    for (size_t at = 0; at <= numbers.size();) {
      const size_t comma = std::min(numbers.find(',', at), numbers.size());
      const std::string_view field = numbers.substr(at, comma - at);
      at = comma + 1;
      // Empty fields are not counted, so ",5,,7" gives value1 5 and value2 7.
      if (field.empty()) continue;
      if (field.size() >= 11) {
        reply.code = kCardTooLong;
        // The scan goes on so that a bad character in a later field can still replace this code:
        // "12345678901,x" ends as kCardNotDigit.
        continue;
      }
      if (!IsSignedNumber(field)) {
        reply.code = kCardNotDigit;
        break;
      }
      // Reached with another code only after a field that was too long. The next well-formed field
      // then ends the scan, so "12345678901,5,x" stays kCardTooLong.
      if (reply.code != 1) break;
      // For example, 2147483648 has ten digits but is one past INT32_MAX, so it becomes
      // kCardTooLong.
      const int64_t value = FieldValue(field);
      // Ten digits can still be past what the reply's 32-bit fields hold: such a field
      // is too long for them as well.
      if (value < INT32_MIN || value > INT32_MAX) {
        reply.code = kCardTooLong;
        continue;
      }
      // A third or later number is still checked, and can still spoil the reply, but its value is
      // not kept.
      ++fields;
      if (fields == 1) reply.value1 = static_cast<int32_t>(value);
      if (fields == 2) reply.value2 = static_cast<int32_t>(value);
    }
    // A second value is missing only when it was never read: -1 is a value like any.
    if (reply.code == 1 && fields == 1) reply.code = kCardOneNumber;
    // An error in the number line wipes what was read before it: "5,x" had set value1 to 5, yet
    // the game gets kCardNotDigit with two zeros and no data. A number line without any number
    // takes neither branch: the code stays 1, the values stay -1 and the data are dropped.
    if (reply.code != 1) {
      reply.value1 = 0;
      reply.value2 = 0;
    } else if (fields >= 2) {
      reply.data.assign(data);
    }
  }
  // Logged before the size check, so an answer that is then refused for its size still leaves its
  // code in the log.
  LogCode(reply.code);
  // The game must get its reply: one that a pipe message cannot carry is no answer.
  if (CardReplyBlock::kDataOffset + reply.data.size() > kMaxPipePayload) return 0;
  // Set only here, so a refused body leaves result->reply as it was.
  result->reply = std::move(reply);
  return 1;
}

// =================================================================================
// The requests
// =================================================================================

namespace {

// What every card request carries besides its own fields.
struct CardIds {
  std::string store;
  std::string gid;
  char mac[kAddressTextSize] = {};
  char trid[kMd5TextSize] = {};
};

// The checks before the first attempt: the URL, the payload, the MAC address and the
// transaction id, made once for the call and its redirects.
bool PrepareIds(CardResult* result, const char* url, bool payloadOk, uint32_t gameKind, int32_t storeNumber,
                CardIds* ids) {
  // The first failing step names the error and the later ones are not run: without a MAC address
  // no transaction id is made. The callers decode the payload in the argument list, so that has
  // already happened when the URL is tested.
  const char* error = nullptr;
  if (url == nullptr || !payloadOk) {
    error = "param_error";
  } else if (GetAdapterMacAddress(ids->mac) == 0) {
    error = "mac_addr_error";
  } else if (MakeTrid(ids->trid) == 0) {
    error = "uid_error";
  }
  if (error != nullptr) {
    SetAccessError(&result->access, kAccessParamOrAnswer, kErrorParam, error);
    return false;
  }
  // The two texts are filled on success only; callers must not use the ids after a false.
  ids->store = Decimal(storeNumber);
  ids->gid = Decimal(gameKind);
  return true;
}

// The common end of all the operations. The plan's prepare step fills the POST request from
// `params`, and its parse step hands the body to ParseCardReply. The parameters, ids included, are
// made before the plan, so preparing a request again sends the same transaction id.
int PostCardForm(CardResult* result, const char* url, bool multipart, const FormParams& params) {
  HttpRequestPlan plan;
  plan.url = url;
  // The callbacks hold references to this call's arguments, so the plan must not be kept beyond
  // the call.
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kPost);
    http.SetMultipart(multipart ? 1 : 0);
    return AddPostParams(http, params);
  };
  plan.parse = [&](const CHttp& http) { return ParseCardReply(http.Answer(), http.AnswerSize(), result); };
  return PerformHttpRequest(plan, &result->access);
}

std::string CardText(const CardNo& card) { return FieldText(card); }

}  // namespace

int RequestCardSelect(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                      std::span<const uint8_t> payload) {
  CardSelectPayload select;
  CardIds ids;
  if (!PrepareIds(result, url, CardSelectPayload::Decode(payload, &select), gameKind, storeNumber, &ids)) return 0;
  // The request text is optional: without one, `data` is still sent, with an empty value.
  const FormParams params = {
      {"tenpo_id", ids.store},
      {"gid", ids.gid},
      {"card_no", CardText(select.cardNo)},
      {"mac_addr", ids.mac},
      {"type", Decimal(static_cast<int32_t>(select.type))},
      {"cmd_str", Decimal(kCardSelect)},
      {"data", std::string(select.requestText.value_or(""))},
      {"v", "1"},
      {"trid", ids.trid},
  };
  return PostCardForm(result, url, false, params);
}

int RequestCardWrite(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                     std::span<const uint8_t> payload, int32_t command) {
  CardDataPayload write;
  CardIds ids;
  if (!PrepareIds(result, url, CardDataPayload::Decode(payload, &write), gameKind, storeNumber, &ids)) return 0;
  // Made once because it is used both as card_no and as the name of the uploaded file.
  const std::string card = CardText(write.cardNo);
  // Flag 0: the data travel as a form value; any other flag: as a file named after the
  // card, in a multipart body.
  const bool asFile = write.requestFlag != 0;
  FormParam data{"data", ""};
  if (asFile) {
    // For a file the value is the file's name, so card text 12345 gives "12345.txt", and the bytes
    // themselves go in the last member.
    data = {"data", card + ".txt", true, write.data};
  } else {
    // The bytes are passed with their size, so they need no terminating zero.
    data.value = FieldText({reinterpret_cast<const char*>(write.data.data()), write.data.size()});
  }
  const FormParams params = {
      {"tenpo_id", ids.store},
      {"gid", ids.gid},
      {"card_no", card},
      {"dosu", Decimal(write.count)},
      {"mac_addr", ids.mac},
      {"type", Decimal(static_cast<int32_t>(write.type))},
      {"request_flag", Decimal(static_cast<int32_t>(write.requestFlag))},
      {"cmd_str", Decimal(command)},
      data,
      {"v", "1"},
      {"trid", ids.trid},
  };
  // The body type follows the same flag as the data parameter, so a file is sent in a multipart
  // body and a plain value is not.
  return PostCardForm(result, url, asFile, params);
}

int RequestCardTakeover(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                        std::span<const uint8_t> payload, int32_t option) {
  CardTakeoverPayload takeover;
  CardIds ids;
  if (!PrepareIds(result, url, CardTakeoverPayload::Decode(payload, &takeover), gameKind, storeNumber, &ids)) {
    return 0;
  }
  // The old card is the one sent as card_no; the new one has its own field. Plain and forced
  // takeover share one cmd_str and differ only in `opt`.
  const FormParams params = {
      {"tenpo_id", ids.store},
      {"gid", ids.gid},
      {"newcard_no", CardText(takeover.newCardNo)},
      {"card_no", CardText(takeover.oldCardNo)},
      {"dosu", Decimal(takeover.count)},
      {"opt", Decimal(option)},
      {"mac_addr", ids.mac},
      {"cmd_str", Decimal(kCardTakeover)},
      {"v", "1"},
      {"trid", ids.trid},
  };
  // Posted as multipart although no parameter is a file, unlike the decrease, reissue and
  // played-list requests.
  return PostCardForm(result, url, true, params);
}

int RequestCardDecrease(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                        std::span<const uint8_t> payload) {
  CardValuePayload decrease;
  CardIds ids;
  if (!PrepareIds(result, url, CardValuePayload::Decode(payload, &decrease), gameKind, storeNumber, &ids)) return 0;
  // The payload's value travels as `opt` here. RequestCardReissue decodes the same payload type
  // but sends the value as `dosu`, so the two parameter lists cannot be merged as they stand.
  const FormParams params = {
      {"tenpo_id", ids.store},
      {"gid", ids.gid},
      {"card_no", CardText(decrease.cardNo)},
      {"opt", Decimal(decrease.value)},
      {"mac_addr", ids.mac},
      {"cmd_str", Decimal(kCardDecrease)},
      {"v", "1"},
      {"trid", ids.trid},
  };
  return PostCardForm(result, url, false, params);
}

int RequestCardReissue(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                       std::span<const uint8_t> payload, int32_t option) {
  CardValuePayload reissue;
  CardIds ids;
  if (!PrepareIds(result, url, CardValuePayload::Decode(payload, &reissue), gameKind, storeNumber, &ids)) return 0;
  // Test and real reissue share one cmd_str; `opt` alone tells the server which is meant, so the
  // caller's option must match its command.
  const FormParams params = {
      {"tenpo_id", ids.store},
      {"gid", ids.gid},
      {"card_no", CardText(reissue.cardNo)},
      {"dosu", Decimal(reissue.value)},
      {"opt", Decimal(option)},
      {"mac_addr", ids.mac},
      {"cmd_str", Decimal(kCardReissue)},
      {"v", "1"},
      {"trid", ids.trid},
  };
  return PostCardForm(result, url, false, params);
}

int RequestCardPlayedList(CardResult* result, const char* url, uint32_t gameKind, int32_t storeNumber,
                          std::span<const uint8_t> payload) {
  CardPlayedListPayload played;
  CardIds ids;
  if (!PrepareIds(result, url, CardPlayedListPayload::Decode(payload, &played), gameKind, storeNumber, &ids)) {
    return 0;
  }
  // Only the card number is taken from the payload; everything else is common to the card
  // requests.
  const FormParams params = {
      {"tenpo_id", ids.store},
      {"gid", ids.gid},
      {"card_no", CardText(played.cardNo)},
      {"mac_addr", ids.mac},
      {"cmd_str", Decimal(kCardPlayedList)},
      {"v", "1"},
      {"trid", ids.trid},
  };
  return PostCardForm(result, url, false, params);
}
