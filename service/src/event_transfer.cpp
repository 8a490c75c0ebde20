// One event-data download and what it reads and writes (see brimo_event.h): the event
// list and file list parsers, split URLs and piece patterns, local file names and
// checks, the whole-file and split-file downloads, and the join of a file list's
// pieces.
//
// Index:
//   text helpers
//   the event list
//   split URLs, piece patterns, file lists, split answers
//   local files: names, checks, moves
//   downloads
//   joining pieces
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "netclient/pipe/wire.h"
#include "platform/file_io.h"
#include "platform/win/paths.h"
#include "platform/win/time.h"
#include "service/src/brimo_event.h"
#include "service/src/http_request.h"
#include "service/src/md5.h"
#include "service/src/request_form.h"
#include "service/src/service_util.h"

namespace fs = std::filesystem;

namespace {

// =================================================================================
// Text helpers
// =================================================================================

// Reads lines one by one: each ends at a line feed (or the end of the text) and is cut
// to `maxLength` characters.
class LineReader {
 public:
  LineReader(std::string_view text, size_t maxLength) : m_text(text), m_max(maxLength) {}
  bool Next(std::string_view* line) {
    if (m_at >= m_text.size()) return false;
    // Without a further line feed the line runs to the end of the text. The cut to m_max shortens
    // what is handed out, not the step: the rest of an overlong line is skipped, not returned as a
    // line of its own.
    const size_t end = std::min(m_text.find('\n', m_at), m_text.size());
    *line = m_text.substr(m_at, std::min(end - m_at, m_max));
    // Steps over the line feed. "a\n" gives the one line "a", since m_at is then 2, the size of
    // the text; an empty line in the middle is still returned, as an empty view.
    m_at = end + 1;
    return true;
  }

 private:
  std::string_view m_text;
  size_t m_max;
  size_t m_at = 0;
};

// A decimal number at the start of a text (after spaces), with an optional sign;
// saturates. Nothing read gives 0.
int64_t LeadingNumber(std::string_view text) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return 0;
  const bool negative = text[at] == '-';
  if (text[at] == '-' || text[at] == '+') ++at;
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    // Tests before multiplying, so the sum cannot overflow. Once the value is INT64_MAX, further
    // digits leave it there, and negating it below is still within range. " -42x" gives -42: the
    // space is skipped and the "x" ends the number.
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
  }
  return negative ? -value : value;
}

// Clamps instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
int32_t ToInt32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

std::string Cut(std::string_view text, size_t max) { return std::string(text.substr(0, max)); }

