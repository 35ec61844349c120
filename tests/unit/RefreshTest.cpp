/*
 * Drives App::update and what triggers it, the timer tick and the reachability watch, through
 * RecordingHarness. It checks what reaches the display, the status label and the menu items.
 * Without BehindRouter, a refresh shows a local address at once. With it, the current reachability
 * flags decide between starting an HTTP lookup and showing the local address with the fallback
 * flag, which the label marks with a trailing "!". The race tests at the end swap in a network
 * double whose interface list shrinks while it is read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Clock.h"
#include "app/MySCNetworkReachability.h"
#include "settings/Pref.h"
#include "tests/unit/RecordingApp.h"

namespace {

// The time item's text while a lookup is awaited, under the default localisation.
const char* kWaiting = "Waiting for router...";

class RefreshTest : public ::testing::Test {
 protected:
  // Sets the socket's address before opening, then forgets what Open recorded, so each test sees
  // only its own calls.
  void Open() {
    h.ports.network->localAddress = "192.168.1.20";
    h.Open();
    h.Forget();
  }
  // Replaces the interface list with one entry per address, named en0, en1 and so on. An empty
  // string still becomes an entry.
  void Interfaces(std::vector<std::string> addresses) {
    h.ports.network->interfaces.clear();
    int n = 0;
    for (auto& address : addresses) {
      h.ports.network->interfaces.push_back({"en" + std::to_string(n++), true, address});
    }
  }
  std::string TimeItem() { return h.app->timemenuitem->Title(); }
  std::string LocalItem() { return h.app->LocalIPMenu->Title(); }

  RecordingHarness h;
};

TEST_F(RefreshTest, WithoutRouterTheLocalAddressIsShownAndNothingIsAsked) {
  Open();
  h.ports.reachability->flags = 2;
  h.app->update();
  EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{{"192.168.1.20", false, ""}}));
  EXPECT_EQ(h.Label(), "192.168.1.20");
  EXPECT_TRUE(h.ports.http->calls.empty());
}

TEST_F(RefreshTest, RouterWithoutReachableFlagShowsTheLocalAddressMarked) {
  h.Store("BehindRouter", true);
  Open();
  // None of these sets contains 2, including 0 itself. Each must fall back to the local address
  // with fallback true and make no HTTP call.
  for (int flags : {0, 4, 1, 0x10000}) {
    SCOPED_TRACE(flags);
    h.Forget();
    h.ports.reachability->flags = flags;
    h.app->update();
    EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{{"192.168.1.20", true, ""}}));
    EXPECT_EQ(h.Label(), "192.168.1.20!");
    EXPECT_TRUE(h.ports.http->calls.empty());
    // Only a redraw touched the time item; an unchanged text leaves it alone.
    EXPECT_EQ(TimeItem(), "Got last IP at 12:00:00");
  }
}

TEST_F(RefreshTest, RouterWithReachableFlagStartsOneLookupPerRefresh) {
  h.Store("BehindRouter", true);
  Open();
  // Each set contains 2, and the other bits beside it do not change the outcome. Two updates per
  // set give two lookups, since a lookup still waiting for its reply does not stop the next.
  int flagsSet[] = {2, 2 | 4, 2 | 1 | 0x10000};
  size_t expectedCalls = 0;
  for (int flags : flagsSet) {
    SCOPED_TRACE(flags);
    h.Forget();
    // A marker, so the waiting text must be written by this round's update.
    h.app->timemenuitem->Title("...");
    h.ports.reachability->flags = flags;
    h.app->update();
    EXPECT_EQ(++expectedCalls, h.ports.http->calls.size());
    h.app->update();
    EXPECT_EQ(++expectedCalls, h.ports.http->calls.size());
    EXPECT_EQ(TimeItem(), kWaiting);
    EXPECT_TRUE(h.app->shown.empty());
    // While waiting, no ShowNewIP call happens; the display changes only when a reply arrives.
    EXPECT_EQ(h.app->events,
              (std::vector<std::string>{"update", "startdownload", "update", "startdownload"}));
  }
  // The title stays as Open left it until a reply arrives.
  EXPECT_EQ(h.Label(), "IP");
}

TEST_F(RefreshTest, ReachabilityIsReadFromTheCurrentFlagsNotTheEvent) {
  h.Store("BehindRouter", true);
  Open();
  h.ports.reachability->flags = 0;
  // The event says reachable, the flags do not.
  h.app->sc->Event_Changed(2);
  EXPECT_TRUE(h.ports.http->calls.empty());
  EXPECT_EQ(h.Label(), "192.168.1.20!");
}

TEST_F(RefreshTest, LocalAddressSourcesInTheirOrder) {
  struct Row {
    const char* name;
    bool showMultipe, showLastIP;
    std::vector<std::string> interfaces;
    std::string shown;
  };
  const Row rows[] = {
      {"all, the second empty", true, false, {"10.0.0.1", "", "10.0.0.3"}, "10.0.0.1    10.0.0.3"},
      {"all, two", true, false, {"10.0.0.1", "10.0.0.2"}, "10.0.0.1  10.0.0.2"},
      {"all and last, two", true, true, {"10.0.0.1", "10.0.0.2"}, "10.0.0.1  10.0.0.2"},
      {"all, exactly one", true, false, {"10.0.0.1"}, "192.168.1.20"},
      {"all and last, exactly one", true, true, {"10.0.0.1"}, "192.168.1.20"},
      {"all, none", true, false, {}, "192.168.1.20"},
      {"last, three", false, true, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, "10.0.0.3"},
      {"last, one empty", false, true, {""}, ""},
      {"last, none", false, true, {}, "192.168.1.20"},
      {"neither", false, false, {"10.0.0.1", "10.0.0.2"}, "192.168.1.20"},
  };
  Open();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Pref setters write to the installed double, so settings change between rows without
    // reopening the app.
    Pref::ShowMultipe(row.showMultipe);
    Pref::showLastIP(row.showLastIP);
    Interfaces(row.interfaces);
    h.Forget();
    h.app->update();
    EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{{row.shown, false, ""}}));
  }
}

TEST_F(RefreshTest, FallbackFlagIsHandedOnBySeveralInterfaces) {
  h.Store("BehindRouter", true);
  h.Store("ShowMultipe", true);
  Open();
  Interfaces({"10.0.0.1", "10.0.0.2"});
  h.app->update();
  // With several interfaces, the fallback flag still reaches the display, and the label gets the
  // same "!" marker as a single address.
  EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{{"10.0.0.1  10.0.0.2", true, ""}}));
  EXPECT_EQ(h.Label(), "10.0.0.1  10.0.0.2!");
}

TEST_F(RefreshTest, PlainLocalAddressIsReadAnewByItsOwnSocket) {
  Open();
  // Counted after Open, so only this update's socket reads are compared.
  int reads = h.ports.network->localAddressReads;
  h.app->update();
  // One socket for the local-address item, one more for the display.
  EXPECT_EQ(h.ports.network->localAddressReads, reads + 2);
}

// LastLocalAddress remembers the address the item shows; the item is rewritten only when the
// socket reports a different one.
TEST_F(RefreshTest, LocalAddressItemIsSetOnlyWhenTheAddressChanges) {
  Open();
  h.app->update();
  EXPECT_EQ(LocalItem(), "Local IP: 192.168.1.20");
  EXPECT_EQ(h.app->LastLocalAddress, "192.168.1.20");
  // Mark the item: an unchanged address must leave it alone.
  h.app->LocalIPMenu->Title("marked");
  h.app->update();
  EXPECT_EQ(LocalItem(), "marked");
  h.ports.network->localAddress = "10.0.0.9";
  h.app->update();
  EXPECT_EQ(LocalItem(), "Local IP: 10.0.0.9");
}

TEST_F(RefreshTest, EmptyLocalAddressLeavesTheEllipsis) {
  Open();
  h.ports.network->localAddress = "";
  h.app->update();
  EXPECT_EQ(LocalItem(), "...");
  EXPECT_EQ(h.Label(), "not connected!");
}

// The item reads the socket's address even when the display joins several interfaces, or when a
// lookup is started instead.
TEST_F(RefreshTest, LocalAddressItemShowsTheSocketsAddressInEveryMode) {
  h.Store("ShowMultipe", true);
  Open();
  Interfaces({"10.0.0.1", "10.0.0.2"});
  h.app->update();
  EXPECT_EQ(LocalItem(), "Local IP: 192.168.1.20");
  Pref::behindRouter(true);
  h.ports.reachability->flags = 2;
  h.ports.network->localAddress = "172.16.0.4";
  h.app->update();
  EXPECT_EQ(LocalItem(), "Local IP: 172.16.0.4");
}

TEST_F(RefreshTest, LocalAddressItemUsesTheLocalizedPrefix) {
  // Localisation tables are keyed by the lookup name and then by an empty inner key; both the item
  // prefix and the waiting text come from them.
  h.ports.localization->tables["LocalizationModule.kLocalIP"][""] = "Lokale IP: ";
  h.ports.localization->tables["LocalizationModule.kWaitingForRouter"][""] = "Warte...";
  h.Store("BehindRouter", true);
  Open();
  h.ports.reachability->flags = 2;
  h.app->update();
  EXPECT_EQ(LocalItem(), "Lokale IP: 192.168.1.20");
  EXPECT_EQ(TimeItem(), "Warte...");
}

TEST_F(RefreshTest, TimerTickRefreshes) {
  Open();
  ASSERT_EQ(h.Label(), "IP");
  // The timer's period is 900000 loop units. One unit short, nothing refreshes; at 900000 the
  // label shows the address, and the next tick picks up the changed address. The update from Open
  // was forgotten, so the two counted updates are the two ticks.
  h.ports.loop->Advance(900000 - 1);
  EXPECT_EQ(h.Label(), "IP");
  h.ports.loop->Advance(1);
  EXPECT_EQ(h.Label(), "192.168.1.20");
  h.ports.network->localAddress = "10.0.0.7";
  h.ports.loop->Advance(900000);
  EXPECT_EQ(h.Label(), "10.0.0.7");
  EXPECT_EQ(std::count(h.app->events.begin(), h.app->events.end(), "update"), 2);
}

TEST_F(RefreshTest, ShortPeriodTimerRefreshesWhenTheWatchCannotStart) {
  // When the watch cannot start, a refresh has happened by 30000 units, long before the 900000
  // period.
  h.ports.reachability->canWatch = false;
  Open();
  h.ports.loop->Advance(30000);
  EXPECT_EQ(h.Label(), "192.168.1.20");
}

TEST_F(RefreshTest, ReachabilityChangeRefreshesInAndOutOfRouterMode) {
  Open();
  // Change raises the watch's event. Outside router mode, any flags show the plain address.
  h.ports.reachability->Change(0);
  EXPECT_EQ(h.Label(), "192.168.1.20");
  Pref::behindRouter(true);
  h.ports.reachability->Change(2);
  EXPECT_EQ(h.ports.http->calls.size(), 1u);
  EXPECT_EQ(TimeItem(), kWaiting);
  h.ports.reachability->Change(0);
  EXPECT_EQ(h.Label(), "192.168.1.20!");
}

TEST_F(RefreshTest, NothingHappensAfterClose) {
  h.Store("BehindRouter", true);
  Open();
  h.ports.reachability->flags = 2;
  // After Close, the due ticks, a reachability change and a direct update all leave the network
  // unread, ask no HTTP and display nothing; both menu items keep their initial "...".
  h.app->Event_Close();
  int reads = h.ports.network->localAddressReads;
  int interfaceReads = h.ports.network->interfaceReads;
  h.ports.loop->Advance(900000 * 2);
  h.ports.reachability->Change(2);
  h.app->update();
  EXPECT_EQ(h.ports.network->localAddressReads, reads);
  EXPECT_EQ(h.ports.network->interfaceReads, interfaceReads);
  EXPECT_TRUE(h.ports.http->calls.empty());
  EXPECT_TRUE(h.app->shown.empty());
  EXPECT_EQ(LocalItem(), "...");
  EXPECT_EQ(TimeItem(), "...");
  // The timer and the watch are still there.
  EXPECT_NE(h.app->c, nullptr);
  EXPECT_NE(h.app->sc, nullptr);
}

TEST_F(RefreshTest, NothingHappensBeforeOpen) {
  // Without Open, update returns before reading the local address.
  h.app->update();
  EXPECT_EQ(h.ports.network->localAddressReads, 0);
  EXPECT_TRUE(h.app->shown.empty());
}

}  // namespace

// An interface goes away while a refresh walks the list: each reading after the first lists one
// interface fewer.
class ShrinkingNetwork : public FakeNetwork {
 public:
  // Returns the list as it was at this reading, then drops its last entry for the next caller.
  // Four entries give readings of 4, 3, 2 and 1 entries, then 0.
  std::vector<InterfaceInfo> Interfaces() override {
    auto list = FakeNetwork::Interfaces();
    if (!interfaces.empty()) interfaces.pop_back();
    return list;
  }
};

// Runs one timer tick over a machine whose interfaces go one by one while the tick reads them.
void RefreshWhileInterfacesGo(bool vpn) {
  RecordingHarness h;
  auto network = std::make_shared<ShrinkingNetwork>();
  // The harness installed its doubles in its constructor, so the network is replaced and Install
  // is called again for the app to read ShrinkingNetwork.
  h.ports.network = network;
  h.ports.Install();
  network->localAddress = "192.168.1.20";
  // When vpn is false, every interface is listed. When it is true, router mode and DisplayVPNIP
  // are on, so the lookup goes out bound to an interface's address.
  h.Store("ShowMultipe", !vpn);
  h.Store("BehindRouter", vpn);
  h.Store("DisplayVPNIP", vpn);
  h.Open();
  h.Forget();
  h.ports.reachability->flags = 2;
  network->interfaces = {{"eth0", true, "192.168.1.20"},
                         {"utun0", true, "10.8.0.2"},
                         {"wlan0", true, "10.0.0.7"},
                         {"wlan1", true, "10.0.0.8"}};

  // A single tick of the 900000 period runs one refresh over the shrinking list.
  h.ports.loop->Advance(900000);

  // Each list holds together for as long as one reading of it is used: nothing fails.
  EXPECT_TRUE(h.ports.log->lines.empty()) << h.ports.log->lines.front();
  EXPECT_FALSE(h.ports.loop->stopped);
  if (vpn) {
    ASSERT_EQ(h.ports.http->calls.size(), 1u);
    // The lookup is bound to utun0's address.
    EXPECT_EQ(h.ports.http->calls[0].request.bindAddress, "10.8.0.2");
  } else {
    // All four addresses arrive in one display call, so the join used a single full reading.
    EXPECT_EQ(
        h.app->shown,
        (std::vector<DisplayCall>{{"192.168.1.20  10.8.0.2  10.0.0.7  10.0.0.8", false, ""}}));
  }
}

TEST(RefreshRaceTest, AnInterfaceThatGoesWhileAllAreListedEndsNothing) {
  RefreshWhileInterfacesGo(false);
}

TEST(RefreshRaceTest, AnInterfaceThatGoesWhileAVPNIsSoughtEndsNothing) {
  RefreshWhileInterfacesGo(true);
}
