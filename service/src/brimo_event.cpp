// The event-data download (see brimo_event.h).
//
// Index:
//   life: construction, Init, Reset, the outcome record
//   the list request
//   the management thread and the slots
//   one download thread
//   effective states and notices
//   the cleanup
#include "service/src/brimo_event.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/win/paths.h"
#include "platform/win/time.h"
#include "service/src/http_request.h"
#include "service/src/ip_helper.h"
#include "service/src/log_file.h"
#include "service/src/service_config.h"
#include "service/src/service_util.h"

namespace fs = std::filesystem;

namespace {

bool Logging() { return GetServiceConfig().LogLevel != 0; }

constexpr int kCleanupMaxFiles = 255;
constexpr int kCleanupMinDays = 60;

// The day number the cleanup compares: months count 30 days and years 365.
int DayCount(const plat::LocalTime& time) { return time.year * 365 + time.month * 30 + time.day; }

// A file list's local file read into a file list entry, with the local paths of its
// assembled file and pieces and the state of each file already on disk. False when it
// does not parse or `stop` ended the checks.
bool ReadFileListFile(const EventEntry& listed, const std::string& folder, FileListEntry* out, const StopCheck& stop) {
  if (ParseFileList(out, listed) == 0) return false;
  BuildEventFilePath(&out->assembled, folder);
  CheckEventFile(&out->assembled, stop);
  for (EventEntry& piece : out->pieces) {
    if (stop()) return false;
    BuildEventFilePath(&piece, folder);
    CheckEventFile(&piece, stop);
    plat::SleepMs(1);
  }
  return !stop();
}

// Puts a file list into the first entry that has none yet.
void PlaceFileList(std::vector<FileListEntry>* lists, FileListEntry&& list) {
  for (FileListEntry& slot : *lists) {
    if (slot.assembled.url.empty()) {
      slot = std::move(list);
      return;
    }
  }
}

}  // namespace

size_t EventListBytes(const EventEntry& entry) {
  return sizeof(EventEntry) + entry.url.size() + entry.name.size() + entry.md5.size() + entry.path.size();
}

size_t EventListBytes(const FileListEntry& list) {
  size_t bytes = sizeof(FileListEntry) + list.file.size() + EventListBytes(list.assembled);
  for (const EventEntry& piece : list.pieces) bytes += EventListBytes(piece);
  return bytes;
}

namespace {

template <size_t N>
void CopyText(char (&out)[N], const std::string& text) {
  std::snprintf(out, N, "%s", text.c_str());
}

}  // namespace

// =================================================================================
// Life
// =================================================================================

CBrimoEvent::CBrimoEvent() {
  InitAccessResult(&m_access);
  for (DownloadSlot& slot : m_slots) slot.owner = this;
}

CBrimoEvent::~CBrimoEvent() {
  RequestStop();
  Reset();
}

int CBrimoEvent::Init(void* core, const char* eventFolder, Callback callback) {
  if (callback == nullptr || eventFolder == nullptr || eventFolder[0] == '\0') {
    AccessResult access;
    InitAccessResult(&access);
    SetAccessError(&access, kAccessParamOrAnswer, kErrorParam, "invalid_callback_function");
    KeepAccess(access);
    return 0;
  }
  m_callback = callback;
  m_user = core;
  m_folder = std::string(eventFolder).substr(0, kEventPathMax);
  AppendBackslash(&m_folder);
  return 1;
}

void CBrimoEvent::RequestStop() {
  m_closed = 1;
  m_abort = 1;
  Stop();
}

void CBrimoEvent::Stop() {
  {
    std::lock_guard lock(m_waitLock);
    m_stop = 1;
  }
  m_wake.notify_all();
}

void CBrimoEvent::Reset() { ResetForTicket(); }

uint64_t CBrimoEvent::ResetForTicket() {
  std::lock_guard control(m_controlLock);
  const uint64_t ticket = ++m_resets;
  m_abort = 1;
  Stop();
  // The management thread first: once it has gone, no download starts any more.
  if (m_management.joinable()) m_management.join();
  {
    std::lock_guard lock(m_slotLock);
    for (DownloadSlot& slot : m_slots) {
      if (slot.thread.joinable()) slot.thread.join();
      slot.entry = EventEntry{};
      slot.index = -1;
    }
  }
  FreeLists();
  return ticket;
}

void CBrimoEvent::FreeLists() {
  std::lock_guard lock(m_listLock);
  m_events.reset();
  m_fileLists.reset();
  ++m_generation;
}

