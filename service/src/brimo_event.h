// CBrimoEvent: the event-data download. The operator's servers publish files for a
// time window; the service fetches their list from "data.php", downloads each file
// into the event folder (`EventPath`) with an MD5 check, resumes files that the
// server hands out in parts, joins files published as numbered pieces, and tells the
// game which files became effective (their window began) or ineffective (it ended).
//
// Threads: one management thread per loaded list (a pass per second: at most one
// download starts per period, the list's "nexttime"), up to four download threads,
// and a cleanup thread, once after each client start, that deletes old files nobody
// lists from the event folder.
//
// Locks: the list lock guards both lists and every entry's state; the slot lock
// guards the four download slots; no path holds both. A download thread writes only
// its own slot and, under the list lock, its entry: when a failed download has
// dropped the lists meanwhile (or a new list replaced them), what it stores is
// dropped too, never written through a stale index.
//
// Local files: every name comes from a URL of the list and must pass IsSafeFileName;
// an entry whose name does not fails with -3 and nothing is written. Files live only
// inside the event folder.
//
// Index of the implementation:
//   brimo_event.cpp     the list and its parser, the management thread and the slots,
//                       the effective states and notices, reset and the cleanup
//   event_transfer.cpp  one download (whole, split, file list), file names and checks,
//                       piece patterns, joining the pieces
//
// Thread use: Init, RequestEventList, Reset, GetNoticeLists, AllowCleanup,
// RequestStop and LastError from the core's threads (command, timer, pipe); Reset
// waits for every thread of its own, so it never runs on one of them. Every transfer
// (a download's HTTP exchange and hash, a join, the file checks of a new list, the
// cleanup) looks at the stop flags between blocks and at least every 100 ms while it
// waits on the server, so Reset and RequestStop end within that, whatever the server
// does. Two list requests at once run one after the other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "netclient/pipe/reply_payloads.h"
#include "service/src/http.h"

// ---------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------

enum EventKind : int32_t {
  kEventWhole = 0,      // fetched in one GET
  kEventSplit = 1,      // handed out in parts (its URL has a query)
  kEventFileList = 2,   // a list of pieces (name "filelist")
  kEventAssembled = 3,  // the file a file list's pieces are joined into
  kEventPiece = 4,      // one piece of a file list
};

enum EventResult : int32_t {
  kEventToFetch = 0,  // to be fetched, or more parts to fetch
  kEventFetching = 1,
  kEventComplete = 2,
  kEventFailed = -1,        // drops the whole list
  kEventResumeFailed = -2,  // the entry is left out
  kEventFileFailed = -3,    // a file or hash failure, or a name we refuse: left out
};

// Bounds of what a list may ask for: its entries, a file list's pieces, and the size
// of a split file, whose byte count travels as an int32.
inline constexpr int32_t kMaxEventEntries = 1024;
inline constexpr int32_t kMaxFileListPieces = 1024;
inline constexpr int64_t kMaxSplitFileBytes = INT32_MAX;
// The part size of a split file whose URL names none.
inline constexpr int32_t kDefaultPartSize = 1310720;

// What the lists may hold together, counted by EventListBytes: each per-list bound
// above keeps one list small, but a thousand file lists of a thousand pieces each
// would still take gigabytes. A list or file list that would pass it is refused as a
// malformed one is.
inline constexpr size_t kMaxEventListsBytes = 8u * 1024 * 1024;

inline constexpr size_t kEventUrlMax = 1024;
inline constexpr size_t kEventNameMax = 128;
inline constexpr size_t kEventPathMax = 260;
inline constexpr size_t kEventLineMax = 1023;

struct EventEntry {
  int64_t start = 0;  // the window, seconds since 1970 (UTC); end exclusive
  int64_t end = 0;
  std::string url;
  std::string name;   // the list's name for the file
  std::string md5;    // 32 lower-case hexadecimal digits, as the list gives them
  std::string path;   // the local file, a configured (Windows-style) path; empty: none
  int32_t bytes = 0;  // received so far (split files) or the file's size
  int32_t result = kEventToFetch;
  int32_t kind = kEventWhole;
  int32_t effective = 0;
  int32_t notify = 0;  // 1 when `effective` changed and the game was not told yet
};

struct FileListEntry {
  std::string file;                // the list's first field: carried, not used
  EventEntry assembled;            // kind 3
  std::vector<EventEntry> pieces;  // kind 4, in order; empty until the list was read
};

// The memory an entry or a file list takes: its records and their texts.
size_t EventListBytes(const EventEntry& entry);
size_t EventListBytes(const FileListEntry& list);

