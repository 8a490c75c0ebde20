// The event-data download in the test's process against the fake remote server, its
// management thread passing every few milliseconds: whole, split and pieced files,
// the order they are fetched in, resumes, failures that drop the list, hostile names,
// files already on disk, effective states on a scripted calendar, and the cleanup.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/paths.h"
#include "platform/win/time.h"
#include "service/src/brimo_event.h"
#include "service/src/md5.h"
#include "tests/service/fake_remote.h"
#include "tests/service/service_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_bound.h"

namespace {

namespace fs = std::filesystem;
using testsupport::SeenRequest;

// Ten times what a step takes on a loaded machine: only a fault runs into it.
constexpr int kBoundMs = 20000;

template <typename Condition>
bool WaitFor(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string Md5Of(const std::string& text) {
  char md[kMd5TextSize];
  MakeMd5Text(text.data(), text.size(), md);
  return md;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The flags of a split answer, as route body text: certified, then more.
std::string SplitFlags(int more) {
  return std::string("\\x01\\x00\\x00\\x00") + (more ? "\\x01" : "\\x00") + "\\x00\\x00\\x00";
}

// A calendar the test moves (seconds since 1970).
std::atomic<int64_t> g_Calendar{0};
int64_t ScriptedCalendar() { return g_Calendar; }

// Local noon of a date, as calendar seconds.
int64_t LocalNoon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

void SetWritten(const fs::path& file, int64_t seconds) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
  fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

class EventDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteServiceRegistry(0);
    ASSERT_EQ(LoadRegistryConfig(), 1);
    fs::create_directory(root_.path() / "remote");
    ASSERT_TRUE(remote_.Start(root_.path() / "remote", FAKE_REMOTE_BIN, MAKE_TEST_CA, {}));
    GetRemoteServerConfig().caFile = remote_.CaFile().string();
    folder_ = plat::MapWindowsPath("D:\\event");
    fs::create_directories(folder_);
    event_.SetPassInterval(5);
    ASSERT_EQ(event_.Init(this, "D:\\event", &EventDownloadTest::OnEvent), 1);
  }

  void TearDown() override {
    event_.Reset();
    plat::SetCalendarClock(nullptr);
  }

  static void OnEvent(int32_t code, void* user, CBrimoEvent*) {
    auto* self = static_cast<EventDownloadTest*>(user);
    std::lock_guard lock(self->eventsLock_);
    self->events_.push_back(code);
    self->eventsChanged_.notify_all();
  }
  // Waits for the callback's `code` (the `nth` one of it); false when it did not come.
  bool WaitForEvent(int32_t code, size_t nth = 1) {
    std::unique_lock lock(eventsLock_);
    return eventsChanged_.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] {
      return static_cast<size_t>(std::count(events_.begin(), events_.end(), code)) >= nth;
    });
  }
  std::vector<int32_t> Events() {
    std::lock_guard lock(eventsLock_);
    return events_;
  }

  std::string Url(const std::string& path) const { return remote_.HttpUrl(path); }
  // A file the server hands out at /files/<name>; its route.
  std::string Serve(const std::string& name, const std::string& content) const {
    std::ofstream(remote_.Dir() / name, std::ios::binary) << content;
    return "route GET /files/" + name + "\nbody_file " + name + "\nend\n";
  }
  // The event list: one line per entry "url,md5,name", in a window that is open now.
  static std::string ListRoute(const std::vector<std::string>& entries, int nexttime = 1) {
    std::string body = "count=" + std::to_string(entries.size()) + "\\nnexttime=" + std::to_string(nexttime) + "\\n";
    for (const std::string& entry : entries) body += entry + "\\n";
    return "route GET /server/data.php\nbody " + body + "\nend\n";
  }
  static std::string Entry(const std::string& url, const std::string& md5, const std::string& name, int64_t start = 0,
                           int64_t end = 4000000000) {
    return "x," + url + "," + std::to_string(start) + "," + std::to_string(end) + "," + md5 + "," + name;
  }
  int RequestList() { return event_.RequestEventList(Url("/server/data.php").c_str(), 7); }

  std::vector<std::string> Targets(const std::string& prefix) const {
    std::vector<std::string> targets;
    for (const SeenRequest& request : remote_.Requests()) {
      if (request.target.rfind(prefix, 0) == 0) targets.push_back(request.target);
    }
    return targets;
  }
  // Every file below the data root's D drive but the logs, relative to it.
  std::vector<std::string> FilesOnD() const {
    std::vector<std::string> files;
    const fs::path drive = plat::MapWindowsPath("D:\\");
    for (const auto& entry : fs::recursive_directory_iterator(drive)) {
      const std::string relative = fs::relative(entry.path(), drive).string();
      if (relative.rfind("log", 0) != 0) files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  testsupport::TempRoot root_;
  testsupport::ConfigScope scope_;
  testsupport::FakeRemote remote_;
  fs::path folder_;
  std::mutex eventsLock_;
  std::condition_variable eventsChanged_;
  std::vector<int32_t> events_;
  CBrimoEvent event_;  // last: its threads end before the rest goes
};

// =================================================================================
// Downloads
// =================================================================================

TEST_F(EventDownloadTest, WholeSplitAndPiecedFilesAreFetchedLastEntryFirstAndJoined) {
  const std::string whole = "a whole file";
  const std::string part1(3000, 'p');
  const std::string part2 = "and the rest";
  const std::string pieces[] = {"first piece,", "second piece,", "third piece"};
  const std::string joined = pieces[0] + pieces[1] + pieces[2];
  std::ofstream(remote_.Dir() / "part1", std::ios::binary) << part1;
  std::ofstream(remote_.Dir() / "part2", std::ios::binary) << part2;
  const std::string fileList = "data.bin," + Url("/files/data[01-03].bin") + "," + Md5Of(joined) + ",Joined\r\n" +
                               Md5Of(pieces[0]) + "\r\n" + Md5Of(pieces[1]) + "\r\n" + Md5Of(pieces[2]) + "\r\n";
  // No count in the split URL: parts of 1,310,720 bytes are asked for.
  remote_.SetRoutes(ListRoute({Entry(Url("/files/whole.bin"), Md5Of(whole), "Whole"),
                               Entry(Url("/dl.php?name=ev/big.bin"), Md5Of(part1 + part2), "Split"),
                               Entry(Url("/files/list.txt"), Md5Of(fileList), "filelist")}) +
                    Serve("whole.bin", whole) + Serve("list.txt", fileList) + Serve("data01.bin", pieces[0]) +
                    Serve("data02.bin", pieces[1]) + Serve("data03.bin", pieces[2]) +
                    "route GET /dl.php?name=ev%2fbig.bin&offset=0&count=1310720\nbody " + SplitFlags(1) +
                    "\nbody_file part1\nend\n" + "route GET /dl.php?name=ev%2fbig.bin&offset=3000&count=1310720\nbody " +
                    SplitFlags(0) + "\nbody_file part2\nend\n");

  // One download starts per pass, up to four at once: passes far apart keep the
  // starts apart at the server, whatever the machine's load.
  event_.SetPassInterval(50);
  ASSERT_EQ(RequestList(), 1);
  ASSERT_TRUE(WaitForEvent(1));
  ASSERT_TRUE(WaitForEvent(2)) << ::testing::PrintToString(Events());

  std::vector<std::string> order;
  for (const SeenRequest& request : remote_.Requests()) {
    if (request.target.rfind("/server/", 0) != 0) order.push_back(request.target);
  }
  const auto at = [&](const std::string& target) {
    return std::find(order.begin(), order.end(), target) - order.begin();
  };
  const std::string ask0 = "/dl.php?name=ev%2fbig.bin&offset=0&count=1310720";
  const std::string ask1 = "/dl.php?name=ev%2fbig.bin&offset=3000&count=1310720";
  // The last entry waiting goes first, then the one before it; a split file's part
  // waits for the one before; the pieces go in order once their list is read.
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{ask0, ask1, "/files/data01.bin", "/files/data02.bin", "/files/data03.bin",
                                              "/files/list.txt", "/files/whole.bin"}));
  ASSERT_EQ(order.size(), 7u);
  EXPECT_EQ(order[0], "/files/list.txt");
  EXPECT_EQ(order[1], ask0);
  EXPECT_LT(at(ask0), at(ask1));
  EXPECT_LT(at("/files/data01.bin"), at("/files/data02.bin"));
  EXPECT_LT(at("/files/data02.bin"), at("/files/data03.bin"));
  EXPECT_EQ(FileText(folder_ / "whole.bin"), whole);
  EXPECT_EQ(FileText(folder_ / "big.bin"), part1 + part2);
  EXPECT_EQ(FileText(folder_ / "data.bin"), joined);
  EXPECT_EQ(FilesOnD(),
            (std::vector<std::string>{"event", "event/big.bin", "event/data.bin", "event/list.txt", "event/whole.bin"}))
      << "the pieces go once joined, and no .tmp file stays";

  // Each complete file whose window is open is effective, the file list itself not.
  std::vector<EventNoticeItem> effective;
  std::vector<EventNoticeItem> ineffective;
  ASSERT_TRUE(event_.GetNoticeLists(&effective, &ineffective));
  std::vector<std::string> names;
  for (const EventNoticeItem& item : effective) names.push_back(std::string(item.name) + " " + item.path);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Joined D:\\event\\data.bin", "Split D:\\event\\big.bin",
                                             "Whole D:\\event\\whole.bin"}));
  EXPECT_TRUE(ineffective.empty());
  ASSERT_TRUE(event_.GetNoticeLists(&effective, &ineffective));
  EXPECT_TRUE(effective.empty()) << "each change is told once";
}

