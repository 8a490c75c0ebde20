// The result upload and the result screens' two sequences; see result_upload.h.
#include "netclient/result_upload.h"

#include <cstring>

#include "engine/game_data.h"
#include "engine/profiler.h"
#include "engine/timers.h"
#include "netclient/live_task.h"
#include "netclient/net_links.h"
#include "netclient/net_session.h"
#include "netclient/player_data_block.h"

namespace {

// Turns marks set per side into queued card uploads, one kind at a time. A mark sets a flag bit
// and puts the side under way; StepSide then takes the lowest set flag, lets the matching upload
// push its requests, and holds the side until the live queue is empty. StepUploadSequence chains a
// queue wait, new records and player data, while StepCardUpload marks player data and statistics
// on its first call. Both use the same controller, so they share its flags and states.
constexpr int kCardIdOffset = 68;
constexpr size_t kCardIdSize = 16;

bool HasCard(int side) { return GetGameData().players[side].hasCard != 0; }

// The engine clock's time value, in the 32 bits the records keep.
uint32_t Now() {
  QB_LocalTime time{};
  GetProfilerTimer().GetLocalTime(&time);
  return static_cast<uint32_t>(time.time);
}

CardDetail::CCardDetail Keyed(uint32_t pcol1, uint32_t pcol2, uint32_t pcol3) {
  CardDetail::CCardDetail detail;
  detail.pcol1 = pcol1;
  detail.pcol2 = pcol2;
  detail.pcol3 = pcol3;
  return detail;
}

// The stored detail with these keys, added (all values 0, stamped now) when missing.
// None only when the list is full.
CardDetail::CCardDetail* FindOrAdd(GAMEBRIMO_CZOPManager& manager, uint32_t pcol1, uint32_t pcol2, uint32_t now) {
  // The third key is fixed at 0 for the search and for the added row. The result points at the
  // stored row, which lets Send overwrite it in place.
  if (CardDetail::CCardDetail* found = manager.FindCardDetail(pcol1, pcol2, 0)) return found;
  CardDetail::CCardDetail fresh = Keyed(pcol1, pcol2, 0);
  fresh.score_ui6 = now;
  return manager.AddCardDetail(fresh);
}

// Queues the record for sending and makes it the stored one.
void Send(GAMEBRIMO_CZOPManager& manager, CardDetail::CCardDetail* stored, const CardDetail::CCardDetail& record,
          int side) {
  manager.pendingDetails.push_back(record);
  // With a full list there is no stored row; the record is still queued, and only the local copy
  // is skipped.
  if (stored != nullptr) *stored = record;
  GetNetLinks().liveTask->PushRequest(32, 0, 0, side, nullptr);
}

int64_t RunScore() {
  const int64_t* score = GetNetLinks().runScore;
  return score != nullptr ? *score : 0;
}

uint32_t SideCharacter(int side) {
  const int32_t* character = GetNetLinks().sideCharacter[side];
  return character != nullptr ? static_cast<uint32_t>(*character) : 0;
}

}  // namespace

CWinner_BrimoController* GetWinnerController() {
  static CWinner_BrimoController controller;
  return &controller;
}

// =================================================================================
// Marks
// =================================================================================

void CWinner_BrimoController::Mark(int side, uint32_t flag) {
  // A side without a card keeps its old state, so marking it does not put it under way and it
  // cannot hold up the other side.
  if (!HasCard(side)) return;
  flags[side] |= flag;
  // This also restarts a side that had finished or been abandoned. The wait value is left alone,
  // so a mark made during a wait takes its turn once the queue has drained.
  pending[side] = kUploadUnderWay;
}

void CWinner_BrimoController::MarkAllPlayerData() {
  for (int side = 0; side < 2; ++side) Mark(side, kUploadPlayerData);
}

void CWinner_BrimoController::MarkCurrentPlayerData() {
  const int32_t side = NetHumanSide();
  // NetHumanSide may give a value that is neither side; then nothing is marked.
  if (side == 0 || side == 1) Mark(side, kUploadPlayerData);
}

void CWinner_BrimoController::MarkAllStatistics() {
  for (int side = 0; side < 2; ++side) Mark(side, kUploadStatistics);
}

void CWinner_BrimoController::MarkNewRecords() {
  for (int side = 0; side < 2; ++side) {
    if (HasCard(side) && IsNewRecord(side)) Mark(side, kUploadNewRecords);
  }
}

void CWinner_BrimoController::MarkAllWait() {
  for (int side = 0; side < 2; ++side) Mark(side, kUploadQueueWait);
}

