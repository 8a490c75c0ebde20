// The reply payloads and their records (see reply_payloads.h). Each layout's offsets are
// checked against each other and against its size at compile time; every read is
// bounded by the size checked in Decode.
#include "netclient/pipe/reply_payloads.h"

#include <cstring>

#include "netclient/pipe/wire.h"

using namespace pipewire;

// ---------------------------------------------------------------------------------------
// Layout checks: each field ends where the next begins.

static_assert(StoreInfo::kNameOffset == StoreInfo::kStoreNumberOffset + 4);
// Each offset is derived from the field before it, so a changed width has to be carried through to
// the end of the record before the file compiles again.
static_assert(StoreInfo::kAddressOffset == StoreInfo::kNameOffset + StoreInfo::kNameSize);
static_assert(StoreInfo::kTicketOffset == StoreInfo::kAddressOffset + StoreInfo::kAddressSize);
static_assert(StoreInfo::kPrefectureOffset == StoreInfo::kTicketOffset + StoreInfo::kTicketSize);
static_assert(StoreInfo::kReservedOffset == StoreInfo::kPrefectureOffset + StoreInfo::kPrefectureSize);
// The last two bytes are reserved and bring the record to 120. That size is also what places the
// news picture behind the store in the certification notice.
static_assert(StoreInfo::kSize == StoreInfo::kReservedOffset + 2 && StoreInfo::kSize == 120);

static_assert(NewsPictureInfo::kFileSizeOffset == NewsPictureInfo::kPictureTypeOffset + 4);
static_assert(NewsPictureInfo::kPathOffset == NewsPictureInfo::kFileSizeOffset + 4);
// The total is fixed as a number because the record is embedded in the certification notice, where
// the host part's offset depends on it.
static_assert(NewsPictureInfo::kSize == NewsPictureInfo::kPathOffset + NewsPictureInfo::kPathSize &&
              NewsPictureInfo::kSize == 1032);

static_assert(EventNoticeItem::kEndTimeOffset == EventNoticeItem::kFileSizeOffset + 4);
static_assert(EventNoticeItem::kPathOffset == EventNoticeItem::kEndTimeOffset + 4);
static_assert(EventNoticeItem::kNameOffset == EventNoticeItem::kPathOffset + EventNoticeItem::kPathSize);
// This size is also the stride of ReadRecords and WriteRecords, so changing it would shift every
// event after the first.
static_assert(EventNoticeItem::kSize == EventNoticeItem::kNameOffset + EventNoticeItem::kNameSize &&
              EventNoticeItem::kSize == 2056);

static_assert(EchoRecord::kEchoTimeOffset == EchoRecord::kTimeToLiveOffset + 4);
static_assert(EchoRecord::kSourceOffset == EchoRecord::kEchoTimeOffset + 4);
static_assert(EchoRecord::kDestinationOffset == EchoRecord::kSourceOffset + EchoRecord::kSourceSize);
static_assert(EchoRecord::kBytesSentOffset == EchoRecord::kDestinationOffset + EchoRecord::kDestinationSize);
static_assert(EchoRecord::kBytesReceivedOffset == EchoRecord::kBytesSentOffset + 4);
static_assert(EchoRecord::kSize == EchoRecord::kBytesReceivedOffset + 4 && EchoRecord::kSize == 80);

using AB = AdapterInfoBlock;
static_assert(AB::kGatewayOffset == AB::kDhcpEnabledOffset + 4);
static_assert(AB::kAddressOffset == AB::kGatewayOffset + AB::kTextSize);
static_assert(AB::kMaskOffset == AB::kAddressOffset + AB::kTextSize);
static_assert(AB::kDhcpServerOffset == AB::kMaskOffset + AB::kTextSize);
static_assert(AB::kDnsServerOffset == AB::kDhcpServerOffset + AB::kTextSize);
static_assert(AB::kMacOffset == AB::kDnsServerOffset + AB::kTextSize);
// The five texts share one width, kTextSize, so changing that constant moves every field from the
// address on; the MAC has a width of its own.
static_assert(AB::kSize == AB::kMacOffset + AB::kMacSize && AB::kSize == 228);

