// The card model, its requests and its reply.
#include "netclient/webapi_card.h"

#include "netclient/webapi_convert.h"

namespace Card {

// Turns a CCard into request XML and a card reply into a new CCard. The two request methods
// remember the caller's card, have a builder add text children to the node from BuildData, and
// turn that node into text; ParseReply goes the other way and fills the model that comes with
// BeginReply's node.
void CCard::Reset() { ZOP::Model::ResetOwnFields(*this); }

}  // namespace Card

namespace CardController {

std::unique_ptr<CCardController> CCardController::Create(const char* cardId, ZOP::Info::CInfo* info) {
  return ZOP::MakeNothrow<CCardController>(cardId, info);
}

CCardController::CCardController(const char* cardId, ZOP::Info::CInfo* info) {
  SetCardId(cardId);
  SetInfo(info);
}

std::optional<std::string> CCardController::RegisterRequest(Card::CCard* card) {
  // Stored before the null test, so a request without a card also forgets the previous one.
  card_ = card;
  if (card == nullptr) return std::nullopt;
  return ToText(BuildRegisterData(card));
}

std::optional<std::string> CCardController::UpdateRequest(Card::CCard* card) {
  card_ = card;
  if (card == nullptr) return std::nullopt;
  return ToText(BuildCardData(card));
}

ZOP::Xml::Node CCardController::BuildRegisterData(const Card::CCard* card) {
  // A null card gives an empty node, and the node test below then keeps the card from being
  // dereferenced.
  const ZOP::Xml::Node data = card != nullptr ? BuildData() : ZOP::Xml::Node();
  if (data) AddText("player_name", card->player_name, data);
  return data;
}

ZOP::Xml::Node CCardController::BuildCardData(const Card::CCard* card) {
  const ZOP::Xml::Node data = card != nullptr ? BuildData() : ZOP::Xml::Node();
  if (!data) return data;
  AddText("player_name", card->player_name, data);
  AddText("score_i1", IntToText(card->score_i1), data);
  AddText("achieve_status", card->achieve_status, data);
  AddText("fcol1", UIntToText(card->fcol1), data);
  AddText("fcol2", UIntToText(card->fcol2), data);
  AddText("fcol3", UIntToText(card->fcol3), data);
  return data;
}

ZOP::ParsedReply<Card::CCard> CCardController::ParseReply(const char* replyText) {
  ZOP::ParsedReply<Card::CCard> reply;
  const std::optional<ZOP::Xml::Node> node = BeginReply(replyText, "/root/card", &reply);
  // The model is dereferenced next without a test, so a node from BeginReply has to mean that the
  // model exists.
  if (!node) return reply;
  Card::CCard& card = *reply.model;
  ReadText(card.card_id, "card_id", *node);
  ReadText(card.player_name, "player_name", *node);
  ReadInt(card.score_i1, "score_i1", *node);
  ReadText(card.achieve_status, "achieve_status", *node);
  ReadUInt(card.fcol1, "fcol1", *node);
  ReadUInt(card.fcol2, "fcol2", *node);
  ReadUInt(card.fcol3, "fcol3", *node);
  return reply;
}

}  // namespace CardController
