// The session model, its request and its reply, which every controller can read.
#include "netclient/webapi_session.h"

#include "netclient/webapi_convert.h"

namespace ZOP::Session {

void CSession::Reset() { Model::ResetOwnFields(*this); }

// Tests the model's own card_id, not the inherited text that SetCardId writes, so a model given
// its card id only through that setter still fails. ParseSessionReply does not call this.
bool CSession::IsValid() const {
  return card_id[0] != '\0' && mac_addr[0] != '\0' && session_id[0] != '\0' && expires != 0;
}

}  // namespace ZOP::Session

namespace ZOP::Controller {

ParsedReply<Session::CSession> CController::ParseSession(const char* replyText) {
  return ParseSessionReply(replyText, false);
}

// Shared by both ParseSession methods; withPlayerId is their only difference.
ParsedReply<Session::CSession> CController::ParseSessionReply(const char* replyText, bool withPlayerId) {
  ParsedReply<Session::CSession> reply;
  const std::optional<Xml::Node> node = BeginReply(replyText, "/root/session", &reply);
  // Without a node the reply goes back as BeginReply left it; the dereference below relies on a
  // node meaning that reply.model is set.
  if (!node) return reply;
  Session::CSession& session = *reply.model;
  ReadText(session.card_id, "card_id", *node);
  ReadText(session.mac_addr, "mac_addr", *node);
  ReadText(session.session_id, "session_id", *node);
  ReadUInt(session.expires, "expires", *node);
  // When not asked for, player_id is left unread.
  if (withPlayerId) ReadUInt(session.player_id, "player_id", *node);
  return reply;
}

}  // namespace ZOP::Controller

namespace SessionController {

std::unique_ptr<CSessionController> CSessionController::Create(const char* cardId, ZOP::Info::CInfo* info) {
  return ZOP::MakeNothrow<CSessionController>(cardId, info);
}

CSessionController::CSessionController(const char* cardId, ZOP::Info::CInfo* info) {
  SetCardId(cardId);
  // The context is borrowed, so it must outlive its use here.
  SetInfo(info);
}

ZOP::Xml::Node CSessionController::BuildPlayerData(uint32_t playerId) {
  const ZOP::Xml::Node data = BuildData();
  // Skipped when BuildData gives no node, and the empty node is returned; otherwise playerId 42
  // becomes a player_id child holding 42.
  if (data) AddText("player_id", UIntToText(playerId), data);
  return data;
}

// Being an override, this also reads player_id when called through a base controller.
ZOP::ParsedReply<ZOP::Session::CSession> CSessionController::ParseSession(const char* replyText) {
  return ParseSessionReply(replyText, true);
}

}  // namespace SessionController
