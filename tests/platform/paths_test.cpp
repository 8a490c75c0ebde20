#include "platform/win/paths.h"

#include <fstream>
#include <gtest/gtest.h>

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

}  // namespace
