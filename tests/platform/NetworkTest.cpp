// The machine's network facts over the real kernel: the interface lists, the local address and
// the reachability watch. Each test makes a network namespace of its own and runs itself again
// inside it (under `ip netns exec`, which also puts the namespace's own hosts and resolv.conf in
// place); there it builds the devices and routes it needs. Nothing outside the namespace is
// changed, and no address but the namespace's own and loopback is ever contacted.

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/HTTPSocket.h"
#include "platform/NetworkInterfaceQVX.h"
#include "platform/NetworkPort.h"
#include "platform/Ports.h"
#include "platform/ReachabilityPort.h"
#include "platform/SCNetworkReachabilityQVX.h"
#include "platform/System.h"
#include "platform/linux/Factories.h"
#include "platform/linux/NetworkChanges.h"

namespace {

namespace fs = std::filesystem;

// Set in the run inside the namespace; holds the namespace's name.
constexpr const char* kInsideVariable = "IPSTATUS_TEST_NETNS";
constexpr const char* kNamespacePrefix = "ipstatus-test-";
// A name under the reserved .test domain, resolved only by the namespace's own hosts file, to
// an address in a second namespace, the outside world beyond the test namespace's gateway: only a
// default route leads there.
constexpr const char* kWatchedHost = "watched.ipstatus.test";
constexpr const char* kWatchedAddress = "198.51.100.7";
// The same, reached over IPv6 only.
constexpr const char* kWatchedHost6 = "watched6.ipstatus.test";
constexpr const char* kWatchedAddress6 = "2001:db8:7::7";
constexpr const char* kOutsideSuffix = "-outside";
constexpr const char* kUnknownHost = "unknown.ipstatus.test";
constexpr int kAnswerMs = 5000;
// Long enough for an event that must not come to show: past the second that a change waits for
// its answer, and the settling of a burst, with room to spare on a loaded machine.
constexpr int kQuietMs = 2500;

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command and collects what it writes, standard error included.
CommandResult Shell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// One `ip` command in the namespace the process is in.
::testing::AssertionResult Ip(const std::string& arguments) {
  auto result = Shell("ip " + arguments);
  if (result.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "ip " << arguments << ": " << result.output;
}

bool HasCapability(int bit) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> bit) & 1;
    }
  }
  return false;
}

constexpr int kCapNetAdmin = 12;
constexpr int kCapSysAdmin = 21;

// Runs the GLib main loop until done() holds or ms have passed; true when done() holds.
bool LoopUntil(const std::function<bool()>& done, int ms) {
  bool expired = false;
  guint timer = g_timeout_add(
      static_cast<guint>(ms),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

void LoopFor(int ms) {
  LoopUntil([] { return false; }, ms);
}

class NetworkNamespaceTest : public ::testing::Test {
 protected:
  static bool Inside() { return std::getenv(kInsideVariable) != nullptr; }

  void SetUp() override {
    if (Inside()) {
      ASSERT_TRUE(Ip("link set lo up"));
      return;
    }
    if (!HasCapability(kCapNetAdmin) || !HasCapability(kCapSysAdmin)) {
      GTEST_SKIP() << "making network namespaces needs CAP_NET_ADMIN and CAP_SYS_ADMIN";
    }
    if (access("/dev/net/tun", R_OK | W_OK) != 0) {
      GTEST_SKIP() << "no usable /dev/net/tun for tun devices";
    }
    RemoveStaleNamespaces();
    name_ = kNamespacePrefix + std::to_string(getpid());
    fs::create_directories(EtcFolder());
    std::ofstream(EtcFolder() / "hosts") << "127.0.0.1 localhost\n::1 localhost\n"
                                         << kWatchedAddress << " " << kWatchedHost << "\n"
                                         << kWatchedAddress6 << " " << kWatchedHost6 << "\n";
    // Names the hosts file lacks go to a resolver on the namespace's loopback, where nothing
    // listens: they fail at once, and the machine's resolver is never asked.
    std::ofstream(EtcFolder() / "resolv.conf") << "nameserver 127.0.0.1\n";
    ASSERT_TRUE(Ip("netns add " + name_));
    ASSERT_TRUE(Ip("netns add " + name_ + kOutsideSuffix));
  }

  void TearDown() override {
    if (Inside() || name_.empty()) return;
    Shell("ip netns delete " + name_);
    Shell("ip netns delete " + name_ + kOutsideSuffix);
    std::error_code ignored;
    fs::remove_all(EtcFolder(), ignored);
  }

  // In the outer run: runs this same test inside the namespace and passes on its verdict.
  void RunInside() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    std::string self = fs::read_symlink("/proc/self/exe").string();
    // The netlink monitor reads the namespace's own routes; a desktop's network manager would
    // describe the machine's instead.
    auto result =
        Shell("timeout -k 5 90 ip netns exec " + name_ + " env " + kInsideVariable + "=" + name_ +
              " GIO_USE_NETWORK_MONITOR=netlink '" + self + "' --gtest_filter='" + filter + "'");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
  }

 private:
  fs::path EtcFolder() const { return fs::path("/etc/netns") / name_; }

  // Namespaces left behind by a test run that was killed before it could clean up.
  static void RemoveStaleNamespaces() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/run/netns", error)) {
      std::string name = entry.path().filename().string();
      if (name.rfind(kNamespacePrefix, 0) != 0) continue;
      pid_t owner =
          static_cast<pid_t>(std::atol(name.c_str() + std::string(kNamespacePrefix).size()));
      if (owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH) continue;
      Shell("ip netns delete " + name);
      std::error_code ignored;
      fs::remove_all(fs::path("/etc/netns") / name, ignored);
    }
  }

  std::string name_;
};

