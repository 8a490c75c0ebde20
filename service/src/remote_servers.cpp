// Remote server settings and the page URLs (see remote_servers.h).
#include "service/src/remote_servers.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/win/paths.h"

namespace {

// Reads the operator's settings file into a RemoteServerConfig record and composes page URLs from
// the host names in it. LoadRemoteServerConfig checks the file's mode and owner, then trims each
// line, splits it at the equals sign and passes the pair to Apply, which validates the value
// before storing it. A refused line puts the whole record back to its defaults, so callers see a
// complete configuration or none of it. The URL builders read the record they are given and report
// through their result whether the text fitted.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would compare as negative,
// hence below 0x20, and every non-ASCII value would be refused. Tabs count as control characters
// too, so one inside a value is refused, while those at its ends were trimmed before.
bool HasControl(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// A host, with an optional ":port": nothing that would change the URL around it.
bool IsSoundHost(const std::string& host) {
  // The colon is not in the refused set, so "host:8080" passes, while "host/a" and "user@host"
  // fail. An empty text fails as well: a line "DataServer=" is an error and does not select the
  // default.
  return !host.empty() && !HasControl(host) && host.find_first_of(" /?#@\\") == std::string::npos;
}

// Stores one "Name=value" pair; false with a reason when the name or value is not sound.
bool Apply(const std::string& name, const std::string& value, RemoteServerConfig* config, std::string* error) {
  // Pairs a setting's name with a pointer to the member that receives it, so the host settings
  // share one check and one assignment. A new host setting needs one more row in the table.
  struct Host {
    const char* name;
    std::string RemoteServerConfig::*field;
  };
  static const Host kHosts[] = {
      {"DataServer", &RemoteServerConfig::dataServer},
      {"MainServer", &RemoteServerConfig::mainServer},
      {"IncomeServer", &RemoteServerConfig::incomeServer},
      {"ProxyPageServer", &RemoteServerConfig::proxyPageServer},
  };
  // A name that matches no row falls out of the loop to the settings below.
  for (const Host& host : kHosts) {
    if (name != host.name) continue;
    if (!IsSoundHost(value)) {
      *error = name + " is not a host name";
      return false;
    }
    config->*host.field = value;
    return true;
  }
  // Covers every remaining setting at once, before its name is looked at. An unknown name with
  // such a value therefore gets this reason and not "unknown setting".
  if (HasControl(value)) {
    *error = name + " holds a control character";
    return false;
  }
  if (name == "IncomeUser") {
    // Basic credentials join user and password with a colon.
    if (value.find(':') != std::string::npos) {
      *error = "IncomeUser holds a colon";
      return false;
    }
    config->incomeUser = value;
  } else if (name == "IncomePassword") {
    config->incomePassword = value;
  } else if (name == "CaFile") {
    config->caFile = value;
  } else if (name == "MaxDownloadSize") {
    uint64_t size = 0;
    // from_chars skips no spaces and, for an unsigned type, accepts no sign. Comparing the end
    // pointer refuses trailing text: "10MB" parses as 10 but stops at the M. An empty value, or
    // one beyond 64 bits, fails through ec, and 0 is refused explicitly.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
    if (ec != std::errc{} || end != value.data() + value.size() || size == 0) {
      *error = "MaxDownloadSize is not a number of bytes";
      return false;
    }
    config->maxDownloadSize = size;
  } else if (name == "CertConstant") {
    // An empty value is accepted and means unset. Otherwise both tests must hold: "1234567" fails
    // on its length and "1234567a" on its last character.
    if (!value.empty() && (value.size() != 8 || value.find_first_not_of("0123456789") != std::string::npos)) {
      *error = "CertConstant is not 8 decimal digits";
      return false;
    }
    config->certConstant = value;
  } else if (name == "RebootCommand") {
    config->rebootCommand = value;
  } else if (name == "DhcpReleaseCommand") {
    config->dhcpReleaseCommand = value;
  } else if (name == "DhcpRenewCommand") {
    config->dhcpRenewCommand = value;
  } else if (name == "DhcpLeaseFile") {
    config->dhcpLeaseFile = value;
  } else if (name == "Adapter") {
    // An interface name: at most 15 characters, no separators or spaces.
    if (value.size() > 15 || value.find_first_of(" /") != std::string::npos) {
      *error = "Adapter is not a network interface name";
      return false;
    }
    config->adapter = value;
  } else {
    *error = "unknown setting " + name;
    return false;
  }
  return true;
}

}  // namespace

RemoteServerConfig& GetRemoteServerConfig() {
  // Constructed with the defaults on the first call; later calls return the same object, so
  // references to it stay valid until the program ends.
  static RemoteServerConfig config;
  return config;
}

std::filesystem::path RemoteServerConfigPath() { return plat::DataRoot() / "remote_servers.conf"; }

int LoadRemoteServerConfig(const std::filesystem::path& file, RemoteServerConfig* out, std::string* error) {
  *out = RemoteServerConfig{};
  std::error_code ec;
  // The overload with ec reports failures without throwing. A missing file may set ec as well, so
  // the not_found test has to come before the ec test, or a missing file would count as an error
  // instead of leaving the defaults.
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) return 1;
  const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
  // The mask holds the read, write and execute bits of group and others. Mode 0600 leaves none of
  // them set and passes; 0640 leaves the group's read bit and is refused.
  if (ec || (status.permissions() & others) != std::filesystem::perms::none) {
    *error = file.string() + " must be readable by the service's user only (chmod 600)";
    return 0;
  }
  // Whoever owns the file may change its mode, its hosts and its CA bundle at will.
  if (!plat::IsOwnedByCurrentUser(file)) {
    *error = file.string() + " must be owned by the service's user (chown)";
    return 0;
  }
  std::ifstream in(file);
  if (!in) {
    *error = file.string() + " cannot be read";
    return 0;
  }
  std::string line;
  // Blank and comment lines are counted too, so the number in an error message matches the one an
  // editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trim(line);
    // The '#' counts as a comment mark at the start of the trimmed line; later in a line it
    // belongs to the value.
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first equals sign, so a value may contain more of them: "IncomePassword=a=b"
    // stores "a=b". When a name occurs twice, the later line replaces the earlier value.
    const size_t equals = line.find('=');
    std::string reason;
    if (equals == std::string::npos) {
      reason = "not Name=value";
    } else if (Apply(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), out, &reason)) {
      continue;
    }
    // The reason never quotes the value: it may be the password.
    *error = file.string() + " line " + std::to_string(number) + ": " + reason;
    *out = RemoteServerConfig{};
    return 0;
  }
  return 1;
}

