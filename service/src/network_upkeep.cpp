// The core's network upkeep (see brimo_service.h): starting the link watch, the DHCP
// renew and LAN discovery; what a link change and a renew's end do; the renew at
// start-up and on the game's request; the echo, adapter information and LAN
// information requests.
//
// The link-watch callback runs on the watch thread, the DHCP result on the DHCP
// monitor thread, the LAN result on the discovery watch thread; the handlers on the
// command thread. All of them report through SendCommand and SendError.
#include <cstring>
#include <string>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_payloads.h"
#include "service/src/brimo_service.h"
#include "service/src/ip_helper.h"
#include "service/src/ping.h"
#include "service/src/service_config.h"

namespace {

bool Logging() { return GetServiceConfig().LogLevel != 0; }

// Seconds until the alive request after the link came back.
constexpr int32_t kAliveAfterLinkUp = 5;

}  // namespace

// =================================================================================
// Start-up
// =================================================================================

int CBrimoService::StartNetworkUpkeep() {
  if (m_linkWatch.Init(&CBrimoService::OnLinkStateChange, this) == 0) {
    return FailPart(m_linkWatch.LastError(), "interface watch class initialization error");
  }
  if (m_dhcp.Init(&CBrimoService::OnDhcpResult, this, m_options.dhcpLimits) == 0) {
    return FailPart(m_dhcp.LastError(), "dhcp class initialization error");
  }
  if (m_lanInfo.Init(GetServiceConfig().GameKind, &CBrimoService::OnLocalNwInfoResult, this) == 0) {
    return FailPart(kErrorStartFailure, "local network info class initialization error");
  }
  return 1;
}

// The first half of the command loop's start-up check: with the link up and adapter 0
// without a usable address, a renew, waited for.
void CBrimoService::RenewAtStartup() {
  if (m_state.linkState != 1) return;
  char address[kAddressTextSize] = {};
  if (GetAdapterIpAddress(address) != 0 && std::strcmp(address, "0.0.0.0") != 0 &&
      std::strncmp(address, "169.254.", 8) != 0) {
    return;
  }
  OnDhcpRenewRequest();
  WaitWhileRenewing();
}

// =================================================================================
// Link changes
// =================================================================================

void CBrimoService::OnLinkStateChange(int32_t state, const char* mac, void* context) {
  auto* core = static_cast<CBrimoService*>(context);
  if (Logging()) {
    const char* what = state == 0   ? "*** linkdown ***   "
                       : state == 1 ? "**** linkup ****   "
                                    : "interface surveillance.";
    GetSystemLog().Write(1, "%s phys-addr: %s", what, mac);
  }
  if (state != 0 && state != 1) return;
  core->m_state.linkState = state;
  if (!core->ClientConnected()) return;
  if (state == 0) {
    if (core->m_state.gameRunning != 0) ++core->m_state.gameLinkDownCount;
    ++core->m_state.linkDownCount;
    core->SendError(SCOMMAND_NW_ERROR, kErrorLinkDown);
    return;
  }
  core->SendCommand(SCOMMAND_LINKUP_NOTICE);
  char address[kAddressTextSize] = {};
  if (GetAdapterIpAddress(address) == 0 || std::strcmp(address, "0.0.0.0") == 0) {
    core->OnDhcpRenewRequest();
    core->WaitWhileRenewing();
  }
  if (core->m_state.connected != 0 && core->m_state.aliveBusy == 0) core->m_state.aliveCountdown = kAliveAfterLinkUp;
}

// =================================================================================
// DHCP renew
// =================================================================================

int CBrimoService::OnDhcpRenewRequest() {
  const bool client = ClientConnected();
  if (m_state.linkState == 0) {
    if (client) SendStateError(kCheckLink);
    return 0;
  }
  std::unique_lock lock(m_renewLock);
  m_state.renewRunning = 1;
  if (m_dhcp.RenewDhcp() != 0) {
    if (client) SendCommand(SCOMMAND_DHCP_RENEW_START);
    return 1;
  }
  // Nothing will report this renew's end: nobody may wait for it.
  m_state.renewRunning = 0;
  lock.unlock();
  m_renewWake.notify_all();
  if (client) {
    SendError(SCOMMAND_NW_ERROR, kErrorStartFailure);
    if (Logging()) GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "error: RenewDhcp()    code: 0x%08X", 0u);
  }
  return 0;
}

void CBrimoService::OnDhcpResult(int32_t result, CDhcpOperate*, void* context) {
  auto* core = static_cast<CBrimoService*>(context);
  {
    std::lock_guard lock(core->m_renewLock);
    if (result == CDhcpOperate::kObtained) core->SendCommand(SCOMMAND_DHCP_COMPLETE_NOTICE);
    if (result == CDhcpOperate::kLinkLocal) core->SendCommand(SCOMMAND_LINKLOCAL_MODE_NOTICE);
    core->m_state.renewRunning = 0;
  }
  core->m_renewWake.notify_all();
}

void CBrimoService::WaitWhileRenewing() {
  std::unique_lock lock(m_renewLock);
  m_renewWake.wait(lock, [this] { return m_state.renewRunning == 0 || m_stopping != 0; });
}

void CBrimoService::EndRenew() {
  m_stopping = 1;
  { std::lock_guard lock(m_renewLock); }  // a waiter has either seen the flag or is waiting
  m_renewWake.notify_all();
}

// =================================================================================
// The game's requests
// =================================================================================

void CBrimoService::OnLocalNwInfoRequest() {
  if (CheckState(kCheckLink) == 0) return;
  m_lanInfo.CollectLocalNwInfo();
  SendCommand(SCOMMAND_LOCALNW_INFO_REPLY);
}

void CBrimoService::OnEchoRequest(std::span<const uint8_t> payload) {
  if (CheckState(kCheckLink) == 0) return;
  EchoPayload request;
  EchoPayload::Decode(payload, &request);
  CPing ping;
  const std::string target(request.address);
  ping.Echo(target.c_str());
  EchoReplyPayload reply;
  reply.ok = ping.Ok();
  reply.record = ping.Result();
  SendCommand(SCOMMAND_ECHO_REPLY, reply.Encode());
}

void CBrimoService::OnAdapterInfoRequest() {
  AdapterInfoReplyPayload reply;
  reply.ok = GetAdapterInfoReply(&reply.block) != 0 ? 1 : 0;
  if (reply.ok == 0) reply.block = AdapterInfoBlock{};
  SendCommand(SCOMMAND_ADAPTER_INFO_REPLY, reply.Encode());
}

// =================================================================================
// LAN discovery's notice
// =================================================================================

void CBrimoService::OnLocalNwInfoResult(int32_t result, CLocalNwInfo*, void* context) {
  auto* core = static_cast<CBrimoService*>(context);
  if (result == 1 && core->ClientConnected()) core->SendLocalNwInfoNotice();
}

int CBrimoService::SendLocalNwInfoNotice() {
  return SendCommand(SCOMMAND_LOCALNW_INFO_NOTICE, m_lanInfo.BuildNoticeList().Encode());
}
