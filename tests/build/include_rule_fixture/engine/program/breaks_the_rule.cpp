// The program's composition including a tool of the tests (for the check's own test).
#include "tools/jvs_sim/sim_client.h"
