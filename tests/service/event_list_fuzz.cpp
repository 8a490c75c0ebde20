// Fuzz target: what the event-data download reads from its servers: the event list, a
// file list and its piece pattern, a split file's URL and a part's answer, and the
// local names made from those URLs. Counts stay within their bounds, fields within
// their sizes, and a local path never leaves the event folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/src/brimo_event.h"

namespace {

const std::string kFolder = "D:\\event\\";

// A path made for an entry: the folder, then one name without separators that is
// neither "." nor "..".
void CheckPath(EventEntry entry, int32_t kind) {
  entry.kind = kind;
  if (BuildEventFilePath(&entry, kFolder) == 0) {
    if (!entry.path.empty()) std::abort();
    return;
  }
  if (entry.path.compare(0, kFolder.size(), kFolder) != 0) std::abort();
  const std::string name = entry.path.substr(kFolder.size());
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos) std::abort();
  if (entry.path.size() + 4 > kEventPathMax) std::abort();  // room for ".tmp"
}

void CheckEntry(const EventEntry& entry) {
  if (entry.url.size() > kEventUrlMax || entry.name.size() > kEventNameMax || entry.md5.size() > 32) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<EventEntry> entries;
  int32_t period = 0;
  if (ParseEventList(text, &entries, &period) == 1) {
    if (entries.size() > static_cast<size_t>(kMaxEventEntries)) std::abort();
    for (const EventEntry& entry : entries) {
      CheckEntry(entry);
      if (entry.kind < kEventWhole || entry.kind > kEventFileList || entry.result != kEventToFetch) std::abort();
    }
  }

  EventEntry listed;
  listed.start = 1;
  listed.end = 2;
  FileListEntry list;
  if (ParseFileListText(text, listed, &list) == 1) {
    if (list.pieces.empty() || list.pieces.size() > static_cast<size_t>(kMaxFileListPieces)) std::abort();
    CheckEntry(list.assembled);
    if (list.assembled.kind != kEventAssembled || list.assembled.start != 1 || list.assembled.end != 2) std::abort();
    for (const EventEntry& piece : list.pieces) {
      CheckEntry(piece);
      if (piece.kind != kEventPiece) std::abort();
    }
  }

  PiecePattern pattern;
  if (ParsePiecePattern(text, &pattern) == 1) {
    if (pattern.last < pattern.first || pattern.last - pattern.first + 1 > kMaxFileListPieces) std::abort();
    if (pattern.PieceUrl(pattern.first).rfind(pattern.urlPrefix, 0) != 0) std::abort();
    pattern.PieceUrl(pattern.last);
  }

  std::string name;
  std::string base;
  int32_t partSize = 0;
  if (SplitEventUrl(text, &name, &base, &partSize) == 1) {
    if (name.empty() || base.empty() || name.size() > kEventUrlMax || base.size() > kEventUrlMax) std::abort();
    if (partSize <= 0) std::abort();
  }

  SplitAnswer answer;
  const int parsed = ParseSplitAnswer(text, &answer);
  if (parsed != (size >= 8 ? 1 : 0)) std::abort();
  if (parsed == 1 && answer.part.size() != size - 8) std::abort();

  EventEntry entry;
  entry.url = std::string(text);
  for (int32_t kind = kEventWhole; kind <= kEventPiece; ++kind) CheckPath(entry, kind);
  return 0;
}
