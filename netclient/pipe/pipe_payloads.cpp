// The request payloads (see pipe_payloads.h). Each layout's offsets are checked against
// each other and against its size at compile time; every read is bounded by the size
// checked in Decode.
#include "netclient/pipe/pipe_payloads.h"

#include <algorithm>
#include <cstring>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/wire.h"

using namespace pipewire;

// ---------------------------------------------------------------------------------------
// Layout checks: each field ends where the next begins.

using CS = ClientStartPayload;
// These checks tie the constants from the header together, so that widening a field without moving
// the ones after it stops the build. The process id takes bytes 0 to 3, which puts the path at 4.
static_assert(CS::kProgramPathOffset == CS::kProcessIdOffset + 4);
static_assert(CS::kLibraryVersionOffset == CS::kProgramPathOffset + CS::kProgramPathSize);
static_assert(CS::kReservedOffset == CS::kLibraryVersionOffset + CS::kLibraryVersionSize);
// The chain closes at 265 + 33 + 2 = 300. The literal pins the total as well: widening a field and
// moving all later offsets along with it would satisfy the sums but still fail here.
static_assert(CS::kSize == CS::kReservedOffset + 2 && CS::kSize == 300);

// A payload that ends in a counted text has no kSize. Its kTextOffset doubles as the length of the
// fixed part, which is what Encode adds to and CheckVariable subtracts.
static_assert(GameStatusPayload::kTextOffset == GameStatusPayload::kTextSizeOffset + 4);

static_assert(CardSelectPayload::kTypeOffset == CardSelectPayload::kCardNoOffset + kCardNoSize);
static_assert(CardSelectPayload::kTextSizeOffset == CardSelectPayload::kTypeOffset + 4);
// 16 bytes of card number, 4 of type and 4 of text size make 24, the length of a request without
// text.
static_assert(CardSelectPayload::kTextOffset == CardSelectPayload::kTextSizeOffset + 4 &&
              CardSelectPayload::kTextOffset == 24);

using CD = CardDataPayload;
static_assert(CD::kCountOffset == CD::kCardNoOffset + kCardNoSize);
static_assert(CD::kRequestFlagOffset == CD::kCountOffset + 4);
static_assert(CD::kTypeOffset == CD::kRequestFlagOffset + 4);
static_assert(CD::kDataSizeOffset == CD::kTypeOffset + 4);
// The card number's 16 bytes and four 4-byte numbers make 32, so a request with empty data is
// exactly 32 bytes long.
static_assert(CD::kDataOffset == CD::kDataSizeOffset + 4 && CD::kDataOffset == 32);

static_assert(CardTakeoverPayload::kNewCardNoOffset == CardTakeoverPayload::kOldCardNoOffset + kCardNoSize);
static_assert(CardTakeoverPayload::kCountOffset == CardTakeoverPayload::kNewCardNoOffset + kCardNoSize);
// Two card numbers and a count: 16 + 16 + 4 = 36.
static_assert(CardTakeoverPayload::kSize == CardTakeoverPayload::kCountOffset + 4 && CardTakeoverPayload::kSize == 36);

static_assert(CardValuePayload::kValueOffset == CardValuePayload::kCardNoOffset + kCardNoSize);
static_assert(CardValuePayload::kSize == CardValuePayload::kValueOffset + 4 && CardValuePayload::kSize == 20);
static_assert(CardPlayedListPayload::kSize == CardPlayedListPayload::kCardNoOffset + kCardNoSize);

static_assert(RankingDataPayload::kStoreIdOffset == RankingDataPayload::kCommandTypeOffset + 4);
static_assert(RankingDataPayload::kTextSizeOffset == RankingDataPayload::kStoreIdOffset + 4);
static_assert(RankingDataPayload::kTextOffset == RankingDataPayload::kTextSizeOffset + 4 &&
              RankingDataPayload::kTextOffset == 12);

static_assert(EchoPayload::kSize == EchoPayload::kAddressOffset + EchoPayload::kAddressSize);

