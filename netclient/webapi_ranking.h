// Rankings: the query side (the ranking controller base, which keeps one query and
// turns it into a request's `data`), the row side (one ranking row), and the three
// kinds, wins, score and score UM, alike but for their names and reply element:
//
//   wins      CWinsRankController::CCWinsRankController, CWinsRank::CCWinsRank,
//             CWinsRanks::CCWinsRanks; replies in /root/c_wins_rank
//   score     CScoreRankController::CCScoreRankController, CScoreRank::CCScoreRank,
//             CScoreRanks::CCScoreRanks; replies in /root/c_score_rank
//   score UM  CScoreUMRankController::CCScoreUMRankController, CScoreUMRank::CCScoreUMRank,
//             CScoreUMRanks::CCScoreUMRanks; replies in /root/c_score_um_rank
//
// Mind the pairs that differ by one letter: ScoreRankController::CScoreRankController
// is the base, CScoreRankController::CCScoreRankController the score kind; likewise
// ScoreRank::CScoreRank and CScoreRank::CCScoreRank. A kind's controller has no card
// id of its own and no context, so its requests hold `root` and `data` only.
#pragma once

#include <functional>
#include <initializer_list>

#include "netclient/webapi_model.h"

// =================================================================================
// Rows
// =================================================================================

namespace ScoreRank {

class CScoreRank : public AppModel::CAppModel {
 public:
  void Reset() override { ZOP::Model::ResetOwnFields(*this); }
  // Both act on the row's own card_id (at most 16 characters).
  void SetCardId(const char* text) override { ZOP::CopyText(card_id_, text); }
  const char* GetCardId() const override { return card_id_; }

  // Number setters store the value and return it; text setters cut at the width.
  virtual int32_t SetId(int32_t value) { return id_ = value; }
  virtual uint32_t SetRank(uint32_t value) { return rank_ = value; }
  virtual uint32_t SetRank2(uint32_t value) { return rank2_ = value; }
  virtual void SetPlayerName(const char* text) { ZOP::CopyText(player_name_, text); }
  virtual uint32_t SetPcol1(uint32_t value) { return pcol1_ = value; }
  virtual uint32_t SetPcol2(uint32_t value) { return pcol2_ = value; }
  virtual uint32_t SetPcol3(uint32_t value) { return pcol3_ = value; }
  virtual int32_t SetScoreI1(int32_t value) { return score_i1_ = value; }
  virtual uint32_t SetScoreUi1(uint32_t value) { return score_ui_[0] = value; }
  virtual uint32_t SetScoreUi2(uint32_t value) { return score_ui_[1] = value; }
  virtual uint32_t SetScoreUi3(uint32_t value) { return score_ui_[2] = value; }
  virtual uint32_t SetScoreUi4(uint32_t value) { return score_ui_[3] = value; }
  virtual uint32_t SetScoreUi5(uint32_t value) { return score_ui_[4] = value; }
  virtual uint32_t SetScoreUi6(uint32_t value) { return score_ui_[5] = value; }
  // From its two 32-bit halves, the low half first.
  virtual int64_t SetScoreBi1(uint32_t low, uint32_t high) {
    return score_bi1_ = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  }
  virtual int32_t SetLastPlayTenpoId(int32_t value) { return last_play_tenpo_id_ = value; }
  virtual void SetTenpoName(const char* text) { ZOP::CopyText(tenpo_name_, text); }
  virtual int32_t SetPrefId(int32_t value) { return pref_id_ = value; }
  virtual void SetPref(const char* text) { ZOP::CopyText(pref_, text); }
  virtual int32_t SetAreaId(int32_t value) { return area_id_ = value; }
  virtual void SetArea(const char* text) { ZOP::CopyText(area_, text); }

  virtual int32_t GetId() const { return id_; }
  virtual uint32_t GetRank() const { return rank_; }
  virtual uint32_t GetRank2() const { return rank2_; }
  virtual const char* GetPlayerName() const { return player_name_; }
  virtual uint32_t GetPcol1() const { return pcol1_; }
  virtual uint32_t GetPcol2() const { return pcol2_; }
  virtual uint32_t GetPcol3() const { return pcol3_; }
  virtual int32_t GetScoreI1() const { return score_i1_; }
  virtual uint32_t GetScoreUi1() const { return score_ui_[0]; }
  virtual uint32_t GetScoreUi2() const { return score_ui_[1]; }
  virtual uint32_t GetScoreUi3() const { return score_ui_[2]; }
  virtual uint32_t GetScoreUi4() const { return score_ui_[3]; }
  virtual uint32_t GetScoreUi5() const { return score_ui_[4]; }
  virtual uint32_t GetScoreUi6() const { return score_ui_[5]; }
  virtual int64_t GetScoreBi1() const { return score_bi1_; }
  virtual int32_t GetLastPlayTenpoId() const { return last_play_tenpo_id_; }
  virtual const char* GetTenpoName() const { return tenpo_name_; }
  virtual int32_t GetPrefId() const { return pref_id_; }
  virtual const char* GetPref() const { return pref_; }
  virtual int32_t GetAreaId() const { return area_id_; }
  virtual const char* GetArea() const { return area_; }

