// Shared utilities of the service (see service_util.h).
#include "service/src/service_util.h"

#include <cstdio>

#include "platform/win/time.h"
#include "service/src/ip_helper.h"

void CopyAccessResult(const AccessResult& from, LastAccessError* to) {
  to->code = static_cast<int32_t>(from.errorCode);
  to->elapsed = from.elapsed;
  // snprintf cuts text that is too long and still writes the terminator, so both fields stay valid
  // strings.
  std::snprintf(to->page, sizeof to->page, "%s", from.page);
  std::snprintf(to->text, sizeof to->text, "%s", from.errorText);
}

int MakeTrid(char (&out)[kMd5TextSize]) { return MakeTrid(out, plat::TickCount()); }

int MakeTrid(char (&out)[kMd5TextSize], uint32_t tickCount) {
  char mac[kAddressTextSize];
  if (GetAdapterMacAddress(mac) == 0) return 0;
  char text[33];
  // "%02X" sets a minimum width only: tick count 5 adds "05" and 74565 adds "12345", so the hashed
  // length varies.
  const int length = std::snprintf(text, sizeof text, "%s%02X", mac, tickCount);
  return MakeMd5Text(text, static_cast<size_t>(length), out);
}

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters.
    // The cast lets names with non-ASCII bytes pass.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '\\':
      case '|':
      case '?':
      case '*': return false;
      default: break;
    }
  }
  return true;
}

bool AppendBackslash(std::string* folder) {
  // back() needs a non-empty string, and a lone backslash would name the root instead of a folder.
  if (folder->empty()) return false;
  if (folder->back() != '\\') folder->push_back('\\');
  return true;
}
