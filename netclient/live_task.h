// The live task (priority 0x1008000): the one queue through which every network action
// of the game goes. Code anywhere pushes a numbered live command; the task issues the
// front command, waits for its reply in the results store (netclient/client/
// results_store.h), hands the reply to the side's web-API request manager where the
// command has one, and only then issues the next. So at most one command is
// outstanding, and commands run in the order they were pushed.
//
// Commands 0 to 21 are the results store's operations (client start and stop, game
// status, income, settings upload, addresses, versions, card reissue, pass-through
// HTTP); 22 to 34 the web-API card requests of GAMEBRIMO_CZOPManager; 35 to 46 the
// twelve ranking queries. A refused command is tried again every frame (more than 60
// refusals give up), an unanswered one is sent again after 600 frames (twice at most;
// the third wait gives up with a time-out; a card request that the client still holds
// open is waited for again rather than sent, and when given up is let go in the client,
// whose next card request then goes out), and a command that fails shows the network
// error box for 300 frames and is dropped.
//
// When the client's pipe is lost (the service went away or broke the framing) the task
// starts the client again by itself, as the network test page would: a few seconds
// after the loss, and after each failed start twice as long, up to a minute. Commands
// queued meanwhile are refused or fail as they would without a client.
//
// The task also keeps the online flag (the client's certified flag, every frame), takes
// and resets the event list's change mark every frame, owns the launcher link (game
// events go to it; the launcher's quit request closes the window), and holds the
// shop-hours rules that the status overlay reads.
//
// Main thread only. The results store's slots and data are written by the client's
// dispatcher thread; the task reads a slot once per frame, and a reply's data only
// after its slot reads done.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/task_list.h"
#include "netclient/client/results_store.h"
#include "netclient/client/shell_link.h"
#include "netclient/zop_manager.h"

// One queued command, copied by value into the queue. `payload` carries what the value
// word stands for in a settings upload (command 9): a real pointer, never a truncated
// one. The record never leaves the process.
struct LiveRequest {
  int32_t command = 0;
  int32_t argument = 0;  // side, income player id, data length; -1 for no side
  int32_t player = 0;    // side whose manager handles it; -1 from PushTextRequest
  int32_t value = 0;
  char text[1024] = {};  // zero-terminated, all zero when none
  char extra[16] = {};   // a card id of 16 characters fills it without a terminator
  const void* payload = nullptr;
  BrimoHttpRequest accessParams;  // commands 20 and 21; nothing in the game fills it
};

enum LiveTaskState : uint32_t {
  kLiveIdle = 0,
  kLiveIssuing = 1,
  kLiveWaiting = 2,
  kLiveDone = 3,
  kLiveStateError = 4,
};

// The kinds of the network error box.
enum : uint32_t {
  kErrorBoxShopUnknown = 0,
  kErrorBoxTooManyCabinets = 1,
  kErrorBoxCable = 2,
  kErrorBoxCommunication = 3,
};

inline constexpr int kLiveCommandCount = 47;
inline constexpr uint32_t kLiveRefusalLimit = 60;  // more refusals give up
inline constexpr uint32_t kLiveReplyFrames = 600;  // frames a reply is waited for
inline constexpr uint32_t kLiveResendLimit = 2;    // re-sends of an unanswered command
inline constexpr uint32_t kLiveErrorFrames = 300;  // frames the error box shows
// The waits before a lost or never-started client is started again: the first, and the
// longest the doubling after each failed start reaches.
inline constexpr uint32_t kLiveRestartFirstFrames = 180;     // 3 s
inline constexpr uint32_t kLiveRestartLongestFrames = 3600;  // a minute
// The last error of a command given up after its waits: the service's time-out code.
inline constexpr int32_t kLiveTimeoutError = 0x20000005;
// The last error of a reply that did not parse, or of a card request without a context.
inline constexpr int32_t kLiveUnusableReply = 9999;

class GAMEBRIMO_CLiveTask final : public QB_TaskNode {
 public:
  // Opens the launcher link; the managers start empty.
  GAMEBRIMO_CLiveTask();
  // Releases the client (as command 1 does).
  ~GAMEBRIMO_CLiveTask() override;

