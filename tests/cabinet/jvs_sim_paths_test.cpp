// The board simulator program and the paths it serves: a port another simulator
// serves, or a path that is somebody else's, is refused and left as it is; what a
// simulator that has ended left behind is taken over.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/jvs_sim/sim_client.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBoundMs = 30000;

bool Connects(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// jvs_sim on dir's port and control socket, run to its end: its exit code and output.
std::optional<int> RunSim(const fs::path& dir, std::string* output) {
  testsupport::ChildProcess sim;
  if (!sim.Start({JVS_SIM_BINARY, "--port", (dir / "jvs").string(), "--control", (dir / "jvs.ctl").string()})) {
    return std::nullopt;
  }
  std::optional<int> code = sim.Wait(kBoundMs);
  *output = sim.Output();
  return code;
}

TEST(JvsSimPaths, ASecondSimulatorOnALivePortStopsNamingTheFirstAndLeavesItWhole) {
  testsupport::TempDir dir;
  JvsSimProcess first;
  std::string error;
  ASSERT_TRUE(first.Start(JVS_SIM_BINARY, dir.path().string(), {}, &error)) << error;
  const fs::path pty = fs::read_symlink(dir.path() / "jvs");

  std::string output;
  EXPECT_EQ(RunSim(dir.path(), &output), 1) << output;
  EXPECT_NE(output.find("served by process " + std::to_string(first.Pid())), std::string::npos) << output;

  // The first keeps its pty link, its line socket and its control socket.
  EXPECT_EQ(fs::read_symlink(dir.path() / "jvs"), pty);
  EXPECT_TRUE(fs::is_socket(dir.path() / "jvs.lines"));
  EXPECT_EQ(first.Query("cycles"), 0);
  EXPECT_TRUE(Connects(dir.path() / "jvs.ctl"));
}

TEST(JvsSimPaths, WhatAKilledSimulatorLeftIsTakenOver) {
  testsupport::TempDir dir;
  {
    JvsSimProcess killed;
    ASSERT_TRUE(killed.Start(JVS_SIM_BINARY, dir.path().string(), {}));
    ::kill(killed.Pid(), SIGKILL);
    killed.Stop();  // reaps it
  }
  ASSERT_TRUE(fs::is_symlink(dir.path() / "jvs"));
  ASSERT_TRUE(fs::is_socket(dir.path() / "jvs.ctl"));
  JvsSimProcess next;
  std::string error;
  ASSERT_TRUE(next.Start(JVS_SIM_BINARY, dir.path().string(), {}, &error)) << error;
  EXPECT_EQ(next.Query("cycles"), 0);
}

// Somebody else's file or live socket where the control socket goes: refused, and
// still there afterwards; the simulator removes none of the paths it did not make.
TEST(JvsSimPaths, AControlPathThatIsNotAStaleSocketIsRefused) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "a live socket" : "a regular file");
    testsupport::TempDir dir;
    const fs::path control = dir.path() / "jvs.ctl";
    int listener = -1;
    if (live) {
      listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, control.c_str(), sizeof address.sun_path - 1);
      ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(::listen(listener, 1), 0);
    } else {
      std::ofstream(control) << "mine\n";
    }

    std::string output;
    EXPECT_EQ(RunSim(dir.path(), &output), 1) << output;
    EXPECT_NE(output.find(control.string()), std::string::npos) << output;
    if (live) {
      EXPECT_TRUE(fs::is_socket(control));
      ::close(listener);
    } else {
      std::ifstream in(control);
      std::string text;
      std::getline(in, text);
      EXPECT_EQ(text, "mine");
    }
    // The pty link and the line socket it made are gone again.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "jvs")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "jvs.lines")));
  }
}

}  // namespace
