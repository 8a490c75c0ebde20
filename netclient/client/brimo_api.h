// The game's plain functions over the one network-service client, g_BrimoClient: one
// creates and connects it, one destroys it, one per request checks its arguments, packs
// the request's payload and hands it to the client, and one per item of the reply
// state reads it. While no client exists every function gives a fixed value of its
// own, so the game can call them at any time and runs on without the service.
//
// Request results: -1 no client; 0 refused (an argument check failed, or the client
// refused the message); 1 queued; 2 (card requests only) another card request is still
// waiting for its reply. The checks are made in the order the parameters are listed,
// and a failed check sends nothing. A card number is a zero-terminated text of exactly
// 16 characters; texts are code page 932; a null text is sent as no text.
//
// Threads: BrimoApiCreate, BrimoApiDestroy and the request functions on the main
// thread. The reading functions inside the client's callback, on whichever thread runs
// it; a pointer they return, and what it points to, stays valid only until that
// callback returns. BrimoApiIsCertified, BrimoApiIsCardRequestPending,
// BrimoApiIsPipeLost and BrimoApiGetLibraryVersion may be read on the main thread at
// any time.
#pragma once

#include <cstdint>

#include "netclient/client/brimo_client.h"

extern BrimoClient* g_BrimoClient;

// --- lifecycle ---
// Creates and connects the client: 1; -1 when it cannot (a null callback, no service:
// the client is destroyed again and g_BrimoClient stays null). Only while none exists.
[[nodiscard]] int BrimoApiCreate(BrimoClientCallback callback);
// Destroys the client, if any; no callback runs after it returns.
void BrimoApiDestroy();

// --- requests ---
[[nodiscard]] int BrimoApiConnect();
[[nodiscard]] int BrimoApiDisconnect();
// kind 0 game start, 1 game end, 2 game end and continue.
[[nodiscard]] int BrimoApiGameStatus(int32_t kind, const char* text);
[[nodiscard]] int BrimoApiCardSelect(const char* cardNo, int32_t type, const char* text);
[[nodiscard]] int BrimoApiCardInsert(const char* cardNo, int32_t count, int32_t type, const void* data, int32_t length,
                                     int32_t requestFlag);
[[nodiscard]] int BrimoApiCardUpdate(const char* cardNo, int32_t type, const void* data, int32_t length,
                                     int32_t requestFlag);
[[nodiscard]] int BrimoApiCardReissueTest(const char* cardNo);
[[nodiscard]] int BrimoApiCardReissue(const char* cardNo, int32_t count);
// Stops waiting for the open card request (BrimoClient::GiveUpCardRequest): 1 when one
// was open, 0 when none was, -1 without a client.
int BrimoApiGiveUpCardRequest();
[[nodiscard]] int BrimoApiRankingData(int32_t commandType, const char* text);
// As BrimoApiRankingData, with the store id of the last certification (0 uncertified).
[[nodiscard]] int BrimoApiRankingDataForStore(int32_t commandType, const char* text);
[[nodiscard]] int BrimoApiGlobalAddress();
[[nodiscard]] int BrimoApiAdapterInfo();
[[nodiscard]] int BrimoApiServiceVersion();
// A negative time-out travels as -1. The proxy port goes only with a proxy name, the
// user name only with a password.
[[nodiscard]] int BrimoApiHttpGet(const char* url, uint16_t port, int32_t timeoutMs, int32_t tag, int32_t viaProxyPage,
                                  const char* proxyName, uint16_t proxyPort, const char* password, const char* userName);
[[nodiscard]] int BrimoApiHttpPost(const char* url, uint16_t port, int32_t timeoutMs, int32_t tag, int32_t viaProxyPage,
                                   const char* proxyName, uint16_t proxyPort, const char* password,
                                   const char* userName, const char* headerText, const void* body, int32_t bodyLength);
// kind 0 configuration, 1 bookkeeping, 100 and above an option file.
[[nodiscard]] int BrimoApiUploadConfig(int32_t kind, const void* data, int32_t length);
// cardNo null for a player without a card; player 0 to 7; kind 0 start, 1 end,
// 2 continue. Refused while the income mode is 0.
int BrimoApiIncome(const char* cardNo, int32_t player, int32_t kind, const char* text);
int BrimoApiSetIncomeMode(int32_t mode);

// --- reading (values without a client in brackets) ---
int32_t BrimoApiIsCertified();           // [0]
int32_t BrimoApiIsCardRequestPending();  // [0] 1 while a card request waits for its reply
int32_t BrimoApiIsPipeLost();            // [0] 1 once the client's pipe has ended
int32_t BrimoApiGetNwErrorCode();        // [-1]
const char* BrimoApiGetNwErrorText();    // ["----"]
int32_t BrimoApiGetCertErrorCode();      // [-1]
const char* BrimoApiGetCertErrorText();  // ["----"]
int32_t BrimoApiGetCardResultCode();     // [-1]
const char* BrimoApiGetCardErrorText();  // ["----"]
int32_t BrimoApiIsCardReplyOk();         // [-1] 1 when the card result is 1
// The reply when the card result is not 0, else a record with no data. [null]
const BrimoCardReply* BrimoApiGetCardReply();
int32_t BrimoApiGetRankingResultCode();               // [-1]
const char* BrimoApiGetRankingErrorText();            // ["----"]
int32_t BrimoApiIsRankingReplyOk();                   // [-1]
const BrimoRankingReply* BrimoApiGetRankingReply();   // as the card reply [null]
void BrimoApiGetStoreInfo(StoreInfo* record);         // [the record zeroed]
int32_t BrimoApiGetNewsPictureState();                // [-1] 1 held, -1 none
const NewsPictureInfo* BrimoApiGetNewsPictureInfo();  // a zero record when none [null]
const char* BrimoApiGetGameServerInfo();              // the empty block when none [null]
int32_t BrimoApiGetEventNoticeCount();                // [-1] -1 none
const EventNoticeItem* BrimoApiGetEventNotices();     // a zero record when none [null]
int32_t BrimoApiGetMaintenanceFlag();                 // [-1]
const char* BrimoApiGetMaintenanceText();             // the empty block when the flag is 0 [null]
int32_t BrimoApiGetGlobalAddressResult();             // [-1]
const char* BrimoApiGetGlobalAddress();               // the empty block when not found [null]
int32_t BrimoApiGetAdapterInfoResult();               // [-1]
const AdapterInfoBlock* BrimoApiGetAdapterInfo();     // a zero record when the flag is 0 [null]
const char* BrimoApiGetServiceVersion();              // [null]
const char* BrimoApiGetLibraryVersion();              // "2.56 2011/07/19" [null]
const BrimoIncomeStatus* BrimoApiGetIncomeStatus();   // [null]
int32_t BrimoApiGetUploadResult();                    // [-1]
int32_t BrimoApiGetHttpAccessError();                 // [-1] -1 none held, 0 success
// The reply when one is held, else a record with no data. [null]
const BrimoHttpAccessReply* BrimoApiGetHttpAccessReply();
