// Fuzz target over the client's reply path: the input is one message as the service
// might send it. It goes through BrimoClient::HandleMessage (parse, callback, clear)
// with the results store as the callback, whose handlers read the reply back through
// the flat functions, exactly as the dispatcher thread drives them. Each input is given
// twice: as it stands, and with the header's length made to agree with it, so that
// mutations of the payload reach the parsers instead of stopping at the length check.
// The message is an exact-size heap copy, so any read past it is AddressSanitizer's.
#include <cstdint>
#include <vector>

#include "netclient/client/brimo_api.h"
#include "netclient/client/results_store.h"
#include "netclient/pipe/pipe_message.h"
#include "netclient/pipe/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static BrimoClient* const client = [] {
    auto* c = new BrimoClient(&QBBRIMO_CBase::OnClientEvent);
    g_BrimoClient = c;
    return c;
  }();
  GetBrimoBase().Reset();  // the event list would otherwise grow with every input
  std::vector<uint8_t> message(data, data + size);
  client->HandleMessage(message);
  if (size >= PipeMessageHeader::kSize) {
    pipewire::PutU32(&message[PipeMessageHeader::kLengthOffset], static_cast<uint32_t>(size - PipeMessageHeader::kSize));
    client->HandleMessage(message);
  }
  return 0;
}
