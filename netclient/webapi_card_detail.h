// Card details: rows of play statistics of a card, each keyed by pcol1 to pcol3; the
// row model, the list of a card's rows, and the controller that builds the select and
// update requests and reads single-row and list replies ("/root/card_detail").
#pragma once

#include "netclient/webapi_model.h"

namespace CardDetail {

class CCardDetail : public AppModel::CAppModel {
 public:
  // A new, reset row, or a copy of one; none when memory is short.
  static std::unique_ptr<CCardDetail> Create() { return ZOP::MakeNothrow<CCardDetail>(); }
  static std::unique_ptr<CCardDetail> CreateCopy(const CCardDetail* row);

  void Reset() override;
  // Both act on card_id.
  void SetCardId(const char* text) override { ZOP::CopyText(card_id, text); }
  const char* GetCardId() const override { return card_id; }

  void SetPcol1(uint32_t value) { pcol1 = value; }
  void SetPcol2(uint32_t value) { pcol2 = value; }
  void SetPcol3(uint32_t value) { pcol3 = value; }
  void SetScoreUi1(uint32_t value) { score_ui1 = value; }
  void SetScoreUi2(uint32_t value) { score_ui2 = value; }
  void SetScoreUi3(uint32_t value) { score_ui3 = value; }
  void SetScoreUi4(uint32_t value) { score_ui4 = value; }
  void SetScoreUi5(uint32_t value) { score_ui5 = value; }
  void SetScoreUi6(uint32_t value) { score_ui6 = value; }
  void SetScoreBi1(uint32_t low, uint32_t high) {
    score_bi1 = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  }
  uint32_t GetPcol1() const { return pcol1; }
  uint32_t GetPcol2() const { return pcol2; }
  uint32_t GetPcol3() const { return pcol3; }
  uint32_t GetScoreUi1() const { return score_ui1; }
  uint32_t GetScoreUi2() const { return score_ui2; }
  uint32_t GetScoreUi3() const { return score_ui3; }
  int64_t GetScoreBi1() const { return score_bi1; }

  char card_id[kCardIdSize] = {};  // from replies only
  uint32_t pcol1 = 0;              // pcol1 to pcol3: the row's key
  uint32_t pcol2 = 0;
  uint32_t pcol3 = 0;
  int32_t score_i1 = 0;
  uint32_t score_ui1 = 0;
  uint32_t score_ui2 = 0;
  uint32_t score_ui3 = 0;
  uint32_t score_ui4 = 0;
  uint32_t score_ui5 = 0;
  uint32_t score_ui6 = 0;
  int64_t score_bi1 = 0;
  int32_t last_play_tenpo_id = 0;  // from replies only
  uint32_t fcol1 = 0;
  uint32_t fcol2 = 0;
  uint32_t fcol3 = 0;
};

}  // namespace CardDetail

namespace CardDetails {

// A card's rows, at most 1,000, which the list owns.
class CCardDetails {
 public:
  static constexpr uint32_t kCapacity = 1000;

  // A new, empty list; none when memory is short.
  static std::unique_ptr<CCardDetails> Create() { return ZOP::MakeNothrow<CCardDetails>(); }
  virtual ~CCardDetails() = default;

  uint32_t GetCount() const { return rows_.GetCount(); }
  // The row at index, 0 to the count less one; none past the count.
  CardDetail::CCardDetail* GetAt(uint32_t index) const { return rows_.Get(index); }
  // Keeps the row unless the list is full, when the row is deleted; true when kept.
  bool Add(std::unique_ptr<CardDetail::CCardDetail> row) { return rows_.Add(std::move(row)); }
  // Keeps a copy of the row and returns it; none when the list is full.
  CardDetail::CCardDetail* AddCopy(const CardDetail::CCardDetail* row);
  void RemoveAll() { rows_.RemoveAll(); }

 private:
  ZOP::OwningList<CardDetail::CCardDetail, kCapacity> rows_;
};

}  // namespace CardDetails

namespace CardDetailController {

class CCardDetailController : public AppController::CAppController {
 public:
  static std::unique_ptr<CCardDetailController> Create(const char* cardId, ZOP::Info::CInfo* info);
  CCardDetailController(const char* cardId, ZOP::Info::CInfo* info);

  // Forgets the row and the key of the last requests.
  void Reset() override;
  // The select data of the stored key, the update data of the stored row.
  ZOP::Xml::Node BuildSelectData() override { return BuildPcolData(pcol1_, pcol2_, pcol3_); }
  ZOP::Xml::Node BuildUpdateData() override { return BuildDetailData(record_); }

  using CAppController::SelectRequest;
  // The select request of one row: `data` with pcol1, pcol2, pcol3.
  std::optional<std::string> SelectRequest(uint32_t pcol1, uint32_t pcol2, uint32_t pcol3);
  // The update request of a row (borrowed): its 14 sent fields; no text without a row.
  std::optional<std::string> UpdateRequest(CardDetail::CCardDetail* row);
  ZOP::Xml::Node BuildPcolData(uint32_t pcol1, uint32_t pcol2, uint32_t pcol3);
  ZOP::Xml::Node BuildDetailData(const CardDetail::CCardDetail* row);

  // One row from "/root/card_detail" itself.
  ZOP::ParsedReply<CardDetail::CCardDetail> ParseReply(const char* replyText);
  // Every `record` element below "/root/card_detail", at any depth, in document order;
  // rows past the 1,000th are deleted.
  ZOP::ParsedReply<CardDetails::CCardDetails> ParseReplyList(const char* replyText);
  // The same on a given node (a missing node reads as a row of nothing, or no rows);
  // none only without a document or memory.
  std::unique_ptr<CardDetail::CCardDetail> ParseRecord(ZOP::Xml::Node node);
  std::unique_ptr<CardDetails::CCardDetails> ParseRecords(ZOP::Xml::Node node);

 private:
  CardDetail::CCardDetail* record_ = nullptr;
  uint32_t pcol1_ = 0;
  uint32_t pcol2_ = 0;
  uint32_t pcol3_ = 0;
};

}  // namespace CardDetailController
