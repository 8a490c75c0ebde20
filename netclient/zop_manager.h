// GAMEBRIMO_CZOPManager: one player side's web-API request manager. It keeps the models
// of the card last logged in on that side (session, card, card details and the details
// waiting to be sent, the card's data block, play records), builds the web-API request
// of a live command with the matching controller and hands it to the results store's
// card wrappers, and, once the live task has seen the reply, parses it into its models.
// Side 0's manager also keeps the twelve ranking lists, which the free ranking builders
// ask for.
//
// A reply changes the models only when it is usable (well-formed, holding the kind's
// record): an unusable reply, or a manager without its shop context, leaves every model
// as it was and the handler answers false, so the live task fails the command instead
// of copying blanks over a card. Ranking lists likewise keep what they held.
//
// Main thread only: the live task, the card login and the result upload call it. The
// reply texts the handlers read are the results store's, complete once the reply's
// status slot reads done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "netclient/webapi_card.h"
#include "netclient/webapi_card_data.h"
#include "netclient/webapi_card_detail.h"
#include "netclient/webapi_play_record.h"
#include "netclient/webapi_ranking.h"
#include "netclient/webapi_session.h"

// What a builder answers.
enum ZopSend : int {
  kZopRefused = 0,  // not sent this time (the client refused, memory was short): try again
  kZopSent = 1,     // queued to the service, its reply slot waiting
  kZopFailed = -1,  // cannot be built at all (no shop context yet): the command fails
};

// The command id of each web-API request, the type of its card message.
enum : int32_t {
  kZopSessionStart = 0x191,
  kZopSessionEnd = 0x192,
  kZopCardRegister = 0x203,
  kZopCardGet = 0x103,
  kZopCardDetailGet = 0x104,
  kZopCardDetailListGet = 0x105,
  kZopCardDataGet = 0x108,
  kZopPlayRecordGet = 0x106,
  kZopPlayRecordListGet = 0x107,
  kZopCardUpdate = 0x303,
  kZopCardDetailUpdate = 0x304,
  kZopCardDataUpdate = 0x308,
  kZopPlayRecordUpdate = 0x306,
};

// The ranking numbers of the three kinds, the command type of their ranking message.
enum : int32_t { kRankingNumberWins = 4116, kRankingNumberScore = 4120, kRankingNumberScoreUM = 4125 };

// The sent game id of every context.
inline constexpr int32_t kZopGameId = 302300;

// Ranking lists: list k = 2 × variant + scope; variant 0 wins, 1 wins second variant,
// 2 score, 3 score second variant, 4 score UM, 5 score UM second variant; scope 0 all
// shops, 1 this shop.
inline constexpr int kRankingLists = 12;

inline constexpr size_t kPlayerNameTextSize = sizeof(Card::CCard::player_name);

class GAMEBRIMO_CZOPManager {
 public:
  GAMEBRIMO_CZOPManager() = default;
  virtual ~GAMEBRIMO_CZOPManager() = default;
  GAMEBRIMO_CZOPManager(const GAMEBRIMO_CZOPManager&) = delete;
  GAMEBRIMO_CZOPManager& operator=(const GAMEBRIMO_CZOPManager&) = delete;

  // ----- context and models -----
  // A new context for the card (at most 16 characters of it), with the shop of the last
  // certification, the global and local addresses and the MAC address the service
  // reported, and the game id. Memory short: the old context stays.
  void SetCardId(const char* cardId);
  // The context's card id; "" without a context.
  const char* GetCardId() const;
  const char* GetPlayerName() const { return card.GetPlayerName(); }
  // The card record's player-name text itself (kPlayerNameTextSize bytes), for the name
  // entry to write.
  char* GetPlayerNameText() { return card.player_name; }
  void SetCardData(const void* block, uint16_t size) { cardData.SetBData(block, size); }
  // The detail with these keys, the first from the front; none without one.
  CardDetail::CCardDetail* FindCardDetail(uint32_t pcol1, uint32_t pcol2, uint32_t pcol3) const;
  // Appends a copy (the list made first when there is none); the copy, or none when the
  // list is full or memory short.
  CardDetail::CCardDetail* AddCardDetail(const CardDetail::CCardDetail& detail);
  // Overwrites the detail with the same keys in place, else appends a copy.
  void MergeCardDetail(const CardDetail::CCardDetail& detail);
  void DropFrontPendingDetail();
  // The card's identity, its details and the pending ones go; session, card data, play
  // records and rankings stay.
  void ResetCard();