using LB = LanDiscoveryBody;
static_assert(LB::kAddressOffset == LB::kMacOffset + LB::kTextSize);
static_assert(LB::kDhcpServerOffset == LB::kAddressOffset + LB::kTextSize);
static_assert(LB::kGatewayOffset == LB::kDhcpServerOffset + LB::kTextSize);
static_assert(LB::kGameKindOffset == LB::kGatewayOffset + LB::kTextSize);
static_assert(LB::kReservedOffset == LB::kGameKindOffset + 4);
// As with the event items, this is the distance between packed records: the second peer begins 72
// bytes after the first.
static_assert(LB::kSize == LB::kReservedOffset + 4 && LB::kSize == 72);

static_assert(MaintenanceNoticePayload::kMinutesOffset == MaintenanceNoticePayload::kFlagOffset + 4);
static_assert(MaintenanceNoticePayload::kSize ==
                  MaintenanceNoticePayload::kMinutesOffset + MaintenanceNoticePayload::kMinutesSize &&
              MaintenanceNoticePayload::kSize == 20);

using CI = CertInitNoticePayload;
static_assert(CI::kNewsPictureOffset == CI::kStoreOffset + StoreInfo::kSize);
static_assert(CI::kHostSizeOffset == CI::kNewsPictureOffset + NewsPictureInfo::kSize);
// 120 bytes of store, 1032 of news picture and 4 of host size make 1156, where the variable host
// part begins.
static_assert(CI::kHostOffset == CI::kHostSizeOffset + 4 && CI::kHostOffset == 1156);

static_assert(CardReplyBlock::kValue1Offset == CardReplyBlock::kResultOffset + 4);
static_assert(CardReplyBlock::kValue2Offset == CardReplyBlock::kValue1Offset + 4);
static_assert(CardReplyBlock::kDataSizeOffset == CardReplyBlock::kValue2Offset + 4);
// Four 4-byte numbers come before the data, so a reply without data is 16 bytes.
static_assert(CardReplyBlock::kDataOffset == CardReplyBlock::kDataSizeOffset + 4 && CardReplyBlock::kDataOffset == 16);

static_assert(RankingReplyBlock::kDataSizeOffset == RankingReplyBlock::kResultOffset + 4);
static_assert(RankingReplyBlock::kDataOffset == RankingReplyBlock::kDataSizeOffset + 4);

static_assert(EventNoticePayload::kRecordsOffset == EventNoticePayload::kRecordsSizeOffset + 4);
static_assert(LocalNwInfoNoticePayload::kRecordsSizeOffset == LocalNwInfoNoticePayload::kFlagOffset + 4);
static_assert(LocalNwInfoNoticePayload::kRecordsOffset == LocalNwInfoNoticePayload::kRecordsSizeOffset + 4);

using GA = GlobalAddrReplyPayload;
static_assert(GA::kElapsedOffset == GA::kFoundOffset + 4);
static_assert(GA::kAddressOffset == GA::kElapsedOffset + 4);
static_assert(GA::kSize == GA::kAddressOffset + GA::kAddressSize && GA::kSize == 24);

static_assert(EchoReplyPayload::kRecordOffset == EchoReplyPayload::kOkOffset + 4);
// The size is built from the record's own kSize, so a change to EchoRecord carries over to this
// reply.
static_assert(EchoReplyPayload::kSize == EchoReplyPayload::kRecordOffset + EchoRecord::kSize);
static_assert(AdapterInfoReplyPayload::kBlockOffset == AdapterInfoReplyPayload::kOkOffset + 4);
static_assert(AdapterInfoReplyPayload::kSize == AdapterInfoReplyPayload::kBlockOffset + AdapterInfoBlock::kSize);
static_assert(ServiceVersionReplyPayload::kSize ==
              ServiceVersionReplyPayload::kVersionOffset + ServiceVersionReplyPayload::kVersionSize);

using HR = HttpAccessResult;
// The extra 4 is a gap between the header text and the status. No field covers it; Encode leaves
// it zero and Decode does not read it.
static_assert(HR::kStatusOffset == HR::kHeaderOffset + HR::kHeaderSize + 4);
static_assert(HR::kErrorOffset == HR::kStatusOffset + 4);
static_assert(HR::kTagOffset == HR::kErrorOffset + 4);
static_assert(HR::kBodySizeOffset == HR::kTagOffset + 4);
// The trailer follows the body, so its position depends on the body's length and it has no offset
// constant. 1048 is the length of a result with an empty body.
static_assert(HR::kBodyOffset == HR::kBodySizeOffset + 4 && HR::kBodyOffset + HR::kTrailerSize == 1048);

