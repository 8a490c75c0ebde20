// Card detail rows, their list, requests and replies.
#include "netclient/webapi_card_detail.h"

#include "netclient/webapi_convert.h"

namespace CardDetail {

// Moves score rows between CCardDetail objects and XML. SelectRequest sends three keys and
// UpdateRequest sends one row. On the way back, ParseReply reads the card_detail element itself as
// a row, while ParseReplyList collects the record elements under it into a list; both rely on
// ParseRecord. The controller remembers the last keys and the last row pointer it was given until
// Reset clears them.
std::unique_ptr<CCardDetail> CCardDetail::CreateCopy(const CCardDetail* row) {
  return row != nullptr ? ZOP::MakeNothrow<CCardDetail>(*row) : nullptr;
}

void CCardDetail::Reset() { ZOP::Model::ResetOwnFields(*this); }

}  // namespace CardDetail

namespace CardDetails {

CardDetail::CCardDetail* CCardDetails::AddCopy(const CardDetail::CCardDetail* row) {
  // Tested before copying, so a full list costs no allocation.
  if (GetCount() >= kCapacity) return nullptr;
  std::unique_ptr<CardDetail::CCardDetail> copy = CardDetail::CCardDetail::CreateCopy(row);
  // The plain pointer is taken before the move, which leaves copy empty. The list owns the row
  // afterwards, so callers must not delete it.
  CardDetail::CCardDetail* kept = copy.get();
  // A null row or a failed allocation ends as null whatever Add answers, because kept is null as
  // well.
  return Add(std::move(copy)) ? kept : nullptr;
}

}  // namespace CardDetails

