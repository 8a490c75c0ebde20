// A stand-in for a test binary that dies: it starts a helper of each kind the tests
// start (a program through ChildProcess, the board simulator through JvsSimProcess),
// prints their process ids and waits to be killed.
//
//   dying_parent <jvs_sim binary> <folder for the simulator's port>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/child_process.h"
#include "tools/jvs_sim/sim_client.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  testsupport::ChildProcess sleeper;
  if (!sleeper.Start({"/bin/sleep", "600"})) return 3;
  JvsSimProcess sim;
  std::string error;
  if (!sim.Start(argv[1], argv[2], {}, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 4;
  }
  std::printf("helpers %d %d\n", static_cast<int>(sleeper.Pid()), sim.Pid());
  std::fflush(stdout);
  for (;;) ::pause();
}
