// The card data block, its requests and its reply.
#include "netclient/webapi_card_data.h"

#include <algorithm>

#include "netclient/webapi_convert.h"

namespace CardBData {

// Holds a card's binary block in a fixed buffer and carries it through XML as Base64. SetBData
// wipes the old block first, so a failed call leaves it empty, and it cuts oversized input while
// still returning 0: a size of 20000 keeps 16384 bytes. UpdateRequest encodes the block through
// BuildPutData, and ParseReply finds the reply element and leaves the decoding to ParseRecord.
int CCardBData::SetBData(const void* data, uint16_t size) {
  std::memset(bdata_, 0, sizeof bdata_);
  bdata_size_ = 0;
  if (size > 0 && data == nullptr) return 1;
  const uint16_t kept = std::min<uint16_t>(size, kMaxBData);
  if (kept > 0) std::memcpy(bdata_, data, kept);
  bdata_size_ = kept;
  return 0;
}

}  // namespace CardBData

namespace CardBDataController {

std::unique_ptr<CCardBDataController> CCardBDataController::Create(const char* cardId, ZOP::Info::CInfo* info) {
  return ZOP::MakeNothrow<CCardBDataController>(cardId, info);
}

CCardBDataController::CCardBDataController(const char* cardId, ZOP::Info::CInfo* info) {
  SetCardId(cardId);
  SetInfo(info);
}

std::optional<std::string> CCardBDataController::UpdateRequest(CardBData::CCardBData* model) {
  model_ = model;
  if (model == nullptr) return std::nullopt;
  return ToText(BuildPutData(model));
}

ZOP::Xml::Node CCardBDataController::BuildPutData(const CardBData::CCardBData* model) {
  const ZOP::Xml::Node data = model != nullptr ? BuildData() : ZOP::Xml::Node();
  if (!data) return data;
  std::string block;
  // The count sent is the encoder's return value, not block.size(): a 516-byte block gives 688
  // characters and a count of 689.
  const uint32_t count = Base64Encode(model->GetBData(), model->GetBDataSize(), &block);
  AddText("card_id", model->GetCardId(), data);
  AddText("bdata", block, data);
  AddText("bdata_size", UIntToText(count), data);
  return data;
}

ZOP::ParsedReply<CardBData::CCardBData> CCardBDataController::ParseRecord(ZOP::Xml::Node node) {
  ZOP::ParsedReply<CardBData::CCardBData> record;
  if (GetXml() == nullptr) return record;
  const std::optional<std::string> cardId = ChildText("card_id", node);
  const std::optional<std::string> text = ChildText("bdata", node);
  const std::optional<std::string> size = ChildText("bdata_size", node);
  record.model = CardBData::CCardBData::Create();
  if (!record.model) return record;
  if (cardId) record.model->SetCardId(cardId->c_str());

  bool blockUsable = true;
  if (text) {
    // Sixteen bits are enough for a full block: 16384 bytes encode to 21848 characters, 21849 with
    // the extra one.
    const auto length = static_cast<uint16_t>(TextToInt(size ? size->c_str() : nullptr));
    const std::optional<std::vector<uint8_t>> block = Base64Decode(text->c_str(), length);
    // Checked before the size is narrowed to 16 bits and before SetBData, which would cut a longer
    // block without reporting it.
    blockUsable = block && block->size() <= CardBData::CCardBData::kMaxBData;
    if (blockUsable) record.model->SetBData(block->data(), static_cast<uint16_t>(block->size()));
  }
  record.usable = node && blockUsable;
  return record;
}

ZOP::ParsedReply<CardBData::CCardBData> CCardBDataController::ParseReply(const char* replyText) {
  bool found = false;
  const std::optional<ZOP::Xml::Node> node = SelectReply(replyText, "/root/card_bdata", &found);
  if (!node) return {};
  ZOP::ParsedReply<CardBData::CCardBData> reply = ParseRecord(*node);
  // Both conditions must hold, but the parsed model is handed back even when the reply is not
  // usable.
  reply.usable = reply.usable && found;
  return reply;
}

}  // namespace CardBDataController
