// ARP flush over rtnetlink (see arp_flush.h).
#include "platform/net/arp_flush.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace plat::net {
namespace {

// The kernel answers at once; a bound keeps a wedged socket from holding the caller.
constexpr int kReceiveLimitSeconds = 2;

// Owns one routing netlink descriptor that is either bound with a receive limit or -1. The
// constructor cannot report failure itself, so callers check Ok() before Send or Receive; the dump
// and the deletes then share the one socket in turn.
class NetlinkSocket {
 public:
  NetlinkSocket() {
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_fd < 0) return;
    timeval limit{kReceiveLimitSeconds, 0};
    // The port id stays zero, which lets the kernel choose one that is unique to this socket.
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Both steps must succeed. If either fails, the descriptor is closed and set to -1, so Ok() is
    // false and the destructor does not close it again.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~NetlinkSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would hold the same descriptor, and the second destructor would close it again.
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;

  bool Ok() const { return m_fd >= 0; }

  bool Send(const void* message, size_t size) {
    // A zero port id addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (;;) {
      const ssize_t sent = ::sendto(m_fd, message, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
      if (sent == static_cast<ssize_t>(size)) return true;
      if (sent < 0 && errno == EINTR) continue;
      return false;
    }
  }

  // One datagram of answers; its length, or -1 (errno set).
  ssize_t Receive(std::vector<uint8_t>& buffer) {
    for (;;) {
      const ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), 0);
      // A signal restarts the wait with a fresh time limit. When the limit runs out, recv gives -1
      // with EAGAIN, which goes to the caller.
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

 private:
  int m_fd = -1;
};

struct Neighbour {
  in_addr address{};
  uint16_t state = 0;
};

// The fixed part takes 16 + 12 = 28 bytes, so `attributes` begins exactly where the first
// attribute belongs. A dump request leaves it unused; a delete puts one address there.
struct NeighbourRequest {
  nlmsghdr header;
  ndmsg neighbour;
  char attributes[64];
};

// The IPv4 neighbours of interface `index` that a flush removes. False with errno set
// when the dump fails.
bool DumpNeighbours(NetlinkSocket& socket, uint32_t index, std::vector<Neighbour>* out) {
  NeighbourRequest request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
  request.header.nlmsg_type = RTM_GETNEIGH;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.neighbour.ndm_family = AF_INET;
  if (!socket.Send(&request, request.header.nlmsg_len)) return false;
  std::vector<uint8_t> buffer(32768);
  // A dump may span several datagrams. Running out of messages in one only leads to the next
  // receive; success comes with NLMSG_DONE alone.
  for (;;) {
    const ssize_t got = socket.Receive(buffer);
    if (got < 0) return false;
    int left = static_cast<int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE) return true;
      if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        // The kernel sends errors negated: -1 becomes 1, EPERM.
        errno = -failure->error;
        return false;
      }
      // The length is checked before the ndmsg is read, since a shorter message would not hold all
      // its fields.
      if (header->nlmsg_type != RTM_NEWNEIGH || header->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) continue;
      const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(header));
      // The request names no interface, so entries of other interfaces are dropped here.
      if (entry->ndm_family != AF_INET || static_cast<uint32_t>(entry->ndm_ifindex) != index) continue;
      if ((entry->ndm_state & (NUD_NOARP | NUD_PERMANENT)) != 0) continue;
      // The bytes behind the fixed part: a message of 36 leaves 36 - 28 = 8, room for one IPv4
      // address attribute.
      int attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
      for (auto* attribute =
               reinterpret_cast<rtattr*>(reinterpret_cast<uint8_t*>(NLMSG_DATA(header)) + NLMSG_ALIGN(sizeof(ndmsg)));
           RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
        // The exact size check keeps the copy within the four address bytes. An entry without such
        // an attribute is not collected.
        if (attribute->rta_type == NDA_DST && RTA_PAYLOAD(attribute) == sizeof(in_addr)) {
          Neighbour neighbour;
          std::memcpy(&neighbour.address, RTA_DATA(attribute), sizeof(in_addr));
          neighbour.state = entry->ndm_state;
          out->push_back(neighbour);
        }
      }
    }
  }
}

// Deletes one neighbour; 0, or the errno the kernel answered with.
int DeleteNeighbour(NetlinkSocket& socket, uint32_t index, const Neighbour& neighbour, uint32_t sequence) {
  NeighbourRequest request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
  request.header.nlmsg_type = RTM_DELNEIGH;
  // NLM_F_ACK makes the kernel answer a successful delete too; without it the loop below would
  // wait until the receive limit.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
  request.header.nlmsg_seq = sequence;
  request.neighbour.ndm_family = AF_INET;
  request.neighbour.ndm_ifindex = static_cast<int>(index);
  request.neighbour.ndm_state = neighbour.state;
  auto* attribute =
      reinterpret_cast<rtattr*>(reinterpret_cast<uint8_t*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
  attribute->rta_type = NDA_DST;
  attribute->rta_len = RTA_LENGTH(sizeof(in_addr));
  std::memcpy(RTA_DATA(attribute), &neighbour.address, sizeof(in_addr));
  // The length grows only after the attribute is placed, because its position comes from the old
  // length: 28 + 8 = 36 bytes to send.
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
  if (!socket.Send(&request, request.header.nlmsg_len)) return errno;
  std::vector<uint8_t> buffer(4096);
  for (;;) {
    const ssize_t got = socket.Receive(buffer);
    if (got < 0) return errno;
    int left = static_cast<int>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      // An acknowledgement is also an NLMSG_ERROR, with error 0, so success returns 0 here.
      // Messages with another sequence number are passed over.
      if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_seq == sequence) {
        return -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
      }
    }
  }
}

}  // namespace

bool FlushNeighbours(uint32_t index, std::string* error) {
  NetlinkSocket socket;
  if (!socket.Ok()) {
    *error = std::string("netlink socket: ") + std::strerror(errno);
    return false;
  }
  // The whole list is read before the first delete, so dump answers and acknowledgements do not
  // mix on the shared socket.
  std::vector<Neighbour> neighbours;
  if (!DumpNeighbours(socket, index, &neighbours)) {
    *error = std::string("neighbour dump: ") + std::strerror(errno);
    return false;
  }
  // The dump used 1; each delete takes its own number to match its answer.
  uint32_t sequence = 2;
  for (const Neighbour& neighbour : neighbours) {
    // ENOENT means the entry went away after the dump, which is the wanted result. Any other
    // failure ends the flush, and entries already deleted stay deleted.
    const int failure = DeleteNeighbour(socket, index, neighbour, sequence++);
    if (failure != 0 && failure != ENOENT) {
      *error = std::string("neighbour delete: ") + std::strerror(failure);
      return false;
    }
  }
  return true;
}

}  // namespace plat::net
