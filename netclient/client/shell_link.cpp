// ShellLink and ShellSharedMemory (see shell_link.h).
#include "netclient/client/shell_link.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "netclient/pipe/wire.h"
#include "platform/log.h"
#include "platform/win/registry.h"

namespace {

// The one bound for every taking of the block's mutex in this file, so a stalled launcher costs
// each call here at most 100 ms.
constexpr std::chrono::milliseconds kLockWait(kLauncherLockMs);

}  // namespace

// ---------------------------------------------------------------------------------------
// ShellSharedMemory

int ShellSharedMemory::Open() {
  // Lets Open be called again: handles from an earlier call are released before new ones are made.
  Close();
  int error = mutex_.Open(kShellMutexName);
  if (error != 0) return error;
  // Opening under the mutex makes "nobody else has it" and the zeroing one step. A
  // launcher holding the mutex has the block open, so it is not ours to zero then and
  // opening without the mutex is safe.
  const bool locked = mutex_.try_lock_for(kLockWait);
  bool first = false;
  error = memory_.Open(kShellMemoryName, ShellBlock::kSize, first);
  if (locked) mutex_.unlock();
  return error;
}

void ShellSharedMemory::Close() {
  // The block is let go under the mutex too, so another program's Open sees it either held or
  // gone. If the wait runs out it is closed anyway, and the mutex goes last because it guards this
  // step.
  if (memory_.Data() != nullptr) {
    const bool locked = mutex_.try_lock_for(kLockWait);
    memory_.Close();
    if (locked) mutex_.unlock();
  }
  mutex_.Close();
}

bool ShellSharedMemory::Write(uint32_t offset, uint32_t length, const void* data) {
  // Subtracting after the offset check avoids a sum that could wrap: offset 1 allows lengths up to
  // 127, offset 128 only 0.
  if (!IsOpen() || offset > ShellBlock::kSize || length > ShellBlock::kSize - offset) return false;
  if (!mutex_.try_lock_for(kLockWait)) return false;
  std::memcpy(static_cast<uint8_t*>(memory_.Data()) + offset, data, length);
  mutex_.unlock();
  return true;
}

bool ShellSharedMemory::Read(uint8_t (&buffer)[ShellBlock::kSize]) {
  if (!IsOpen() || !mutex_.try_lock_for(kLockWait)) return false;
  std::memcpy(buffer, memory_.Data(), ShellBlock::kSize);
  mutex_.unlock();
  return true;
}

bool ShellSharedMemory::WriteThenRead(uint32_t offset, uint32_t length, const void* data,
                                      uint8_t (&buffer)[ShellBlock::kSize]) {
  // One taking means one bounded wait per call, where Write followed by Read could wait twice, up
  // to 200 ms.
  if (!IsOpen() || offset > ShellBlock::kSize || length > ShellBlock::kSize - offset) return false;
  if (!mutex_.try_lock_for(kLockWait)) return false;
  std::memcpy(static_cast<uint8_t*>(memory_.Data()) + offset, data, length);
  std::memcpy(buffer, memory_.Data(), ShellBlock::kSize);
  mutex_.unlock();
  return true;
}

// ---------------------------------------------------------------------------------------
// ShellLink

ShellLink::ShellLink(uint32_t flags, uint32_t connectMs) {
  if (busyEvent_.Open(kShellBusyEventName) != 0) plat::DebugLog("launcher: no busy event\n");
  if (pipeFailedEvent_.Open(kShellPipeFailedEventName) != 0) plat::DebugLog("launcher: no pipe-failed event\n");
  if (const int error = memory_.Open(); error != 0) plat::DebugLog("launcher: no shared block (%d)\n", error);
  if ((flags & kFlagNoPipe) == 0) {
    const uint32_t error = pipe_.Connect(kShellPipeName, connectMs);
    pipeOpen_ = error == plat::pipe::kErrorSuccess;
    if (!pipeOpen_) {
      plat::DebugLog("launcher: its pipe cannot be opened (%u)\n", error);
      pipeFailedEvent_.Set();
    }
  }
  // All counts are still zero, so this resets the event and writes busy 0 over whatever an
  // existing event or block held.
  UpdateBusy();
}

void ShellLink::PlayerStart(int32_t side) {
  ++startedPlayers_;
  // The result is ignored: the count has already moved, so the busy flag stays right even when the
  // byte is lost.
  SendByte(static_cast<uint8_t>(side));
  UpdateBusy();
}

bool ShellLink::PlayerEnd(int32_t side) {
  // A count below zero would differ from zero and keep the cabinet busy.
  if (startedPlayers_ < 1) return false;
  --startedPlayers_;
  SendByte(static_cast<uint8_t>(side + kShellPlayerEndBase));
  UpdateBusy();
  return true;
}

void ShellLink::BeginHold() {
  ++holdCount_;
  SendByte(kShellHold);
  UpdateBusy();
  gameResult_ = 0;
}

bool ShellLink::Leave() {
  if (holdCount_ < 1) return false;
  SendByte(kShellLeave);
  UpdateBusy();
  (void)WriteGameResult(gameResult_);  // a failed write changes nothing for the launcher
  return true;
}

void ShellLink::SetCoinsCredits(int32_t coins, int32_t credits) {
  // Called every frame, so unchanged amounts must not take the mutex again.
  if (coins == coins_ && credits == credits_) return;
  coins_ = coins;
  credits_ = credits;
  UpdateBusy();
}

int32_t ShellLink::ReadStatus() {
  uint8_t block[ShellBlock::kSize];
  // Sends a busy flag that UpdateBusy could not write. The mark is cleared only after success, so
  // a failed try is repeated on the next call.
  const bool read = busyUnwritten_ ? memory_.WriteThenRead(ShellBlock::kBusyOffset, 1, &busy_, block)
                                   : memory_.Read(block);
  if (!read) return -1;
  busyUnwritten_ = false;
  // A freshly zeroed block has status 0, on which the live task closes the game; the valid byte
  // turns that into -1.
  if (block[ShellBlock::kValidOffset] == 0) return -1;
  return pipewire::GetI32(block + ShellBlock::kStatusOffset);
}

bool ShellLink::SendByte(uint8_t value) {
  if (!pipeOpen_) return false;
  return pipe_.Write(&value, 1, kLauncherWriteMs) == plat::pipe::kErrorSuccess;
}

bool ShellLink::WriteGameResult(uint32_t value) {
  return plat::registry::WriteDword(kShellGameResultKey, kShellGameResultValue, value);
}

void ShellLink::UpdateBusy() {
  // Any nonzero count gives 1: no coins, no credits and one started player is busy.
  busy_ = coins_ != 0 || credits_ != 0 || startedPlayers_ != 0 || holdCount_ != 0 ? 1 : 0;
  if (busy_ != 0) {
    busyEvent_.Set();
  } else {
    busyEvent_.Reset();
  }
  busyUnwritten_ = !memory_.Write(ShellBlock::kBusyOffset, 1, &busy_);
}
