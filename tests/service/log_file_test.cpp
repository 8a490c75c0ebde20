// The daily log channels: entry layout, file naming, the day roll-over, writers on
// several threads and channels, and the files' mode.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/src/log_file.h"
#include "tests/service/service_fixture.h"

namespace {

// Drives CLogFile with clocks the tests control and compares the files it leaves under a temporary
// root. Each test sets the clock, then calls Init with a prefix written as a Windows path, then
// writes; the clock's date picks the file and its time makes the stamp. Most tests set one global
// time by hand, while the test of a shared channel uses a counter that moves on with each reading.
// Failed writes are followed through a second file, the event log.
plat::LocalTime g_FakeNow;
// Reads a plain global without a lock, so a test may change g_FakeNow only while no writer thread
// runs.
plat::LocalTime FakeClock() { return g_FakeNow; }

plat::LocalTime At(int year, int month, int day, int hour, int minute, int second) {
  plat::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps the CR LF pairs and zero bytes as written. A missing file reads as empty
  // text, which lets the event log be counted before anything was reported.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_FakeNow = At(2011, 7, 19, 10, 20, 30);
    // The folder has to exist even where nothing is logged, since the bad-prefix test checks that
    // it stays empty.
    std::filesystem::create_directories(LogDir());
  }
  std::filesystem::path LogDir() const { return m_root.path() / "D" / "log"; }
  // A channel on the fake clock; the clock is set before Init so the stored date is its.
  void Open(CLogFile& log, const char* prefix = "D:\\log\\system") {
    log.SetClock(&FakeClock);
    ASSERT_EQ(log.Init(prefix), 1);
  }

  testsupport::TempRoot m_root;
};

TEST_F(LogFileTest, WritesEachKindOfEntryInOrder) {
  CLogFile log;
  Open(log);
  log.WriteSeparator();
  log.Write(1, "program is %s.", "started");
  // Only the file's own name is logged, whether the path uses backslashes or slashes. A first
  // argument of 1 puts a stamp line ahead of the entry; 0 leaves it out.
  log.WriteWithSource(1, "C:\\work\\src\\ServiceMain.cpp", 42, "error: code: 0x%08X", 0x1234u);
  log.WriteWithSource(0, "service/src/brimo_service.cpp", 7, "plain");
  log.Write(0, "no stamp");
  log.WriteBlankLine();
  const char bytes[] = {'a', '\0', 'b'};
  log.Dump(bytes, sizeof(bytes));
  // A null pointer writes nothing, not even a line end, whatever size is given.
  log.Dump(nullptr, 5);

  // The expected text is built as std::string with an explicit size for the dumped bytes, because
  // a C string would stop at their zero.
  EXPECT_EQ(ReadFile(LogDir() / "system20110719.log"),
            std::string("//**************************************\r\n"
                        "2011/07/19 10:20:30\r\nprogram is started.\r\n"
                        "2011/07/19 10:20:30\r\nfile: ServiceMain.cpp    line: 42\r\n"
                        "error: code: 0x00001234\r\n"
                        "file: brimo_service.cpp    line: 7\r\nplain\r\n"
                        "no stamp\r\n"
                        "\r\n") +
                std::string(bytes, sizeof(bytes)) + "\r\n");
}

TEST_F(LogFileTest, FilesAreNotReadableOrWritableByOthers) {
  CLogFile log;
  Open(log);
  log.Write(0, "x");
  struct stat info {};
  ASSERT_EQ(::stat((LogDir() / "system20110719.log").c_str(), &info), 0);
  // The mask removes the file type, which st_mode also holds. The match is exact: the group may
  // read but not write.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(LogFileTest, AWriteAfterMidnightStartsTheNewDaysFile) {
  CLogFile log;
  g_FakeNow = At(2011, 7, 19, 23, 59, 59);
  Open(log);
  log.Write(1, "last of the day");
  // The channel is not opened again, so the change of date alone has to send the next entry to a
  // new file.
  g_FakeNow = At(2011, 7, 20, 0, 0, 0);
  log.Write(1, "first of the day");

  EXPECT_EQ(ReadFile(LogDir() / "system20110719.log"), "2011/07/19 23:59:59\r\nlast of the day\r\n");
  EXPECT_EQ(ReadFile(LogDir() / "system20110720.log"), "2011/07/20 00:00:00\r\nfirst of the day\r\n");
}

