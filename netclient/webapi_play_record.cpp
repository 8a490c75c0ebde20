// Play records, their requests and replies.
#include "netclient/webapi_play_record.h"

#include <algorithm>

#include "netclient/webapi_convert.h"

namespace PlayRecordController {

// Turns play records into request text and reply text back into records. UpdateRequest passes a
// borrowed record to BuildRecordData, which fills an XML node for ToText. ParseReply and
// ParseReplyList look up the same element: the first reads it as one record, the second reads the
// `record` elements below it, both through ParseRecord. Each reply pairs a model with a usable
// flag, and a model can be present while the flag is false, so callers need both.
std::unique_ptr<CPlayRecordController> CPlayRecordController::Create(const char* cardId, ZOP::Info::CInfo* info) {
  return ZOP::MakeNothrow<CPlayRecordController>(cardId, info);
}

CPlayRecordController::CPlayRecordController(const char* cardId, ZOP::Info::CInfo* info) {
  SetCardId(cardId);
  SetInfo(info);
}

void CPlayRecordController::Reset() {
  // Drops the borrowed pointer without deleting the record, which stays the caller's.
  record_ = nullptr;
  recordNo_ = 0;
}

std::optional<std::string> CPlayRecordController::SelectRequest(uint32_t recordNo) {
  recordNo_ = recordNo;
  return ToText(BuildRecordNoData(recordNo));
}

std::optional<std::string> CPlayRecordController::UpdateRequest(PlayRecord::CPlayRecord* record) {
  record_ = record;
  // The pointer is stored before this test, so a null argument also replaces the record of an
  // earlier call.
  if (record == nullptr) return std::nullopt;
  return ToText(BuildRecordData(record));
}

ZOP::Xml::Node CPlayRecordController::BuildRecordNoData(uint32_t recordNo) {
  const ZOP::Xml::Node data = BuildData();
  if (data) AddText("record_no", UIntToText(recordNo), data);
  return data;
}

ZOP::Xml::Node CPlayRecordController::BuildRecordData(const PlayRecord::CPlayRecord* record) {
  // A null record and a failed BuildData both give an empty node, so one test covers them before
  // the record is dereferenced.
  const ZOP::Xml::Node data = record != nullptr ? BuildData() : ZOP::Xml::Node();
  if (!data) return data;
  // The size is a field of its own: never read past the log, whatever it says.
  std::string log;
  const uint32_t size = std::min<uint32_t>(record->play_log_size, PlayRecord::CPlayRecord::kMaxPlayLog);
  // The count sent is one more than the text length: 3 log bytes become 4 characters and a count
  // of 5. A full log of 16,384 bytes becomes 21,848 characters and a count of 21,849, which still
  // fits the 16 bits that ParseRecord keeps.
  const uint32_t count = Base64Encode(record->play_log, size, &log);
  AddText("play_time", record->play_time, data);
  AddText("card_id_1p", record->card_id_1p, data);
  AddText("pcol1_1p", UIntToText(record->pcol1_1p), data);
  AddText("pcol2_1p", UIntToText(record->pcol2_1p), data);
  AddText("pcol3_1p", UIntToText(record->pcol3_1p), data);
  AddText("card_id_2p", record->card_id_2p, data);
  AddText("pcol1_2p", UIntToText(record->pcol1_2p), data);
  AddText("pcol2_2p", UIntToText(record->pcol2_2p), data);
  AddText("pcol3_2p", UIntToText(record->pcol3_2p), data);
  AddText("attribute1", UIntToText(record->attribute1), data);
  AddText("attribute2", UIntToText(record->attribute2), data);
  AddText("score_i1_1p", IntToText(record->score_i1_1p), data);
  AddText("score_i1_2p", IntToText(record->score_i1_2p), data);
  AddText("result", IntToText(record->result), data);
  AddText("play_detail", record->play_detail, data);
  AddText("play_log", log, data);
  AddText("play_log_size", UIntToText(count), data);
  return data;
}

ZOP::ParsedReply<PlayRecord::CPlayRecord> CPlayRecordController::ParseRecord(ZOP::Xml::Node node) {
  ZOP::ParsedReply<PlayRecord::CPlayRecord> parsed;
  if (GetXml() == nullptr) return parsed;
  parsed.model = PlayRecord::CPlayRecord::Create();
  if (!parsed.model) return parsed;
  PlayRecord::CPlayRecord& record = *parsed.model;
  ReadText(record.play_time, "play_time", node);
  ReadText(record.card_id_1p, "card_id_1p", node);
  ReadUInt(record.pcol1_1p, "pcol1_1p", node);
  ReadUInt(record.pcol2_1p, "pcol2_1p", node);
  ReadUInt(record.pcol3_1p, "pcol3_1p", node);
  ReadText(record.card_id_2p, "card_id_2p", node);
  ReadUInt(record.pcol1_2p, "pcol1_2p", node);
  ReadUInt(record.pcol2_2p, "pcol2_2p", node);
  ReadUInt(record.pcol3_2p, "pcol3_2p", node);
  ReadUInt(record.attribute1, "attribute1", node);
  ReadUInt(record.attribute2, "attribute2", node);
  ReadInt(record.score_i1_1p, "score_i1_1p", node);
  ReadInt(record.score_i1_2p, "score_i1_2p", node);
  ReadInt(record.result, "result", node);
  ReadText(record.play_detail, "play_detail", node);
  ReadUInt(record.record_no, "record_no", node);

  bool logUsable = true;
  // A missing play_log is no error: logUsable stays true and the record keeps its reset log with
  // size 0.
  if (const std::optional<std::string> text = ChildText("play_log", node)) {
    const std::optional<std::string> size = ChildText("play_log_size", node);
    const auto length = static_cast<uint16_t>(TextToInt(size ? size->c_str() : nullptr));
    const std::optional<std::vector<uint8_t>> log = Base64Decode(text->c_str(), length);
    // This size test has to come before the memcpy: 16,384 bytes fill all of play_log but its last
    // byte, which stays 0. An empty log is usable too, but skips the copy.
    logUsable = log && log->size() <= PlayRecord::CPlayRecord::kMaxPlayLog;
    if (logUsable && !log->empty()) {
      std::memcpy(record.play_log, log->data(), log->size());
      record.play_log_size = static_cast<uint16_t>(log->size());
    }
  }
  parsed.usable = node && logUsable;
  return parsed;
}

ZOP::ParsedReply<PlayRecords::CPlayRecords> CPlayRecordController::ParseRecords(ZOP::Xml::Node node) {
  ZOP::ParsedReply<PlayRecords::CPlayRecords> parsed;
  if (GetXml() == nullptr) return parsed;
  parsed.model = PlayRecords::CPlayRecords::Create();
  if (!parsed.model) return parsed;
  // Starts from the node alone, so a node without `record` elements gives an empty but usable
  // list.
  parsed.usable = static_cast<bool>(node);
  for (ZOP::Xml::Node element : GetXml()->GetElementsByTagName("record", node)) {
    if (parsed.model->GetCount() >= PlayRecords::CPlayRecords::kCapacity) break;  // the rest would be deleted
    ZOP::ParsedReply<PlayRecord::CPlayRecord> record = ParseRecord(element);
    // One unusable record makes the whole list unusable, yet the loop goes on and still adds it,
    // so the list keeps the order of the elements.
    parsed.usable = parsed.usable && record.usable;
    parsed.model->Add(std::move(record.model));
  }
  return parsed;
}

ZOP::ParsedReply<PlayRecord::CPlayRecord> CPlayRecordController::ParseReply(const char* replyText) {
  bool found = false;
  const std::optional<ZOP::Xml::Node> node = SelectReply(replyText, "/root/play_record", &found);
  if (!node) return {};
  ZOP::ParsedReply<PlayRecord::CPlayRecord> reply = ParseRecord(*node);
  // The found flag can lower the result but not raise it: a record that ParseRecord rejected stays
  // unusable.
  reply.usable = reply.usable && found;
  return reply;
}

ZOP::ParsedReply<PlayRecords::CPlayRecords> CPlayRecordController::ParseReplyList(const char* replyText) {
  bool found = false;
  const std::optional<ZOP::Xml::Node> node = SelectReply(replyText, "/root/play_record", &found);
  if (!node) return {};
  ZOP::ParsedReply<PlayRecords::CPlayRecords> reply = ParseRecords(*node);
  reply.usable = reply.usable && found;
  return reply;
}

}  // namespace PlayRecordController
