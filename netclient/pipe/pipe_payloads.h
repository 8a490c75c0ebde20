// The payloads of the game's requests (LCOMMAND_*), field by field at their offsets from
// the start of the payload (after the 8-byte header). All numbers little-endian.
//
//   text[n]  n bytes of code page 932 text whose last byte is zero; n counts the zero,
//            and is 0 (no bytes) when no text is given: std::nullopt here.
//   CardNo   the 16 characters of a card number, without a terminating zero.
//
// Encode builds a payload; Decode checks one from the wire (its exact size, and every
// count inside it against that size) and fills the record with views into the payload,
// which must outlive them. Texts read back stop at their first zero and never pass their
// field. The payloads that carry no data (CONNECT, DISCONNECT, EVENT_DOWNLOAD,
// EVENT_REQUEST, LOCALNW_INFO, GLOBALADDR, ADAPTER_INFO, SERVICE_VERSION, DHCP_RENEW,
// CLIENT_END) have length 0 and no record. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

inline constexpr uint32_t kCardNoSize = 16;
using CardNo = std::array<char, kCardNoSize>;
// The first 16 characters of a card number, zero-padded; all zero for "no card".
CardNo MakeCardNo(std::string_view text);

// LCOMMAND_CLIENT_START
struct ClientStartPayload {
  static constexpr uint32_t kProcessIdOffset = 0;
  static constexpr uint32_t kProgramPathOffset = 4;
  static constexpr uint32_t kProgramPathSize = 261;  // at most 260 characters
  static constexpr uint32_t kLibraryVersionOffset = 265;
  static constexpr uint32_t kLibraryVersionSize = 33;
  static constexpr uint32_t kReservedOffset = 298;  // 2 bytes zero
  static constexpr uint32_t kSize = 300;

  uint32_t processId = 0;
  std::string_view programPath;     // empty when it cannot be read
  std::string_view libraryVersion;  // "2.56 2011/07/19"

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, ClientStartPayload* out);
};

// LCOMMAND_GAME_START_REQUEST, LCOMMAND_GAME_END_REQUEST, LCOMMAND_GAME_END_CONTINUE
struct GameStatusPayload {
  static constexpr uint32_t kTextSizeOffset = 0;
  static constexpr uint32_t kTextOffset = 4;

  std::optional<std::string_view> title;  // the game's title line

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, GameStatusPayload* out);
};

// LCOMMAND_CARD_SELECT_REQUEST
struct CardSelectPayload {
  static constexpr uint32_t kCardNoOffset = 0;
  static constexpr uint32_t kTypeOffset = 16;
  static constexpr uint32_t kTextSizeOffset = 20;
  static constexpr uint32_t kTextOffset = 24;

  CardNo cardNo{};
  uint32_t type = 0;                            // the caller's request type
  std::optional<std::string_view> requestText;  // the request XML

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, CardSelectPayload* out);
};

// LCOMMAND_CARD_INSERT_REQUEST, LCOMMAND_CARD_UPDATE_REQUEST, LCOMMAND_CARD_BUYS_ITEM_REQUEST
struct CardDataPayload {
  static constexpr uint32_t kCardNoOffset = 0;
  static constexpr uint32_t kCountOffset = 16;
  static constexpr uint32_t kRequestFlagOffset = 20;
  static constexpr uint32_t kTypeOffset = 24;
  static constexpr uint32_t kDataSizeOffset = 28;
  static constexpr uint32_t kDataOffset = 32;

  CardNo cardNo{};
  int32_t count = 0;         // dosu: 1 with INSERT, 0 with UPDATE
  uint32_t requestFlag = 0;  // 0 data as a form value, 1 as an uploaded file
  uint32_t type = 0;
  std::span<const uint8_t> data;  // exactly as the caller passes it

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, CardDataPayload* out);
};

// LCOMMAND_CARD_TAKEOVER_REQUEST, LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST
struct CardTakeoverPayload {
  static constexpr uint32_t kOldCardNoOffset = 0;
  static constexpr uint32_t kNewCardNoOffset = 16;
  static constexpr uint32_t kCountOffset = 32;
  static constexpr uint32_t kSize = 36;

  CardNo oldCardNo{};
  CardNo newCardNo{};
  int32_t count = 0;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, CardTakeoverPayload* out);
};

// LCOMMAND_CARD_DECREASE_REQUEST (value: the option), LCOMMAND_CARD_REISSUE_TEST_REQUEST
// and LCOMMAND_CARD_REISSUE_REQUEST (value: the count, 0 with the test, 1 with reissue)
struct CardValuePayload {
  static constexpr uint32_t kCardNoOffset = 0;
  static constexpr uint32_t kValueOffset = 16;
  static constexpr uint32_t kSize = 20;

  CardNo cardNo{};
  int32_t value = 0;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, CardValuePayload* out);
};

// LCOMMAND_CARD_PLAYED_LIST_REQUEST
struct CardPlayedListPayload {
  static constexpr uint32_t kCardNoOffset = 0;
  static constexpr uint32_t kSize = 16;

