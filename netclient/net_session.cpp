// The network client's sequences; see net_session.h. Stand-in: offline.
#include "netclient/net_session.h"

NetSession g_NetSession;

namespace {

bool (*g_CardUploadStandIn)() = nullptr;

}  // namespace

bool NetSession::StepUploadSequence() {
  uploadSequence = 3;
  return true;
}

void NetSession::ResetCardUpload() {
  cardUploadCount = 0;
  cardUploadDone = 0;
}

void NetSession::StepCardUpload() {
  ++cardUploadCount;
  cardUploadDone = g_CardUploadStandIn == nullptr || g_CardUploadStandIn() ? 1 : 0;
}

void SetCardUploadStandIn(bool (*finished)()) { g_CardUploadStandIn = finished; }
