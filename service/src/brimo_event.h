// CBrimoEvent: the event-data download, as the core sees it.
//
// STAND-IN: the download itself (event list, management, download and cleanup
// threads, the effective and ineffective notices) is not built yet. Until it is, this
// class loads nothing: Init and RequestEventList succeed and do nothing, there are
// never notices, and the callback is never called. It keeps the interface the core
// calls, so the real download replaces this file pair without touching the core:
//
//   Init(core, eventFolder, callback)  once, from CBrimoService::Init (step 9)
//   RequestEventList(url, gameKind)    from timers 2 and 16 and the replay after a game
//   GetNoticeLists(...)                from timer 32 and the callback's events 1 and 2
//   Reset()                            from every error report and client end
//   AllowCleanup()                     from client start: the folder cleanup runs again
//   RequestStop()                      from CBrimoService::Stop
//   LastError()                        the code the callback's event -1 reports
//
// The callback runs on the download's threads with an event number: -1 a download
// failed, 1 the list was loaded, 2 every download of the list is done.
//
// Thread use: the core's threads (command, timer) and, once built, its own.
#pragma once

#include <cstdint>
#include <vector>

#include "netclient/pipe/reply_payloads.h"

class CBrimoEvent {
 public:
  using Callback = void (*)(int32_t event, void* core, CBrimoEvent* download);

  int Init(void* core, const char* eventFolder, Callback callback);
  // 1 when the list request was made (or, here, nothing had to be done).
  int RequestEventList(const char* eventListUrl, uint32_t gameKind);
  // The entries whose state changed since the last call; false when there are none.
  bool GetNoticeLists(std::vector<EventNoticeItem>* effective, std::vector<EventNoticeItem>* ineffective);
  void Reset();
  void AllowCleanup();
  void RequestStop();
  uint32_t LastError() const { return 0; }
};
