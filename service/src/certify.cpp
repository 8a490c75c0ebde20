// Certification request, its answer, the news picture (see certify.h).
#include "service/src/certify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/win/paths.h"
#include "service/src/http_request.h"
#include "service/src/ip_helper.h"
#include "service/src/md5.h"
#include "service/src/random32.h"
#include "service/src/remote_servers.h"
#include "service/src/service_util.h"

namespace {

// Longer answer lines are cut to this length before they are parsed, and the cut part is dropped.
constexpr size_t kMaxLine = 1024;
constexpr size_t kMaxPictureName = 260;

// The decimal number at the start of a value (digits only); saturates.
uint32_t LeadingNumber(std::string_view value) {
  uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') break;
    // Clamping at each digit keeps the next step far inside 64 bits however long the value is.
    // "5000000000" gives 4294967295, "12ab" gives 12, and a value without leading digits gives 0.
    number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
  }
  return static_cast<uint32_t>(number);
}

template <size_t N>
void CopyCut(char (&out)[N], std::string_view value) {
  // One byte is kept back, so the text is zero-terminated even when it is cut. The fill also
  // clears the rest of a longer earlier text.
  const size_t n = std::min(value.size(), N - 1);
  std::memcpy(out, value.data(), n);
  std::memset(out + n, 0, N - n);
}

// Applies one "key=value" line; false when the parse ends with it.
bool ApplyLine(std::string_view line, CertAnswer* answer) {
  const size_t mark = line.find_first_of("=:");
  // A line with neither mark ends the whole parse, so the lines behind it are not read.
  if (mark == std::string_view::npos) return false;
  std::string_view value = line.substr(mark + 1);
  // Skips blanks and further marks: "host: abc" gives "abc". Marks inside the value stay, so a URL
  // keeps its colon. If nothing else follows, the value is empty.
  value.remove_prefix(std::min(value.find_first_not_of(" :="), value.size()));
  // Compares the start of the line, not the whole key, so "number" does not match "no" but "note"
  // does. A new key that begins with an existing one must be tested before it.
  const auto is = [&](std::string_view key) { return line.substr(0, key.size()) == key; };
  if (is("error")) {
    // The number fills the code's low 24 bits only: a larger one must not turn the
    // code into one of another family.
    answer->error = kCertErrorBase | (LeadingNumber(value) & 0x00FFFFFF);
    // Values from lines before the error line stay in the record.
    return false;
  }
  if (is("host")) {
    answer->host.assign(value);
    answer->hasHost = true;
  } else if (is("no")) {
    // Clamped before the cast so that a large number cannot turn negative: 3000000000 becomes
    // 2147483647.
    answer->store.storeNumber = static_cast<int32_t>(std::min<uint32_t>(LeadingNumber(value), INT32_MAX));
  } else if (is("name")) {
    CopyCut(answer->store.name, value);
  } else if (is("pref")) {
    CopyCut(answer->store.prefecture, value);
  } else if (is("addr")) {
    CopyCut(answer->store.address, value);
  } else if (is("ticket")) {
    CopyCut(answer->store.ticket, value);
  } else if (is("x-next-time")) {
    answer->nextTime = LeadingNumber(value);
  } else if (is("x-img")) {
    CopyCut(answer->pictureUrl, value);
  } else if (is("x-ranking")) {
    CopyCut(answer->rankingUrl, value);
  }
  return true;
}

void FillPicture(CertAnswer* answer, const std::filesystem::path& file, const std::string& windowsPath) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(file, error);
  // A size that cannot be read counts as 0, which GetPictureType answers with kPictureUnknown. The
  // mapped path is used to open the file, while the record gets the Windows one.
  answer->picture.pictureType = GetPictureType(file.c_str(), error ? 0 : size);
  answer->picture.fileSize = error ? 0 : static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX));
  CopyCut(answer->picture.path, windowsPath);
}

}  // namespace

void InitCertResult(CertAnswer* answer) {
  *answer = CertAnswer{};
  InitAccessResult(&answer->access);
}

int ParseCertReply(const char* body, size_t length, CertAnswer* answer) {
  if (body == nullptr || length == 0) return 0;
  const std::string_view text(body, length);
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n') {  // line feeds between lines are skipped
      ++at;
      continue;
    }
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, std::min(end - at, kMaxLine));
    if (!ApplyLine(line, answer)) break;
    // Continues at the real end of the line, so the tail of a cut line is not taken for a new one.
    at = end;
  }
  // Also 1 when the server sent an error or no usable line; the caller has to look at
  // answer->error and the fields.
  return 1;
}

