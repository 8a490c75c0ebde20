// The shared-memory mailbox against the mailbox peer running as a separate process,
// and against blocks that another user (played by the test) made before the service.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/shm/shm.h"
#include "service/src/brimo_service.h"
#include "service/src/mem_mapped.h"
#include "tests/support/child_process.h"
#include "tests/service/service_fixture.h"
#include "tests/support/wait_bound.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

// Bounds on waits for the peer process and the watch thread: ten times what they take
// on a loaded machine, so that only a fault runs into them.
constexpr int kBoundMs = 10000;

// Waits, looking every few milliseconds, until `done` holds or the bound passes.
template <typename Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds bound = std::chrono::milliseconds(kBoundMs)) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class MailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteServiceRegistry(1);
    ASSERT_EQ(LoadRegistryConfig(), 1);
  }

  void StartPeer(ChildProcess& peer) {
    ASSERT_TRUE(peer.Start({MAILBOX_PEER_BIN}, {}));
    ASSERT_TRUE(peer.WaitForLine("ready", kBoundMs));
  }
  // Sends a command and waits for the peer's answer to it.
  void Command(ChildProcess& peer, const std::string& command, const std::string& answer) {
    ASSERT_TRUE(peer.WriteLine(command));
    ASSERT_TRUE(peer.WaitForLine(answer, kBoundMs)) << command << "\n" << peer.Output();
  }

  // The block as another attached process sees it, read under the mailbox mutex.
  MailboxBlock ReadBlock() {
    plat::shm::NamedMutex mutex;
    plat::shm::SharedMemory mapping;
    EXPECT_EQ(mutex.Open(std::string(kMailboxName) + kMailboxMutexSuffix), 0);
    std::lock_guard lock(mutex);
    bool first = false;
    EXPECT_EQ(mapping.Open(std::string(kMailboxName) + kMailboxMapSuffix, sizeof(MailboxBlock), first), 0);
    EXPECT_FALSE(first);
    MailboxBlock block = *static_cast<MailboxBlock*>(mapping.Data());
    mapping.Close();
    return block;
  }

  std::string MessageLine(int32_t game, int32_t stop, int32_t error, int32_t store, uint32_t code) {
    return "message sender=" + std::to_string(::getpid()) + " size=48 words=" + std::to_string(game) + "," +
           std::to_string(stop) + "," + std::to_string(error) + "," + std::to_string(store) + "," +
           std::to_string(static_cast<int32_t>(code));
  }

  testsupport::TempRoot m_root;
};

TEST_F(MailboxTest, AloneTheServicePostsNothingAndDoesNotWait) {
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  core.PublishGameState(1);
  EXPECT_EQ(core.GameRunning(), 1);
  MailboxBlock block = ReadBlock();
  EXPECT_EQ(block.attachCount, 1);
  EXPECT_EQ(block.messagePresent, 0);
  // Had it waited for a taker, it would have given up after its bound and said so.
  EXPECT_EQ(testsupport::ReadSystemLog(m_root.path()).find("was not taken"), std::string::npos);
}

TEST_F(MailboxTest, TheServicesOwnMessageWaitsForThePeerWithTheStoreNumber) {
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  ChildProcess peer;
  StartPeer(peer);
  Command(peer, "take off", "take off");
  Command(peer, "store 77", "stored 77");

  core.PublishGameState(1);
  uint64_t passes = core.Mailbox().WatchPasses();
  ASSERT_TRUE(WaitUntil([&] { return core.Mailbox().WatchPasses() >= passes + 3; }));
  MailboxBlock block = ReadBlock();
  EXPECT_EQ(block.attachCount, 2);
  EXPECT_EQ(block.messagePresent, 1) << "the service's own watch thread took its message";
  EXPECT_EQ(block.sender, ::getpid());
  EXPECT_FALSE(core.IsQuit());

  Command(peer, "take on", MessageLine(1, 0, 0, 77, 0));
  core.PostIncomeError(kIncomeErrorStatus500);
  ASSERT_TRUE(peer.WaitForLine(MessageLine(0, 1, 1, 77, kIncomeErrorStatus500), kBoundMs)) << peer.Output();
  EXPECT_EQ(core.GameRunning(), 1) << "an income error does not change the game state";
}

