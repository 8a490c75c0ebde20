// The cabinet including the network client, which rests on it (for the check's own test).
#include "netclient/live_task.h"