  // ----- request builders (live commands 22 to 34) -----
  // kind 0 start, 1 end; player_id side + 1 for side 0 or 1, else 0.
  int SendSession(int kind, int side);
  int SendRegister();
  int SendCardGet();  // card result 0 first
  int SendCardDetailGet();
  int SendCardDetailListGet();
  int SendCardDataGet();
  int SendPlayRecordGet();
  int SendPlayRecordListGet();
  int SendCardUpdate();
  int SendCardDetailUpdate();  // the oldest pending detail; fails with none
  int SendCardDataUpdate();
  int SendPlayRecordUpdate();

  // ----- reply handlers: true when the reply was usable and the models took it -----
  bool OnSession();
  bool OnCard();
  bool OnCardDetail();
  bool OnCardDetailList();
  bool OnCardData();
  bool OnPlayRecord();
  bool OnPlayRecordList();
  bool OnCardDetailUpdate();
  bool OnWinsRanking(int scope) { return OnRanking(0, scope); }
  bool OnWinsRanking2(int scope) { return OnRanking(1, scope); }
  bool OnScoreRanking(int scope) { return OnRanking(2, scope); }
  bool OnScoreRanking2(int scope) { return OnRanking(3, scope); }
  bool OnScoreUMRanking(int scope) { return OnRanking(4, scope); }
  bool OnScoreUMRanking2(int scope) { return OnRanking(5, scope); }
  // Variant 0 to 5 as above, scope 0 all shops or 1 this shop.
  bool OnRanking(int variant, int scope);

  // ----- rankings -----
  bool HasRanking(int list) const;
  uint32_t GetRankingCount(int list) const;
  // Row `row` of list `list`; none past its count or for a list not received.
  const ScoreRank::CScoreRank* GetRankingRow(int list, uint32_t row) const;

  // ----- the models, read and written by the card login and the result upload -----
  std::unique_ptr<ZOP::Info::CInfo> info;
  ZOP::Session::CSession session;
  Card::CCard card;
  std::vector<CardDetail::CCardDetail> pendingDetails;  // oldest first
  std::unique_ptr<CardDetails::CCardDetails> details;
  CardBData::CCardBData cardData;
  PlayRecord::CPlayRecord playRecord;
  std::unique_ptr<PlayRecords::CPlayRecords> playRecords;
  int32_t cardResult = 0;    // of the last card get: 0 unregistered, 1 read, 2 other failure
  uint32_t reissueFlag = 0;  // 1: the last reissue test found a reissue reserved

 private:
  template <ZOP::RankKind Kind>
  bool TakeRanking(std::unique_ptr<ScoreRankController::CKindRankController<Kind>>& controller, int list);

  // Lists 0 to 3 (wins), 4 to 7 (score), 8 to 11 (score UM).
  std::unique_ptr<CWinsRanks::CCWinsRanks> winsRanks_[4];
  std::unique_ptr<CScoreRanks::CCScoreRanks> scoreRanks_[4];
  std::unique_ptr<CScoreUMRanks::CCScoreUMRanks> scoreUMRanks_[4];
};

// The ranking queries of live commands 35 to 46, scope 1 for the odd command (this
// shop: the query names the store of the last certification, 0 before one) and 0 for
// the even one. Each answers as the builders do.
int SendWinsRanking(int scope);
int SendWinsRanking2(int scope);
int SendScoreRanking(int scope);
int SendScoreRanking2(int scope);
int SendScoreUMRanking(int scope);
int SendScoreUMRanking2(int scope);