using HB = HttpAccessBlock;
static_assert(HB::kProxyNameOffset == HB::kUrlOffset + HB::kUrlSize);
static_assert(HB::kPasswordOffset == HB::kProxyNameOffset + HB::kProxyNameSize);
static_assert(HB::kUserNameOffset == HB::kPasswordOffset + HB::kPasswordSize);
static_assert(HB::kPortOffset == HB::kUserNameOffset + HB::kUserNameSize);
static_assert(HB::kProxyPortOffset == HB::kPortOffset + 2);
static_assert(HB::kTagOffset == HB::kProxyPortOffset + 2);
static_assert(HB::kTimeoutOffset == HB::kTagOffset + 4);
static_assert(HB::kViaProxyPageOffset == HB::kTimeoutOffset + 4);
// The four texts take 1025 + 1025 + 33 + 33 = 2116 bytes, the two ports 4 and the three 32-bit
// numbers 12, together 2132.
static_assert(HB::kSize == HB::kViaProxyPageOffset + 4 && HB::kSize == 2132);

// The POST payload begins with a whole HttpAccessBlock at offset 0. That lets Encode and Decode
// hand the start of the payload straight to the block's Write and Read, and lets CopyPayloadForLog
// find the password at the same offset for GET and POST.
static_assert(HttpPostPayload::kBodySizeOffset == HB::kSize);
static_assert(HttpPostPayload::kHeaderTextOffset == HttpPostPayload::kBodySizeOffset + 4);
// 2132 + 4 + 1025 = 3161. The body therefore starts at an odd offset and has to be handled as
// bytes, not through a pointer to a wider type.
static_assert(HttpPostPayload::kBodyOffset == HttpPostPayload::kHeaderTextOffset + HttpPostPayload::kHeaderTextSize &&
              HttpPostPayload::kBodyOffset == 3161);

static_assert(UploadConfigPayload::kDataSizeOffset == UploadConfigPayload::kKindOffset + 4);
static_assert(UploadConfigPayload::kDataOffset == UploadConfigPayload::kDataSizeOffset + 4);

static_assert(IncomePayload::kPlayerOffset == IncomePayload::kCardNoOffset + kCardNoSize);
static_assert(IncomePayload::kTextSizeOffset == IncomePayload::kPlayerOffset + 4);
// The same arithmetic as for the card select request: 16 + 4 + 4 = 24.
static_assert(IncomePayload::kTextOffset == IncomePayload::kTextSizeOffset + 4 && IncomePayload::kTextOffset == 24);

static_assert(SetIncomeModePayload::kSize == SetIncomeModePayload::kModeOffset + 4);

// ---------------------------------------------------------------------------------------
// Field helpers

namespace {

// Copies the full 16 bytes whatever they hold. A shorter number has already been padded by
// MakeCardNo, so no length or terminator goes on the wire.
void PutCardNo(uint8_t* p, const CardNo& card) { std::memcpy(p, card.data(), kCardNoSize); }

// The bytes are copied into the array, so a decoded card number stays valid after the payload is
// gone, unlike the texts and spans beside it. The caller must have checked that 16 bytes are
// there.
CardNo GetCardNo(const uint8_t* p) {
  CardNo card;
  std::memcpy(card.data(), p, kCardNoSize);
  return card;
}

// text[n]: the text and its zero, or nothing at all.
uint32_t CountedTextSize(const std::optional<std::string_view>& text) {
  // The added 1 keeps an empty text apart from a missing one: nullopt gives 0, "" gives 1 and
  // "abc" gives 4.
  return text ? static_cast<uint32_t>(text->size()) + 1 : 0;
}

// The buffer must have been sized with CountedTextSize of the same text, since the size is
// computed again here and that many bytes are taken as the field's width.
void PutCountedText(uint8_t* sizeField, uint8_t* textField, const std::optional<std::string_view>& text) {
  const uint32_t n = CountedTextSize(text);
  PutU32(sizeField, n);
  // Without a text nothing is written at textField, which then points just past the end of the
  // buffer. This is why the callers form it as out.data() + kTextOffset instead of
  // &out[kTextOffset], an index that would be out of range.
  if (n != 0) PutText(textField, n, *text);
}

// Where a payload of `fixed` bytes is followed by the number of bytes given at
// `sizeOffset`: true when the payload is exactly that long.
bool CheckVariable(std::span<const uint8_t> payload, uint32_t fixed, uint32_t sizeOffset, uint32_t* n) {
  // This has to come first. It guarantees that the size field can be read, since it lies within
  // the fixed part, and that the subtraction below cannot wrap around.
  if (payload.size() < fixed) return false;
  *n = GetU32(payload.data() + sizeOffset);
  // Equality refuses missing and surplus bytes alike. With fixed = 24 and a count of 4, a payload
  // of 28 bytes passes while 27 and 29 do not. After a true result the n bytes behind the fixed
  // part can be read without another check.
  return payload.size() - fixed == *n;
}

// The reverse of PutCountedText: a count of 0 becomes nullopt, and a count of 1 holding the lone
// zero becomes an empty text. The caller passes an n that CheckVariable has accepted.
std::optional<std::string_view> GetCountedText(const uint8_t* p, uint32_t n) {
  if (n == 0) return std::nullopt;
  return GetText(p, n);
}

}  // namespace