static_assert(IncomeStatusReplyPayload::kKindOffset == IncomeStatusReplyPayload::kPlayerOffset + 4);
static_assert(IncomeStatusReplyPayload::kSize == IncomeStatusReplyPayload::kKindOffset + 4);

// ---------------------------------------------------------------------------------------
// Field helpers

namespace {

// An owned text field: copied up to its first zero, at most width - 1 bytes, zero-filled.
template <size_t N>
void ReadText(char (&field)[N], const uint8_t* in) {
  // The array's size N is deduced from the field and is also the wire width, so the member and its
  // size constant in the layout have to agree.
  const std::string_view text = GetText(in, N);
  // Text that fills the whole width without a zero loses its last byte to make room for one: a
  // 4-byte field holding "ABCD" is read as "ABC".
  const size_t n = text.size() < N ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  // At least one zero is written, because n is at most N - 1. Bytes that came after the first zero
  // on the wire are not carried over: 'A', 0, 'B', 'C' becomes "A" and three zeros.
  std::memset(field + n, 0, N - n);
}

// The counterpart of ReadText. N is again deduced from the array, so the bytes written match the
// width of the member passed in.
template <size_t N>
void WriteText(uint8_t* out, const char (&field)[N]) {
  // strnlen stops at N, so an array without a terminating zero is not read past its end.
  PutText(out, N, std::string_view(field, strnlen(field, N)));
}

void PutBytes(uint8_t* out, std::span<const uint8_t> bytes) {
  // The test keeps a null pointer from an empty span away from memcpy. The caller has sized the
  // buffer, and for an empty span out may be its very end.
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
}

// Where `fixed` bytes are followed by the number of bytes given at `sizeOffset`: the
// payload holds the fixed part and all of those bytes.
bool CheckVariable(std::span<const uint8_t> payload, uint32_t fixed, uint32_t sizeOffset, uint32_t* n) {
  // Needed before the size field is read and before the subtraction below, which would wrap around
  // for a shorter payload.
  if (payload.size() < fixed) return false;
  *n = GetU32(payload.data() + sizeOffset);
  // Bytes beyond the counted ones are accepted here, which HttpAccessResult relies on for its
  // trailer. Comparing against the difference also avoids adding to a number from the wire: a
  // count of 0xFFFFFFFF plus a fixed part of 16 would wrap to 15 in 32 bits and appear to fit.
  return *n <= payload.size() - fixed;
}

// Records of `Record::kSize` bytes packed in `bytes`; a last partial record is ignored.
template <typename Record>
std::vector<Record> ReadRecords(std::span<const uint8_t> bytes) {
  // The records are built by value, and the fields Record::Read fills through ReadText are copies.
  std::vector<Record> records;
  // The division rounds down to the number of whole records, which is what the loop appends, so
  // the vector does not grow on the way. The size comes from bytes really received, not from a
  // count announced by the sender.
  records.reserve(bytes.size() / Record::kSize);
  // The condition asks for a whole record from `at` on. With 72-byte records and 150 bytes, those
  // at 0 and 72 are read and the last 6 bytes are left.
  for (size_t at = 0; at + Record::kSize <= bytes.size(); at += Record::kSize) {
    records.push_back(Record::Read(bytes.data() + at));
  }
  return records;
}

// The records go out without a gap or a count. The caller must have sized the buffer at
// Record::kSize for each of them; an empty list writes nothing.
template <typename Record>
void WriteRecords(uint8_t* out, const std::vector<Record>& records) {
  for (const Record& r : records) {
    r.Write(out);
    out += Record::kSize;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Records

void StoreInfo::Write(uint8_t* out) const {
  PutI32(out + kStoreNumberOffset, storeNumber);
  WriteText(out + kNameOffset, name);
  WriteText(out + kAddressOffset, address);
  WriteText(out + kTicketOffset, ticket);
  WriteText(out + kPrefectureOffset, prefecture);
  // The reserved bytes are set explicitly, so the record is complete even in a buffer that was not
  // zeroed beforehand.
  PutU16(out + kReservedOffset, 0);
}

// Checks no length: kSize bytes must be readable at in, which the two certification notices verify
// before they call it. The texts are copied into the record, so it does not depend on the payload
// afterwards.
StoreInfo StoreInfo::Read(const uint8_t* in) {
  StoreInfo s;
  s.storeNumber = GetI32(in + kStoreNumberOffset);
  ReadText(s.name, in + kNameOffset);
  ReadText(s.address, in + kAddressOffset);
  ReadText(s.ticket, in + kTicketOffset);
  ReadText(s.prefecture, in + kPrefectureOffset);
  return s;
}

void NewsPictureInfo::Write(uint8_t* out) const {
  PutI32(out + kPictureTypeOffset, pictureType);
  PutI32(out + kFileSizeOffset, fileSize);
  WriteText(out + kPathOffset, path);
}

// Like the other Read functions here, this relies on the caller's size check. The file size is
// passed on as a signed number, without a test for negative values.
NewsPictureInfo NewsPictureInfo::Read(const uint8_t* in) {
  NewsPictureInfo n;
  n.pictureType = GetI32(in + kPictureTypeOffset);
  n.fileSize = GetI32(in + kFileSizeOffset);
  ReadText(n.path, in + kPathOffset);
  return n;
}

void EventNoticeItem::Write(uint8_t* out) const {
  PutI32(out + kFileSizeOffset, fileSize);
  PutI32(out + kEndTimeOffset, endTime);
  WriteText(out + kPathOffset, path);
  WriteText(out + kNameOffset, name);
}

EventNoticeItem EventNoticeItem::Read(const uint8_t* in) {
  EventNoticeItem e;
  e.fileSize = GetI32(in + kFileSizeOffset);
  // The time is carried as a signed 32-bit number and is not interpreted here.
  e.endTime = GetI32(in + kEndTimeOffset);
  ReadText(e.path, in + kPathOffset);
  ReadText(e.name, in + kNameOffset);
  return e;
}

// The two addresses sit between the pairs of numbers, so the record is not numbers first and texts
// last; the offsets decide, not the order of these statements.
void EchoRecord::Write(uint8_t* out) const {
  PutI32(out + kTimeToLiveOffset, timeToLive);
  PutI32(out + kEchoTimeOffset, echoTimeMs);
  WriteText(out + kSourceOffset, source);
  WriteText(out + kDestinationOffset, destination);
  PutI32(out + kBytesSentOffset, bytesSent);
  PutI32(out + kBytesReceivedOffset, bytesReceived);
}

EchoRecord EchoRecord::Read(const uint8_t* in) {
  EchoRecord e;
  e.timeToLive = GetI32(in + kTimeToLiveOffset);
  e.echoTimeMs = GetI32(in + kEchoTimeOffset);
  ReadText(e.source, in + kSourceOffset);
  ReadText(e.destination, in + kDestinationOffset);
  e.bytesSent = GetI32(in + kBytesSentOffset);
  e.bytesReceived = GetI32(in + kBytesReceivedOffset);
  return e;
}

void AdapterInfoBlock::Write(uint8_t* out) const {
  PutI32(out + kDhcpEnabledOffset, dhcpEnabled);
  WriteText(out + kGatewayOffset, gateway);
  WriteText(out + kAddressOffset, address);
  WriteText(out + kMaskOffset, mask);
  WriteText(out + kDhcpServerOffset, dhcpServer);
  WriteText(out + kDnsServerOffset, dnsServer);
  WriteText(out + kMacOffset, mac);
}

// The six texts are read by the same helper into arrays, so a mixed-up offset between two fields
// of equal width would compile and show up only in the values.
AdapterInfoBlock AdapterInfoBlock::Read(const uint8_t* in) {
  AdapterInfoBlock a;
  a.dhcpEnabled = GetI32(in + kDhcpEnabledOffset);
  ReadText(a.gateway, in + kGatewayOffset);
  ReadText(a.address, in + kAddressOffset);
  ReadText(a.mask, in + kMaskOffset);
  ReadText(a.dhcpServer, in + kDhcpServerOffset);
  ReadText(a.dnsServer, in + kDnsServerOffset);
  ReadText(a.mac, in + kMacOffset);
  return a;
}

void LanDiscoveryBody::Write(uint8_t* out) const {
  WriteText(out + kMacOffset, mac);
  WriteText(out + kAddressOffset, address);
  WriteText(out + kDhcpServerOffset, dhcpServer);
  WriteText(out + kGatewayOffset, gateway);
  PutU32(out + kGameKindOffset, gameKind);
  // Unlike StoreInfo, this record keeps its reserved number: Read stores it and Write sends it
  // back, so a record read and written again retains the value.
  PutU32(out + kReservedOffset, reserved);
}

LanDiscoveryBody LanDiscoveryBody::Read(const uint8_t* in) {
  LanDiscoveryBody b;
  ReadText(b.mac, in + kMacOffset);
  ReadText(b.address, in + kAddressOffset);
  ReadText(b.dhcpServer, in + kDhcpServerOffset);
  ReadText(b.gateway, in + kGatewayOffset);
  b.gameKind = GetU32(in + kGameKindOffset);
  b.reserved = GetU32(in + kReservedOffset);
  return b;
}

// ---------------------------------------------------------------------------------------
// Payloads

std::vector<uint8_t> ServiceErrorPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutI32(&out[kCodeOffset], code);
  return out;
}

bool ServiceErrorPayload::Decode(std::span<const uint8_t> payload, ServiceErrorPayload* out) {
  // Fixed-size replies need at least kSize bytes, where the requests demand exactly that many.
  // Extra bytes at the end are ignored, and *out is left untouched when the payload is too short.
  if (payload.size() < kSize) return false;
  out->code = GetI32(payload.data() + kCodeOffset);
  return true;
}

std::vector<uint8_t> MaintenanceNoticePayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutI32(&out[kFlagOffset], flag);
  PutText(&out[kMinutesOffset], kMinutesSize, minutes);
  return out;
}

bool MaintenanceNoticePayload::Decode(std::span<const uint8_t> payload, MaintenanceNoticePayload* out) {
  if (payload.size() < kSize) return false;
  out->flag = GetI32(payload.data() + kFlagOffset);
  // The given width keeps the text inside its own field even if the payload has further bytes
  // behind it.
  out->minutes = GetText(payload.data() + kMinutesOffset, kMinutesSize);
  return true;
}

std::vector<uint8_t> CertInitNoticePayload::Encode() const {
  // The buffer is sized before the parts are placed: a host part of 20 bytes makes 1156 + 20 =
  // 1176.
  std::vector<uint8_t> out(kHostOffset + host.size(), 0);
  store.Write(&out[kStoreOffset]);
  newsPicture.Write(&out[kNewsPictureOffset]);
  PutU32(&out[kHostSizeOffset], static_cast<uint32_t>(host.size()));
  PutBytes(out.data() + kHostOffset, host);
  return out;
}

bool CertInitNoticePayload::Decode(std::span<const uint8_t> payload, CertInitNoticePayload* out) {
  uint32_t n = 0;
  // Passing 1156 as the fixed length also proves that the store and the news picture are there in
  // full, so both Read calls below need no check of their own.
  if (!CheckVariable(payload, kHostOffset, kHostSizeOffset, &n)) return false;
  out->store = StoreInfo::Read(payload.data() + kStoreOffset);
  out->newsPicture = NewsPictureInfo::Read(payload.data() + kNewsPictureOffset);
  // This remains a view into the payload, while the store and picture texts above are copies;
  // whoever keeps the record longer than the payload must copy the host bytes.
  out->host = payload.subspan(kHostOffset, n);
  return true;
}

std::vector<uint8_t> CertRegularNoticePayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  store.Write(&out[kStoreOffset]);
  return out;
}

