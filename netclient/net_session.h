// NetSession (one global, g_NetSession): per side, the card entry that the select
// screen runs when a player's play begins, and the card login inside it; the two
// result-upload sequences of the result screens (result_upload.cpp); and a copy of the
// twelve ranking lists for the ranking screens.
//
// The entry asks the side's card-reader task for a card; START skips the card, and a
// player who does nothing for 1660 frames (about 27 seconds, restarts included) plays
// without one. With a card the login runs through the live queue: the reissue test, the
// card get (offering to register a new card, registered as "NO NAME "), the session
// start, the card's data block and its card details, then the question whether to use
// the card (or use it under a new name). The entry ends with an income notice for the
// service, with the card's id when a card was read.
//
//   steps the prompts show: 0 not started, 1 waiting for a card or START, 2 fetching,
//   3 register?, 4 registering, 5 reissue?, 6 reissuing, 7 use this card?, 8 barred,
//   10 used in another game, 11 a problem while fetching, 12 over.
//
// Main thread only: the entry and login in the frame update, the prompts in the frame
// render of the select screen; their requests complete on later frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::gfx {
class Device;
}

// One cached ranking row. The texts are copies: a ranking reply that replaces the
// manager's list leaves them as they were.
struct RankingCacheRow {
  int64_t value = 0;    // wins lists: score_ui1; score lists: score_bi1
  uint32_t number = 0;  // wins lists: score_ui4; score lists: score_ui5 (the character)
  char playerName[33] = {};
  char tenpoName[31] = {};
  char pref[33] = {};
};

inline constexpr int kRankingCacheRows = 100;
inline constexpr uint32_t kEntryFrames = 1660;       // the entry's time limit
inline constexpr uint32_t kErrorPromptFrames = 180;  // an error prompt's stay

// The sound effects of the entry.
enum : int32_t { kCueCardRead = 39, kCueDecide = 41, kCueMove = 43, kCueError = 17 };

// The image behind the prompts.
inline constexpr int kPromptPanelImage = 1654;

class NetSession {
 public:
  // One frame of the side's entry, while its entry-done byte is clear. `player` is the
  // side (callers pass it twice). The result is not used.
  bool RunEntry(int player, int side);
  // One frame of the login states; true once the login is over.
  bool RunLogin(int player, int side);
  // A side's play begins: the entry starts over, or ends at once without a card while
  // cards cannot be used (a status line shows, or the service is offline).
  void BeginIncome(int player, int side);
  void ResetEntry(int player, int side);
  // The side's card session ends: optionally the session end request, then the data
  // block, the manager's card and the reader's card bytes are cleared.
  void EndPlayer(int side, bool sendSessionEnd);
  bool IsWaitingStep(int side) const;

  // The side's prompt for its current step, over the select screen.
  void DrawPrompt(plat::gfx::Device& device, int side);
  // The yes / (yes, new name) / no chooser of steps 3, 5 and 7, centred at (x, y).
  void DrawChooser(plat::gfx::Device& device, float x, float y, int side);

  void RefreshRankingCache();
  // Row `row` (0 to 99) of the screen's list n (0 to 11) into *out; n or row out of
  // range leaves *out untouched.
  void GetRankingRow(RankingCacheRow* out, int list, int row) const;

  // ----- result uploads (result_upload.cpp) -----
  void ResetUploadSequence() { uploadSequence = 0; }
  bool StepUploadSequence();
  bool IsUploadSequenceDone() const { return uploadSequence == 3; }
  void ResetCardUpload();
  void StepCardUpload();
  bool IsCardUploadDone() const { return cardUploadDone != 0; }

  uint32_t timer[4] = {};
  uint32_t delay[4] = {};
  uint32_t state[4] = {};
  uint32_t cursor[4] = {};  // 1 yes, 2 yes with a new name, 3 no
  uint32_t step[4] = {};
  uint32_t uploadSequence = 0;
  uint32_t cardUploadCount = 0;
  uint8_t cardUploadDone = 0;
  RankingCacheRow rankingCache[12][kRankingCacheRows];

 private:
  void EndWithoutCard(int side);
  void PushIncome(int side, const char* cardId);
  void StepCardChecks(int side);
  void StepCardLoad(int side);
  void RunYesNoChooser(int side);
  void RunChooser(int side, bool threeOptions);
  void RunUseCardChooser(int side);
  void RunErrorPrompt(int side);
  void SendLoginRequest(int side, int32_t command, int32_t argument);
  void TakeCardDataBlock(int side);
  void OpenNameEntry(int side);
};

extern NetSession g_NetSession;

// A card's code page 932 player name (at most `size` bytes, stopping at a zero) as at
// most eight UTF-16 characters, zero-filled to the end of `out`.
void CardNameToWide(const char* name, size_t size, char16_t (&out)[9]);
