// The web-API request manager; see zop_manager.h.
//
// Index: context and models - request builders - reply handlers - rankings.
#include "netclient/zop_manager.h"

#include <optional>
#include <string>

#include "netclient/client/brimo_api.h"
#include "netclient/client/results_store.h"

namespace {

// Every card handler reads this one place, and nothing in it tells here which command the reply
// belongs to. The caller must therefore pick the handler that matches the command just answered.
// The pointer leads to the store's own memory, not to a copy.
const char* CardReplyText() { return reinterpret_cast<const char*>(GetBrimoBase().cardData); }
// All six ranking variants share this text in the same way, so OnRanking has to be told the
// variant and scope rather than finding them here.
const char* RankingReplyText() { return reinterpret_cast<const char*>(GetBrimoBase().rankingData); }

// A built text goes out through a wrapper; no text (no document, memory short) is a
// refusal the live task tries again.
template <typename Send>
int SendText(const std::optional<std::string>& text, Send send) {
  if (!text) return kZopRefused;
  // Only an answer of exactly 1 counts as queued. Any other value, negative ones included, becomes
  // kZopRefused, so a failure in the wrapper leads to another try and not to a failed command.
  return send(*text) == 1 ? kZopSent : kZopRefused;
}

// Without a client every request is refused, and the live task issues a refused request
// again on the next frame: such a request is not built at all, since building costs a
// document and its text every frame (of the play scene too) on a cabinet whose service
// is not running.
bool NoClient() { return g_BrimoClient == nullptr; }

// The card message a web-API request travels in.
enum class CardMessage { kSelect, kInsert, kUpdate };

// One card request: the controller of its kind with the context's card id and the
// context builds the text, which goes out in the message with the command id. Without
// a context there is no card to ask about: the request cannot be sent at all.
template <typename Controller, typename Build>
int SendCardRequest(ZOP::Info::CInfo* info, CardMessage message, int32_t type, Build build) {
  // The context is tested before the client, so with both missing the answer is kZopFailed and the
  // command ends instead of being tried again every frame.
  if (info == nullptr) return kZopFailed;
  if (NoClient()) return kZopRefused;
  // The controller borrows the context through a raw pointer and dies when this function returns.
  // The manager keeps ownership of the context throughout.
  std::unique_ptr<Controller> controller = Controller::Create(info->GetCardId(), info);
  if (!controller) return kZopRefused;
  // The lambda captures by reference, which holds because SendText calls it before returning,
  // while the text, the context and the controller are all still alive.
  return SendText(build(*controller), [&](const std::string& text) {
    QBBRIMO_CBase& base = GetBrimoBase();
    const auto length = static_cast<int32_t>(text.size());
    switch (message) {
      // A select passes the text alone, while an insert and an update also pass its length in
      // bytes, without the terminating zero.
      case CardMessage::kSelect: return base.RequestCardSelect(info->GetCardId(), type, text.c_str());
      case CardMessage::kInsert: return base.RequestCardInsert(info->GetCardId(), type, text.c_str(), length);
      default: return base.RequestCardUpdate(info->GetCardId(), type, text.c_str(), length);
    }
  });
}

// One card reply: the controller of its kind parses the results store's reply text; a
// usable reply is handed to `take`, anything else leaves the models alone (false).
template <typename Controller, typename Parse, typename Take>
bool TakeCardReply(ZOP::Info::CInfo* info, Parse parse, Take take) {
  if (info == nullptr) return false;
  std::unique_ptr<Controller> controller = Controller::Create(info->GetCardId(), info);
  if (!controller) return false;
  // The parsed result is a named, non-const local so that `take` gets the model as something it
  // can either copy from or move out of. The single-record handlers copy it, and the list handlers
  // move it.
  auto parsed = parse(*controller, CardReplyText());
  // Both conditions must hold before `take` runs, as the handlers dereference or store the model
  // without testing it again.
  if (!parsed.usable || !parsed.model) return false;
  take(parsed.model);
  return true;
}

}  // namespace

// =================================================================================
// Context and models
// =================================================================================

