// The handlers of the game's requests that go to a remote page (see brimo_service.h),
// and the response-time report the command loop sends at start. Each runs on the
// command thread with a payload that has passed its size check, checks the service's
// state in its order, makes one request, keeps its outcome as the last access and
// answers the game.
//
// Index:
//   shared steps
//   game status and income
//   cards and ranking
//   global address, pass-through, upload
//   the response-time report
#include <cstdio>
#include <span>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/reply_payloads.h"
#include "platform/win/time.h"
#include "service/src/brimo_service.h"
#include "service/src/card_requests.h"
#include "service/src/http_special.h"
#include "service/src/report_requests.h"
#include "service/src/service_config.h"

namespace {

// =================================================================================
// Shared steps
// =================================================================================

bool Logging() { return GetServiceConfig().LogLevel != 0; }

// Writes to the log only. Telling the game or the mailbox is left to the callers, so this may be
// silent without anything being lost to them.
void LogRequestError(const char* request, const AccessResult& access) {
  if (!Logging()) return;
  GetSystemLog().Write(1, "comunication error: %s request\r\nhttp_err: 0x%08X    code: 0x%08X    str: %s", request,
                       static_cast<uint32_t>(access.errorKind), access.errorCode, access.errorText);
}

// File and line come from the caller, so the log entry points at the handler and not at this
// helper.
void LogInaccurate(const char* page, const char* file, int line) {
  if (Logging()) GetSystemLog().WriteWithSource(1, file, line, "data received from %s is inaccurate.", page);
}

// Seconds between two tick counts, modulo 2^32 as the counter wraps.
int32_t SpanSeconds(uint32_t now, uint32_t start) { return static_cast<int32_t>((now - start) / 1000); }

// The bound for indexing playerStartTimes.
constexpr uint32_t kPlayers = 8;

}  // namespace

// A clock given in the options replaces the platform's tick count for the game and player times.
// Its value is cut to 32 bits, the width in which SpanSeconds handles the wrap.
uint32_t CBrimoService::TickNow() const {
  return m_options.clock != nullptr ? static_cast<uint32_t>(m_options.clock()) : plat::TickCount();
}

// An income report that failed goes to the mailbox only: the game is answered anyway.
void CBrimoService::ReportIncomeFailure(const AccessResult& access) {
  // Only HTTP status 500 has its own code; every other failure, with or without an answer from the
  // page, shares the second one.
  PostIncomeError(access.status == 500 ? kIncomeErrorStatus500 : kIncomeErrorOther);
  LogRequestError("income", access);
}

// =================================================================================
// Game status and income
// =================================================================================

void CBrimoService::OnGameStatusRequest(int32_t command, std::span<const uint8_t> payload) {
  // A failed check ends the request before any count, start time or last access changes.
  if (CheckState(kCheckLink | kCheckConnected) == 0) return;
  GameStatusPayload status;
  GameStatusPayload::Decode(payload, &status);
  const ServiceConfig& config = GetServiceConfig();
  const StoreInfo store = Store();
  // Income mode 0 reports start, end and continue to one page. In the other modes a continue makes
  // no request, and an end carries the seconds played.
  const bool modeZero = m_state.incomeMode == 0;
  IncomeResult income;
  InitIncomeResult(&income);
  bool requested = true;
  int answered = 0;
  if (modeZero) {
    int32_t kind = kIncomeContinue;
    if (command == LCOMMAND_GAME_START_REQUEST) {
      // In this mode only a start counts a game; an end or a continue is reported under the
      // current count.
      ++m_state.gameCount;
      kind = kIncomeStart;
    } else if (command == LCOMMAND_GAME_END_REQUEST) {
      PublishGameState(0);
      kind = kIncomeEnd;
    }
    // gameStatusSent is passed as it stood before this request; it is set further down, whether or
    // not the request succeeds.
    answered = RequestIncomAAA(&income, Url(kPageIncomeGameStatus0), kind, m_state.gameCount, m_state.gameStatusSent,
                               status.title, config.GameKind, store.storeNumber, store.name);
  } else if (command == LCOMMAND_GAME_END_CONTINUE) {
    // Nothing is requested, but the game still gets its answer below.
    requested = false;
  } else {
    const uint32_t now = TickNow();
    int32_t span = 0;
    const bool start = command == LCOMMAND_GAME_START_REQUEST;
    if (start) {
      m_state.gameStartTime = now;
      ++m_state.gameCount;
    } else {
      // An end without a running game counts as a game of its own, with a span of 0. Otherwise the
      // span must be taken before gameStartTime is cleared: a start at 10,000 ms and an end at
      // 75,900 ms give 65 seconds.
      if (m_state.gameRunning != 0) {
        span = SpanSeconds(now, m_state.gameStartTime);
      } else {
        ++m_state.gameCount;
      }
      m_state.gameStartTime = 0;
      PublishGameState(0);
    }
    answered = RequestIncomALL(&income, Url(kPageIncomeGameStatus), start ? kIncomeStart : kIncomeEnd,
                               m_state.gameCount, span, status.title, config.GameKind, store.storeNumber);
  }
  // Without a request, income holds only its initial values, which must not replace the last real
  // access.
  if (requested) {
    SetLastAccess(income.access);
    if (answered == 0) ReportIncomeFailure(income.access);
  }
  m_state.gameStatusSent = 1;
  // A start is published only after its request has finished, while an end was already published
  // before its own.
  if (command == LCOMMAND_GAME_START_REQUEST) PublishGameState(1);
  if (modeZero && income.access.done == 0) LogInaccurate("incom.php", __FILE__, __LINE__);

  // The error goes out only when DisableLocalServer is set and the service is stopped; a failed
  // income request doesn't matter here. Deferred timers are replayed after the reply to an end has
  // been sent.
  if (config.DisableLocalServer == 0 || m_state.aliveState != kStateStopped) {
    SendCommand(SCOMMAND_GAME_STATUS_REPLY);
    if (command == LCOMMAND_GAME_END_REQUEST) ReplayDeferredTimers();
  } else {
    SendError(SCOMMAND_NW_ERROR, kErrorStopped);
  }
}

