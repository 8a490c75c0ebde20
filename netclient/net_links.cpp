// The network client's links to the program; see net_links.h.
#include "netclient/net_links.h"

#include "cabinet/credit_task.h"

namespace {

// Keeps one copy of the links, replaced whole by the setter and handed out by reference; the small
// readers answer a null link with 0 or with no action.
NetLinks g_Links;

}  // namespace

void SetNetLinks(const NetLinks& links) { g_Links = links; }
const NetLinks& GetNetLinks() { return g_Links; }

int32_t NetGameMode() { return g_Links.gameMode != nullptr ? *g_Links.gameMode : 0; }
int32_t NetHumanSide() { return g_Links.humanSide != nullptr ? *g_Links.humanSide : 0; }

void NetNoteIncomeStarted(int side) {
  if (g_Links.creditTask != nullptr) g_Links.creditTask->NoteIncomeStarted(side);
}