int BuildRemoteUrls(const RemoteServerConfig& config, uint32_t gameKind, uint32_t disableLocalServer,
                    char (*urls)[kRemoteUrlSize]) {
  const char* main = config.mainServer.c_str();
  // Both pointers refer to strings inside config, so the record must not change while the URLs are
  // being formatted.
  const char* income = disableLocalServer == 0 ? config.incomeServer.c_str() : main;
  // Indexed by page and not initialized: each page needs its own assignment below, because the
  // loop at the end reads every entry. A page added to the enum must get one here as well.
  int written[kRemotePageCount];
  written[kPageAlive] = std::snprintf(urls[kPageAlive], kRemoteUrlSize, "http://%s/alive/%d/%s",
                                      config.dataServer.c_str(), static_cast<int>(gameKind), "Alive.txt");
  written[kPageGlobalAddress] =
      std::snprintf(urls[kPageGlobalAddress], kRemoteUrlSize, "http://%s/alive/%s", main, "i.php");
  written[kPageCertify] =
      std::snprintf(urls[kPageCertify], kRemoteUrlSize, "%s://%s/server/%s", "https", main, "certify.php");
  written[kPageCard] =
      std::snprintf(urls[kPageCard], kRemoteUrlSize, "%s://%s/service/card/%s", "https", main, "cardn.cgi");
  written[kPageEventList] =
      std::snprintf(urls[kPageEventList], kRemoteUrlSize, "%s://%s/server/%s", "https", main, "data.php");
  written[kPageIncomeGameStatus0] = std::snprintf(urls[kPageIncomeGameStatus0], kRemoteUrlSize,
                                                  "%s://%s/service/incom/%s", "https", income, "incomAAA.php");
  written[kPageIncomeGameStatus] = std::snprintf(urls[kPageIncomeGameStatus], kRemoteUrlSize,
                                                 "%s://%s/service/incom/%s", "https", income, "incomALL.php");
  written[kPageIncomePlayer] =
      std::snprintf(urls[kPageIncomePlayer], kRemoteUrlSize, "%s://%s/service/incom/%s", "https", income, "incom.php");
  written[kPageResponseTime] = std::snprintf(urls[kPageResponseTime], kRemoteUrlSize, "%s://%s/service/respone/%s",
                                             "https", main, "respone.php");
  written[kPageUpload] =
      std::snprintf(urls[kPageUpload], kRemoteUrlSize, "%s://%s/service/upload/%s", "https", main, "upload.php");
  for (int length : written) {
    // snprintf returns the length the full text would have, without the terminator. 1024
    // characters just fit the 1025-byte buffer, while 1025 would be cut. The check runs after all
    // pages are written, so on 0 the table may hold shortened URLs and must not be used.
    if (length < 0 || static_cast<size_t>(length) >= kRemoteUrlSize) return 0;
  }
  return 1;
}

int BuildProxyPageUrl(const RemoteServerConfig& config, const char* requestedUrl, char* out, size_t outSize) {
  if (requestedUrl == nullptr || out == nullptr || outSize == 0) return 0;
  const int length =
      std::snprintf(out, outSize, "https://%s/proxy.php?url=%s", config.proxyPageServer.c_str(), requestedUrl);
  // On 0 caused by the length, out already holds a shortened, terminated URL, so the caller has to
  // go by the result and not by the buffer.
  return length >= 0 && static_cast<size_t>(length) < outSize ? 1 : 0;
}