void GAMEBRIMO_CZOPManager::SetCardId(const char* cardId) {
  // The new context is filled completely before it replaces the old one, so a failed allocation
  // changes nothing and no half-filled context is ever in use.
  std::unique_ptr<ZOP::Info::CInfo> next = ZOP::Info::CInfo::Create();
  if (!next) return;
  // Copies: the service may send any of these again while we read.
  const QBBRIMO_CBase& base = GetBrimoBase();
  const StoreInfo store = base.GetStoreInfo();
  const AdapterInfoBlock adapter = base.GetAdapterInfo();
  char globalAddress[32];
  base.CopyGlobalAddress(globalAddress);
  next->SetCardId(cardId);
  next->SetTenpoId(store.storeNumber);
  next->SetTenpoName(store.name);
  next->SetTenpoIpAddr(globalAddress);
  next->SetLocalIpAddr(adapter.address);
  next->SetMacAddr(adapter.mac);
  next->SetGameId(kZopGameId);
  // The old context is destroyed here and not earlier, so `cardId` may point into it, as the text
  // from GetCardId does. Context pointers taken before this line must not be used after it.
  info = std::move(next);
}

// The text is borrowed from the context, so it must be fetched again after SetCardId.
const char* GAMEBRIMO_CZOPManager::GetCardId() const { return info ? info->GetCardId() : ""; }

// The row returned belongs to `details`. It is lost when ResetCard drops the list or
// OnCardDetailList replaces it, so the pointer should not be kept across those calls.
CardDetail::CCardDetail* GAMEBRIMO_CZOPManager::FindCardDetail(uint32_t pcol1, uint32_t pcol2, uint32_t pcol3) const {
  if (!details) return nullptr;
  for (uint32_t i = 0; i < details->GetCount(); ++i) {
    CardDetail::CCardDetail* row = details->GetAt(i);
    if (row->pcol1 == pcol1 && row->pcol2 == pcol2 && row->pcol3 == pcol3) return row;
  }
  return nullptr;
}

// Keys are not compared here. A second row with the same three keys would be hidden behind the
// first, since FindCardDetail stops at the first match; MergeCardDetail does the search
// beforehand.
CardDetail::CCardDetail* GAMEBRIMO_CZOPManager::AddCardDetail(const CardDetail::CCardDetail& detail) {
  if (!details) details = CardDetails::CCardDetails::Create();
  return details ? details->AddCopy(&detail) : nullptr;
}

// An existing row is assigned over and keeps its address and position, so pointers to it stay
// usable and show the new values.
void GAMEBRIMO_CZOPManager::MergeCardDetail(const CardDetail::CCardDetail& detail) {
  if (CardDetail::CCardDetail* row = FindCardDetail(detail.pcol1, detail.pcol2, detail.pcol3)) {
    *row = detail;
  } else {
    AddCardDetail(detail);
  }
}

// Erasing the front moves the remaining details down one place, so references into the queue do
// not survive this call. An empty queue is left alone.
void GAMEBRIMO_CZOPManager::DropFrontPendingDetail() {
  if (!pendingDetails.empty()) pendingDetails.erase(pendingDetails.begin());
}

// Of the card record only the id and the name are blanked; its other fields keep their values. The
// context is untouched too, so GetCardId still answers the earlier id until SetCardId is called.
void GAMEBRIMO_CZOPManager::ResetCard() {
  card.SetCardId("");
  card.SetPlayerName("");
  details.reset();
  pendingDetails.clear();
}

// =================================================================================
// Request builders
// =================================================================================

int GAMEBRIMO_CZOPManager::SendSession(int kind, int side) {
  // Kinds are limited here because the choice of command below tests only for 0: without this
  // line, kind 2 would go out as a session end.
  if (kind != 0 && kind != 1) return kZopRefused;
  const uint32_t playerId = side == 0 || side == 1 ? static_cast<uint32_t>(side) + 1 : 0;
  return SendCardRequest<SessionController::CSessionController>(info.get(), CardMessage::kSelect,
                                                                kind == 0 ? kZopSessionStart : kZopSessionEnd,
                                                                [&](auto& c) { return c.BuildRequest(playerId); });
}

