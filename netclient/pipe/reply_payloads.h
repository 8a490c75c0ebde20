// The payloads of the service's messages to the game (SCOMMAND_*), and the records
// inside them, field by field at their offsets from the start of the payload (after the
// 8-byte header). All numbers little-endian; texts are code page 932, zero-terminated
// inside their fixed arrays, the remaining bytes zero.
//
// Records (StoreInfo, NewsPictureInfo, EventNoticeItem, EchoRecord, AdapterInfoBlock,
// LanDiscoveryBody) own their texts as fixed arrays, so that they can be kept after the
// message is gone: Read copies each text field and always leaves it terminated inside
// its array (a field without a zero loses its last byte), Write writes it cut to the
// width less one and zero-filled.
//
// Payloads: Encode builds one (the service sends it). Decode checks one from the wire:
// it must be at least as long as its layout, and every length inside it must stay
// inside it; bytes beyond the layout are ignored. Decoded data and texts of a payload
// (not of a record) are views into the payload, which must outlive them. Any thread.
//
// The payloads without data (NWRECOVER, LINKUP, LINKLOCAL_MODE, DHCP_RENEW_START,
// DHCP_COMPLETE, CLIENT_START_REPLY, CONNECT_REPLY, DISCONNECT_REPLY, GAME_STATUS_REPLY,
// LOCALNW_INFO_REPLY, SET_INCOME_MODE_REPLY, CLIENT_END) have length 0 and no struct.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------
// Records

// The store of the last certification.
struct StoreInfo {
  static constexpr uint32_t kStoreNumberOffset = 0;
  static constexpr uint32_t kNameOffset = 4;
  static constexpr uint32_t kNameSize = 31;
  static constexpr uint32_t kAddressOffset = 35;
  static constexpr uint32_t kAddressSize = 33;
  static constexpr uint32_t kTicketOffset = 68;
  static constexpr uint32_t kTicketSize = 33;
  static constexpr uint32_t kPrefectureOffset = 101;
  static constexpr uint32_t kPrefectureSize = 17;
  static constexpr uint32_t kReservedOffset = 118;  // 2 bytes zero
  static constexpr uint32_t kSize = 120;

  int32_t storeNumber = 0;  // sent back as tenpo_id by the requests
  char name[kNameSize] = {};
  char address[kAddressSize] = {};
  char ticket[kTicketSize] = {};
  char prefecture[kPrefectureSize] = {};

  void Write(uint8_t* out) const;  // kSize bytes
  static StoreInfo Read(const uint8_t* in);
};

// The news picture of the last certification.
struct NewsPictureInfo {
  static constexpr uint32_t kPictureTypeOffset = 0;
  static constexpr uint32_t kFileSizeOffset = 4;
  static constexpr uint32_t kPathOffset = 8;
  static constexpr uint32_t kPathSize = 1024;
  static constexpr uint32_t kSize = 1032;

  int32_t pictureType = 0;
  int32_t fileSize = 0;
  char path[kPathSize] = {};  // the picture file in the news folder

  void Write(uint8_t* out) const;
  static NewsPictureInfo Read(const uint8_t* in);
};

// One event-data entry whose state changed.
struct EventNoticeItem {
  static constexpr uint32_t kFileSizeOffset = 0;
  static constexpr uint32_t kEndTimeOffset = 4;
  static constexpr uint32_t kPathOffset = 8;
  static constexpr uint32_t kPathSize = 1024;
  static constexpr uint32_t kNameOffset = 1032;
  static constexpr uint32_t kNameSize = 1024;
  static constexpr uint32_t kSize = 2056;

  int32_t fileSize = 0;
  int32_t endTime = 0;  // low 32 bits of the entry's time value
  char path[kPathSize] = {};
  char name[kNameSize] = {};

  void Write(uint8_t* out) const;
  static EventNoticeItem Read(const uint8_t* in);
};

// The answer to one ICMP echo.
struct EchoRecord {
  static constexpr uint32_t kTimeToLiveOffset = 0;
  static constexpr uint32_t kEchoTimeOffset = 4;
  static constexpr uint32_t kSourceOffset = 8;
  static constexpr uint32_t kSourceSize = 32;
  static constexpr uint32_t kDestinationOffset = 40;
  static constexpr uint32_t kDestinationSize = 32;
  static constexpr uint32_t kBytesSentOffset = 72;
  static constexpr uint32_t kBytesReceivedOffset = 76;
  static constexpr uint32_t kSize = 80;

  int32_t timeToLive = 0;
  int32_t echoTimeMs = 0;
  char source[kSourceSize] = {};            // the replying host
  char destination[kDestinationSize] = {};  // our own address as the reply names it
  int32_t bytesSent = 0;
  int32_t bytesReceived = 0;  // IP header included

  void Write(uint8_t* out) const;
  static EchoRecord Read(const uint8_t* in);
};

