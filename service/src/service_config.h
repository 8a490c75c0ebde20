// The service's configuration: every registry value it needs, read once at start-up
// into one process-wide record that the rest of the service reads from.
//
// Thread use: `LoadRegistryConfig` runs on the main thread before any other thread of
// the service exists; `CBrimoService::Init` then replaces the two zero periods. After
// that the record is read-only and any thread may read it.
#pragma once

#include <cstdint>

// Registry key paths (HKLM) that hold the service's values.
inline constexpr const char* kServiceRegistryKey = "SOFTWARE\\veldor\\Quorelink";
inline constexpr const char* kVendorRegistryKey = "SOFTWARE\\veldor";

// Longest path value accepted: 259 characters plus the terminator.
inline constexpr int kConfigPathSize = 260;

struct ServiceConfig {
  // Optional (0 when absent). 0: the three income pages go to the second income server
  // with Basic credentials; not 0: they stay on the main server.
  uint32_t DisableLocalServer = 0;
  uint32_t GameKind = 0;       // the game's kind number, sent as gid and in the alive URL
  uint32_t EventNextTime = 0;  // seconds; 0 becomes 1800 at core start-up
  uint32_t ConditionTime = 0;  // seconds; 0 becomes 1800 at core start-up
  uint32_t TrafficCount = 0;   // required, not used
  uint32_t LogLevel = 0;       // 0 none; 1 errors and main events; 2 also info; 3+ pipe messages
  char NewsPath[kConfigPathSize] = {};
  char EventPath[kConfigPathSize] = {};
  char LogPath[kConfigPathSize] = {};
  uint32_t CertificationCredentials = 0;  // always 0: certification sends no credentials
  uint32_t IncomeCredentials = 0;         // 1 when DisableLocalServer is 0
};

// The one process-wide record.
ServiceConfig& GetServiceConfig();

// Fills the record from the registry. 1 on success; 0 when a required value is missing,
// is not of its type (a text where a number belongs, or the reverse), a path is longer
// than 259 characters, or LogPath is empty. The record is reset to zero first, so a failed load
// leaves nothing of an earlier one.
int LoadRegistryConfig();
