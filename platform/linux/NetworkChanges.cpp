#include "platform/linux/NetworkChanges.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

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

// The kernel's route and address notifications, IPv4 and IPv6. Link events are left out: they
// come often on a wireless link (signal strength, scans) without changing anything the program
// reads, and a link that goes down takes its addresses and routes with it, which is announced.
class KernelChanges : public NetworkChanges {
 public:
  KernelChanges(int socket, std::function<void()> settled)
      : socket_(socket), settle_(std::move(settled)) {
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
    address.nl_groups =
        RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

 private:
  static gboolean Readable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<KernelChanges*>(data);
    try {
      // Every message in these groups is a change; what changed is read afresh by whoever is
      // told. So the messages are only counted, and all that are waiting are taken, so that the
      // next wake is for a new message. A full queue (ENOBUFS) lost some: a change all the same.
      std::array<char, 16384> buffer{};
      bool any = false;
      for (;;) {
        ssize_t n = recv(self->socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0 || (n < 0 && errno == ENOBUFS)) {
          any = true;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      if (any) self->settle_.Message();
    } catch (...) {
      // Nothing may unwind into GLib.
    }
    return G_SOURCE_CONTINUE;
  }

  int socket_;
  Settle settle_;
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
