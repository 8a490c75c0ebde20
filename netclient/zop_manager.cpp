// The web-API request manager; see zop_manager.h.
//
// Index: context and models - request builders - reply handlers - rankings.
#include "netclient/zop_manager.h"

#include <optional>
#include <string>

#include "netclient/client/brimo_base.h"

namespace {

const char* CardReplyText() { return reinterpret_cast<const char*>(GetBrimoBase().cardData); }
const char* RankingReplyText() { return reinterpret_cast<const char*>(GetBrimoBase().rankingData); }

int32_t TextLength(const std::string& text) { return static_cast<int32_t>(text.size()); }

// A built text goes out through a wrapper; no text (no document, memory short) is a
// refusal the live task tries again.
template <typename Send>
int SendText(const std::optional<std::string>& text, Send send) {
  if (!text) return kZopRefused;
  return send(*text) == 1 ? kZopSent : kZopRefused;
}

}  // namespace

// =================================================================================
// Context and models
// =================================================================================

void GAMEBRIMO_CZOPManager::SetCardId(const char* cardId) {
  std::unique_ptr<ZOP::Info::CInfo> next = ZOP::Info::CInfo::Create();
  if (!next) return;
  const QBBRIMO_CBase& base = GetBrimoBase();
  next->SetCardId(cardId);
  next->SetTenpoId(base.storeInfo.storeNumber);
  next->SetTenpoName(base.storeInfo.name);
  next->SetTenpoIpAddr(base.globalAddress);
  next->SetLocalIpAddr(base.adapterInfo.address);
  next->SetMacAddr(base.adapterInfo.mac);
  next->SetGameId(kZopGameId);
  info = std::move(next);
}

const char* GAMEBRIMO_CZOPManager::GetCardId() const { return info ? info->GetCardId() : ""; }

CardDetail::CCardDetail* GAMEBRIMO_CZOPManager::FindCardDetail(uint32_t pcol1, uint32_t pcol2,
                                                               uint32_t pcol3) const {
  if (!details) return nullptr;
  for (uint32_t i = 0; i < details->GetCount(); ++i) {
    CardDetail::CCardDetail* row = details->GetAt(i);
    if (row->pcol1 == pcol1 && row->pcol2 == pcol2 && row->pcol3 == pcol3) return row;
  }
  return nullptr;
}

CardDetail::CCardDetail* GAMEBRIMO_CZOPManager::AddCardDetail(const CardDetail::CCardDetail& detail) {
  if (!details) details = CardDetails::CCardDetails::Create();
  return details ? details->AddCopy(&detail) : nullptr;
}

void GAMEBRIMO_CZOPManager::MergeCardDetail(const CardDetail::CCardDetail& detail) {
  if (CardDetail::CCardDetail* row = FindCardDetail(detail.pcol1, detail.pcol2, detail.pcol3)) {
    *row = detail;
  } else {
    AddCardDetail(detail);
  }
}

void GAMEBRIMO_CZOPManager::DropFrontPendingDetail() {
  if (!pendingDetails.empty()) pendingDetails.erase(pendingDetails.begin());
}

void GAMEBRIMO_CZOPManager::ResetCard() {
  card.SetCardId("");
  card.SetPlayerName("");
  details.reset();
  pendingDetails.clear();
}

// =================================================================================
// Request builders
// =================================================================================
//
// Each makes the controller of its request with the context's card id and the context,
// asks it for the text and sends that with the card message and command id of the
// request. Without a context there is no card to ask about: the command fails.

int GAMEBRIMO_CZOPManager::SendSession(int kind, int side) {
  if (kind != 0 && kind != 1) return kZopRefused;
  if (!info) return kZopFailed;
  auto controller = SessionController::CSessionController::Create(info->GetCardId(), info.get());
  if (!controller) return kZopRefused;
  const uint32_t playerId = side == 0 || side == 1 ? static_cast<uint32_t>(side) + 1 : 0;
  const int32_t type = kind == 0 ? kZopSessionStart : kZopSessionEnd;
  return SendText(controller->BuildRequest(playerId), [&](const std::string& text) {
    return GetBrimoBase().RequestCardSelect(info->GetCardId(), type, text.c_str());
  });
}

