// The alive request, its answer and the machine's figures (see alive.h).
#include "service/src/alive.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/process.h"
#include "service/src/http_request.h"
#include "service/src/ip_helper.h"

namespace {

// Builds the alive GET and turns its answer into a kind and, for maintenance, a number of minutes.
// RequestAlive first gathers its parameters as ordered name and text pairs, with GetMemoryStatus
// supplying the machine's figures, and then describes the request as a plan of two callbacks. The
// first copies the pairs into the request, the second hands the body to ParseAliveReply. Failures
// found before the request are written to the result's access part, and the kind keeps its initial
// value.
uint32_t Saturate32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }

using Parameters = std::vector<std::pair<const char*, std::string>>;

void AddMemoryFigures(Parameters& parameters, const MemoryFigures& figures) {
  parameters.insert(parameters.end(),
                    {
                        {"process_num", std::to_string(figures.processCount)},
                        // The totals saturate at 2^32 - 1 KiB (4 TiB) instead of losing their high bits.
                        {"OS_Phys", std::to_string(Saturate32(figures.totalPhysicalKiB))},
                        {"OS_Virtual", std::to_string(Saturate32(figures.totalVirtualKiB))},
                        {"AP_Phys", std::to_string(figures.gameWorkingSetBytes)},
                        {"AP_Virtual", std::to_string(figures.gamePagefileBytes)},
                        {"SV_Phys", std::to_string(figures.serviceWorkingSetBytes)},
                        {"SV_Virtual", std::to_string(figures.servicePagefileBytes)},
                    });
}

}  // namespace

int GetMemoryStatus(MemoryFigures* figures, int32_t serviceProcessId, int32_t gameProcessId, const char* procRoot) {
  // A failed read returns before anything is written, so the figures keep what the caller had in
  // them.
  const std::optional<plat::process::SystemMemory> system = plat::process::ReadSystemMemory(procRoot);
  if (!system) return 0;
  // The limit is applied while the count is still unsigned; a larger one would turn negative in
  // the cast.
  figures->processCount = static_cast<int32_t>(std::min<uint32_t>(system->processCount, INT32_MAX));
  figures->totalPhysicalKiB = system->totalPhysicalBytes / 1024;
  figures->totalVirtualKiB = system->totalVirtualBytes / 1024;
  // A process that cannot be read gives two zeros and does not fail the whole call.
  const auto fill = [&](int32_t pid, uint32_t* workingSet, uint32_t* pagefile) {
    const std::optional<plat::process::ProcessMemory> process = plat::process::ReadProcessMemory(pid, procRoot);
    *workingSet = process ? Saturate32(process->workingSetBytes) : 0;
    *pagefile = process ? Saturate32(process->privateBytes) : 0;
  };
  fill(gameProcessId, &figures->gameWorkingSetBytes, &figures->gamePagefileBytes);
  fill(serviceProcessId, &figures->serviceWorkingSetBytes, &figures->servicePagefileBytes);
  return 1;
}

int ParseAliveReply(size_t length, const char* body, AliveResult* result) {
  // The kind is not written here: an empty answer is normal only because AliveResult starts as
  // kAliveNormal, so callers must pass a fresh result.
  if (length == 0 || body == nullptr) return 1;  // normal
  if (length == 1 && body[0] == '\n') return 0;
  switch (body[0]) {
    case 'R':
    case 'r': result->kind = kAliveReboot; return 1;
    case 'X':
    case 'x': result->kind = kAliveStop; return 1;
    default: break;
  }
  // Text without leading digits also lands here, as maintenance in 0 minutes.
  result->kind = kAliveMaintenance;
  int64_t minutes = 0;
  for (size_t i = 0; i < length && body[i] >= '0' && body[i] <= '9'; ++i) {
    // Limiting at each digit keeps the next multiplication far inside 64 bits. "15\n" gives 1,
    // then 15, and stops at the line feed; "9999999999" ends at 2147483647.
    minutes = std::min<int64_t>(minutes * 10 + (body[i] - '0'), INT32_MAX);
  }
  result->minutes = static_cast<int32_t>(minutes);
  return 1;
}

int RequestAlive(AliveResult* result, const char* aliveUrl, const LastAccessError* last, const AliveCounters& counters,
                 const ClientInfo* client, int32_t serviceProcessId, int32_t gameProcessId) {
  if (aliveUrl == nullptr || last == nullptr || client == nullptr) {
    SetAccessError(&result->access, kAccessParamOrAnswer, kErrorParam, "param_error");
    return 0;
  }
  AdapterAddresses addresses;
  if (GetAdapterAddresses(&addresses) == 0) {
    SetAccessError(&result->access, kAccessParamOrAnswer, kErrorParam, "interface_error");
    return 0;
  }
  // The unsigned counters are printed as signed numbers: 4294967295 goes out as -1.
  Parameters parameters = {
      {"mac", addresses.mac},
      {"ip", addresses.ip},
      {"errcnt", std::to_string(static_cast<int32_t>(counters.errorCount))},
      {"errcode", std::to_string(last->code)},
      {"errstr", last->text},
      {"access", last->page},
      {"speed", std::to_string(last->elapsed)},
      {"total_down", std::to_string(static_cast<int32_t>(counters.totalLinkDowns))},
      {"game_down", std::to_string(static_cast<int32_t>(counters.gameLinkDowns))},
  };
  MemoryFigures figures;
  // Without the figures the request still goes out, lacking those seven parameters.
  if (GetMemoryStatus(&figures, serviceProcessId, gameProcessId) != 0) AddMemoryFigures(parameters, figures);
  // AliveRequest clears this flag only after an answered request, so a failed one sends the
  // versions again.
  if (client->sendVersions == 1) {
    parameters.insert(
        parameters.end(),
        {{"ver", client->serviceVersion}, {"libver", client->libraryVersion}, {"game_hash", client->gameHash}});
  }
  HttpRequestPlan plan;
  plan.url = aliveUrl;
  // Both callbacks hold references to this call's locals and arguments, so the plan must not
  // outlive it.
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kGet);
    for (const auto& [name, value] : parameters) {
      if (http.AddQueryParam(value.c_str(), name) == 0) return 0;
    }
    return 1;
  };
  plan.parse = [&](const CHttp& http) { return ParseAliveReply(http.AnswerSize(), http.Answer(), result); };
  return PerformHttpRequest(plan, &result->access);
}
