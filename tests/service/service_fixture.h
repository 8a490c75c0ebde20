// A data root of its own with the service's registry values, and the process-wide
// configuration records kept as they were, for the service tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/registry.h"
#include "service/src/remote_servers.h"
#include "service/src/service_config.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// Writes every value the service requires; paths on the D drive of the data root.
// Adapter 0 is the loopback, in the remote servers' settings of the data root (for the
// program) and in the process's record (for a core in the test's process): a test
// machine may have no other network adapter.
inline void WriteServiceRegistry(uint32_t logLevel = 2) {
  const std::filesystem::path settings = RemoteServerConfigPath();
  std::ofstream(settings) << "Adapter=lo\n";
  std::filesystem::permissions(settings, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  GetRemoteServerConfig().adapter = "lo";
  plat::registry::WriteDword(kServiceRegistryKey, "GameKind", 7);
  plat::registry::WriteDword(kServiceRegistryKey, "EventNextTime", 0);
  plat::registry::WriteDword(kServiceRegistryKey, "ConditionTime", 600);
  plat::registry::WriteDword(kServiceRegistryKey, "TrafficCount", 3);
  plat::registry::WriteDword(kServiceRegistryKey, "LogLevel", logLevel);
  plat::registry::WriteString(kServiceRegistryKey, "NewsPath", "D:\\news");
  plat::registry::WriteString(kServiceRegistryKey, "EventPath", "D:\\event");
  plat::registry::WriteString(kServiceRegistryKey, "LogPath", "D:\\log");
}

// The configuration records are process-wide: a test that changes them gets them back
// as it found them.
class ConfigScope {
 public:
  ConfigScope() : service_(GetServiceConfig()), remote_(GetRemoteServerConfig()) {}
  ~ConfigScope() {
    GetServiceConfig() = service_;
    GetRemoteServerConfig() = remote_;
  }
  ConfigScope(const ConfigScope&) = delete;
  ConfigScope& operator=(const ConfigScope&) = delete;

 private:
  ServiceConfig service_;
  RemoteServerConfig remote_;
};

// The day's system log file of a data root, read whole ("" when absent).
inline std::string ReadSystemLog(const std::filesystem::path& root) {
  std::error_code error;
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(root / "D" / "log", error)) {
    if (entry.path().filename().string().rfind("system", 0) != 0) continue;
    FILE* file = std::fopen(entry.path().c_str(), "rb");
    if (file == nullptr) continue;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

}  // namespace testsupport
