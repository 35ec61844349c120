#include "platform/linux/NetworkChanges.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace {

// A burst is over once no message has come for this long. Shorter waits were seen to split one
// change into several bursts (the kernel sends an address, its prefix route and its local route
// one after the other), and so into several refreshes.
constexpr gint64 kQuietUs = 20 * 1000;
// A steady stream of messages still ends a burst this long after its first message.
constexpr gint64 kLongestUs = 100 * 1000;

// Gathers the messages of one burst and calls settled once it is over.
class Settle {
 public:
  explicit Settle(std::function<void()> settled) : settled_(std::move(settled)) {}
  ~Settle() {
    if (timer_ != 0) g_source_remove(timer_);
  }
  Settle(const Settle&) = delete;
  Settle& operator=(const Settle&) = delete;

  // One more message: the burst goes on, for at most kLongestUs from its first message.
  void Message() {
    gint64 now = g_get_monotonic_time();
    if (timer_ == 0) {
      first_ = now;
    } else {
      g_source_remove(timer_);
    }
    gint64 wait = std::max<gint64>(0, std::min(kQuietUs, first_ + kLongestUs - now));
    timer_ = g_timeout_add(static_cast<guint>((wait + 999) / 1000), Over, this);
  }

 private:
  static gboolean Over(gpointer data) {
    auto* self = static_cast<Settle*>(data);
    self->timer_ = 0;
    try {
      self->settled_();
    } catch (...) {
      // Nothing may unwind into GLib.
    }
    return G_SOURCE_REMOVE;
  }

  std::function<void()> settled_;
  guint timer_ = 0;
  gint64 first_ = 0;
};

// What of a link counts as a change: whether it is up and running. IFF_RUNNING is the kernel's
// "operational" state: carrier, and on a wireless link association and authentication as well
// (IFF_LOWER_UP, the carrier alone, comes before a Wi-Fi link can carry anything). A link taken
// down loses its IPv4 routes without a route message, so its own message is the only news of it.
constexpr unsigned kLinkState = IFF_UP | IFF_RUNNING;

// The up/running state of every link, by interface index.
std::map<int, unsigned> LinkStates() {
  std::map<int, unsigned> states;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return states;
  for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_PACKET) continue;
    int index = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr)->sll_ifindex;
    states[index] = item->ifa_flags & kLinkState;
  }
  freeifaddrs(list);
  return states;
}

// The kernel's route and address notifications, IPv4 and IPv6, and its link notifications where
// a link's up/running state changed. Other link messages come often on a wireless link (signal
// strength, scans) without changing anything the program reads.
class KernelChanges : public NetworkChanges {
 public:
  KernelChanges(int socket, std::function<void()> settled)
      : socket_(socket), settle_(std::move(settled)), buffer_(kBufferSize) {
    // Read once the socket listens: a link that changes meanwhile shows in its messages.
    links_ = LinkStates();
    source_ = g_unix_fd_add(socket_, G_IO_IN, Readable, this);
  }
  ~KernelChanges() override {
    g_source_remove(source_);
    close(socket_);
  }
  KernelChanges(const KernelChanges&) = delete;
  KernelChanges& operator=(const KernelChanges&) = delete;

  // A socket that receives the notifications; -1 when none can be opened (no netlink, as in some
  // sandboxes).
  static int Open() {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                        RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

 private:
  // Larger than any one notification the kernel sends; a message cut short counts as a change.
  static constexpr size_t kBufferSize = 64 * 1024;

  static gboolean Readable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<KernelChanges*>(data);
    try {
      // All messages that are waiting are taken, so that the next wake is for a new one. What
      // changed is read afresh by whoever is told; here it is only decided whether anything did.
      bool any = false;
      bool lost = false;
      for (;;) {
        sockaddr_nl sender{};
        iovec part{self->buffer_.data(), self->buffer_.size()};
        msghdr header{};
        header.msg_name = &sender;
        header.msg_namelen = sizeof sender;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        ssize_t n = recvmsg(self->socket_, &header, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOBUFS) {
          // The queue was full and messages were lost: a change all the same, and the links'
          // states must be read anew.
          lost = true;
          continue;
        }
        if (n <= 0) break;
        if (sender.nl_pid != 0) continue;  // only the kernel speaks for the network
        if ((header.msg_flags & MSG_TRUNC) != 0) {
          lost = true;
          continue;
        }
        any = self->Take(static_cast<size_t>(n)) || any;
      }
      if (lost) self->links_ = LinkStates();
      if (any || lost) self->settle_.Message();
    } catch (...) {
      // Nothing may unwind into GLib.
    }
    return G_SOURCE_CONTINUE;
  }

  // The n bytes of one datagram in the buffer; true when they tell of a change.
  bool Take(size_t n) {
    bool changed = false;
    auto length = static_cast<unsigned>(n);
    for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer_.data());
         NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
      switch (message->nlmsg_type) {
        case RTM_NEWADDR:
        case RTM_DELADDR:
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
          changed = true;
          break;
        case RTM_NEWLINK:
        case RTM_DELLINK:
          changed = Link(message) || changed;
          break;
        default:
          break;
      }
    }
    return changed;
  }

  // A link message: true when it changes the link's up/running state from what was seen last.
  // A link seen for the first time counts when it is up and running already; a link removed
  // counts when it was.
  bool Link(const nlmsghdr* message) {
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    unsigned state = message->nlmsg_type == RTM_DELLINK ? 0 : link->ifi_flags & kLinkState;
    auto known = links_.find(link->ifi_index);
    unsigned before = known == links_.end() ? 0 : known->second;
    if (message->nlmsg_type == RTM_DELLINK) {
      if (known != links_.end()) links_.erase(known);
    } else {
      links_[link->ifi_index] = state;
    }
    return state != before;
  }

  int socket_;
  Settle settle_;
  std::vector<char> buffer_;
  std::map<int, unsigned> links_;  // the up/running state last seen of each link
  guint source_ = 0;
};

// GIO's monitor, where the kernel's notifications cannot be had. It misses a default route that
// is replaced by another one (the same prefix stays), until it reads all routes again.
class MonitorChanges : public NetworkChanges {
 public:
  MonitorChanges(GNetworkMonitor* monitor, std::function<void()> settled)
      : monitor_(G_NETWORK_MONITOR(g_object_ref(monitor))), settle_(std::move(settled)) {
    signal_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(Changed), this);
  }
  ~MonitorChanges() override {
    g_signal_handler_disconnect(monitor_, signal_);
    g_object_unref(monitor_);
  }
  MonitorChanges(const MonitorChanges&) = delete;
  MonitorChanges& operator=(const MonitorChanges&) = delete;

 private:
  static void Changed(GNetworkMonitor*, gboolean, gpointer data) {
    try {
      static_cast<MonitorChanges*>(data)->settle_.Message();
    } catch (...) {
      // Nothing may unwind into GLib.
    }
  }

  GNetworkMonitor* monitor_;
  Settle settle_;
  gulong signal_ = 0;
};

}  // namespace

std::unique_ptr<NetworkChanges> ListenForNetworkChanges(std::function<void()> settled) {
  int socket = KernelChanges::Open();
  if (socket >= 0) return std::make_unique<KernelChanges>(socket, std::move(settled));
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  if (monitor == nullptr) return nullptr;
  return std::make_unique<MonitorChanges>(monitor, std::move(settled));
}