CardNo MakeCardNo(std::string_view text) {
  // The braces zero the array first, so the bytes the copy does not reach are padding: "1234"
  // becomes four characters and twelve zeros.
  CardNo card{};
  // The smaller of the two lengths keeps a long text from running over the array; from 20
  // characters the first 16 are kept.
  std::memcpy(card.data(), text.data(), std::min<size_t>(text.size(), kCardNoSize));
  return card;
}

// ---------------------------------------------------------------------------------------
// Payloads

std::vector<uint8_t> ClientStartPayload::Encode() const {
  // The zero fill supplies the two reserved bytes at 298, which nothing below writes.
  std::vector<uint8_t> out(kSize, 0);
  PutU32(&out[kProcessIdOffset], processId);
  PutText(&out[kProgramPathOffset], kProgramPathSize, programPath);
  PutText(&out[kLibraryVersionOffset], kLibraryVersionSize, libraryVersion);
  return out;
}

bool ClientStartPayload::Decode(std::span<const uint8_t> payload, ClientStartPayload* out) {
  // A fixed-size request must match to the byte. Since the check precedes any assignment, *out is
  // left as it was when Decode returns false; the other Decode functions here keep the same order.
  if (payload.size() != kSize) return false;
  const uint8_t* p = payload.data();
  out->processId = GetU32(p + kProcessIdOffset);
  // The full field widths can be passed because the size check has already proved that both fields
  // lie inside the payload. The reserved bytes are not looked at.
  out->programPath = GetText(p + kProgramPathOffset, kProgramPathSize);
  out->libraryVersion = GetText(p + kLibraryVersionOffset, kLibraryVersionSize);
  return true;
}

std::vector<uint8_t> GameStatusPayload::Encode() const {
  // Without a title this is just the 4-byte size field holding 0; the title "abc" makes it 4 + 4 =
  // 8 bytes.
  std::vector<uint8_t> out(kTextOffset + CountedTextSize(title), 0);
  PutCountedText(&out[kTextSizeOffset], out.data() + kTextOffset, title);
  return out;
}

bool GameStatusPayload::Decode(std::span<const uint8_t> payload, GameStatusPayload* out) {
  uint32_t n = 0;
  // kTextOffset is passed as the fixed length because the text is the last field and nothing
  // follows it.
  if (!CheckVariable(payload, kTextOffset, kTextSizeOffset, &n)) return false;
  out->title = GetCountedText(payload.data() + kTextOffset, n);
  return true;
}

std::vector<uint8_t> CardSelectPayload::Encode() const {
  std::vector<uint8_t> out(kTextOffset + CountedTextSize(requestText), 0);
  PutCardNo(&out[kCardNoOffset], cardNo);
  PutU32(&out[kTypeOffset], type);
  PutCountedText(&out[kTextSizeOffset], out.data() + kTextOffset, requestText);
  return out;
}

