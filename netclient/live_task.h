// The network live task (priority 0x1008000) with its queue of live requests, and the
// network status draw task (priority 0x1008001). The network results record they read
// is netclient/client/brimo_base.h.
//
// For now the least the engine needs, until the live command queue drives the client: the
// queue takes requests in the live queue's layout; with no client to send them to,
// the task drops one request per frame, and the failed client start (request 0) puts
// it in its error state (4) with the connected word 0, as when the service is absent.
// The client, the command table and the status drawing replace these bodies behind the
// same names. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/task_list.h"
#include "netclient/client/brimo_base.h"

// One queued request. `payload` carries what is passed as an address in the value
// word (the operator settings block of request 9): a real pointer, never a
// truncated one.
struct LiveRequest {
  int32_t command;
  int32_t argument;
  int32_t player;  // -1: none
  int32_t value;
  char text[1024];
  char extra[16];
  const void* payload;
};

enum : uint32_t { kLiveStateError = 4 };

class GAMEBRIMO_CLiveTask final : public QB_TaskNode {
 public:
  int32_t Execute() override;

  // Appends {command, argument, player, value, text}; returns 1.
  int PushRequest(int32_t command, int32_t argument, int32_t value, int32_t player,
                  const char* text);
  // Appends with player -1, the text and the extra text (16 bytes); returns 1.
  int PushTextRequest(int32_t command, int32_t argument, int32_t value, const char* extra,
                      const char* text, const void* payload = nullptr);
  bool IsQueueEmpty() const { return queue.empty(); }
  void SetPlayerCardId(int player, const char* cardId);
  void NotifyShell(int kind, int a, int b);
  int GetShellPlayerCount() const { return 0; }

  std::vector<LiveRequest> queue;
  uint32_t state = 0;
  uint32_t connected = 0;
  char cardIds[2][17] = {};
  uint32_t shellNotices = 0;
};

// Draws nothing yet.
class GAMEBRIMO_CDrawTask final : public QB_TaskNode {
 public:
  int32_t Execute() override { return 0; }
};

class GAME_CLiveTaskFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEBRIMO_CLiveTask; }
};
class GAME_CDrawTaskFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override { return new GAMEBRIMO_CDrawTask; }
};
