// NetSession (one global, g_NetSession): the network client's per-player sequences
// that the screens step: the end-of-run upload of the stage results, the card upload of
// the battle result, and the ranking lists' copy for the ranking screen.
//
// Stand-in until the live command queue and the card login exist: the client is
// offline, so every upload finishes at its first step and the ranking copy stays
// empty. Tests hold the card upload unfinished through SetCardUploadStandIn.
// Main thread only.
#pragma once

#include <cstdint>

class NetSession {
 public:
  void ResetUploadSequence() { uploadSequence = 0; }
  bool StepUploadSequence();
  bool IsUploadSequenceDone() const { return uploadSequence == 3; }
  void ResetCardUpload();
  void StepCardUpload();
  bool IsCardUploadDone() const { return cardUploadDone != 0; }
  void RefreshRankingCache() {}

  uint32_t uploadSequence = 0;
  uint32_t cardUploadCount = 0;
  uint8_t cardUploadDone = 0;
};

extern NetSession g_NetSession;

// Replaces the offline answer of StepCardUpload (true: finished); null: offline again.
void SetCardUploadStandIn(bool (*finished)());
