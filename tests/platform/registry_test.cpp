#include "platform/win/registry.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace reg = plat::registry;

namespace {

constexpr const char* kGameKey = "SOFTWARE\\VELDOR\\Quorelink";

class RegistryTest : public ::testing::Test {
 protected:
  testsupport::TempRoot root_;
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes) {
  EXPECT_TRUE(reg::WriteDword(kGameKey, "CoinCredit", 0xDEADBEEF));
  EXPECT_TRUE(reg::WriteString(kGameKey, "NewsPath", "D:\\news\\log \\ end"));
  EXPECT_EQ(reg::ReadDword(kGameKey, "CoinCredit", 0), 0xDEADBEEFu);
  EXPECT_EQ(reg::ReadString(kGameKey, "NewsPath", ""), "D:\\news\\log \\ end");
  EXPECT_FALSE(reg::WriteString(kGameKey, "Forged", "x\nInjected=dword:1"));

  // A value of the other type, or an absent one, gives the caller's default.
  EXPECT_EQ(reg::ReadDword(kGameKey, "NewsPath", 7), 7u);
  EXPECT_EQ(reg::ReadString(kGameKey, "CoinCredit", "dflt"), "dflt");
  EXPECT_EQ(reg::ReadDword(kGameKey, "Missing", 9), 9u);
  EXPECT_FALSE(reg::QueryDword("SOFTWARE\\Other", "CoinCredit").has_value());

  // Overwriting keeps one line and the new type.
  EXPECT_TRUE(reg::WriteString(kGameKey, "CoinCredit", "now text"));
  EXPECT_FALSE(reg::QueryDword(kGameKey, "CoinCredit").has_value());
  EXPECT_EQ(reg::ReadString(kGameKey, "CoinCredit", ""), "now text");

  EXPECT_TRUE(reg::DeleteValue(kGameKey, "coincredit"));
  EXPECT_FALSE(reg::QueryString(kGameKey, "CoinCredit").has_value());
}

TEST_F(RegistryTest, KeyPathsAndNamesIgnoreLetterCase) {
  ASSERT_TRUE(reg::WriteDword("SOFTWARE\\VELDOR\\Quorelink", "LogLevel", 3));
  EXPECT_EQ(reg::ReadDword("SOFTWARE\\veldor\\Quorelink", "LogLevel", 0), 3u);
  EXPECT_EQ(reg::ReadDword("software\\veldor\\quorelink\\", "LOGLEVEL", 0), 3u);
  ASSERT_TRUE(reg::WriteDword("SOFTWARE\\veldor\\Quorelink", "loglevel", 4));

  // Still one section and one value line.
  std::ifstream in(reg::FilePath());
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "[SOFTWARE\\VELDOR\\Quorelink]\nLogLevel=dword:00000004\n");
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kValuesEach = 25;
  pid_t children[kProcesses];
  for (int p = 0; p < kProcesses; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      bool ok = true;
      for (int i = 0; i < kValuesEach; ++i) {
        ok &= reg::WriteDword(kGameKey, "P" + std::to_string(p) + "V" + std::to_string(i),
                              static_cast<uint32_t>(p * 1000 + i));
      }
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kValuesEach; ++i) {
      EXPECT_EQ(reg::QueryDword(kGameKey, "P" + std::to_string(p) + "V" + std::to_string(i)),
                static_cast<uint32_t>(p * 1000 + i));
    }
  }
}

TEST_F(RegistryTest, CorruptFileGivesDefaultsAndKeepsItsLines) {
  {
    std::ofstream out(reg::FilePath(), std::ios::binary);
    out << "garbage before any section\n"
           "[SOFTWARE\\VELDOR\\Quorelink]\n"
           "CoinCredit=dword:xyz\n"
           "Resolution=dword:123456789\n"  // nine digits: too long for a DWORD
           "NoEquals\n"
           "Good=dword:2\n"
           "[unterminated\n"
           "\x01\xff\xfe=\n"
        << std::string("\0\0\0", 3) << "\n";
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(reg::ReadDword(kGameKey, "CoinCredit", 11), 11u);
  EXPECT_EQ(reg::ReadDword(kGameKey, "Resolution", 12), 12u);
  EXPECT_EQ(reg::ReadDword(kGameKey, "Good", 0), 2u);
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  EXPECT_NE(diagnostics.find("registry:"), std::string::npos);

  // A write keeps the lines it did not understand, so a hand edit is not lost.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(reg::WriteDword(kGameKey, "Good", 3));
  testing::internal::GetCapturedStderr();
  std::ifstream in(reg::FilePath(), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("CoinCredit=dword:xyz"), std::string::npos);
  EXPECT_NE(content.find("Good=dword:00000003"), std::string::npos);
}

TEST_F(RegistryTest, NamesThatWouldBreakTheFileAreRefused) {
  EXPECT_FALSE(reg::WriteDword(kGameKey, "a=b", 1));
  EXPECT_FALSE(reg::WriteDword(kGameKey, "a\nb", 1));
  EXPECT_FALSE(reg::WriteDword(kGameKey, "", 1));
  EXPECT_FALSE(reg::WriteDword("", "Name", 1));
}

}  // namespace