// Adapter 0 of the service's machine.
struct AdapterInfoBlock {
  static constexpr uint32_t kTextSize = 32;
  static constexpr uint32_t kDhcpEnabledOffset = 0;
  static constexpr uint32_t kGatewayOffset = 4;
  static constexpr uint32_t kAddressOffset = 36;
  static constexpr uint32_t kMaskOffset = 68;
  static constexpr uint32_t kDhcpServerOffset = 100;
  static constexpr uint32_t kDnsServerOffset = 132;
  static constexpr uint32_t kMacOffset = 164;
  static constexpr uint32_t kMacSize = 64;
  static constexpr uint32_t kSize = 228;

  int32_t dhcpEnabled = 0;
  char gateway[kTextSize] = {};
  char address[kTextSize] = {};
  char mask[kTextSize] = {};
  char dhcpServer[kTextSize] = {};
  char dnsServer[kTextSize] = {};  // the machine's first DNS server
  char mac[kMacSize] = {};         // 12 upper-case hexadecimal digits

  void Write(uint8_t* out) const;
  static AdapterInfoBlock Read(const uint8_t* in);
};

// One cabinet found on the LAN. The numbers are in host order here (the discovery
// packet itself carries them big-endian).
struct LanDiscoveryBody {
  static constexpr uint32_t kTextSize = 16;
  static constexpr uint32_t kMacOffset = 0;
  static constexpr uint32_t kAddressOffset = 16;
  static constexpr uint32_t kDhcpServerOffset = 32;
  static constexpr uint32_t kGatewayOffset = 48;
  static constexpr uint32_t kGameKindOffset = 64;
  static constexpr uint32_t kReservedOffset = 68;
  static constexpr uint32_t kSize = 72;

  char mac[kTextSize] = {};
  char address[kTextSize] = {};
  char dhcpServer[kTextSize] = {};
  char gateway[kTextSize] = {};
  uint32_t gameKind = 0;
  uint32_t reserved = 0;

  void Write(uint8_t* out) const;
  static LanDiscoveryBody Read(const uint8_t* in);
};

// ---------------------------------------------------------------------------------------
// Payloads

// SCOMMAND_NW_ERROR, SCOMMAND_CERT_ERROR
struct ServiceErrorPayload {
  static constexpr uint32_t kCodeOffset = 0;
  static constexpr uint32_t kSize = 4;

  int32_t code = 0;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, ServiceErrorPayload* out);
};

// SCOMMAND_SOON_MAINTENANCE_NOTICE
struct MaintenanceNoticePayload {
  static constexpr uint32_t kFlagOffset = 0;
  static constexpr uint32_t kMinutesOffset = 4;
  static constexpr uint32_t kMinutesSize = 16;
  static constexpr uint32_t kSize = 20;

  int32_t flag = 1;
  std::string_view minutes;  // minutes until maintenance, as decimal text

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, MaintenanceNoticePayload* out);
};

// SCOMMAND_CERT_INIT_NOTICE: the store, the news picture and the game-server
// information ("host" of the certification answer, without a terminator).
struct CertInitNoticePayload {
  static constexpr uint32_t kStoreOffset = 0;
  static constexpr uint32_t kNewsPictureOffset = 120;
  static constexpr uint32_t kHostSizeOffset = 1152;
  static constexpr uint32_t kHostOffset = 1156;

  StoreInfo store;
  NewsPictureInfo newsPicture;
  std::span<const uint8_t> host;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, CertInitNoticePayload* out);
};

// SCOMMAND_CERT_REGULAR_NOTICE
struct CertRegularNoticePayload {
  static constexpr uint32_t kStoreOffset = 0;
  static constexpr uint32_t kSize = StoreInfo::kSize;

  StoreInfo store;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, CertRegularNoticePayload* out);
};

// SCOMMAND_EFFECTIVE_EVENT_NOTICE, SCOMMAND_INEFFECTIVE_EVENT_NOTICE: m = 2056 x k bytes
// of records. Decode reads the whole records inside m; bytes of a last partial record
// are ignored.
struct EventNoticePayload {
  static constexpr uint32_t kRecordsSizeOffset = 0;
  static constexpr uint32_t kRecordsOffset = 4;

  std::vector<EventNoticeItem> items;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, EventNoticePayload* out);
};

// SCOMMAND_CARD_*_REPLY (0x111 to 0x119): the card server's answer.
struct CardReplyBlock {
  static constexpr uint32_t kResultOffset = 0;
  static constexpr uint32_t kValue1Offset = 4;
  static constexpr uint32_t kValue2Offset = 8;
  static constexpr uint32_t kDataSizeOffset = 12;
  static constexpr uint32_t kDataOffset = 16;

  int32_t result = 0;  // 1 success; else a card server result
  int32_t value1 = 0;  // the two values of the answer's second line
  int32_t value2 = 0;
  std::span<const uint8_t> data;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, CardReplyBlock* out);
};

