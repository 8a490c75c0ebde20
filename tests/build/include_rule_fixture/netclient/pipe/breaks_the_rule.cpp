// The pipe, which the service builds too, including the client above it (for the check's own test).
#include "netclient/client/brimo_client.h"