// The text after the URL's last "/" (the whole URL without one).
std::string_view AfterLastSlash(std::string_view url) {
  const size_t slash = url.rfind('/');
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

void SetPage(AccessResult* access, std::string_view url) {
  std::snprintf(access->page, sizeof access->page, "%.*s",
                static_cast<int>(std::min<size_t>(AfterLastSlash(url).size(), 260)), AfterLastSlash(url).data());
}

// Records a failure in both places: the error in `access` and the result in `entry`. Zeroing the
// byte count matters for split files: DownloadSplitFile then takes its next offset from the size
// of the ".tmp" file, if one is left.
void Fail(EventEntry* entry, AccessResult* access, AccessErrorKind kind, int32_t result, const char* text) {
  SetAccessError(access, kind, kErrorParam, text);
  access->done = 0;
  entry->bytes = 0;
  entry->result = result;
}

// =================================================================================
// Local files
// =================================================================================

fs::path LocalPath(const std::string& configuredPath) { return plat::MapWindowsPath(configuredPath); }

// The error is dropped on purpose of use: callers also call this when there may be no such file.
void RemoveFile(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
}

// The file's MD5 as 32 lower-case digits; false when it cannot be read or `stop`
// turned true meanwhile.
bool FileMd5(const fs::path& file, std::string* text, const StopCheck& stop = {}) {
  uint8_t digest[kMd5Size];
  if (Md5File(file, digest, stop) == 0) return false;
  char hex[kMd5TextSize];
  BytesToHex(digest, hex);
  text->assign(hex);
  return true;
}

// kUnreadable also covers a hash that `stop` broke off, so a caller that must tell the two apart
// has to ask `stop` again, as JoinFileListPieces does.
enum class Verdict { kMatches, kDiffers, kUnreadable };

// The ".tmp" file against the entry's MD5 (all 32 characters, letter case included);
// on a match it replaces the entry's file.
Verdict CheckAndMove(const fs::path& temporary, const fs::path& file, const std::string& md5,
                     std::error_code* moveError, const StopCheck& stop) {
  std::string actual;
  if (!FileMd5(temporary, &actual, stop)) return Verdict::kUnreadable;
  // The digest is in lower-case digits, so an MD5 listed in upper case counts as different.
  if (actual != md5) return Verdict::kDiffers;
  RemoveFile(file);
  // kMatches speaks of the content alone. It is returned even when the rename failed, so callers
  // must look at moveError as well before they count the file as complete.
  fs::rename(temporary, file, *moveError);
  return Verdict::kMatches;
}

// Settles a finished download by the verdict on its ".tmp" file: complete, or one of
// the failures (the ".tmp" file then goes).
int Settle(EventEntry* entry, AccessResult* access, const fs::path& temporary, const StopCheck& stop) {
  // Stays clear unless CheckAndMove gets as far as the rename, which is why it is looked at after
  // the two other verdicts.
  std::error_code moveError;
  const Verdict verdict = CheckAndMove(temporary, LocalPath(entry->path), entry->md5, &moveError, stop);
  if (verdict == Verdict::kUnreadable) {
    RemoveFile(temporary);
    Fail(entry, access, kAccessParamOrAnswer, kEventFileFailed, "hash_error");
    return 0;
  }
  if (verdict == Verdict::kDiffers) {
    RemoveFile(temporary);
    Fail(entry, access, kAccessParamOrAnswer, kEventFailed, "unmatching_hash");
    return 0;
  }
  if (moveError) {
    RemoveFile(temporary);
    char text[64];
    std::snprintf(text, sizeof text, "MoveFile()_0x%08X", 5u);
    Fail(entry, access, kAccessNoAnswer, kEventFileFailed, text);
    return 0;
  }
  std::error_code error;
  const uintmax_t size = fs::file_size(LocalPath(entry->path), error);
  // A size that cannot be read gives 0 bytes but leaves the entry complete, as the MD5 has matched
  // already. Sizes above INT32_MAX are stored as INT32_MAX.
  entry->bytes = error ? 0 : ToInt32(static_cast<int64_t>(std::min<uintmax_t>(size, INT32_MAX)));
  entry->result = kEventComplete;
  access->done = 1;
  return 1;
}

}  // namespace

// =================================================================================
// The event list
// =================================================================================

namespace {

// "x,URL,start,end,MD5,name": at least five commas.
bool ParseEventEntry(std::string_view line, EventEntry* entry) {
  size_t commas[5];
  size_t at = 0;
  for (size_t& comma : commas) {
    comma = line.find(',', at);
    if (comma == std::string_view::npos) return false;
    at = comma + 1;
  }
  *entry = EventEntry{};
  entry->url = Cut(line.substr(commas[0] + 1, commas[1] - commas[0] - 1), kEventUrlMax);
  entry->start = LeadingNumber(line.substr(commas[1] + 1, commas[2] - commas[1] - 1));
  entry->end = LeadingNumber(line.substr(commas[2] + 1, commas[3] - commas[2] - 1));
  entry->md5 = Cut(line.substr(commas[3] + 1), 32);
  entry->name = Cut(line.substr(commas[4] + 1), kEventNameMax);
  // The kind decides how the entry is handled later. The name is tested first, so an entry called
  // "filelist" is a file list even when its URL has a query; otherwise a "?" in the URL makes it a
  // split file.
  if (entry->name == "filelist") {
    entry->kind = kEventFileList;
  } else {
    entry->kind = entry->url.find('?') != std::string::npos ? kEventSplit : kEventWhole;
  }
  return true;
}

// The number after the "=" of a line that begins with `key`; nothing otherwise.
std::optional<int64_t> KeyNumber(std::string_view line, std::string_view key) {
  // Only the beginning is compared, and the number is read after the first "=". "count=12" and
  // "count = 12" both give 12, "count=" gives 0, and a line without "=" gives nothing.
  if (line.substr(0, key.size()) != key) return std::nullopt;
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return LeadingNumber(line.substr(equals + 1));
}

}  // namespace

