// The driver library layer: the places a library may be loaded from, and loading the
// four functions of the fake driver library.
#include "platform/cabio/cabio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own copy of the fake library, so that owner and modes can be changed without
// touching the built one.
class CabioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's folder is ours and private, below the sticky /tmp.
    good_ = dir_.path() / "libcabio.so";
    fs::copy_file(FAKE_CABIO_LIBRARY, good_);
    // Sets the modes outright, so the result does not depend on how the library was built or on
    // the umask.
    fs::permissions(good_, fs::perms::owner_all);
  }
  // A copy of the library in a new folder below the test's, with the given modes.
  fs::path Place(const std::string& folder, fs::perms folderModes, fs::perms fileModes) {
    // Each call needs a new folder name, as copy_file fails when the target exists. Modes are set
    // after creation because the umask would strip the group and other bits that the cases need.
    // The folder must stay writable for its owner, or the copy into it fails.
    const fs::path where = dir_.path() / folder;
    fs::create_directory(where);
    fs::permissions(where, folderModes);
    const fs::path file = where / "libcabio.so";
    fs::copy_file(FAKE_CABIO_LIBRARY, file);
    fs::permissions(file, fileModes);
    return file;
  }

  testsupport::TempDir dir_;
  fs::path good_;
};

TEST_F(CabioTest, WhereALibraryMayLie) {
  using fs::perms;
  const perms owner = perms::owner_all;
  struct Case {
    const char* what;
    std::string path;
    bool allowed;
  };
  const fs::path link = dir_.path() / "link.so";
  fs::create_symlink(good_, link);
  // The Place calls run while this table is built, so every file exists before the first check.
  // The sticky case depends on who runs the test: the new folder belongs to that user, so it is
  // root's, and allowed, only under root.
  const Case cases[] = {
      {"a private folder below the sticky /tmp", good_.string(), true},
      {"a symbolic link to it", link.string(), true},
      {"a relative path", "libcabio.so", false},
      {"no such file", (dir_.path() / "missing.so").string(), false},
      {"a folder, not a file", dir_.path().string(), false},
      {"the file writable by its group", Place("a", owner, owner | perms::group_write).string(), false},
      {"the file writable by others", Place("b", owner, owner | perms::others_write).string(), false},
      {"a folder writable by its group", Place("c", owner | perms::group_write, owner).string(), false},
      {"a folder writable by others, sticky, but not root's",
       Place("d", owner | perms::others_all | perms::sticky_bit, owner).string(), ::geteuid() == 0},
      {"the folder readable by all", Place("e", owner | perms::others_read | perms::others_exec, owner).string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string resolved, error;
    EXPECT_EQ(plat::cabio::CheckLibraryPath(c.path, &resolved, &error), c.allowed) << error;
    if (c.allowed) {
      // The resolved path has no links left: for link.so it is the path of libcabio.so, the file
      // whose owner and modes count.
      EXPECT_EQ(fs::path(resolved), fs::canonical(c.path));
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

// Files and folders of another user (only root can make them here).
TEST_F(CabioTest, ALibraryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  std::string resolved, error;
  const fs::path file = Place("f", fs::perms::owner_all, fs::perms::owner_all);
  // Here only the file changes owner; its folder stays ours.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(plat::cabio::CheckLibraryPath(file.string(), &resolved, &error));
  const fs::path inFolder = Place("g", fs::perms::owner_all, fs::perms::owner_all);
  // Now the reverse: the file is ours but its folder is not. The owner of a folder can replace the
  // files in it, so the file's own owner is not enough.
  ASSERT_EQ(::chown(inFolder.parent_path().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(plat::cabio::CheckLibraryPath(inFolder.string(), &resolved, &error));
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

TEST_F(CabioTest, LoadingTheFourFunctions) {
  plat::cabio::DriverLibrary library;
  uint32_t handle = 0, status = 0, value = 0;
  // Calls before loading must return a plain error code, since there is no function to jump to
  // yet.
  EXPECT_EQ(library.Open(1, &handle, &status), plat::cabio::kNotLoaded);

  std::string error;
  {
    // A variable set to an empty text still exists, so it is removed as well to test the case of
    // no setting at all.
    testsupport::ScopedEnv unset(plat::cabio::kLibrarySetting, "");
    ::unsetenv(plat::cabio::kLibrarySetting);
    EXPECT_FALSE(library.Load(&error));
    EXPECT_NE(error.find(plat::cabio::kLibrarySetting), std::string::npos);
  }
  const fs::path partial = dir_.path() / "libpartial.so";
  fs::copy_file(FAKE_CABIO_NOWRITE_LIBRARY, partial);
  // This library lacks the write function. Loading is all or nothing: the error names the missing
  // symbol and nothing counts as loaded.
  EXPECT_FALSE(library.LoadFrom(partial.string(), &error));
  EXPECT_NE(error.find(plat::cabio::kWriteSymbol), std::string::npos) << error;
  EXPECT_FALSE(library.IsLoaded());

  // Set for the rest of the test; Load takes the path from here, while LoadFrom above was given
  // one.
  testsupport::ScopedEnv setting(plat::cabio::kLibrarySetting, good_.string());
  ASSERT_TRUE(library.Load(&error)) << error;
  ASSERT_EQ(library.Open(1, &handle, &status), 0);
  EXPECT_NE(handle, 0u);
  // The fake library answers this address with a fixed value, which shows that the result comes
  // back through the pointer unchanged.
  EXPECT_EQ(library.Read(handle, 0x400, &value, &status), 0);
  EXPECT_EQ(value, 0x00010203u);
  EXPECT_EQ(library.Write(handle, 0x4100, 7, &status), 0);
  EXPECT_EQ(library.Read(handle, 0x4100, &value, &status), 0);
  EXPECT_EQ(value, 7u);
  // The library knows only the handle it gave out. Its refusal must reach the caller both as the
  // result and in status.
  EXPECT_NE(library.Read(handle + 1, 0x4100, &value, &status), 0) << "another handle";
  EXPECT_NE(status, 0u);
  EXPECT_EQ(library.Close(handle, &status), 0);
  library.Unload();
  // The old handle is still a nonzero number, but after unloading the call must stop before it
  // reaches the library.
  EXPECT_EQ(library.Read(handle, 0x400, &value, &status), plat::cabio::kNotLoaded);
}

}  // namespace
