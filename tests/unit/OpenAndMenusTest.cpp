/*
 * Checks what opening the app sets up: the timer period chosen by whether the reachability watch
 * starts, the untouched first look before any fetch, and the handling of a system that cannot
 * place the item. It also checks the exact layout of the main menu and its Display submenu.
 * ExpectMenu walks a menu against a list of expected entries, which MainMenu and DisplayMenu
 * build, taking only the marks that stored settings change. Several tests drive Open through
 * DeliverEvent and then run the loop's pending work, because a quit requested during Open is only
 * carried out after the handler has ended.
 */
#include <gtest/gtest.h>

#include "app/Clock.h"
#include "app/Endpoints.h"
#include "app/MyCocoamenuitem.h"
#include "app/MySCNetworkReachability.h"
#include "platform/NSMenuQVX.h"
#include "settings/Pref.h"
#include "tests/unit/RecordingApp.h"

namespace {

// One expected menu entry. kind: 'c' command item (MyCocoamenuitem), 'i' plain kit item,
// 's' separator of the given class.
struct Entry {
  // 'c', 'i' or 's' as described above; only 's' expects IsSeparator to be true.
  char kind;
  // Whether the item must be a MyCocoamenuitem, checked by dynamic_cast, separators included.
  bool commandClass;
  std::string title;
  int tag;
  bool enabled;
  int state;
};

// Asserts the item count first so the indexed loop below never reads past either list; the trace
// numbers entries from 1.
void ExpectMenu(const NSMenuQVX& menu, const std::vector<Entry>& expected) {
  ASSERT_EQ(menu.Items().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1) + " " + expected[i].title);
    const auto& item = menu.Items()[i];
    const auto& e = expected[i];
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->IsSeparator(), e.kind == 's');
    EXPECT_EQ(dynamic_cast<MyCocoamenuitem*>(item.get()) != nullptr, e.commandClass);
    // Separators' titles are not compared; their tag, enabled state and mark still are.
    if (e.kind != 's') {
      EXPECT_EQ(item->Title(), e.title);
    }
    EXPECT_EQ(item->tag(), e.tag);
    EXPECT_EQ(item->Enabled(), e.enabled);
    EXPECT_EQ(item->state(), e.state);
  }
}

// Thirteen entries, where the version and the two "..." placeholder items are plain, disabled kit
// items and only the Router mark varies. Separators here are plain kit items, unlike those of the
// Display submenu.
std::vector<Entry> MainMenu(const std::string& version, int routerMark) {
  return {
      {'c', true, "Visit website", 2, true, 0},
      {'i', false, version, 0, false, 0},
      {'s', false, "", 0, true, 0},
      {'c', true, "Update now", 3, true, 0},
      {'i', false, "...", 0, false, 0},
      {'i', false, "...", 0, false, 0},
      {'s', false, "", 0, true, 0},
      {'c', true, "Copy IP", 7, true, 0},
      {'s', false, "", 0, true, 0},
      {'c', true, "Display", 5, true, 0},
      {'c', true, "Router", 6, true, routerMark},
      {'s', false, "", 0, true, 0},
      {'c', true, "Quit", 1, true, 0},
  };
}

// marks: colour, IP, VPN, user, country, computer, notify, grey, text, font, the four lengths
// (0 to 3), multiple, last.
std::vector<Entry> DisplayMenu(const std::vector<int>& marks) {
  // Eighteen entries taking sixteen marks. The length items run from longest to shortest, so a
  // stored DisplayLen n marks position 10+n: DisplayLen 3 marks "ddd" and the default marks
  // "aaa.bbb.ccc.ddd". Both separators here are MyCocoamenuitem objects.
  return {
      {'c', true, "Color Icon \"IP\"", 12, true, marks[0]},
      {'c', true, "Display IP", 30, true, marks[1]},
      {'c', true, "Display IP from VPN", 33, true, marks[2]},
      {'c', true, "Display User Name", 32, true, marks[3]},
      {'c', true, "Display Country", 34, true, marks[4]},
      {'c', true, "Display Computer Name", 31, true, marks[5]},
      {'c', true, "Show Notification", 39, true, marks[6]},
      {'c', true, "Gray Icon \"IP\"", 13, true, marks[7]},
      {'c', true, "Text \"IP\"", 10, true, marks[8]},
      {'c', true, "Use small font", 11, true, marks[9]},
      {'s', true, "", 0, true, 0},
      {'c', true, "aaa.bbb.ccc.ddd", 20, true, marks[10]},
      {'c', true, "bbb.ccc.ddd", 21, true, marks[11]},
      {'c', true, "ccc.ddd", 22, true, marks[12]},
      {'c', true, "ddd", 23, true, marks[13]},
      {'s', true, "", 0, true, 0},
      {'c', true, "Show Multiple IPs", 24, true, marks[14]},
      {'c', true, "Use last Network Interface in list", 25, true, marks[15]},
  };
}