int RequestCertify(CertAnswer* answer, const char* certifyUrl, uint32_t gameKind) {
  // Keeps 15 bits, so r lies between 0 and 32767.
  const uint32_t r = Random32() & 0x7FFF;
  char mac[kAddressTextSize];
  if (certifyUrl == nullptr) {
    SetAccessError(&answer->access, kAccessParamOrAnswer, kErrorParam, "param_error");
    return 0;
  }
  if (GetAdapterMacAddress(mac) == 0) {
    SetAccessError(&answer->access, kAccessParamOrAnswer, kErrorParam, "mac_addr_error");
    return 0;
  }
  // Without the constant there is nothing to sign with: the server would refuse us.
  const std::string& constant = GetRemoteServerConfig().certConstant;
  char signing[64];
  const int signingLength = std::snprintf(signing, sizeof signing, "%s%u%s", constant.c_str(), r, mac);
  char md[kMd5TextSize];
  if (constant.empty() || MakeMd5Text(signing, static_cast<size_t>(signingLength), md) == 0) {
    SetAccessError(&answer->access, kAccessParamOrAnswer, kErrorParam, "hash_error");
    return 0;
  }
  const std::string gid = std::to_string(gameKind);
  // The same decimal form that went into the signed text; r and the MAC address are sent along
  // with md, so the hash can be computed again from them.
  const std::string rText = std::to_string(r);
  HttpRequestPlan plan;
  plan.url = certifyUrl;
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kGet);
    return http.AddQueryParam(gid.c_str(), "gid") && http.AddQueryParam(mac, "mac") &&
                   http.AddQueryParam(rText.c_str(), "r") && http.AddQueryParam(md, "md")
               ? 1
               : 0;
  };
  plan.parse = [&](const CHttp& http) { return ParseCertReply(http.Answer(), http.AnswerSize(), answer); };
  return PerformHttpRequest(plan, &answer->access);
}

int DownloadNewsPicture(CertAnswer* answer, const char* newsFolder) {
  AccessResult& access = answer->access;
  access.done = 0;
  if (newsFolder == nullptr || newsFolder[0] == '\0') {
    SetAccessError(&access, kAccessParamOrAnswer, 0, "news_dir_error");
    return 0;
  }
  const std::string_view url = answer->pictureUrl;
  // No picture is a success: the result is 1 with `done` still 0 and the picture record untouched.
  if (url.empty()) return 1;
  std::string folder = newsFolder;
  AppendBackslash(&folder);
  const size_t slash = url.rfind('/');
  if (slash == std::string_view::npos) {
    SetAccessError(&access, kAccessParamOrAnswer, 0, "bad_news_url");
    return 0;
  }
  const std::string name(url.substr(slash + 1, kMaxPictureName));
  // Noted before the name is checked, so the access record shows a refused name too.
  std::snprintf(access.page, sizeof access.page, "%s", name.c_str());
  // The name becomes a file in the news folder: nothing that could lead out of it.
  if (!IsSafeFileName(name)) {
    SetAccessError(&access, kAccessParamOrAnswer, 0, "bad_news_url");
    return 0;
  }
  const std::string windowsPath = folder + name;
  const std::filesystem::path file = plat::MapWindowsPath(windowsPath);
  std::error_code error;
  // Presence is judged by name alone: a changed picture under the same name is not fetched again.
  if (std::filesystem::is_regular_file(file, error)) {
    FillPicture(answer, file, windowsPath);
    access.done = 1;
    return 1;
  }
  // The download goes to a side name, so a broken transfer is not found as a finished picture by
  // the check above. A leftover from an earlier run is removed first.
  const std::filesystem::path temporary = file.string() + ".tmp";
  std::filesystem::remove(temporary, error);
  const std::string fetchUrl(url);
  HttpRequestPlan plan;
  plan.url = fetchUrl.c_str();
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kGet);
    return http.SetReceiveFile(temporary.c_str());
  };
  if (PerformHttpRequest(plan, &access) == 0) {
    std::filesystem::remove(temporary, error);
    return 0;
  }
  std::filesystem::remove(file, error);
  // On success rename clears `error`, so the test below sees this step's outcome and not that of
  // the remove before it.
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    SetAccessError(&access, kAccessNoAnswer, 5, "MoveFile()_0x00000005");
    // The transfer itself succeeded, but without the final file the call counts as not done.
    access.done = 0;
    return 0;
  }
  FillPicture(answer, file, windowsPath);
  return 1;
}

int32_t GetPictureType(const char* fileName, uint64_t fileSize) {
  // Eight bytes is the least that covers the longest signature compared below, the PNG one.
  if (fileName == nullptr || fileSize <= 7) return kPictureUnknown;
  std::ifstream in(fileName, std::ios::binary);
  unsigned char head[16] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // A file of 8 to 15 bytes fails the 16-byte read but is still usable, so the count decides; the
  // rest of `head` stays zero.
  if (!in && in.gcount() < 8) return kPictureUnknown;
  static constexpr unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (head[0] == 0xFF && head[1] == 0xD8) return kPictureJpeg;
  if (std::memcmp(head, "GIF89a", 6) == 0 || std::memcmp(head, "GIF87a", 6) == 0) return kPictureGif;
  if (std::memcmp(head, kPng, sizeof kPng) == 0) return kPicturePng;
  return kPictureUnknown;
}