int ParseEventList(std::string_view text, std::vector<EventEntry>* entries, int32_t* period) {
  entries->clear();
  LineReader lines(text, kEventLineMax);
  std::string_view line;
  if (!lines.Next(&line)) return 0;
  const std::optional<int64_t> count = KeyNumber(line, "count");
  // A list longer than we keep is refused whole rather than read in part.
  if (!count || *count < 0 || *count > kMaxEventEntries) return 0;
  // An empty list is a success. It returns before the second line is read, so *period keeps the
  // caller's value.
  if (*count == 0) return 1;
  if (!lines.Next(&line)) return 0;
  // The second line is used up whether or not it begins with "nexttime"; without that key *period
  // is left alone. A negative number becomes 0.
  if (const std::optional<int64_t> next = KeyNumber(line, "nexttime")) *period = ToInt32(std::max<int64_t>(*next, 0));
  for (int64_t i = 0; i < *count; ++i) {
    if (!lines.Next(&line)) break;
    EventEntry entry;
    // One malformed line refuses the list, but the entries read before it are still in the vector,
    // so the caller must go by the return value.
    if (!ParseEventEntry(line, &entry)) return 0;
    entries->push_back(std::move(entry));
  }
  // A list that ends early keeps the entries it has; entries it never had are not
  // kept as empty ones, which would fail their download and drop the whole list.
  return entries->empty() ? 0 : 1;
}

// =================================================================================
// Split URLs, piece patterns, file lists, split answers
// =================================================================================

int SplitEventUrl(std::string_view url, std::string* name, std::string* base, int32_t* partSize) {
  const size_t mark = url.find('?');
  *base = Cut(url.substr(0, mark), kEventUrlMax);
  name->clear();
  int64_t size = 0;
  std::string_view query = mark == std::string_view::npos ? std::string_view() : url.substr(mark + 1);
  while (!query.empty()) {
    // The loop takes one "&" part per turn. The keys are looked for anywhere inside a part, and
    // when a key comes twice the later one wins. A count that is absent, 0 or negative falls back
    // to kDefaultPartSize.
    const size_t amp = std::min(query.find('&'), query.size());
    const std::string_view part = query.substr(0, amp);
    query = amp < query.size() ? query.substr(amp + 1) : std::string_view();
    if (const size_t at = part.find("name="); at != std::string_view::npos)
      *name = Cut(part.substr(at + 5), kEventUrlMax);
    if (const size_t at = part.find("count="); at != std::string_view::npos) size = LeadingNumber(part.substr(at + 6));
  }
  *partSize = size > 0 ? ToInt32(size) : kDefaultPartSize;
  return !base->empty() && !name->empty() ? 1 : 0;
}

// Relies on a pattern that ParsePiecePattern has accepted, since the brackets are not checked
// again here.
std::string PiecePattern::PieceUrl(int32_t number) const {
  const size_t open = file.rfind('[');
  const size_t close = file.rfind(']');
  char digits[32];
  // Pads with zeros to the width of the range's first number: for "a[001-120].bin" piece 7 is
  // "a007.bin" and piece 120 is "a120.bin". A number wider than the width is written in full, so
  // "[1-12]" runs from "1" to "12".
  std::snprintf(digits, sizeof digits, "%0*d", width, number);
  return urlPrefix + file.substr(0, open) + digits + file.substr(close + 1);
}

// Accepts "prefix/file[first-last]rest" with the brackets after the last "/". `out` is written
// only once the checks have passed, so a refused pattern leaves it as it was.
int ParsePiecePattern(std::string_view pattern, PiecePattern* out) {
  const size_t slash = pattern.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == pattern.size()) return 0;
  const std::string_view file = pattern.substr(slash + 1);
  const size_t open = file.rfind('[');
  const size_t close = file.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return 0;
  const std::string_view range = file.substr(open + 1, close - open - 1);
  const size_t dash = range.find('-');
  if (dash == std::string_view::npos) return 0;
  const std::string_view first = range.substr(0, dash);
  const std::string_view last = range.substr(dash + 1);
  const auto isNumber = [](std::string_view text) {
    // At most nine digits, so the largest number is 999999999 and both it and the difference of
    // two such numbers fit an int32.
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!isNumber(first) || !isNumber(last)) return 0;
  out->first = ToInt32(LeadingNumber(first));
  out->last = ToInt32(LeadingNumber(last));
  // Compares the difference, which is one less than the number of pieces, so a range of exactly
  // kMaxFileListPieces is still accepted. The limit also bounds the vector that ParseFileListText
  // allocates from this range.
  if (out->last < out->first || out->last - out->first >= kMaxFileListPieces) return 0;
  out->width = static_cast<int>(first.size());
  out->file = std::string(file);
  out->urlPrefix = std::string(pattern.substr(0, slash + 1));
  return 1;
}