// The names of the namespace's interfaces but loopback, in the kernel's index order, as `ip`
// lists them.
std::vector<std::string> KernelInterfaceNames() {
  std::vector<std::string> names;
  std::istringstream lines(Shell("ip -o link show").output);
  std::string line;
  while (std::getline(lines, line)) {
    // "4: bare0: <...>" or "5: veth1@veth0: <...>"
    auto start = line.find(": ");
    auto end = line.find_first_of("@:", start + 2);
    if (start == std::string::npos || end == std::string::npos) continue;
    std::string name = line.substr(start + 2, end - start - 2);
    if (name != "lo") names.push_back(name);
  }
  return names;
}

void InstallNetwork() {
  PortSet ports;
  ports.network = MakeLinuxNetwork();
  ports.reachability = MakeGioReachability();
  Ports::Install(std::move(ports));
}

struct Expected {
  std::string name;
  bool up;
  std::string ipv4;
};

TEST_F(NetworkNamespaceTest, InterfaceListsHoldEachInterfaceOnceInIndexOrder) {
  if (!Inside()) return RunInside();
  // Made in an order that is not the names' alphabetical one.
  ASSERT_TRUE(Ip("tuntap add utun0 mode tun"));
  ASSERT_TRUE(Ip("link set utun0 up"));
  ASSERT_TRUE(Ip("addr add 10.8.0.2/24 dev utun0"));
  ASSERT_TRUE(Ip("addr add 10.8.0.3/24 dev utun0"));
  ASSERT_TRUE(Ip("link add down0 type ifb"));
  ASSERT_TRUE(Ip("addr add 10.7.0.1/24 dev down0 label down0:1"));
  ASSERT_TRUE(Ip("link add bare0 type ifb"));
  ASSERT_TRUE(Ip("link set bare0 up"));
  ASSERT_TRUE(Ip("-6 addr add fd00::2/64 dev bare0 nodad"));
  InstallNetwork();

  const std::vector<Expected> ours = {
      {"utun0", true, "10.8.0.2"},   // tun without a process: up, not running; first address
      {"down0", false, "10.7.0.1"},  // down; its address carries an old alias label
      {"bare0", true, ""},           // up, IPv6 only
  };

  std::vector<std::string> frameworkNames;
  for (int i = 0; i < System::NetworkInterfaceCount(); ++i) {
    frameworkNames.push_back(System::GetNetworkInterface(i)->Name());
  }
  auto kit = NetworkInterfaceQVX::AllInterfaces(false);
  ASSERT_TRUE(kit);
  std::vector<std::string> kitNames;
  for (const auto& item : *kit) kitNames.push_back(item->Name());

  // Every interface once, loopback left out, in the kernel's index order.
  EXPECT_EQ(frameworkNames, KernelInterfaceNames());
  EXPECT_EQ(kitNames, frameworkNames);

  size_t last = 0;
  for (const auto& want : ours) {
    SCOPED_TRACE(want.name);
    auto at = std::find(kitNames.begin(), kitNames.end(), want.name);
    ASSERT_NE(at, kitNames.end());
    size_t index = static_cast<size_t>(at - kitNames.begin());
    EXPECT_GE(index, last);
    last = index;
    EXPECT_EQ((*kit)[index]->Up(), want.up);
    EXPECT_EQ((*kit)[index]->IPv4(), want.ipv4);
    EXPECT_EQ(System::GetNetworkInterface(static_cast<int>(index))->IPAddress(), want.ipv4);
  }

  // An address that comes later moves nothing.
  ASSERT_TRUE(Ip("addr add 10.6.0.1/24 dev bare0"));
  auto again = NetworkInterfaceQVX::AllInterfaces(false);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), kit->size());
  for (size_t i = 0; i < kit->size(); ++i) {
    EXPECT_EQ((*again)[i]->Name(), (*kit)[i]->Name());
    if ((*again)[i]->Name() == "bare0") {
      EXPECT_EQ((*again)[i]->IPv4(), "10.6.0.1");
    }
  }
}

