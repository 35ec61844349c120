#include "platform/linux/RouteLink.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned kSequence = 1;

// A route request: the message, the route and room for its attributes.
struct Request {
  nlmsghdr header;
  rtmsg route;
  alignas(NLMSG_ALIGNTO) char attributes[64];
};

// Appends one attribute to the request.
void Add(Request& request, unsigned short type, const void* data, std::size_t size) {
  auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                              NLMSG_ALIGN(request.header.nlmsg_len));
  attribute->rta_type = type;
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  std::memcpy(RTA_DATA(attribute), data, size);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whether the link with that index is running. A link removed meanwhile is not; a link whose
// state cannot be read counts as running, leaving the decision to the route.
bool LinkRuns(int socket, int index) {
  ifreq request{};
  request.ifr_ifindex = index;
  if (ioctl(socket, SIOCGIFNAME, &request) != 0) return errno != ENODEV;
  if (ioctl(socket, SIOCGIFFLAGS, &request) != 0) return errno != ENODEV;
  return (request.ifr_flags & IFF_RUNNING) != 0;
}

// The kernel's answer to the route request: a route, or an error when it has none.
bool Judge(int socket, const nlmsghdr* message) {
  if (message->nlmsg_type == NLMSG_ERROR) {
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return true;
    int error = static_cast<const nlmsgerr*>(NLMSG_DATA(message))->error;
    // No route now (it went since the connect found one); any other refusal leaves it to the
    // route that was found.
    return !(error == -ENETUNREACH || error == -EHOSTUNREACH);
  }
  if (message->nlmsg_type != RTM_NEWROUTE) return true;
  if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return true;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
  if ((route->rtm_flags & RTNH_F_LINKDOWN) != 0) return false;
  auto length = static_cast<unsigned>(RTM_PAYLOAD(message));
  for (const auto* attribute = RTM_RTA(route); RTA_OK(attribute, length);
       attribute = RTA_NEXT(attribute, length)) {
    if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
      int index = 0;
      std::memcpy(&index, RTA_DATA(attribute), sizeof index);
      return LinkRuns(socket, index);
    }
  }
  return true;
}

}  // namespace

bool RouteLinkRuns(int family, const std::uint8_t* address, std::size_t size, std::uint8_t protocol,
                   std::uint16_t port) {
  Descriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (socket.get() < 0) return true;  // no netlink here, as in some sandboxes

  // The route a packet to the address would take now, as `ip route get` asks for it.
  Request request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = kSequence;
  request.route.rtm_family = static_cast<unsigned char>(family);
  request.route.rtm_dst_len = static_cast<unsigned char>(size * 8);
  Add(request, RTA_DST, address, size);
  Add(request, RTA_IP_PROTO, &protocol, sizeof protocol);
  std::uint16_t destinationPort = htons(port);
  Add(request, RTA_DPORT, &destinationPort, sizeof destinationPort);

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(socket.get(), &request, request.header.nlmsg_len, 0,
             reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return true;
  }

  // The kernel has answered by the time the request is sent: nothing here waits.
  alignas(nlmsghdr) char reply[8192];
  sockaddr_nl sender{};
  socklen_t senderSize = sizeof sender;
  ssize_t n = recvfrom(socket.get(), reply, sizeof reply, MSG_DONTWAIT | MSG_TRUNC,
                       reinterpret_cast<sockaddr*>(&sender), &senderSize);
  if (n <= 0 || static_cast<std::size_t>(n) > sizeof reply || sender.nl_pid != 0) return true;
  auto length = static_cast<unsigned>(n);
  for (const auto* message = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(message, length);
       message = NLMSG_NEXT(message, length)) {
    if (message->nlmsg_seq == kSequence) return Judge(socket.get(), message);
  }
  return true;
}
