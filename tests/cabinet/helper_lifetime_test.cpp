// A test binary that dies (a crash, a time-out's kill) takes the helpers it started
// with it: a simulator left running would hold its port and a core for the next run.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(HelperLifetime, HelpersDieWithTheTestBinaryThatStartedThem) {
  testsupport::TempDir dir;
  testsupport::ChildProcess parent;
  ASSERT_TRUE(parent.Start({DYING_PARENT_BINARY, JVS_SIM_BINARY, dir.path().string()}));
  const std::optional<std::string> line = parent.WaitForLine("helpers ", 10000);
  ASSERT_TRUE(line.has_value()) << parent.Output();
  int pids[2] = {0, 0};
  ASSERT_EQ(std::sscanf(line->c_str(), "helpers %d %d", &pids[0], &pids[1]), 2) << *line;
  int pidfds[2];
  for (int i = 0; i < 2; ++i) {
    pidfds[i] = static_cast<int>(::syscall(SYS_pidfd_open, pids[i], 0));
    ASSERT_GE(pidfds[i], 0) << "helper " << pids[i] << " is not running";
  }
  parent.Signal(SIGKILL);
  ASSERT_TRUE(parent.Wait(10000).has_value());
  for (int i = 0; i < 2; ++i) {
    const char* helper = i == 0 ? "the program" : "the simulator";
    // At once in fact; the bound is for a loaded machine.
    pollfd ended{pidfds[i], POLLIN, 0};
    const bool gone = ::poll(&ended, 1, 10000) == 1;
    EXPECT_TRUE(gone) << helper << " (" << pids[i] << ") outlived the binary that started it";
    if (!gone) ::syscall(SYS_pidfd_send_signal, pidfds[i], SIGKILL, nullptr, 0);
    ::close(pidfds[i]);
  }
}

}  // namespace