// Compared with CertInitNoticePayload this notice carries the store alone, so the size check
// covers the one record that Read goes through.
bool CertRegularNoticePayload::Decode(std::span<const uint8_t> payload, CertRegularNoticePayload* out) {
  if (payload.size() < kSize) return false;
  out->store = StoreInfo::Read(payload.data() + kStoreOffset);
  return true;
}

std::vector<uint8_t> EventNoticePayload::Encode() const {
  // The size field counts bytes, not events: three items give 3 * 2056 = 6168.
  const size_t m = items.size() * EventNoticeItem::kSize;
  std::vector<uint8_t> out(kRecordsOffset + m, 0);
  PutU32(&out[kRecordsSizeOffset], static_cast<uint32_t>(m));
  WriteRecords(out.data() + kRecordsOffset, items);
  return out;
}

bool EventNoticePayload::Decode(std::span<const uint8_t> payload, EventNoticePayload* out) {
  uint32_t m = 0;
  if (!CheckVariable(payload, kRecordsOffset, kRecordsSizeOffset, &m)) return false;
  // The subspan limits the reading to the announced m bytes, so anything after them in the payload
  // is not mistaken for another event. If m is not a multiple of 2056, the rest is dropped without
  // an error.
  out->items = ReadRecords<EventNoticeItem>(payload.subspan(kRecordsOffset, m));
  return true;
}

