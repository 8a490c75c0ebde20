// The alive request: the cabinet's periodic health report to the data server, with
// its link and error counters, the last network error, the machine's memory and
// process figures and, once per game client, the versions and the game's file hash.
// Its one-line answer says: go on, stop, reboot, or maintenance in some minutes.
//
// Thread use: the caller's thread (timer or command thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "service/src/http.h"
#include "service/src/md5.h"
#include "service/src/service_util.h"

enum AliveKind : int32_t {
  kAliveNormal = 0,
  kAliveStop = 1,
  kAliveMaintenance = 2,
  kAliveReboot = 3,
};

struct AliveResult {
  AccessResult access;
  int32_t minutes = 0;  // minutes to maintenance (kAliveMaintenance only)
  int32_t kind = kAliveNormal;
};

// The machine's figures as the request reports them: the process count, memory totals
// in KiB and per-process figures in bytes, each saturating at its field's largest value
// rather than wrapping.
struct MemoryFigures {
  int32_t processCount = 0;
  uint64_t totalVirtualKiB = 0;
  uint64_t totalPhysicalKiB = 0;
  uint32_t gamePagefileBytes = 0;
  uint32_t gameWorkingSetBytes = 0;
  uint32_t servicePagefileBytes = 0;
  uint32_t serviceWorkingSetBytes = 0;
};

// What the core knows of the game client it serves.
struct ClientInfo {
  char gameHash[kMd5TextSize] = {};  // MD5 of the game's program file
  char serviceVersion[33] = {};
  char libraryVersion[33] = {};
  int32_t sendVersions = 0;  // 1: the versions and the hash have not been reported yet
};

struct AliveCounters {
  uint32_t totalLinkDowns = 0;
  uint32_t gameLinkDowns = 0;
  uint32_t errorCount = 0;
};

// GET the alive page with its parameters in their fixed order. 1 when an answer was
// parsed.
int RequestAlive(AliveResult* result, const char* aliveUrl, const LastAccessError* last, const AliveCounters& counters,
                 const ClientInfo* client, int32_t serviceProcessId, int32_t gameProcessId);

// Reads the answer: empty is normal; "R"/"r" reboot; "X"/"x" stop; anything else is
// maintenance in the number of minutes it starts with. 0 for an answer that is a lone
// line feed, else 1.
int ParseAliveReply(size_t length, const char* body, AliveResult* result);

// Fills the figures of the machine and of the two processes (0 for a process that is
// not there). 0 when the process list cannot be read. `procRoot` is for tests.
int GetMemoryStatus(MemoryFigures* figures, int32_t serviceProcessId, int32_t gameProcessId,
                    const char* procRoot = "/proc");
