#include "platform/win/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include "platform/win/pipe/pipe.h"
#include "platform/win/shm/shm.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(PathsTest, WindowsPathsMapBelowTheDataRoot) {
  testsupport::TempRoot root;
  struct Case {
    const char* in;
    fs::path out;
  };
  const Case cases[] = {
      {"D:saved.dat", root.path() / "D/saved.dat"},
      {"d:\\logs\\x.log", root.path() / "D/logs/x.log"},
      {"E:", root.path() / "E"},
      {"Resource\\Audio\\se.xsb", "Resource/Audio/se.xsb"},
      {"settings.ini", "settings.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(plat::MapWindowsPath(c.in), c.out);
  }
  EXPECT_EQ(plat::DataRoot(), root.path());
  EXPECT_EQ(plat::RunDir(), root.path() / "run");
  testsupport::ScopedEnv run("QUILLON_RUN_DIR", (root.path() / "sockets").string());
  EXPECT_EQ(plat::RunDir(), root.path() / "sockets");
}

TEST(PathsTest, ResolvePathIgnoresLetterCase) {
  testsupport::TempDir dir;
  ASSERT_TRUE(plat::EnsureDirectory(dir.path() / "Resource" / "Image"));
  std::ofstream(dir.path() / "Resource" / "Image" / "Title.png") << "x";

  const std::string base = dir.path().string();
  EXPECT_EQ(plat::ResolvePath(base + "\\resource\\IMAGE\\title.PNG"), dir.path() / "Resource/Image/Title.png");
  EXPECT_EQ(plat::ResolvePath(base + "/Resource/Image/Title.png"), dir.path() / "Resource/Image/Title.png");
  // Nothing matches: the mapped path comes back, so the caller's open fails as usual.
  EXPECT_EQ(plat::ResolvePath(base + "\\resource\\missing.png"), dir.path() / "resource/missing.png");
}

// The run dir holds the pipe sockets and the mailbox's lock: whichever program makes it
// first makes it private, and one that others could write into is not used.
TEST(PathsTest, TheRunDirIsPrivateWhoeverMakesItFirst) {
  const struct {
    const char* name;
    std::function<bool()> open;  // true when it could use the run dir
  } makers[] = {
      {"the mailbox's lock",
       [] {
         plat::shm::NamedMutex mutex;
         return mutex.Open("service_common_mutex") == 0;
       }},
      {"the pipe server",
       [] {
         plat::pipe::PipeServer server;
         return server.Create("\\\\.\\pipe\\brimo_games") == plat::pipe::kErrorSuccess;
       }},
  };
  const mode_t oldMask = ::umask(0);  // the loosest a starting program may have
  for (const auto& maker : makers) {
    SCOPED_TRACE(maker.name);
    testsupport::TempRoot root;
    const fs::path run = root.path() / "run";
    ASSERT_TRUE(maker.open());
    struct stat info {};
    ASSERT_EQ(::stat(run.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Opened up to everyone since: refused, with the reason.
    ASSERT_EQ(::chmod(run.c_str(), 0777), 0);
    EXPECT_FALSE(maker.open());
    std::string reason;
    EXPECT_NE(plat::EnsureRunDir(&reason), 0);
    EXPECT_EQ(reason, run.string() + ": other users may write into it (mode 0777)");
    // An operator's directory for a shared group is fine.
    ASSERT_EQ(::chmod(run.c_str(), 0770), 0);
    EXPECT_TRUE(maker.open());
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
      EXPECT_FALSE(maker.open()) << "a run dir of another user";
    }
  }
  ::umask(oldMask);
}

}  // namespace