  int32_t Execute() override { return Run(); }
  int32_t Run();

  // Appends {command, argument, player, value, text}; at most 1023 bytes of the text are
  // kept. Returns 1.
  int PushRequest(int32_t command, int32_t argument, int32_t value, int32_t player, const char* text);
  // Appends with player -1, the text and the first 16 characters of the extra text.
  int PushTextRequest(int32_t command, int32_t argument, int32_t value, const char* extra, const char* text,
                      const void* payload = nullptr);
  // True when every pushed command has finished (the one being issued stays queued).
  bool IsQueueEmpty() const { return queue.empty(); }
  GAMEBRIMO_CZOPManager* GetZOPManager(int side);
  // Gives the side's manager a context for the card (a zero-terminated id).
  void SetPlayerCardId(int side, const char* cardId);
  // 0 a player started (a = side), 1 a player ended (a = side), 2 the test menu or the
  // error screen takes over, 3 leave to the launcher, 4 coins a and credits b.
  void NotifyShell(int event, int a, int b);
  int GetShellPlayerCount() const { return shellLink.GetStartedPlayers(); }
  // The launcher's status word as this frame's run read it (-1: it asks nothing).
  int32_t GetLauncherStatus() const { return launcherStatus; }

  // The reply slot a command waits on (0: it never waits); 0 for a number out of range.
  static int32_t ReplySlot(int32_t command);

  uint32_t state = kLiveIdle;
  uint32_t tries = 0;    // frames of the current issue or wait
  uint32_t resends = 0;  // re-sends of the front command after a silent wait
  std::vector<LiveRequest> queue;
  GAMEBRIMO_CZOPManager managers[2];
  uint32_t online = 0;  // the client's certified flag, refreshed first thing every frame
  // The event list's change mark as this frame took it (and reset it in the results
  // store): 0 none, 1 entries added, 2 entries removed.
  uint32_t eventListChange = 0;
  uint32_t errorShown = 0;
  ShellLink shellLink{0};
  uint32_t errorKind = 0;
  uint32_t errorFrames = 0;
  uint32_t shellHolds = 0;  // notices of the test menu or error screen taking over
  int32_t launcherStatus = -1;
  // The client's restart, when its pipe is lost or it never started: whether a client
  // was ever asked for (command 0), whether a restart is due, the frames left until
  // it, and the wait after the next failed start (back to the first once certified).
  bool clientWanted = false;
  bool restartDue = false;
  uint32_t restartFrames = 0;
  uint32_t restartBackoff = kLiveRestartFirstFrames;

 private:
  void WatchClient();
  void IssueFront();
  void HandleReply();
  void RunErrorState();
  // 1 sent, 0 refused, -1 cannot be sent (the command fails at once).
  int Issue(LiveRequest& request);
  bool TakeReply(const LiveRequest& request);
  // What a failed command leaves: dropped, or the error box.
  void Fail(const LiveRequest& request);
  void DropFront();
  void CountRefusal();
  GAMEBRIMO_CZOPManager* ManagerOf(int32_t side);
};

// The task the cabinet system manager holds: is its queue empty (true without one)?
bool IsLiveQueueEmpty();

class GAME_CLiveTaskFactory final : public QB_TaskNodeFactory {
 public:
  QB_TaskNode* Create() const override;
};

// ---------------------------------------------------------------------------------
// Shop hours (minutes of the day, hour × 60 + minute)
// ---------------------------------------------------------------------------------

// Open in [open, close), running past midnight when close ≤ open; equal times: all day.
bool IsShopOpen(int32_t now, int32_t open, int32_t close);
// Minutes left until closing when they are at most `notice`, else -1; -1 when closed.
int32_t GetMinutesToClose(int32_t now, int32_t open, int32_t close, int32_t notice);
// The same with the operator's hours from the game data and the engine clock's time.
bool IsShopOpen();
int32_t GetMinutesToClose();