bool CardSelectPayload::Decode(std::span<const uint8_t> payload, CardSelectPayload* out) {
  uint32_t n = 0;
  if (!CheckVariable(payload, kTextOffset, kTextSizeOffset, &n)) return false;
  const uint8_t* p = payload.data();
  out->cardNo = GetCardNo(p + kCardNoOffset);
  out->type = GetU32(p + kTypeOffset);
  // The view points into the payload and covers at most the n bytes just checked.
  out->requestText = GetCountedText(p + kTextOffset, n);
  return true;
}

std::vector<uint8_t> CardDataPayload::Encode() const {
  // Data is counted without a terminator, unlike text: 100 bytes of data give a payload of 132
  // bytes and a size field of 100.
  std::vector<uint8_t> out(kDataOffset + data.size(), 0);
  PutCardNo(&out[kCardNoOffset], cardNo);
  PutI32(&out[kCountOffset], count);
  PutU32(&out[kRequestFlagOffset], requestFlag);
  PutU32(&out[kTypeOffset], type);
  PutU32(&out[kDataSizeOffset], static_cast<uint32_t>(data.size()));
  // An empty span may carry a null pointer, which memcpy must not be given even for a length of 0.
  if (!data.empty()) std::memcpy(out.data() + kDataOffset, data.data(), data.size());
  return out;
}

bool CardDataPayload::Decode(std::span<const uint8_t> payload, CardDataPayload* out) {
  uint32_t n = 0;
  if (!CheckVariable(payload, kDataOffset, kDataSizeOffset, &n)) return false;
  const uint8_t* p = payload.data();
  out->cardNo = GetCardNo(p + kCardNoOffset);
  out->count = GetI32(p + kCountOffset);
  out->requestFlag = GetU32(p + kRequestFlagOffset);
  out->type = GetU32(p + kTypeOffset);
  // No copy is made, so the data is valid as long as the payload's buffer. With n = 0 the subspan
  // starts exactly at the payload's end, which is allowed and gives an empty span.
  out->data = payload.subspan(kDataOffset, n);
  return true;
}

std::vector<uint8_t> CardTakeoverPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  // The two numbers have the same type and width, so swapping them would pass unnoticed by the
  // compiler and by Decode; the old one goes first, at 0, and the new one at 16.
  PutCardNo(&out[kOldCardNoOffset], oldCardNo);
  PutCardNo(&out[kNewCardNoOffset], newCardNo);
  PutI32(&out[kCountOffset], count);
  return out;
}

bool CardTakeoverPayload::Decode(std::span<const uint8_t> payload, CardTakeoverPayload* out) {
  if (payload.size() != kSize) return false;
  out->oldCardNo = GetCardNo(payload.data() + kOldCardNoOffset);
  out->newCardNo = GetCardNo(payload.data() + kNewCardNoOffset);
  out->count = GetI32(payload.data() + kCountOffset);
  return true;
}

std::vector<uint8_t> CardValuePayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutCardNo(&out[kCardNoOffset], cardNo);
  // The value is written as a signed number, and Decode reads it back the same way, so a negative
  // one survives the trip.
  PutI32(&out[kValueOffset], value);
  return out;
}

bool CardValuePayload::Decode(std::span<const uint8_t> payload, CardValuePayload* out) {
  if (payload.size() != kSize) return false;
  out->cardNo = GetCardNo(payload.data() + kCardNoOffset);
  out->value = GetI32(payload.data() + kValueOffset);
  return true;
}

std::vector<uint8_t> CardPlayedListPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutCardNo(&out[kCardNoOffset], cardNo);
  return out;
}

bool CardPlayedListPayload::Decode(std::span<const uint8_t> payload, CardPlayedListPayload* out) {
  if (payload.size() != kSize) return false;
  out->cardNo = GetCardNo(payload.data() + kCardNoOffset);
  return true;
}

std::vector<uint8_t> RankingDataPayload::Encode() const {
  // With no query the payload is the 12 fixed bytes; with one of 9 characters it is 12 + 10 = 22.
  std::vector<uint8_t> out(kTextOffset + CountedTextSize(query), 0);
  PutU32(&out[kCommandTypeOffset], commandType);
  PutU32(&out[kStoreIdOffset], storeId);
  PutCountedText(&out[kTextSizeOffset], out.data() + kTextOffset, query);
  return out;
}