std::vector<uint8_t> CardReplyBlock::Encode() const {
  // The data is counted as it is, with no terminator added: 10 bytes give a reply of 26 bytes and
  // a size field of 10.
  std::vector<uint8_t> out(kDataOffset + data.size(), 0);
  PutI32(&out[kResultOffset], result);
  PutI32(&out[kValue1Offset], value1);
  PutI32(&out[kValue2Offset], value2);
  PutU32(&out[kDataSizeOffset], static_cast<uint32_t>(data.size()));
  PutBytes(out.data() + kDataOffset, data);
  return out;
}

bool CardReplyBlock::Decode(std::span<const uint8_t> payload, CardReplyBlock* out) {
  uint32_t n = 0;
  // A reply of 30 bytes that announces 10 bytes of data passes, since 14 are available; one that
  // announces 15 is refused.
  if (!CheckVariable(payload, kDataOffset, kDataSizeOffset, &n)) return false;
  out->result = GetI32(payload.data() + kResultOffset);
  out->value1 = GetI32(payload.data() + kValue1Offset);
  out->value2 = GetI32(payload.data() + kValue2Offset);
  // A view, not a copy, so the payload has to outlive the block.
  out->data = payload.subspan(kDataOffset, n);
  return true;
}

std::vector<uint8_t> RankingReplyBlock::Encode() const {
  std::vector<uint8_t> out(kDataOffset + data.size(), 0);
  PutI32(&out[kResultOffset], result);
  PutU32(&out[kDataSizeOffset], static_cast<uint32_t>(data.size()));
  PutBytes(out.data() + kDataOffset, data);
  return out;
}