TEST_F(EventDownloadTest, FilesAlreadyOnDiskAreNotFetchedAgain) {
  const std::string whole = "kept from before";
  const std::string pieces[] = {"one", "two"};
  const std::string fileList = "d.bin," + Url("/files/d[1-2].bin") + "," + Md5Of(pieces[0] + pieces[1]) +
                               ",Joined\r\n" + Md5Of(pieces[0]) + "\r\n" + Md5Of(pieces[1]) + "\r\n";
  std::ofstream(folder_ / "whole.bin", std::ios::binary) << whole;
  std::ofstream(folder_ / "list.txt", std::ios::binary) << fileList;
  std::ofstream(folder_ / "d.bin", std::ios::binary) << pieces[0] + pieces[1];
  remote_.SetRoutes(ListRoute({Entry(Url("/files/whole.bin"), Md5Of(whole), "Whole"),
                               Entry(Url("/files/list.txt"), Md5Of(fileList), "filelist")}) +
                    Serve("whole.bin", "other") + Serve("list.txt", fileList) + Serve("d1.bin", pieces[0]) +
                    Serve("d2.bin", pieces[1]));
  ASSERT_EQ(RequestList(), 1);
  ASSERT_TRUE(WaitForEvent(2));
  EXPECT_TRUE(Targets("/files/").empty());
  EXPECT_EQ(FileText(folder_ / "whole.bin"), whole);
  std::vector<EventNoticeItem> effective;
  std::vector<EventNoticeItem> ineffective;
  event_.GetNoticeLists(&effective, &ineffective);
  EXPECT_EQ(effective.size(), 2u);
}

