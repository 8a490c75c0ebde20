// The shared-memory mailbox against the mailbox peer running as a separate process.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/shm/shm.h"
#include "service/src/brimo_service.h"
#include "service/src/mem_mapped.h"
#include "tests/service/child_process.h"
#include "tests/service/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

constexpr int kBoundMs = 3000;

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
    return "message sender=" + std::to_string(::getpid()) + " size=48 words=" + std::to_string(game) +
           "," + std::to_string(stop) + "," + std::to_string(error) + "," + std::to_string(store) +
           "," + std::to_string(static_cast<int32_t>(code));
  }

  testsupport::TempRoot m_root;
};

TEST_F(MailboxTest, AloneTheServicePostsNothingAndDoesNotWait) {
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  auto start = std::chrono::steady_clock::now();
  core.PublishGameState(1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(core.GameRunning(), 1);
  MailboxBlock block = ReadBlock();
  EXPECT_EQ(block.attachCount, 1);
  EXPECT_EQ(block.messagePresent, 0);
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
  EXPECT_LT(waited, std::chrono::milliseconds(kMailboxPostLimitMs + 2000));
  EXPECT_NE(testsupport::ReadSystemLog(m_root.path()).find("error: mailbox message was not taken by the peer."),
            std::string::npos);
}

TEST_F(MailboxTest, ThePeersStopRequestEndsTheCommandLoop) {
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  std::thread commandThread([&] { core.CommandLoop(); });
  ChildProcess peer;
  StartPeer(peer);
  Command(peer, "stop", "posted");
  Command(peer, "wait-taken 2000", "taken");
  EXPECT_TRUE(WaitUntil([&] { return core.IsQuit(); }));
  commandThread.join();  // ends on its own: the quit flag is all it needs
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

TEST_F(MailboxTest, AHolderThatDiesReleasesTheMutex) {
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  ChildProcess peer;
  StartPeer(peer);
  Command(peer, "lock", "locked");
  peer.Signal(SIGKILL);
  ASSERT_TRUE(peer.Wait(kBoundMs));

  auto copied = std::async(std::launch::async, [&] {
    uint8_t data[kMailboxDataSize];
    return core.Mailbox().CopyData(data);
  });
  ASSERT_EQ(copied.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
      << "the mutex stayed taken by a dead process";
  EXPECT_TRUE(copied.get());
}

TEST_F(MailboxTest, WithLogLevelZeroTheCoreWritesNoLogFile) {
  testsupport::WriteServiceRegistry(0);
  ASSERT_EQ(LoadRegistryConfig(), 1);
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  EXPECT_EQ(GetServiceConfig().ConditionTime, 600u);
  EXPECT_EQ(GetServiceConfig().EventNextTime, 1800u) << "a zero period takes its default";
  std::thread commandThread([&] { core.CommandLoop(); });
  core.Stop();
  commandThread.join();
  EXPECT_TRUE(std::filesystem::is_directory(m_root.path() / "D" / "log"));
  EXPECT_TRUE(std::filesystem::is_empty(m_root.path() / "D" / "log"));
}

}  // namespace
