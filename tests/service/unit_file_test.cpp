// The systemd unit of BrimoService, checked with systemd-analyze where it is installed:
// the file is valid, its sandbox rates as safe, and the sandbox keeps open what the game
// and the service share (the data root with the run dir, and /dev/shm).
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kBoundMs = 60000;  // systemd-analyze reads unit and binary; ten times its time

std::string FindSystemdAnalyze() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::filesystem::path tool = std::filesystem::path(dir) / "systemd-analyze";
    if (::access(tool.c_str(), X_OK) == 0) return tool.string();
  }
  return {};
}

// Every "Key=value" line of the unit, values of repeated keys joined by a space.
std::map<std::string, std::string> ReadSettings(const std::string& text) {
  std::map<std::string, std::string> settings;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) continue;
    std::string& value = settings[line.substr(0, equals)];
    value += (value.empty() ? "" : " ") + line.substr(equals + 1);
  }
  return settings;
}

class UnitFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tool = FindSystemdAnalyze();
    if (m_tool.empty()) GTEST_SKIP() << "systemd-analyze is not installed";
    std::ifstream in(BRIMO_SERVICE_UNIT);
    std::stringstream text;
    text << in.rdbuf();
    m_text = text.str();
    ASSERT_FALSE(m_text.empty());
    // The unit names the installed program; here it is the one just built.
    std::string local = m_text;
    const std::string exec = "ExecStart=/opt/quillon/bin/BrimoService";
    const size_t at = local.find(exec);
    ASSERT_NE(at, std::string::npos);
    local.replace(at, exec.size(), std::string("ExecStart=") + BRIMO_SERVICE_BIN);
    m_unit = m_dir.path() / "BrimoService.service";
    std::ofstream(m_unit) << local;
  }

  // Runs systemd-analyze; its exit code and everything it printed.
  std::pair<int, std::string> Analyze(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {m_tool};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(m_unit.string());
    testsupport::ChildProcess tool;
    EXPECT_TRUE(tool.Start(argv, {{"SYSTEMD_COLORS", "0"}, {"SYSTEMD_PAGER", "cat"}}));
    const std::optional<int> code = tool.Wait(kBoundMs);
    return {code.value_or(-1), tool.Output()};
  }

  std::string m_tool;
  std::string m_text;
  testsupport::TempDir m_dir;
  std::filesystem::path m_unit;
};

TEST_F(UnitFileTest, VerifiesWithoutAWord) {
  const auto [code, output] = Analyze({"verify"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output, "") << "every warning of verify is a fault of the unit";
}

TEST_F(UnitFileTest, ItsSandboxRatesAsSafe) {
  // Overall exposure at most 2.0 of 10 (systemd's "OK" band), given in tenths.
  const auto [code, output] = Analyze({"security", "--offline=true", "--threshold=20"});
  EXPECT_EQ(code, 0) << output;
}

TEST_F(UnitFileTest, TheSandboxKeepsWhatTheGameSharesReachable) {
  const std::map<std::string, std::string> settings = ReadSettings(m_text);
  auto setting = [&](const std::string& key) {
    const auto found = settings.find(key);
    return found == settings.end() ? std::string() : found->second;
  };
  EXPECT_EQ(setting("NoNewPrivileges"), "yes");
  EXPECT_EQ(setting("ProtectSystem"), "strict");
  EXPECT_EQ(setting("ProtectHome"), "yes");
  EXPECT_EQ(setting("PrivateTmp"), "yes");
  EXPECT_EQ(setting("RestrictAddressFamilies"), "AF_UNIX AF_INET AF_INET6 AF_NETLINK");
  // Under ProtectSystem=strict only the state directory is writable: the data root (and
  // with it the run dir) must be that directory.
  EXPECT_EQ(setting("Environment"), "QUILLON_ROOT=/var/lib/" + setting("StateDirectory"));
  // Each of these would hide /dev/shm's objects from the game, remove them, or change
  // the user ids that the pipe and the mailbox compare.
  for (const char* key : {"PrivateIPC", "PrivateUsers", "DynamicUser", "RemoveIPC", "ProcSubset"}) {
    EXPECT_EQ(setting(key), "") << key;
  }
}

}  // namespace