TEST_F(EventDownloadTest, ADownloadThatFailsDropsTheList) {
  const std::string content = "content";
  struct Row {
    const char* what;
    std::string routes;
    uint32_t code;
  };
  const Row rows[] = {
      {"an MD5 in upper case does not match",
       ListRoute({Entry(Url("/files/f.bin"), Upper(Md5Of(content)), "F")}) + Serve("f.bin", content), 0x20000003},
      {"status 404", ListRoute({Entry(Url("/files/missing.bin"), Md5Of(content), "F")}), 0x20000011},
      {"a split answer under 8 bytes",
       ListRoute({Entry(Url("/dl.php?name=a/f.bin&count=10"), Md5Of(content), "F")}) +
           "route GET /dl.php\nbody \\x01\\x00\\x00\\x00\\x00\\x00\\x00\nend\n",
       0x20000009},
      {"a part from a server that has not certified us",
       ListRoute({Entry(Url("/dl.php?name=a/f.bin&count=10"), Md5Of(content), "F")}) +
           "route GET /dl.php\nbody \\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00part\nend\n",
       0x20000003},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    remote_.SetRoutes(row.routes);
    ASSERT_EQ(RequestList(), 1);
    ASSERT_TRUE(WaitForEvent(-1, static_cast<size_t>(&row - rows) + 1));
    EXPECT_EQ(event_.LastError(), row.code);
    ASSERT_TRUE(WaitFor([&] { return !event_.EventList().has_value(); }));
    std::vector<EventNoticeItem> effective;
    std::vector<EventNoticeItem> ineffective;
    event_.GetNoticeLists(&effective, &ineffective);
    EXPECT_TRUE(effective.empty());
    EXPECT_EQ(FilesOnD(), std::vector<std::string>{"event"}) << "nothing of the failed file stays";
  }
}