class OpenTest : public ::testing::Test {
 protected:
  RecordingHarness h;
};

// When the watch starts, Open sets period 900000 and mode 2, and one loop timer runs with that
// period.
TEST_F(OpenTest, WatchStartedGivesTheLongPeriod) {
  h.Open();
  ASSERT_NE(h.app->sc, nullptr);
  EXPECT_EQ(h.ports.reachability->watchedHost, Endpoints::kWatchedHost);
  ASSERT_NE(h.app->c, nullptr);
  EXPECT_EQ(h.app->c->Period(), 900000);
  EXPECT_EQ(h.app->c->Mode(), 2);
  ASSERT_EQ(h.ports.loop->timers.size(), 1u);
  EXPECT_EQ(h.ports.loop->timers.begin()->second.period, 900000);
}

// A watch that fails to start gives period 30000 instead and shows no message.
TEST_F(OpenTest, WatchNotStartedGivesTheShortPeriodAndKeepsTheWatcher) {
  h.ports.reachability->canWatch = false;
  h.Open();
  EXPECT_NE(h.app->sc, nullptr);
  EXPECT_EQ(h.app->c->Period(), 30000);
  EXPECT_EQ(h.app->c->Mode(), 2);
  ASSERT_EQ(h.ports.loop->timers.size(), 1u);
  EXPECT_EQ(h.ports.loop->timers.begin()->second.period, 30000);
  EXPECT_TRUE(h.ports.desktop->messages.empty());
}

// Even with router mode stored and reachability flags set, Open raises no event, makes no request
// and never reads the local address. The menu shows its placeholders, and nothing is written to
// preferences or notified.
TEST_F(OpenTest, OpenFetchesNothingAndShowsTheFirstLook) {
  h.Store("BehindRouter", true);
  h.ports.reachability->flags = 2;
  h.ports.network->localAddress = "192.168.1.20";
  h.Open();
  EXPECT_TRUE(h.app->events.empty());
  EXPECT_TRUE(h.ports.http->calls.empty());
  EXPECT_EQ(h.ports.network->localAddressReads, 0);
  auto s = h.inspect().s();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->Placed());
  EXPECT_TRUE(s->HighlightMode());
  EXPECT_EQ(s->Title(), "IP");
  EXPECT_EQ(s->attributedTitle(), nullptr);
  EXPECT_EQ(s->menu(), h.inspect().m());
  EXPECT_EQ(h.app->timemenuitem->Title(), "...");
  EXPECT_EQ(h.app->LocalIPMenu->Title(), "...");
  EXPECT_EQ(h.app->VersionMenuItem->Title(), h.app->LongVersion());
  EXPECT_NE(h.app->NotificationCenter, nullptr);
  ASSERT_NE(h.app->CountryCache, nullptr);
  EXPECT_TRUE(h.app->CountryCache->empty());
  EXPECT_FALSE(h.app->URL.empty());
  EXPECT_TRUE(h.app->last.empty());
  EXPECT_TRUE(h.app->LastIP.empty());
  EXPECT_TRUE(h.ports.notifications->shown.empty());
  EXPECT_TRUE(h.ports.preferences->writes.empty());
}

TEST_F(OpenTest, TitleIsTheLocalizedIP) {
  h.ports.localization->tables["LocalizationModule.kIP"][""] = "Adresse";
  h.Open();
  EXPECT_EQ(h.Label(), "Adresse");
  // Every localization request made while opening uses the empty language.
  for (const auto& [key, language] : h.ports.localization->asked) {
    SCOPED_TRACE(key);
    EXPECT_EQ(language, "");
  }
}