// The first line is "file,pattern,MD5,name" and describes the joined file; the lines after it hold
// one MD5 for each piece, in piece order. The pieces themselves are not named in the text: their
// URLs come from the pattern.
int ParseFileListText(std::string_view text, const EventEntry& listed, FileListEntry* out) {
  LineReader lines(text, kEventLineMax);
  const auto withoutCr = [](std::string_view line) {
    // Lines end at the line feed, so a text with CR LF endings leaves a "\r" that would otherwise
    // become part of the last field.
    return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
  };
  std::string_view header;
  if (!lines.Next(&header)) return 0;
  header = withoutCr(header);
  size_t commas[3];
  size_t at = 0;
  for (size_t& comma : commas) {
    comma = header.find(',', at);
    if (comma == std::string_view::npos) return 0;
    at = comma + 1;
  }
  const std::string_view pattern = header.substr(commas[0] + 1, commas[1] - commas[0] - 1).substr(0, kEventUrlMax);
  PiecePattern pieces;
  if (ParsePiecePattern(pattern, &pieces) == 0) return 0;

  *out = FileListEntry{};
  out->file = Cut(header.substr(0, commas[0]), kEventPathMax);
  EventEntry& assembled = out->assembled;
  // The list's own start and end pass on to the joined file and, below, to its pieces, as the text
  // has none of its own.
  assembled.start = listed.start;
  assembled.end = listed.end;
  assembled.url = std::string(pattern);
  assembled.md5 = Cut(header.substr(commas[1] + 1, commas[2] - commas[1] - 1), 32);
  assembled.name = Cut(header.substr(commas[2] + 1), kEventNameMax);
  assembled.kind = kEventAssembled;
  // Both ends of the range count: 1 to 120 makes 120 pieces. Index i stands for number first + i,
  // and JoinFileListPieces depends on this order.
  out->pieces.resize(static_cast<size_t>(pieces.last - pieces.first + 1));
  for (size_t i = 0; i < out->pieces.size(); ++i) {
    EventEntry& piece = out->pieces[i];
    piece.start = listed.start;
    piece.end = listed.end;
    piece.url = Cut(pieces.PieceUrl(pieces.first + static_cast<int32_t>(i)), kEventUrlMax);
    piece.kind = kEventPiece;
  }
  std::string_view line;
  for (EventEntry& piece : out->pieces) {
    // A text with too few MD5 lines is still accepted. The pieces left over keep an empty MD5,
    // which no 32-digit digest equals, so they cannot pass a check.
    if (!lines.Next(&line)) break;
    piece.md5 = Cut(withoutCr(line), 32);
  }
  return 1;
}

