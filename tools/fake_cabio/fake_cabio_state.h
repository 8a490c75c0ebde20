// The register file of the fake cabinet I/O driver library (libfake_cabio.so), shared
// through a file so that a test, or any other process, can set the board's inputs and
// faults and read back every access the game made.
//
// The library maps the file that QUILLON_FAKE_CABIO_STATE names when the game opens the
// driver (ordinal 1); without the setting it keeps a private register file with the
// defaults below. A file that does not hold a register file yet is given the defaults.
//
// What the fake does, register by register (the cabinet's register map):
//   0x4000, 0x4004  unit status: byte 0 not 0 = the unit answers; byte 2 above 2 = a
//                   fresh status, which stays offered until the host writes 0 (the
//                   write clears byte 2). Default: both units answer with a fresh status.
//   0x41x0 inputs   what a test sets; writes are ignored.
//   coin counters   0x4140, 0x4144, 0x41C0, 0x41C4: bit 31 a jam, bits 0 to 30 the
//                   count; a write is a signed change of the count: a negative value
//                   lowers it (not below 0), a positive one raises it.
//   anything else   plain storage (outputs, 0x0400).
// Faults: the next N calls of an ordinal, or the next N reads and writes of one
// address, fail (result 1, the status word failStatus) and change nothing.
//
// One caller at a time: the game's main thread, or the test between frames.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

inline constexpr const char* kFakeCabioStateSetting = "QUILLON_FAKE_CABIO_STATE";

enum : uint32_t {
  kFakeCabioMagic = 0x4F494346,     // "FCIO"
  kFakeCabioRegisterSpan = 0x4200,  // addresses below this exist
  kFakeCabioLogSize = 4096,
  kFakeCabioAddressFaults = 8,
  kFakeCabioFailStatus = 0xE0000001,
  kFakeCabioHandle = 0x7A11,
};

struct FakeCabioAccess {
  uint32_t ordinal;  // 1 open, 2 close, 5 read, 6 write
  uint32_t address;  // open: the device number; close: 0
  uint32_t value;    // read: the value read; write: the value written
  int32_t result;    // 0 success
};

struct FakeCabioState {
  uint32_t magic;
  uint32_t registers[kFakeCabioRegisterSpan / 4];
  uint32_t handle;  // 0 while closed
  uint32_t opens;
  uint32_t failOrdinal[8];  // by ordinal: calls still to fail
  struct {
    uint32_t address;
    uint32_t count;
  } failAddress[kFakeCabioAddressFaults];
  uint32_t logCount;  // calls logged since the log was cleared; the log keeps the last
  FakeCabioAccess log[kFakeCabioLogSize];

  uint32_t& Register(uint32_t address) { return registers[(address % kFakeCabioRegisterSpan) / 4]; }

  void Reset() {
    std::memset(this, 0, sizeof *this);
    magic = kFakeCabioMagic;
    Register(0x0400) = 0x00010203;
    Register(0x4000) = 0x00030001;
    Register(0x4004) = 0x00030001;
  }

  // Arms a fault on the next `count` reads and writes of address.
  void FailAddress(uint32_t address, uint32_t count) {
    for (auto& fault : failAddress) {
      if (fault.count == 0 || fault.address == address) {
        fault.address = address;
        fault.count = count;
        return;
      }
    }
  }

  // The calls logged since the last take (at most the log's size), oldest first.
  std::vector<FakeCabioAccess> TakeLog() {
    const uint32_t kept = logCount < kFakeCabioLogSize ? logCount : kFakeCabioLogSize;
    std::vector<FakeCabioAccess> calls;
    for (uint32_t i = logCount - kept; i < logCount; ++i) calls.push_back(log[i % kFakeCabioLogSize]);
    logCount = 0;
    return calls;
  }
};

// Maps the register file at path, creating it with the defaults when it does not hold
// one yet. Null on failure. The mapping lives until FakeCabioUnmap.
inline FakeCabioState* FakeCabioMap(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 ||
      (static_cast<size_t>(info.st_size) < sizeof(FakeCabioState) && ::ftruncate(fd, sizeof(FakeCabioState)) != 0)) {
    ::close(fd);
    return nullptr;
  }
  void* memory = ::mmap(nullptr, sizeof(FakeCabioState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (memory == MAP_FAILED) return nullptr;
  auto* state = static_cast<FakeCabioState*>(memory);
  if (state->magic != kFakeCabioMagic) state->Reset();
  return state;
}

inline void FakeCabioUnmap(FakeCabioState* state) {
  if (state != nullptr) ::munmap(state, sizeof(FakeCabioState));
}