 private:
  int32_t id_ = 0;  // the `id` attribute of the reply's record
  uint32_t rank_ = 0;
  uint32_t rank2_ = 0;
  char card_id_[kCardIdSize] = {};
  char player_name_[33] = {};
  uint32_t pcol1_ = 0;
  uint32_t pcol2_ = 0;
  uint32_t pcol3_ = 0;
  int32_t score_i1_ = 0;
  uint32_t score_ui_[6] = {};
  int64_t score_bi1_ = 0;
  int32_t last_play_tenpo_id_ = 0;
  char tenpo_name_[31] = {};
  int32_t pref_id_ = 0;
  char pref_[33] = {};
  int32_t area_id_ = 0;
  char area_[33] = {};
};

}  // namespace ScoreRank

namespace ZOP {
enum class RankKind { kWins, kScore, kScoreUM };
inline constexpr uint32_t kRankListCapacity = 100;
}  // namespace ZOP

namespace ScoreRank {

// The row class of one kind.
template <ZOP::RankKind Kind>
class CKindRank final : public CScoreRank {
 public:
  // A new, reset row; none when memory is short.
  static std::unique_ptr<CKindRank> Create() { return ZOP::MakeNothrow<CKindRank>(); }
};

}  // namespace ScoreRank

// =================================================================================
// Queries
// =================================================================================

namespace ScoreRankController {

class CScoreRankController : public AppController::CAppController {
 public:
  // No card id of its own (sixteen zeros) and no context: the request is `root` and `data`.
  CScoreRankController();

  // Offset 0, row count 0, every filter empty.
  void Reset() override;
  // BuildQuery over the stored query.
  ZOP::Xml::Node BuildQueryData() override;

  virtual void SetOffset(int32_t value) { offset_ = value; }
  virtual void SetRowCount(int32_t value) { rowCount_ = value; }
  virtual int32_t GetOffset() const { return offset_; }
  virtual int32_t GetRowCount() const { return rowCount_; }
  // Filters are kept as decimal texts; an empty text is no filter.
  virtual void SetPcol1(uint32_t value);
  virtual void SetPcol2(uint32_t value);
  virtual void SetPcol3(uint32_t value);
  virtual void SetQueryCardId(const char* text);  // at most 16 characters
  virtual void SetRank(int32_t value);
  virtual void SetTenpoId(int32_t value);
  virtual void SetPrefId(int32_t value);
  virtual void SetAreaId(int32_t value);

  // Each query takes offset and row count, a key filter and up to three column filters,
  // empties every filter it does not take, and returns QueryRequest().
  virtual std::optional<std::string> Query(int32_t offset, int32_t rowCount, uint32_t pcol1, uint32_t pcol2,
                                           uint32_t pcol3);
  virtual std::optional<std::string> Query(int32_t offset, int32_t rowCount, uint32_t pcol1, uint32_t pcol2);
  virtual std::optional<std::string> Query(int32_t offset, int32_t rowCount, uint32_t pcol1);
  virtual std::optional<std::string> Query(int32_t offset, int32_t rowCount);
  virtual std::optional<std::string> QueryByCardId(int32_t offset, int32_t rowCount, const char* cardId, uint32_t pcol1,
                                                   uint32_t pcol2, uint32_t pcol3);
  virtual std::optional<std::string> QueryByCardId(int32_t offset, int32_t rowCount, const char* cardId, uint32_t pcol1,
                                                   uint32_t pcol2);
  virtual std::optional<std::string> QueryByCardId(int32_t offset, int32_t rowCount, const char* cardId, uint32_t pcol1);
  virtual std::optional<std::string> QueryByCardId(int32_t offset, int32_t rowCount, const char* cardId);
  virtual std::optional<std::string> QueryByRank(int32_t offset, int32_t rowCount, int32_t rank, uint32_t pcol1,
                                                 uint32_t pcol2, uint32_t pcol3);
  virtual std::optional<std::string> QueryByRank(int32_t offset, int32_t rowCount, int32_t rank, uint32_t pcol1,
                                                 uint32_t pcol2);
  virtual std::optional<std::string> QueryByRank(int32_t offset, int32_t rowCount, int32_t rank, uint32_t pcol1);
  virtual std::optional<std::string> QueryByRank(int32_t offset, int32_t rowCount, int32_t rank);
  virtual std::optional<std::string> QueryByTenpoId(int32_t offset, int32_t rowCount, int32_t tenpoId, uint32_t pcol1,
                                                    uint32_t pcol2, uint32_t pcol3);
  virtual std::optional<std::string> QueryByTenpoId(int32_t offset, int32_t rowCount, int32_t tenpoId, uint32_t pcol1,
                                                    uint32_t pcol2);
  virtual std::optional<std::string> QueryByTenpoId(int32_t offset, int32_t rowCount, int32_t tenpoId, uint32_t pcol1);
  virtual std::optional<std::string> QueryByTenpoId(int32_t offset, int32_t rowCount, int32_t tenpoId);
  virtual std::optional<std::string> QueryByPrefId(int32_t offset, int32_t rowCount, int32_t prefId, uint32_t pcol1,
                                                   uint32_t pcol2, uint32_t pcol3);
  virtual std::optional<std::string> QueryByPrefId(int32_t offset, int32_t rowCount, int32_t prefId, uint32_t pcol1,
                                                   uint32_t pcol2);
  virtual std::optional<std::string> QueryByPrefId(int32_t offset, int32_t rowCount, int32_t prefId, uint32_t pcol1);
  virtual std::optional<std::string> QueryByPrefId(int32_t offset, int32_t rowCount, int32_t prefId);
  virtual std::optional<std::string> QueryByAreaId(int32_t offset, int32_t rowCount, int32_t areaId, uint32_t pcol1,
                                                   uint32_t pcol2, uint32_t pcol3);
  virtual std::optional<std::string> QueryByAreaId(int32_t offset, int32_t rowCount, int32_t areaId, uint32_t pcol1,
                                                   uint32_t pcol2);
  virtual std::optional<std::string> QueryByAreaId(int32_t offset, int32_t rowCount, int32_t areaId, uint32_t pcol1);
  virtual std::optional<std::string> QueryByAreaId(int32_t offset, int32_t rowCount, int32_t areaId);

