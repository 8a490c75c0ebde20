// libfake_cabio.so: a fake cabinet I/O driver library for tests, exporting the four
// functions the game loads (platform/cabio/cabio.h) over the register file described
// in fake_cabio_state.h. Built once more without its write function, as a library
// the game must refuse (FAKE_CABIO_WITHOUT_WRITE).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/fake_cabio/fake_cabio_state.h"

namespace {

FakeCabioState g_private;  // without the setting
FakeCabioState* g_state = nullptr;
std::string g_mappedPath;

// The register file the setting names, mapped at each open so that every test run
// sees its own.
FakeCabioState& State() {
  if (g_state == nullptr) {
    g_private.Reset();
    g_state = &g_private;
  }
  return *g_state;
}

void MapFromSetting() {
  const char* path = std::getenv(kFakeCabioStateSetting);
  const std::string wanted = path != nullptr ? path : "";
  if (g_state != nullptr && wanted == g_mappedPath) return;
  if (g_state != nullptr && g_state != &g_private) FakeCabioUnmap(g_state);
  g_state = nullptr;
  g_mappedPath.clear();
  if (!wanted.empty()) {
    g_state = FakeCabioMap(wanted.c_str());
    if (g_state != nullptr) g_mappedPath = wanted;
  }
  State();
}

void Log(uint32_t ordinal, uint32_t address, uint32_t value, int32_t result) {
  FakeCabioState& state = State();
  state.log[state.logCount % kFakeCabioLogSize] = {ordinal, address, value, result};
  ++state.logCount;
}

// True when the call must fail: an armed fault of its ordinal or of its address.
bool Fails(uint32_t ordinal, const uint32_t* address) {
  FakeCabioState& state = State();
  if (state.failOrdinal[ordinal] > 0) {
    --state.failOrdinal[ordinal];
    return true;
  }
  if (address == nullptr) return false;
  for (auto& fault : state.failAddress) {
    if (fault.count > 0 && fault.address == *address) {
      --fault.count;
      return true;
    }
  }
  return false;
}

[[maybe_unused]] bool IsCoinCounter(uint32_t address) {
  return address == 0x4140 || address == 0x4144 || address == 0x41C0 || address == 0x41C4;
}

[[maybe_unused]] bool IsInput(uint32_t address) {
  return (address >= 0x4120 && address <= 0x412C) || (address >= 0x41A0 && address <= 0x41AC);
}

// 0 done, 1 failed (armed fault), 2 bad handle or address.
int32_t Check(uint32_t ordinal, uint32_t handle, const uint32_t* address, uint32_t* status) {
  FakeCabioState& state = State();
  if (Fails(ordinal, address)) {
    *status = kFakeCabioFailStatus;
    return 1;
  }
  if (handle == 0 || handle != state.handle ||
      (address != nullptr && (*address >= kFakeCabioRegisterSpan || *address % 4 != 0))) {
    *status = kFakeCabioFailStatus + 1;
    return 2;
  }
  *status = 0;
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t cabio_open(uint32_t device, uint32_t* handle, uint32_t* status) {
  MapFromSetting();
  FakeCabioState& state = State();
  int32_t result = 0;
  if (Fails(1, nullptr)) {
    *status = kFakeCabioFailStatus;
    result = 1;
  } else if (device != 1) {
    *status = kFakeCabioFailStatus + 1;
    result = 2;
  } else {
    state.handle = kFakeCabioHandle;
    ++state.opens;
    *handle = state.handle;
    *status = 0;
  }
  Log(1, device, 0, result);
  return result;
}

__attribute__((visibility("default"))) int32_t cabio_close(uint32_t handle, uint32_t* status) {
  const int32_t result = Check(2, handle, nullptr, status);
  if (result == 0) State().handle = 0;
  Log(2, 0, 0, result);
  return result;
}

__attribute__((visibility("default"))) int32_t cabio_read(uint32_t handle, uint32_t address, uint32_t* value,
                                                          uint32_t* status) {
  const int32_t result = Check(5, handle, &address, status);
  if (result == 0) *value = State().Register(address);
  Log(5, address, result == 0 ? *value : 0, result);
  return result;
}

#ifndef FAKE_CABIO_WITHOUT_WRITE
__attribute__((visibility("default"))) int32_t cabio_write(uint32_t handle, uint32_t address, uint32_t value,
                                                           uint32_t* status) {
  const int32_t result = Check(6, handle, &address, status);
  if (result == 0) {
    uint32_t& reg = State().Register(address);
    if (address == 0x4000 || address == 0x4004) {
      if (value == 0) reg &= ~0x00FF0000u;  // the fresh status is taken
    } else if (IsCoinCounter(address)) {
      // The value written is a signed change of the count.
      const int64_t count = static_cast<int64_t>(reg & 0x7FFFFFFFu) + static_cast<int32_t>(value);
      reg = (reg & 0x80000000u) | static_cast<uint32_t>(std::clamp<int64_t>(count, 0, 0x7FFFFFFF));
    } else if (!IsInput(address)) {
      reg = value;
    }
  }
  Log(6, address, value, result);
  return result;
}
#endif

}  // extern "C"
