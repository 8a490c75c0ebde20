// Flushing an interface's ARP entries over rtnetlink, standing for FlushIpNetTable: a
// dump of the IPv4 neighbour table, then one delete per entry of that interface that
// the kernel learned (entries the operator made permanent, and those of interfaces
// without ARP, are left). Deleting needs CAP_NET_ADMIN.
//
// Any thread. Private to platform/net: callers go through NetTables::FlushArpTable.
#pragma once

#include <cstdint>
#include <string>

namespace plat::net {

// True when every learned entry of interface `index` is gone; false with a reason
// otherwise (entries that vanished meanwhile do not count as failures).
bool FlushNeighbours(uint32_t index, std::string* error);

}  // namespace plat::net
