#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>

#include "platform/NetworkPort.h"
#include "platform/ReachabilityPort.h"
#include "platform/linux/Factories.h"

namespace {

constexpr int kReachable = 2;
// The port is only a stand-in: asking whether a host can be reached sends nothing to it.
constexpr guint16 kProbePort = 80;
// The monitor reports one change of routes or addresses as a burst of signals a few
// milliseconds apart; one answer per burst is what the program wants.
constexpr guint kSettleMs = 150;

// What a refresh of the program reads of the network besides reachability. The monitor also
// signals when nothing changed (it re-reads every route a second or two after each change, and
// announces that again; IPv6 link routes come and go); such a signal leaves these facts as they
// were and is not passed on, as every change passed on may cost the program a web lookup.
std::string NetworkFacts(NetworkPort& network, int flags) {
  std::string facts = std::to_string(flags) + " " + network.LocalAddress();
  for (const auto& item : network.Interfaces()) {
    facts += " " + item.name + (item.up ? "+" : "-") + item.ipv4;
  }
  return facts;
}

// One watched host. Lives in the port's table; the asynchronous questions in flight hold only a
// weak reference, so an answer that comes back after Unwatch finds nothing to tell.
struct HostWatch : std::enable_shared_from_this<HostWatch> {
  GNetworkMonitor* monitor = nullptr;  // the process's monitor, owned by GIO
  std::shared_ptr<NetworkPort> network;
  GSocketConnectable* host = nullptr;
  std::function<void(int)> changed;
  int flags = 0;
  gulong signal = 0;
  guint settle = 0;
  GCancellable* asking = nullptr;  // the question in flight, if any
  bool answered = false;
  std::string reported;  // the network facts when changed was last called

  ~HostWatch() {
    if (signal != 0) g_signal_handler_disconnect(monitor, signal);
    if (settle != 0) g_source_remove(settle);
    if (asking != nullptr) {
      g_cancellable_cancel(asking);
      g_object_unref(asking);
    }
    if (host != nullptr) g_object_unref(host);
  }
};

// What a question in flight needs when its answer comes back.
struct Question {
  std::weak_ptr<HostWatch> watch;
  GCancellable* cancellable;
};

void Take(GObject* source, GAsyncResult* result, std::unique_ptr<Question> question) {
  GError* error = nullptr;
  gboolean reachable =
      g_network_monitor_can_reach_finish(G_NETWORK_MONITOR(source), result, &error);
  bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error != nullptr) g_error_free(error);
  auto watch = question->watch.lock();
  // A later question replaced this one, or the watch has ended.
  bool current = watch && watch->asking == question->cancellable;
  g_object_unref(question->cancellable);
  if (cancelled || !current) return;
  g_object_unref(watch->asking);
  watch->asking = nullptr;
  watch->flags = reachable ? kReachable : 0;
  std::string facts = NetworkFacts(*watch->network, watch->flags);
  if (watch->answered && facts == watch->reported) return;
  watch->answered = true;
  watch->reported = std::move(facts);
  watch->changed(watch->flags);
}

void Answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  try {
    Take(source, result, std::move(question));
  } catch (...) {
    // The receiver delivers its own events safely; nothing may unwind into GIO.
  }
}

// Asks the monitor whether the host can be reached now; a question still in flight is dropped,
// as its answer would be older.
void Ask(const std::shared_ptr<HostWatch>& watch) {
  if (watch->asking != nullptr) {
    g_cancellable_cancel(watch->asking);
    g_object_unref(watch->asking);
  }
  watch->asking = g_cancellable_new();
  auto* question = new Question{watch, G_CANCELLABLE(g_object_ref(watch->asking))};
  g_network_monitor_can_reach_async(watch->monitor, watch->host, watch->asking, Answered, question);
}

class GioReachability : public ReachabilityPort {
 public:
  GioReachability() : network_(MakeLinuxNetwork()) {}

  unsigned long Watch(const std::string& host, std::function<void(int flags)> changed) override {
    if (host.empty()) return 0;
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    if (monitor == nullptr) return 0;

    auto watch = std::make_shared<HostWatch>();
    watch->monitor = monitor;
    watch->network = network_;
    watch->host = g_network_address_new(host.c_str(), kProbePort);
    watch->changed = std::move(changed);
    // The table keeps the watch alive; the signal and the settle timer see it through a plain
    // pointer, as the watch disconnects both before it goes.
    watch->signal =
        g_signal_connect(monitor, "network-changed", G_CALLBACK(NetworkChanged), watch.get());
    unsigned long id = ++lastId_;
    watches_[id] = watch;
    // The first answer tells the receiver where things stand at once.
    Ask(watch);
    return id;
  }

  int Flags(unsigned long id) override {
    auto found = watches_.find(id);
    return found == watches_.end() ? 0 : found->second->flags;
  }

  void Unwatch(unsigned long id) override {
    auto found = watches_.find(id);
    if (found != watches_.end()) watches_.erase(found);
  }

 private:
  static void NetworkChanged(GNetworkMonitor*, gboolean, gpointer data) {
    auto* watch = static_cast<HostWatch*>(data);
    try {
      // The first signal of a burst opens the settle window; the rest fall into it. The question
      // asked when it closes sees the network as the whole burst left it.
      if (watch->settle == 0) watch->settle = g_timeout_add(kSettleMs, Settled, watch);
    } catch (...) {
      // Nothing may unwind into GLib.
    }
  }

  static gboolean Settled(gpointer data) {
    auto* watch = static_cast<HostWatch*>(data);
    watch->settle = 0;
    try {
      Ask(watch->shared_from_this());
    } catch (...) {
      // Nothing may unwind into GLib.
    }
    return G_SOURCE_REMOVE;
  }

  std::shared_ptr<NetworkPort> network_;
  std::map<unsigned long, std::shared_ptr<HostWatch>> watches_;
  unsigned long lastId_ = 0;
};

}  // namespace

std::shared_ptr<ReachabilityPort> MakeGioReachability() {
  return std::make_shared<GioReachability>();
}
