// The live task stand-in; see live_task.h.
#include "netclient/live_task.h"

#include <cstring>

namespace {

void CopyText(char* out, size_t size, const char* text) {
  std::memset(out, 0, size);
  if (text != nullptr) std::strncpy(out, text, size - 1);
}

}  // namespace

int32_t GAMEBRIMO_CLiveTask::Execute() {
  if (queue.empty()) return 0;
  // No network-service client exists to take the request: it is given up.
  if (queue.front().command == 0) {
    state = kLiveStateError;
    connected = 0;
  }
  queue.erase(queue.begin());
  return 0;
}

int GAMEBRIMO_CLiveTask::PushRequest(int32_t command, int32_t argument, int32_t value,
                                     int32_t player, const char* text) {
  LiveRequest request{};
  request.command = command;
  request.argument = argument;
  request.player = player;
  request.value = value;
  CopyText(request.text, sizeof(request.text), text);
  queue.push_back(request);
  return 1;
}

int GAMEBRIMO_CLiveTask::PushTextRequest(int32_t command, int32_t argument, int32_t value,
                                         const char* extra, const char* text,
                                         const void* payload) {
  LiveRequest request{};
  request.command = command;
  request.argument = argument;
  request.player = -1;
  request.value = value;
  CopyText(request.text, sizeof(request.text), text);
  // A 16-character card id fills the extra field without a terminator.
  if (extra != nullptr) std::strncpy(request.extra, extra, sizeof(request.extra));
  request.payload = payload;
  queue.push_back(request);
  return 1;
}

void GAMEBRIMO_CLiveTask::SetPlayerCardId(int player, const char* cardId) {
  if (player < 0 || player > 1 || cardId == nullptr) return;
  CopyText(cardIds[player], sizeof(cardIds[player]), cardId);
}

void GAMEBRIMO_CLiveTask::NotifyShell(int kind, int /*a*/, int /*b*/) {
  if (kind == 2) ++shellNotices;
}
