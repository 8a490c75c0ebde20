// Ranking queries, rows and the three kinds' reply parsing.
#include "netclient/webapi_ranking.h"

#include "netclient/webapi_convert.h"

namespace ScoreRankController {

// =================================================================================
// Query fields
// =================================================================================

CScoreRankController::CScoreRankController() = default;

// Builds ranking queries from text filters and parses the replies into lists of rows. The Query
// and QueryBy functions go through RunQuery, which resets the controller, stores paging and
// filters in its fields and has QueryRequest turn them into XML text. The fields keep their values
// afterwards, so a setter followed by QueryRequest changes one filter and keeps the rest. For
// replies, ParseReply selects the element of its kind, ParseRecords walks the `record` elements
// and ParseRecord fills each row from a table of field names.
void CScoreRankController::Reset() {
  offset_ = 0;
  rowCount_ = 0;
  // The array names become pointers here, so filters of different lengths fit one loop. Clearing
  // the first byte is enough, because BuildQuery takes an empty text as no filter.
  for (char* filter : {pcol1_, pcol2_, pcol3_, cardId_, rank_, tenpoId_, prefId_, areaId_}) filter[0] = '\0';
}

// Numbers are kept as text so that an empty string can mean no filter. Zero is a value like any
// other: SetPcol1(0) stores "0", and BuildQuery sends it.
void CScoreRankController::SetPcol1(uint32_t value) { ZOP::CopyText(pcol1_, UIntToText(value).c_str()); }
void CScoreRankController::SetPcol2(uint32_t value) { ZOP::CopyText(pcol2_, UIntToText(value).c_str()); }
void CScoreRankController::SetPcol3(uint32_t value) { ZOP::CopyText(pcol3_, UIntToText(value).c_str()); }
void CScoreRankController::SetQueryCardId(const char* text) { ZOP::CopyText(cardId_, text); }
void CScoreRankController::SetRank(int32_t value) { ZOP::CopyText(rank_, IntToText(value).c_str()); }
void CScoreRankController::SetTenpoId(int32_t value) { ZOP::CopyText(tenpoId_, IntToText(value).c_str()); }
void CScoreRankController::SetPrefId(int32_t value) { ZOP::CopyText(prefId_, IntToText(value).c_str()); }
void CScoreRankController::SetAreaId(int32_t value) { ZOP::CopyText(areaId_, IntToText(value).c_str()); }

// =================================================================================
// Queries
// =================================================================================

std::optional<std::string> CScoreRankController::RunQuery(int32_t offset, int32_t rowCount,
                                                          std::initializer_list<uint32_t> columns,
                                                          const std::function<void()>& filter) {
  // Must come first, to drop the filters of the previous query. After QueryByRank(0, 10, 3), a
  // plain Query(0, 10) would otherwise still send rank 3.
  Reset();
  SetOffset(offset);
  SetRowCount(rowCount);
  // An initializer_list is one array, so begin() can be indexed, and the size tests keep the reads
  // inside it. {5, 7} sets pcol1 to 5 and pcol2 to 7, and leaves pcol3 empty and out of the
  // request.
  const uint32_t* value = columns.begin();
  if (columns.size() >= 1) SetPcol1(value[0]);
  if (columns.size() >= 2) SetPcol2(value[1]);
  if (columns.size() >= 3) SetPcol3(value[2]);
  // Runs after the reset, which would wipe a filter set earlier, and before the request is built.
  // Calling an empty std::function throws, hence the test.
  if (filter) filter();
  return QueryRequest();
}

// Passing zeros is not the same as using a shorter overload: Query(0, 10, 5, 0, 0) sends pcol2 and
// pcol3 as 0, while Query(0, 10, 5) leaves them out.
std::optional<std::string> CScoreRankController::Query(int32_t o, int32_t n, uint32_t p1, uint32_t p2, uint32_t p3) {
  return RunQuery(o, n, {p1, p2, p3});
}
std::optional<std::string> CScoreRankController::Query(int32_t o, int32_t n, uint32_t p1, uint32_t p2) {
  return RunQuery(o, n, {p1, p2});
}
std::optional<std::string> CScoreRankController::Query(int32_t o, int32_t n, uint32_t p1) {
  return RunQuery(o, n, {p1});
}
std::optional<std::string> CScoreRankController::Query(int32_t o, int32_t n) { return RunQuery(o, n, {}); }

std::optional<std::string> CScoreRankController::QueryByCardId(int32_t o, int32_t n, const char* cardId, uint32_t p1,
                                                               uint32_t p2, uint32_t p3) {
  // Capturing by reference works because RunQuery calls the lambda before it returns and does not
  // keep it. A deferred call would find the arguments gone.
  return RunQuery(o, n, {p1, p2, p3}, [&] { SetQueryCardId(cardId); });
}
std::optional<std::string> CScoreRankController::QueryByCardId(int32_t o, int32_t n, const char* cardId, uint32_t p1,
                                                               uint32_t p2) {
  return RunQuery(o, n, {p1, p2}, [&] { SetQueryCardId(cardId); });
}
std::optional<std::string> CScoreRankController::QueryByCardId(int32_t o, int32_t n, const char* cardId, uint32_t p1) {
  return RunQuery(o, n, {p1}, [&] { SetQueryCardId(cardId); });
}
std::optional<std::string> CScoreRankController::QueryByCardId(int32_t o, int32_t n, const char* cardId) {
  return RunQuery(o, n, {}, [&] { SetQueryCardId(cardId); });
}

std::optional<std::string> CScoreRankController::QueryByRank(int32_t o, int32_t n, int32_t rank, uint32_t p1,
                                                             uint32_t p2, uint32_t p3) {
  return RunQuery(o, n, {p1, p2, p3}, [&] { SetRank(rank); });
}
std::optional<std::string> CScoreRankController::QueryByRank(int32_t o, int32_t n, int32_t rank, uint32_t p1,
                                                             uint32_t p2) {
  return RunQuery(o, n, {p1, p2}, [&] { SetRank(rank); });
}
std::optional<std::string> CScoreRankController::QueryByRank(int32_t o, int32_t n, int32_t rank, uint32_t p1) {
  return RunQuery(o, n, {p1}, [&] { SetRank(rank); });
}
std::optional<std::string> CScoreRankController::QueryByRank(int32_t o, int32_t n, int32_t rank) {
  return RunQuery(o, n, {}, [&] { SetRank(rank); });
}

// The tenpo, pref and area filters cannot be combined through these functions, since each call
// resets the others. Calling their setters one after another and then QueryRequest sends them
// together.
std::optional<std::string> CScoreRankController::QueryByTenpoId(int32_t o, int32_t n, int32_t tenpoId, uint32_t p1,
                                                                uint32_t p2, uint32_t p3) {
  return RunQuery(o, n, {p1, p2, p3}, [&] { SetTenpoId(tenpoId); });
}
std::optional<std::string> CScoreRankController::QueryByTenpoId(int32_t o, int32_t n, int32_t tenpoId, uint32_t p1,
                                                                uint32_t p2) {
  return RunQuery(o, n, {p1, p2}, [&] { SetTenpoId(tenpoId); });
}
std::optional<std::string> CScoreRankController::QueryByTenpoId(int32_t o, int32_t n, int32_t tenpoId, uint32_t p1) {
  return RunQuery(o, n, {p1}, [&] { SetTenpoId(tenpoId); });
}
std::optional<std::string> CScoreRankController::QueryByTenpoId(int32_t o, int32_t n, int32_t tenpoId) {
  return RunQuery(o, n, {}, [&] { SetTenpoId(tenpoId); });
}

// The id comes before the columns, and all are integers, so a swapped call still compiles.
// QueryByPrefId(0, 10, 5, 7) sends pref_id 5 and pcol1 7.
std::optional<std::string> CScoreRankController::QueryByPrefId(int32_t o, int32_t n, int32_t prefId, uint32_t p1,
                                                               uint32_t p2, uint32_t p3) {
  return RunQuery(o, n, {p1, p2, p3}, [&] { SetPrefId(prefId); });
}
std::optional<std::string> CScoreRankController::QueryByPrefId(int32_t o, int32_t n, int32_t prefId, uint32_t p1,
                                                               uint32_t p2) {
  return RunQuery(o, n, {p1, p2}, [&] { SetPrefId(prefId); });
}
std::optional<std::string> CScoreRankController::QueryByPrefId(int32_t o, int32_t n, int32_t prefId, uint32_t p1) {
  return RunQuery(o, n, {p1}, [&] { SetPrefId(prefId); });
}
std::optional<std::string> CScoreRankController::QueryByPrefId(int32_t o, int32_t n, int32_t prefId) {
  return RunQuery(o, n, {}, [&] { SetPrefId(prefId); });
}

std::optional<std::string> CScoreRankController::QueryByAreaId(int32_t o, int32_t n, int32_t areaId, uint32_t p1,
                                                               uint32_t p2, uint32_t p3) {
  return RunQuery(o, n, {p1, p2, p3}, [&] { SetAreaId(areaId); });
}
std::optional<std::string> CScoreRankController::QueryByAreaId(int32_t o, int32_t n, int32_t areaId, uint32_t p1,
                                                               uint32_t p2) {
  return RunQuery(o, n, {p1, p2}, [&] { SetAreaId(areaId); });
}
std::optional<std::string> CScoreRankController::QueryByAreaId(int32_t o, int32_t n, int32_t areaId, uint32_t p1) {
  return RunQuery(o, n, {p1}, [&] { SetAreaId(areaId); });
}
std::optional<std::string> CScoreRankController::QueryByAreaId(int32_t o, int32_t n, int32_t areaId) {
  return RunQuery(o, n, {}, [&] { SetAreaId(areaId); });
}

// =================================================================================
// Building
// =================================================================================

ZOP::Xml::Node CScoreRankController::BuildQuery(int32_t offset, int32_t rowCount, const char* pcol1, const char* pcol2,
                                                const char* pcol3, const char* cardId, const char* rank,
                                                const char* tenpoId, const char* prefId, const char* areaId) {
  const ZOP::Xml::Node data = BuildData();
  if (!data) return data;
  AddText("offset", IntToText(offset), data);
  AddText("row_count", IntToText(rowCount), data);
  // A new filter needs a row here, a field, a place in the list that Reset clears and an argument
  // in BuildQueryData. If Reset missed it, its value would carry over into the next query.
  const std::pair<const char*, const char*> filters[] = {
      {"pcol1", pcol1}, {"pcol2", pcol2},      {"pcol3", pcol3},    {"card_id", cardId},
      {"rank", rank},   {"tenpo_id", tenpoId}, {"pref_id", prefId}, {"area_id", areaId},
  };
  for (const auto& [name, text] : filters) {
    // Null and empty both leave the filter out. BuildQueryData passes arrays, which are never
    // null, so the null test serves direct callers.
    if (text != nullptr && *text != '\0') AddText(name, text, data);
  }
  return data;
}

ZOP::Xml::Node CScoreRankController::BuildQueryData() {
  // Eight text arguments follow each other, so two in the wrong order would compile and send a
  // value under the wrong name.
  return BuildQuery(offset_, rowCount_, pcol1_, pcol2_, pcol3_, cardId_, rank_, tenpoId_, prefId_, areaId_);
}

std::optional<std::string> CScoreRankController::QueryRequest() { return ToText(BuildQueryData()); }

// =================================================================================
// The kinds' replies
// =================================================================================

namespace {

constexpr const char* ReplyPath(ZOP::RankKind kind) {
  switch (kind) {
    case ZOP::RankKind::kWins: return "/root/c_wins_rank";
    case ZOP::RankKind::kScore: return "/root/c_score_rank";
    case ZOP::RankKind::kScoreUM: return "/root/c_score_um_rank";
  }
  return "";
}

}  // namespace

template <ZOP::RankKind Kind>
std::unique_ptr<typename CKindRankController<Kind>::Row> CKindRankController<Kind>::ParseRecord(ZOP::Xml::Node node) {
  ZOP::Xml::CXml* xml = GetXml();
  // Null stands for no XML document or no memory, not for poor content: a row whose fields are all
  // missing is still returned with its reset values.
  if (xml == nullptr) return nullptr;
  std::unique_ptr<Row> row = Row::Create();
  if (!row) return nullptr;
  // A missing child or attribute leaves its field at the reset value.
  static constexpr Field<Row> kFields[] = {
      {"rank", [](Row& r, const char* t) { r.SetRank(TextToUInt(t)); }},
      {"rank2", [](Row& r, const char* t) { r.SetRank2(TextToUInt(t)); }},
      {"card_id", [](Row& r, const char* t) { r.SetCardId(t); }},
      {"player_name", [](Row& r, const char* t) { r.SetPlayerName(t); }},
      {"pcol1", [](Row& r, const char* t) { r.SetPcol1(TextToUInt(t)); }},
      {"pcol2", [](Row& r, const char* t) { r.SetPcol2(TextToUInt(t)); }},
      {"pcol3", [](Row& r, const char* t) { r.SetPcol3(TextToUInt(t)); }},
      {"score_i1", [](Row& r, const char* t) { r.SetScoreI1(TextToInt(t)); }},
      {"score_ui1", [](Row& r, const char* t) { r.SetScoreUi1(TextToUInt(t)); }},
      {"score_ui2", [](Row& r, const char* t) { r.SetScoreUi2(TextToUInt(t)); }},
      {"score_ui3", [](Row& r, const char* t) { r.SetScoreUi3(TextToUInt(t)); }},
      {"score_ui4", [](Row& r, const char* t) { r.SetScoreUi4(TextToUInt(t)); }},
      {"score_ui5", [](Row& r, const char* t) { r.SetScoreUi5(TextToUInt(t)); }},
      {"score_ui6", [](Row& r, const char* t) { r.SetScoreUi6(TextToUInt(t)); }},
      {"score_bi1",
       [](Row& r, const char* t) {
         // Splits one 64-bit number into its low word, then its high word: 4294967298 is 2^32 + 2
         // and gives 2 and 1. The unsigned type keeps every bit of a negative value, so -1 gives
         // 4294967295 twice.
         const auto bits = static_cast<uint64_t>(TextToInt64(t));
         r.SetScoreBi1(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
       }},
      {"last_play_tenpo_id", [](Row& r, const char* t) { r.SetLastPlayTenpoId(TextToInt(t)); }},
      {"tenpo_name", [](Row& r, const char* t) { r.SetTenpoName(t); }},
      {"pref_id", [](Row& r, const char* t) { r.SetPrefId(TextToInt(t)); }},
      {"pref", [](Row& r, const char* t) { r.SetPref(t); }},
      {"area_id", [](Row& r, const char* t) { r.SetAreaId(TextToInt(t)); }},
      {"area", [](Row& r, const char* t) { r.SetArea(t); }},
  };
  // The id is an attribute of the element itself, while the table names its children, so it is
  // read apart from them.
  if (const auto id = xml->GetAttributeText("id", node)) row->SetId(TextToInt(id->c_str()));
  ReadFields(*row, node, kFields);
  return row;
}

template <ZOP::RankKind Kind>
std::unique_ptr<typename CKindRankController<Kind>::List> CKindRankController<Kind>::ParseRecords(ZOP::Xml::Node node) {
  if (GetXml() == nullptr) return nullptr;
  std::unique_ptr<List> list = List::Create();
  if (!list) return nullptr;
  for (ZOP::Xml::Node record : GetXml()->GetElementsByTagName("record", node)) {
    // Tested before ParseRecord runs, so no row is built once the list is full.
    if (list->GetCount() >= List::kCapacity) break;  // the rest would be deleted
    list->Add(ParseRecord(record));
  }
  return list;
}

template <ZOP::RankKind Kind>
ZOP::ParsedReply<typename CKindRankController<Kind>::List> CKindRankController<Kind>::ParseReply(const char* replyText) {
  ZOP::ParsedReply<List> reply;
  bool found = false;
  const std::optional<ZOP::Xml::Node> node = SelectReply(replyText, ReplyPath(Kind), &found);
  if (node) reply.model = ParseRecords(*node);
  // The pointer is tested, not the row count, so an empty list is usable. Records are parsed even
  // when found is false, so a model alone does not mean a good reply.
  reply.usable = found && reply.model;
  return reply;
}

// The template's members are defined in this source file, so other files can link just to the
// kinds instantiated here. These lines must follow the definitions, since they cover the members
// defined so far. A new kind needs a line here and a path in ReplyPath.
template class CKindRankController<ZOP::RankKind::kWins>;
template class CKindRankController<ZOP::RankKind::kScore>;
template class CKindRankController<ZOP::RankKind::kScoreUM>;

}  // namespace ScoreRankController