bool RankingDataPayload::Decode(std::span<const uint8_t> payload, RankingDataPayload* out) {
  uint32_t n = 0;
  if (!CheckVariable(payload, kTextOffset, kTextSizeOffset, &n)) return false;
  const uint8_t* p = payload.data();
  out->commandType = GetU32(p + kCommandTypeOffset);
  out->storeId = GetU32(p + kStoreIdOffset);
  out->query = GetCountedText(p + kTextOffset, n);
  return true;
}

std::vector<uint8_t> EchoPayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  // The 17-byte field has room for the longest dotted address, 15 characters, and its zero.
  PutText(&out[kAddressOffset], kAddressSize, address);
  return out;
}

bool EchoPayload::Decode(std::span<const uint8_t> payload, EchoPayload* out) {
  if (payload.size() != kSize) return false;
  out->address = GetText(payload.data() + kAddressOffset, kAddressSize);
  return true;
}

// Writes the whole of kSize bytes at out, which the caller provides. It serves both Encode, where
// the block is the entire payload, and HttpPostPayload::Encode, where it is the first part of a
// longer one.
void HttpAccessBlock::Write(uint8_t* out) const {
  PutText(out + kUrlOffset, kUrlSize, url);
  PutText(out + kProxyNameOffset, kProxyNameSize, proxyName);
  PutText(out + kPasswordOffset, kPasswordSize, password);
  PutText(out + kUserNameOffset, kUserNameSize, userName);
  PutU16(out + kPortOffset, port);
  PutU16(out + kProxyPortOffset, proxyPort);
  PutU32(out + kTagOffset, tag);
  PutI32(out + kTimeoutOffset, timeoutMs);
  PutU32(out + kViaProxyPageOffset, viaProxyPage);
}

// Takes no length and checks none: the caller must already know that kSize bytes are readable.
// Both Decode functions that call it establish this first, and the texts in the returned block are
// views into the same bytes.
HttpAccessBlock HttpAccessBlock::Read(const uint8_t* in) {
  HttpAccessBlock block;
  block.url = GetText(in + kUrlOffset, kUrlSize);
  block.proxyName = GetText(in + kProxyNameOffset, kProxyNameSize);
  block.password = GetText(in + kPasswordOffset, kPasswordSize);
  block.userName = GetText(in + kUserNameOffset, kUserNameSize);
  block.port = GetU16(in + kPortOffset);
  block.proxyPort = GetU16(in + kProxyPortOffset);
  block.tag = GetU32(in + kTagOffset);
  block.timeoutMs = GetI32(in + kTimeoutOffset);
  block.viaProxyPage = GetU32(in + kViaProxyPageOffset);
  return block;
}

std::vector<uint8_t> HttpAccessBlock::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  Write(out.data());
  return out;
}

bool HttpAccessBlock::Decode(std::span<const uint8_t> payload, HttpAccessBlock* out) {
  // A GET request is the block and nothing more, so a POST payload, at least 3161 bytes long, is
  // refused here.
  if (payload.size() != kSize) return false;
  *out = Read(payload.data());
  return true;
}

std::vector<uint8_t> HttpPostPayload::Encode() const {
  std::vector<uint8_t> out(kBodyOffset + body.size(), 0);
  // Fills bytes 0 to 2131; the size field written next starts at 2132.
  block.Write(out.data());
  PutU32(&out[kBodySizeOffset], static_cast<uint32_t>(body.size()));
  PutText(&out[kHeaderTextOffset], kHeaderTextSize, headerText);
  if (!body.empty()) std::memcpy(out.data() + kBodyOffset, body.data(), body.size());
  return out;
}

bool HttpPostPayload::Decode(std::span<const uint8_t> payload, HttpPostPayload* out) {
  uint32_t n = 0;
  // The fixed part includes the full 1025-byte header text field, however short the text in it. A
  // POST with a 10-byte body is therefore 3171 bytes, and once this passes the block is known to
  // be complete too.
  if (!CheckVariable(payload, kBodyOffset, kBodySizeOffset, &n)) return false;
  out->block = HttpAccessBlock::Read(payload.data());
  out->headerText = GetText(payload.data() + kHeaderTextOffset, kHeaderTextSize);
  out->body = payload.subspan(kBodyOffset, n);
  return true;
}