TEST_F(NetworkNamespaceTest, LocalAddressIsTheDefaultRoutesSource) {
  if (!Inside()) return RunInside();
  ASSERT_TRUE(Ip("link add lan0 type ifb"));
  ASSERT_TRUE(Ip("link add wan0 type ifb"));
  ASSERT_TRUE(Ip("link set lan0 up"));
  ASSERT_TRUE(Ip("link set wan0 up"));
  ASSERT_TRUE(Ip("addr add 10.200.0.1/24 dev lan0"));
  ASSERT_TRUE(Ip("addr add 10.201.0.1/24 dev wan0"));
  ASSERT_TRUE(Ip("addr add 10.201.0.2/24 dev wan0"));
  InstallNetwork();

  struct Case {
    const char* route;  // what `ip route` is given; nullptr: no default route
    const char* address;
  };
  const Case cases[] = {
      {nullptr, ""},
      {"replace default via 10.201.0.254 dev wan0", "10.201.0.1"},
      {"replace default via 10.201.0.254 dev wan0 src 10.201.0.2", "10.201.0.2"},
      {"replace default via 10.200.0.254 dev lan0", "10.200.0.1"},
      {"delete default", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route ? c.route : "no default route");
    if (c.route) {
      ASSERT_TRUE(Ip(std::string("route ") + c.route));
    }
    EXPECT_EQ(TCPSocket().LocalAddress(), c.address);
  }
}

// The kit's watch as the program subclasses it: records each change and the flags it carries.
class RecordingReachability : public SCNetworkReachabilityQVX {
 public:
  void Event_Changed(int flags) override { changes.push_back(flags); }
  std::vector<int> changes;
};

// Gives `ip` the command and checks the change events that follow it, by the flags each carries:
// one per change of the network, none for a change that alters nothing. Waits past the settling of
// a burst and the answer wait, so that an event too many shows too.
void ExpectEvents(RecordingReachability& watch, const std::string& command,
                  const std::vector<int>& events) {
  std::vector<int> expected = watch.changes;
  expected.insert(expected.end(), events.begin(), events.end());
  ASSERT_TRUE(Ip(command));
  LoopUntil([&] { return watch.changes.size() >= expected.size(); }, kAnswerMs);
  LoopFor(kQuietMs);
  EXPECT_EQ(watch.changes, expected);
  if (!expected.empty()) {
    EXPECT_EQ(watch.Flags(), expected.back());
  }
}

// wan0 leads to the outside namespace, where the gateway and the watched host are.
void AddWayOut() {
  std::string outside = std::string(std::getenv(kInsideVariable)) + kOutsideSuffix;
  ASSERT_TRUE(Ip("link add wan0 type veth peer name gw0 netns " + outside));
  ASSERT_TRUE(Ip("-n " + outside + " link set lo up"));
  ASSERT_TRUE(Ip("-n " + outside + " link set gw0 up"));
  ASSERT_TRUE(Ip("-n " + outside + " addr add 10.201.0.254/24 dev gw0"));
  ASSERT_TRUE(Ip("-n " + outside + " addr add " + kWatchedAddress + "/32 dev lo"));
  ASSERT_TRUE(Ip("link set wan0 up"));
  ASSERT_TRUE(Ip("addr add 10.201.0.1/24 dev wan0"));
}

