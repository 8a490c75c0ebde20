/*
 * Drives a Windows-style registry that is kept as text in one file, registry.ini, and then often
 * looks at the file itself to see what a call left there. Every test runs on a fresh data root, so
 * the file starts out absent. The tests hold the store to three promises: values come back with
 * their type and names match in any letter case, lines it cannot parse survive a write, and a
 * write takes effect whole or not at all. The last one is tried with several processes at once,
 * with writers killed midway and with a file that cannot be read.
 */
#include "platform/win/registry.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/kill_trials.h"
#include "tests/support/temp_dir.h"

namespace reg = plat::registry;

namespace {

constexpr const char* kGameKey = "SOFTWARE\\VELDOR\\Quorelink";

// The temporary data root is a member, so it is in place before the test body makes its first
// registry call and goes away with the test.
class RegistryTest : public ::testing::Test {
 protected:
  testsupport::TempRoot root_;
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes) {
  EXPECT_TRUE(reg::WriteDword(kGameKey, "CoinCredit", 0xDEADBEEF));
  // The text holds a backslash followed by "n", a space before a backslash and one after it: all
  // must come back as they are, with no escape read into them.
  EXPECT_TRUE(reg::WriteString(kGameKey, "NewsPath", "D:\\news\\log \\ end"));
  EXPECT_EQ(reg::ReadDword(kGameKey, "CoinCredit", 0), 0xDEADBEEFu);
  EXPECT_EQ(reg::ReadString(kGameKey, "NewsPath", ""), "D:\\news\\log \\ end");
  // A line feed inside a value would start a new line in the file, and "Injected=dword:1" would
  // then read as a value of its own. The write is refused instead.
  EXPECT_FALSE(reg::WriteString(kGameKey, "Forged", "x\nInjected=dword:1"));

  // A value of the other type, or an absent one, gives the caller's default.
  EXPECT_EQ(reg::ReadDword(kGameKey, "NewsPath", 7), 7u);
  EXPECT_EQ(reg::ReadString(kGameKey, "CoinCredit", "dflt"), "dflt");
  EXPECT_EQ(reg::ReadDword(kGameKey, "Missing", 9), 9u);
  // The Query functions return an empty optional where the Read ones fall back to a default, so
  // only they can tell an absent value from one equal to the default.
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
  // A backslash at the end of the key path is ignored as well.
  EXPECT_EQ(reg::ReadDword("software\\veldor\\quorelink\\", "LOGLEVEL", 0), 3u);
  ASSERT_TRUE(reg::WriteDword("SOFTWARE\\veldor\\Quorelink", "loglevel", 4));

  // Still one section and one value line.
  std::ifstream in(reg::FilePath());
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The spelling of the first write stays for both section and name; only the number changes,
  // written as eight hexadecimal digits.
  EXPECT_EQ(content, "[SOFTWARE\\VELDOR\\Quorelink]\nLogLevel=dword:00000004\n");
}

// Four processes write 25 values each into the same section. If one read the file, and another
// wrote before the first stored its copy, that other value would vanish, so all 100 have to be
// found at the end.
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
        // &= does not short-circuit, so the remaining values are still written after a failure.
        // Each number names its writer: P2V7 holds 2007.
        ok &= reg::WriteDword(kGameKey, "P" + std::to_string(p) + "V" + std::to_string(i),
                              static_cast<uint32_t>(p * 1000 + i));
      }
      // _exit ends the child without running destructors or the test framework's exit path, which
      // belong to the parent; the data root is still in use there.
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
      // A lost value is an empty optional, which never equals a number.
      EXPECT_EQ(reg::QueryDword(kGameKey, "P" + std::to_string(p) + "V" + std::to_string(i)),
                static_cast<uint32_t>(p * 1000 + i));
    }
  }
}

TEST_F(RegistryTest, CorruptFileGivesDefaultsAndKeepsItsLines) {
  {
    std::ofstream out(reg::FilePath(), std::ios::binary);
    // The good line stands among broken ones to show that a bad line spoils neither its neighbours
    // nor the section. The zero bytes are passed with an explicit length, as a plain C string
    // would end at the first.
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
  // Ends the second capture and drops its text; a capture has to be closed before another can
  // begin.
  testing::internal::GetCapturedStderr();
  std::ifstream in(reg::FilePath(), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("CoinCredit=dword:xyz"), std::string::npos);
  // The value that was written takes the eight-digit form, while the unreadable CoinCredit line
  // above stays as typed.
  EXPECT_NE(content.find("Good=dword:00000003"), std::string::npos);
}

// "=" separates name from value and a line feed ends the line, so neither can be part of a name.
// An empty name or an empty key path is refused too.
TEST_F(RegistryTest, NamesThatWouldBreakTheFileAreRefused) {
  EXPECT_FALSE(reg::WriteDword(kGameKey, "a=b", 1));
  EXPECT_FALSE(reg::WriteDword(kGameKey, "a\nb", 1));
  EXPECT_FALSE(reg::WriteDword(kGameKey, "", 1));
  EXPECT_FALSE(reg::WriteDword("", "Name", 1));
}

// Gives the raw bytes, or an empty string if the file cannot be opened.
std::string FileContent(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Names in the data root other than registry.ini and its lock file.
std::vector<std::string> TemporaryFiles(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "registry.ini" && name != "registry.ini.lock") names.push_back(name);
  }
  return names;
}

