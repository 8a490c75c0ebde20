// The service configuration: required values, strict types, path limits and the
// optional DisableLocalServer.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/service/service_fixture.h"

namespace {

// Runs the registry loader against a table of registry states, where a row is one edit to a
// complete set of values plus the result and flags expected after the load. The loop gives each
// row a new data root and freshly written values before its edit, so no edit reaches the next row.
// The configuration record is process-wide and does carry over, which lets a refused row show that
// the load clears what an earlier row stored.
struct ConfigCase {
  const char* name;
  std::function<void()> change;  // applied to a complete registry
  int expected;
  uint32_t disableLocalServer;
  // Where the load succeeds this is the inverse of disableLocalServer, 1 when that value is absent
  // or zero; a refused load expects 0 in both.
  uint32_t incomeCredentials;
};

TEST(ServiceConfig, LoadsTheRegistryStrictly) {
  // 259 characters is the longest path accepted; with its terminating null it takes 260 bytes.
  const std::string path259(259, 'p');
  const std::string path260(260, 'p');
  const ConfigCase cases[] = {
      {"complete", [] {}, 1, 0, 1},
      {"required value missing", [] { plat::registry::DeleteValue(kServiceRegistryKey, "TrafficCount"); }, 0, 0, 0},
      {"whole key missing",
       [] {
         // These are the eight values WriteServiceRegistry writes; one added there must be added
         // here too, or this case no longer starts from nothing.
         for (const char* name : {"GameKind", "EventNextTime", "ConditionTime", "TrafficCount", "LogLevel", "NewsPath",
                                  "EventPath", "LogPath"}) {
           plat::registry::DeleteValue(kServiceRegistryKey, name);
         }
       },
       0, 0, 0},
      {"path at its limit", [&] { plat::registry::WriteString(kServiceRegistryKey, "NewsPath", path259); }, 1, 0, 1},
      {"path over its limit", [&] { plat::registry::WriteString(kServiceRegistryKey, "NewsPath", path260); }, 0, 0, 0},
      {"LogPath empty", [] { plat::registry::WriteString(kServiceRegistryKey, "LogPath", ""); }, 0, 0, 0},
      {"DisableLocalServer set", [] { plat::registry::WriteDword(kVendorRegistryKey, "DisableLocalServer", 1); }, 1, 1,
       0},
      {"DisableLocalServer zero", [] { plat::registry::WriteDword(kVendorRegistryKey, "DisableLocalServer", 0); }, 1, 0,
       1},
      {"text where a number belongs", [] { plat::registry::WriteString(kServiceRegistryKey, "LogLevel", "2"); }, 0, 0,
       0},
      {"number where a path belongs", [] { plat::registry::WriteDword(kServiceRegistryKey, "LogPath", 1); }, 0, 0, 0},
      {"DisableLocalServer as text", [] { plat::registry::WriteString(kVendorRegistryKey, "DisableLocalServer", "1"); },
       0, 0, 0},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempRoot root;
    // Passes 3 because the default is 2, so the LogLevel check below can't pass on the default.
    testsupport::WriteServiceRegistry(3);
    c.change();
    ASSERT_EQ(LoadRegistryConfig(), c.expected);
    const ServiceConfig& config = GetServiceConfig();
    EXPECT_EQ(config.DisableLocalServer, c.disableLocalServer);
    EXPECT_EQ(config.IncomeCredentials, c.incomeCredentials);
    EXPECT_EQ(config.CertificationCredentials, 0u);
    if (c.expected == 0) {
      EXPECT_EQ(config.LogPath[0], '\0') << "a failed load leaves nothing behind";
      continue;
    }
    // NewsPath isn't compared because the 259-character row loads with a different one.
    EXPECT_EQ(config.GameKind, 7u);
    EXPECT_EQ(config.EventNextTime, 0u) << "the default period is the core's business";
    EXPECT_EQ(config.ConditionTime, 600u);
    EXPECT_EQ(config.TrafficCount, 3u);
    EXPECT_EQ(config.LogLevel, 3u);
    EXPECT_STREQ(config.EventPath, "D:\\event");
    EXPECT_STREQ(config.LogPath, "D:\\log");
  }
}

}  // namespace