TEST_F(MailboxTest, APeerThatNeverTakesMessagesDoesNotHangTheService) {
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  ChildProcess peer;
  StartPeer(peer);
  Command(peer, "take off", "take off");
  core.PublishGameState(1);  // placed; it now waits in the block

  auto start = std::chrono::steady_clock::now();
  core.PostIncomeError(kIncomeErrorOther);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kMailboxPostLimitMs));
  EXPECT_LT(waited, std::chrono::milliseconds(kMailboxPostLimitMs * 10));
  EXPECT_NE(testsupport::ReadSystemLog(m_root.path()).find("error: mailbox message was not taken by the peer."),
            std::string::npos);
}

TEST_F(MailboxTest, ThePeersStopRequestEndsTheCommandLoop) {
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  testsupport::BoundedThread commandThread([&] { core.CommandLoop(); });
  ChildProcess peer;
  StartPeer(peer);
  Command(peer, "stop", "posted");
  Command(peer, "wait-taken 2000", "taken");
  EXPECT_TRUE(WaitUntil([&] { return core.IsQuit(); }));
  commandThread.Join(kBoundMs, "the command loop after the quit");  // the quit flag is all it needs
  core.Stop();
  std::string log = testsupport::ReadSystemLog(m_root.path());
  EXPECT_NE(log.find("program is started."), std::string::npos);
  EXPECT_NE(log.find("program is ended."), std::string::npos);
}

struct Taken {
  std::atomic<int> count{0};
  std::atomic<int32_t> size{-1};
};
void RecordMessage(const uint8_t*, int32_t size, int32_t, void* user) {
  auto* taken = static_cast<Taken*>(user);
  taken->size = size;
  taken->count += 1;
}

TEST_F(MailboxTest, TheSizeOfAPeersMessageIsBoundedToTheDataArea) {
  const struct {
    const char* post;
    int32_t size;
  } cases[] = {{"post 100000 0 1", 240}, {"post -4 0 1", 0}, {"post 48 0 0", 48}};
  Taken taken;
  CMemMapped mailbox;
  ASSERT_NE(mailbox.Open(&RecordMessage, &taken), 0);
  ChildProcess peer;
  StartPeer(peer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.post);
    int before = taken.count;
    Command(peer, c.post, "posted");
    Command(peer, "wait-taken 2000", "taken");
    ASSERT_TRUE(WaitUntil([&] { return taken.count > before; }));
    EXPECT_EQ(taken.size, c.size);
  }
  mailbox.Close();
  EXPECT_EQ(mailbox.Post(reinterpret_cast<const uint8_t*>("closed")), 1) << "posts after close do nothing";
}

TEST_F(MailboxTest, AHolderThatDiesOrQuitsReleasesTheMutex) {
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "quits");
    ChildProcess peer;
    StartPeer(peer);
    Command(peer, "lock", "locked");
    if (killed) {
      peer.Signal(SIGKILL);
    } else {
      Command(peer, "dump", "held: only quit ends it");
      ASSERT_TRUE(peer.WriteLine("quit"));
    }
    std::optional<int> exitCode = peer.Wait(kBoundMs);
    ASSERT_TRUE(exitCode.has_value()) << "the peer did not end";
    EXPECT_EQ(*exitCode, killed ? 128 + SIGKILL : 0);

    auto copied = std::async(std::launch::async, [&] {
      uint8_t data[kMailboxDataSize];
      return core.Mailbox().CopyData(data);
    });
    ASSERT_EQ(copied.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
        << "the mutex stayed taken by a process that has gone";
    EXPECT_TRUE(copied.get());
  }
}

