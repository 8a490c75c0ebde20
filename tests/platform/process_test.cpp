// Configured commands (split at spaces, no shell, bounded) and the program file of a
// process.
#include "platform/win/process.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using plat::process::CommandResult;
using plat::process::RunCommand;
using plat::process::SplitCommandLine;

TEST(ProcessTest, CommandLinesSplitAtSpacesOnly) {
  EXPECT_EQ(SplitCommandLine("/sbin/shutdown -r now"), (std::vector<std::string>{"/sbin/shutdown", "-r", "now"}));
  EXPECT_EQ(SplitCommandLine("  a   b  "), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitCommandLine("a;b 'c d' $(e)"), (std::vector<std::string>{"a;b", "'c", "d'", "$(e)"}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
}

TEST(ProcessTest, CommandsRunWithoutAShellAndWithABound) {
  // Arguments arrive as they stand: a shell would have split "a;b" or expanded "$HOME".
  const CommandResult literal = RunCommand({"/usr/bin/test", "a;b$HOME", "=", "a;b$HOME"}, 10000);
  EXPECT_TRUE(literal.started && literal.finished);
  EXPECT_EQ(literal.exitCode, 0);
  EXPECT_EQ(RunCommand({"/bin/false"}, 10000).exitCode, 1);

  const auto start = std::chrono::steady_clock::now();
  const CommandResult slow = RunCommand({"/bin/sleep", "60"}, 200);
  EXPECT_TRUE(slow.started);
  EXPECT_FALSE(slow.finished);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "killed at its bound";

  const CommandResult missing = RunCommand({"/no/such/program"}, 1000);
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.error.empty());
  EXPECT_FALSE(RunCommand({}, 1000).started);
}

TEST(ProcessTest, AStopKillsTheRunningCommandAndEveryLaterOne) {
  plat::process::CommandStop stop;
  const auto start = std::chrono::steady_clock::now();
  auto running = std::async(std::launch::async, [&] { return RunCommand({"/bin/sleep", "60"}, 60000, &stop); });
  // The command is under way (or about to be): either way the stop ends it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop.Request();
  const CommandResult stopped = running.get();
  EXPECT_TRUE(stopped.started);
  EXPECT_FALSE(stopped.finished);
  EXPECT_NE(stopped.error.find("stopped"), std::string::npos) << stopped.error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "not killed at the stop";

  // Until Reset, a later command is killed as soon as it starts; after it, runs.
  EXPECT_FALSE(RunCommand({"/bin/sleep", "60"}, 60000, &stop).finished);
  stop.Reset();
  EXPECT_FALSE(stop.Requested());
  EXPECT_EQ(RunCommand({"/bin/true"}, 10000, &stop).exitCode, 0);
}

TEST(ProcessTest, TheProgramFileOfAProcess) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_TRUE(plat::process::RunsProgramFile(::getpid(), self));
  EXPECT_FALSE(plat::process::RunsProgramFile(::getpid(), "/etc/hostname"));
  EXPECT_FALSE(plat::process::RunsProgramFile(::getpid(), ""));
  EXPECT_FALSE(plat::process::RunsProgramFile(0, self));
}

}  // namespace