  CardNo cardNo{};

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, CardPlayedListPayload* out);
};

// LCOMMAND_RANKING_DATA_REQUEST
struct RankingDataPayload {
  static constexpr uint32_t kCommandTypeOffset = 0;
  static constexpr uint32_t kStoreIdOffset = 4;
  static constexpr uint32_t kTextSizeOffset = 8;
  static constexpr uint32_t kTextOffset = 12;

  uint32_t commandType = 0;  // the ranking number: 4116, 4120 or 4125
  uint32_t storeId = 0;      // 0, or the store id of the last certification
  std::optional<std::string_view> query;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, RankingDataPayload* out);
};

// LCOMMAND_ECHO_REQUEST
struct EchoPayload {
  static constexpr uint32_t kAddressOffset = 0;
  static constexpr uint32_t kAddressSize = 17;
  static constexpr uint32_t kSize = 17;

  std::string_view address;  // dotted IPv4 text

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, EchoPayload* out);
};

// HttpAccessBlock: the payload of LCOMMAND_HTTPACCESS_GET_REQUEST and the first part of
// LCOMMAND_HTTPACCESS_POST_REQUEST.
struct HttpAccessBlock {
  static constexpr uint32_t kUrlOffset = 0;
  static constexpr uint32_t kUrlSize = 1025;
  static constexpr uint32_t kProxyNameOffset = 1025;
  static constexpr uint32_t kProxyNameSize = 1025;
  static constexpr uint32_t kPasswordOffset = 2050;
  static constexpr uint32_t kPasswordSize = 33;
  static constexpr uint32_t kUserNameOffset = 2083;
  static constexpr uint32_t kUserNameSize = 33;
  static constexpr uint32_t kPortOffset = 2116;
  static constexpr uint32_t kProxyPortOffset = 2118;
  static constexpr uint32_t kTagOffset = 2120;
  static constexpr uint32_t kTimeoutOffset = 2124;
  static constexpr uint32_t kViaProxyPageOffset = 2128;
  static constexpr uint32_t kSize = 2132;

  std::string_view url;
  std::string_view proxyName;  // empty: no proxy
  std::string_view password;   // Basic authentication
  std::string_view userName;   // empty: no credentials are sent
  uint16_t port = 0;           // used when the request goes direct
  uint16_t proxyPort = 0;
  uint32_t tag = 0;           // echoed in SCOMMAND_HTTPACCESS_START
  int32_t timeoutMs = 0;      // -1 when the caller gave a negative value
  uint32_t viaProxyPage = 0;  // 1 through the remote proxy page, 0 direct

  void Write(uint8_t* out) const;  // kSize bytes
  static HttpAccessBlock Read(const uint8_t* in);
  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, HttpAccessBlock* out);
};

// LCOMMAND_HTTPACCESS_POST_REQUEST
struct HttpPostPayload {
  static constexpr uint32_t kBodySizeOffset = 2132;
  static constexpr uint32_t kHeaderTextOffset = 2136;
  static constexpr uint32_t kHeaderTextSize = 1025;
  static constexpr uint32_t kBodyOffset = 3161;

  HttpAccessBlock block;
  std::string_view headerText;  // additional request header text
  std::span<const uint8_t> body;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, HttpPostPayload* out);
};

// LCOMMAND_UPLOAD_CONFIG_REQUEST
struct UploadConfigPayload {
  static constexpr uint32_t kKindOffset = 0;
  static constexpr uint32_t kDataSizeOffset = 4;
  static constexpr uint32_t kDataOffset = 8;

  uint32_t kind = 0;  // 0 configuration, 1 bookkeeping, 100 and above an option file
  std::span<const uint8_t> data;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, UploadConfigPayload* out);
};

// LCOMMAND_INCOME_START_REQUEST, LCOMMAND_INCOME_END_REQUEST, LCOMMAND_INCOME_CONTINUE_REQUEST
struct IncomePayload {
  static constexpr uint32_t kCardNoOffset = 0;
  static constexpr uint32_t kPlayerOffset = 16;
  static constexpr uint32_t kTextSizeOffset = 20;
  static constexpr uint32_t kTextOffset = 24;

  CardNo cardNo{};      // all zero when the player has no card
  uint32_t player = 0;  // 0 to 7
  std::optional<std::string_view> incomeLine;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, IncomePayload* out);
};

// LCOMMAND_SET_INCOME_MODE_REQUEST
struct SetIncomeModePayload {
  static constexpr uint32_t kModeOffset = 0;
  static constexpr uint32_t kSize = 4;

  uint32_t mode = 0;  // 0 or 1

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, SetIncomeModePayload* out);
};

// A copy of a payload fit for a trace: the Basic authentication password of an HTTP
// request becomes "********" (an empty one stays empty); everything else is unchanged.
std::vector<uint8_t> CopyPayloadForLog(uint32_t command, std::span<const uint8_t> payload);