TEST_F(MailboxTest, OnlyAMessageThatHoldsItsStopWordStopsTheService) {
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  ChildProcess peer;
  StartPeer(peer);
  const struct {
    const char* post;
    bool stops;
  } cases[] = {
      {"post 4 0 1", false},  // word 1 lies beyond the message
      {"post 7 0 1", false},
      {"post 48 0 0", false},
      {"post 8 0 1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.post);
    Command(peer, c.post, "posted");
    // The callback has run by the time the message is taken.
    Command(peer, "wait-taken " + std::to_string(kBoundMs), "taken");
    EXPECT_EQ(core.IsQuit(), c.stops);
  }
}

// A block that someone else made under the mailbox's name before the service started:
// created, sized, given a stop request and held open (with the holder's shared lock)
// by the test, as another process of another user would.
class ForeignBlock {
 public:
  ForeignBlock(uid_t owner, mode_t mode, off_t size) {
    m_name = plat::shm::ObjectName(std::string(kMailboxName) + kMailboxMapSuffix);
    m_fd = ::shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (m_fd < 0) return;
    m_made = ::fchmod(m_fd, mode) == 0 && ::ftruncate(m_fd, size) == 0 && ::flock(m_fd, LOCK_SH) == 0 &&
             ::fchown(m_fd, owner, static_cast<gid_t>(-1)) == 0;
    if (m_made && size >= static_cast<off_t>(sizeof(MailboxBlock))) {
      // A waiting message from another process that asks the service to stop.
      MailboxBlock block{};
      block.attachCount = 1;
      block.messagePresent = 1;
      block.sender = 1;
      block.dataSize = kMailboxMessageSize;
      const int32_t stop = 1;
      std::memcpy(block.data + kMailboxStop * 4, &stop, sizeof stop);
      m_made = ::pwrite(m_fd, &block, sizeof block, 0) == static_cast<ssize_t>(sizeof block);
    }
  }
  ~ForeignBlock() {
    if (m_fd < 0) return;
    ::close(m_fd);
    ::shm_unlink(m_name.c_str());
  }
  bool Made() const { return m_made; }
  // What the owner of a block can always do: cut it off under whoever mapped it.
  void Truncate() { ASSERT_EQ(::ftruncate(m_fd, 0), 0); }

 private:
  std::string m_name;
  int m_fd = -1;
  bool m_made = false;
};

std::string ReadEvents(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(MailboxTest, ABlockThatIsNotTheServicesOwnIsRefusedAndTheServiceRunsOn) {
  const uid_t me = ::geteuid();
  const uid_t stranger = 65534;
  const size_t kSize = sizeof(MailboxBlock);
  const struct {
    const char* name;
    uid_t owner;
    mode_t mode;
    off_t size;
    const char* reason;
  } cases[] = {
      {"another user's block with a stop request", stranger, 0600, kSize, "owned by uid 65534"},
      {"another user's truncated block open to all", stranger, 0666, 0, "owned by uid 65534"},
      {"a block open to all with a stop request", me, 0666, kSize, "other users may open it (mode 0666)"},
      {"a truncated block of a holder", me, 0600, 0, "its size is 0 bytes, not 256"},
      {"an oversized block with a stop request", me, 0600, 4096, "its size is 4096 bytes, not 256"},
  };
  const std::filesystem::path events = m_root.path() / "events.txt";
  testsupport::ScopedEnv eventLog("QUILLON_EVENT_LOG", events.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != me && me != 0) {
      std::printf("skipped (needs root to make a block of another user): %s\n", c.name);
      continue;
    }
    std::filesystem::remove(events);
    ForeignBlock block(c.owner, c.mode, c.size);
    ASSERT_TRUE(block.Made());

    CBrimoService core;
    ASSERT_EQ(core.Init(), 1) << "the service starts without the mailbox";
    testsupport::BoundedThread commandThread([&] { core.CommandLoop(); });
    const std::string logged = ReadEvents(events);
    EXPECT_NE(logged.find("mailbox refused: /dev/shm"), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;

    // Five watch periods for a stop request to act, then the block cut off under us:
    // a mapped block would now fault on the next access.
    EXPECT_FALSE(WaitUntil([&] { return core.IsQuit(); }, 500ms)) << "stopped by a block it should refuse";
    block.Truncate();
    core.PublishGameState(1);
    EXPECT_FALSE(WaitUntil([&] { return core.IsQuit(); }, 300ms));
    core.Stop();
    commandThread.Join(kBoundMs, "the command loop after the stop");
  }
}

TEST_F(MailboxTest, WithLogLevelZeroTheCoreWritesNoLogFile) {
  testsupport::WriteServiceRegistry(0);
  ASSERT_EQ(LoadRegistryConfig(), 1);
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  EXPECT_EQ(GetServiceConfig().ConditionTime, 600u);
  EXPECT_EQ(GetServiceConfig().EventNextTime, 1800u) << "a zero period takes its default";
  testsupport::BoundedThread commandThread([&] { core.CommandLoop(); });
  core.Stop();
  commandThread.Join(kBoundMs, "the command loop after the stop");
  EXPECT_TRUE(std::filesystem::is_directory(m_root.path() / "D" / "log"));
  EXPECT_TRUE(std::filesystem::is_empty(m_root.path() / "D" / "log"));
}

}  // namespace
