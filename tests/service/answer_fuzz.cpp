// Fuzz target: the answers of the card, ranking, income and global-address pages. A
// body either yields a reply whose data is the body's own tail, with a code the
// parser can make and the stop flag only for the stop code, or no reply at all; the
// global address stays inside its array and terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "service/src/card_requests.h"
#include "service/src/report_requests.h"

namespace {

// A code from a line of at most three digits, or one the parser sets itself.
bool KnownCode(int32_t code, std::initializer_list<int32_t> ownCodes) {
  if (code >= 0 && code <= 999) return true;
  for (int32_t own : ownCodes) {
    if (code == own) return true;
  }
  return false;
}

bool IsTailOf(std::string_view body, const std::string& data) {
  return data.size() <= body.size() && body.substr(body.size() - data.size()) == data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* body = reinterpret_cast<const char*>(data);
  const std::string_view text(body, size);

  CardResult card;
  InitCardResult(&card);
  if (ParseCardReply(body, size, &card) != (size != 0 ? 1 : 0)) std::abort();
  if (card.reply) {
    const CardReply& reply = *card.reply;
    if (!KnownCode(reply.code, {kCardNotDigit, kCardEmptyLine, kCardOneNumber, kCardTooLong})) std::abort();
    if (card.stopped != (reply.code == kCardStopCode ? 1 : 0)) std::abort();
    if (reply.code != 1 && !reply.data.empty()) std::abort();
    // Any code but 1 passes no values on: still unread (-1) or cleared (0).
    if (reply.code != 1 && !((reply.value1 == -1 && reply.value2 == -1) || (reply.value1 == 0 && reply.value2 == 0))) {
      std::abort();
    }
    if (!IsTailOf(text, reply.data)) std::abort();
  }

  RankingResult ranking;
  InitRankingResult(&ranking);
  if (ParseRankingReply(body, size, &ranking) != (size != 0 ? 1 : 0)) std::abort();
  if (ranking.reply) {
    const RankingReply& reply = *ranking.reply;
    if (!KnownCode(reply.code, {kRankingNotDigit, kRankingEmptyLine, kCardTooLong})) std::abort();
    if (ranking.stopped != (reply.code == kRankingStopCode ? 1 : 0)) std::abort();
    if (!IsTailOf(text, reply.data)) std::abort();
  }

  int32_t value = 0;
  if (CheckIncomReply(body, size, &value) == 1 && text.substr(0, 2) != "1+") std::abort();

  GlobalAddressResult address;
  InitGlobalAddressResult(&address);
  const int found = ParseGlobalAddressReply(body, size, &address);
  if (std::memchr(address.address, 0, sizeof address.address) == nullptr) std::abort();
  if (found != address.found) std::abort();
  const size_t mark = text.find("REMOTE ADDRESS:");
  const bool expected = mark != std::string_view::npos && text.find('\n', mark) != std::string_view::npos;
  if (found != (expected ? 1 : 0)) std::abort();
  if (found == 0 && std::strcmp(address.address, "0.0.0.0") != 0) std::abort();
  return 0;
}
