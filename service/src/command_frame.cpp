// Frame and payload checks of the game's messages (see command_frame.h).
#include "service/src/command_frame.h"

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/pipe_payloads.h"

namespace {

template <typename Payload>
PayloadCheck Decodes(std::span<const uint8_t> payload) {
  Payload decoded;
  return Payload::Decode(payload, &decoded) ? PayloadCheck::kSound : PayloadCheck::kMalformed;
}

PayloadCheck Empty(std::span<const uint8_t> payload) {
  return payload.empty() ? PayloadCheck::kSound : PayloadCheck::kMalformed;
}

}  // namespace

FrameFault CheckFrame(std::span<const uint8_t> message, CommandFrame* frame) {
  *frame = CommandFrame{};
  if (message.size() < PipeMessageHeader::kSize) return FrameFault::kTooSmall;
  const PipeMessageHeader header = PipeMessageHeader::Read(message.data());
  if (header.length != message.size() - PipeMessageHeader::kSize) return FrameFault::kLengthDiffers;
  frame->command = static_cast<int32_t>(header.command);
  if (header.length != 0) frame->payload = message.subspan(PipeMessageHeader::kSize);
  return FrameFault::kNone;
}

PayloadCheck CheckCommandPayload(uint32_t command, std::span<const uint8_t> payload) {
  switch (command) {
    case LCOMMAND_CLIENT_START: return Decodes<ClientStartPayload>(payload);
    case LCOMMAND_CONNECT_REQUEST:
    case LCOMMAND_DISCONNECT_REQUEST:
    case LCOMMAND_EVENT_DOWNLOAD_REQUEST:
    case LCOMMAND_EVENT_REQUEST_REQUEST:
    case LCOMMAND_LOCALNW_INFO_REQUEST:
    case LCOMMAND_GLOBALADDR_REQUEST:
    case LCOMMAND_ADAPTER_INFO_REQUEST:
    case LCOMMAND_SERVICE_VERSION_REQUEST:
    case LCOMMAND_DHCP_RENEW_REQUEST:
    case LCOMMAND_CLIENT_END: return Empty(payload);
    case LCOMMAND_GAME_START_REQUEST:
    case LCOMMAND_GAME_END_REQUEST:
    case LCOMMAND_GAME_END_CONTINUE: return Decodes<GameStatusPayload>(payload);
    case LCOMMAND_CARD_SELECT_REQUEST: return Decodes<CardSelectPayload>(payload);
    case LCOMMAND_CARD_INSERT_REQUEST:
    case LCOMMAND_CARD_UPDATE_REQUEST:
    case LCOMMAND_CARD_BUYS_ITEM_REQUEST: return Decodes<CardDataPayload>(payload);
    case LCOMMAND_CARD_TAKEOVER_REQUEST:
    case LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST: return Decodes<CardTakeoverPayload>(payload);
    case LCOMMAND_CARD_DECREASE_REQUEST:
    case LCOMMAND_CARD_REISSUE_TEST_REQUEST:
    case LCOMMAND_CARD_REISSUE_REQUEST: return Decodes<CardValuePayload>(payload);
    case LCOMMAND_CARD_PLAYED_LIST_REQUEST: return Decodes<CardPlayedListPayload>(payload);
    case LCOMMAND_RANKING_DATA_REQUEST: return Decodes<RankingDataPayload>(payload);
    case LCOMMAND_ECHO_REQUEST: return Decodes<EchoPayload>(payload);
    case LCOMMAND_HTTPACCESS_GET_REQUEST: return Decodes<HttpAccessBlock>(payload);
    case LCOMMAND_HTTPACCESS_POST_REQUEST: return Decodes<HttpPostPayload>(payload);
    case LCOMMAND_UPLOAD_CONFIG_REQUEST: return Decodes<UploadConfigPayload>(payload);
    case LCOMMAND_INCOME_START_REQUEST:
    case LCOMMAND_INCOME_END_REQUEST:
    case LCOMMAND_INCOME_CONTINUE_REQUEST: return Decodes<IncomePayload>(payload);
    case LCOMMAND_SET_INCOME_MODE_REQUEST: return Decodes<SetIncomeModePayload>(payload);
    default: return PayloadCheck::kUnknown;
  }
}