TEST_F(RegistryTest, KilledDuringWritesLeavesTheOldOrTheNewFileAndOneTemporaryFile) {
  // A file of some size, so that a torn write would show.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(reg::WriteString(kGameKey, "Path" + std::to_string(i), "D:\\some\\path"));
  ASSERT_TRUE(reg::WriteDword(kGameKey, "Counter", 2));
  // The new content is recorded first and the old one last, so the file holds the old content when
  // the trials begin.
  const std::string fresh = FileContent(reg::FilePath());
  ASSERT_TRUE(reg::WriteDword(kGameKey, "Counter", 1));
  const std::string old = FileContent(reg::FilePath());
  int freshSeen = 0;
  // The writer alternates between the two values, so the file is only ever on its way from one
  // recorded content to the other and anything else is a torn write.
  testsupport::RunKillTrials(
      testsupport::TrialCount(150, 2000), 7, 2000,
      [](uint32_t i) { reg::WriteDword(kGameKey, "Counter", i % 2 == 0 ? 2 : 1); },
      [&](int trial) {
        const std::string now = FileContent(reg::FilePath());
        freshSeen += now == fresh;
        EXPECT_TRUE(now == old || now == fresh) << "trial " << trial;
        const std::vector<std::string> others = TemporaryFiles(root_.path());
        // One leftover from the killed writer is allowed. More would mean that later writes do not
        // reuse or clear what earlier kills left.
        EXPECT_LE(others.size(), 1u) << "trial " << trial << ": temporary files pile up";
        // Restores the old content for the next trial, and shows that a writer killed midway does
        // not keep others from writing.
        EXPECT_TRUE(reg::WriteDword(kGameKey, "Counter", 1));
        return !::testing::Test::HasFailure();
      });
  EXPECT_GT(freshSeen, 0) << "no kill fell after a finished write of the new value";
}

// A registry.ini that is there but cannot be read is never replaced by a write: the
// values in it would be lost. Reads give the defaults; both say why on stderr.
TEST_F(RegistryTest, AFileThatCannotBeReadIsLeftAsItWas) {
  const std::filesystem::path file = reg::FilePath();
  // make puts something unreadable at the path of registry.ini, and unchanged tells after the
  // calls whether it is still there as made.
  struct Fixture {
    const char* what;
    bool (*make)(const std::filesystem::path&);
    bool (*unchanged)(const std::filesystem::path&);
  };
  // The link points to itself, so opening it fails although the name exists. The FIFO has no
  // writer: a plain blocking open for reading would wait forever, so it matters that the calls
  // return at all.
  const Fixture fixtures[] = {
      {"a loop of links", [](const std::filesystem::path& f) { return ::symlink(f.filename().c_str(), f.c_str()) == 0; },
       [](const std::filesystem::path& f) { return std::filesystem::read_symlink(f) == f.filename(); }},
      {"a folder", [](const std::filesystem::path& f) { return std::filesystem::create_directory(f); },
       [](const std::filesystem::path& f) { return std::filesystem::is_directory(f); }},
      {"a FIFO", [](const std::filesystem::path& f) { return ::mkfifo(f.c_str(), 0600) == 0; },
       [](const std::filesystem::path& f) { return std::filesystem::is_fifo(f); }},
      {"no read permission",
       [](const std::filesystem::path& f) {
         std::ofstream(f) << "[SOFTWARE\\VELDOR\\Quorelink]\nCoinCredit=dword:00000004\n";
         // Mode 0200 still permits writing, so the refusal has to come from the failed read and
         // not from a failed write.
         return ::chmod(f.c_str(), 0200) == 0;
       },
       [](const std::filesystem::path& f) {
         ::chmod(f.c_str(), 0600);
         // The mode is set back to 0600 first, as the content could not be compared otherwise.
         return FileContent(f) == "[SOFTWARE\\VELDOR\\Quorelink]\nCoinCredit=dword:00000004\n";
       }},
  };
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.what);
    // Permissions do not stop root from reading.
    if (std::string(fixture.what) == "no read permission" && ::geteuid() == 0) continue;
    std::filesystem::remove_all(file);
    ASSERT_TRUE(fixture.make(file));
    testing::internal::CaptureStderr();
    EXPECT_EQ(reg::ReadDword(kGameKey, "CoinCredit", 9), 9u);
    EXPECT_FALSE(reg::WriteDword(kGameKey, "CoinCredit", 5));
    EXPECT_FALSE(reg::DeleteValue(kGameKey, "CoinCredit"));
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("not written"), std::string::npos) << diagnostics;
    EXPECT_TRUE(fixture.unchanged(file));
    // A refused write must not leave a half-made file behind either.
    EXPECT_TRUE(TemporaryFiles(root_.path()).empty());
  }
  std::filesystem::remove_all(file);
}

}  // namespace