void CBrimoEvent::KeepAccess(const AccessResult& access) {
  std::lock_guard lock(m_accessLock);
  m_access = access;
  if (access.errorCode != 0) m_failureCode = access.errorCode;
}

uint32_t CBrimoEvent::LastError() const { return m_failureCode; }

AccessResult CBrimoEvent::LastAccess() const {
  std::lock_guard lock(m_accessLock);
  return m_access;
}

std::optional<std::vector<EventEntry>> CBrimoEvent::EventList() const {
  std::lock_guard lock(m_listLock);
  return m_events;
}

std::optional<std::vector<FileListEntry>> CBrimoEvent::FileLists() const {
  std::lock_guard lock(m_listLock);
  return m_fileLists;
}

void CBrimoEvent::Notify(int32_t event) {
  if (m_callback != nullptr) m_callback(event, m_user, this);
}

// =================================================================================
// The list request
// =================================================================================

int CBrimoEvent::RequestEventList(const char* eventListUrl, uint32_t gameKind) {
  AccessResult access;
  InitAccessResult(&access);
  if (eventListUrl == nullptr) {
    SetAccessError(&access, kAccessParamOrAnswer, kErrorParam, "param_error");
    KeepAccess(access);
    return 0;
  }
  std::lock_guard request(m_requestLock);
  // The ticket comes from this very reset: any later one, from whatever thread,
  // cancels the list on its way and keeps it from being loaded.
  const uint64_t ticket = ResetForTicket();
  if (m_closed != 0) return 0;
  char mac[kAddressTextSize];
  if (GetAdapterMacAddress(mac) == 0) {
    SetAccessError(&access, kAccessParamOrAnswer, kErrorParam, "mac_addr_error");
    KeepAccess(access);
    return 0;
  }
  const std::string gid = std::to_string(gameKind);
  std::string body;
  HttpRequestPlan plan;
  plan.url = eventListUrl;
  plan.cancel = [this, ticket] { return m_resets != ticket || m_closed != 0; };
  plan.prepare = [&](CHttp& http) {
    http.SetMethod(CHttpBase::kGet);
    return http.AddQueryParam(gid.c_str(), "GID") && http.AddQueryParam(mac, "MAC") ? 1 : 0;
  };
  plan.parse = [&](const CHttp& http) {
    if (http.Answer() != nullptr) body.assign(http.Answer(), http.AnswerSize());
    return 1;
  };
  if (PerformHttpRequest(plan, &access) == 0) {
    KeepAccess(access);
    return 0;
  }
  std::lock_guard control(m_controlLock);
  // A reset while the list was on its way (an error report, the game leaving, the
  // service stopping) drops it as it would have dropped a loaded one.
  if (ticket != m_resets || m_closed != 0) return 1;
  if (LoadList(body) == 0) {
    SetAccessError(&access, kAccessParamOrAnswer, kErrorInvalidData, "invalid_data");
    access.done = 0;
    KeepAccess(access);
    return 1;
  }
  if (m_management.joinable()) {
    // Cannot happen while requests take turns and every reset joins the thread; a
    // running thread is never assigned over.
    FreeLists();
    return 1;
  }
  m_stop = 0;
  m_abort = 0;
  try {
    m_management = std::thread(&CBrimoEvent::ManagementThread, this);
  } catch (const std::system_error&) {
    FreeLists();
    SetAccessError(&access, kAccessParamOrAnswer, kErrorParam, "thread_error");
    access.done = 0;
    KeepAccess(access);
    return 0;
  }
  KeepAccess(access);
  return 1;
}

int CBrimoEvent::LoadList(std::string_view text) {
  std::vector<EventEntry> entries;
  int32_t period = m_period;
  if (ParseEventList(text, &entries, &period) == 0) return 0;
  size_t bytes = 0;
  for (const EventEntry& entry : entries) bytes += EventListBytes(entry);
  if (bytes > kMaxEventListsBytes) return 0;
  m_period = period;
  const size_t fileLists = static_cast<size_t>(
      std::count_if(entries.begin(), entries.end(), [](const EventEntry& e) { return e.kind == kEventFileList; }));
  std::lock_guard lock(m_listLock);
  m_events = std::move(entries);
  m_fileLists = std::vector<FileListEntry>(fileLists);
  ++m_generation;
  return 1;
}

// =================================================================================
// The management thread and the slots
// =================================================================================

