// The result upload: after a stage or a battle, the results of players who play with
// a card go back to the card server through the live queue: the player's data block,
// the win and loss statistics and new best scores as card detail records.
// CWinner_BrimoController sequences them per side: callers mark what is to be sent,
// then step the controller once per frame; each step issues at most one upload per
// side and then waits until the live queue has drained. The two sequences the result
// screens run are NetSession's (net_session.h).
//
// Card detail keys (pcol1, pcol2, pcol3):
//   (0, 0, 0)  totals: score_ui1 wins, score_ui2 losses, score_ui4 last character,
//              score_ui6 time of the update
//   (0, 1, 0)  running tally: one win or one loss added per statistics upload
//   (m, 0, 0), (m, 1, 0)  best score of mode key m: score_bi1 the score, score_ui5 the
//              character of that run, score_ui6 the time
// Mode keys: game mode 10 gives 1, 11 gives 2; no other mode keeps a best score, so a
// best score never lands on the totals' or the tally's keys.
//
// Offline, or with the live task in its error state, a side's remaining uploads are
// abandoned at once (pending 2), so the result screens never wait on the network.
// Main thread only.
#pragma once

#include <cstdint>

// Per side: flags of the uploads still to do.
enum : uint32_t {
  kUploadPlayerData = 1,
  kUploadStatistics = 2,
  kUploadNewRecords = 4,
  kUploadQueueWait = 8,
};
// Per side: where its uploads stand.
enum : uint32_t { kUploadNever = 0, kUploadUnderWay = 1, kUploadAbandoned = 2, kUploadFinished = 3 };

class CWinner_BrimoControllerInterface {
 public:
  virtual void MarkAllPlayerData() {}
  virtual void MarkCurrentPlayerData() {}
  virtual void MarkAllStatistics() {}
  virtual void MarkNewRecords() {}
  virtual void MarkAllWait() {}
  // Steps both sides; true when both are finished.
  virtual bool Step() = 0;
  virtual uint32_t GetState(int /*side*/) const { return 0; }
  virtual ~CWinner_BrimoControllerInterface() = default;
};

class CWinner_BrimoController final : public CWinner_BrimoControllerInterface {
 public:
  // Each mark acts on the sides whose players play with a card.
  void MarkAllPlayerData() override;
  void MarkCurrentPlayerData() override;  // the human side only
  void MarkAllStatistics() override;
  void MarkNewRecords() override;  // sides whose run beats a stored best
  void MarkAllWait() override;
  bool Step() override;
  uint32_t GetState(int side) const override;  // pending; 0 for a side out of range

  // The best-score key of a game mode, 0 for a mode that keeps none.
  static uint32_t ModeKey(int32_t gameMode);
  // Whether the side's run beats (or has no) stored best score of the mode's key.
  static bool IsNewRecord(int side);

  uint32_t flags[2] = {};
  uint32_t pending[2] = {};
  uint32_t waiting[2] = {};

 private:
  void Mark(int side, uint32_t flag);
  bool StepSide(int side);
  void UploadPlayerData(int side);
  void UploadStatistics(int side);
  void UploadNewRecords(int side);
};

// The one controller, created on first use.
CWinner_BrimoController* GetWinnerController();