bool RankingReplyBlock::Decode(std::span<const uint8_t> payload, RankingReplyBlock* out) {
  // The size field is part of the fixed length, so a reply shorter than both numbers fails before
  // the size is read.
  uint32_t n = 0;
  if (!CheckVariable(payload, kDataOffset, kDataSizeOffset, &n)) return false;
  out->result = GetI32(payload.data() + kResultOffset);
  out->data = payload.subspan(kDataOffset, n);
  return true;
}

std::vector<uint8_t> LocalNwInfoNoticePayload::Encode() const {
  // Two peers give 2 * 72 = 144 bytes, and 144 is what the size field holds. With no peers it
  // holds 0 and the payload ends after the fixed part.
  const size_t m = peers.size() * LanDiscoveryBody::kSize;
  std::vector<uint8_t> out(kRecordsOffset + m, 0);
  PutI32(&out[kFlagOffset], flag);
  PutU32(&out[kRecordsSizeOffset], static_cast<uint32_t>(m));
  WriteRecords(out.data() + kRecordsOffset, peers);
  return out;
}

bool LocalNwInfoNoticePayload::Decode(std::span<const uint8_t> payload, LocalNwInfoNoticePayload* out) {
  uint32_t m = 0;
  if (!CheckVariable(payload, kRecordsOffset, kRecordsSizeOffset, &m)) return false;
  out->flag = GetI32(payload.data() + kFlagOffset);
  // Replaces whatever list *out held before, so decoding twice into the same record does not pile
  // up peers.
  out->peers = ReadRecords<LanDiscoveryBody>(payload.subspan(kRecordsOffset, m));
  return true;
}

std::vector<uint8_t> GlobalAddrReplyPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutI32(&out[kFoundOffset], found);
  PutI32(&out[kElapsedOffset], elapsedMs);
  PutText(&out[kAddressOffset], kAddressSize, address);
  return out;
}

bool GlobalAddrReplyPayload::Decode(std::span<const uint8_t> payload, GlobalAddrReplyPayload* out) {
  if (payload.size() < kSize) return false;
  out->found = GetI32(payload.data() + kFoundOffset);
  out->elapsedMs = GetI32(payload.data() + kElapsedOffset);
  // The text is taken whether or not found is set; the flag is for the caller to look at.
  out->address = GetText(payload.data() + kAddressOffset, kAddressSize);
  return true;
}

std::vector<uint8_t> EchoReplyPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutI32(&out[kOkOffset], ok);
  // The record is written whatever ok says, so a reply has the same length in either case and
  // Decode needs a single size check.
  record.Write(&out[kRecordOffset]);
  return out;
}

