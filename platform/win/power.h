// Restarting the machine, standing for the forced ExitWindowsEx with the shutdown
// privilege. Here it is the operator's configured command (for example
// "/usr/sbin/shutdown -r now"), run as a configured command of process.h: split at
// spaces, no shell, waited for with a bound. Tests configure a harmless recorder.
//
// Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::power {

// How long the restart command may take before it is killed.
inline constexpr uint32_t kRestartCommandLimitMs = 10000;

// Runs the restart command. True when it started and ended with exit code 0 in time;
// false with a reason for the log otherwise (an empty command runs nothing).
bool RestartMachine(std::string_view commandLine, std::string* error);

}  // namespace plat::power
