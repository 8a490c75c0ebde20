// The cabinet I/O driver library: what the game imports by ordinal (1 open, 2 close,
// 5 read register, 6 write register), as a shared library loaded at run time.
//
// The library is named by the setting QUILLON_CABIO_LIBRARY, an absolute path. Without
// the setting there is no driver and every open fails, so the start-up goes on to the
// JVS board. The library must export the four C functions below, one per ordinal; a
// missing one fails the load.
//
// A library runs with the game's rights, so it is loaded only from a place nobody else
// can change: the path must be absolute, and the file and every folder above it must
// be owned by root or by us and not be writable by group or others. The one exception
// is a folder with the sticky bit owned by root (/tmp): there nobody may rename or
// remove what is ours.
//
// Every function answers a 32-bit result, 0 for success, and writes a 32-bit status
// word through its last argument. Main thread only (the cabinet board's exchange).
#pragma once

#include <cstdint>
#include <string>

namespace plat::cabio {

inline constexpr const char* kLibrarySetting = "QUILLON_CABIO_LIBRARY";

// The exported names and their signatures (C calling convention).
inline constexpr const char* kOpenSymbol = "cabio_open";    // ordinal 1
inline constexpr const char* kCloseSymbol = "cabio_close";  // ordinal 2
inline constexpr const char* kReadSymbol = "cabio_read";    // ordinal 5
inline constexpr const char* kWriteSymbol = "cabio_write";  // ordinal 6
extern "C" {
using OpenFn = int32_t (*)(uint32_t device, uint32_t* handle, uint32_t* status);
using CloseFn = int32_t (*)(uint32_t handle, uint32_t* status);
using ReadFn = int32_t (*)(uint32_t handle, uint32_t address, uint32_t* value, uint32_t* status);
using WriteFn = int32_t (*)(uint32_t handle, uint32_t address, uint32_t value, uint32_t* status);
}

// The answer of a call made while no library is loaded.
inline constexpr int32_t kNotLoaded = -1;

// Checks a library path as described above; true when it may be loaded, with the
// resolved path (symbolic links followed) in *resolved, else a reason in *error.
bool CheckLibraryPath(const std::string& path, std::string* resolved, std::string* error);

// The loaded library. Constructed empty; Load fills it.
class DriverLibrary {
 public:
  DriverLibrary() = default;
  ~DriverLibrary();  // unloads
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  // Loads the library the setting names (checked as above) and resolves the four
  // functions; false with a reason when the setting is unset, the path is refused, the
  // library does not load or a function is missing. Loaded already: true.
  bool Load(std::string* error);
  bool LoadFrom(const std::string& path, std::string* error);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }

  // The ordinals; kNotLoaded when nothing is loaded.
  int32_t Open(uint32_t device, uint32_t* handle, uint32_t* status);
  int32_t Close(uint32_t handle, uint32_t* status);
  int32_t Read(uint32_t handle, uint32_t address, uint32_t* value, uint32_t* status);
  int32_t Write(uint32_t handle, uint32_t address, uint32_t value, uint32_t* status);

 private:
  void* handle_ = nullptr;
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  ReadFn read_ = nullptr;
  WriteFn write_ = nullptr;
};

}  // namespace plat::cabio
