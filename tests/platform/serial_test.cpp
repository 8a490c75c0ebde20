// The serial layer: port names and settings, and the pseudo-terminal backend against a
// pty made here: every byte value passes unchanged both ways (a half-raw line would
// eat 0x11 and 0x13 and turn 0x0D into 0x0A), the lines travel over the side channel,
// and a second opener is refused.
#include "platform/win/serial/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/serial/pty_lines.h"
#include "tests/support/temp_dir.h"

namespace ser = plat::serial;

namespace {

// COM numbers count from one and ttyS devices from zero, so COM2 gives /dev/ttyS1. The letter case
// does not matter, and a name without a COM number gives an empty setting.
TEST(SerialSettings, ComNamesMapToDevices) {
  testsupport::ScopedEnv clear("QUILLON_COM2", "");
  EXPECT_EQ(ser::PortSetting("COM2"), "/dev/ttyS1");
  EXPECT_EQ(ser::PortSetting("com1"), "/dev/ttyS0");
  EXPECT_EQ(ser::PortSetting("LPT1"), "");
  EXPECT_EQ(ser::PortSetting("COM"), "");
  // Once the variable holds text, that text replaces the device derived from the name and is
  // returned unchanged, its "pty:" prefix included.
  testsupport::ScopedEnv set("QUILLON_COM2", "pty:/tmp/x/jvs");
  EXPECT_EQ(ser::PortSetting("COM2"), "pty:/tmp/x/jvs");
  std::string error;
  // The error text is checked after the first failure only: the string is reused, so later it
  // could still hold the earlier message.
  EXPECT_EQ(ser::OpenSerialDevice("", &error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ser::OpenSerialDevice("/nonexistent/tty", &error), nullptr);
  EXPECT_EQ(ser::OpenSerialDevice("loop:nobody", &error), nullptr);
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    link_ = (dir_.path() / "tty").string();
    // The link gives the pty's other end a path inside the temporary directory, and the side
    // channel's socket is named after it with the suffix added.
    ASSERT_EQ(::symlink(::ptsname(master_), link_.c_str()), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string lines = link_ + ser::kPtyLinesSuffix;
    std::strcpy(address.sun_path, lines.c_str());
    listen_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening must start before a port is opened. A connection then completes in the queue
    // without accept, so a test can open the port and call Accept afterwards on one thread.
    ASSERT_EQ(::listen(listen_, 4), 0);
  }
  void TearDown() override {
    if (lines_ >= 0) ::close(lines_);
    ::close(listen_);
    ::close(master_);
  }
  // Call it after OpenSerialDevice, as accept blocks until someone connects. A failed ASSERT here
  // leaves this helper only, not the test that called it.
  void Accept() {
    lines_ = ::accept(listen_, nullptr, nullptr);
    ASSERT_GE(lines_, 0);
  }
  // A pty may hand over a block in pieces, hence the loop. Five seconds without data end it, so a
  // lost byte shows as a short string instead of a hang.
  std::string ReadMaster(size_t want) {
    std::string bytes;
    while (bytes.size() < want) {
      pollfd entry{master_, POLLIN, 0};
      if (::poll(&entry, 1, 5000) <= 0) break;
      char buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

  testsupport::TempDir dir_;
  std::string link_;
  int master_ = -1;
  int listen_ = -1;
  int lines_ = -1;
};

TEST_F(PtyTest, EveryByteValuePassesBothWays) {
  std::string error;
  auto port = ser::OpenSerialDevice("pty:" + link_, &error);
  ASSERT_NE(port, nullptr) << error;
  Accept();

  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  ASSERT_EQ(port->Write(all.data(), 256), 256);
  EXPECT_EQ(ReadMaster(256), std::string(all.begin(), all.end()));

  ASSERT_EQ(::write(master_, all.data(), 256), 256);
  std::string got;
  while (got.size() < 256) {
    // Larger than the 256 bytes expected, so surplus bytes in the same read would spoil the
    // comparison instead of going unseen.
    uint8_t buffer[300];
    const int n = port->Read(buffer, sizeof buffer, 5000);
    if (n <= 0) break;
    got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
  }
  EXPECT_EQ(got, std::string(all.begin(), all.end()));
  uint8_t byte;
  EXPECT_EQ(port->Read(&byte, 1, 10), 0);  // a time-out reads nothing
  EXPECT_EQ(port->BytesWaiting(), 0);
}

TEST_F(PtyTest, LinesTravelOverTheSideChannelAndTheOpenIsExclusive) {
  std::string error;
  auto port = ser::OpenSerialDevice("pty:" + link_, &error);
  ASSERT_NE(port, nullptr) << error;
  Accept();
  EXPECT_EQ(ser::OpenSerialDevice("pty:" + link_, &error), nullptr);

  // A lower-case letter drops the line and an upper-case one raises it: "s" reads as CTS 0, and
  // "sS" ends at 1.
  ASSERT_EQ(::write(lines_, "s", 1), 1);
  EXPECT_EQ(port->ReadCts(), 0);
  ASSERT_EQ(::write(lines_, "sS", 2), 2);
  EXPECT_EQ(port->ReadCts(), 1);  // the latest event counts
  EXPECT_TRUE(port->SetRts(true));
  EXPECT_TRUE(port->SetRts(false));
  char events[3] = {};
  // MSG_WAITALL waits for all three bytes, which a stream may deliver singly. The second "R" comes
  // from SetRts(true), sent although the line was already up.
  ASSERT_EQ(::recv(lines_, events, 3, MSG_WAITALL), 3);
  EXPECT_EQ(std::string(events, 3), "RRr") << "opening raised RTS, as a tty's open does";

  // The device end going away makes the line unreadable.
  ::close(lines_);
  // Keeps TearDown from closing the same descriptor number twice.
  lines_ = -1;
  EXPECT_EQ(port->ReadCts(), -1);

  // Closed, the port opens again.
  port.reset();
  // Nothing accepts this new side-channel connection; the open has to succeed while it waits in
  // the listen queue.
  auto again = ser::OpenSerialDevice("pty:" + link_, &error);
  EXPECT_NE(again, nullptr) << error;
}

}  // namespace
