// The cabinet's links to the program; see cabinet_links.h.
#include "cabinet/cabinet_links.h"

namespace {

CabinetLinks g_Links;

}  // namespace

void SetCabinetLinks(const CabinetLinks& links) { g_Links = links; }
const CabinetLinks& GetCabinetLinks() { return g_Links; }