// The item cannot be placed, so the message is shown and a quit is only posted. The handler still
// finishes setup, including the stored colour icon and the DisplayLen 2 mark on Display2.
TEST_F(OpenTest, TooOldSystemShowsTheMessageAsksToQuitAndStillSetsEverythingUp) {
  h.ports.statusArea->canPlace = false;
  h.Store("DisplayIconColor", true);
  h.StoreNumber("DisplayLen", 2);
  DeliverEvent([this] { h.app->Event_Open(); });

  EXPECT_EQ(h.ports.desktop->messages,
            std::vector<std::string>{"Your Mac OS X version is too old."});
  // One quit request waits in the loop; the handler ran on to its end.
  EXPECT_EQ(h.ports.loop->posted.size(), 1u);
  auto s = h.inspect().s();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->Placed());
  EXPECT_TRUE(s->HighlightMode());
  EXPECT_EQ(s->Title(), "IP");
  EXPECT_FALSE(h.app->URL.empty());
  ASSERT_NE(h.app->c, nullptr);
  EXPECT_EQ(h.app->c->Mode(), 2);
  ASSERT_NE(h.inspect().m(), nullptr);
  EXPECT_EQ(s->menu(), h.inspect().m());
  EXPECT_EQ(h.inspect().Display2()->state(), 1);
  EXPECT_NE(s->image(), nullptr);
  EXPECT_EQ(h.inspect().ImageOptionMenu()->state(), 1);
  EXPECT_TRUE(h.app->events.empty());
  EXPECT_TRUE(h.ports.http->calls.empty());

  // Close follows once the handler has ended.
  h.ports.loop->RunPending();
  EXPECT_EQ(h.inspect().s(), nullptr);
  EXPECT_TRUE(h.ports.loop->stopped);
  EXPECT_EQ(h.ports.desktop->messages.size(), 1u);
}

// The user quits (a signal, say) while the item still waits for a status area: the item is not
// placed, but no message box holds the way out up; the handler runs on to its end, and Close
// comes after it.
TEST_F(OpenTest, AQuitWhileTheItemWaitsForAStatusAreaShowsNoMessage) {
  std::shared_ptr<NSStatusItemQVX> item;
  h.ports.statusArea->canPlace = false;
  // Runs during the placement wait; item is captured here because after Close inspect().s() is
  // null.
  h.ports.statusArea->whilePlacing = [this, &item] {
    item = h.inspect().s();
    Quit(0);
    // The wait runs the loop: the quit's Close is raised meanwhile, and waits for Open to end.
    h.ports.loop->RunPending();
  };
  DeliverEvent([this] { h.app->Event_Open(); });

  EXPECT_TRUE(h.ports.desktop->messages.empty());
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->Placed());
  EXPECT_EQ(item->Title(), "IP");
  EXPECT_NE(item->menu(), nullptr);
  // Close ran after Open ended, leaving a stopped loop and exit code 0.
  EXPECT_EQ(h.inspect().s(), nullptr);
  EXPECT_TRUE(h.ports.loop->stopped);
  EXPECT_EQ(RuntimeExit(), 0);
}

// A watch whose first answer comes while it is being set up.
class EagerReachability : public FakeReachability {
 public:
  // Calls the stored callback with the current flags before Watch returns, so the change arrives
  // while Open is still running.
  unsigned long Watch(const std::string& host, std::function<void(int)> changed) override {
    auto id = FakeReachability::Watch(host, std::move(changed));
    if (callback) callback(flags);
    return id;
  }
};

// The change raised inside Open is handled afterwards, giving the update then startdownload
// events, one request and the router texts, with nothing logged and the loop still running.
TEST_F(OpenTest, AChangeRaisedDuringOpenIsHandledAfterOpen) {
  auto eager = std::make_shared<EagerReachability>();
  eager->flags = 2;
  h.ports.reachability = eager;
  h.ports.Install();
  h.Store("BehindRouter", true);
  h.ports.network->localAddress = "192.168.1.20";
  h.Open();
  EXPECT_EQ(h.app->events, (std::vector<std::string>{"update", "startdownload"}));
  EXPECT_EQ(h.ports.http->calls.size(), 1u);
  EXPECT_EQ(h.app->LocalIPMenu->Title(), "Local IP: 192.168.1.20");
  EXPECT_EQ(h.app->timemenuitem->Title(), "Waiting for router...");
  EXPECT_TRUE(h.ports.log->lines.empty());
  EXPECT_FALSE(h.ports.loop->stopped);
}