void CBrimoEvent::ManagementThread() {
  RestoreStates();
  UpdateEffectiveStates();
  // A reset that came meanwhile wants this thread gone, not its news told.
  if (!StopRequested()) Notify(1);
  if (!m_cleanup.joinable() && m_cleanupStarted.exchange(1) == 0) {
    try {
      m_cleanup = std::thread(&CBrimoEvent::CleanupThread, this);
    } catch (const std::system_error&) {
      if (Logging()) GetSystemLog().Write(1, "error: event-data management thread initialization error.");
    }
  }
  int32_t period = m_period;  // this thread's copy: 0 once everything has ended
  int32_t passes = 0;
  int32_t refresh = 0;
  while (!StopRequested()) {
    if (period != 0 && passes >= period) {
      ReapDownloadSlots();
      passes = 0;
      if (DownloadSlot* slot = FindFreeSlot()) {
        const Pick pick = PickNextEntry(slot);
        if (pick == Pick::kNoList) break;
        if (pick == Pick::kFilled) {
          StartDownload(slot);
        } else if (pick == Pick::kNothing) {
          period = 0;
          ReapDownloadSlots();
          JoinFileLists();
          UpdateEffectiveStates();
          if (!StopRequested()) Notify(2);
        }
      }
    } else {
      ++passes;
    }
    if (refresh >= kRefreshPasses) {
      UpdateEffectiveStates();
      refresh = 0;
    } else {
      ++refresh;
    }
    std::unique_lock lock(m_waitLock);
    m_wake.wait_for(lock, std::chrono::milliseconds(m_passMs.load()), [this] { return StopRequested(); });
  }
  if (m_cleanup.joinable()) m_cleanup.join();
}

// Files already on disk are not fetched again: every entry whose file is there with
// its MD5 starts complete, and so does every file of a file list already there.
void CBrimoEvent::RestoreStates() {
  std::vector<EventEntry> events;
  uint64_t generation = 0;
  {
    std::lock_guard lock(m_listLock);
    if (!m_events) return;
    events = *m_events;
    generation = m_generation;
  }
  const StopCheck stop = [this] { return StopRequested(); };
  size_t bytes = 0;
  for (const EventEntry& entry : events) bytes += EventListBytes(entry);
  std::vector<FileListEntry> lists;
  for (EventEntry& entry : events) {
    if (stop()) return;
    BuildEventFilePath(&entry, m_folder);
    CheckEventFile(&entry, stop);
    FileListEntry list;
    if (entry.kind == kEventFileList && entry.result == kEventComplete &&
        ReadFileListFile(entry, m_folder, &list, stop)) {
      // Past the bound the file list is left out, as one that does not parse is.
      const size_t listBytes = EventListBytes(list);
      if (bytes + listBytes > kMaxEventListsBytes) continue;
      bytes += listBytes;
      lists.push_back(std::move(list));
    }
  }
  if (stop()) return;
  std::lock_guard lock(m_listLock);
  if (generation != m_generation || !m_events || !m_fileLists) return;
  *m_events = std::move(events);
  for (FileListEntry& list : lists) PlaceFileList(&*m_fileLists, std::move(list));
}

size_t CBrimoEvent::ListsBytes() const {
  size_t bytes = 0;
  if (m_events) {
    for (const EventEntry& entry : *m_events) bytes += EventListBytes(entry);
  }
  if (m_fileLists) {
    for (const FileListEntry& list : *m_fileLists) bytes += EventListBytes(list);
  }
  return bytes;
}

void CBrimoEvent::ReapDownloadSlots() {
  std::lock_guard lock(m_slotLock);
  for (DownloadSlot& slot : m_slots) {
    if (slot.thread.joinable()) {
      if (!slot.finished) continue;
      slot.thread.join();
    }
    slot.entry = EventEntry{};
    slot.index = -1;
  }
}

CBrimoEvent::DownloadSlot* CBrimoEvent::FindFreeSlot() {
  std::lock_guard lock(m_slotLock);
  for (DownloadSlot& slot : m_slots) {
    if (!slot.thread.joinable()) return &slot;
  }
  return nullptr;
}