TEST_F(LogFileTest, TwoChannelsOnTwoThreadsKeepEveryEntry) {
  // Two access channels of requests running at once name the same day's file.
  constexpr int kEntries = 400;
  CLogFile first, second;
  Open(first, "D:\\log\\access");
  // Two objects on one file: a lock held inside one channel would not keep the other out, so whole
  // entries have to hold across objects.
  Open(second, "D:\\log\\access");
  auto writer = [](CLogFile& log, char tag) {
    for (int i = 0; i < kEntries; ++i) log.Write(0, "%c%04d-%s", tag, i, std::string(64, tag).c_str());
  };
  std::thread a(writer, std::ref(first), 'a');
  std::thread b(writer, std::ref(second), 'b');
  a.join();
  b.join();

  std::istringstream lines(ReadFile(LogDir() / "access20110719.log"));
  int seen[2] = {0, 0};
  for (std::string line; std::getline(lines, line);) {
    // Tag, four digits, dash and 64 filler characters make 70; the CR is the 71st, as getline
    // removes only the LF.
    ASSERT_EQ(line.size(), 71u) << "an entry was cut or interleaved: " << line;
    ASSERT_TRUE(line[0] == 'a' || line[0] == 'b');
    int index = line[0] - 'a';
    // The two writers may mix in any order, but the numbers of each have to run 0, 1, 2 without a
    // gap.
    EXPECT_EQ(std::stoi(line.substr(1, 4)), seen[index]) << "entries of one writer keep their order";
    ++seen[index];
  }
  EXPECT_EQ(seen[0], kEntries);
  EXPECT_EQ(seen[1], kEntries);
}

// A clock that moves on one second each time it is read, from 23:59:00 on the last
// day of 2011, so that writers on several threads cross midnight and a new year.
std::atomic<int> g_Tick{0};
plat::LocalTime TickingClock() {
  // The atomic step gives each reading its own second, so no two entries can carry the same stamp.
  const int t = g_Tick.fetch_add(1);
  // Tick 59 is 23:59:59 and tick 60 is midnight; tick 125 gives 00:01:05. The minutes stay below
  // 60 up to tick 3659, far more than 400 entries need.
  if (t < 60) return At(2011, 12, 31, 23, 59, t);
  const int after = t - 60;
  return At(2012, 1, 1, 0, after / 60, after % 60);
}

TEST_F(LogFileTest, ThreadsSharingAChannelWriteInTimeOrderIntoTheFileOfTheirDay) {
  // The system channel is one object written by every thread of the service.
  constexpr int kThreads = 4;
  constexpr int kEntries = 100;
  // Starts again at 23:59:00 even when the test is repeated in one process.
  g_Tick = 0;
  CLogFile log;
  log.SetClock(&TickingClock);
  ASSERT_EQ(log.Init("D:\\log\\system"), 1);
  std::vector<std::thread> writers;
  for (int w = 0; w < kThreads; ++w) {
    writers.emplace_back([&log, w] {
      for (int i = 0; i < kEntries; ++i) log.Write(1, "writer %d entry %d", w, i);
    });
  }
  for (std::thread& writer : writers) writer.join();

  int entries = 0;
  std::string previous;
  for (const char* day : {"20111231", "20120101"}) {
    std::istringstream lines(ReadFile(LogDir() / ("system" + std::string(day) + ".log")));
    // A stamped entry is two lines, so they are read in pairs, and the count runs on across both
    // files.
    for (std::string stamp, text; std::getline(lines, stamp) && std::getline(lines, text); ++entries) {
      ASSERT_EQ(stamp.size(), 20u) << stamp;  // "YYYY/MM/DD hh:mm:ss\r"
      EXPECT_EQ(stamp.substr(0, 4) + stamp.substr(5, 2) + stamp.substr(8, 2), day) << "in the wrong day's file";
      // The stamp has fixed widths with the largest unit first, so text order is time order. The
      // strict comparison holds only if reading the clock and writing the entry are one step: a
      // thread that took its time and then waited would land behind a later stamp.
      EXPECT_LT(previous, stamp) << "entries out of time order";
      previous = stamp;
    }
  }
  EXPECT_EQ(entries, kThreads * kEntries);
}

