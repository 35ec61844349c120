/*
 * Tests the menu commands as a user reaches them: an item is found by its tag in the main menu or
 * the submenu and chosen, and the loop then runs what it posted. Checks then read what the
 * preference store recorded as written, the refreshes the recording app logged, the item marks and
 * enabled states, and the status label. Forget clears the records left by opening. Option items
 * each toggle one setting, and the icon, length, router, small-font, copy, website, update, quit
 * and commandless-tag cases each have a test of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Endpoints.h"
#include "app/MyCocoamenuitem.h"
#include "platform/NSImageQVX.h"
#include "platform/NSMenuQVX.h"
#include "platform/Picture.h"
#include "settings/Pref.h"
#include "tests/unit/RecordingApp.h"

namespace {

// A written setting as the store saw it.
struct Written {
  std::string key;
  std::string value;
  // Defaulted equality lets vectors of writes be compared whole, and PrintTo below shows each one
  // as key=value when they differ.
  bool operator==(const Written&) const = default;
};

void PrintTo(const Written& w, std::ostream* os) {
  *os << w.key << "=" << w.value;
}

Written Bool(const std::string& key, bool value) {
  return {key, value ? "true" : "false"};
}
Written Number(const std::string& key, int value) {
  return {key, std::to_string(value)};
}

class CommandsTest : public ::testing::Test {
 protected:
  void Open() {
    h.ports.network->localAddress = "192.168.1.20";
    h.Open();
    h.Forget();
  }

  // The command item of either menu that carries the tag.
  std::shared_ptr<NSMenuItemQVX> Item(int tag) {
    for (const auto& menu : {h.inspect().m(), h.inspect().submenu()}) {
      for (const auto& item : menu->Items()) {
        // Separators are skipped before their tag is read; the first match wins, with the main
        // menu searched before the submenu.
        if (!item->IsSeparator() && item->tag() == tag) return item;
      }
    }
    ADD_FAILURE() << "no item with tag " << tag;
    return nullptr;
  }

  // Chooses the item as the user would, then lets the loop run what the command posted.
  void Choose(int tag) {
    Item(tag)->Choose();
    // Commands may post their work, so effects are checked only after the loop has run it.
    h.ports.loop->RunPending();
  }

  std::vector<Written> Writes() {
    std::vector<Written> out;
    for (const auto& [key, value] : h.ports.preferences->writes) {
      // A Boolean write becomes true or false; any other kind is read as a number cut to int, so
      // DisplayLen 3 becomes "3".
      if (value.kind == PrefValue::Kind::Boolean) {
        out.push_back(Bool(key, value.boolean));
      } else {
        out.push_back(Number(key, static_cast<int>(value.number)));
      }
    }
    return out;
  }

  long Refreshes() { return std::count(h.app->events.begin(), h.app->events.end(), "update"); }

  std::vector<int> LengthMarks() {
    auto i = h.inspect();
    // Ordered so that position i is the item marked for DisplayLen i: Display4 for 0 through
    // Display1 for 3.
    return {i.Display4()->state(), i.Display3()->state(), i.Display2()->state(),
            i.Display1()->state()};
  }
  std::vector<bool> LengthsEnabled() {
    auto i = h.inspect();
    return {i.Display4()->Enabled(), i.Display3()->Enabled(), i.Display2()->Enabled(),
            i.Display1()->Enabled()};
  }

  RecordingHarness h;
};

TEST_F(CommandsTest, OptionItemsToggleTheirSettingAndMark) {
  struct Row {
    int tag;
    std::string key;
    bool (*get)();
    bool refreshes;
  };
  // Each row holds the item's tag, the setting it writes, its getter and whether the command
  // refreshes; among these rows only Notify does not refresh.
  const Row rows[] = {
      {10, "DisplayText", Pref::DisplayText, true},
      {11, "SmallFont", Pref::SmallFont, true},
      {24, "ShowMultipe", Pref::ShowMultipe, true},
      {25, "showLastIP", Pref::showLastIP, true},
      {30, "DisplayIP", Pref::DisplayIP, true},
      {31, "DisplayComputerName", Pref::DisplayComputerName, true},
      {32, "DisplayUserName", Pref::DisplayUserName, true},
      {33, "DisplayVPNIP", Pref::DisplayVPNIP, true},
      {34, "DisplayCountry", Pref::DisplayCountry, true},
      {39, "Notify", Pref::Notify, false},
  };
  Open();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    // Two rounds turn each setting over and back, so both directions must write exactly one value,
    // flip the mark (1 is marked) and refresh as the row says.
    for (int round = 0; round < 2; ++round) {
      bool before = row.get();
      h.Forget();
      Choose(row.tag);
      EXPECT_EQ(row.get(), !before);
      EXPECT_EQ(Writes(), std::vector<Written>{Bool(row.key, !before)});
      EXPECT_EQ(Item(row.tag)->state(), before ? 0 : 1);
      EXPECT_EQ(Refreshes(), row.refreshes ? 1 : 0);
    }
  }
}

TEST_F(CommandsTest, NotifyRefreshesNothing) {
  Open();
  h.app->update();
  // The address changes after the last refresh; because Notify does not refresh, nothing is shown
  // and the label keeps the old address.
  h.ports.network->localAddress = "10.0.0.2";
  h.Forget();
  Choose(39);
  EXPECT_TRUE(h.app->shown.empty());
  EXPECT_EQ(h.Label(), "192.168.1.20");
}

TEST_F(CommandsTest, OptionCommandRefreshesTheText) {
  Open();
  h.app->update();
  // Choosing tag 10 puts IP before the address; tag 30 then takes the address away, leaving IP
  // alone.
  Choose(10);
  EXPECT_EQ(h.Label(), "IP 192.168.1.20");
  Choose(30);
  EXPECT_EQ(h.Label(), "IP");
}

TEST_F(CommandsTest, GreyIconChosenWhileColourIsShown) {
  h.Store("DisplayIconColor", true);
  Open();
  // Grey is written on before colour is written off, the status item shows MenuGray2.png, the
  // marks swap, and no refresh runs.
  Choose(13);
  EXPECT_EQ(Writes(),
            (std::vector<Written>{Bool("DisplayIconBW", true), Bool("DisplayIconColor", false)}));
  auto image = h.inspect().s()->image();
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->Image(), nullptr);
  EXPECT_EQ(image->Image()->Path(), "/bundle/Resources/MenuGray2.png");
  EXPECT_EQ(h.inspect().ImageBWOptionMenu()->state(), 1);
  EXPECT_EQ(h.inspect().ImageOptionMenu()->state(), 0);
  EXPECT_EQ(Refreshes(), 0);
}

TEST_F(CommandsTest, MarkedColourIconChosenAgainRemovesTheIcon) {
  h.Store("DisplayIconColor", true);
  Open();
  // Choosing the marked colour item turns the icon off entirely, and the grey item stays unmarked.
  Choose(12);
  // The grey key is written although it was false already.
  EXPECT_EQ(Writes(),
            (std::vector<Written>{Bool("DisplayIconColor", false), Bool("DisplayIconBW", false)}));
  EXPECT_EQ(h.inspect().s()->image(), nullptr);
  EXPECT_EQ(h.inspect().ImageOptionMenu()->state(), 0);
  EXPECT_EQ(h.inspect().ImageBWOptionMenu()->state(), 0);
  EXPECT_EQ(Refreshes(), 0);
}

class BothIconsStoredTest : public CommandsTest, public ::testing::WithParamInterface<int> {};

TEST_P(BothIconsStoredTest, EitherIconCommandClearsBoth) {
  h.Store("DisplayIconColor", true);
  h.Store("DisplayIconBW", true);
  Open();
  ASSERT_NE(h.inspect().s()->image(), nullptr);
  // With both icons stored on, either icon tag (12 colour, 13 grey) leaves both off and no image.
  Choose(GetParam());
  EXPECT_FALSE(Pref::DisplayIconColor());
  EXPECT_FALSE(Pref::DisplayIconBW());
  EXPECT_EQ(h.inspect().s()->image(), nullptr);
  EXPECT_EQ(h.inspect().ImageOptionMenu()->state(), 0);
  EXPECT_EQ(h.inspect().ImageBWOptionMenu()->state(), 0);
}

INSTANTIATE_TEST_SUITE_P(ColourAndGrey, BothIconsStoredTest, ::testing::Values(12, 13));

TEST_F(CommandsTest, DisplayLengthOutsideRouterMode) {
  Open();
  struct Row {
    int tag, len;
    std::string label;
  };
  const Row rows[] = {{22, 2, "1.20"}, {23, 3, "20"}, {21, 1, "168.1.20"}, {20, 0, "192.168.1.20"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tag);
    h.Forget();
    Choose(row.tag);
    EXPECT_EQ(Pref::DisplayLen(), row.len);
    EXPECT_EQ(Writes(), std::vector<Written>{Number("DisplayLen", row.len)});
    std::vector<int> marks(4, 0);
    marks[static_cast<size_t>(row.len)] = 1;
    EXPECT_EQ(LengthMarks(), marks);
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_EQ(h.Label(), row.label);
    EXPECT_EQ(LengthsEnabled(), std::vector<bool>(4, true));
  }
}

TEST_F(CommandsTest, DisplayLengthInRouterModeDisablesTheLengthItems) {
  // With router mode stored, the length items are enabled after opening and disabled once the
  // command has refreshed.
  h.Store("BehindRouter", true);
  Open();
  ASSERT_EQ(LengthsEnabled(), std::vector<bool>(4, true));
  Choose(23);
  EXPECT_EQ(Writes(), std::vector<Written>{Number("DisplayLen", 3)});
  EXPECT_EQ(LengthMarks(), (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(Refreshes(), 1);
  // Unreachable: the local address is shown whole, marked.
  EXPECT_EQ(h.Label(), "192.168.1.20!");
  EXPECT_EQ(LengthsEnabled(), std::vector<bool>(4, false));
}

TEST_F(CommandsTest, SmallFontRedrawsAnUnchangedText) {
  Open();
  h.app->update();
  ASSERT_EQ(h.app->timemenuitem->Title(), "Got last IP at 12:00:00");
  // A later clock time shows whether the menu was redrawn: turning small font on sets an
  // attributed title and a new time, though the address is unchanged.
  h.ports.system->time = "12:05:00";
  Choose(11);
  EXPECT_EQ(Writes(), std::vector<Written>{Bool("SmallFont", true)});
  EXPECT_EQ(h.inspect().FontOptionMenu()->state(), 1);
  ASSERT_NE(h.inspect().s()->attributedTitle(), nullptr);
  EXPECT_EQ(h.Label(), "192.168.1.20");
  EXPECT_EQ(h.app->timemenuitem->Title(), "Got last IP at 12:05:00");
  EXPECT_FALSE(h.app->ReallyNeedUpdate);

  h.ports.system->time = "12:10:00";
  Choose(11);
  // Turning small font off again swaps the attributed title for a plain one and again updates the
  // time.
  EXPECT_EQ(h.inspect().s()->attributedTitle(), nullptr);
  EXPECT_EQ(h.inspect().s()->Title(), "192.168.1.20");
  EXPECT_EQ(h.app->timemenuitem->Title(), "Got last IP at 12:10:00");
}

TEST_F(CommandsTest, SmallFontInRouterModeWaitsForTheReply) {
  h.Store("BehindRouter", true);
  Open();
  h.ports.reachability->flags = 2;
  h.app->update();
  h.ports.http->Page(0, 200, R"({"ip": "198.51.100.23", "country": "US"})");
  ASSERT_EQ(h.Label(), "198.51.100.23");

  Choose(11);
  // In router mode, small font sends a new request and waits: ReallyNeedUpdate stays set, and the
  // styled title appears only when the second reply comes.
  EXPECT_TRUE(h.app->ReallyNeedUpdate);
  EXPECT_EQ(h.inspect().s()->attributedTitle(), nullptr);
  ASSERT_EQ(h.ports.http->calls.size(), 2u);
  h.ports.http->Page(1, 200, R"({"ip": "198.51.100.23", "country": "US"})");
  EXPECT_NE(h.inspect().s()->attributedTitle(), nullptr);
  EXPECT_FALSE(h.app->ReallyNeedUpdate);
}

TEST_F(CommandsTest, RouterToggle) {
  Open();
  h.ports.reachability->flags = 2;
  // Turning router mode on sends one request and waits for it, disabling the length items; turning
  // it off shows the local address at once, without a new request.
  Choose(6);
  EXPECT_EQ(Writes(), std::vector<Written>{Bool("BehindRouter", true)});
  EXPECT_EQ(h.inspect().RouterMenu()->state(), 1);
  EXPECT_EQ(h.ports.http->calls.size(), 1u);
  EXPECT_EQ(h.app->timemenuitem->Title(), "Waiting for router...");
  EXPECT_EQ(LengthsEnabled(), std::vector<bool>(4, false));

  h.Forget();
  Choose(6);
  EXPECT_EQ(Writes(), std::vector<Written>{Bool("BehindRouter", false)});
  EXPECT_EQ(h.inspect().RouterMenu()->state(), 0);
  EXPECT_EQ(h.app->shown, (std::vector<DisplayCall>{{"192.168.1.20", false, ""}}));
  EXPECT_EQ(h.ports.http->calls.size(), 1u);
  EXPECT_EQ(LengthsEnabled(), std::vector<bool>(4, true));
}

TEST_F(CommandsTest, CopyIPPutsTheLastAddressWholeOnTheClipboard) {
  Open();
  Pref::DisplayLen(3);
  h.Forget();
  Choose(7);
  // The first copy comes before any ShowNewIP here and puts an empty string; the second puts both
  // addresses whole despite DisplayLen 3; the third puts the empty text shown with true.
  h.app->ShowNewIP("10.0.0.1  10.0.0.2", false, "");
  Choose(7);
  h.app->ShowNewIP("", true, "");
  Choose(7);
  EXPECT_EQ(h.ports.desktop->clipboard, (std::vector<std::string>{"", "10.0.0.1  10.0.0.2", ""}));
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Refreshes(), 0);
}

TEST_F(CommandsTest, VisitWebsiteOpensTheSite) {
  Open();
  Choose(2);
  EXPECT_EQ(h.ports.desktop->urls, std::vector<std::string>{Endpoints::kWebsiteURL});
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Refreshes(), 0);
}

TEST_F(CommandsTest, UpdateNowRefreshes) {
  Open();
  Choose(3);
  EXPECT_EQ(Refreshes(), 1);
  EXPECT_EQ(h.Label(), "192.168.1.20");
  EXPECT_TRUE(Writes().empty());
}

TEST_F(CommandsTest, QuitAsksOnceAndCloseComesAfterTheCommand) {
  Open();
  // The item is chosen without running the loop, to see the quit still waiting there after the
  // command returns.
  Item(1)->Choose();
  // The command has returned; the quit request waits in the loop.
  EXPECT_NE(h.inspect().s(), nullptr);
  EXPECT_EQ(h.ports.statusArea->removals, 0);
  EXPECT_EQ(h.ports.loop->posted.size(), 1u);
  h.ports.loop->RunPending();
  EXPECT_EQ(h.inspect().s(), nullptr);
  EXPECT_EQ(h.ports.statusArea->removals, 1);
  EXPECT_TRUE(h.ports.loop->stopped);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(CommandsTest, TagsWithoutACommandDoNothing) {
  Open();
  h.app->update();
  // An item made outside both menus with tag 99, and the item with tag 5 inside the menus, both
  // have no command.
  auto stranger = std::make_shared<MyCocoamenuitem>();
  stranger->Constructor("", "");
  stranger->CreateMenuItem("stranger", "");
  stranger->tag(99);
  h.Forget();
  // The count is taken after the earlier update, so only changes from these choices would show.
  int itemChanges = h.ports.statusArea->itemChanges;
  stranger->Choose();
  Item(5)->Choose();
  h.ports.loop->RunPending();
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(h.app->events.empty());
  EXPECT_FALSE(h.ports.loop->stopped);
  EXPECT_EQ(h.ports.statusArea->itemChanges, itemChanges);
  EXPECT_TRUE(h.ports.desktop->urls.empty());
  EXPECT_TRUE(h.ports.desktop->clipboard.empty());
  EXPECT_EQ(stranger->state(), 0);
}

}  // namespace
