// The remote servers by role, and the URLs of their pages that the service builds at
// start-up.
//
// The host names of the four roles, the Basic credentials of the income requests to
// the second income server and the CA bundle that https answers are checked against
// are operator settings, kept in their own file because it holds a password:
// <data root>/remote_servers.conf, one "Name=value" per line, "#" starts a comment:
//
//   DataServer=...        alive reports
//   MainServer=...        certification, cards, income, uploads, global address
//   IncomeServer=...      the second income server (while DisableLocalServer is 0)
//   ProxyPageServer=...   the game's pass-through requests through the proxy page
//   IncomeUser=...        Basic credentials sent to the second income server
//   IncomePassword=...
//   CaFile=...            PEM bundle of trusted CAs; empty: the system's bundle
//   MaxDownloadSize=...   bytes a download to a file may take at most (default
//                         268435456, 256 MiB); a larger body fails the request
//   CertConstant=...      the 8 decimal digits shared with the certification server
//                         that sign each certification request (unset: none is sent)
//   RebootCommand=...     the command that restarts the machine when the alive answer
//                         asks for it: a program path and its arguments split at spaces,
//                         run without a shell (unset: the request is only logged)
//   Adapter=...           the network interface the service reports and watches
//                         (unset: the first one that is not the loopback)
//   DhcpReleaseCommand=... the DHCP client command that gives adapter 0's lease back
//                         before a renew (unset: none is given back)
//   DhcpRenewCommand=...  the DHCP client command that gets adapter 0 a lease and ends
//                         once it has one or has given up (unset: the service renews
//                         nothing and reports DHCP as disabled)
//   DhcpLeaseFile=...     the lease file that DHCP client writes, in isc-dhcp-client's
//                         format, from which the DHCP server is read (unset: unknown)
//   The DHCP commands are split at spaces and run without a shell, like RebootCommand;
//   nothing the game sends goes into them.
//
// The file must be owned by the service's user and readable by it only (mode 0600 or
// stricter); a file of another owner, or that others may read or write, is refused. A missing file leaves the defaults.
// Nothing of it is ever written to a log.
//
// Thread use: LoadRemoteServerConfig runs once at start-up before the service's
// threads; afterwards the record is read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

struct RemoteServerConfig {
  std::string dataServer = "data.brimo.invalid";
  std::string mainServer = "main.brimo.invalid";
  std::string incomeServer = "income.brimo.invalid";
  std::string proxyPageServer = "proxy.brimo.invalid";
  std::string incomeUser;
  std::string incomePassword;
  std::string caFile;
  uint64_t maxDownloadSize = 256u * 1024 * 1024;
  std::string certConstant;  // empty, or exactly 8 decimal digits
  std::string rebootCommand;
  std::string adapter;  // an interface name, or empty for the default
  std::string dhcpReleaseCommand;
  std::string dhcpRenewCommand;  // empty: DHCP is disabled
  std::string dhcpLeaseFile;
};

// The process-wide record (defaults until a load succeeds).
RemoteServerConfig& GetRemoteServerConfig();

// <data root>/remote_servers.conf
std::filesystem::path RemoteServerConfigPath();

// Reads the file into `out` (defaults first). 1 on success, including a missing file;
// 0 with a reason in `error` when the file is another user's or readable by others,
// cannot be read, or has a line that is not "Name=value" with a known name and a
// sound value.
int LoadRemoteServerConfig(const std::filesystem::path& file, RemoteServerConfig* out, std::string* error);

// The remote pages, in the order of the core's URL table.
enum RemotePage : int {
  kPageAlive = 0,
  kPageGlobalAddress,
  kPageCertify,
  kPageCard,
  kPageEventList,
  kPageIncomeGameStatus0,  // game status reports, income mode 0
  kPageIncomeGameStatus,   // game status reports, other modes
  kPageIncomePlayer,       // per-player reports
  kPageResponseTime,
  kPageUpload,
  kRemotePageCount
};

inline constexpr size_t kRemoteUrlSize = 1025;

// Builds every page's URL: the alive page on the data server over http, the global
// address page on the main server over http, the income pages on the second income
// server while `disableLocalServer` is 0 (else on the main server), everything else on
// the main server over https. 0 when a URL would not fit.
int BuildRemoteUrls(const RemoteServerConfig& config, uint32_t gameKind, uint32_t disableLocalServer,
                    char (*urls)[kRemoteUrlSize]);

// "https://<proxy page server>/proxy.php?url=<requested URL>", the URL as it stands.
// 0 when it would not fit in `outSize` bytes.
int BuildProxyPageUrl(const RemoteServerConfig& config, const char* requestedUrl, char* out, size_t outSize);