int ParseFileList(FileListEntry* out, const EventEntry& listed) {
  // A file list names at most 1,024 pieces: far less than this.
  constexpr uint64_t kMaxFileListBytes = 1024 * 1024;
  if (listed.path.empty()) return 0;
  std::vector<uint8_t> bytes;
  const plat::FileRead read = plat::ReadRegularFile(LocalPath(listed.path), kMaxFileListBytes, &bytes);
  // The size is tested as well as the status, so a file above the bound is refused rather than
  // parsed from its beginning alone.
  if (read.status != plat::ReadStatus::kOk || read.fileSize > kMaxFileListBytes) return 0;
  return ParseFileListText({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, listed, out);
}

int ParseSplitAnswer(std::string_view body, SplitAnswer* out) {
  // Two 4-byte numbers come before the data. A body of exactly 8 bytes is valid and has an empty
  // part, for instance when nothing is left to send.
  if (body.size() < 8) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
  out->certified = pipewire::GetI32(bytes);
  out->more = pipewire::GetI32(bytes + 4);
  out->part = body.substr(8);
  return 1;
}

// =================================================================================
// Local files: names and checks
// =================================================================================

int BuildEventFilePath(EventEntry* entry, const std::string& folder) {
  // Cleared first, so each refusal below leaves an empty path. CheckEventFile, the downloads and
  // the join take an empty path to mean that the entry has no local file.
  entry->path.clear();
  const std::string_view url = entry->url;
  const size_t slash = url.rfind('/');
  if (slash == std::string_view::npos) return 0;
  std::string name;
  if (entry->kind == kEventSplit) {
    // The name sits between the last "/" and the last "&"; an "&" before that "/"
    // leaves nothing between them.
    const size_t amp = url.rfind('&');
    if (amp != std::string_view::npos && amp < slash) return 0;
    name = std::string(url.substr(slash + 1, amp == std::string_view::npos ? std::string_view::npos : amp - slash - 1));
  } else if (entry->kind == kEventAssembled) {
    const std::string_view file = url.substr(slash + 1);
    const size_t open = file.rfind('[');
    const size_t close = file.rfind(']');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
      // The bracketed range is taken out: "a[001-120].bin" becomes "a.bin". When the range ends
      // the name, the dot before it goes too, so "a.bin.[1-9]" becomes "a.bin" and not "a.bin.".
      if (close + 1 < file.size()) {
        name = std::string(file.substr(0, open)) + std::string(file.substr(close + 1));
      } else {
        name = std::string(file.substr(0, open));
        if (!name.empty() && name.back() == '.') name.pop_back();
      }
    } else {
      name = std::string(file);
    }
  } else {
    name = std::string(url.substr(slash + 1));
  }
  // The name must stay a name inside the event folder, and leave room for ".tmp".
  if (!IsSafeFileName(name) || folder.size() + name.size() + 4 > kEventPathMax) return 0;
  // Plain concatenation, so `folder` must already end with its separator.
  entry->path = folder + name;
  return 1;
}

// Tells whether the entry's file is there already with the listed content. On 0 the entry is left
// unchanged, which also happens when `stop` breaks off the hash, so 0 does not prove that the file
// is wrong.
int CheckEventFile(EventEntry* entry, const StopCheck& stop) {
  if (entry->path.empty()) return 0;
  const fs::path file = LocalPath(entry->path);
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return 0;
  const uintmax_t size = fs::file_size(file, error);
  std::string md5;
  // The cheap tests stand before the hash, so an empty or unreadable file is refused without
  // reading its content.
  if (error || size == 0 || !FileMd5(file, &md5, stop) || md5 != entry->md5) return 0;
  entry->bytes = ToInt32(static_cast<int64_t>(std::min<uintmax_t>(size, INT32_MAX)));
  entry->result = kEventComplete;
  return 1;
}

// =================================================================================
// Downloads
// =================================================================================

int CBrimoEvent::DownloadFile(EventEntry* entry, AccessResult* access, const StopCheck& stop) {
  SetPage(access, entry->url);
  if (entry->path.empty()) {
    Fail(entry, access, kAccessParamOrAnswer, kEventFileFailed, "event_path_error");
    return 0;
  }
  const std::string temporaryName = entry->path + ".tmp";
  const fs::path temporary = LocalPath(temporaryName);
  // A whole-file download does not resume, so what an earlier try left is removed before the
  // request begins.
  RemoveFile(temporary);
  HttpRequestPlan plan;
  plan.url = entry->url.c_str();
  plan.cancel = stop;
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kGet);
    return http.SetReceiveFile(temporaryName.c_str());
  };
  if (PerformHttpRequest(plan, access) == 0) {
    RemoveFile(temporary);
    // Sets the entry by hand instead of calling Fail, which would overwrite the error in `access`
    // with one of its own.
    entry->bytes = 0;
    entry->result = kEventFailed;
    return 0;
  }
  // The received file is still under its ".tmp" name here; it takes the entry's path only if its
  // MD5 matches.
  return Settle(entry, access, temporary, stop);
}

