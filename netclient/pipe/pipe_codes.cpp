// Names of the pipe command codes (see pipe_codes.h). The lists are indexed by the low
// byte of a code, always after a bounds check: codes come from the wire.
#include "netclient/pipe/pipe_codes.h"

#include <iterator>

namespace {

// Index = LCOMMAND code; entry 0 is empty.
constexpr const char* kLCommandNames[] = {
    "",
    "LCOMMAND_CLIENT_START",
    "LCOMMAND_CONNECT_REQUEST",
    "LCOMMAND_DISCONNECT_REQUEST",
    "LCOMMAND_GAME_START_REQUEST",
    "LCOMMAND_GAME_END_REQUEST",
    "LCOMMAND_GAME_END_CONTINUE",
    "LCOMMAND_EVENT_DOWNLOAD_REQUEST",
    "LCOMMAND_EVENT_REQUEST_REQUEST",
    "LCOMMAND_CARD_SELECT_REQUEST",
    "LCOMMAND_CARD_INSERT_REQUEST",
    "LCOMMAND_CARD_UPDATE_REQUEST",
    "LCOMMAND_CARD_BUYS_ITEM_REQUEST",
    "LCOMMAND_CARD_TAKEOVER_REQUEST",
    "LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST",
    "LCOMMAND_CARD_DECREASE_REQUEST",
    "LCOMMAND_CARD_REISSUE_TEST_REQUEST",
    "LCOMMAND_CARD_REISSUE_REQUEST",
    "LCOMMAND_CARD_PLAYED_LIST_REQUEST",
    "LCOMMAND_RANKING_DATA_REQUEST",
    "LCOMMAND_LOCALNW_INFO_REQUEST",
    "LCOMMAND_GLOBALADDR_REQUEST",
    "LCOMMAND_ECHO_REQUEST",
    "LCOMMAND_ADAPTER_INFO_REQUEST",
    "LCOMMAND_SERVICE_VERSION_REQUEST",
    "LCOMMAND_DHCP_RENEW_REQUEST",
    "LCOMMAND_HTTPACCESS_GET_REQUEST",
    "LCOMMAND_HTTPACCESS_POST_REQUEST",
    "LCOMMAND_UPLOAD_CONFIG_REQUEST",
    "LCOMMAND_INCOME_START_REQUEST",
    "LCOMMAND_INCOME_END_REQUEST",
    "LCOMMAND_INCOME_CONTINUE_REQUEST",
    "LCOMMAND_SET_INCOME_MODE_REQUEST",
};
// Ties the list's length to its highest code: 33 entries for codes 0 to 32. A name left out or
// added without its code stops the build, but two names swapped do not.
static_assert(std::size(kLCommandNames) == LCOMMAND_SET_INCOME_MODE_REQUEST + 1);

// Index = SCOMMAND code - 0x100; entry 0 is empty.
constexpr const char* kSCommandNames[] = {
    "",
    "SCOMMAND_NW_ERROR",
    "SCOMMAND_CERT_ERROR",
    "SCOMMAND_NWRECOVER_NOTICE",
    "SCOMMAND_SOON_MAINTENANCE_NOTICE",
    "SCOMMAND_LINKUP_NOTICE",
    "SCOMMAND_LINKLOCAL_MODE_NOTICE",
    "SCOMMAND_CERT_INIT_NOTICE",
    "SCOMMAND_CERT_REGULAR_NOTICE",
    "SCOMMAND_EFFECTIVE_EVENT_NOTICE",
    "SCOMMAND_INEFFECTIVE_EVENT_NOTICE",
    "SCOMMAND_DHCP_RENEW_START",
    "SCOMMAND_DHCP_COMPLETE_NOTICE",
    "SCOMMAND_CLIENT_START_REPLY",
    "SCOMMAND_CONNECT_REPLY",
    "SCOMMAND_DISCONNECT_REPLY",
    "SCOMMAND_GAME_STATUS_REPLY",
    "SCOMMAND_CARD_SELECT_REPLY",
    "SCOMMAND_CARD_INSERT_REPLY",
    "SCOMMAND_CARD_UPDATE_REPLY",
    "SCOMMAND_CARD_BUYS_ITEM_REPLY",
    "SCOMMAND_CARD_TAKEOVER_REPLY",
    "SCOMMAND_CARD_DECREASE_REPLY",
    "SCOMMAND_CARD_REISSUE_TEST_REPLY",
    "SCOMMAND_CARD_REISSUE_REPLY",
    "SCOMMAND_CARD_PLAYED_LIST_REPLY",
    "SCOMMAND_RANKING_DATA_REPLY",
    "SCOMMAND_LOCALNW_INFO_REPLY",
    "SCOMMAND_LOCALNW_INFO_NOTICE",
    "SCOMMAND_GLOBALADDR_REPLY",
    "SCOMMAND_ECHO_REPLY",
    "SCOMMAND_ADAPTER_INFO_REPLY",
    "SCOMMAND_SERVICE_VERSION_REPLY",
    "SCOMMAND_HTTPACCESS_START",
    "SCOMMAND_HTTPACCESS_REPLY",
    "SCOMMAND_UPLOAD_CONFIG_REPLY",
    "SCOMMAND_INCOME_STATUS_REPLY",
    "SCOMMAND_SET_INCOME_MODE_REPLY",
};
// The same check after taking off the 0x100 offset: the last code is 0x125, so 0x25 + 1 = 38
// entries.
static_assert(std::size(kSCommandNames) == SCOMMAND_SET_INCOME_MODE_REPLY - 0x100 + 1);

constexpr uint32_t kSCommandBase = 0x100;

}  // namespace

const char* GetLCommandName(uint32_t code) {
  // Tested ahead of the list, which has no entry for this code.
  if (code == LCOMMAND_CLIENT_END) return "LCOMMAND_CLIENT_END";
  // Code 0 gives null here, not the empty string of entry 0, so a caller must be ready for null.
  if (code == 0 || code >= std::size(kLCommandNames)) return nullptr;
  return kLCommandNames[code];
}

const char* GetSCommandName(uint32_t code) {
  if (code == SCOMMAND_CLIENT_END) return "SCOMMAND_CLIENT_END";
  // The first test also guards the subtraction: a code below 0x100 would wrap to a huge unsigned
  // value. 0x125 reaches the last entry, 37, while 0x126 gives null.
  if (code <= kSCommandBase || code - kSCommandBase >= std::size(kSCommandNames)) return nullptr;
  return kSCommandNames[code - kSCommandBase];
}

// Chooses the list by bit 0x100 and the entry by the low byte; higher bits are ignored, so 0x10D
// and 0x30D both give SCOMMAND_CLIENT_START_REPLY. Unlike the two lookups above, it never returns
// null.
const char* GetCommandName(int32_t code) {
  // -1 has to be caught before the masking, which would turn it into a lookup of 0x1FF.
  if (code == 0 || code == -1) return "CCOMMAND_NONE";
  const uint32_t bits = static_cast<uint32_t>(code);
  const uint32_t low = bits & 0xFF;
  // Reached by nonzero codes with an empty low byte, such as 0x100 or 0x200; the lookups would
  // give null for them, and so "UNKNOWN".
  if (low == 0) return "";  // entry 0 of both lists
  // The code is rebuilt from the low byte because each lookup expects its own full range: 0x30D is
  // passed on as 0x10D, and 0x20D as 0x0D.
  const char* name = (bits & kSCommandBase) != 0 ? GetSCommandName(kSCommandBase | low) : GetLCommandName(low);
  return name != nullptr ? name : "UNKNOWN";
}