TEST_F(OpenTest, MenusWithDefaultSettings) {
  h.Open();
  auto inspect = h.inspect();
  ExpectMenu(*inspect.m(), MainMenu(h.app->LongVersion(), 0));
  // Defaults mark only Display IP and the longest length item.
  ExpectMenu(*inspect.submenu(), DisplayMenu({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
}

TEST_F(OpenTest, MenusWithEverySettingStoredOn) {
  for (const char* key : {"BehindRouter", "Notify", "SmallFont", "DisplayText", "DisplayIconColor",
                          "DisplayIconBW", "ShowMultipe", "showLastIP", "DisplayIP", "DisplayVPNIP",
                          "DisplayComputerName", "DisplayUserName", "DisplayCountry"}) {
    // Keys are stored under the names the app reads, ShowMultipe included.
    h.Store(key, true);
  }
  // DisplayLen 3 marks the shortest length item, at position 13.
  h.StoreNumber("DisplayLen", 3);
  h.Open();
  auto inspect = h.inspect();
  ExpectMenu(*inspect.m(), MainMenu(h.app->LongVersion(), 1));
  // The display-length items start enabled though Router mode is on.
  ExpectMenu(*inspect.submenu(), DisplayMenu({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1}));
}

TEST_F(OpenTest, RouterStoredOnMarksTheRouterItemAndLeavesTheLengthsEnabled) {
  h.Store("BehindRouter", true);
  h.Open();
  auto inspect = h.inspect();
  EXPECT_EQ(inspect.RouterMenu()->state(), 1);
  for (auto* item : {inspect.Display1().get(), inspect.Display2().get(), inspect.Display3().get(),
                     inspect.Display4().get()}) {
    EXPECT_TRUE(item->Enabled());
  }
}

// Lengths beyond 3 leave all four length items unmarked, as no position matches.
TEST_F(OpenTest, StoredLengthOutsideTheMenuMarksNoLengthItem) {
  h.StoreNumber("DisplayLen", 7);
  h.Open();
  auto inspect = h.inspect();
  for (auto* item : {inspect.Display1().get(), inspect.Display2().get(), inspect.Display3().get(),
                     inspect.Display4().get()}) {
    EXPECT_EQ(item->state(), 0);
  }
}

TEST_F(OpenTest, ItemsAreHeldByTheirPropertiesAndTheSubmenuHangsOnlyUnderDisplay) {
  h.Open();
  auto inspect = h.inspect();
  const auto& main = inspect.m()->Items();
  const auto& display = inspect.submenu()->Items();
  EXPECT_EQ(main[0], h.app->VisitWebsiteMenu);
  EXPECT_EQ(main[1], h.app->VersionMenuItem);
  EXPECT_EQ(main[3], h.app->UpdateMenu);
  EXPECT_EQ(main[4], h.app->timemenuitem);
  EXPECT_EQ(main[5], h.app->LocalIPMenu);
  EXPECT_EQ(main[7], inspect.CopyMenu());
  EXPECT_EQ(main[9], inspect.DisplayMenu());
  EXPECT_EQ(main[10], inspect.RouterMenu());
  EXPECT_EQ(main[12], h.app->QuitMenu);
  EXPECT_EQ(display[0], inspect.ImageOptionMenu());
  EXPECT_EQ(display[1], inspect.DisplayIPOptionMenu());
  EXPECT_EQ(display[2], inspect.DisplayVNPIPOptionMenu());
  EXPECT_EQ(display[3], inspect.DisplayUserNameOptionMenu());
  EXPECT_EQ(display[4], inspect.DisplayCountryOptionMenu());
  EXPECT_EQ(display[5], inspect.DisplayComputerNameOptionMenu());
  EXPECT_EQ(display[6], h.app->NotifyOptionMenu);
  EXPECT_EQ(display[7], inspect.ImageBWOptionMenu());
  EXPECT_EQ(display[8], h.app->TextOptionMenu);
  EXPECT_EQ(display[9], inspect.FontOptionMenu());
  // Display4 is the longest length item, listed first, so the numbering runs opposite to the menu
  // order.
  EXPECT_EQ(display[11], inspect.Display4());
  EXPECT_EQ(display[12], inspect.Display3());
  EXPECT_EQ(display[13], inspect.Display2());
  EXPECT_EQ(display[14], inspect.Display1());
  EXPECT_EQ(display[16], h.app->ShowMultipeMenuItem);
  EXPECT_EQ(display[17], h.app->ShowLastIPMenuItem);

  // Only the Display item, index 9, carries a submenu. Indexes 2, 6, 8 and 11 of main and 10 and
  // 15 of display are separators, not compared to properties above.
  for (size_t i = 0; i < main.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(main[i]->submenu(), i == 9 ? inspect.submenu() : nullptr);
  }
  for (const auto& item : display) EXPECT_EQ(item->submenu(), nullptr);
  // Both menus have empty titles.
  EXPECT_EQ(inspect.m()->Title(), "");
  EXPECT_EQ(inspect.submenu()->Title(), "");
}

}  // namespace
