// CBrimoEvent stand-in (see brimo_event.h): loads nothing, never notifies.
#include "service/src/brimo_event.h"

int CBrimoEvent::Init(void*, const char*, Callback) { return 1; }

int CBrimoEvent::RequestEventList(const char*, uint32_t) { return 1; }

bool CBrimoEvent::GetNoticeLists(std::vector<EventNoticeItem>*, std::vector<EventNoticeItem>*) { return false; }

void CBrimoEvent::Reset() {}

void CBrimoEvent::AllowCleanup() {}

void CBrimoEvent::RequestStop() {}
