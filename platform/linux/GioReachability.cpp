#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/NetworkPort.h"
#include "platform/ReachabilityPort.h"
#include "platform/linux/Factories.h"
#include "platform/linux/NetworkChanges.h"

namespace {

constexpr int kReachable = 2;
// The port is only a stand-in: asking whether a host can be reached sends nothing to it.
constexpr guint16 kProbePort = 80;
// How long the first change after the watch starts waits for the first answer. On a working
// network the answer comes well within it, so the program's first refresh already knows whether
// the host is reachable; a silent name server (which glibc waits on for 10 s and more) must not
// keep the first refresh waiting that long.
constexpr guint kFirstAnswerMs = 1000;

// What a refresh of the program reads of the network besides reachability. A burst of kernel
// messages that leaves these as they were (an IPv6 link route coming and going, a second address,
// a route to elsewhere) is not passed on, as every change passed on may cost a web lookup.
std::string NetworkFacts(NetworkPort& network) {
  std::string facts = network.LocalAddress();
  for (const auto& item : network.Interfaces()) {
    facts += " " + item.name + (item.up ? "+" : "-") + item.ipv4;
  }
  return facts;
}

// One watched host. Lives in the port's table; the asynchronous questions in flight and the
// first-answer timer hold only a weak reference or are ended with it, so nothing is told after
// Unwatch.
//
// The program reads the flags afresh on each change, so a change is told at once with the flags
// of the last answer, and the new answer only when it changes them: a network change never waits
// on the name server, and a refresh in between does what the last known reachability says (in
// Router mode: looks the public address up) rather than showing a stop-gap.
struct HostWatch : std::enable_shared_from_this<HostWatch> {
  GResolver* resolver = nullptr;
  std::shared_ptr<NetworkPort> network;
  std::string host;
  std::function<void(int)> changed;
  int flags = 0;                   // from the last answer; 0 before the first
  GCancellable* asking = nullptr;  // the question in flight, if any
  // The network changed while a question was in flight: ask again once it is answered.
  bool askAgain = false;
  bool started = false;       // changed has been called at least once
  guint firstAnswer = 0;      // the wait for the first answer
  int reportedFlags = 0;      // the flags when changed was last called
  std::string reportedFacts;  // the network facts then

  ~HostWatch() {
    if (firstAnswer != 0) g_source_remove(firstAnswer);
    if (asking != nullptr) {
      g_cancellable_cancel(asking);
      g_object_unref(asking);
    }
    if (resolver != nullptr) g_object_unref(resolver);
  }

  void Report() { Report(NetworkFacts(*network)); }

  void Report(std::string facts) {
    started = true;
    if (firstAnswer != 0) {
      g_source_remove(firstAnswer);
      firstAnswer = 0;
    }
    reportedFlags = flags;
    reportedFacts = std::move(facts);
    changed(flags);
  }

  void Ask();
  void Answer(bool reachable);

  // After a burst of network changes.
  void NetworkChanged() {
    Ask();
    // Before the first call the first answer (or the end of its wait) tells where things stand.
    if (!started) return;
    std::string facts = NetworkFacts(*network);
    if (facts != reportedFacts) Report(std::move(facts));
  }
};

// What a question in flight needs when its answer comes back.
struct Question {
  std::weak_ptr<HostWatch> watch;
  GCancellable* cancellable;
};

// Whether the kernel has a route to the address now. Connecting a UDP socket looks the route up
// (the same decision a connection would get, policy rules included) and sends nothing.
bool HasRoute(GInetAddress* address) {
  GSocket* socket = g_socket_new(g_inet_address_get_family(address), G_SOCKET_TYPE_DATAGRAM,
                                 G_SOCKET_PROTOCOL_UDP, nullptr);
  if (socket == nullptr) return false;  // no such address family here
  GSocketAddress* target = g_inet_socket_address_new(address, kProbePort);
  // Fails with "network unreachable" or "host unreachable" (or "permission denied" for a
  // prohibit route) when there is none.
  bool routed = g_socket_connect(socket, target, nullptr, nullptr) != FALSE;
  g_object_unref(target);
  g_object_unref(socket);
  return routed;
}

// The host can be reached when any address its name resolves to has a route. A name that does
// not resolve cannot be reached.
void Resolved(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  try {
    GError* error = nullptr;
    GList* addresses = g_resolver_lookup_by_name_finish(G_RESOLVER(source), result, &error);
    bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error != nullptr) g_error_free(error);
    bool reachable = false;
    for (GList* item = addresses; item != nullptr && !reachable; item = item->next) {
      reachable = HasRoute(G_INET_ADDRESS(item->data));
    }
    g_resolver_free_addresses(addresses);
    g_object_unref(question->cancellable);
    // Questions are cancelled only when their watch ends.
    auto watch = question->watch.lock();
    if (cancelled || !watch) return;
    watch->Answer(reachable);
  } catch (...) {
    // The receiver delivers its own events safely; nothing may unwind into GIO.
  }
}

