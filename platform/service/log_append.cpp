// Appends to log files with one write per call (see log_append.h).
#include "platform/service/log_append.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plat::service {

// Opens the file afresh, hands the bytes to the kernel until none remain, and returns the errno of
// whatever stopped it, or 0.
int AppendToFile(const std::filesystem::path& path, const void* data, size_t size) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  int error = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so ENOSPC is reported and the loop ends instead of
      // spinning.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return error;
}

}  // namespace plat::service