int GAMEBRIMO_CZOPManager::SendRegister() {
  if (!info) return kZopFailed;
  auto controller = CardController::CCardController::Create(info->GetCardId(), info.get());
  std::unique_ptr<Card::CCard> fresh = Card::CCard::Create();
  if (!controller || !fresh) return kZopRefused;
  return SendText(controller->RegisterRequest(fresh.get()), [&](const std::string& text) {
    return GetBrimoBase().RequestCardInsert(info->GetCardId(), kZopCardRegister, text.c_str(), TextLength(text));
  });
}

int GAMEBRIMO_CZOPManager::SendCardGet() {
  // An earlier login's result must not answer for this card.
  cardResult = 0;
  if (!info) return kZopFailed;
  auto controller = CardController::CCardController::Create(info->GetCardId(), info.get());
  if (!controller) return kZopRefused;
  return SendText(controller->SelectRequest(), [&](const std::string& text) {
    return GetBrimoBase().RequestCardSelect(info->GetCardId(), kZopCardGet, text.c_str());
  });
}

int GAMEBRIMO_CZOPManager::SendCardDetailGet() {
  if (!info) return kZopFailed;
  auto controller = CardDetailController::CCardDetailController::Create(info->GetCardId(), info.get());
  if (!controller) return kZopRefused;
  return SendText(controller->SelectRequest(0, 1, 2), [&](const std::string& text) {
    return GetBrimoBase().RequestCardSelect(info->GetCardId(), kZopCardDetailGet, text.c_str());
  });
}

int GAMEBRIMO_CZOPManager::SendCardDetailListGet() {
  if (!info) return kZopFailed;
  auto controller = CardDetailController::CCardDetailController::Create(info->GetCardId(), info.get());
  if (!controller) return kZopRefused;
  return SendText(controller->DataRequest(), [&](const std::string& text) {
    return GetBrimoBase().RequestCardSelect(info->GetCardId(), kZopCardDetailListGet, text.c_str());
  });
}

int GAMEBRIMO_CZOPManager::SendCardDataGet() {
  if (!info) return kZopFailed;
  auto controller = CardBDataController::CCardBDataController::Create(info->GetCardId(), info.get());
  if (!controller) return kZopRefused;
  return SendText(controller->SelectRequest(), [&](const std::string& text) {
    return GetBrimoBase().RequestCardSelect(info->GetCardId(), kZopCardDataGet, text.c_str());
  });
}

int GAMEBRIMO_CZOPManager::SendPlayRecordGet() {
  if (!info) return kZopFailed;
  auto controller = PlayRecordController::CPlayRecordController::Create(info->GetCardId(), info.get());
  if (!controller) return kZopRefused;
  return SendText(controller->SelectRequest(0), [&](const std::string& text) {
    return GetBrimoBase().RequestCardSelect(info->GetCardId(), kZopPlayRecordGet, text.c_str());
  });
}

int GAMEBRIMO_CZOPManager::SendPlayRecordListGet() {
  if (!info) return kZopFailed;
  auto controller = PlayRecordController::CPlayRecordController::Create(info->GetCardId(), info.get());
  if (!controller) return kZopRefused;
  return SendText(controller->DataRequest(), [&](const std::string& text) {
    return GetBrimoBase().RequestCardSelect(info->GetCardId(), kZopPlayRecordListGet, text.c_str());
  });
}

int GAMEBRIMO_CZOPManager::SendCardUpdate() {
  if (!info) return kZopFailed;
  auto controller = CardController::CCardController::Create(info->GetCardId(), info.get());
  if (!controller) return kZopRefused;
  return SendText(controller->UpdateRequest(&card), [&](const std::string& text) {
    return GetBrimoBase().RequestCardUpdate(info->GetCardId(), kZopCardUpdate, text.c_str(), TextLength(text));
  });
}

int GAMEBRIMO_CZOPManager::SendCardDetailUpdate() {
  if (!info || pendingDetails.empty()) return kZopFailed;
  auto controller = CardDetailController::CCardDetailController::Create(info->GetCardId(), info.get());
  if (!controller) return kZopRefused;
  return SendText(controller->UpdateRequest(&pendingDetails.front()), [&](const std::string& text) {
    return GetBrimoBase().RequestCardUpdate(info->GetCardId(), kZopCardDetailUpdate, text.c_str(),
                                            TextLength(text));
  });
}