  // The `data` element of a query: `offset` and `row_count` always, then pcol1, pcol2,
  // pcol3, card_id, rank, tenpo_id, pref_id, area_id in that order, each only when its
  // text is not empty (no text counts as empty).
  virtual ZOP::Xml::Node BuildQuery(int32_t offset, int32_t rowCount, const char* pcol1, const char* pcol2,
                                    const char* pcol3, const char* cardId, const char* rank, const char* tenpoId,
                                    const char* prefId, const char* areaId);
  // The request of the stored query.
  virtual std::optional<std::string> QueryRequest();

 private:
  // Every query operation: every filter empty, then offset, row count and the column
  // filters given (pcol1 first), then the operation's key filter, if it has one; the
  // request of the stored query.
  std::optional<std::string> RunQuery(int32_t offset, int32_t rowCount, std::initializer_list<uint32_t> columns,
                                      const std::function<void()>& filter = {});

  int32_t offset_ = 0;
  int32_t rowCount_ = 0;
  char pcol1_[12] = {};
  char pcol2_[12] = {};
  char pcol3_[12] = {};
  char cardId_[17] = {};
  char rank_[12] = {};
  char tenpoId_[12] = {};
  char prefId_[12] = {};
  char areaId_[12] = {};
};

// The controller of one kind: the base's queries, and the kind's reply parsing.
template <ZOP::RankKind Kind>
class CKindRankController final : public CScoreRankController {
 public:
  using Row = ScoreRank::CKindRank<Kind>;
  using List = ZOP::OwningList<Row, ZOP::kRankListCapacity>;

  // A new controller with an empty query; none when memory is short.
  static std::unique_ptr<CKindRankController> Create() { return ZOP::MakeNothrow<CKindRankController>(); }

  // The rows of the kind's reply element: usable when the text is well-formed and holds
  // the element; another kind's reply gives an empty list.
  ZOP::ParsedReply<List> ParseReply(const char* replyText);
  // Every `record` element below the node, at any depth, in document order; rows after
  // the 100th are deleted. None only without a document or memory.
  std::unique_ptr<List> ParseRecords(ZOP::Xml::Node node);
  // One row from a `record` element: its children and its `id` attribute.
  std::unique_ptr<Row> ParseRecord(ZOP::Xml::Node node);
};

extern template class CKindRankController<ZOP::RankKind::kWins>;
extern template class CKindRankController<ZOP::RankKind::kScore>;
extern template class CKindRankController<ZOP::RankKind::kScoreUM>;

}  // namespace ScoreRankController

// =================================================================================
// The three kinds
// =================================================================================

namespace CWinsRank {
using CCWinsRank = ScoreRank::CKindRank<ZOP::RankKind::kWins>;
}
namespace CWinsRanks {
using CCWinsRanks = ZOP::OwningList<CWinsRank::CCWinsRank, ZOP::kRankListCapacity>;
}
namespace CWinsRankController {
using CCWinsRankController = ScoreRankController::CKindRankController<ZOP::RankKind::kWins>;
}

namespace CScoreRank {
using CCScoreRank = ScoreRank::CKindRank<ZOP::RankKind::kScore>;
}
namespace CScoreRanks {
using CCScoreRanks = ZOP::OwningList<CScoreRank::CCScoreRank, ZOP::kRankListCapacity>;
}
namespace CScoreRankController {
using CCScoreRankController = ScoreRankController::CKindRankController<ZOP::RankKind::kScore>;
}

namespace CScoreUMRank {
using CCScoreUMRank = ScoreRank::CKindRank<ZOP::RankKind::kScoreUM>;
}
namespace CScoreUMRanks {
using CCScoreUMRanks = ZOP::OwningList<CScoreUMRank::CCScoreUMRank, ZOP::kRankListCapacity>;
}
namespace CScoreUMRankController {
using CCScoreUMRankController = ScoreRankController::CKindRankController<ZOP::RankKind::kScoreUM>;
}
