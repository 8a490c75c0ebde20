// Loading of the service configuration from the registry substitute.
#include "service/src/service_config.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/log.h"
#include "platform/win/registry.h"

namespace {

ServiceConfig g_ServiceConfig;

bool ReadRequiredDword(const char* name, uint32_t& out) {
  std::optional<uint32_t> value = plat::registry::QueryDword(kServiceRegistryKey, name);
  if (!value) {
    plat::DebugLog("service config: %s is missing or not a number\n", name);
    return false;
  }
  out = *value;
  return true;
}

// A path must fit its buffer with the terminator, as the service copies it into
// fixed-size fields everywhere.
bool ReadRequiredPath(const char* name, char (&out)[kConfigPathSize]) {
  std::optional<std::string> value = plat::registry::QueryString(kServiceRegistryKey, name);
  if (!value) {
    plat::DebugLog("service config: %s is missing or not a text\n", name);
    return false;
  }
  if (value->size() >= sizeof(out) || value->find('\0') != std::string::npos) {
    plat::DebugLog("service config: %s is longer than %zu characters\n", name, sizeof(out) - 1);
    return false;
  }
  std::memcpy(out, value->c_str(), value->size() + 1);
  return true;
}

}  // namespace

ServiceConfig& GetServiceConfig() { return g_ServiceConfig; }

int LoadRegistryConfig() {
  ServiceConfig& config = g_ServiceConfig;
  config = ServiceConfig{};
  bool ok = ReadRequiredDword("GameKind", config.GameKind) &&
            ReadRequiredDword("EventNextTime", config.EventNextTime) &&
            ReadRequiredDword("ConditionTime", config.ConditionTime) &&
            ReadRequiredDword("TrafficCount", config.TrafficCount) && ReadRequiredDword("LogLevel", config.LogLevel) &&
            ReadRequiredPath("NewsPath", config.NewsPath) && ReadRequiredPath("EventPath", config.EventPath) &&
            ReadRequiredPath("LogPath", config.LogPath);
  // An empty folder would put the log files at the root of the file system.
  if (ok && config.LogPath[0] == '\0') {
    plat::DebugLog("service config: LogPath is empty\n");
    ok = false;
  }
  if (!ok) {
    config = ServiceConfig{};
    return 0;
  }
  // Optional: absent means 0. A text where the number belongs is refused rather than
  // read as 0, because 0 would send the operator's income pages to the second server
  // with credentials against what was meant.
  if (plat::registry::QueryString(kVendorRegistryKey, "DisableLocalServer")) {
    plat::DebugLog("service config: DisableLocalServer is not a number\n");
    config = ServiceConfig{};
    return 0;
  }
  config.DisableLocalServer = plat::registry::ReadDword(kVendorRegistryKey, "DisableLocalServer", 0);
  config.CertificationCredentials = 0;
  config.IncomeCredentials = config.DisableLocalServer == 0 ? 1 : 0;
  return 1;
}