// Fetches one part per call. While the server reports more, the result is kEventToFetch and the
// entry's byte count is the offset for the next call, so the caller must keep the entry between
// calls. The call that gets the last part also checks the MD5 and moves the file into place.
int CBrimoEvent::DownloadSplitFile(EventEntry* entry, AccessResult* access, const StopCheck& stop) {
  SetPage(access, entry->url);
  std::string name;
  std::string base;
  int32_t partSize = 0;
  if (SplitEventUrl(entry->url, &name, &base, &partSize) == 0) {
    Fail(entry, access, kAccessNotSent, kEventFailed, "event_url_error");
    return 0;
  }
  if (entry->path.empty()) {
    Fail(entry, access, kAccessParamOrAnswer, kEventFileFailed, "event_path_error");
    return 0;
  }
  const fs::path temporary = LocalPath(entry->path + ".tmp");
  std::error_code error;
  const bool resumable = fs::is_regular_file(temporary, error);
  // A count above 0 says that parts were saved before. Without their ".tmp" file the next part
  // would land at the start of a new one, so the download is failed and, with the count back at 0,
  // can start afresh.
  if (entry->bytes > 0 && !resumable) {
    Fail(entry, access, kAccessParamOrAnswer, kEventResumeFailed, "resume_error");
    return 0;
  }
  // Picks up a ".tmp" file left by an earlier run or a failed call. If it holds 8192 bytes and the
  // part size is 4096, the request asks for offset 8192 and count 4096.
  if (entry->bytes == 0 && resumable) {
    const uintmax_t size = fs::file_size(temporary, error);
    if (error || size > static_cast<uintmax_t>(kMaxSplitFileBytes)) {
      Fail(entry, access, kAccessParamOrAnswer, kEventFileFailed, "save_event_parts_error");
      return 0;
    }
    entry->bytes = static_cast<int32_t>(size);
  }

  const std::string offset = Decimal(entry->bytes);
  const std::string count = Decimal(partSize);
  std::string body;
  HttpRequestPlan plan;
  plan.url = base.c_str();
  plan.cancel = stop;
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kGet);
    return http.AddQueryParam(name.c_str(), "name") && http.AddQueryParam(offset.c_str(), "offset") &&
                   http.AddQueryParam(count.c_str(), "count")
               ? 1
               : 0;
  };
  // Declared outside the lambda because the saving below reads it after the request has ended.
  SplitAnswer answer;
  plan.parse = [&](const CHttp& http) {
    if (http.Answer() != nullptr) body.assign(http.Answer(), http.AnswerSize());
    return ParseSplitAnswer(body, &answer);
  };
  if (PerformHttpRequest(plan, access) == 0) {
    // The ".tmp" file stays, so the next call goes on from its size and the parts already saved
    // are not fetched again.
    entry->bytes = 0;
    entry->result = kEventFailed;
    return 0;
  }

  if (!answer.part.empty()) {
    // Tested before the file is opened, so a part that the server does not mark as certified never
    // reaches the ".tmp" file.
    if (answer.certified == 0) {
      Fail(entry, access, kAccessParamOrAnswer, kEventFailed, "event_download_not_cert");
      return 0;
    }
    // The byte count is an int32: a file that would pass 2 GiB is refused.
    if (int64_t{entry->bytes} + static_cast<int64_t>(answer.part.size()) > kMaxSplitFileBytes) {
      Fail(entry, access, kAccessParamOrAnswer, kEventFileFailed, "save_event_parts_error");
      return 0;
    }
    // Append mode creates the file for the first part and puts later parts after what is there.
    std::FILE* file = std::fopen(temporary.c_str(), "ab");
    if (file == nullptr) {
      Fail(entry, access, kAccessParamOrAnswer, kEventFileFailed, "event_parts_file_error");
      return 0;
    }
    const bool written = std::fwrite(answer.part.data(), 1, answer.part.size(), file) == answer.part.size();
    const bool closed = std::fflush(file) == 0 && std::fclose(file) == 0;
    if (!written || !closed) {
      Fail(entry, access, kAccessParamOrAnswer, kEventFileFailed, "save_event_parts_error");
      return 0;
    }
  }
  // Cannot overflow: a part that is not empty has passed the size check above, and an empty one
  // adds 0.
  const int32_t received = entry->bytes + static_cast<int32_t>(answer.part.size());
  if (answer.more != 0) {
    entry->bytes = received;
    entry->result = kEventToFetch;
    return 1;
  }
  if (Settle(entry, access, temporary, stop) == 0) return 0;
  // Replaces the file size that Settle stored with the count kept over the parts.
  entry->bytes = received;
  return 1;
}

// =================================================================================
// Joining pieces
// =================================================================================

