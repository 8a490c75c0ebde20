// The cabinet I/O facade and the board watch task; see cabinet_io.h.
#include "cabinet/cabinet_io.h"

#include <cstring>

#include "cabinet/coin_log.h"
#include "engine/profiler.h"

namespace {

// Puts one shared object, created on first use, between the game and an I/O board of either kind.
// A board is opened first and then polled each frame by the watch task; switch and coin queries
// give empty or negative answers until the board reports state 1. Switch and card bytes are copied
// into the facade's own buffers and callers get pointers into them, so a later fetch for the same
// player changes what they see. The identification taken after a detect stays in its buffer and
// keys the next card read.
enum : uint32_t { kCardTimeoutMs = 10000 };

}  // namespace

CabinetIo& GetCabinetIo() {
  static CabinetIo facade;
  return facade;
}

CabinetIo::~CabinetIo() { Shutdown(); }

bool CabinetIo::Open(const char* port, int kind) {
  if (open_) return true;
  switch (kind) {
    case kBoardKindJvs: return Open(CreateJvsIo(port), kind);
    case kBoardKindFastIo: return Open(CreateFastIo(port, 0), kind);  // the reader nodes on the JVS chain
    default: return false;
  }
}

bool CabinetIo::Open(KtoIoPtr board, int kind) {
  if (open_) return true;
  if (!board) return false;
  if (board->Open() != 0 || board->GetState() != 0) return false;  // releases the board
  // The members change only after both checks pass, so a failed attempt leaves the facade closed
  // and may be repeated.
  board_ = std::move(board);
  kind_ = kind;
  open_ = true;
  return true;
}

bool CabinetIo::Close() {
  board_.reset();  // Release: Close, then delete
  open_ = false;
  return true;
}

bool CabinetIo::Shutdown() { return Close(); }

bool CabinetIo::Poll() {
  if (!board_) {
    lastUpdateFailed_ = true;
    return false;
  }
  // A failed update is only remembered here and does not by itself make Poll false: the watch task
  // counts a frame as failed by the board's state, or for lack of a board.
  lastUpdateFailed_ = board_->Update() != 0;
  return board_->GetState() != -1;
}

bool CabinetIo::IsReady() { return board_ && board_->GetState() == 1; }

uint32_t CabinetIo::GetBoardCount() {
  if (unitCount_ != 0) return unitCount_;
  if (!open_ || !IsReady()) return 0;
  const int count = board_->GetBoardCount();
  unitCount_ = count > 0 ? static_cast<uint32_t>(count) : 0;
  return unitCount_;
}

int CabinetIo::GetSwitchCount(int n) {
  return open_ && IsReady() && n >= 0 && GetBoardCount() >= static_cast<uint32_t>(n) ? 16 : 0;
}

int CabinetIo::GetCoinSlotCount(int n) {
  return open_ && IsReady() && n >= 0 && GetBoardCount() >= static_cast<uint32_t>(n) ? 2 : 0;
}

const uint8_t* CabinetIo::GetSwitchBytes(int player, int group) {
  if (!ValidPlayer(player) || group < 0 || !IsReady()) return nullptr;
  if (board_->GetSwitches(player, switchRows_[player]) != 0) return nullptr;
  if (group == 0) return &switchRows_[player][0];
  const int perPlayer = (GetSwitchCount(player + 1) + 7) / 8;
  // With 16 switches perPlayer is (16 + 7) / 8 = 2, so behind the system byte at 0, group 1 begins
  // at 1 and group 2 at 1 + 2 * 1 = 3.
  const int at = 1 + perPlayer * (group - 1);
  // The caller reads the player's bytes from here: all of them must lie in the row.
  return at + perPlayer <= kSwitchRowBytes ? &switchRows_[player][at] : nullptr;
}

int CabinetIo::GetBoardConfig() { return board_ ? board_->GetBoardConfig() : -1; }

int CabinetIo::GetCoinCount(int unit, int slot) {
  if (!IsReady()) return -1;
  // The status is asked first, so a count is passed on only from a counter in status 0. Negative
  // answers must stay distinct from counts: CoinCreditState::ReadCounter raises the coin error on
  // -2 and drops any negative reading.
  switch (board_->GetCoinStatus(unit, slot)) {
    case 0: return board_->GetCoinCount(unit, slot);
    case 1: return -2;  // jam
    case 2:             // disconnected
    case 3: return -1;  // busy
    default: return 0;  // no such counter
  }
}

int CabinetIo::SubtractCoins(int unit, int slot, uint16_t count) {
  if (!IsReady()) return -1;
  return board_->SubtractCoins(unit, slot, count) == 0 ? 1 : -1;
}

int CabinetIo::IsSubtractPending(int unit, int slot) {
  if (!IsReady()) return -1;
  const int coins = board_->GetSubtractingCoins(unit, slot);
  return coins >= 0 ? coins : -1;
}

bool CabinetIo::CardStartDetect(int player) {
  return board_ && ValidPlayer(player) && board_->CardStartDetect(player, kCardTimeoutMs) == 0;
}

bool CabinetIo::CardStartRead(int player) {
  return board_ && ValidPlayer(player) && board_->CardStartRead(player, cardId_[player], kCardTimeoutMs) == 0;
}

bool CabinetIo::CardOpSucceeded(int player) {
  return board_ && ValidPlayer(player) && board_->GetReaderBusy(player) == 0 && board_->GetReaderResult(player) == 0;
}

bool CabinetIo::CardGetDetectResult(int player) {
  if (!CardOpSucceeded(player)) return false;
  // The local array keeps the previous identification in place when the board refuses the fetch.
  uint32_t words[4];
  if (board_->CardGetDetectResult(player, words) != 0) return false;
  std::memcpy(cardId_[player], words, sizeof words);
  return true;
}

bool CabinetIo::CardGetReadResult(int player) {
  if (!CardOpSucceeded(player)) return false;
  uint32_t words[4];
  if (board_->CardGetReadResult(player, words) != 0) return false;
  std::memcpy(cardData_[player], words, sizeof words);
  return true;
}

bool CabinetIo::CardFinish(int player) { return board_ && ValidPlayer(player) && board_->CardFinish(player) == 0; }

const uint8_t* CabinetIo::CardIdBuffer(int player) const { return ValidPlayer(player) ? cardId_[player] : nullptr; }

const uint8_t* CabinetIo::CardDataBuffer(int player) const { return ValidPlayer(player) ? cardData_[player] : nullptr; }

// ---------------------------------------------------------------------------------
// Board watch task
// ---------------------------------------------------------------------------------

int32_t GAME_JVSSystemCtr::Execute() {
  ProfileScope scope(kProfileBoardWatch);
  if (GetCabinetIo().Poll()) {
    failedPolls = 0;
    return 0;
  }
  // Only the first failure after a success opens a new run: from zero, three failures, a success
  // and two failures give failureRuns 2 and longestRun 3.
  if (failedPolls == 0) ++failureRuns;
  ++failedPolls;
  if (failedPolls > longestRun) longestRun = failedPolls;
  // About one second of silence at 60 frames per second.
  if (failedPolls > 60 && errorCode_ != nullptr) {
    // Tested before the word is set, so the log gets its line on the 61st failure in a row and not
    // again while the word stays 1.
    if (*errorCode_ != 1) CoinLog("cabinet: I/O ERROR: the I/O board answered no poll for %u frames\n", failedPolls);
    *errorCode_ = 1;
  }
  return 0;
}

QB_TaskNode* GAME_JVSSystemCtrFactory::Create() const { return new GAME_JVSSystemCtr(errorCode_); }
