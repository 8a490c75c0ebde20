// Fuzz target: any bytes as the reply to every web-API parser. Each must give its model
// (or list), keep every text field terminated inside its width and every list and
// block inside its capacity, and never read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "netclient/webapi_card.h"
#include "netclient/webapi_card_data.h"
#include "netclient/webapi_card_detail.h"
#include "netclient/webapi_play_record.h"
#include "netclient/webapi_ranking.h"
#include "netclient/webapi_session.h"

namespace {

// Aborting ends the process, which the fuzzer records as a crash together with the input. Unlike
// assert, it also works in builds that define NDEBUG.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Taking the array by reference keeps its width N, which a pointer parameter would lose. The last
// byte itself must be zero, even when the text is shorter, so this asks more than a terminator
// somewhere in the field.
template <size_t N>
void CheckText(const char (&field)[N]) {
  Check(field[N - 1] == '\0');
}

template <typename Controller>
void ParseRanking(const char* text) {
  auto controller = Controller::Create();
  const auto parsed = controller->ParseReply(text);
  Check(parsed.model != nullptr && parsed.model->GetCount() <= ZOP::kRankListCapacity);
  // Rows imply a usable reply, but not the reverse: a usable reply may have no rows.
  Check(parsed.model->GetCount() == 0 || parsed.usable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fuzzer's bytes carry no terminator and the parsers take a C string, so the copy supplies
  // one. A zero byte inside the input ends the text early.
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const char* text = reply.c_str();
  const char* cardId = "0123456789ABCDEF";

  {
    auto controller = SessionController::CSessionController::Create(cardId, nullptr);
    const auto parsed = controller->ParseSession(text);
    Check(parsed.model != nullptr);
    CheckText(parsed.model->card_id);
    CheckText(parsed.model->mac_addr);
    CheckText(parsed.model->session_id);
  }
  {
    auto controller = CardController::CCardController::Create(cardId, nullptr);
    const auto parsed = controller->ParseReply(text);
    Check(parsed.model != nullptr);
    CheckText(parsed.model->card_id);
    CheckText(parsed.model->player_name);
    CheckText(parsed.model->achieve_status);
  }
  {
    auto controller = CardDetailController::CCardDetailController::Create(cardId, nullptr);
    const auto single = controller->ParseReply(text);
    Check(single.model != nullptr);
    CheckText(single.model->card_id);
    // The same controller parses the same text again, now as a list, so nothing left from the
    // first call may upset the second.
    const auto list = controller->ParseReplyList(text);
    Check(list.model != nullptr && list.model->GetCount() <= CardDetails::CCardDetails::kCapacity);
  }
  {
    auto controller = CardBDataController::CCardBDataController::Create(cardId, nullptr);
    const auto parsed = controller->ParseReply(text);
    Check(parsed.model != nullptr && parsed.model->GetBDataSize() <= CardBData::CCardBData::kMaxBData);
    // The buffer has one byte more than the largest block, and that byte must stay zero even when
    // the block is full.
    Check(parsed.model->GetBData()[CardBData::CCardBData::kMaxBData] == 0);
  }
  {
    auto controller = PlayRecordController::CPlayRecordController::Create(cardId, nullptr);
    const auto single = controller->ParseReply(text);
    Check(single.model != nullptr && single.model->play_log_size <= PlayRecord::CPlayRecord::kMaxPlayLog);
    CheckText(single.model->play_time);
    CheckText(single.model->play_detail);
    const auto list = controller->ParseReplyList(text);
    Check(list.model != nullptr && list.model->GetCount() <= PlayRecords::CPlayRecords::kCapacity);
  }
  ParseRanking<CWinsRankController::CCWinsRankController>(text);
  ParseRanking<CScoreRankController::CCScoreRankController>(text);
  ParseRanking<CScoreUMRankController::CCScoreUMRankController>(text);
  return 0;
}
