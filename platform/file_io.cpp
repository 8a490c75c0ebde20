// Whole-file reads and durable replacement; see file_io.h.
#include "platform/file_io.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Release() { fd_ = -1; }
  // Closes now and reports the result (a deferred write error can surface here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string ErrnoText(const char* what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int OpenRegularFile(const std::filesystem::path& path, FileRead* result) {
  *result = FileRead();
  // O_NONBLOCK: opening a FIFO must not wait for a writer. It changes nothing for a
  // regular file, the only kind read from.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0) {
    result->error = errno;
    result->status = errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kCannotOpen;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    result->error = errno;
    result->status = ReadStatus::kCannotRead;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    result->status = ReadStatus::kNotRegularFile;
    return -1;
  }
  result->fileSize = static_cast<uint64_t>(st.st_size);
  result->status = ReadStatus::kOk;
  const int descriptor = fd.Get();
  fd.Release();
  return descriptor;
}

FileRead ReadRegularFile(const std::filesystem::path& path, uint64_t limit, std::vector<uint8_t>* bytes) {
  bytes->clear();
  FileRead result;
  Fd fd(OpenRegularFile(path, &result));
  if (fd.Get() < 0) return result;
  const uint64_t wanted = result.fileSize < limit ? result.fileSize : limit;
  bytes->resize(static_cast<size_t>(wanted));
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = ::read(fd.Get(), bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.error = n < 0 ? errno : 0;
      result.status = ReadStatus::kCannotRead;
      bytes->clear();
      return result;
    }
    done += static_cast<size_t>(n);
  }
  result.status = ReadStatus::kOk;
  return result;
}

std::string DescribeRead(const std::filesystem::path& path, const FileRead& result) {
  switch (result.status) {
    case ReadStatus::kOk: return "read " + path.string();
    case ReadStatus::kMissing: return "no file " + path.string();
    case ReadStatus::kCannotOpen: return ErrnoText("cannot open", path, result.error);
    case ReadStatus::kNotRegularFile: return "not a regular file: " + path.string();
    case ReadStatus::kCannotRead:
      return result.error != 0 ? ErrnoText("cannot read", path, result.error)
                               : "cannot read " + path.string() + ": it ended early";
  }
  return path.string();
}

bool ReplaceFileDurably(const std::filesystem::path& path, const std::filesystem::path& temp,
                        std::span<const uint8_t> bytes, std::string* error) {
  const auto fail = [&](const char* what, const std::filesystem::path& at, int code) {
    ::unlink(temp.c_str());
    if (error) *error = ErrnoText(what, at, code);
    return false;
  };
  // O_TRUNC: a temporary file that a killed writer left behind is simply reused.
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640));
  if (fd.Get() < 0) return fail("cannot create", temp, errno);
  if (!WriteAll(fd.Get(), bytes)) return fail("cannot write", temp, errno);
  if (::fsync(fd.Get()) != 0) return fail("cannot flush", temp, errno);
  if (!fd.Close()) return fail("cannot close", temp, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot rename over", path, errno);

  // The rename itself is durable only once the directory is flushed. A file system that
  // cannot flush a directory (EINVAL) gives nothing better to do.
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.Get() < 0 || (::fsync(dirFd.Get()) != 0 && errno != EINVAL)) {
    if (error) *error = ErrnoText("cannot flush the directory", dir, errno);
    return false;
  }
  return true;
}

namespace {

// One entry a byte value: a caller may seal a file every frame, so a byte costs one
// look-up rather than eight shifts.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    table[n] = crc;
  }
  return table;
}();

constexpr uint32_t Crc32Of(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t byte : bytes) crc = (crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFFu];
  return ~crc;
}

// The polynomial's published check value: the files already written stay readable.
constexpr uint8_t kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(Crc32Of(kCheckInput) == 0xCBF43926u);

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) { return Crc32Of(bytes); }

}  // namespace plat