// SCOMMAND_RANKING_DATA_REPLY
struct RankingReplyBlock {
  static constexpr uint32_t kResultOffset = 0;
  static constexpr uint32_t kDataSizeOffset = 4;
  static constexpr uint32_t kDataOffset = 8;

  int32_t result = 0;  // 1 success; else a ranking server result
  std::span<const uint8_t> data;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, RankingReplyBlock* out);
};

// SCOMMAND_LOCALNW_INFO_NOTICE: a flag (1), then m = 72 x k bytes of records. As for the
// event notices, a last partial record is ignored.
struct LocalNwInfoNoticePayload {
  static constexpr uint32_t kFlagOffset = 0;
  static constexpr uint32_t kRecordsSizeOffset = 4;
  static constexpr uint32_t kRecordsOffset = 8;

  int32_t flag = 1;
  std::vector<LanDiscoveryBody> peers;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, LocalNwInfoNoticePayload* out);
};

// SCOMMAND_GLOBALADDR_REPLY
struct GlobalAddrReplyPayload {
  static constexpr uint32_t kFoundOffset = 0;
  static constexpr uint32_t kElapsedOffset = 4;
  static constexpr uint32_t kAddressOffset = 8;
  static constexpr uint32_t kAddressSize = 16;
  static constexpr uint32_t kSize = 24;

  int32_t found = 0;         // 1 when the answer named the address
  int32_t elapsedMs = 0;     // of the request
  std::string_view address;  // "0.0.0.0" when not found

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, GlobalAddrReplyPayload* out);
};

// SCOMMAND_ECHO_REPLY
struct EchoReplyPayload {
  static constexpr uint32_t kOkOffset = 0;
  static constexpr uint32_t kRecordOffset = 4;
  static constexpr uint32_t kSize = 84;

  int32_t ok = 0;     // 1 when an echo reply arrived
  EchoRecord record;  // zero when not ok

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, EchoReplyPayload* out);
};

// SCOMMAND_ADAPTER_INFO_REPLY
struct AdapterInfoReplyPayload {
  static constexpr uint32_t kOkOffset = 0;
  static constexpr uint32_t kBlockOffset = 4;
  static constexpr uint32_t kSize = 232;

  int32_t ok = 0;
  AdapterInfoBlock block;  // zero when not ok

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, AdapterInfoReplyPayload* out);
};

// SCOMMAND_SERVICE_VERSION_REPLY
struct ServiceVersionReplyPayload {
  static constexpr uint32_t kVersionOffset = 0;
  static constexpr uint32_t kVersionSize = 33;
  static constexpr uint32_t kSize = 33;

  std::string_view version;  // "2.59 2011/07/19"

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, ServiceVersionReplyPayload* out);
};

// SCOMMAND_HTTPACCESS_START
struct HttpAccessStartPayload {
  static constexpr uint32_t kTagOffset = 0;
  static constexpr uint32_t kSize = 4;

  int32_t tag = 0;  // the request's tag

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, HttpAccessStartPayload* out);
};

// SCOMMAND_HTTPACCESS_REPLY: the answer to a pass-through request, 1048 + n bytes (the
// 4 bytes before the status and the 4 behind the body are zero). Decode needs the
// fields up to the body and the body itself; the 4 bytes behind it may be missing.
struct HttpAccessResult {
  static constexpr uint32_t kHeaderOffset = 0;
  static constexpr uint32_t kHeaderSize = 1024;
  static constexpr uint32_t kStatusOffset = 1028;
  static constexpr uint32_t kErrorOffset = 1032;
  static constexpr uint32_t kTagOffset = 1036;
  static constexpr uint32_t kBodySizeOffset = 1040;
  static constexpr uint32_t kBodyOffset = 1044;
  static constexpr uint32_t kTrailerSize = 4;

  std::string_view header;  // the answer's header lines; empty on error
  int32_t status = 0;       // HTTP status; 0 on error
  int32_t error = 0;        // 0 success, else the platform error code
  int32_t tag = 0;
  std::span<const uint8_t> body;

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, HttpAccessResult* out);
};

// SCOMMAND_UPLOAD_CONFIG_REPLY
struct UploadConfigReplyPayload {
  static constexpr uint32_t kResultOffset = 0;
  static constexpr uint32_t kSize = 4;

  int32_t result = 0;  // 1 the upload page accepted the file

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, UploadConfigReplyPayload* out);
};

// SCOMMAND_INCOME_STATUS_REPLY
struct IncomeStatusReplyPayload {
  static constexpr uint32_t kPlayerOffset = 0;
  static constexpr uint32_t kKindOffset = 4;
  static constexpr uint32_t kSize = 8;

  int32_t player = 0;
  int32_t kind = 0;  // 0 start, 1 end, 2 continue

  std::vector<uint8_t> Encode() const;
  static bool Decode(std::span<const uint8_t> payload, IncomeStatusReplyPayload* out);
};