TEST_F(EventDownloadTest, ADownloadEndingAfterTheListWasDroppedStoresNothing) {
  const std::string slow = "slow file";
  // The last entry goes first and takes its time; the other fails meanwhile and drops
  // the list under it.
  remote_.SetRoutes(ListRoute({Entry(Url("/files/bad.bin"), Upper(Md5Of("bad")), "Bad"),
                               Entry(Url("/files/slow.bin"), Md5Of(slow), "Slow")}) +
                    Serve("bad.bin", "bad") + "route GET /files/slow.bin\ndelay 500\nbody " + slow + "\nend\n");
  ASSERT_EQ(RequestList(), 1);
  ASSERT_TRUE(WaitForEvent(-1));
  ASSERT_TRUE(WaitForEvent(0)) << "the slow download ends after the failure";
  const std::vector<int32_t> events = Events();
  EXPECT_LT(std::find(events.begin(), events.end(), -1), std::find(events.begin(), events.end(), 0));
  EXPECT_FALSE(event_.EventList().has_value());
  EXPECT_FALSE(event_.FileLists().has_value());
}

TEST_F(EventDownloadTest, HostileNamesWriteNothingOutsideTheEventFolder) {
  const std::string good = "good";
  remote_.SetRoutes(
      ListRoute({Entry(Url("/files/.."), Md5Of("x"), "Up"), Entry(Url("/dl.php?name=a/b&x=/c"), Md5Of("x"), "Amp"),
                 Entry(Url("/files/c:x"), Md5Of("x"), "Colon"), Entry(Url("/files/"), Md5Of("x"), "Empty"),
                 Entry(Url("/files/good.bin"), Md5Of(good), "Good")}) +
      Serve("good.bin", good) + "route GET /files/..\nbody x\nend\nroute GET /dl.php\nbody x\nend\n");
  ASSERT_EQ(RequestList(), 1);
  ASSERT_TRUE(WaitForEvent(2));
  const std::optional<std::vector<EventEntry>> list = event_.EventList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ((*list)[i].result, kEventFileFailed) << (*list)[i].name;
  EXPECT_EQ((*list)[4].result, kEventComplete);
  EXPECT_EQ(FilesOnD(), (std::vector<std::string>{"event", "event/good.bin"}));
  EXPECT_EQ(Targets("/dl.php").size() + Targets("/files/..").size(), 0u) << "refused before anything is asked";
}

// =================================================================================
// Stopping: a reset ends whatever the server does
// =================================================================================