CBrimoEvent::Pick CBrimoEvent::PickNextEntry(DownloadSlot* slot) {
  std::lock_guard lock(m_listLock);
  if (!m_events || m_events->empty()) return Pick::kNoList;
  bool inProgress = false;
  int32_t found = -1;
  for (size_t i = 0; i < m_events->size(); ++i) {
    const int32_t result = (*m_events)[i].result;
    if (result == kEventToFetch) found = static_cast<int32_t>(i);  // the last one wins
    if (result == kEventFetching) inProgress = true;
  }
  const auto fill = [&](const EventEntry& entry, int32_t index, int32_t piece) {
    slot->entry = entry;
    slot->index = index;
    slot->piece = piece;
    slot->generation = m_generation;
    return Pick::kFilled;
  };
  if (found >= 0) return fill((*m_events)[static_cast<size_t>(found)], found, 0);
  if (m_fileLists) {
    for (size_t i = 0; i < m_fileLists->size(); ++i) {
      const FileListEntry& list = (*m_fileLists)[i];
      if (list.assembled.result == kEventComplete) continue;
      if (list.pieces.empty()) break;
      for (size_t p = 0; p < list.pieces.size(); ++p) {
        if (list.pieces[p].result == kEventToFetch) {
          return fill(list.pieces[p], static_cast<int32_t>(i), static_cast<int32_t>(p));
        }
        if (list.pieces[p].result == kEventFetching) inProgress = true;
      }
    }
  }
  return inProgress ? Pick::kInProgress : Pick::kNothing;
}

void CBrimoEvent::StartDownload(DownloadSlot* slot) {
  slot->entry.result = kEventFetching;
  StoreSlotResult(slot);
  std::lock_guard lock(m_slotLock);
  // A reset that has begun starts nothing new, and a slot's running thread is never
  // assigned over: the choice and the start are made under this one lock.
  if (StopRequested() || slot->thread.joinable()) return;
  slot->finished = false;
  try {
    slot->thread = std::thread(&CBrimoEvent::DownloadThreadProc, slot);
  } catch (const std::system_error& e) {
    if (Logging()) {
      GetSystemLog().WriteWithSource(1, __FILE__, __LINE__, "error: _beginthreadex()    code: 0x%08X",
                                     static_cast<uint32_t>(e.code().value()));
    }
  }
}

// =================================================================================
// One download thread
// =================================================================================

void CBrimoEvent::DownloadThreadProc(DownloadSlot* slot) {
  slot->owner->DownloadEntry(slot);
  slot->finished = true;
}

int CBrimoEvent::DownloadEntry(DownloadSlot* slot) {
  EventEntry& entry = slot->entry;
  AccessResult access;
  InitAccessResult(&access);
  const StopCheck stop = AbortCheck();
  if (entry.kind == kEventSplit) {
    DownloadSplitFile(&entry, &access, stop);
  } else if (entry.kind != kEventAssembled) {
    DownloadFile(&entry, &access, stop);
  }
  // A download that a reset ended is no failure of the server's: nothing of it is
  // stored, kept or told, and the reset drops the lists.
  if (Aborted()) return entry.result;
  KeepAccess(access);
  StoreSlotResult(slot);
  if (entry.kind == kEventFileList) ReadDownloadedFileList(*slot);
  const int32_t result = entry.result;
  Notify(result == kEventFailed || result == kEventResumeFailed || result == kEventFileFailed ? result : 0);
  return result;
}

// Writes the slot's bytes and result into its entry. The lists may have gone (a failed
// download drops them) or been replaced since the slot was filled: then nothing is
// written. A failure of -1 drops both lists and ends the management thread.
void CBrimoEvent::StoreSlotResult(DownloadSlot* slot) {
  bool dropped = false;
  {
    std::lock_guard lock(m_listLock);
    if (slot->generation != m_generation || !m_events) return;
    const EventEntry& from = slot->entry;
    if (from.result == kEventFailed) {
      m_events.reset();
      m_fileLists.reset();
      ++m_generation;
      dropped = true;
    } else {
      EventEntry* to = nullptr;
      const size_t index = static_cast<size_t>(slot->index);
      if (from.kind == kEventPiece) {
        if (m_fileLists && index < m_fileLists->size() &&
            static_cast<size_t>(slot->piece) < (*m_fileLists)[index].pieces.size()) {
          to = &(*m_fileLists)[index].pieces[static_cast<size_t>(slot->piece)];
        }
      } else if (index < m_events->size()) {
        to = &(*m_events)[index];
      }
      if (to != nullptr) {
        to->bytes = from.bytes;
        to->result = from.result;
      }
    }
  }
  if (dropped) Stop();
}

void CBrimoEvent::ReadDownloadedFileList(const DownloadSlot& slot) {
  FileListEntry list;
  if (!ReadFileListFile(slot.entry, m_folder, &list, AbortCheck())) return;
  std::lock_guard lock(m_listLock);
  if (slot.generation != m_generation || !m_fileLists) return;
  // Past the bound the file list is left out, as one that does not parse is.
  if (ListsBytes() + EventListBytes(list) > kMaxEventListsBytes) return;
  PlaceFileList(&*m_fileLists, std::move(list));
}