void CBrimoService::OnIncomeRequest(int32_t command, std::span<const uint8_t> payload) {
  if (CheckState(kCheckLink | kCheckConnected) == 0) return;
  IncomePayload income;
  IncomePayload::Decode(payload, &income);
  const int32_t player = static_cast<int32_t>(income.player);
  // Relies on the three command codes being consecutive, in the order start, end, continue.
  const int32_t replyKind = command - LCOMMAND_INCOME_START_REQUEST;  // 0 start, 1 end, 2 continue
  // Eight start times are kept: another player number reaches none of them and is
  // reported to nobody, but the game still gets its answer.
  if (income.player >= kPlayers) {
    if (Logging()) {
      GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "income request for player %u ignored: players are 0 to 7.",
                                     income.player);
    }
    SendCommand(SCOMMAND_INCOME_STATUS_REPLY, IncomeStatusReplyPayload{player, replyKind}.Encode());
    return;
  }
  // A reference, so the assignments below change the stored time itself. The range check above
  // must stay ahead of it. A stored 0 means that no start is open.
  std::atomic<uint32_t>& started = m_state.playerStartTimes[income.player];
  const uint32_t now = TickNow();
  int32_t kind = kIncomeContinue;
  int32_t span = 0;
  if (command == LCOMMAND_INCOME_START_REQUEST) {
    kind = kIncomeStart;
    started = now;
    ++m_state.incomeCount;
  } else if (command == LCOMMAND_INCOME_END_REQUEST) {
    kind = kIncomeEnd;
    // An end without an open start is counted as an income of its own and reported with a span of
    // 0.
    if (started != 0) {
      span = SpanSeconds(now, started);
    } else {
      ++m_state.incomeCount;
    }
    started = 0;
  } else {
    // Each continue reports the time since the previous start or continue and starts a new
    // stretch. A start at 1,000 ms, a continue at 61,000 and an end at 91,000 report 60 and then
    // 30 seconds, not 90.
    span = SpanSeconds(now, started);
    started = now;
  }
  IncomeResult result;
  InitIncomeResult(&result);
  // The page gets the payload as the game sent it; the decoded copy serves only to find the
  // player.
  const int answered = RequestIncom(&result, Url(kPageIncomePlayer), kind, m_state.incomeCount, span, payload,
                                    GetServiceConfig().GameKind, Store().storeNumber);
  SetLastAccess(result.access);
  if (answered == 0) ReportIncomeFailure(result.access);
  // Sent even when the request failed; the reply carries only the player and the kind of command.
  SendCommand(SCOMMAND_INCOME_STATUS_REPLY, IncomeStatusReplyPayload{player, replyKind}.Encode());
}

// =================================================================================
// Cards and ranking
// =================================================================================

