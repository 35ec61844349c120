#include <gio/gio.h>
#include <netinet/in.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/NetworkPort.h"
#include "platform/ReachabilityPort.h"
#include "platform/linux/Factories.h"
#include "platform/linux/NetworkChanges.h"
#include "platform/linux/RouteLink.h"

namespace {

constexpr int kReachable = 2;
// The port is only a stand-in: asking whether a host can be reached sends nothing to it.
constexpr guint16 kProbePort = 80;
// How long a change waits for the reachability that holds after it. On a working network the
// answer comes well within it, so the refresh that follows a change already knows whether the
// host is reachable; a silent name server (which glibc waits on for 10 s and more) must not keep
// the label from following the network that long.
constexpr guint kAnswerWaitMs = 1000;

// What a refresh of the program reads of the network besides reachability.
std::string NetworkFacts(NetworkPort& network) {
  std::string facts = network.LocalAddress();
  for (const auto& item : network.Interfaces()) {
    facts += " " + item.name + (item.up ? "+" : "-") + item.ipv4;
  }
  return facts;
}

// One watched host. Lives in the port's table; the asynchronous questions in flight and the
// answer wait hold only a weak reference or are ended with it, so nothing is told after Unwatch.
//
// A change is told once the reachability after it is known: when the question asked after the
// change is answered, or, when none comes within kAnswerWaitMs, with the last known flags. The
// program reads the flags afresh on each change, so a change told at once would be acted on with
// the flags from before it: a lookup started for a host that has just become unreachable, or the
// local address shown as a stop-gap for one that has just become reachable again. The start of
// the watch counts as a change.
struct HostWatch : std::enable_shared_from_this<HostWatch> {
  GResolver* resolver = nullptr;
  std::shared_ptr<NetworkPort> network;
  std::string host;
  std::function<void(int)> changed;
  int flags = 0;                   // from the last answer; 0 before the first
  GCancellable* asking = nullptr;  // the question in flight, if any
  unsigned long asked = 0;         // how many questions have been asked, the one in flight too
  // The network changed while a question was in flight: ask again once it is answered.
  bool askAgain = false;
  // A change waits to be told for the answer to this question or a later one; 0 when none waits.
  unsigned long awaited = 0;
  guint answerWait = 0;       // the bound on that wait
  bool started = false;       // changed has been called at least once
  int reportedFlags = 0;      // the flags when changed was last called
  std::string reportedFacts;  // the network facts then

  ~HostWatch() {
    if (answerWait != 0) g_source_remove(answerWait);
    if (asking != nullptr) {
      g_cancellable_cancel(asking);
      g_object_unref(asking);
    }
    if (resolver != nullptr) g_object_unref(resolver);
  }

  // After a burst of network changes, and when the watch starts. The wait is bounded from the
  // first change that has not been told: a stream of changes does not put it off.
  void NetworkChanged() {
    awaited = asked + 1;  // the question asked now, or right after the one in flight
    Ask();
    if (answerWait == 0) answerWait = g_timeout_add(kAnswerWaitMs, AnswerLate, this);
  }

  void Ask();
  void Answer(unsigned long number, bool reachable);

  // Tells the receiver, the first time, and after that when the flags or what a refresh reads of
  // the network differ from what it was last told. A burst of kernel messages that leaves both
  // as they were (an IPv6 link route coming and going, a second address, a route to elsewhere)
  // is not passed on, as every change passed on may cost a web lookup.
  void Tell() {
    std::string facts = NetworkFacts(*network);
    if (started && flags == reportedFlags && facts == reportedFacts) return;
    started = true;
    reportedFlags = flags;
    reportedFacts = std::move(facts);
    changed(flags);
  }

  static gboolean AnswerLate(gpointer data);
};

// What a question in flight needs when its answer comes back.
struct Question {
  std::weak_ptr<HostWatch> watch;
  GCancellable* cancellable;
  unsigned long number;
};

// Whether the kernel has a route to the address now, through a link that is running. Connecting
// a UDP socket looks the route up (the same decision a connection would get, policy rules
// included) and sends nothing; a route through a link without carrier leads nowhere.
bool HasRoute(GInetAddress* address) {
  // GIO's socket families are the system's address families.
  GSocketFamily family = g_inet_address_get_family(address);
  GSocket* socket = g_socket_new(family, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
  if (socket == nullptr) return false;  // no such address family here
  GSocketAddress* target = g_inet_socket_address_new(address, kProbePort);
  // Fails with "network unreachable" or "host unreachable" (or "permission denied" for a
  // prohibit route) when there is none.
  bool routed = g_socket_connect(socket, target, nullptr, nullptr) != FALSE &&
                RouteLinkRuns(static_cast<int>(family), g_inet_address_to_bytes(address),
                              g_inet_address_get_native_size(address), IPPROTO_UDP, kProbePort);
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
    g_object_unref(question->cancellable);
    // Questions are cancelled only when their watch ends.
    auto watch = question->watch.lock();
    bool reachable = false;
    if (!cancelled && watch) {
      // The routes as they are now, not as they were when the question was asked.
      for (GList* item = addresses; item != nullptr && !reachable; item = item->next) {
        reachable = HasRoute(G_INET_ADDRESS(item->data));
      }
    }
    g_resolver_free_addresses(addresses);
    if (cancelled || !watch) return;
    watch->Answer(question->number, reachable);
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
  auto* question = new Question{weak_from_this(), G_CANCELLABLE(g_object_ref(asking)), ++asked};
  g_resolver_lookup_by_name_async(resolver, host.c_str(), asking, Resolved, question);
}

void HostWatch::Answer(unsigned long number, bool reachable) {
  g_object_unref(asking);
  asking = nullptr;
  flags = reachable ? kReachable : 0;
  if (askAgain) {
    askAgain = false;
    Ask();
  }
  if (awaited != 0) {
    // Asked before the change that waits: the answer to the question asked after it tells.
    if (number < awaited) return;
    awaited = 0;
    g_source_remove(answerWait);
    answerWait = 0;
  }
  // Either the change that waited, or a later answer that may change the flags.
  Tell();
}

// No answer to the question asked after a change came in time: the change is told with the
// last known flags (at the start: not reachable), and the answer when it comes, if it changes
// them.
gboolean HostWatch::AnswerLate(gpointer data) {
  auto* watch = static_cast<HostWatch*>(data);
  watch->answerWait = 0;
  watch->awaited = 0;
  try {
    // The receiver may end the watch while it is told: the watch stays alive until the call is
    // over.
    auto alive = watch->shared_from_this();
    alive->Tell();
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
    unsigned long id = ++lastId_;
    // The table keeps the watch alive; the answer wait sees it through a plain pointer, as the
    // watch removes it before it goes.
    watches_[id] = watch;
    watch->NetworkChanged();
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
    // Every watch asks again; it tells its receiver later, once it has the answer. The table is
    // copied all the same, so that a watch ended meanwhile is asked nothing more.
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