// A server that drags each answer out (1 KiB every 50 ms of a body it says is 10 MB)
// must not hold a reset: the error reports, client ends and the service's stop all
// wait for it. The reset ends within one look of the transfer at its stop flag, and
// leaves no file, no list and no report of its own.
TEST_F(EventDownloadTest, AResetEndsATransferTheServerDragsOutAndLeavesNothing) {
  const std::string trickle = "trickle 1024 50\nlength 10485760\n";
  struct Row {
    const char* what;
    std::string routes;
    std::string target;         // the request that is dragged out
    bool resetFromOtherThread;  // the list request itself is what is held
    const char* tmpFile;        // where the body goes while it comes, if anywhere
  };
  const Row rows[] = {
      {"a whole file",
       ListRoute({Entry(Url("/files/big.bin"), Md5Of("x"), "Big")}) + "route GET /files/big.bin\n" + trickle + "end\n",
       "/files/big.bin", false, "big.bin.tmp"},
      {"a split file's part",
       ListRoute({Entry(Url("/dl.php?name=ev/big.bin&count=100"), Md5Of("x"), "Big")}) + "route GET /dl.php\n" +
           trickle + "end\n",
       "/dl.php", false, nullptr},
      {"the event list", "route GET /server/data.php\nbody count=1\\n\n" + trickle + "end\n", "/server/data.php", true,
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    remote_.SetRoutes(row.routes);
    // The earlier rows asked for the list too: this row's request is the next one.
    const size_t asked = Targets(row.target).size();
    std::optional<testsupport::BoundedThread> requester;
    if (row.resetFromOtherThread) {
      requester.emplace([&] { RequestList(); });
    } else {
      ASSERT_EQ(RequestList(), 1);
    }
    ASSERT_TRUE(WaitFor([&] { return Targets(row.target).size() > asked; }));
    if (row.tmpFile != nullptr) {
      // Bytes are coming in: the transfer is in its body.
      std::error_code error;
      ASSERT_TRUE(WaitFor([&] { return fs::file_size(folder_ / row.tmpFile, error) > 0 && !error; }));
    }
    const auto start = std::chrono::steady_clock::now();
    event_.Reset();
    if (requester) requester->Join(kBoundMs, "the list request the reset ends");
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // One look every 100 ms at most: ten times that is a fault, not a loaded machine.
    EXPECT_LT(tookMs, 1000);
    EXPECT_FALSE(event_.EventList().has_value());
    EXPECT_FALSE(event_.FileLists().has_value());
    EXPECT_EQ(FilesOnD(), std::vector<std::string>{"event"}) << "no partial file stays";
    const std::vector<int32_t> events = Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), -1), 0) << "a reset is no download failure";
    remote_.SetRoutes("");
  }
}

// The service's stop ends a download under way as a reset does, and whatever the
// transfer would have come to, nothing of it is stored, kept as the last access or
// told to the game; the lists are still there for the reset that follows.
TEST_F(EventDownloadTest, TheServicesStopEndsADownloadWithNothingStoredOrReported) {
  const std::string content(40960, 'x');  // 2 s to come at 1 KiB every 50 ms
  struct Row {
    const char* what;
    std::string md5;
  };
  const Row rows[] = {
      {"a download that would have completed", Md5Of(content)},
      {"a download whose check would have failed", Md5Of("y")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    remote_.SetRoutes(ListRoute({Entry(Url("/files/big.bin"), row.md5, "Big")}) +
                      "route GET /files/big.bin\ntrickle 1024 50\nlength 40960\nend\n");
    // The service stops once: each row is a service of its own.
    CBrimoEvent event;
    event.SetPassInterval(5);
    ASSERT_EQ(event.Init(this, "D:\\event", &EventDownloadTest::OnEvent), 1);
    ASSERT_EQ(event.RequestEventList(Url("/server/data.php").c_str(), 7), 1);
    std::error_code error;
    ASSERT_TRUE(WaitFor([&] { return fs::file_size(folder_ / "big.bin.tmp", error) > 0 && !error; }))
        << "the download's first bytes";
    const std::vector<int32_t> told = Events();
    const AccessResult before = event.LastAccess();

    event.RequestStop();
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(folder_ / "big.bin.tmp"); })) << "the transfer's end";
    const std::optional<std::vector<EventEntry>> list = event.EventList();
    event.Reset();  // joins the download thread
    if (list && list->size() == 1) {
      EXPECT_NE((*list)[0].result, kEventComplete);
    } else {
      ADD_FAILURE() << "the list was dropped or changed: the download was taken for a failed one";
    }
    EXPECT_FALSE(fs::exists(folder_ / "big.bin")) << "nothing of the download is kept";
    EXPECT_EQ(Events(), told) << "a stop is no download failure, and nothing came";
    const AccessResult after = event.LastAccess();
    EXPECT_STREQ(after.page, before.page);
    EXPECT_EQ(after.errorCode, before.errorCode);
    EXPECT_EQ(after.done, before.done);
    remote_.SetRoutes("");
  }
}

