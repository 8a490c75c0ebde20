// The game's side of the link to the platform launcher that starts it: the launcher's
// 128-byte shared block says, once its valid flag is set, how many milliseconds are
// left until it wants the game closed (the frame draws that countdown).
//
// Stand-in until the launcher link exists: the shared block is this record in the
// process; nothing fills it, so the status reads -1 (no countdown). Tests set the
// record to stand for the launcher. One link lives beside the live task.
// Main thread only.
#pragma once

#include <cstdint>

struct ShellSharedStatus {
  uint8_t valid = 0;    // set by the launcher when its status is meaningful
  int32_t status = 0;   // milliseconds until the launcher takes over
};

class ShellLink {
 public:
  // The status word when the valid flag is set, else -1.
  int32_t ReadStatus() const { return shared.valid != 0 ? shared.status : -1; }

  ShellSharedStatus shared;
};

ShellLink& GetShellLink();
