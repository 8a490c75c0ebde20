// The coin log; see coin_log.h.
#include "cabinet/coin_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/log.h"
#include "platform/win/paths.h"
#include "platform/win/time.h"

namespace {

std::mutex g_lock;  // one line at a time, and the move to coin.log.1 between lines

// Opens the log for appending: only a regular file (a link or a FIFO put in its place
// is neither followed nor waited on). -1 when it cannot be opened; *size its length.
int OpenLog(const std::filesystem::path& path, off_t* size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  *size = st.st_size;
  return fd;
}

void WriteLine(const std::string& line) {
  const std::filesystem::path path = plat::MapWindowsPath("D:coin.log");
  plat::EnsureDirectory(path.parent_path());
  off_t size = 0;
  int fd = OpenLog(path, &size);
  if (fd < 0) return;
  if (size > 0 && static_cast<uint64_t>(size) + line.size() > kCoinLogLimit) {
    ::close(fd);
    std::error_code error;
    std::filesystem::rename(path, path.string() + ".1", error);
    fd = OpenLog(path, &size);
    if (fd < 0) return;
  }
  // One write of an O_APPEND file: the line lands whole at the end.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

void CoinLog(const char* format, ...) {
  if (format == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  plat::DebugLog("%s", text);

  std::string body(text);
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  for (char& c : body) {
    if (c == '\n' || c == '\r') c = ' ';  // one line a text, whatever it holds
  }
  const plat::LocalTime t = plat::ToLocalTime(plat::CalendarSeconds());
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::lock_guard guard(g_lock);
  WriteLine(stamp + body + "\n");
}