// The registration is built from a newly created card, not from the `card` member, which keeps its
// contents until OnCard takes a usable reply. If the new card cannot be made there is no text, and
// the request is refused.
int GAMEBRIMO_CZOPManager::SendRegister() {
  return SendCardRequest<CardController::CCardController>(
      info.get(), CardMessage::kInsert, kZopCardRegister, [](auto& c) -> std::optional<std::string> {
        std::unique_ptr<Card::CCard> fresh = Card::CCard::Create();
        return fresh ? c.RegisterRequest(fresh.get()) : std::nullopt;
      });
}

// The result is cleared even when the request is then refused. OnCard does not set it, so a usable
// reply alone leaves it at 0 until a user of the class writes it.
int GAMEBRIMO_CZOPManager::SendCardGet() {
  // An earlier login's result must not answer for this card.
  cardResult = 0;
  return SendCardRequest<CardController::CCardController>(info.get(), CardMessage::kSelect, kZopCardGet,
                                                          [](auto& c) { return c.SelectRequest(); });
}

// The three arguments are fixed for this request. The reply is filed by OnCardDetail under the
// keys it carries itself, not under these.
int GAMEBRIMO_CZOPManager::SendCardDetailGet() {
  return SendCardRequest<CardDetailController::CCardDetailController>(
      info.get(), CardMessage::kSelect, kZopCardDetailGet, [](auto& c) { return c.SelectRequest(0, 1, 2); });
}

// Unlike the single get, whose reply is merged into the list, the reply to this one replaces the
// whole list.
int GAMEBRIMO_CZOPManager::SendCardDetailListGet() {
  return SendCardRequest<CardDetailController::CCardDetailController>(
      info.get(), CardMessage::kSelect, kZopCardDetailListGet, [](auto& c) { return c.DataRequest(); });
}

int GAMEBRIMO_CZOPManager::SendCardDataGet() {
  return SendCardRequest<CardBDataController::CCardBDataController>(info.get(), CardMessage::kSelect, kZopCardDataGet,
                                                                    [](auto& c) { return c.SelectRequest(); });
}

int GAMEBRIMO_CZOPManager::SendPlayRecordGet() {
  return SendCardRequest<PlayRecordController::CPlayRecordController>(
      info.get(), CardMessage::kSelect, kZopPlayRecordGet, [](auto& c) { return c.SelectRequest(0); });
}

int GAMEBRIMO_CZOPManager::SendPlayRecordListGet() {
  return SendCardRequest<PlayRecordController::CPlayRecordController>(
      info.get(), CardMessage::kSelect, kZopPlayRecordListGet, [](auto& c) { return c.DataRequest(); });
}

// The text is built from `card` as it stands at this call, so a change made between a refusal and
// the next try is included in what is sent.
int GAMEBRIMO_CZOPManager::SendCardUpdate() {
  return SendCardRequest<CardController::CCardController>(info.get(), CardMessage::kUpdate, kZopCardUpdate,
                                                          [&](auto& c) { return c.UpdateRequest(&card); });
}

int GAMEBRIMO_CZOPManager::SendCardDetailUpdate() {
  // This must come before front(), which is undefined on an empty vector. The answer is kZopFailed
  // because trying again would not produce a detail to send.
  if (pendingDetails.empty()) return kZopFailed;
  // The detail stays in the queue after sending and leaves it only in OnCardDetailUpdate. A
  // refused request or an unusable reply therefore keeps it for another try, but the front must
  // not change between the send and its reply.
  return SendCardRequest<CardDetailController::CCardDetailController>(
      info.get(), CardMessage::kUpdate, kZopCardDetailUpdate,
      [&](auto& c) { return c.UpdateRequest(&pendingDetails.front()); });
}

int GAMEBRIMO_CZOPManager::SendCardDataUpdate() {
  return SendCardRequest<CardBDataController::CCardBDataController>(
      info.get(), CardMessage::kUpdate, kZopCardDataUpdate, [&](auto& c) { return c.UpdateRequest(&cardData); });
}