void CBrimoService::OnCardRequest(int32_t command, std::span<const uint8_t> payload) {
  // Cards need all four conditions, among them that the service isn't stopped, unlike the income
  // requests above.
  if (CheckState(kCheckLink | kCheckConnected | kCheckNotStopped | kCheckCertified) == 0) return;
  const char* url = Url(kPageCard);
  const uint32_t gameKind = GetServiceConfig().GameKind;
  const int32_t storeNumber = Store().storeNumber;
  CardResult card;
  InitCardResult(&card);
  int ok = 0;
  uint32_t reply = 0;
  // Each case pairs a request with the reply code used at the end, so both have to be set
  // together.
  switch (command) {
    case LCOMMAND_CARD_SELECT_REQUEST:
      ok = RequestCardSelect(&card, url, gameKind, storeNumber, payload);
      reply = SCOMMAND_CARD_SELECT_REPLY;
      break;
    case LCOMMAND_CARD_INSERT_REQUEST:
      ok = RequestCardWrite(&card, url, gameKind, storeNumber, payload, kCardInsert);
      reply = SCOMMAND_CARD_INSERT_REPLY;
      break;
    case LCOMMAND_CARD_UPDATE_REQUEST:
      ok = RequestCardWrite(&card, url, gameKind, storeNumber, payload, kCardUpdate);
      reply = SCOMMAND_CARD_UPDATE_REPLY;
      break;
    case LCOMMAND_CARD_BUYS_ITEM_REQUEST:
      ok = RequestCardWrite(&card, url, gameKind, storeNumber, payload, kCardBuysItem);
      reply = SCOMMAND_CARD_BUYS_ITEM_REPLY;
      break;
    case LCOMMAND_CARD_TAKEOVER_REQUEST:
    case LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST:
      // The normal and the forced takeover differ only in the last argument and share one reply
      // code.
      ok = RequestCardTakeover(&card, url, gameKind, storeNumber, payload,
                               command == LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST ? 1 : 0);
      reply = SCOMMAND_CARD_TAKEOVER_REPLY;
      break;
    case LCOMMAND_CARD_DECREASE_REQUEST:
      ok = RequestCardDecrease(&card, url, gameKind, storeNumber, payload);
      reply = SCOMMAND_CARD_DECREASE_REPLY;
      break;
    case LCOMMAND_CARD_REISSUE_TEST_REQUEST:
    case LCOMMAND_CARD_REISSUE_REQUEST:
      ok = RequestCardReissue(&card, url, gameKind, storeNumber, payload,
                              command == LCOMMAND_CARD_REISSUE_REQUEST ? 1 : 0);
      // Unlike the takeover, the test and the real reissue have separate reply codes.
      reply = command == LCOMMAND_CARD_REISSUE_REQUEST ? SCOMMAND_CARD_REISSUE_REPLY : SCOMMAND_CARD_REISSUE_TEST_REPLY;
      break;
    // Any command without a case of its own is treated as a played-list request, so a new card
    // command needs its case above.
    default:
      ok = RequestCardPlayedList(&card, url, gameKind, storeNumber, payload);
      reply = SCOMMAND_CARD_PLAYED_LIST_REPLY;
      break;
  }
  SetLastAccess(card.access);
  // Success alone isn't enough: the reply is dereferenced below, so a missing one has to end here
  // as an error. This path leaves aliveState as it was.
  if (ok == 0 || !card.reply) {
    SendError(SCOMMAND_NW_ERROR, card.access.errorCode);
    ++m_state.consecutiveErrors;
    LogRequestError("card", card.access);
    return;
  }
  // Every card answer updates the service-wide state, to 0 as well, and the game status handler
  // reads it when choosing between reply and error.
  m_state.aliveState = card.stopped;
  // When the page reports a stop, the game gets the error in place of the card data, even though a
  // reply is present.
  if (card.stopped != 0) {
    SendError(SCOMMAND_NW_ERROR, kErrorStopped);
    return;
  }
  const CardReply& answer = *card.reply;
  // A view into the reply's own storage, with no copy made; card has to live until the block is
  // encoded.
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(answer.data.data()), answer.data.size());
  SendCommand(reply, CardReplyBlock{answer.code, answer.value1, answer.value2, data}.Encode());
}