bool EchoReplyPayload::Decode(std::span<const uint8_t> payload, EchoReplyPayload* out) {
  if (payload.size() < kSize) return false;
  out->ok = GetI32(payload.data() + kOkOffset);
  out->record = EchoRecord::Read(payload.data() + kRecordOffset);
  return true;
}

std::vector<uint8_t> AdapterInfoReplyPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutI32(&out[kOkOffset], ok);
  block.Write(&out[kBlockOffset]);
  return out;
}

bool AdapterInfoReplyPayload::Decode(std::span<const uint8_t> payload, AdapterInfoReplyPayload* out) {
  if (payload.size() < kSize) return false;
  out->ok = GetI32(payload.data() + kOkOffset);
  // kSize was derived from the block's own size, so the check above covers all that this call
  // reads.
  out->block = AdapterInfoBlock::Read(payload.data() + kBlockOffset);
  return true;
}

std::vector<uint8_t> ServiceVersionReplyPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutText(&out[kVersionOffset], kVersionSize, version);
  return out;
}

bool ServiceVersionReplyPayload::Decode(std::span<const uint8_t> payload, ServiceVersionReplyPayload* out) {
  if (payload.size() < kSize) return false;
  out->version = GetText(payload.data() + kVersionOffset, kVersionSize);
  return true;
}

std::vector<uint8_t> HttpAccessStartPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutI32(&out[kTagOffset], tag);
  return out;
}

bool HttpAccessStartPayload::Decode(std::span<const uint8_t> payload, HttpAccessStartPayload* out) {
  if (payload.size() < kSize) return false;
  // The tag is signed here but unsigned in HttpAccessBlock, so a tag of 0x80000000 or more comes
  // out negative. Convert one side before comparing the two.
  out->tag = GetI32(payload.data() + kTagOffset);
  return true;
}

std::vector<uint8_t> HttpAccessResult::Encode() const {
  // The trailer is included in the length and, like the gap after the header, stays zero from this
  // fill. The size field further down counts the body alone.
  std::vector<uint8_t> out(kBodyOffset + body.size() + kTrailerSize, 0);
  PutText(&out[kHeaderOffset], kHeaderSize, header);
  PutI32(&out[kStatusOffset], status);
  PutI32(&out[kErrorOffset], error);
  PutI32(&out[kTagOffset], tag);
  PutU32(&out[kBodySizeOffset], static_cast<uint32_t>(body.size()));
  PutBytes(out.data() + kBodyOffset, body);
  return out;
}

bool HttpAccessResult::Decode(std::span<const uint8_t> payload, HttpAccessResult* out) {
  uint32_t n = 0;
  // The trailer is not part of the fixed length. It counts as surplus that CheckVariable permits,
  // so a result that ends right after its body decodes as well.
  if (!CheckVariable(payload, kBodyOffset, kBodySizeOffset, &n)) return false;
  out->header = GetText(payload.data() + kHeaderOffset, kHeaderSize);
  out->status = GetI32(payload.data() + kStatusOffset);
  out->error = GetI32(payload.data() + kErrorOffset);
  out->tag = GetI32(payload.data() + kTagOffset);
  // Cut to n bytes so that the trailer does not end up in the body. The span points into the
  // payload and must not outlive it.
  out->body = payload.subspan(kBodyOffset, n);
  return true;
}

std::vector<uint8_t> UploadConfigReplyPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutI32(&out[kResultOffset], result);
  return out;
}

bool UploadConfigReplyPayload::Decode(std::span<const uint8_t> payload, UploadConfigReplyPayload* out) {
  if (payload.size() < kSize) return false;
  out->result = GetI32(payload.data() + kResultOffset);
  return true;
}

std::vector<uint8_t> IncomeStatusReplyPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  // Player is signed here and unsigned in IncomePayload; for the request's range of 0 to 7 the two
  // forms have the same bytes.
  PutI32(&out[kPlayerOffset], player);
  PutI32(&out[kKindOffset], kind);
  return out;
}

bool IncomeStatusReplyPayload::Decode(std::span<const uint8_t> payload, IncomeStatusReplyPayload* out) {
  if (payload.size() < kSize) return false;
  // Neither number is checked against a range; Decode vouches for the length alone.
  out->player = GetI32(payload.data() + kPlayerOffset);
  out->kind = GetI32(payload.data() + kKindOffset);
  return true;
}
