// What each game-to-service command carries, in one table. The client (its LayoutOf,
// netclient/client/brimo_client.cpp) reads it for the length of a message it builds;
// the service (CheckCommandPayload, service/src/command_frame.cpp) reads it to check a
// message it receives. A new or changed command is one row here, and the two programs
// cannot disagree about it. Constant data and pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"

// A command's payload: none, or `fixed` bytes followed (when sizeOffset is not kNoSize)
// by as many bytes as the 32-bit field at sizeOffset says; `sound` decodes it whole.
struct PayloadRule {
  static constexpr uint32_t kNoSize = UINT32_MAX;
  bool payload = false;  // false: no payload (the client sends none, the service takes none)
  uint32_t fixed = 0;
  uint32_t sizeOffset = kNoSize;
  bool (*sound)(std::span<const uint8_t> payload) = nullptr;
};

namespace command_payloads {

template <typename Payload>
bool Decodes(std::span<const uint8_t> payload) {
  Payload decoded;
  return Payload::Decode(payload, &decoded);
}

inline bool Empty(std::span<const uint8_t> payload) { return payload.empty(); }

inline constexpr PayloadRule kNone{false, 0, PayloadRule::kNoSize, Empty};

// A record of P::kSize bytes.
template <typename Payload>
constexpr PayloadRule Fixed() {
  return {true, Payload::kSize, PayloadRule::kNoSize, Decodes<Payload>};
}

// A record whose last part, from `fixed` on, is as long as the field at sizeOffset says.
template <typename Payload>
constexpr PayloadRule Sized(uint32_t fixed, uint32_t sizeOffset) {
  return {true, fixed, sizeOffset, Decodes<Payload>};
}

}  // namespace command_payloads

struct CommandPayload {
  uint32_t command;
  PayloadRule rule;
};

// Every LCOMMAND code the game sends, with its payload.
inline constexpr CommandPayload kCommandPayloads[] = {
    {LCOMMAND_CLIENT_START, command_payloads::Fixed<ClientStartPayload>()},
    {LCOMMAND_CONNECT_REQUEST, command_payloads::kNone},
    {LCOMMAND_DISCONNECT_REQUEST, command_payloads::kNone},
    {LCOMMAND_GAME_START_REQUEST,
     command_payloads::Sized<GameStatusPayload>(GameStatusPayload::kTextOffset, GameStatusPayload::kTextSizeOffset)},
    {LCOMMAND_GAME_END_REQUEST,
     command_payloads::Sized<GameStatusPayload>(GameStatusPayload::kTextOffset, GameStatusPayload::kTextSizeOffset)},
    {LCOMMAND_GAME_END_CONTINUE,
     command_payloads::Sized<GameStatusPayload>(GameStatusPayload::kTextOffset, GameStatusPayload::kTextSizeOffset)},
    {LCOMMAND_EVENT_DOWNLOAD_REQUEST, command_payloads::kNone},
    {LCOMMAND_EVENT_REQUEST_REQUEST, command_payloads::kNone},
    {LCOMMAND_CARD_SELECT_REQUEST,
     command_payloads::Sized<CardSelectPayload>(CardSelectPayload::kTextOffset, CardSelectPayload::kTextSizeOffset)},
    {LCOMMAND_CARD_INSERT_REQUEST,
     command_payloads::Sized<CardDataPayload>(CardDataPayload::kDataOffset, CardDataPayload::kDataSizeOffset)},
    {LCOMMAND_CARD_UPDATE_REQUEST,
     command_payloads::Sized<CardDataPayload>(CardDataPayload::kDataOffset, CardDataPayload::kDataSizeOffset)},
    {LCOMMAND_CARD_BUYS_ITEM_REQUEST,
     command_payloads::Sized<CardDataPayload>(CardDataPayload::kDataOffset, CardDataPayload::kDataSizeOffset)},
    {LCOMMAND_CARD_TAKEOVER_REQUEST, command_payloads::Fixed<CardTakeoverPayload>()},
    {LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST, command_payloads::Fixed<CardTakeoverPayload>()},
    {LCOMMAND_CARD_DECREASE_REQUEST, command_payloads::Fixed<CardValuePayload>()},
    {LCOMMAND_CARD_REISSUE_TEST_REQUEST, command_payloads::Fixed<CardValuePayload>()},
    {LCOMMAND_CARD_REISSUE_REQUEST, command_payloads::Fixed<CardValuePayload>()},
    {LCOMMAND_CARD_PLAYED_LIST_REQUEST, command_payloads::Fixed<CardPlayedListPayload>()},
    {LCOMMAND_RANKING_DATA_REQUEST,
     command_payloads::Sized<RankingDataPayload>(RankingDataPayload::kTextOffset, RankingDataPayload::kTextSizeOffset)},
    {LCOMMAND_LOCALNW_INFO_REQUEST, command_payloads::kNone},
    {LCOMMAND_GLOBALADDR_REQUEST, command_payloads::kNone},
    {LCOMMAND_ECHO_REQUEST, command_payloads::Fixed<EchoPayload>()},
    {LCOMMAND_ADAPTER_INFO_REQUEST, command_payloads::kNone},
    {LCOMMAND_SERVICE_VERSION_REQUEST, command_payloads::kNone},
    {LCOMMAND_DHCP_RENEW_REQUEST, command_payloads::kNone},
    {LCOMMAND_HTTPACCESS_GET_REQUEST, command_payloads::Fixed<HttpAccessBlock>()},
    {LCOMMAND_HTTPACCESS_POST_REQUEST,
     command_payloads::Sized<HttpPostPayload>(HttpPostPayload::kBodyOffset, HttpPostPayload::kBodySizeOffset)},
    {LCOMMAND_UPLOAD_CONFIG_REQUEST, command_payloads::Sized<UploadConfigPayload>(
                                         UploadConfigPayload::kDataOffset, UploadConfigPayload::kDataSizeOffset)},
    {LCOMMAND_INCOME_START_REQUEST,
     command_payloads::Sized<IncomePayload>(IncomePayload::kTextOffset, IncomePayload::kTextSizeOffset)},
    {LCOMMAND_INCOME_END_REQUEST,
     command_payloads::Sized<IncomePayload>(IncomePayload::kTextOffset, IncomePayload::kTextSizeOffset)},
    {LCOMMAND_INCOME_CONTINUE_REQUEST,
     command_payloads::Sized<IncomePayload>(IncomePayload::kTextOffset, IncomePayload::kTextSizeOffset)},
    {LCOMMAND_SET_INCOME_MODE_REQUEST, command_payloads::Fixed<SetIncomeModePayload>()},
    {LCOMMAND_CLIENT_END, command_payloads::kNone},
};

// The payload rule of a command; null for a code no request uses.
constexpr const PayloadRule* FindPayloadRule(uint32_t command) {
  for (const CommandPayload& entry : kCommandPayloads) {
    if (entry.command == command) return &entry.rule;
  }
  return nullptr;
}