int GAMEBRIMO_CZOPManager::SendCardDataUpdate() {
  if (!info) return kZopFailed;
  auto controller = CardBDataController::CCardBDataController::Create(info->GetCardId(), info.get());
  if (!controller) return kZopRefused;
  return SendText(controller->UpdateRequest(&cardData), [&](const std::string& text) {
    return GetBrimoBase().RequestCardUpdate(info->GetCardId(), kZopCardDataUpdate, text.c_str(), TextLength(text));
  });
}

int GAMEBRIMO_CZOPManager::SendPlayRecordUpdate() {
  if (!info) return kZopFailed;
  auto controller = PlayRecordController::CPlayRecordController::Create(info->GetCardId(), info.get());
  std::unique_ptr<PlayRecord::CPlayRecord> copy = ZOP::MakeNothrow<PlayRecord::CPlayRecord>(playRecord);
  if (!controller || !copy) return kZopRefused;
  return SendText(controller->UpdateRequest(copy.get()), [&](const std::string& text) {
    return GetBrimoBase().RequestCardUpdate(info->GetCardId(), kZopPlayRecordUpdate, text.c_str(),
                                            TextLength(text));
  });
}

// =================================================================================
// Reply handlers
// =================================================================================

bool GAMEBRIMO_CZOPManager::OnSession() {
  if (!info) return false;
  auto controller = SessionController::CSessionController::Create(info->GetCardId(), info.get());
  if (!controller) return false;
  const ZOP::ParsedReply<ZOP::Session::CSession> parsed = controller->ParseSession(CardReplyText());
  if (!parsed.usable || !parsed.model) return false;
  session = *parsed.model;
  return true;
}

bool GAMEBRIMO_CZOPManager::OnCard() {
  if (!info) return false;
  auto controller = CardController::CCardController::Create(info->GetCardId(), info.get());
  if (!controller) return false;
  const ZOP::ParsedReply<Card::CCard> parsed = controller->ParseReply(CardReplyText());
  if (!parsed.usable || !parsed.model) return false;
  card = *parsed.model;
  return true;
}

bool GAMEBRIMO_CZOPManager::OnCardDetail() {
  if (!info) return false;
  auto controller = CardDetailController::CCardDetailController::Create(info->GetCardId(), info.get());
  if (!controller) return false;
  const ZOP::ParsedReply<CardDetail::CCardDetail> parsed = controller->ParseReply(CardReplyText());
  if (!parsed.usable || !parsed.model) return false;
  MergeCardDetail(*parsed.model);
  return true;
}

bool GAMEBRIMO_CZOPManager::OnCardDetailList() {
  if (!info) return false;
  auto controller = CardDetailController::CCardDetailController::Create(info->GetCardId(), info.get());
  if (!controller) return false;
  ZOP::ParsedReply<CardDetails::CCardDetails> parsed = controller->ParseReplyList(CardReplyText());
  if (!parsed.usable || !parsed.model) return false;
  details = std::move(parsed.model);
  return true;
}

bool GAMEBRIMO_CZOPManager::OnCardData() {
  if (!info) return false;
  auto controller = CardBDataController::CCardBDataController::Create(info->GetCardId(), info.get());
  if (!controller) return false;
  const ZOP::ParsedReply<CardBData::CCardBData> parsed = controller->ParseReply(CardReplyText());
  if (!parsed.usable || !parsed.model) return false;
  cardData = *parsed.model;
  return true;
}

bool GAMEBRIMO_CZOPManager::OnPlayRecord() {
  if (!info) return false;
  auto controller = PlayRecordController::CPlayRecordController::Create(info->GetCardId(), info.get());
  if (!controller) return false;
  const ZOP::ParsedReply<PlayRecord::CPlayRecord> parsed = controller->ParseReply(CardReplyText());
  if (!parsed.usable || !parsed.model) return false;
  playRecord = *parsed.model;
  return true;
}

bool GAMEBRIMO_CZOPManager::OnPlayRecordList() {
  if (!info) return false;
  auto controller = PlayRecordController::CPlayRecordController::Create(info->GetCardId(), info.get());
  if (!controller) return false;
  ZOP::ParsedReply<PlayRecords::CPlayRecords> parsed = controller->ParseReplyList(CardReplyText());
  if (!parsed.usable || !parsed.model) return false;
  playRecords = std::move(parsed.model);
  return true;
}

// The reply's record itself is not kept: the stored detail already holds what was sent.
bool GAMEBRIMO_CZOPManager::OnCardDetailUpdate() {
  if (!info) return false;
  auto controller = CardDetailController::CCardDetailController::Create(info->GetCardId(), info.get());
  if (!controller) return false;
  if (!controller->ParseReply(CardReplyText()).usable) return false;
  DropFrontPendingDetail();
  return true;
}