uint32_t CWinner_BrimoController::GetState(int side) const { return side == 0 || side == 1 ? pending[side] : 0; }

uint32_t CWinner_BrimoController::ModeKey(int32_t gameMode) {
  switch (gameMode) {
    case 10: return 1;
    case 11: return 2;
    default: return 0;
  }
}

bool CWinner_BrimoController::IsNewRecord(int side) {
  const uint32_t key = ModeKey(NetGameMode());
  GAMEBRIMO_CLiveTask* live = GetNetLinks().liveTask;
  if (key == 0 || live == nullptr) return false;
  const GAMEBRIMO_CZOPManager* manager = live->GetZOPManager(side);
  const int64_t score = RunScore();
  for (uint32_t pcol2 : {0u, 1u}) {
    const CardDetail::CCardDetail* best = manager->FindCardDetail(key, pcol2, 0);
    // One beaten row is enough, and an equal score is no record. With 5000 stored under pcol2 0
    // and 7000 under pcol2 1, a run of 6000 returns true at the first row.
    if (best == nullptr || best->score_bi1 < score) return true;
  }
  return false;
}

// =================================================================================
// Steps
// =================================================================================

bool CWinner_BrimoController::Step() {
  // Both sides are stepped before the results are combined. Calling StepSide inside the && would
  // skip side 1 for as long as side 0 is unfinished.
  const bool first = StepSide(0);
  const bool second = StepSide(1);
  return first && second;
}

bool CWinner_BrimoController::StepSide(int side) {
  const GAMEBRIMO_CLiveTask* live = GetNetLinks().liveTask;
  // This comes before the state check, so losing the connection ends a side even in the middle of
  // a wait, and a side that was never marked becomes abandoned too.
  if (live == nullptr || live->state == kLiveStateError || live->online == 0) {
    pending[side] = kUploadAbandoned;
    waiting[side] = 0;
    flags[side] = 0;
    return true;
  }
  // Never, abandoned and finished all count as done here.
  if (pending[side] != kUploadUnderWay) return true;
  if (waiting[side] != 0) {
    // Clearing the wait uses up this step; the next upload starts on the following one. The values
    // 1 and 2 are treated alike.
    if (IsLiveQueueEmpty()) waiting[side] = 0;
    return false;
  }
  // One flag is handled per call, and it is cleared before its upload so that it runs once. For
  // flags 3 with the queue found empty at each check, the calls are: player data, clear wait,
  // statistics, clear wait, set finished, and only the sixth returns true.
  if ((flags[side] & kUploadPlayerData) != 0) {
    flags[side] &= ~kUploadPlayerData;
    UploadPlayerData(side);
    waiting[side] = 1;
  } else if ((flags[side] & kUploadStatistics) != 0) {
    flags[side] &= ~kUploadStatistics;
    UploadStatistics(side);
    waiting[side] = 2;
  } else if ((flags[side] & kUploadNewRecords) != 0) {
    flags[side] &= ~kUploadNewRecords;
    UploadNewRecords(side);
    waiting[side] = 2;
  } else if ((flags[side] & kUploadQueueWait) != 0) {
    flags[side] &= ~kUploadQueueWait;
    waiting[side] = 2;
  } else if (flags[side] == 0) {
    pending[side] = kUploadFinished;
    waiting[side] = 0;
  } else {
    // Only bits outside the four known kinds reach this branch. Dropping them lets the next step
    // finish the side instead of coming back here forever.
    flags[side] = 0;
  }
  return false;
}

// =================================================================================
// Uploads
// =================================================================================

void CWinner_BrimoController::UploadPlayerData(int side) {
  // The live task is used without a null check here and in the other uploads; StepSide has already
  // tested it in the same call.
  GAMEBRIMO_CLiveTask* live = GetNetLinks().liveTask;
  GAMEBRIMO_CZOPManager& manager = *live->GetZOPManager(side);
  PlayerDataBlock& block = g_PlayerDataBlocks[side];
  const char* cardId = manager.GetCardId();
  // The field is wiped first so that a shorter id leaves no tail of an earlier one. At most 16
  // bytes are copied, so an id that fills the field has no terminating zero.
  std::memset(block.bytes + kCardIdOffset, 0, kCardIdSize);
  std::memcpy(block.bytes + kCardIdOffset, cardId, strnlen(cardId, kCardIdSize));
  // Written before Seal because the counter is part of the summed bytes.
  block.SetValue(kCounterShop, manager.info ? static_cast<uint32_t>(manager.info->GetTenpoId()) : 0);
  block.Seal();
  manager.SetCardData(block.bytes, PlayerDataBlock::kSize);
  live->PushRequest(33, 0, 0, side, nullptr);
}