// The timer thread and the command thread may both ask for the list; neither may
// find the other's management thread in its way.
TEST_F(EventDownloadTest, TwoListRequestsAtOnceTakeTurns) {
  const std::string content = "content";
  remote_.SetRoutes(ListRoute({Entry(Url("/files/f.bin"), Md5Of(content), "F")}) + Serve("f.bin", content));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    int results[2] = {0, 0};
    testsupport::BoundedThread first([&] { results[0] = RequestList(); });
    testsupport::BoundedThread second([&] { results[1] = RequestList(); });
    first.Join(kBoundMs, "the first list request");
    second.Join(kBoundMs, "the second list request");
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    ASSERT_TRUE(WaitFor([&] { return event_.EventList().has_value(); })) << "the later request's list stays loaded";
  }
  ASSERT_TRUE(WaitFor([&] { return fs::exists(folder_ / "f.bin"); }));
  EXPECT_EQ(FileText(folder_ / "f.bin"), content);
}

// Each file list may name 1,024 pieces of URLs near 1 KiB: nine of them would
// take over 10 MiB. The lists together stay within their bound, whether the file lists
// come from the server or were already on disk; those past it are left out, as a file
// list that does not parse is. (Piece names with ":" are refused before any request,
// so no piece is ever fetched here.)
TEST_F(EventDownloadTest, FileListsPastTheWholeBoundAreLeftOut) {
  constexpr int kLists = 9;
  const std::string pattern = Url("/p/" + std::string(880, 'a') + "/c:piece[0001-1024].bin");
  std::vector<std::string> texts;
  for (int i = 0; i < kLists; ++i)
    texts.push_back("data" + std::to_string(i) + "," + pattern + "," + Md5Of("x") + ",Joined\r\n");
  const auto listName = [](int i) { return "list" + std::to_string(i) + ".txt"; };
  struct Row {
    const char* what;
    bool onDisk;
  };
  for (const Row& row : {Row{"read after their download", false}, Row{"already on disk", true}}) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> entries;
    std::string routes;
    for (int i = 0; i < kLists; ++i) {
      entries.push_back(Entry(Url("/files/" + listName(i)), Md5Of(texts[i]), "filelist"));
      if (row.onDisk) {
        std::ofstream(folder_ / listName(i), std::ios::binary) << texts[i];
      } else {
        fs::remove(folder_ / listName(i));
        routes += Serve(listName(i), texts[i]);
      }
    }
    const std::vector<int32_t> before = Events();
    const size_t loaded = static_cast<size_t>(std::count(before.begin(), before.end(), 1));
    const size_t steps = static_cast<size_t>(std::count(before.begin(), before.end(), 0));
    // On disk, nothing is to be downloaded: the next pass is far away.
    remote_.SetRoutes(ListRoute(entries, row.onDisk ? 100000 : 1) + routes);
    ASSERT_EQ(RequestList(), 1);
    ASSERT_TRUE(WaitFor([&] {
      const std::optional<std::vector<EventEntry>> list = event_.EventList();
      return list &&
             std::all_of(list->begin(), list->end(), [](const EventEntry& e) { return e.result == kEventComplete; });
    }));
    // Each downloaded file list is read before its download step is told (0); those
    // on disk before the list is told loaded (1).
    ASSERT_TRUE(row.onDisk ? WaitForEvent(1, loaded + 1) : WaitForEvent(0, steps + kLists));
    const std::optional<std::vector<EventEntry>> events = event_.EventList();
    const std::optional<std::vector<FileListEntry>> lists = event_.FileLists();
    ASSERT_TRUE(events && lists);
    ASSERT_EQ(lists->size(), static_cast<size_t>(kLists));
    size_t bytes = 0;
    for (const EventEntry& entry : *events) bytes += EventListBytes(entry);
    size_t placed = 0;
    size_t largest = 0;
    for (const FileListEntry& list : *lists) {
      bytes += EventListBytes(list);
      if (list.pieces.empty()) continue;
      ++placed;
      EXPECT_EQ(list.pieces.size(), 1024u);
      largest = std::max(largest, EventListBytes(list));
    }
    EXPECT_LE(bytes, kMaxEventListsBytes);
    EXPECT_GE(placed, 1u);
    EXPECT_LT(placed, static_cast<size_t>(kLists)) << "the bound never came into play";
    EXPECT_GT(bytes + largest, kMaxEventListsBytes) << "a list was left out that had room";
    event_.Reset();
  }
}

