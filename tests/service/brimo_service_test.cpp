// The service core's command loop: commands wait in the command ring while the service
// is paused, are taken once it continues, and a stop while paused ends the loop.
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netclient/pipe/pipe_codes.h"
#include "netclient/pipe/pipe_message.h"
#include "service/src/brimo_service.h"
#include "tests/service/service_fixture.h"

namespace {

using namespace std::chrono_literals;

// Ten times what the loop needs on a loaded machine: only a fault runs into it.
constexpr auto kBound = 10s;

template <typename Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(CommandLoopTest, PauseHoldsCommandsInTheRingAndAStopWhilePausedEndsTheLoop) {
  testsupport::TempRoot root;
  testsupport::WriteServiceRegistry();
  ASSERT_EQ(LoadRegistryConfig(), 1);
  CBrimoService core;
  ASSERT_EQ(core.Init(), 1);
  auto loop = std::async(std::launch::async, [&] { return core.CommandLoop(); });
  const std::vector<uint8_t> command = BuildPipeMessage(LCOMMAND_ECHO_REQUEST, {});

  // Running: a command is taken at once.
  ASSERT_EQ(core.PushCommand(command.data(), static_cast<uint32_t>(command.size())), 1);
  EXPECT_TRUE(WaitUntil([&] { return core.WaitingCommands() == 0; }, kBound));

  // Paused: the command waits for as long as the pause lasts ...
  core.SetPaused(true);
  ASSERT_EQ(core.PushCommand(command.data(), static_cast<uint32_t>(command.size())), 1);
  EXPECT_FALSE(WaitUntil([&] { return core.WaitingCommands() == 0; }, 300ms)) << "taken while paused";
  // ... and is taken once the service continues.
  core.SetPaused(false);
  EXPECT_TRUE(WaitUntil([&] { return core.WaitingCommands() == 0; }, kBound));

  // A stop while paused ends the loop without taking what waits.
  core.SetPaused(true);
  ASSERT_EQ(core.PushCommand(command.data(), static_cast<uint32_t>(command.size())), 1);
  core.Stop();
  const bool ended = loop.wait_for(kBound) == std::future_status::ready;
  EXPECT_TRUE(ended) << "a stop while paused did not end the loop";
  EXPECT_EQ(core.WaitingCommands(), 1u);
  if (!ended) core.SetPaused(false);  // let the loop go, so the test itself can end
}

}  // namespace
