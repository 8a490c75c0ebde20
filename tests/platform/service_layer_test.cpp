// The service layer (notify messages, control signals) and the shared-memory layer
// (first opener, a block left by a dead holder, removal by the last one out).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/service/service.h"
#include "platform/win/shm/shm.h"
#include "tests/support/temp_dir.h"

namespace {

using plat::service::Control;
using plat::service::ServiceStatus;
using plat::service::State;

// The last status field is in milliseconds and the message wants microseconds, so 5000 becomes
// 5000000. Only Running says READY=1, both stop states say STOPPING=1, and the ERRNO line appears
// only when the third field is not zero.
TEST(ServiceLayer, StatusMessagesCarryTheStateAndItsHints) {
  const struct {
    ServiceStatus status;
    const char* message;
  } cases[] = {
      {{State::StartPending, 1, 0, 1, 5000}, "STATUS=START_PENDING\nEXTEND_TIMEOUT_USEC=5000000\n"},
      {{State::Running, 3, 0, 0, 0}, "READY=1\nSTATUS=RUNNING\n"},
      {{State::Paused, 3, 0, 0, 0}, "STATUS=PAUSED\n"},
      {{State::StopPending, 3, 0, 1, 0}, "STOPPING=1\nSTATUS=STOP_PENDING\n"},
      {{State::Stopped, 3, 0, 0, 0}, "STOPPING=1\nSTATUS=STOPPED\n"},
      {{State::Stopped, 3, 20, 0, 0}, "STOPPING=1\nSTATUS=STOPPED\nERRNO=20\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::service::StatusMessage(c.status), c.message);
}

TEST(ServiceLayer, NotifyReachesAnAbstractSocketAndRefusesARelativePath) {
  // Abstract names are shared across the network namespace, so the process id keeps parallel runs
  // apart.
  std::string name = "quillon-notify-test-" + std::to_string(::getpid());
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The first byte of sun_path stays zero, which is what makes the name abstract; the text starts
  // at the second.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // The length counts the leading zero and the name, nothing more. With the size of the whole
  // structure, the trailing zeros would belong to the name and a sender using the short form would
  // not reach it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  {
    // The "@" stands for the leading zero byte, which an environment variable cannot hold.
    testsupport::ScopedEnv notify("NOTIFY_SOCKET", "@" + name);
    EXPECT_TRUE(plat::service::SupervisorPresent());
    EXPECT_TRUE(plat::service::Notify("READY=1\n"));
    pollfd ready{fd, POLLIN, 0};
    // Polling first turns a lost message into a failure after two seconds instead of a recv that
    // blocks for good.
    ASSERT_EQ(::poll(&ready, 1, 2000), 1);
    char buffer[64] = {};
    EXPECT_EQ(::recv(fd, buffer, sizeof(buffer) - 1, 0), 8);
    EXPECT_STREQ(buffer, "READY=1\n");
  }
  {
    testsupport::ScopedEnv notify("NOTIFY_SOCKET", "relative/notify.sock");
    EXPECT_FALSE(plat::service::Notify("READY=1\n"));
  }
  ::close(fd);
}

TEST(ServiceLayer, ControlSignalsMapToControls) {
  // Blocking has to come before the first raise, because the default action of these signals would
  // end the test process.
  plat::service::BlockControlSignals(plat::service::SignalSet::All);
  const struct {
    int signal;
    Control control;
  } cases[] = {{SIGTERM, Control::Stop},
               {SIGINT, Control::Stop},
               {SIGUSR1, Control::Pause},
               {SIGUSR2, Control::Continue},
               {SIGHUP, Control::Interrogate}};
  // Each signal is collected before the next is raised, so the order in which pending signals are
  // delivered plays no part.
  for (const auto& c : cases) {
    ::raise(c.signal);  // blocked: it waits for WaitControl
    EXPECT_EQ(plat::service::WaitControl(1000), c.control) << strsignal(c.signal);
  }
  // Nothing is pending any more, so the wait runs out after its millisecond and reports None.
  EXPECT_EQ(plat::service::WaitControl(1), Control::None);
}

TEST(SharedMemory, TheFirstOpenerIsKnownAndTheLastOneOutRemovesTheBlock) {
  testsupport::TempRoot root;
  const std::string posixName = plat::shm::ObjectName("test_filemap");
  // A block left behind by a holder that died, with data of its own.
  int stale = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(stale, 0);
  // The old block has the same 64 bytes that Open asks for below, so neither its existence nor its
  // size tells a first opener from a later one.
  ASSERT_EQ(::ftruncate(stale, 64), 0);
  ASSERT_EQ(::write(stale, "stale", 5), 5);
  ::close(stale);

  plat::shm::SharedMemory a, b;
  bool first = false;
  ASSERT_EQ(a.Open("test_filemap", 64, first), 0);
  EXPECT_TRUE(first) << "nobody holds the stale block";
  EXPECT_EQ(static_cast<const char*>(a.Data())[0], '\0') << "a first opener starts from zero";
  // The marker shows that b maps the same memory, and that a second opener does not clear it.
  static_cast<char*>(a.Data())[0] = 'A';
  ASSERT_EQ(b.Open("test_filemap", 64, first), 0);
  EXPECT_FALSE(first);
  EXPECT_EQ(static_cast<const char*>(b.Data())[0], 'A');

  a.Close();
  // Without O_CREAT the probe can find the block but never make it, so it does not disturb what it
  // checks.
  int stillThere = ::shm_open(posixName.c_str(), O_RDONLY, 0);
  EXPECT_GE(stillThere, 0) << "removed while another holder had it open";
  if (stillThere >= 0) ::close(stillThere);
  b.Close();
  EXPECT_LT(::shm_open(posixName.c_str(), O_RDONLY, 0), 0) << "the last one out removes it";
}

TEST(SharedMemory, NamesAreScopedByTheRunDir) {
  std::string first, second;
  {
    testsupport::ScopedEnv run("QUILLON_RUN_DIR", "/tmp/quillon-run-a");
    first = plat::shm::ObjectName("service_common_filemap");
  }
  {
    testsupport::ScopedEnv run("QUILLON_RUN_DIR", "/tmp/quillon-run-b");
    second = plat::shm::ObjectName("service_common_filemap");
  }
  // The same short name under two run directories must give two objects, so that separate
  // installations on one machine do not share a block.
  EXPECT_NE(first, second);
  // Searching backwards from position 0 can match only there, so this is a test for a leading
  // slash, as POSIX asks of shared-memory names.
  EXPECT_EQ(first.rfind('/', 0), 0u);
  EXPECT_NE(first.find("service_common_filemap"), std::string::npos);
}

}  // namespace