// Asked between blocks of a long file operation and while a transfer waits: true
// ends it at once, as a failure that leaves no partial file. Empty: never.
using StopCheck = std::function<bool()>;

// ---------------------------------------------------------------------------------
// Parsers and file operations (event_transfer.cpp; pure or on the file system only)
// ---------------------------------------------------------------------------------

// The event list: "count=N", "nexttime=S" when N is not 0, then one line per entry
// ("x,URL,start,end,MD5,name"). 1 with the entries read (a list that stops early keeps
// the lines it has); 0 when it does not parse. `period` keeps its value unless the
// list names one.
int ParseEventList(std::string_view text, std::vector<EventEntry>* entries, int32_t* period);

// A split file's URL: the base before "?", and from its query the name ("name=") and
// the part size ("count=", 0 or none: kDefaultPartSize). 1 when base and name are
// there.
int SplitEventUrl(std::string_view url, std::string* name, std::string* base, int32_t* partSize);

// A piece pattern "prefix/file[first-last]rest": the pieces first..last, each number
// as wide as `first` is written. 0 for no "/", no bracket, a range going down or one
// of more than kMaxFileListPieces pieces.
struct PiecePattern {
  int32_t first = 0;
  int32_t last = 0;
  int width = 0;
  std::string file;       // the text after the last "/"
  std::string urlPrefix;  // the pattern up to and with its last "/"
  std::string PieceUrl(int32_t number) const;
};
int ParsePiecePattern(std::string_view pattern, PiecePattern* out);

// A downloaded file list: the header line "file,pattern,MD5,name", then one MD5 per
// piece. Fills the file list entry (assembled file with the window of `listed`, the
// "filelist" entry). 0 when the header does not parse.
int ParseFileListText(std::string_view text, const EventEntry& listed, FileListEntry* out);
// The same, read from the file list's local file.
int ParseFileList(FileListEntry* out, const EventEntry& listed);

// The answer to one part of a split file: int32 certified, int32 more (little-endian),
// then the part's bytes. 0 for an answer under 8 bytes.
struct SplitAnswer {
  int32_t certified = 0;
  int32_t more = 0;
  std::string_view part;
};
int ParseSplitAnswer(std::string_view body, SplitAnswer* out);

// The entry's local path: the folder and a name made from its URL by its kind. 0
// (path left empty) when the URL gives no name or one IsSafeFileName refuses.
int BuildEventFilePath(EventEntry* entry, const std::string& folder);
// 1 (bytes = size, result complete) when the entry's file exists, is not empty and has
// the entry's MD5.
int CheckEventFile(EventEntry* entry, const StopCheck& stop = {});
// Joins the pieces into the assembled file when each is there and the result has the
// assembled MD5; the pieces are then deleted. Does nothing for a list without pieces
// or whose file is complete. A join that `stop` ends leaves the list as it was.
void JoinFileListPieces(FileListEntry* list, const StopCheck& stop = {});
void DeleteFileListPieces(const FileListEntry& list);

// ---------------------------------------------------------------------------------
// The download
// ---------------------------------------------------------------------------------

class CBrimoEvent {
 public:
  // Event codes of the callback: 1 the list was loaded; 2 every download ended and
  // the file lists were joined; 0 one download step ended; -1 a download failed and
  // the list was dropped; -2 a split download could not resume; -3 a file failure.
  using Callback = void (*)(int32_t event, void* core, CBrimoEvent* download);

  static constexpr int kSlots = 4;
  static constexpr uint32_t kPassMs = 1000;
  static constexpr int kRefreshPasses = 60;

  CBrimoEvent();
  ~CBrimoEvent();
  CBrimoEvent(const CBrimoEvent&) = delete;
  CBrimoEvent& operator=(const CBrimoEvent&) = delete;

