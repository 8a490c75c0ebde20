// Play records: one played game as the card server keeps it (the two sides' cards,
// columns and scores, the result, a detail text and a binary play log), the list of at
// most ten, the controller that builds the select-by-number, select-all and update
// requests and reads their replies ("/root/play_record"), and the guild model that the
// request manager holds beside them. The play log travels as Base64.
#pragma once

#include "netclient/webapi_model.h"

namespace PlayRecord {

class CPlayRecord : public AppModel::CAppModel {
 public:
  static constexpr uint32_t kMaxPlayLog = 16384;

  // A new, reset record; none when memory is short.
  static std::unique_ptr<CPlayRecord> Create() { return ZOP::MakeNothrow<CPlayRecord>(); }
  // Every own field zero. The card id stays CModel's, which no request sends.
  void Reset() override { ZOP::Model::ResetOwnFields(*this); }

  char play_time[20] = {};
  char card_id_1p[kCardIdSize] = {};
  uint32_t pcol1_1p = 0;
  uint32_t pcol2_1p = 0;
  uint32_t pcol3_1p = 0;
  char card_id_2p[kCardIdSize] = {};
  uint32_t pcol1_2p = 0;
  uint32_t pcol2_2p = 0;
  uint32_t pcol3_2p = 0;
  uint32_t attribute1 = 0;
  uint32_t attribute2 = 0;
  int32_t score_i1_1p = 0;
  int32_t score_i1_2p = 0;
  int32_t result = 0;
  char play_detail[33] = {};
  uint8_t play_log[kMaxPlayLog + 1] = {};  // the last byte stays 0
  uint16_t play_log_size = 0;
  uint32_t record_no = 0;  // the server's number: read from replies, never sent
};

}  // namespace PlayRecord

namespace PlayRecords {
// At most ten records, which the list owns.
using CPlayRecords = ZOP::OwningList<PlayRecord::CPlayRecord, 10>;
}  // namespace PlayRecords

namespace Guild {

// Held and reset by the request manager; no request fills, sends or reads it.
class CGuild : public AppModel::CAppModel {
 public:
  static std::unique_ptr<CGuild> Create() { return ZOP::MakeNothrow<CGuild>(); }
  void Reset() override { ZOP::Model::ResetOwnFields(*this); }

  int32_t number = 0;
  char name[21] = {};
  char card_id[kCardIdSize] = {};
  int32_t rank = 0;
  int32_t values[16] = {};
  char notes[3][201] = {};
};

}  // namespace Guild

namespace PlayRecordController {

class CPlayRecordController : public AppController::CAppController {
 public:
  static std::unique_ptr<CPlayRecordController> Create(const char* cardId, ZOP::Info::CInfo* info);
  CPlayRecordController(const char* cardId, ZOP::Info::CInfo* info);

  // Forgets the record and the number of the last requests.
  void Reset() override;

  using CAppController::SelectRequest;
  // The select request of one record: `data` with `record_no`.
  std::optional<std::string> SelectRequest(uint32_t recordNo);
  // The update request of a record (borrowed): every field but record_no, the log as
  // Base64 in `play_log` and its length plus one in `play_log_size`; no text without one.
  std::optional<std::string> UpdateRequest(PlayRecord::CPlayRecord* record);
  ZOP::Xml::Node BuildRecordNoData(uint32_t recordNo);
  ZOP::Xml::Node BuildRecordData(const PlayRecord::CPlayRecord* record);

  // One record from an element: `play_log_size` (cut to 16 bits, 0 for none) is how
  // many characters of `play_log` to decode, the text's end bounding it. Usable when
  // the node is there and its log, when it has one, is valid Base64 of at most 16,384
  // bytes; otherwise the record holds no log (a longer one is not cut to fit).
  ZOP::ParsedReply<PlayRecord::CPlayRecord> ParseRecord(ZOP::Xml::Node node);
  // Every `record` element below the node in document order, the first ten kept;
  // usable when every record is.
  ZOP::ParsedReply<PlayRecords::CPlayRecords> ParseRecords(ZOP::Xml::Node node);
  ZOP::ParsedReply<PlayRecord::CPlayRecord> ParseReply(const char* replyText);
  ZOP::ParsedReply<PlayRecords::CPlayRecords> ParseReplyList(const char* replyText);

 private:
  PlayRecord::CPlayRecord* record_ = nullptr;
  uint32_t recordNo_ = 0;
};

}  // namespace PlayRecordController
