// The handlers of the game's requests (see brimo_service.h). Each runs on the command
// thread with a payload that has passed its size check.
#include <cstdio>
#include <cstring>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "netclient/pipe/wire.h"
#include "platform/win/process.h"
#include "platform/win/shm/shm.h"
#include "service/src/brimo_service.h"
#include "service/src/md5.h"
#include "service/src/service_config.h"

namespace {

bool Logging() { return GetServiceConfig().LogLevel != 0; }

template <size_t N>
void CopyText(char (&out)[N], std::string_view text) {
  // The text is passed with its length because a string_view need not end in a zero. Text longer
  // than N - 1 characters is cut, and the result is terminated.
  std::snprintf(out, N, "%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace

// The two event requests (7 and 8) have no case: the game never sends them, and the
// service starts its event downloads on its own timers. They are checked and dropped.
void CBrimoService::Dispatch(int32_t command, std::span<const uint8_t> payload) {
  // Commands of one family share a handler, which gets the command to tell them apart. Handlers
  // without a payload argument act on the code alone.
  switch (command) {
    case LCOMMAND_CLIENT_START: OnClientStart(payload); break;
    case LCOMMAND_CONNECT_REQUEST: OnConnectRequest(); break;
    case LCOMMAND_DISCONNECT_REQUEST: OnDisconnectRequest(); break;
    case LCOMMAND_GAME_START_REQUEST:
    case LCOMMAND_GAME_END_REQUEST:
    case LCOMMAND_GAME_END_CONTINUE: OnGameStatusRequest(command, payload); break;
    case LCOMMAND_CARD_SELECT_REQUEST:
    case LCOMMAND_CARD_INSERT_REQUEST:
    case LCOMMAND_CARD_UPDATE_REQUEST:
    case LCOMMAND_CARD_BUYS_ITEM_REQUEST:
    case LCOMMAND_CARD_TAKEOVER_REQUEST:
    case LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST:
    case LCOMMAND_CARD_DECREASE_REQUEST:
    case LCOMMAND_CARD_REISSUE_TEST_REQUEST:
    case LCOMMAND_CARD_REISSUE_REQUEST:
    case LCOMMAND_CARD_PLAYED_LIST_REQUEST: OnCardRequest(command, payload); break;
    case LCOMMAND_RANKING_DATA_REQUEST: OnRankingDataRequest(payload); break;
    case LCOMMAND_GLOBALADDR_REQUEST: OnGlobalAddrRequest(); break;
    case LCOMMAND_HTTPACCESS_GET_REQUEST:
    case LCOMMAND_HTTPACCESS_POST_REQUEST: OnHttpAccessRequest(command, payload); break;
    case LCOMMAND_UPLOAD_CONFIG_REQUEST: OnUploadConfigRequest(payload); break;
    case LCOMMAND_INCOME_START_REQUEST:
    case LCOMMAND_INCOME_END_REQUEST:
    case LCOMMAND_INCOME_CONTINUE_REQUEST: OnIncomeRequest(command, payload); break;
    case LCOMMAND_LOCALNW_INFO_REQUEST: OnLocalNwInfoRequest(); break;
    case LCOMMAND_ECHO_REQUEST: OnEchoRequest(payload); break;
    case LCOMMAND_ADAPTER_INFO_REQUEST: OnAdapterInfoRequest(); break;
    case LCOMMAND_SERVICE_VERSION_REQUEST: OnServiceVersionRequest(); break;
    case LCOMMAND_DHCP_RENEW_REQUEST: OnDhcpRenewRequest(); break;
    case LCOMMAND_SET_INCOME_MODE_REQUEST: OnSetIncomeModeRequest(payload); break;
    case LCOMMAND_CLIENT_END: OnClientEnd(); break;
    // Dropped without a reply.
    default: break;
  }
}

void CBrimoService::OnClientStart(std::span<const uint8_t> payload) {
  ClientStartPayload start;
  ClientStartPayload::Decode(payload, &start);
  uint8_t mailbox[kMailboxDataSize];
  // If the mailbox cannot be copied, the store number keeps its earlier value. The field index
  // counts 4-byte values, hence the factor 4.
  if (m_mailbox.CopyData(mailbox)) {
    std::lock_guard lock(m_infoLock);
    m_store.storeNumber = pipewire::GetI32(mailbox + kMailboxStoreNumber * 4);
  }
  m_event.AllowCleanup();
  m_state.serviceProcessId = plat::shm::CurrentProcessId();
  m_state.gameProcessId = static_cast<int32_t>(start.processId);

  // Only the program the client really runs is hashed: the path comes from the client,
  // its process from the pipe's own credentials. Any other file is not read.
  char hash[kMd5TextSize] = {};
  // Without a path the hash text stays empty, while a failed check gives the hex text of a zeroed
  // digest, so the two cases can be told apart.
  if (!start.programPath.empty()) {
    const int32_t peer = m_pipe.GetPeerProcessId(0);
    uint8_t digest[kMd5Size] = {};
    const std::string path(start.programPath);
    // The claimed path is compared with the peer's program first, and a mismatch skips the
    // hashing. What is hashed is the file found through the process id, not the path from the
    // payload. The digest is cleared on failure so that no partial result is reported.
    if (!plat::process::RunsProgramFile(peer, path) || Md5File(plat::process::ProgramFileOf(peer), digest) == 0) {
      std::memset(digest, 0, sizeof digest);
    }
    BytesToHex(digest, hash);
  }
  ClientInfo client;
  {
    // The fields change together under the lock, and a copy is taken for the log, so the lock is
    // not held while the log is written.
    std::lock_guard lock(m_infoLock);
    CopyText(m_client.gameHash, hash);
    CopyText(m_client.serviceVersion, kServiceVersion);
    CopyText(m_client.libraryVersion, start.libraryVersion);
    m_client.sendVersions = 1;
    client = m_client;
  }
  if (Logging()) {
    // The library version is text from the client, so it goes through LogSafeText before it
    // reaches the log.
    GetSystemLog().Write(1, "service: %s    library: %s    md5: %s", client.serviceVersion,
                         LogSafeText(client.libraryVersion).c_str(), client.gameHash);
  }
  // Sent last, so the process ids, store number and versions are in place when the game learns
  // that the service has accepted it.
  SendCommand(SCOMMAND_CLIENT_START_REPLY);
}

void CBrimoService::OnConnectRequest() {
  // The published state and the connected flag are set before the reply goes out, so the game does
  // not get the reply while the service still counts it as unconnected. The alive request follows
  // the reply.
  PublishGameState(0);
  m_state.connected = 1;
  SendCommand(SCOMMAND_CONNECT_REPLY);
  AliveRequest(0);
}

void CBrimoService::OnDisconnectRequest() {
  // The client state is reset before the reply, so a game that reconnects on receiving it does not
  // have its new state wiped by this reset.
  ResetClientState(Reset::kDisconnect);
  SendCommand(SCOMMAND_DISCONNECT_REPLY);
}

void CBrimoService::OnServiceVersionRequest() {
  // Answers from the built-in version constant, so it needs neither the client record nor its
  // lock.
  SendCommand(SCOMMAND_SERVICE_VERSION_REPLY, ServiceVersionReplyPayload{kServiceVersion}.Encode());
}

void CBrimoService::OnSetIncomeModeRequest(std::span<const uint8_t> payload) {
  SetIncomeModePayload mode;
  SetIncomeModePayload::Decode(payload, &mode);
  // The mode is stored as sent, with no range check here, and the reply that follows carries no
  // payload to report it back.
  m_state.incomeMode = static_cast<int32_t>(mode.mode);
  SendCommand(SCOMMAND_SET_INCOME_MODE_REPLY);
}