// A question in flight is never dropped for a newer one: the resolver goes on waiting for the
// name server all the same (a cancelled lookup still holds its thread), and with a slow name
// server and a steady stream of changes no answer would ever come. The answer to the older
// question is taken, and the newer one asked right after.
void HostWatch::Ask() {
  if (asking != nullptr) {
    askAgain = true;
    return;
  }
  asking = g_cancellable_new();
  auto* question = new Question{weak_from_this(), G_CANCELLABLE(g_object_ref(asking))};
  g_resolver_lookup_by_name_async(resolver, host.c_str(), asking, Resolved, question);
}

void HostWatch::Answer(bool reachable) {
  g_object_unref(asking);
  asking = nullptr;
  flags = reachable ? kReachable : 0;
  if (askAgain) {
    askAgain = false;
    Ask();
  }
  if (!started || flags != reportedFlags) Report();
}

gboolean FirstAnswerLate(gpointer data) {
  auto* watch = static_cast<HostWatch*>(data);
  watch->firstAnswer = 0;
  try {
    // Not reachable until an answer says otherwise. The receiver may end the watch while it is
    // told: the watch stays alive until the call is over.
    auto alive = watch->shared_from_this();
    if (!alive->started) alive->Report();
  } catch (...) {
    // Nothing may unwind into GLib.
  }
  return G_SOURCE_REMOVE;
}

class GioReachability : public ReachabilityPort {
 public:
  GioReachability() : network_(MakeLinuxNetwork()) {}

  unsigned long Watch(const std::string& host, std::function<void(int flags)> changed) override {
    if (host.empty()) return 0;
    // One listener serves every watch; it lives as long as the port.
    if (!changes_) {
      changes_ = ListenForNetworkChanges([this] { NetworkChanged(); });
      if (!changes_) return 0;
    }

    auto watch = std::make_shared<HostWatch>();
    watch->resolver = g_resolver_get_default();
    watch->network = network_;
    watch->host = host;
    watch->changed = std::move(changed);
    // The table keeps the watch alive; the timer sees it through a plain pointer, as the watch
    // removes it before it goes.
    watch->firstAnswer = g_timeout_add(kFirstAnswerMs, FirstAnswerLate, watch.get());
    unsigned long id = ++lastId_;
    watches_[id] = watch;
    watch->Ask();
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
  void NetworkChanged() {
    // A receiver may end a watch or start another while it is told: a watch ended meanwhile is
    // told nothing more.
    std::vector<std::pair<unsigned long, std::shared_ptr<HostWatch>>> watches(watches_.begin(),
                                                                              watches_.end());
    for (const auto& [id, watch] : watches) {
      if (watches_.count(id) == 0) continue;
      try {
        watch->NetworkChanged();
      } catch (...) {
        // One watch's receiver does not keep the others from being told.
      }
    }
  }

  std::shared_ptr<NetworkPort> network_;
  std::map<unsigned long, std::shared_ptr<HostWatch>> watches_;
  unsigned long lastId_ = 0;
  std::unique_ptr<NetworkChanges> changes_;
};

}  // namespace

std::shared_ptr<ReachabilityPort> MakeGioReachability() {
  return std::make_shared<GioReachability>();
}
