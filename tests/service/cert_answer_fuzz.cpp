// Fuzz target: the answers a remote server gives the certification and the alive
// request, as the service parses them. Every field the parser fills must stay inside
// its array and terminated; the alive answer's kind must be one of four.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "service/src/alive.h"
#include "service/src/certify.h"

namespace {

template <size_t N>
void CheckTerminated(const char (&field)[N]) {
  if (std::memchr(field, 0, N) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* body = reinterpret_cast<const char*>(data);
  CertAnswer cert;
  InitCertResult(&cert);
  if (ParseCertReply(body, size, &cert) != (size != 0 ? 1 : 0)) std::abort();
  CheckTerminated(cert.store.name);
  CheckTerminated(cert.store.address);
  CheckTerminated(cert.store.ticket);
  CheckTerminated(cert.store.prefecture);
  CheckTerminated(cert.rankingUrl);
  CheckTerminated(cert.pictureUrl);
  if (cert.host.size() > size) std::abort();
  if (cert.store.storeNumber < 0) std::abort();
  if (cert.error != 0 && (cert.error & 0xFF000000u) != 0x21000000u) std::abort();

  AliveResult alive;
  const int parsed = ParseAliveReply(size, body, &alive);
  if (parsed == 0 && !(size == 1 && body[0] == '\n')) std::abort();
  if (alive.kind < kAliveNormal || alive.kind > kAliveReboot || alive.minutes < 0) std::abort();
  return 0;
}
