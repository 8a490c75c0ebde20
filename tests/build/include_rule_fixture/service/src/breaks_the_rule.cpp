// The service including the network-service client (for the check's own test).
#include "netclient/client/brimo_api.h"