TEST_F(LogFileTest, AFailedWriteIsReportedOnceInTheEventLog) {
  const std::filesystem::path events = m_root.path() / "events.txt";
  testsupport::ScopedEnv eventLog("QUILLON_EVENT_LOG", events.string());
  const std::filesystem::path file = LogDir() / "system20110719.log";
  // The two cases fail at different points: /dev/full can be opened but refuses each write, while
  // a plain file in place of the folder already stops the open.
  const struct {
    const char* name;
    std::function<void()> breakIt;
    std::function<void()> mendIt;
    std::string report;
  } cases[] = {
      {"full disk",
       [&] {
         std::filesystem::remove(file);
         std::filesystem::create_symlink("/dev/full", file);
       },
       [&] { std::filesystem::remove(file); }, file.string() + ": No space left on device"},
      {"log folder is a file",
       [&] {
         std::filesystem::remove_all(LogDir());
         std::ofstream(LogDir()) << "not a folder";
       },
       [&] {
         std::filesystem::remove(LogDir());
         std::filesystem::create_directories(LogDir());
       },
       file.string() + ": Not a directory"},
  };
  auto reports = [&] {
    std::istringstream lines(ReadFile(events));
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);) found.push_back(line);
    return found;
  };
  // One channel serves both cases, so what it remembers about a reported failure carries over from
  // one to the next.
  CLogFile log;
  Open(log);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(events);
    c.breakIt();
    for (int i = 0; i < 3; ++i) log.Write(1, "lost %d", i);
    std::vector<std::string> found = reports();
    ASSERT_EQ(found.size(), 1u) << "reported once, not per entry";
    EXPECT_NE(found[0].find(c.report), std::string::npos) << found[0];

    // Once entries are written again, the next failure is news again.
    c.mendIt();
    log.Write(1, "kept");
    // Recovery itself is not reported, so the count stays at one.
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_NE(ReadFile(file).find("kept"), std::string::npos);
    c.breakIt();
    log.Write(1, "lost again");
    EXPECT_EQ(reports().size(), 2u);
    c.mendIt();
    // This good write also prepares the next case: without it the last failure would still count
    // as reported, and the next case's first loss would go unmentioned.
    log.Write(1, "kept");
  }
}

TEST_F(LogFileTest, ABadPrefixLeavesTheChannelSilent) {
  const std::string tooLong(261, 'x');
  // The cast gives the list a single element type; a bare nullptr beside the strings would not
  // compile.
  for (const char* prefix : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
    CLogFile log;
    log.SetClock(&FakeClock);
    EXPECT_EQ(log.Init(prefix), 0);
    // Writing after a failed Init has to be harmless, since callers may go on logging: no file
    // appears in the folder.
    log.Write(1, "lost");
    log.WriteSeparator();
  }
  EXPECT_TRUE(std::filesystem::is_empty(LogDir()));
}

TEST_F(LogFileTest, ChannelsTakeTheirPrefixFromTheConfiguredLogPath) {
  testsupport::WriteServiceRegistry();
  // The registry has to be written before it is loaded, and loaded before InitChannel looks up the
  // pipe channel's prefix.
  ASSERT_EQ(LoadRegistryConfig(), 1);
  CLogFile log;
  log.SetClock(&FakeClock);
  ASSERT_EQ(log.InitChannel(kPipeLogChannel), 1);
  log.Write(0, "READ");
  EXPECT_EQ(ReadFile(LogDir() / "pipe20110719.log"), "READ\r\n");
}

}  // namespace