// The joins copy files of any size: they run on copies of the file lists, outside the
// list lock, and only their outcome is stored.
void CBrimoEvent::JoinFileLists() {
  std::vector<FileListEntry> lists;
  uint64_t generation = 0;
  {
    std::lock_guard lock(m_listLock);
    if (!m_fileLists) return;
    lists = *m_fileLists;
    generation = m_generation;
  }
  const StopCheck stop = [this] { return StopRequested(); };
  for (FileListEntry& list : lists) {
    if (stop()) return;
    JoinFileListPieces(&list, stop);
  }
  if (stop()) return;
  std::lock_guard lock(m_listLock);
  if (generation != m_generation || !m_fileLists || m_fileLists->size() != lists.size()) return;
  for (size_t i = 0; i < lists.size(); ++i) {
    EventEntry& assembled = (*m_fileLists)[i].assembled;
    assembled.bytes = lists[i].assembled.bytes;
    assembled.result = lists[i].assembled.result;
  }
}

// =================================================================================
// Effective states and notices
// =================================================================================

void CBrimoEvent::UpdateEffectiveStates() {
  const int64_t now = plat::CalendarSeconds();
  const auto update = [now](EventEntry& entry) {
    if (entry.result != kEventComplete || entry.notify != 0) return;
    if (entry.effective != 0 && now >= entry.end) {
      entry.effective = 0;
      entry.notify = 1;
    } else if (entry.effective == 0 && entry.start <= now && now < entry.end) {
      entry.effective = 1;
      entry.notify = 1;
    }
  };
  std::lock_guard lock(m_listLock);
  if (m_events) {
    for (EventEntry& entry : *m_events) {
      if (entry.kind != kEventFileList) update(entry);
    }
  }
  if (m_fileLists) {
    for (FileListEntry& list : *m_fileLists) update(list.assembled);
  }
}

bool CBrimoEvent::GetNoticeLists(std::vector<EventNoticeItem>* effective, std::vector<EventNoticeItem>* ineffective) {
  effective->clear();
  ineffective->clear();
  const auto take = [&](EventEntry& entry) {
    if (entry.notify == 0) return;
    EventNoticeItem item;
    item.fileSize = entry.bytes;
    item.endTime = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(entry.end)));
    CopyText(item.path, entry.path);
    CopyText(item.name, entry.name);
    (entry.effective != 0 ? effective : ineffective)->push_back(item);
    entry.notify = 0;
  };
  std::lock_guard lock(m_listLock);
  if (!m_events || !m_fileLists) return true;
  for (EventEntry& entry : *m_events) take(entry);
  for (FileListEntry& list : *m_fileLists) take(list.assembled);
  return true;
}

// =================================================================================
// The cleanup
// =================================================================================

// Deletes files of the event folder that no list names and that were last written 60
// days ago or more (by local date), at most 255 a run.
void CBrimoEvent::CleanupThread() {
  if (m_folder.empty()) return;
  std::vector<std::string> known;
  {
    std::lock_guard lock(m_listLock);
    if (!m_events || m_events->empty()) return;
    for (const EventEntry& entry : *m_events) known.push_back(entry.path);
    if (m_fileLists) {
      for (const FileListEntry& list : *m_fileLists) known.push_back(list.assembled.path);
    }
  }
  const int today = DayCount(plat::ToLocalTime(plat::CalendarSeconds()));
  std::vector<fs::path> old;
  std::error_code error;
  for (fs::directory_iterator it(plat::MapWindowsPath(m_folder), error), end; !error && it != end; it.increment(error)) {
    if (StopRequested()) return;
    if (it->symlink_status(error).type() != fs::file_type::regular || error) continue;
    const std::string configured = m_folder + it->path().filename().string();
    if (std::find(known.begin(), known.end(), configured) != known.end()) continue;
    const fs::file_time_type written = it->last_write_time(error);
    if (error) continue;
    const int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
            .count();
    if (today - DayCount(plat::ToLocalTime(seconds)) < kCleanupMinDays) continue;
    old.push_back(it->path());
    if (static_cast<int>(old.size()) >= kCleanupMaxFiles) break;
  }
  for (const fs::path& file : old) {
    if (StopRequested()) break;
    fs::remove(file, error);
    plat::SleepMs(1);
  }
}