int GAMEBRIMO_CZOPManager::SendPlayRecordUpdate() {
  return SendCardRequest<PlayRecordController::CPlayRecordController>(
      info.get(), CardMessage::kUpdate, kZopPlayRecordUpdate, [&](auto& c) -> std::optional<std::string> {
        // The builder works on a copy, so playRecord stays as it is whatever happens to the
        // argument. When the copy cannot be made, the absent text turns into a refusal.
        std::unique_ptr<PlayRecord::CPlayRecord> copy = ZOP::MakeNothrow<PlayRecord::CPlayRecord>(playRecord);
        return copy ? c.UpdateRequest(copy.get()) : std::nullopt;
      });
}

// =================================================================================
// Reply handlers
// =================================================================================

bool GAMEBRIMO_CZOPManager::OnSession() {
  return TakeCardReply<SessionController::CSessionController>(
      info.get(), [](auto& c, const char* text) { return c.ParseSession(text); },
      [&](auto& model) { session = *model; });
}

bool GAMEBRIMO_CZOPManager::OnCard() {
  return TakeCardReply<CardController::CCardController>(
      info.get(), [](auto& c, const char* text) { return c.ParseReply(text); }, [&](auto& model) { card = *model; });
}

bool GAMEBRIMO_CZOPManager::OnCardDetail() {
  return TakeCardReply<CardDetailController::CCardDetailController>(
      info.get(), [](auto& c, const char* text) { return c.ParseReply(text); },
      [&](auto& model) { MergeCardDetail(*model); });
}

bool GAMEBRIMO_CZOPManager::OnCardDetailList() {
  // The previous list is freed and the parsed one takes its place, so rows known only locally
  // disappear and earlier row pointers become invalid.
  return TakeCardReply<CardDetailController::CCardDetailController>(
      info.get(), [](auto& c, const char* text) { return c.ParseReplyList(text); },
      [&](auto& model) { details = std::move(model); });
}

bool GAMEBRIMO_CZOPManager::OnCardData() {
  return TakeCardReply<CardBDataController::CCardBDataController>(
      info.get(), [](auto& c, const char* text) { return c.ParseReply(text); }, [&](auto& model) { cardData = *model; });
}

bool GAMEBRIMO_CZOPManager::OnPlayRecord() {
  return TakeCardReply<PlayRecordController::CPlayRecordController>(
      info.get(), [](auto& c, const char* text) { return c.ParseReply(text); },
      [&](auto& model) { playRecord = *model; });
}

bool GAMEBRIMO_CZOPManager::OnPlayRecordList() {
  return TakeCardReply<PlayRecordController::CPlayRecordController>(
      info.get(), [](auto& c, const char* text) { return c.ParseReplyList(text); },
      [&](auto& model) { playRecords = std::move(model); });
}

// The reply's record itself is not kept: the stored detail already holds what was sent.
bool GAMEBRIMO_CZOPManager::OnCardDetailUpdate() {
  // Run this once per reply: a second call on the same usable text would drop the next detail,
  // which has not been sent yet.
  return TakeCardReply<CardDetailController::CCardDetailController>(
      info.get(), [](auto& c, const char* text) { return c.ParseReply(text); },
      [&](auto&) { DropFrontPendingDetail(); });
}

// =================================================================================
// Rankings
// =================================================================================

namespace {

// Rankings need no context, so a manager without a card can still have them asked for, and
// kZopFailed is never answered here.
template <ZOP::RankKind Kind>
int SendRanking(int32_t number, uint32_t pcol1, int scope) {
  if (NoClient()) return kZopRefused;
  auto controller = ScoreRankController::CKindRankController<Kind>::Create();
  if (!controller) return kZopRefused;
  // Scope is compared with 1 both here and in the message below, so the query and its message
  // agree: scope 2, for example, is treated as all shops in both.
  const std::optional<std::string> text =
      scope == 1 ? controller->QueryByTenpoId(0, static_cast<int32_t>(ZOP::kRankListCapacity),
                                              GetBrimoBase().GetStoreInfo().storeNumber, pcol1)
                 : controller->Query(0, static_cast<int32_t>(ZOP::kRankListCapacity), pcol1);
  return SendText(text, [&](const std::string& query) {
    return GetBrimoBase().RequestRanking(scope == 1 ? 1 : 0, number, query.c_str());
  });
}

}  // namespace