// =================================================================================
// Split files: resume and bounds
// =================================================================================

TEST_F(EventDownloadTest, SplitPartsResumeFromTheTmpFileAndStayWithin2GiB) {
  const std::string done(5000, 'r');
  const std::string rest = "the rest";
  std::ofstream(remote_.Dir() / "rest", std::ios::binary) << rest;
  struct Row {
    const char* what;
    int64_t tmpSize;  // -1: none
    int32_t bytes;    // the entry's count before the call
    std::string route;
    int32_t result;
    const char* text;
  };
  const Row rows[] = {
      {"a .tmp of 5,000 bytes: asked from there", 5000, 0,
       "route GET /dl.php?name=ev%2fbig.bin&offset=5000&count=4096\nbody " + SplitFlags(0) + "\nbody_file rest\nend\n",
       kEventComplete, "---"},
      {"bytes counted but the .tmp gone", -1, 100, "", kEventResumeFailed, "resume_error"},
      {"a .tmp already at 2 GiB", int64_t{INT32_MAX} + 1, 0, "", kEventFileFailed, "save_event_parts_error"},
      {"a part that would pass 2 GiB", INT32_MAX - 4, 0,
       "route GET /dl.php\nbody " + SplitFlags(1) + "\nbody_file rest\nend\n", kEventFileFailed,
       "save_event_parts_error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path temporary = folder_ / "big.bin.tmp";
    fs::remove(temporary);
    fs::remove(folder_ / "big.bin");
    if (row.tmpSize >= 0) {
      std::ofstream(temporary, std::ios::binary) << (row.tmpSize == 5000 ? done : std::string());
      if (row.tmpSize != 5000) fs::resize_file(temporary, static_cast<uintmax_t>(row.tmpSize));  // sparse
    }
    remote_.SetRoutes(row.route);
    EventEntry entry;
    entry.kind = kEventSplit;
    entry.url = Url("/dl.php?name=ev/big.bin&count=4096");
    entry.md5 = Md5Of(done + rest);
    entry.bytes = row.bytes;
    ASSERT_EQ(BuildEventFilePath(&entry, "D:\\event\\"), 1);
    AccessResult access;
    InitAccessResult(&access);
    CBrimoEvent::DownloadSplitFile(&entry, &access);
    EXPECT_EQ(entry.result, row.result);
    EXPECT_STREQ(access.errorText, row.text);
    if (row.result == kEventComplete) {
      EXPECT_EQ(entry.bytes, 5008);
      EXPECT_EQ(FileText(folder_ / "big.bin"), done + rest);
      EXPECT_FALSE(fs::exists(temporary));
    }
  }
}

// =================================================================================
// Effective states and the cleanup
// =================================================================================

TEST_F(EventDownloadTest, AWindowOpeningAndClosingIsToldOnceEach) {
  plat::SetCalendarClock(&ScriptedCalendar);
  g_Calendar = 500;
  const std::string content = "windowed";
  remote_.SetRoutes(ListRoute({Entry(Url("/files/w.bin"), Md5Of(content), "Window", 1000, 2000)}) +
                    Serve("w.bin", content));
  ASSERT_EQ(RequestList(), 1);
  ASSERT_TRUE(WaitForEvent(2));
  std::vector<EventNoticeItem> effective;
  std::vector<EventNoticeItem> ineffective;
  const auto notices = [&] {
    event_.UpdateEffectiveStates();
    event_.GetNoticeLists(&effective, &ineffective);
    return std::make_pair(effective.size(), ineffective.size());
  };
  using Counts = std::pair<size_t, size_t>;
  EXPECT_EQ(notices(), Counts(0, 0)) << "complete, but its window has not begun";
  g_Calendar = 1000;
  EXPECT_EQ(notices(), Counts(1, 0));
  EXPECT_EQ(effective[0].fileSize, static_cast<int32_t>(content.size()));
  EXPECT_EQ(effective[0].endTime, 2000);
  g_Calendar = 1999;
  EXPECT_EQ(notices(), Counts(0, 0)) << "told once";
  g_Calendar = 2000;
  EXPECT_EQ(notices(), Counts(0, 1));
  EXPECT_STREQ(ineffective[0].name, "Window");
  g_Calendar = 3000;
  EXPECT_EQ(notices(), Counts(0, 0));
}

TEST_F(EventDownloadTest, TheCleanupDeletesUnlistedFilesOf60DaysAnd255ARun) {
  // Days count as year x 365 + month x 30 + day: 20 May is 60 such days after 20
  // March and 59 after 21 March.
  plat::SetCalendarClock(&ScriptedCalendar);
  g_Calendar = LocalNoon(2026, 5, 20);
  const std::string kept = "listed and old";
  std::ofstream(folder_ / "listed.bin", std::ios::binary) << kept;
  SetWritten(folder_ / "listed.bin", LocalNoon(2025, 1, 1));
  std::ofstream(folder_ / "day59.bin") << "x";
  SetWritten(folder_ / "day59.bin", LocalNoon(2026, 3, 21));
  std::ofstream(folder_ / "day60.bin") << "x";
  SetWritten(folder_ / "day60.bin", LocalNoon(2026, 3, 20));
  fs::create_directory(folder_ / "sub");
  SetWritten(folder_ / "sub", LocalNoon(2025, 1, 1));
  for (int i = 0; i < 300; ++i) {
    const fs::path file = folder_ / ("junk" + std::to_string(i));
    std::ofstream(file) << "x";
    SetWritten(file, LocalNoon(2025, 1, 1));
  }
  const auto oldLeft = [&] {
    size_t count = fs::exists(folder_ / "day60.bin") ? 1 : 0;
    for (int i = 0; i < 300; ++i) count += fs::exists(folder_ / ("junk" + std::to_string(i))) ? 1 : 0;
    return count;
  };
  remote_.SetRoutes(ListRoute({Entry(Url("/files/listed.bin"), Md5Of(kept), "Listed")}));

  // 301 old files: one run deletes 255 of them.
  ASSERT_EQ(RequestList(), 1);
  ASSERT_TRUE(WaitFor([&] { return oldLeft() == 46; })) << oldLeft();
  ASSERT_TRUE(WaitForEvent(2));
  event_.Reset();
  EXPECT_EQ(oldLeft(), 46u) << "at most 255 a run";
  EXPECT_TRUE(fs::exists(folder_ / "day59.bin"));
  EXPECT_EQ(FileText(folder_ / "listed.bin"), kept);
  EXPECT_TRUE(fs::is_directory(folder_ / "sub"));

  // The next list runs no cleanup until a client starts again.
  ASSERT_EQ(RequestList(), 1);
  ASSERT_TRUE(WaitForEvent(2, 2));
  EXPECT_EQ(oldLeft(), 46u);
  event_.AllowCleanup();
  ASSERT_EQ(RequestList(), 1);
  ASSERT_TRUE(WaitFor([&] { return oldLeft() == 0; })) << oldLeft();
  EXPECT_TRUE(fs::exists(folder_ / "day59.bin"));
  EXPECT_TRUE(fs::exists(folder_ / "listed.bin"));
}

}  // namespace