void CWinner_BrimoController::UploadStatistics(int side) {
  GAMEBRIMO_CZOPManager& manager = *GetNetLinks().liveTask->GetZOPManager(side);
  const PlayerDataBlock& block = g_PlayerDataBlocks[side];
  const uint32_t now = Now();

  CardDetail::CCardDetail* totals = FindOrAdd(manager, 0, 0, now);
  // Values not set below go out as 0, and Send writes those zeros over the stored row as well.
  CardDetail::CCardDetail d1 = Keyed(0, 0, 0);
  d1.score_ui1 = block.GetValue(kCounterMatchWins);
  d1.score_ui2 = block.GetValue(kCounterMatchLosses);
  d1.score_ui4 = block.GetValue(kCounterLastCharacter);
  d1.score_ui6 = now;
  // A win since the last upload shows as more wins than the stored totals hold.
  const bool won = totals != nullptr && totals->score_ui1 < d1.score_ui1;
  // The win test has to come before this call, because Send overwrites the stored totals it
  // compares against.
  Send(manager, totals, d1, side);

  CardDetail::CCardDetail* tally = FindOrAdd(manager, 0, 1, now);
  CardDetail::CCardDetail d2 = Keyed(0, 1, 0);
  const uint32_t wins = tally != nullptr ? tally->score_ui1 : 0;
  const uint32_t losses = tally != nullptr ? tally->score_ui2 : 0;
  // Exactly one of the two counts rises. With 4 stored wins, 5 in the block and a tally of 10 to
  // 3, the new tally is 11 to 3; had the block also held 4, it would be 10 to 4.
  d2.score_ui1 = won ? wins + 1 : wins;
  d2.score_ui2 = won ? losses : losses + 1;
  d2.score_ui4 = block.GetValue(kCounterLastCharacter);
  d2.score_ui6 = now;
  Send(manager, tally, d2, side);
}

void CWinner_BrimoController::UploadNewRecords(int side) {
  const uint32_t key = ModeKey(NetGameMode());
  if (key == 0) return;
  GAMEBRIMO_CZOPManager& manager = *GetNetLinks().liveTask->GetZOPManager(side);
  const uint32_t now = Now();
  const int64_t score = RunScore();
  for (uint32_t pcol2 : {0u, 1u}) {
    CardDetail::CCardDetail* best = FindOrAdd(manager, key, pcol2, now);
    // Each row is judged separately, so the loop goes on rather than returning: a run of 6000
    // against 5000 and 7000 replaces only the first. A row just added holds 0, so a run score of 0
    // sends nothing.
    if (best != nullptr && best->score_bi1 >= score) continue;
    CardDetail::CCardDetail record = Keyed(key, pcol2, 0);
    record.score_ui5 = SideCharacter(side);
    record.score_ui6 = now;
    record.score_bi1 = score;
    Send(manager, best, record, side);
  }
}

// =================================================================================
// The result screens' sequences
// =================================================================================

bool NetSession::StepUploadSequence() {
  CWinner_BrimoController& controller = *GetWinnerController();
  // The states run 0, 5, 4, 1, 3, not in numeric order, and move at most one place per call. State
  // 3 is final and keeps returning true. With the live task offline, each Step succeeds at once
  // and the fourth call returns true.
  switch (uploadSequence) {
    case 0:
      controller.MarkAllWait();
      uploadSequence = 5;
      break;
    case 5:
      if (controller.Step()) {
        // Marked only after the wait has ended, since the comparison reads the stored records at
        // this moment.
        controller.MarkNewRecords();
        uploadSequence = 4;
      }
      break;
    case 4:
      if (controller.Step()) {
        controller.MarkCurrentPlayerData();
        uploadSequence = 1;
      }
      break;
    case 1:
      if (controller.Step()) uploadSequence = 3;
      break;
    default: break;
  }
  return uploadSequence == 3;
}

// A count of 0 is what makes the next StepCardUpload mark its uploads again, so this has to run
// before each new upload.
void NetSession::ResetCardUpload() {
  cardUploadCount = 0;
  cardUploadDone = 0;
}

void NetSession::StepCardUpload() {
  CWinner_BrimoController& controller = *GetWinnerController();
  // Marking on every call would put the sides back under way each time, and the upload would never
  // finish.
  if (cardUploadCount == 0) {
    controller.MarkAllPlayerData();
    controller.MarkAllStatistics();
  }
  const bool finished = controller.Step();
  ++cardUploadCount;
  // Set once and kept until ResetCardUpload, even if the controller is marked again for something
  // else.
  if (finished) cardUploadDone = 1;
}
