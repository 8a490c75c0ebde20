// The cabinet I/O driver library over dlopen; see cabio.h.
#include "platform/cabio/cabio.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>


namespace plat::cabio {

namespace {

// Nobody but root and we may own it, and nobody else may write it (or, for a folder,
// replace what is in it).
bool SafeEntry(const std::string& path, bool folder, std::string* error) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) {
    *error = path + (folder ? ": not a folder" : ": not a regular file");
    return false;
  }
  // The effective user counts, since that is the identity whose rights the loaded code gets.
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
    *error = path + ": owned by another user";
    return false;
  }
  const bool othersMayWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // A root-owned /tmp with mode 1777 passes through this exception; a sticky folder owned by us,
  // or a file with mode 0664, is still refused.
  const bool stickyRootFolder = folder && (info.st_mode & S_ISVTX) != 0 && info.st_uid == 0;
  if (othersMayWrite && !stickyRootFolder) {
    *error = path + ": writable by group or others";
    return false;
  }
  return true;
}

}  // namespace

bool CheckLibraryPath(const std::string& path, std::string* resolved, std::string* error) {
  if (path.empty() || path[0] != '/') {
    *error = "not an absolute path: " + path;
    return false;
  }
  char real[PATH_MAX];
  // Links and ".." are resolved first, so the walk below checks the folders that really hold the
  // file. A missing file fails here already.
  if (::realpath(path.c_str(), real) == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  const std::filesystem::path file(real);
  if (!SafeEntry(file.string(), false, error)) return false;
  // For /opt/io/lib.so this checks /opt/io, /opt and then /. The root is its own parent, so the
  // loop must end by the break, which comes after the root's own check.
  for (std::filesystem::path folder = file.parent_path();; folder = folder.parent_path()) {
    if (!SafeEntry(folder.string(), true, error)) return false;
    if (folder == folder.root_path()) break;
  }
  *resolved = real;
  return true;
}

DriverLibrary::~DriverLibrary() { Unload(); }

bool DriverLibrary::Load(std::string* error) {
  const char* path = std::getenv(kLibrarySetting);
  if (path == nullptr || *path == '\0') {
    *error = std::string(kLibrarySetting) + " is not set";
    return false;
  }
  return LoadFrom(path, error);
}

bool DriverLibrary::LoadFrom(const std::string& path, std::string* error) {
  // The new path is not even looked at here; switching libraries takes an Unload first.
  if (IsLoaded()) return true;
  std::string resolved;
  if (!CheckLibraryPath(path, &resolved, error)) return false;
  // The resolved path is opened, not the caller's, so that the name loaded is the name checked.
  // RTLD_NOW makes unresolved functions fail here instead of at a first call; RTLD_LOCAL keeps the
  // library's symbols from serving libraries loaded later.
  void* handle = ::dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* reason = ::dlerror();
    *error = reason != nullptr ? reason : "dlopen failed";
    return false;
  }
  // The C API hands out functions as object pointers.
  auto open = reinterpret_cast<OpenFn>(::dlsym(handle, kOpenSymbol));
  auto close = reinterpret_cast<CloseFn>(::dlsym(handle, kCloseSymbol));
  auto read = reinterpret_cast<ReadFn>(::dlsym(handle, kReadSymbol));
  auto write = reinterpret_cast<WriteFn>(::dlsym(handle, kWriteSymbol));
  if (open == nullptr || close == nullptr || read == nullptr || write == nullptr) {
    *error = resolved + ": does not export " + kOpenSymbol + ", " + kCloseSymbol + ", " + kReadSymbol + " and " +
             kWriteSymbol;
    ::dlclose(handle);
    return false;
  }
  // Members are set only after all four symbols are found, so a failed load leaves the object
  // empty.
  handle_ = handle;
  open_ = open;
  close_ = close;
  read_ = read;
  write_ = write;
  return true;
}

void DriverLibrary::Unload() {
  // The function pointers lead into the library and dangle once it is closed. Clearing them makes
  // later calls answer kNotLoaded, and a second Unload does nothing.
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
  open_ = nullptr;
  close_ = nullptr;
  read_ = nullptr;
  write_ = nullptr;
}

// The handle here is the driver's own, not the library's handle_. Without a library, neither
// output is written.
int32_t DriverLibrary::Open(uint32_t device, uint32_t* handle, uint32_t* status) {
  return open_ != nullptr ? open_(device, handle, status) : kNotLoaded;
}

int32_t DriverLibrary::Close(uint32_t handle, uint32_t* status) {
  return close_ != nullptr ? close_(handle, status) : kNotLoaded;
}

int32_t DriverLibrary::Read(uint32_t handle, uint32_t address, uint32_t* value, uint32_t* status) {
  return read_ != nullptr ? read_(handle, address, value, status) : kNotLoaded;
}

int32_t DriverLibrary::Write(uint32_t handle, uint32_t address, uint32_t value, uint32_t* status) {
  return write_ != nullptr ? write_(handle, address, value, status) : kNotLoaded;
}

}  // namespace plat::cabio
