// The flat functions over g_BrimoClient (see brimo_api.h).
//
// Contents: lifecycle - argument checks - requests - reading.
#include "netclient/client/brimo_api.h"

#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/pipe_payloads.h"

// Set by BrimoApiCreate before it connects and reset to null by BrimoApiDestroy. The functions
// below test it first, so a missing client is answered before an argument is looked at.
BrimoClient* g_BrimoClient = nullptr;

namespace {

// What the readers hand out in place of a missing block or record: always valid, empty.
const std::array<uint8_t, 2048> kEmptyBlock{};
const BrimoCardReply kNoCardReply{0, 0, 0, kEmptyBlock.data()};
const BrimoRankingReply kNoRankingReply{0, kEmptyBlock.data()};
const BrimoHttpAccessReply kNoHttpReply{{}, 0, 0, 0, kEmptyBlock.data()};
const NewsPictureInfo kNoNewsPicture{};
const EventNoticeItem kNoEventNotice{};
const AdapterInfoBlock kNoAdapterInfo{};

// The block's first byte is zero, so read as text it ends at once.
const char* EmptyText() { return reinterpret_cast<const char*>(kEmptyBlock.data()); }

// ---------------------------------------------------------------------------------------
// Argument checks

constexpr size_t kUrlMax = HttpAccessBlock::kUrlSize - 1;
// One less than the field's size, which leaves room for the terminating zero.
constexpr size_t kProxyNameMax = HttpAccessBlock::kProxyNameSize - 1;
// Taken from the password field, and applied by HttpArgumentsOk to the user name as well.
constexpr size_t kCredentialMax = HttpAccessBlock::kPasswordSize - 1;
constexpr size_t kHeaderTextMax = HttpPostPayload::kHeaderTextSize - 1;

// Looks at no more than kCardNoSize + 1 characters, so an overlong text is told apart without
// being read to its end: 17 or more characters give 17, which is not 16, and a short text gives
// its own length.
bool IsCardNo(const char* cardNo) { return cardNo != nullptr && strnlen(cardNo, kCardNoSize + 1) == kCardNoSize; }

// Used on signed arguments that are later cast to uint32_t; -1 is refused here instead of
// travelling as 0xFFFFFFFF.
bool IsFlag(int32_t value) { return value == 0 || value == 1; }

// A text of at most `max` characters (null passes: "when given").
bool TextWithin(const char* text, size_t max) { return text == nullptr || strnlen(text, max + 1) <= max; }

// The payload of `fixed` bytes and `n` more stays under the pipe's limit.
bool Fits(size_t fixed, size_t n) { return n <= kMaxPipePayload - fixed; }

// A text sent as text[n]: itself and its zero, nothing when null.
std::optional<std::string_view> OptionalText(const char* text) {
  // Null and "" differ on the wire: null sends no text at all, while "" still sends its
  // terminating zero.
  return text != nullptr ? std::optional<std::string_view>(text) : std::nullopt;
}

// The 1 added to the fixed part is the terminating zero that OptionalText's form of sending
// includes. Fits subtracts from the limit instead of adding to the length, so a huge length cannot
// wrap round and pass.
bool TextFits(size_t fixed, const char* text) { return text == nullptr || Fits(fixed + 1, std::strlen(text)); }

// A view, not a copy: the caller's buffer must stay alive until the payload that holds it has been
// encoded. With a length of 0 or less the pointer is not used, so it may be null.
std::span<const uint8_t> Bytes(const void* data, int32_t length) {
  return length > 0 ? std::span<const uint8_t>(static_cast<const uint8_t*>(data), static_cast<size_t>(length))
                    : std::span<const uint8_t>();
}

// The block of a pass-through request: the proxy port only with a proxy name, the user
// name only with a password.
HttpAccessBlock MakeHttpBlock(const char* url, uint16_t port, int32_t timeoutMs, int32_t tag, int32_t viaProxyPage,
                              const char* proxyName, uint16_t proxyPort, const char* password, const char* userName) {
  HttpAccessBlock block;
  block.url = url;
  block.port = port;
  // Any negative time-out is folded into one value: -500 is sent as -1, while 0 and 3000 are sent
  // unchanged.
  block.timeoutMs = timeoutMs < 0 ? -1 : timeoutMs;
  block.tag = static_cast<uint32_t>(tag);
  block.viaProxyPage = static_cast<uint32_t>(viaProxyPage);
  // Without a name the port argument is dropped and both proxy fields keep the block's defaults.
  if (proxyName != nullptr) {
    block.proxyName = proxyName;
    block.proxyPort = proxyPort;
  }
  if (password != nullptr) {
    block.password = password;
    // Nested on purpose under the password: a user name given alone is left out without the
    // request being refused.
    if (userName != nullptr) block.userName = userName;
  }
  return block;
}

// Both HTTP requests call this before MakeHttpBlock, which assigns the url without testing it for
// null. Only the url is required; the other texts may be null.
bool HttpArgumentsOk(const char* url, int32_t viaProxyPage, const char* proxyName, const char* password,
                     const char* userName) {
  // The user name's length is checked even when no password is given, so an overlong one refuses
  // the request although it would not have been sent.
  return url != nullptr && TextWithin(url, kUrlMax) && IsFlag(viaProxyPage) && TextWithin(proxyName, kProxyNameMax) &&
         TextWithin(password, kCredentialMax) && TextWithin(userName, kCredentialMax);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Lifecycle

int BrimoApiCreate(BrimoClientCallback callback) {
  // Call only while g_BrimoClient is null: the assignment below replaces the pointer without
  // deleting what it held. The nothrow form turns a failed allocation into the -1 result.
  auto* client = new (std::nothrow) BrimoClient(callback);
  if (client == nullptr) return -1;
  // Published before Connect, because the client's callbacks read its state through g_BrimoClient
  // and may run as soon as it is connected.
  g_BrimoClient = client;
  // The callback is tested first, so a client without one never tries to connect. Any Connect
  // result other than 1 counts as failure and falls through to the clean-up, which also sets the
  // pointer back to null.
  if (client->HasCallback() && client->Connect() == 1) return 1;
  BrimoApiDestroy();
  return -1;
}

void BrimoApiDestroy() {
  if (g_BrimoClient == nullptr) return;
  delete g_BrimoClient;  // closes it: its callbacks, which read g_BrimoClient, end first
  // Cleared only after the delete has finished, since callbacks still running during it read this
  // pointer. From here on the functions give their no-client values, and a second destroy returns
  // at once.
  g_BrimoClient = nullptr;
}

// ---------------------------------------------------------------------------------------
// Requests

int BrimoApiConnect() { return g_BrimoClient != nullptr ? g_BrimoClient->SendConnect() : -1; }
int BrimoApiDisconnect() { return g_BrimoClient != nullptr ? g_BrimoClient->SendDisconnect() : -1; }
int BrimoApiGlobalAddress() { return g_BrimoClient != nullptr ? g_BrimoClient->SendGlobalAddress() : -1; }
int BrimoApiAdapterInfo() { return g_BrimoClient != nullptr ? g_BrimoClient->SendAdapterInfo() : -1; }
int BrimoApiServiceVersion() { return g_BrimoClient != nullptr ? g_BrimoClient->SendServiceVersion() : -1; }

int BrimoApiGameStatus(int32_t kind, const char* text) {
  if (g_BrimoClient == nullptr) return -1;
  // The range check also protects the command code, which is built below by adding kind to the
  // start code.
  if (kind < 0 || kind > 2 || !TextFits(GameStatusPayload::kTextOffset, text)) return 0;
  const GameStatusPayload payload{OptionalText(text)};
  // Relies on the three game status codes being consecutive, in the order start, end, end and
  // continue: kind 2 sends LCOMMAND_GAME_START_REQUEST + 2. Renumbering them would break this sum.
  return g_BrimoClient->SendGameStatus(LCOMMAND_GAME_START_REQUEST + static_cast<uint32_t>(kind), payload.Encode());
}

int BrimoApiCardSelect(const char* cardNo, int32_t type, const char* text) {
  if (g_BrimoClient == nullptr) return -1;
  if (!IsCardNo(cardNo) || !TextFits(CardSelectPayload::kTextOffset, text)) return 0;
  // The type is not range-checked; the cast keeps its bits, so -1 would be sent as 0xFFFFFFFF.
  const CardSelectPayload payload{MakeCardNo(cardNo), static_cast<uint32_t>(type), OptionalText(text)};
  return g_BrimoClient->SendCardRequest(LCOMMAND_CARD_SELECT_REQUEST, payload.Encode());
}

namespace {

// Shared by insert and update. It dereferences g_BrimoClient and checks nothing itself, so callers
// test the client, the card number and CardDataOk first.
int SendCardData(uint32_t code, const char* cardNo, int32_t count, int32_t type, const void* data, int32_t length,
                 int32_t requestFlag) {
  // The payload takes the request flag before the type, the reverse of this function's parameters.
  // Both are cast to uint32_t, so swapping them would still compile.
  const CardDataPayload payload{MakeCardNo(cardNo), count, static_cast<uint32_t>(requestFlag),
                                static_cast<uint32_t>(type), Bytes(data, length)};
  return g_BrimoClient->SendCardRequest(code, payload.Encode());
}

bool CardDataOk(const void* data, int32_t length, int32_t requestFlag) {
  // Data may be null only when the length is 0. The length is proved non-negative before it is
  // cast to size_t for Fits.
  return length >= 0 && (length < 1 || data != nullptr) && IsFlag(requestFlag) &&
         Fits(CardDataPayload::kDataOffset, static_cast<size_t>(length));
}

}  // namespace

int BrimoApiCardInsert(const char* cardNo, int32_t count, int32_t type, const void* data, int32_t length,
                       int32_t requestFlag) {
  if (g_BrimoClient == nullptr) return -1;
  if (!IsCardNo(cardNo) || count <= 0 || !CardDataOk(data, length, requestFlag)) return 0;
  return SendCardData(LCOMMAND_CARD_INSERT_REQUEST, cardNo, count, type, data, length, requestFlag);
}

int BrimoApiCardUpdate(const char* cardNo, int32_t type, const void* data, int32_t length, int32_t requestFlag) {
  if (g_BrimoClient == nullptr) return -1;
  if (!IsCardNo(cardNo) || !CardDataOk(data, length, requestFlag)) return 0;
  // An update has no count parameter and sends 0 in that field, a value BrimoApiCardInsert
  // refuses.
  return SendCardData(LCOMMAND_CARD_UPDATE_REQUEST, cardNo, 0, type, data, length, requestFlag);
}

int BrimoApiCardReissueTest(const char* cardNo) {
  if (g_BrimoClient == nullptr) return -1;
  if (!IsCardNo(cardNo)) return 0;
  // The test shares its payload type with the real reissue and fills the count with 0; the command
  // code tells the two apart.
  const CardValuePayload payload{MakeCardNo(cardNo), 0};
  return g_BrimoClient->SendCardRequest(LCOMMAND_CARD_REISSUE_TEST_REQUEST, payload.Encode());
}

int BrimoApiCardReissue(const char* cardNo, int32_t count) {
  if (g_BrimoClient == nullptr) return -1;
  if (!IsCardNo(cardNo) || count <= 0) return 0;
  const CardValuePayload payload{MakeCardNo(cardNo), count};
  return g_BrimoClient->SendCardRequest(LCOMMAND_CARD_REISSUE_REQUEST, payload.Encode());
}

int BrimoApiGiveUpCardRequest() { return g_BrimoClient != nullptr ? g_BrimoClient->GiveUpCardRequest() : -1; }

namespace {

// Expects the caller to have tested g_BrimoClient. A store id of 0 is what the plain ranking
// request sends.
int SendRanking(int32_t commandType, int32_t storeId, const char* text) {
  if (!TextFits(RankingDataPayload::kTextOffset, text)) return 0;
  const RankingDataPayload payload{static_cast<uint32_t>(commandType), static_cast<uint32_t>(storeId),
                                   OptionalText(text)};
  return g_BrimoClient->SendBlock(LCOMMAND_RANKING_DATA_REQUEST, payload.Encode());
}

}  // namespace

int BrimoApiRankingData(int32_t commandType, const char* text) {
  if (g_BrimoClient == nullptr) return -1;
  return SendRanking(commandType, 0, text);
}

int BrimoApiRankingDataForStore(int32_t commandType, const char* text) {
  if (g_BrimoClient == nullptr) return -1;
  // The store id is read at the moment of the call. Before certification it is 0, so the request
  // is then the same as BrimoApiRankingData's.
  return SendRanking(commandType, g_BrimoClient->GetStoreId(), text);
}

int BrimoApiHttpGet(const char* url, uint16_t port, int32_t timeoutMs, int32_t tag, int32_t viaProxyPage,
                    const char* proxyName, uint16_t proxyPort, const char* password, const char* userName) {
  if (g_BrimoClient == nullptr) return -1;
  if (!HttpArgumentsOk(url, viaProxyPage, proxyName, password, userName)) return 0;
  const HttpAccessBlock block =
      MakeHttpBlock(url, port, timeoutMs, tag, viaProxyPage, proxyName, proxyPort, password, userName);
  return g_BrimoClient->SendHttpGet(block.Encode());
}

int BrimoApiHttpPost(const char* url, uint16_t port, int32_t timeoutMs, int32_t tag, int32_t viaProxyPage,
                     const char* proxyName, uint16_t proxyPort, const char* password, const char* userName,
                     const char* headerText, const void* body, int32_t bodyLength) {
  if (g_BrimoClient == nullptr) return -1;
  if (!HttpArgumentsOk(url, viaProxyPage, proxyName, password, userName)) return 0;
  // The header text may be empty but not null; the null test is needed because TextWithin lets
  // null pass. Unlike card data, an empty body is refused, and the sign is tested before the cast
  // to size_t.
  if (headerText == nullptr || !TextWithin(headerText, kHeaderTextMax) || body == nullptr || bodyLength <= 0 ||
      !Fits(HttpPostPayload::kBodyOffset, static_cast<size_t>(bodyLength))) {
    return 0;
  }
  const HttpPostPayload payload{
      MakeHttpBlock(url, port, timeoutMs, tag, viaProxyPage, proxyName, proxyPort, password, userName), headerText,
      Bytes(body, bodyLength)};
  return g_BrimoClient->SendHttpPost(payload.Encode());
}

int BrimoApiUploadConfig(int32_t kind, const void* data, int32_t length) {
  if (g_BrimoClient == nullptr) return -1;
  // Negative kinds and the gap from 2 to 99 are refused: 99 fails, 100 passes.
  const bool kindOk = kind == 0 || kind == 1 || kind >= 100;
  if (!kindOk || data == nullptr || length < 1 || !Fits(UploadConfigPayload::kDataOffset, static_cast<size_t>(length))) {
    return 0;
  }
  const UploadConfigPayload payload{static_cast<uint32_t>(kind), Bytes(data, length)};
  return g_BrimoClient->SendUploadConfig(payload.Encode());
}

int BrimoApiIncome(const char* cardNo, int32_t player, int32_t kind, const char* text) {
  if (g_BrimoClient == nullptr) return -1;
  // A null card number is allowed here, but one that is given must still have the exact length.
  // The income mode is asked of the client on each call, so turning it off refuses later requests
  // at once.
  if ((cardNo != nullptr && !IsCardNo(cardNo)) || player < 0 || player > 7 || kind < 0 || kind > 2 ||
      g_BrimoClient->GetIncomeMode() == 0 || !TextFits(IncomePayload::kTextOffset, text)) {
    return 0;
  }
  // A player without a card is sent as a value-initialised card number. The kind is not in the
  // payload; it travels only in the command code.
  const IncomePayload payload{cardNo != nullptr ? MakeCardNo(cardNo) : CardNo{}, static_cast<uint32_t>(player),
                              OptionalText(text)};
  // As with the game status, the start, end and continue codes must be consecutive for this sum to
  // pick the right one.
  return g_BrimoClient->SendIncome(LCOMMAND_INCOME_START_REQUEST + static_cast<uint32_t>(kind), payload.Encode());
}

int BrimoApiSetIncomeMode(int32_t mode) {
  if (g_BrimoClient == nullptr) return -1;
  if (!IsFlag(mode)) return 0;
  return g_BrimoClient->SendSetIncomeMode(SetIncomeModePayload{static_cast<uint32_t>(mode)}.Encode());
}

// ---------------------------------------------------------------------------------------
// Reading

int32_t BrimoApiIsCertified() { return g_BrimoClient != nullptr ? g_BrimoClient->IsCertified() : 0; }

int32_t BrimoApiIsCardRequestPending() { return g_BrimoClient != nullptr ? g_BrimoClient->IsCardRequestPending() : 0; }

int32_t BrimoApiIsPipeLost() { return g_BrimoClient != nullptr && g_BrimoClient->IsPipeLost() ? 1 : 0; }

int32_t BrimoApiGetNwErrorCode() {
  return g_BrimoClient != nullptr ? g_BrimoClient->GetErrorCode(kBrimoErrorNetwork) : -1;
}
const char* BrimoApiGetNwErrorText() {
  // The error text readers return a placeholder without a client, not null as the other pointer
  // readers do, so their result can be printed directly.
  return g_BrimoClient != nullptr ? g_BrimoClient->GetErrorText(kBrimoErrorNetwork) : kBrimoNoErrorText;
}
int32_t BrimoApiGetCertErrorCode() {
  return g_BrimoClient != nullptr ? g_BrimoClient->GetErrorCode(kBrimoErrorCertification) : -1;
}
const char* BrimoApiGetCertErrorText() {
  return g_BrimoClient != nullptr ? g_BrimoClient->GetErrorText(kBrimoErrorCertification) : kBrimoNoErrorText;
}

int32_t BrimoApiGetCardResultCode() {
  return g_BrimoClient != nullptr ? g_BrimoClient->GetErrorCode(kBrimoErrorCard) : -1;
}
const char* BrimoApiGetCardErrorText() {
  return g_BrimoClient != nullptr ? g_BrimoClient->GetErrorText(kBrimoErrorCard) : kBrimoNoErrorText;
}
int32_t BrimoApiIsCardReplyOk() {
  if (g_BrimoClient == nullptr) return -1;
  // Only a result of 1 counts as ok. A 0 therefore covers both no result yet and a reply that
  // reports a failure; BrimoApiGetCardResultCode gives the detail.
  return g_BrimoClient->GetCardResult() == 1 ? 1 : 0;
}
const BrimoCardReply* BrimoApiGetCardReply() {
  if (g_BrimoClient == nullptr) return nullptr;
  // Any non-zero result hands out the client's record, so the reply of a failed request can be
  // read too.
  return g_BrimoClient->GetCardResult() != 0 ? &g_BrimoClient->GetCardReply() : &kNoCardReply;
}

int32_t BrimoApiGetRankingResultCode() {
  return g_BrimoClient != nullptr ? g_BrimoClient->GetErrorCode(kBrimoErrorRanking) : -1;
}
const char* BrimoApiGetRankingErrorText() {
  return g_BrimoClient != nullptr ? g_BrimoClient->GetErrorText(kBrimoErrorRanking) : kBrimoNoErrorText;
}
int32_t BrimoApiIsRankingReplyOk() {
  if (g_BrimoClient == nullptr) return -1;
  return g_BrimoClient->GetRankingResult() == 1 ? 1 : 0;
}
const BrimoRankingReply* BrimoApiGetRankingReply() {
  if (g_BrimoClient == nullptr) return nullptr;
  // Follows the card reply's rule: non-zero means a reply is held, whether or not it is ok.
  return g_BrimoClient->GetRankingResult() != 0 ? &g_BrimoClient->GetRankingReply() : &kNoRankingReply;
}

// Fills the caller's own record instead of returning a pointer into the client. A null record is
// ignored, and without a client the old contents are overwritten with zeros.
void BrimoApiGetStoreInfo(StoreInfo* record) {
  if (record == nullptr) return;
  *record = g_BrimoClient != nullptr ? g_BrimoClient->GetStoreInfo() : StoreInfo{};
}

int32_t BrimoApiGetNewsPictureState() { return g_BrimoClient != nullptr ? g_BrimoClient->GetNewsPictureState() : -1; }
const NewsPictureInfo* BrimoApiGetNewsPictureInfo() {
  if (g_BrimoClient == nullptr) return nullptr;
  // Compared with 1, not with 0 as for the replies above, because the state for no picture is -1
  // and a non-zero test would take that for a held one.
  return g_BrimoClient->GetNewsPictureState() == 1 ? &g_BrimoClient->GetNewsPictureInfo() : &kNoNewsPicture;
}

const char* BrimoApiGetGameServerInfo() {
  return g_BrimoClient != nullptr ? g_BrimoClient->GetGameServerInfo() : nullptr;
}

int32_t BrimoApiGetEventNoticeCount() { return g_BrimoClient != nullptr ? g_BrimoClient->GetEventNoticeCount() : -1; }
const EventNoticeItem* BrimoApiGetEventNotices() {
  if (g_BrimoClient == nullptr) return nullptr;
  const std::vector<EventNoticeItem>& notices = g_BrimoClient->GetEventNotices();
  // An empty vector's data() may be null and must not be dereferenced, so the zero record stands
  // in. The count reader gives -1 in that case, so a loop up to the count does not run.
  return notices.empty() ? &kNoEventNotice : notices.data();
}

int32_t BrimoApiGetMaintenanceFlag() { return g_BrimoClient != nullptr ? g_BrimoClient->GetMaintenanceFlag() : -1; }
const char* BrimoApiGetMaintenanceText() {
  if (g_BrimoClient == nullptr) return nullptr;
  return g_BrimoClient->GetMaintenanceFlag() != 0 ? g_BrimoClient->GetMaintenanceText() : EmptyText();
}

int32_t BrimoApiGetGlobalAddressResult() {
  return g_BrimoClient != nullptr ? g_BrimoClient->GetGlobalAddressFound() : -1;
}
const char* BrimoApiGetGlobalAddress() {
  if (g_BrimoClient == nullptr) return nullptr;
  // Three outcomes: null without a client, an empty text when no address was found, otherwise the
  // client's own text.
  return g_BrimoClient->GetGlobalAddressFound() != 0 ? g_BrimoClient->GetGlobalAddress() : EmptyText();
}

int32_t BrimoApiGetAdapterInfoResult() { return g_BrimoClient != nullptr ? g_BrimoClient->GetAdapterInfoResult() : -1; }
const AdapterInfoBlock* BrimoApiGetAdapterInfo() {
  if (g_BrimoClient == nullptr) return nullptr;
  return g_BrimoClient->GetAdapterInfoResult() != 0 ? &g_BrimoClient->GetAdapterInfo() : &kNoAdapterInfo;
}

const char* BrimoApiGetServiceVersion() {
  return g_BrimoClient != nullptr ? g_BrimoClient->GetServiceVersion() : nullptr;
}
const char* BrimoApiGetLibraryVersion() {
  // The version comes from a static function and needs no client, yet null is returned without one
  // to match the other readers.
  return g_BrimoClient != nullptr ? BrimoClient::GetLibraryVersion() : nullptr;
}
const BrimoIncomeStatus* BrimoApiGetIncomeStatus() {
  return g_BrimoClient != nullptr ? &g_BrimoClient->GetIncomeStatus() : nullptr;
}
int32_t BrimoApiGetUploadResult() { return g_BrimoClient != nullptr ? g_BrimoClient->GetUploadResult() : -1; }

int32_t BrimoApiGetHttpAccessError() { return g_BrimoClient != nullptr ? g_BrimoClient->GetHttpAccessError() : -1; }
const BrimoHttpAccessReply* BrimoApiGetHttpAccessReply() {
  if (g_BrimoClient == nullptr) return nullptr;
  // Here 0 means success and -1 means no reply is held, so the test is against -1. A non-zero test
  // like the card reply's would hide the successful replies.
  return g_BrimoClient->GetHttpAccessError() != -1 ? &g_BrimoClient->GetHttpAccessReply() : &kNoHttpReply;
}
