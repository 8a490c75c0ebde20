// The tty backends: a real serial port (termios, modem lines by ioctl) and a
// pseudo-terminal whose modem lines travel over the side channel of pty_lines.h.
// Both put the line fully into raw mode: a half-raw line would turn 0x0D into 0x0A
// and swallow 0x11 and 0x13 as flow control, and JVS frames carry every byte value.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/win/serial/pty_lines.h"
#include "platform/win/serial/serial_local.h"

namespace plat::serial {

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Waits for fd to become readable (or writable); 1 ready, 0 time-out, -1 error.
int WaitFd(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int n = ::poll(&entry, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return 0;
    return (entry.revents & (POLLERR | POLLNVAL)) != 0 ? -1 : 1;
  }
}

// Opens the tty exclusively and in raw 115200 8N1 with every flow control off.
int OpenRawTty(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = SystemError("open " + path);
    return -1;
  }
  // flock refuses a second user of ours; TIOCEXCL refuses other programs' opens.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
    *error = SystemError("lock " + path);
    ::close(fd);
    return -1;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    *error = SystemError("tcgetattr " + path);
    ::close(fd);
    return -1;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    *error = SystemError("tcsetattr " + path);
    ::close(fd);
    return -1;
  }
  ::tcflush(fd, TCIOFLUSH);
  return fd;
}

class TtyPortBase : public SerialPort {
 public:
  explicit TtyPortBase(int fd) : fd_(fd) {}
  ~TtyPortBase() override {
    // Exclusive mode outlives us while the device end holds the tty open: undo it so
    // that the port can be opened again.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  TtyPortBase(const TtyPortBase&) = delete;
  TtyPortBase& operator=(const TtyPortBase&) = delete;

  int Write(const uint8_t* data, int length) override {
    int done = 0;
    while (done < length) {
      const ssize_t n = ::write(fd_, data + done, static_cast<size_t>(length - done));
      if (n > 0) {
        done += static_cast<int>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        // The driver's buffer is full: a frame drains in well under 100 ms.
        if (WaitFd(fd_, POLLOUT, 100) <= 0) break;
      } else {
        return done > 0 ? done : -1;
      }
    }
    return done;
  }

  int BytesWaiting() override {
    int count = 0;
    return ::ioctl(fd_, FIONREAD, &count) == 0 ? count : -1;
  }

  void DiscardInput() override {
    ::tcflush(fd_, TCIFLUSH);
    // A pseudo-terminal may still hold bytes on their way in: read them away too.
    uint8_t buffer[256];
    for (int i = 0; i < 64; ++i) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }

  int Read(uint8_t* buffer, int capacity, int timeoutMs) override {
    if (capacity <= 0) return 0;
    const int ready = WaitFd(fd_, POLLIN, timeoutMs);
    if (ready <= 0) return ready;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(capacity));
      if (n >= 0) return static_cast<int>(n);
      if (errno == EINTR) continue;
      return errno == EAGAIN ? 0 : -1;
    }
  }

 protected:
  // Waits until everything written has left the port.
  void Drain() {
    while (::tcdrain(fd_) != 0 && errno == EINTR) {
    }
  }

  int fd_;
};

class TtyPort final : public TtyPortBase {
 public:
  using TtyPortBase::TtyPortBase;

  bool SetRts(bool on) override {
    Drain();
    int bits = TIOCM_RTS;
    return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
  }

  int ReadCts() override {
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return -1;
    return (bits & TIOCM_CTS) != 0 ? 1 : 0;
  }
};

class PtyPort final : public TtyPortBase {
 public:
  PtyPort(int fd, int lines) : TtyPortBase(fd), lines_(lines) {}
  ~PtyPort() override { ::close(lines_); }

  bool SetRts(bool on) override {
    Drain();
    const char event = on ? kLineRtsOn : kLineRtsOff;
    for (;;) {
      const ssize_t n = ::send(lines_, &event, 1, MSG_NOSIGNAL);
      if (n == 1) return true;
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }

  // Takes every line event that has arrived and answers the latest sense value. The
  // device announces the line as soon as we connect; the first read waits for that.
  int ReadCts() override {
    if (sense_ < 0 && WaitFd(lines_, POLLIN, 500) <= 0) return -1;
    char events[64];
    for (;;) {
      const ssize_t n = ::recv(lines_, events, sizeof events, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) return -1;  // the device went away
      for (ssize_t i = 0; i < n; ++i) {
        if (events[i] == kLineSenseOn) sense_ = 1;
        if (events[i] == kLineSenseOff) sense_ = 0;
      }
    }
    return sense_;
  }

 private:
  int lines_;
  int sense_ = -1;
};

int ConnectLines(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    *error = "line socket path too long: " + path;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = SystemError("socket");
    return -1;
  }
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    *error = SystemError("connect " + path);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<SerialPort> OpenTtyPort(const std::string& path, std::string* error) {
  const int fd = OpenRawTty(path, error);
  if (fd < 0) return nullptr;
  return std::make_unique<TtyPort>(fd);
}

std::unique_ptr<SerialPort> OpenPtyPort(const std::string& path, std::string* error) {
  const int fd = OpenRawTty(path, error);
  if (fd < 0) return nullptr;
  const int lines = ConnectLines(path + kPtyLinesSuffix, error);
  if (lines < 0) {
    ::close(fd);
    return nullptr;
  }
  auto port = std::make_unique<PtyPort>(fd, lines);
  port->SetRts(true);  // what opening a real tty does to its RTS line
  return port;
}

}  // namespace plat::serial
