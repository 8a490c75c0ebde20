// The web-API session of a card: the session model and the controller that builds the
// session start and end requests (the same text; the request manager tells them apart
// by command number) and reads the session reply ("/root/session").
#pragma once

#include "netclient/webapi_model.h"

namespace ZOP::Session {

class CSession : public Model::CModel {
 public:
  // A new, reset model; none when memory is short.
  static std::unique_ptr<CSession> Create() { return MakeNothrow<CSession>(); }

  void Reset() override;
  // The card id setter stays CModel's (it writes the inherited text); the getter reads card_id.
  const char* GetCardId() const override { return card_id; }
  // Card id, MAC address and session id all set and expires not 0; player_id aside.
  bool IsValid() const;

  char card_id[kCardIdSize] = {};
  char mac_addr[65] = {};
  char session_id[33] = {};
  uint32_t expires = 0;
  uint32_t player_id = 0;
};

}  // namespace ZOP::Session

namespace SessionController {

class CSessionController : public AppController::CAppController {
 public:
  // A new controller with the card id and the borrowed context; none when memory is short.
  static std::unique_ptr<CSessionController> Create(const char* cardId, ZOP::Info::CInfo* info);
  CSessionController(const char* cardId, ZOP::Info::CInfo* info);

  // `data` with the single child `player_id`.
  ZOP::Xml::Node BuildPlayerData(uint32_t playerId);
  std::optional<std::string> BuildRequest(uint32_t playerId) { return ToText(BuildPlayerData(playerId)); }
  // As CController::ParseSession, and player_id too.
  ZOP::ParsedReply<ZOP::Session::CSession> ParseSession(const char* replyText) override;
};

}  // namespace SessionController
