// A data root for a BrimoService process of a test or benchmark: the registry values it
// requires (paths on the root's D drive) and its remote servers' settings file, made
// readable by its owner only as the service demands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// `extraRegistry`: further lines of registry.ini, each section named.
inline void WriteServiceDataRoot(const std::filesystem::path& root, uint32_t conditionTime, uint32_t logLevel,
                                 const std::string& settings, const std::string& extraRegistry = "") {
  std::filesystem::create_directories(root);
  char values[512];
  std::snprintf(values, sizeof values,
                "[SOFTWARE\\veldor\\Quorelink]\nGameKind=dword:00000007\nEventNextTime=dword:00000000\n"
                "ConditionTime=dword:%08x\nTrafficCount=dword:00000003\nLogLevel=dword:%08x\n"
                "NewsPath=sz:D:\\news\nEventPath=sz:D:\\event\nLogPath=sz:D:\\log\n",
                conditionTime, logLevel);
  std::ofstream(root / "registry.ini") << values << extraRegistry;
  const std::filesystem::path file = root / "remote_servers.conf";
  std::ofstream(file) << settings;
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace testsupport
