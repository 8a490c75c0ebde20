// The network-service client including the game's side of the network client (for the check's own test).
#include "netclient/net_links.h"