  // Keeps the callback and the event folder (a configured path; a backslash is added).
  // 0 ("invalid_callback_function") for an empty folder or no callback.
  int Init(void* core, const char* eventFolder, Callback callback);
  // The time between two passes of the management thread (tests shorten it).
  void SetPassInterval(uint32_t ms) { m_passMs = ms; }
  // Drops the current list, fetches a new one and starts its management thread. 1 for
  // every answer of status 200, also one that does not parse (nothing is loaded then).
  int RequestEventList(const char* eventListUrl, uint32_t gameKind);
  // Stops every thread and drops both lists. The period is kept.
  void Reset();
  // The entries whose notice is due, effective and ineffective apart; each is listed
  // once. Empty without a list. True.
  bool GetNoticeLists(std::vector<EventNoticeItem>* effective, std::vector<EventNoticeItem>* ineffective);
  // Marks complete entries effective or ineffective by the calendar clock.
  void UpdateEffectiveStates();
  // Client start: the folder cleanup runs again with the next list.
  void AllowCleanup() { m_cleanupStarted = 0; }
  // The service stops: the threads stop at their next look (Reset then joins them) and
  // no list is loaded any more.
  void RequestStop();
  // The code of the last failure (the one the callback's -1 reports).
  uint32_t LastError() const;
  // The outcome of the last list request or download.
  AccessResult LastAccess() const;

  // Copies of the lists, for tests and traces; none without a list.
  std::optional<std::vector<EventEntry>> EventList() const;
  std::optional<std::vector<FileListEntry>> FileLists() const;

  // One download, into the entry's own path (file and result in the entry). A
  // download that `stop` ends fails and leaves no file of its own.
  static int DownloadFile(EventEntry* entry, AccessResult* access, const StopCheck& stop = {});
  static int DownloadSplitFile(EventEntry* entry, AccessResult* access, const StopCheck& stop = {});

 private:
  struct DownloadSlot {
    EventEntry entry;
    int32_t index = -1;  // in the event list, or of the file list for a piece
    int32_t piece = 0;
    uint64_t generation = 0;  // of the lists the indexes belong to
    std::thread thread;
    std::atomic<bool> finished{false};
    CBrimoEvent* owner = nullptr;
  };

  // the list
  int LoadList(std::string_view text);
  void FreeLists();
  // the management thread and the slots
  void ManagementThread();
  void RestoreStates();
  void ReapDownloadSlots();
  DownloadSlot* FindFreeSlot();
  enum class Pick { kFilled, kNothing, kInProgress, kNoList };
  Pick PickNextEntry(DownloadSlot* slot);
  void StartDownload(DownloadSlot* slot);
  static void DownloadThreadProc(DownloadSlot* slot);
  int DownloadEntry(DownloadSlot* slot);
  void StoreSlotResult(DownloadSlot* slot);
  void ReadDownloadedFileList(const DownloadSlot& slot);
  void JoinFileLists();
  void Notify(int32_t event);
  // Tells the threads to stop and wakes the management thread.
  void Stop();
  // Reset; the count of resets it made, taken under the same lock.
  uint64_t ResetForTicket();
  // True once a reset or the service's stop has begun: every transfer ends at its
  // next look. A list dropped by a failed download only stops the management thread;
  // downloads under way finish.
  bool Aborted() const { return m_abort != 0; }
  StopCheck AbortCheck() const {
    return [this] { return Aborted(); };
  }
  // What both lists hold now, as EventListBytes counts it (under m_listLock).
  size_t ListsBytes() const;
  void KeepAccess(const AccessResult& access);
  // the cleanup
  void CleanupThread();
  bool StopRequested() const { return m_stop != 0; }

  mutable std::mutex m_accessLock;  // guards m_access
  AccessResult m_access;
  std::atomic<uint32_t> m_failureCode{0};  // of the last request or download that failed

  mutable std::mutex m_listLock;  // guards the lists, their entries and m_generation
  std::optional<std::vector<EventEntry>> m_events;
  std::optional<std::vector<FileListEntry>> m_fileLists;
  uint64_t m_generation = 0;  // raised whenever the lists are dropped or replaced

  std::mutex m_slotLock;  // guards the slots
  DownloadSlot m_slots[kSlots];

  // Held by a list request from start to end: a second caller waits for the first
  // to have started its thread (or given up), then resets it as any caller would.
  std::mutex m_requestLock;
  std::mutex m_controlLock;           // held by Reset and while a loaded list starts its thread
  std::atomic<uint64_t> m_resets{0};  // resets so far (raised under m_controlLock)
  std::thread m_management;
  std::thread m_cleanup;
  Callback m_callback = nullptr;
  void* m_user = nullptr;
  std::atomic<int32_t> m_period{0};
  std::string m_folder;  // ends with a backslash
  std::atomic<int32_t> m_stop{0};
  std::atomic<int32_t> m_abort{0};
  std::atomic<int32_t> m_closed{0};
  std::mutex m_waitLock;  // with m_wake: a stop reaches the management thread's wait at once
  std::condition_variable m_wake;
  std::atomic<int32_t> m_cleanupStarted{0};
  std::atomic<uint32_t> m_passMs{kPassMs};
};