std::vector<uint8_t> UploadConfigPayload::Encode() const {
  std::vector<uint8_t> out(kDataOffset + data.size(), 0);
  PutU32(&out[kKindOffset], kind);
  PutU32(&out[kDataSizeOffset], static_cast<uint32_t>(data.size()));
  if (!data.empty()) std::memcpy(out.data() + kDataOffset, data.data(), data.size());
  return out;
}

bool UploadConfigPayload::Decode(std::span<const uint8_t> payload, UploadConfigPayload* out) {
  uint32_t n = 0;
  // The fixed part is 8 bytes, so data of 50 bytes makes a payload of 58. The kind is not
  // validated here; any 32-bit value is handed on.
  if (!CheckVariable(payload, kDataOffset, kDataSizeOffset, &n)) return false;
  out->kind = GetU32(payload.data() + kKindOffset);
  out->data = payload.subspan(kDataOffset, n);
  return true;
}

std::vector<uint8_t> IncomePayload::Encode() const {
  std::vector<uint8_t> out(kTextOffset + CountedTextSize(incomeLine), 0);
  PutCardNo(&out[kCardNoOffset], cardNo);
  PutU32(&out[kPlayerOffset], player);
  PutCountedText(&out[kTextSizeOffset], out.data() + kTextOffset, incomeLine);
  return out;
}

bool IncomePayload::Decode(std::span<const uint8_t> payload, IncomePayload* out) {
  uint32_t n = 0;
  if (!CheckVariable(payload, kTextOffset, kTextSizeOffset, &n)) return false;
  const uint8_t* p = payload.data();
  out->cardNo = GetCardNo(p + kCardNoOffset);
  // Taken as it stands: Decode does not check the player's range, so a caller that uses it as an
  // index has to.
  out->player = GetU32(p + kPlayerOffset);
  out->incomeLine = GetCountedText(p + kTextOffset, n);
  return true;
}

std::vector<uint8_t> SetIncomeModePayload::Encode() const {
  std::vector<uint8_t> out(kSize, 0);
  PutU32(&out[kModeOffset], mode);
  return out;
}

bool SetIncomeModePayload::Decode(std::span<const uint8_t> payload, SetIncomeModePayload* out) {
  if (payload.size() != kSize) return false;
  // Any value is accepted here, not just 0 and 1.
  out->mode = GetU32(payload.data() + kModeOffset);
  return true;
}

// ---------------------------------------------------------------------------------------
// Traces

std::vector<uint8_t> CopyPayloadForLog(uint32_t command, std::span<const uint8_t> payload) {
  // The copy is what gets masked, so the payload itself can still be used with its real password.
  std::vector<uint8_t> copy(payload.begin(), payload.end());
  const bool http = command == LCOMMAND_HTTPACCESS_GET_REQUEST || command == LCOMMAND_HTTPACCESS_POST_REQUEST;
  // The payload may be of any length, since it has not necessarily been through Decode. The size
  // test must come before the byte at 2050 is read, and a zero there means an empty password,
  // which needs no mask.
  if (!http || copy.size() <= HB::kPasswordOffset || copy[HB::kPasswordOffset] == 0) return copy;
  // A fixed mask, so that the trace does not tell the password's length either; a
  // payload cut short inside the field is masked as far as it goes.
  uint8_t masked[HB::kPasswordSize];
  PutText(masked, sizeof masked, "********");
  // The whole 33-byte field is overwritten, so the tail of a password longer than the mask does
  // not remain behind it. With a payload of 2055 bytes the second length wins, 2055 - 2050 = 5,
  // and the copy ends with the payload.
  std::memcpy(copy.data() + HB::kPasswordOffset, masked,
              std::min<size_t>(sizeof masked, copy.size() - HB::kPasswordOffset));
  return copy;
}