// The two variants of a kind share one ranking number and differ only in the pcol1 value of the
// query, 0 or 1.
int SendWinsRanking(int scope) { return SendRanking<ZOP::RankKind::kWins>(kRankingNumberWins, 0, scope); }
int SendWinsRanking2(int scope) { return SendRanking<ZOP::RankKind::kWins>(kRankingNumberWins, 1, scope); }
int SendScoreRanking(int scope) { return SendRanking<ZOP::RankKind::kScore>(kRankingNumberScore, 0, scope); }
int SendScoreRanking2(int scope) { return SendRanking<ZOP::RankKind::kScore>(kRankingNumberScore, 1, scope); }
int SendScoreUMRanking(int scope) { return SendRanking<ZOP::RankKind::kScoreUM>(kRankingNumberScoreUM, 0, scope); }
int SendScoreUMRanking2(int scope) { return SendRanking<ZOP::RankKind::kScoreUM>(kRankingNumberScoreUM, 1, scope); }

template <ZOP::RankKind Kind>
bool GAMEBRIMO_CZOPManager::TakeRanking(std::unique_ptr<ScoreRankController::CKindRankController<Kind>>& controller,
                                        int list) {
  if (!controller) return false;
  auto parsed = controller->ParseReply(RankingReplyText());
  if (!parsed.usable || !parsed.model) return false;
  // Each kind owns four consecutive lists, so the remainder is the place within its array: list 6
  // goes to scoreRanks_[2] and list 9 to scoreUMRanks_[1].
  const int slot = list % 4;
  // The branch is chosen at compile time, so the model only has to fit the array of its own kind.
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
  // These bounds keep the list number within 0 to 11, which TakeRanking relies on, since it does
  // not check the number itself.
  if (variant < 0 || variant > 5 || (scope != 0 && scope != 1)) return false;
  // Variant 3 with scope 1 gives list 7, which ends up in scoreRanks_[3].
  const int list = 2 * variant + scope;
  if (variant < 2) {
    // The controller is a named local because TakeRanking takes a non-const reference, and its
    // type is what selects the kind. A failed creation is caught there.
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

// A list counts as present from its first usable reply on, even if it holds no rows, and a later
// unusable reply does not take it away.
bool GAMEBRIMO_CZOPManager::HasRanking(int list) const {
  if (list < 0 || list >= kRankingLists) return false;
  if (list < 4) return winsRanks_[list] != nullptr;
  if (list < 8) return scoreRanks_[list - 4] != nullptr;
  return scoreUMRanks_[list - 8] != nullptr;
}

// A count of 0 can mean an empty list or one not received; HasRanking tells them apart.
uint32_t GAMEBRIMO_CZOPManager::GetRankingCount(int list) const {
  if (!HasRanking(list)) return 0;
  if (list < 4) return winsRanks_[list]->GetCount();
  if (list < 8) return scoreRanks_[list - 4]->GetCount();
  return scoreUMRanks_[list - 8]->GetCount();
}

const ScoreRank::CScoreRank* GAMEBRIMO_CZOPManager::GetRankingRow(int list, uint32_t row) const {
  // This also rejects list numbers out of range, so the subtractions below cannot index outside
  // the arrays: list 8 becomes 0 and list 11 becomes 3.
  if (!HasRanking(list)) return nullptr;
  // The row belongs to the stored list and is lost when OnRanking replaces that list with a newer
  // reply.
  if (list < 4) return winsRanks_[list]->Get(row);
  if (list < 8) return scoreRanks_[list - 4]->Get(row);
  return scoreUMRanks_[list - 8]->Get(row);
}
