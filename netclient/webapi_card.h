// The card record: the card model and the controller that builds its get, register and
// update requests and reads the card reply ("/root/card"), which answers all three.
#pragma once

#include "netclient/webapi_model.h"

namespace Card {

class CCard : public AppModel::CAppModel {
 public:
  // A new, reset model; none when memory is short.
  static std::unique_ptr<CCard> Create() { return ZOP::MakeNothrow<CCard>(); }

  void Reset() override;
  // Both act on card_id.
  void SetCardId(const char* text) override { ZOP::CopyText(card_id, text); }
  const char* GetCardId() const override { return card_id; }
  // Clears player_name and copies at most 32 bytes.
  void SetPlayerName(const char* text) { ZOP::CopyText(player_name, text); }
  const char* GetPlayerName() const { return player_name; }

  char card_id[kCardIdSize] = {};  // from replies only; requests carry it in `info`
  char player_name[33] = {};
  int32_t score_i1 = 0;
  char achieve_status[1025] = {};
  uint32_t fcol1 = 0;
  uint32_t fcol2 = 0;
  uint32_t fcol3 = 0;
};

}  // namespace Card

namespace CardController {

class CCardController : public AppController::CAppController {
 public:
  static std::unique_ptr<CCardController> Create(const char* cardId, ZOP::Info::CInfo* info);
  CCardController(const char* cardId, ZOP::Info::CInfo* info);

  // Forgets the card of the last request.
  void Reset() override { card_ = nullptr; }

  // The register request: `data` with `player_name`. The card is borrowed; no text
  // without one.
  std::optional<std::string> RegisterRequest(Card::CCard* card);
  // The update request: `data` with player_name, score_i1, achieve_status, fcol1 to fcol3.
  std::optional<std::string> UpdateRequest(Card::CCard* card);
  ZOP::Xml::Node BuildRegisterData(const Card::CCard* card);
  ZOP::Xml::Node BuildCardData(const Card::CCard* card);

  ZOP::ParsedReply<Card::CCard> ParseReply(const char* replyText);

 private:
  Card::CCard* card_ = nullptr;
};

}  // namespace CardController