struct FirstAnswerCase {
  const char* label;
  const char* host;
  bool defaultRoute;
  int flags;
};

void PrintTo(const FirstAnswerCase& c, std::ostream* out) {
  *out << c.label;
}

class FirstAnswerTest : public NetworkNamespaceTest,
                        public ::testing::WithParamInterface<FirstAnswerCase> {};

TEST_P(FirstAnswerTest, ComesOnceAfterTheWatchStarts) {
  if (!Inside()) return RunInside();
  const auto& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(AddWayOut());
  if (c.defaultRoute) {
    ASSERT_TRUE(Ip("route add default via 10.201.0.254 dev wan0"));
  }
  InstallNetwork();

  RecordingReachability watch;
  ASSERT_TRUE(watch.CreateWithName(c.host));
  EXPECT_EQ(watch.Flags(), 0);  // nothing known yet
  ASSERT_TRUE(LoopUntil([&] { return !watch.changes.empty(); }, kAnswerMs));
  LoopFor(kQuietMs);
  EXPECT_EQ(watch.changes, std::vector<int>{c.flags});
  EXPECT_EQ(watch.Flags(), c.flags);
}

INSTANTIATE_TEST_SUITE_P(
    Reachability, FirstAnswerTest,
    ::testing::Values(FirstAnswerCase{"ResolvesWithRoute", kWatchedHost, true, 2},
                      FirstAnswerCase{"ResolvesWithoutRoute", kWatchedHost, false, 0},
                      FirstAnswerCase{"DoesNotResolve", kUnknownHost, true, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(NetworkNamespaceTest, ReachabilityFollowsTheNetwork) {
  if (!Inside()) return RunInside();
  ASSERT_NO_FATAL_FAILURE(AddWayOut());
  // A second way out, up all along: the default route can move to it and back without any
  // interface or address coming or going.
  ASSERT_TRUE(Ip("link add lan0 type ifb"));
  ASSERT_TRUE(Ip("link set lan0 up"));
  ASSERT_TRUE(Ip("addr add 10.200.0.1/24 dev lan0"));
  InstallNetwork();

  RecordingReachability watch;
  ASSERT_TRUE(watch.CreateWithName(kWatchedHost));
  ASSERT_TRUE(LoopUntil([&] { return watch.changes.size() == 1; }, kAnswerMs));
  EXPECT_EQ(watch.Flags(), 0);

  struct Step {
    const char* command;  // given to `ip`
    // The flags of each change event that follows: a change is told once the reachability after
    // it is known, so with the flags that hold after it.
    std::vector<int> events;
    const char* address;  // the local address afterwards
  };
  const Step steps[] = {
      {"route add default via 10.201.0.254 dev wan0", {2}, "10.201.0.1"},
      // Nothing a refresh reads changes: no address, route source or interface state.
      {"addr add 10.201.0.2/24 dev wan0", {}, "10.201.0.1"},
      {"route add 10.99.0.0/24 via 10.201.0.254", {}, "10.201.0.1"},
      // Still reachable, but from another local address.
      {"route replace default via 10.201.0.254 dev wan0 src 10.201.0.2", {2}, "10.201.0.2"},
      // The default route moves alone to the other interface and back; both stay up with their
      // addresses.
      {"route replace default via 10.200.0.254 dev lan0", {2}, "10.200.0.1"},
      {"route replace default via 10.201.0.254 dev wan0", {2}, "10.201.0.1"},
      // One change, several kernel messages each (the address, its prefix, local and broadcast
      // routes): one event.
      {"addr flush dev lan0", {2}, "10.201.0.1"},
      {"addr add 10.200.0.1/24 dev lan0", {2}, "10.201.0.1"},
      {"route delete default", {0}, ""},
      {"route add default via 10.201.0.254 dev wan0", {2}, "10.201.0.1"},
      // The kernel drops the link's IPv4 routes without a route message: the host is no longer
      // reachable, whatever a list of routes read earlier says.
      {"link set wan0 down", {0}, ""},
      // The prefix route comes back with the link, the default route does not.
      {"link set wan0 up", {0}, ""},
      {"route add default via 10.201.0.254 dev wan0", {2}, "10.201.0.1"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    ASSERT_NO_FATAL_FAILURE(ExpectEvents(watch, step.command, step.events));
    EXPECT_EQ(TCPSocket().LocalAddress(), step.address);
  }
}

struct CarrierCase {
  const char* label;
  const char* host;
  const char* defaultRoute;  // given to `ip`
};

void PrintTo(const CarrierCase& c, std::ostream* out) {
  *out << c.label;
}

class CarrierTest : public NetworkNamespaceTest,
                    public ::testing::WithParamInterface<CarrierCase> {};

// The far end of the way out goes down and up again; nothing else changes. Without a carrier the
// kernel keeps the link's addresses and its routes (marked "linkdown"), so a route lookup still
// finds one, but nothing sent along it arrives: the host is not reachable until the carrier is
// back.
TEST_P(CarrierTest, ARouteThroughALinkWithoutCarrierIsNoRoute) {
  if (!Inside()) return RunInside();
  const auto& c = GetParam();
  std::string outside = std::string(std::getenv(kInsideVariable)) + kOutsideSuffix;
  ASSERT_NO_FATAL_FAILURE(AddWayOut());
  ASSERT_TRUE(Ip("-6 addr add 2001:db8:1::1/64 dev wan0 nodad"));
  ASSERT_TRUE(Ip("-n " + outside + " -6 addr add 2001:db8:1::254/64 dev gw0 nodad"));
  ASSERT_TRUE(Ip("-n " + outside + " -6 addr add " + kWatchedAddress6 + "/128 dev lo"));
  ASSERT_TRUE(Ip(c.defaultRoute));
  InstallNetwork();

  RecordingReachability watch;
  ASSERT_TRUE(watch.CreateWithName(c.host));
  ASSERT_TRUE(LoopUntil([&] { return !watch.changes.empty(); }, kAnswerMs));
  LoopFor(kQuietMs);
  ASSERT_EQ(watch.changes, std::vector<int>{2});

  struct Step {
    std::string command;  // given to `ip`
    bool linkdown;        // the default route is still there, marked so
    int flags;
  };
  const Step steps[] = {
      {"-n " + outside + " link set gw0 down", true, 0},
      {"-n " + outside + " link set gw0 up", false, 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    ASSERT_NO_FATAL_FAILURE(ExpectEvents(watch, step.command, {step.flags}));
    auto route = Shell("ip -4 route show default; ip -6 route show default");
    EXPECT_NE(route.output.find("default via"), std::string::npos) << route.output;
    EXPECT_EQ(route.output.find("linkdown") != std::string::npos, step.linkdown) << route.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reachability, CarrierTest,
    ::testing::Values(
        CarrierCase{"IPv4", kWatchedHost, "route add default via 10.201.0.254 dev wan0"},
        CarrierCase{"IPv6", kWatchedHost6, "-6 route add default via 2001:db8:1::254 dev wan0"}),
    [](const auto& info) { return std::string(info.param.label); });

// The listener alone. With IPv6 off these steps bring no address or route message, only the
// links' own: one counts when a link goes up or down (or gains or loses its carrier), not when
// something else about it changes, as it does all the time on a wireless link.
TEST_F(NetworkNamespaceTest, ALinkCountsAsAChangeWhenItGoesUpOrDown) {
  if (!Inside()) return RunInside();
  auto off = Shell(
      "sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 "
      "net.ipv6.conf.default.disable_ipv6=1");
  ASSERT_EQ(off.status, 0) << off.output;
  ASSERT_TRUE(Ip("link add v0 type veth peer name v1"));
  ASSERT_TRUE(Ip("link set v1 up"));
  int settled = 0;
  auto listener = ListenForNetworkChanges([&] { ++settled; });
  ASSERT_TRUE(listener);

  struct Step {
    const char* command;  // given to `ip`
    bool counts;
  };
  const Step steps[] = {
      {"link set v0 up", true},
      {"link set v0 mtu 1400", false},
      {"link set v0 alias uplink", false},
      {"link set v1 down", true},  // and v0 loses its carrier
      {"link set v1 up", true},
      {"link set v0 down", true},
      {"link add d0 type ifb", false},  // a new link, down
      {"link set d0 up", true},
      {"link del d0", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    int before = settled;
    ASSERT_TRUE(Ip(step.command));
    if (step.counts) {
      EXPECT_TRUE(LoopUntil([&] { return settled > before; }, kAnswerMs));
    } else {
      // Far past the settling of a burst: a message that counted would have been told.
      LoopFor(500);
      EXPECT_EQ(settled, before);
    }
  }
}

// A name server that takes every question and answers none, as one behind a dead link: glibc
// waits for it for seconds per question. The socket stays open for as long as it lives.
class SilentNameServer {
 public:
  SilentNameServer() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = socket_ >= 0 &&
             bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~SilentNameServer() {
    if (socket_ >= 0) close(socket_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;
  bool Bound() const { return bound_; }

 private:
  int socket_ = -1;
  bool bound_ = false;
};

TEST_F(NetworkNamespaceTest, ASilentNameServerHoldsBackNoChange) {
  if (!Inside()) return RunInside();
  ASSERT_NO_FATAL_FAILURE(AddWayOut());
  ASSERT_TRUE(Ip("route add default via 10.201.0.254 dev wan0"));
  ASSERT_TRUE(Ip("addr add 10.201.0.2/24 dev wan0"));
  // The namespace's resolv.conf names the loopback; the hosts file lacks this name.
  SilentNameServer nameServer;
  ASSERT_TRUE(nameServer.Bound());
  InstallNetwork();

  RecordingReachability watch;
  ASSERT_TRUE(watch.CreateWithName(kUnknownHost));
  // Not waiting for the name server: the first event comes after about a second, well before
  // the resolver gives up.
  ASSERT_TRUE(LoopUntil([&] { return !watch.changes.empty(); }, kAnswerMs));
  EXPECT_EQ(watch.changes, std::vector<int>{0});

  // Each change is told after about a second without an answer, with the last known flags, while
  // the first question still waits; one event each.
  const char* const changes[] = {
      "route replace default via 10.201.0.254 dev wan0 src 10.201.0.2",
      "route replace default via 10.201.0.254 dev wan0 src 10.201.0.1",
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    size_t before = watch.changes.size();
    ASSERT_TRUE(Ip(change));
    ASSERT_TRUE(LoopUntil([&] { return watch.changes.size() > before; }, kAnswerMs));
    LoopFor(500);
    EXPECT_EQ(watch.changes.size(), before + 1);
    EXPECT_EQ(watch.changes.back(), 0);
  }
}

TEST_F(NetworkNamespaceTest, NothingArrivesAfterUnwatch) {
  if (!Inside()) return RunInside();
  ASSERT_NO_FATAL_FAILURE(AddWayOut());
  // The namespace's resolv.conf names the loopback; the hosts file lacks the unknown name.
  SilentNameServer nameServer;
  ASSERT_TRUE(nameServer.Bound());
  auto port = MakeGioReachability();
  EXPECT_EQ(port->Watch("", [](int) {}), 0u);

  // Calls before Unwatch are the watch's business; any after it is a fault. Counting them apart
  // keeps the verdict independent of how far the loop got before Unwatch.
  struct Calls {
    bool ended = false;
    int before = 0;
    int after = 0;
  };
  auto counted = [](const std::shared_ptr<Calls>& calls) {
    return [calls](int) { ++(calls->ended ? calls->after : calls->before); };
  };

  // Ended before its first answer, and before a change of the network.
  auto early = std::make_shared<Calls>();
  auto earlyId = port->Watch(kWatchedHost, counted(early));
  ASSERT_NE(earlyId, 0u);
  early->ended = true;
  port->Unwatch(earlyId);

  // Ended after its first event, while a change is on its way or waits for the answer to the
  // question asked after it: the name server never answers, so that wait lasts about a second.
  auto late = std::make_shared<Calls>();
  auto lateId = port->Watch(kUnknownHost, counted(late));
  ASSERT_NE(lateId, 0u);
  ASSERT_TRUE(LoopUntil([&] { return late->before == 1; }, kAnswerMs));
  ASSERT_TRUE(Ip("route add default via 10.201.0.254 dev wan0"));
  // Time for the change to settle and reach the watch; the verdict does not depend on it.
  LoopFor(50);
  late->ended = true;
  port->Unwatch(lateId);
  EXPECT_EQ(port->Flags(lateId), 0);

  LoopFor(kQuietMs);
  EXPECT_EQ(early->after, 0);
  EXPECT_EQ(late->after, 0);
}

}  // namespace