namespace {

// Size of the one buffer that a join uses for all its pieces, and so the most that is copied
// between two looks at `stop`.
constexpr size_t kCopyBlock = 1024 * 1024;

// Appends one piece to the joined file; false when the piece is missing, a write fails
// or `stop` turned true (`missing` and `stopped` tell which).
bool AppendPiece(const fs::path& piece, std::FILE* out, std::vector<char>* buffer, int64_t* bytes, bool* missing,
                 bool* stopped, const StopCheck& stop) {
  std::FILE* in = std::fopen(piece.c_str(), "rb");
  if (in == nullptr) {
    *missing = true;
    return false;
  }
  bool ok = true;
  // `stop` is asked before each block, and its answer stays in *stopped for the caller. An empty
  // StopCheck counts as not stopped. The loop ends on a stop, a failed write, a passed size limit
  // or a read that returns nothing.
  for (size_t n; ok && !(*stopped = stop && stop()) && (n = std::fread(buffer->data(), 1, buffer->size(), in)) > 0;) {
    ok = *bytes + static_cast<int64_t>(n) <= kMaxSplitFileBytes && std::fwrite(buffer->data(), 1, n, out) == n;
    *bytes += static_cast<int64_t>(n);
    // Pauses after each block, so a piece of 100 MiB adds about 100 pauses of at least 1 ms.
    plat::SleepMs(1);
  }
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart, so a
  // piece that was only partly read does not count as appended.
  ok = ok && !*stopped && std::ferror(in) == 0;
  std::fclose(in);
  return ok;
}

}  // namespace

void JoinFileListPieces(FileListEntry* list, const StopCheck& stop) {
  EventEntry& assembled = list->assembled;
  // A list joined before is left alone, as its pieces may be deleted by now.
  if (list->pieces.empty() || assembled.result == kEventComplete) return;
  if (assembled.path.empty()) {
    assembled.result = kEventFileFailed;
    return;
  }
  const fs::path temporary = LocalPath(assembled.path + ".tmp");
  // Also covers a ".tmp" file from a join that was cut short; a join starts from the first piece
  // each time.
  RemoveFile(temporary);
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    assembled.result = kEventFileFailed;
    return;
  }
  std::vector<char> buffer(kCopyBlock);
  int64_t bytes = 0;
  bool missing = false;
  bool stopped = false;
  bool ok = true;
  for (const EventEntry& piece : list->pieces) {
    // Pieces are appended in vector order, which is their number order. Their own MD5s are not
    // looked at here: the MD5 of the joined file decides.
    ok = !piece.path.empty() && AppendPiece(LocalPath(piece.path), out, &buffer, &bytes, &missing, &stopped, stop);
    if (!ok) {
      // A piece without a path is treated like one that is not there yet, so the list can be tried
      // again.
      missing = missing || piece.path.empty();
      break;
    }
  }
  ok = std::fflush(out) == 0 && std::fclose(out) == 0 && ok;
  if (!ok) {
    RemoveFile(temporary);
    // A piece not there yet, or a join stopped half-way, leaves the list as it was;
    // anything else is a file failure.
    if (!missing && !stopped) assembled.result = kEventFileFailed;
    return;
  }
  std::error_code moveError;
  const Verdict verdict = CheckAndMove(temporary, LocalPath(assembled.path), assembled.md5, &moveError, stop);
  // A stop during the hash shows up as kUnreadable. The result is left as it was, so a later join
  // can still succeed.
  if (verdict == Verdict::kUnreadable && stop && stop()) {
    RemoveFile(temporary);
    return;
  }
  if (verdict != Verdict::kMatches || moveError) {
    RemoveFile(temporary);
    assembled.bytes = 0;
    // A failed move is a file failure. A wrong or unreadable content is a failed event, and its
    // pieces stay on disk.
    assembled.result = moveError ? kEventFileFailed : kEventFailed;
    return;
  }
  assembled.bytes = static_cast<int32_t>(bytes);
  assembled.result = kEventComplete;
  // Comes last: the pieces are given up only once the joined file has passed its check and is in
  // place.
  DeleteFileListPieces(*list);
}

// Deletes the files only; the list is const, so the entries keep their paths and results.
void DeleteFileListPieces(const FileListEntry& list) {
  for (const EventEntry& piece : list.pieces) {
    if (piece.path.empty()) continue;
    RemoveFile(LocalPath(piece.path));
    plat::SleepMs(1);
  }
}