// =================================================================================
// Rankings
// =================================================================================

namespace {

template <ZOP::RankKind Kind>
int SendRanking(int32_t number, uint32_t pcol1, int scope) {
  auto controller = ScoreRankController::CKindRankController<Kind>::Create();
  if (!controller) return kZopRefused;
  const QBBRIMO_CBase& base = GetBrimoBase();
  const std::optional<std::string> text =
      scope == 1 ? controller->QueryByTenpoId(0, static_cast<int32_t>(ZOP::kRankListCapacity),
                                              base.storeInfo.storeNumber, pcol1)
                 : controller->Query(0, static_cast<int32_t>(ZOP::kRankListCapacity), pcol1);
  return SendText(text, [&](const std::string& query) {
    return GetBrimoBase().RequestRanking(scope == 1 ? 1 : 0, number, query.c_str());
  });
}

}  // namespace

int SendWinsRanking(int scope) { return SendRanking<ZOP::RankKind::kWins>(kRankingNumberWins, 0, scope); }
int SendWinsRanking2(int scope) { return SendRanking<ZOP::RankKind::kWins>(kRankingNumberWins, 1, scope); }
int SendScoreRanking(int scope) { return SendRanking<ZOP::RankKind::kScore>(kRankingNumberScore, 0, scope); }
int SendScoreRanking2(int scope) { return SendRanking<ZOP::RankKind::kScore>(kRankingNumberScore, 1, scope); }
int SendScoreUMRanking(int scope) { return SendRanking<ZOP::RankKind::kScoreUM>(kRankingNumberScoreUM, 0, scope); }
int SendScoreUMRanking2(int scope) {
  return SendRanking<ZOP::RankKind::kScoreUM>(kRankingNumberScoreUM, 1, scope);
}

template <ZOP::RankKind Kind>
bool GAMEBRIMO_CZOPManager::TakeRanking(std::unique_ptr<ScoreRankController::CKindRankController<Kind>>& controller,
                                        int list) {
  if (!controller) return false;
  auto parsed = controller->ParseReply(RankingReplyText());
  if (!parsed.usable || !parsed.model) return false;
  const int slot = list % 4;
  if constexpr (Kind == ZOP::RankKind::kWins) {
    winsRanks_[slot] = std::move(parsed.model);
  } else if constexpr (Kind == ZOP::RankKind::kScore) {
    scoreRanks_[slot] = std::move(parsed.model);
  } else {
    scoreUMRanks_[slot] = std::move(parsed.model);
  }
  return true;
}

bool GAMEBRIMO_CZOPManager::OnRanking(int variant, int scope) {
  if (variant < 0 || variant > 5 || (scope != 0 && scope != 1)) return false;
  const int list = 2 * variant + scope;
  if (variant < 2) {
    auto controller = CWinsRankController::CCWinsRankController::Create();
    return TakeRanking(controller, list);
  }
  if (variant < 4) {
    auto controller = CScoreRankController::CCScoreRankController::Create();
    return TakeRanking(controller, list);
  }
  auto controller = CScoreUMRankController::CCScoreUMRankController::Create();
  return TakeRanking(controller, list);
}

bool GAMEBRIMO_CZOPManager::HasRanking(int list) const {
  if (list < 0 || list >= kRankingLists) return false;
  if (list < 4) return winsRanks_[list] != nullptr;
  if (list < 8) return scoreRanks_[list - 4] != nullptr;
  return scoreUMRanks_[list - 8] != nullptr;
}

uint32_t GAMEBRIMO_CZOPManager::GetRankingCount(int list) const {
  if (!HasRanking(list)) return 0;
  if (list < 4) return winsRanks_[list]->GetCount();
  if (list < 8) return scoreRanks_[list - 4]->GetCount();
  return scoreUMRanks_[list - 8]->GetCount();
}

const ScoreRank::CScoreRank* GAMEBRIMO_CZOPManager::GetRankingRow(int list, uint32_t row) const {
  if (!HasRanking(list)) return nullptr;
  if (list < 4) return winsRanks_[list]->Get(row);
  if (list < 8) return scoreRanks_[list - 4]->Get(row);
  return scoreUMRanks_[list - 8]->Get(row);
}
