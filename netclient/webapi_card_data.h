// A card's binary data block (up to 16,384 bytes; the game keeps its 516-byte player
// block in it): the model and the controller that builds the get and update requests
// and reads the card data reply ("/root/card_bdata"). The block travels as Base64.
#pragma once

#include "netclient/webapi_model.h"

namespace CardBData {

class CCardBData : public AppModel::CAppModel {
 public:
  static constexpr uint32_t kMaxBData = 16384;

  // A new, reset model; none when memory is short.
  static std::unique_ptr<CCardBData> Create() { return ZOP::MakeNothrow<CCardBData>(); }

  // card_id and the whole block zero, size 0.
  void Reset() override { ZOP::Model::ResetOwnFields(*this); }
  // Both act on card_id (at most 16 characters).
  void SetCardId(const char* text) override { ZOP::CopyText(card_id_, text); }
  const char* GetCardId() const override { return card_id_; }
  const uint8_t* GetBData() const { return bdata_; }
  uint16_t GetBDataSize() const { return bdata_size_; }
  // Clears the block, then copies `size` bytes (at most 16,384). 0 on success; with no
  // data and a size above 0 nothing is copied and the result is 1.
  int SetBData(const void* data, uint16_t size);

 private:
  char card_id_[kCardIdSize] = {};
  uint8_t bdata_[kMaxBData + 1] = {};  // the last byte stays 0
  uint16_t bdata_size_ = 0;
};

}  // namespace CardBData

namespace CardBDataController {

class CCardBDataController : public AppController::CAppController {
 public:
  static std::unique_ptr<CCardBDataController> Create(const char* cardId, ZOP::Info::CInfo* info);
  CCardBDataController(const char* cardId, ZOP::Info::CInfo* info);

  // Forgets the model of the last update request.
  void Reset() override { model_ = nullptr; }

  // The update request of a model (borrowed): `data` with card_id, the block as `bdata`
  // and `bdata_size`, the Base64 length plus one; no text without a model.
  std::optional<std::string> UpdateRequest(CardBData::CCardBData* model);
  ZOP::Xml::Node BuildPutData(const CardBData::CCardBData* model);

  // The model of one element. Reading the block, `bdata_size` (cut to 16 bits, 0 for
  // none) is how many characters of `bdata` to decode, the text's end bounding it. The
  // record is usable when the node is there and its block, when it has one, is valid
  // Base64 of at most 16,384 bytes; otherwise the model holds no block (a longer one is
  // not cut to fit), and the rest as read.
  ZOP::ParsedReply<CardBData::CCardBData> ParseRecord(ZOP::Xml::Node node);
  ZOP::ParsedReply<CardBData::CCardBData> ParseReply(const char* replyText);

 private:
  CardBData::CCardBData* model_ = nullptr;
};

}  // namespace CardBDataController