namespace CardDetailController {

std::unique_ptr<CCardDetailController> CCardDetailController::Create(const char* cardId, ZOP::Info::CInfo* info) {
  return ZOP::MakeNothrow<CCardDetailController>(cardId, info);
}

CCardDetailController::CCardDetailController(const char* cardId, ZOP::Info::CInfo* info) {
  SetCardId(cardId);
  SetInfo(info);
}

void CCardDetailController::Reset() {
  record_ = nullptr;
  pcol1_ = pcol2_ = pcol3_ = 0;
}

std::optional<std::string> CCardDetailController::SelectRequest(uint32_t pcol1, uint32_t pcol2, uint32_t pcol3) {
  // The keys are remembered before the request is built, so they stay set even when no text
  // results.
  pcol1_ = pcol1;
  pcol2_ = pcol2;
  pcol3_ = pcol3;
  return ToText(BuildPcolData(pcol1, pcol2, pcol3));
}

std::optional<std::string> CCardDetailController::UpdateRequest(CardDetail::CCardDetail* row) {
  // Passing no row also drops the one remembered from an earlier update.
  record_ = row;
  if (row == nullptr) return std::nullopt;
  return ToText(BuildDetailData(row));
}

ZOP::Xml::Node CCardDetailController::BuildPcolData(uint32_t pcol1, uint32_t pcol2, uint32_t pcol3) {
  const ZOP::Xml::Node data = BuildData();
  if (!data) return data;
  AddText("pcol1", UIntToText(pcol1), data);
  AddText("pcol2", UIntToText(pcol2), data);
  AddText("pcol3", UIntToText(pcol3), data);
  return data;
}

ZOP::Xml::Node CCardDetailController::BuildDetailData(const CardDetail::CCardDetail* row) {
  // The row is read only when the node exists, and a null row never gets a node, so this one test
  // covers both cases.
  const ZOP::Xml::Node data = row != nullptr ? BuildData() : ZOP::Xml::Node();
  if (!data) return data;
  // card_id and last_play_tenpo_id stay home: the server takes the card from `info`.
  AddText("pcol1", UIntToText(row->pcol1), data);
  AddText("pcol2", UIntToText(row->pcol2), data);
  AddText("pcol3", UIntToText(row->pcol3), data);
  AddText("score_i1", IntToText(row->score_i1), data);
  AddText("score_ui1", UIntToText(row->score_ui1), data);
  AddText("score_ui2", UIntToText(row->score_ui2), data);
  AddText("score_ui3", UIntToText(row->score_ui3), data);
  AddText("score_ui4", UIntToText(row->score_ui4), data);
  AddText("score_ui5", UIntToText(row->score_ui5), data);
  AddText("score_ui6", UIntToText(row->score_ui6), data);
  // This value needs the 64-bit conversion: 5,000,000,000 passed through 32 bits would come out as
  // 705,032,704.
  AddText("score_bi1", Int64ToText(row->score_bi1), data);
  AddText("fcol1", UIntToText(row->fcol1), data);
  AddText("fcol2", UIntToText(row->fcol2), data);
  AddText("fcol3", UIntToText(row->fcol3), data);
  return data;
}

std::unique_ptr<CardDetail::CCardDetail> CCardDetailController::ParseRecord(ZOP::Xml::Node node) {
  using Row = CardDetail::CCardDetail;
  // Each entry pairs an element name with a function that converts the text and stores it in one
  // member. The lambdas capture nothing, which lets the table be a compile-time constant shared by
  // all calls. A new field needs an entry here, and also a line in BuildDetailData if it is to be
  // sent; the names must match exactly. Signed, unsigned and 64-bit members each use their own
  // converter.
  static constexpr Field<Row> kFields[] = {
      {"card_id", [](Row& r, const char* t) { ZOP::CopyText(r.card_id, t); }},
      {"pcol1", [](Row& r, const char* t) { r.pcol1 = TextToUInt(t); }},
      {"pcol2", [](Row& r, const char* t) { r.pcol2 = TextToUInt(t); }},
      {"pcol3", [](Row& r, const char* t) { r.pcol3 = TextToUInt(t); }},
      {"score_i1", [](Row& r, const char* t) { r.score_i1 = TextToInt(t); }},
      {"score_ui1", [](Row& r, const char* t) { r.score_ui1 = TextToUInt(t); }},
      {"score_ui2", [](Row& r, const char* t) { r.score_ui2 = TextToUInt(t); }},
      {"score_ui3", [](Row& r, const char* t) { r.score_ui3 = TextToUInt(t); }},
      {"score_ui4", [](Row& r, const char* t) { r.score_ui4 = TextToUInt(t); }},
      {"score_ui5", [](Row& r, const char* t) { r.score_ui5 = TextToUInt(t); }},
      {"score_ui6", [](Row& r, const char* t) { r.score_ui6 = TextToUInt(t); }},
      {"score_bi1", [](Row& r, const char* t) { r.score_bi1 = TextToInt64(t); }},
      {"last_play_tenpo_id", [](Row& r, const char* t) { r.last_play_tenpo_id = TextToInt(t); }},
      {"fcol1", [](Row& r, const char* t) { r.fcol1 = TextToUInt(t); }},
      {"fcol2", [](Row& r, const char* t) { r.fcol2 = TextToUInt(t); }},
      {"fcol3", [](Row& r, const char* t) { r.fcol3 = TextToUInt(t); }},
  };
  // Without an XML document the result is null, and no row is allocated.
  if (GetXml() == nullptr) return nullptr;
  std::unique_ptr<Row> row = Row::Create();
  if (!row) return nullptr;
  ReadFields(*row, node, kFields);
  return row;
}

std::unique_ptr<CardDetails::CCardDetails> CCardDetailController::ParseRecords(ZOP::Xml::Node node) {
  if (GetXml() == nullptr) return nullptr;
  std::unique_ptr<CardDetails::CCardDetails> list = CardDetails::CCardDetails::Create();
  if (!list) return nullptr;
  for (ZOP::Xml::Node record : GetXml()->GetElementsByTagName("record", node)) {
    // This leaves the loop, not the method, so a reply with too many records still yields the list
    // built so far.
    if (list->GetCount() >= CardDetails::CCardDetails::kCapacity) break;  // the rest would be deleted
    // The result of Add is not checked, so one row that cannot be added does not end the parse.
    list->Add(ParseRecord(record));
  }
  return list;
}

ZOP::ParsedReply<CardDetail::CCardDetail> CCardDetailController::ParseReply(const char* replyText) {
  ZOP::ParsedReply<CardDetail::CCardDetail> reply;
  bool usable = false;
  const std::optional<ZOP::Xml::Node> node = SelectReply(replyText, "/root/card_detail", &usable);
  if (node) reply.model = ParseRecord(*node);
  // The model can be present while usable is false, so callers have to check the flag and not just
  // the pointer.
  reply.usable = usable && reply.model;
  return reply;
}

ZOP::ParsedReply<CardDetails::CCardDetails> CCardDetailController::ParseReplyList(const char* replyText) {
  ZOP::ParsedReply<CardDetails::CCardDetails> reply;
  bool usable = false;
  const std::optional<ZOP::Xml::Node> node = SelectReply(replyText, "/root/card_detail", &usable);
  // An element without any record children still gives a list, with a count of 0. An empty answer
  // is therefore different from a failed one, where the model is null.
  if (node) reply.model = ParseRecords(*node);
  reply.usable = usable && reply.model;
  return reply;
}

}  // namespace CardDetailController
