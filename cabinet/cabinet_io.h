// The cabinet I/O facade: the one place through which the game reaches the I/O board.
// It owns the board object, answers the game's questions with simple values, caches
// the unit count and keeps per-player switch rows and card buffers. GAME_JVSSystemCtr
// is the per-frame task that polls the board and raises the I/O error when the board
// stops answering.
//
// Main thread only. The facade is a singleton (GetCabinetIo) that lives for the run;
// the board's own bus thread is hidden behind the board object.
#pragma once

#include <cstdint>

#include "cabinet/kto_io.h"
#include "engine/task_list.h"

enum : int {
  kBoardKindFastIo = 0,  // the cabinet I/O board through its driver library
  kBoardKindJvs = 1,     // the JVS board on the serial port
};

class CabinetIo {
 public:
  CabinetIo() = default;
  ~CabinetIo();
  CabinetIo(const CabinetIo&) = delete;
  CabinetIo& operator=(const CabinetIo&) = delete;

  // Creates the board of the given kind on the port, opens it and asks its state;
  // true only when both answer 0 (the board is then open but not yet ready).
  // True at once when a board is already open.
  bool Open(const char* port, int kind);
  // The same with a board made elsewhere (a test's fake board).
  bool Open(KtoIoPtr board, int kind);
  bool Close();     // releases the board; always true
  bool Shutdown();  // the same, at program exit
  // One board update; false only when the board then reports state -1.
  bool Poll();
  bool IsReady();

  // Units found; 0 when closed or not ready; cached once known.
  uint32_t GetBoardCount();
  // 16 (2) when open, ready and at least n units exist, else 0.
  int GetSwitchCount(int n);
  int GetCoinSlotCount(int n);
  // Refreshes player p's switch row and points into it: group 0 the system byte, group
  // g >= 1 the first byte of player g of that row. Null when not ready, or when the
  // player's bytes would not all lie in the row.
  const uint8_t* GetSwitchBytes(int player, int group);
  int GetBoardConfig();  // -1 until known

  // Coins: the count; -2 jam; -1 no reading (not ready, busy, disconnected); 0 for a
  // bad unit or slot. A disconnected counter is not an empty one: reading it as 0 would
  // make its coins count again when it comes back.
  int GetCoinCount(int unit, int slot);
  int SubtractCoins(int unit, int slot, uint16_t count);  // 1 accepted, -1 refused
  // The coins subtracted that GetCoinCount still counts (IKtoIO::GetSubtractingCoins);
  // -1 only when the board is not ready (or for a bad unit or slot).
  int IsSubtractPending(int unit, int slot);

  // Card operations for reader index 0 or 1; each true when the board accepted.
  [[nodiscard]] bool CardStartDetect(int player);
  [[nodiscard]] bool CardStartRead(int player);  // keyed with the first 8 bytes of the id buffer
  bool CardOpSucceeded(int player);
  [[nodiscard]] bool CardGetDetectResult(int player);
  [[nodiscard]] bool CardGetReadResult(int player);
  [[nodiscard]] bool CardFinish(int player);
  // Identification low, high, present, extra (16 bytes); the last read's 16 bytes.
  const uint8_t* CardIdBuffer(int player) const;
  const uint8_t* CardDataBuffer(int player) const;

  // The board object, borrowed (start-up sends it the board value); null when closed.
  IKtoIO* GetBoard() const { return board_.get(); }
  bool IsOpen() const { return open_; }
  bool LastUpdateFailed() const { return lastUpdateFailed_; }
  int BoardKind() const { return kind_; }

 private:
  bool ValidPlayer(int player) const { return player == 0 || player == 1; }

  KtoIoPtr board_;
  bool open_ = false;
  uint32_t unitCount_ = 0;
  uint8_t switchRows_[2][kSwitchRowBytes] = {};
  uint8_t cardId_[2][16] = {};
  uint8_t cardData_[2][16] = {};
  bool lastUpdateFailed_ = false;
  int kind_ = 0;
};

CabinetIo& GetCabinetIo();

// ---------------------------------------------------------------------------------
// Board watch task
// ---------------------------------------------------------------------------------

// Polls the facade once per frame (profiler section 30); more than 60 failed polls in
// a row set the cabinet error code to 1 (I/O error). Polling goes on afterwards.
class GAME_JVSSystemCtr : public QB_TaskNode {
 public:
  // errorCode: the cabinet manager's error word, borrowed for the task's life.
  explicit GAME_JVSSystemCtr(uint32_t* errorCode) : errorCode_(errorCode) {}
  int32_t Execute() override;

  uint32_t failedPolls = 0;  // consecutive
  uint32_t longestRun = 0;
  uint32_t failureRuns = 0;

 private:
  uint32_t* errorCode_;
};

class GAME_JVSSystemCtrFactory : public QB_TaskNodeFactory {
 public:
  explicit GAME_JVSSystemCtrFactory(uint32_t* errorCode) : errorCode_(errorCode) {}
  QB_TaskNode* Create() const override;

 private:
  uint32_t* errorCode_;
};