void CBrimoService::OnRankingDataRequest(std::span<const uint8_t> payload) {
  if (CheckState(kCheckLink | kCheckConnected | kCheckNotStopped | kCheckCertified) == 0) return;
  // Kept in a local string because the pointer from c_str() must stay valid throughout the
  // request.
  const std::string url = RankingUrl();
  RankingResult ranking;
  InitRankingResult(&ranking);
  const int ok = RequestRanking(&ranking, url.c_str(), GetServiceConfig().GameKind, payload);
  SetLastAccess(ranking.access);
  // Handled like a card failure: the error code goes to the game, the consecutive errors go up,
  // and aliveState isn't touched.
  if (ok == 0 || !ranking.reply) {
    SendError(SCOMMAND_NW_ERROR, ranking.access.errorCode);
    ++m_state.consecutiveErrors;
    LogRequestError("ranking", ranking.access);
    return;
  }
  // A ranking answer sets the same state as a card answer, so either kind of request can mark the
  // service as stopped.
  m_state.aliveState = ranking.stopped;
  if (ranking.stopped != 0) {
    SendError(SCOMMAND_NW_ERROR, kErrorStopped);
    return;
  }
  const RankingReply& answer = *ranking.reply;
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(answer.data.data()), answer.data.size());
  SendCommand(SCOMMAND_RANKING_DATA_REPLY, RankingReplyBlock{answer.code, data}.Encode());
}

// =================================================================================
// Global address, pass-through, upload
// =================================================================================

void CBrimoService::OnGlobalAddrRequest() {
  // The stopped state isn't among the conditions, so the address can still be asked for while the
  // service is stopped.
  if (CheckState(kCheckLink | kCheckConnected | kCheckCertified) == 0) return;
  GlobalAddressResult global;
  InitGlobalAddressResult(&global);
  const int ok = RequestGlobalAddress(&global, Url(kPageGlobalAddress));
  SetLastAccess(global.access);
  if (ok == 0) {
    SendError(SCOMMAND_NW_ERROR, global.access.errorCode);
    ++m_state.consecutiveErrors;
    LogRequestError("global ip address", global.access);
    return;
  }
  // Whether an address was found is passed on to the game in the reply and isn't treated as an
  // error here.
  SendCommand(SCOMMAND_GLOBALADDR_REPLY,
              GlobalAddrReplyPayload{global.found, global.elapsedMs, global.address}.Encode());
}

// Passes the game's own HTTP request through. It doesn't check the state, and its outcome neither
// becomes the last access nor counts as a consecutive error.
void CBrimoService::OnHttpAccessRequest(int32_t command, std::span<const uint8_t> payload) {
  HttpPostPayload post;
  if (command == LCOMMAND_HTTPACCESS_GET_REQUEST) {
    // A GET payload is only the block, while a POST payload holds more besides. Decoding the GET
    // into post.block lets the start notice read the tag from one place for both.
    HttpAccessBlock::Decode(payload, &post.block);
  } else {
    HttpPostPayload::Decode(payload, &post);
  }
  // Sent before the request runs, so the game hears that its tag has been taken up without waiting
  // for the remote server.
  SendCommand(SCOMMAND_HTTPACCESS_START, HttpAccessStartPayload{static_cast<int32_t>(post.block.tag)}.Encode());
  HttpSpecial http;
  if (command == LCOMMAND_HTTPACCESS_GET_REQUEST) {
    http.Get(post.block);
  } else {
    http.Post(post);
  }
  // Without a result the start notice is the only message the game gets from here.
  if (http.HasResult()) SendCommand(SCOMMAND_HTTPACCESS_REPLY, http.ResultPayload());
}

// Makes no state check. The return value of RequestUpload isn't used: accepted alone decides about
// the log entry and is what the game is told.
void CBrimoService::OnUploadConfigRequest(std::span<const uint8_t> payload) {
  UploadResult upload;
  InitUploadResult(&upload);
  RequestUpload(&upload, Url(kPageUpload), payload, GetServiceConfig().GameKind, Store().storeNumber);
  SetLastAccess(upload.access);
  if (upload.accepted == 0) LogInaccurate("upload.php", __FILE__, __LINE__);
  SendCommand(SCOMMAND_UPLOAD_CONFIG_REPLY, UploadConfigReplyPayload{upload.accepted}.Encode());
}

// =================================================================================
// The response-time report
// =================================================================================

void CBrimoService::SendResponseTimeReport() {
  AccessResult result;
  InitAccessResult(&result);
  // LastAccess() is read before the line below replaces it, so the report describes the request
  // made before it. Afterwards the report itself is the last access, and its failure is neither
  // logged nor sent to the game here.
  RequestRespone(&result, Url(kPageResponseTime), LastAccess(), GetServiceConfig().GameKind);
  SetLastAccess(result);
}
