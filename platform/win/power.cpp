// Restart by the configured command (see power.h).
#include "platform/win/power.h"

#include "platform/win/process.h"

namespace plat::power {

bool RestartMachine(std::string_view commandLine, std::string* error) {
  const std::vector<std::string> argv = process::SplitCommandLine(commandLine);
  // A command line of only spaces also splits into no words.
  if (argv.empty()) {
    *error = "no restart command is configured";
    return false;
  }
  const process::CommandResult result = process::RunCommand(argv, kRestartCommandLimitMs);
  // Must come before the exit code test: exitCode is still -1 here, and result.error holds the
  // reason.
  if (!result.started || !result.finished) {
    *error = result.error;
    return false;
  }
  // A command ended by a signal also fails here, as 128 plus its number: SIGTERM gives 143.
  if (result.exitCode != 0) {
    *error = "the restart command ended with exit code " + std::to_string(result.exitCode);
    return false;
  }
  return true;
}

}  // namespace plat::power
