// Roots from the environment and the mapping of Windows-style paths.
#include "platform/win/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace plat {
namespace {

// Finds the data and run directories and turns backslash or drive-letter paths into local ones.
// ResolvePath builds on MapWindowsPath, which places drive paths below DataRoot; EnsureRunDir
// checks the directory that RunDir names. Nothing is cached, so a change of environment or working
// directory affects the next call. An unset variable and an empty one both give an empty path,
// which selects the default.
fs::path FromEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && v[0] != '\0') ? fs::path(v) : fs::path();
}

fs::path Absolute(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  // If the working directory cannot be read, the path is returned as it came.
  return ec ? p : abs.lexically_normal();
}

std::string Slashes(std::string_view in) {
  std::string out(in);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool IsDriveSpec(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

}  // namespace

fs::path DataRoot() {
  fs::path root = FromEnv("QUILLON_ROOT");
  if (root.empty()) root = fs::current_path() / "var";
  return Absolute(root);
}

fs::path RunDir() {
  fs::path run = FromEnv("QUILLON_RUN_DIR");
  return run.empty() ? DataRoot() / "run" : Absolute(run);
}

fs::path MapWindowsPath(std::string_view windowsPath) {
  if (IsDriveSpec(windowsPath)) {
    // Clearing bit 0x20 turns 'd' (0x64) into 'D' (0x44), so both spellings share one folder.
    const char letter = static_cast<char>(windowsPath[0] & ~0x20);  // upper case
    std::string rest = Slashes(windowsPath.substr(2));
    const size_t firstNonSlash = rest.find_first_not_of('/');
    // Leading slashes have to go: appending an absolute path with operator/ would discard the data
    // root. "D:\a\b" leaves "a/b"; "D:\" leaves nothing and yields the drive folder.
    rest.erase(0, firstNonSlash == std::string::npos ? rest.size() : firstNonSlash);
    fs::path drive = DataRoot() / std::string(1, letter);
    return rest.empty() ? drive : drive / rest;
  }
  return fs::path(Slashes(windowsPath));
}

fs::path ResolvePath(std::string_view windowsPath) {
  const fs::path mapped = MapWindowsPath(windowsPath);
  std::error_code ec;
  if (fs::exists(mapped, ec)) return mapped;

  // Walk the components, matching each against the directory without letter case.
  fs::path base = mapped.has_root_path() ? mapped.root_path() : fs::path(".");
  fs::path resolved = mapped.has_root_path() ? mapped.root_path() : fs::path();
  for (const fs::path& part : mapped.relative_path()) {
    const fs::path exact = base / part;
    // An exact name wins over one that differs in case; among several such variants, the first the
    // directory lists is taken.
    if (fs::exists(exact, ec)) {
      base = exact;
      resolved /= part;
      continue;
    }
    bool found = false;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (strcasecmp(name.c_str(), part.string().c_str()) == 0) {
        base = it->path();
        resolved /= name;
        found = true;
        break;
      }
    }
    if (!found) return mapped;
  }
  return resolved;
}

bool EnsureDirectory(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The directory is tested afterwards because create_directories also returns false when it
  // already existed.
  return fs::is_directory(dir, ec);
}

std::string ProgramFilePath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

bool IsOwnedByCurrentUser(const fs::path& file) {
  struct stat info;
  return ::stat(file.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

int EnsureRunDir(std::string* reason) {
  const fs::path dir = RunDir();
  auto fail = [&](int error, const std::string& why) {
    if (reason != nullptr) *reason = dir.string() + ": " + why;
    return error;
  };
  // The result is ignored, since a missing parent makes the mkdir below fail with its own errno.
  if (dir.has_parent_path()) EnsureDirectory(dir.parent_path());
  // Not the umask's 0777 mode of an ordinary folder: a umask can only take bits away.
  if (::mkdir(dir.c_str(), 0700) == 0) return 0;
  if (errno != EEXIST) return fail(errno, std::strerror(errno));
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0) return fail(errno, std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR, std::strerror(ENOTDIR));
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    return fail(EPERM, "owned by uid " + std::to_string(info.st_uid) + ", not by this user");
  }
  // Only the write bit for others matters: 0770 passes, while 1777 is refused despite its sticky
  // bit.
  if ((info.st_mode & S_IWOTH) != 0) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return fail(EPERM, std::string("other users may write into it (mode ") + mode + ")");
  }
  return 0;
}

}  // namespace plat
