/*
 * Drives ShowNewIP through the recording harness and checks what it leaves behind: the status
 * label, the last shown text, the last address, the time menu item, posted notifications, the
 * attributed title and the country cache. Each test stores preferences, then calls Open, then
 * calls Show one or more times. Settings changed through Pref after Open take effect on the next
 * Show without reopening. Once the app is closed, Show is expected to change nothing.
 */
#include <gtest/gtest.h>

#include "platform/NSAttributedStringQVX.h"
#include "settings/Pref.h"
#include "tests/unit/RecordingApp.h"

namespace {

// Flag texts passed as the country argument; the tests only compare them as opaque text inside
// labels.
const std::string US = "\U0001F1FA\U0001F1F8";
const std::string DE = "\U0001F1E9\U0001F1EA";
const std::string FR = "\U0001F1EB\U0001F1F7";
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Records the label the desktop would show at every change of the status item.
class LabelRecorder : public FakeStatusArea {
 public:
  // Calls the base first so FakeStatusArea keeps its own bookkeeping, then records the label as it
  // stands after this change.
  void ItemChanged(NSStatusItemQVX& item) override {
    FakeStatusArea::ItemChanged(item);
    labels.push_back(item.Label());
  }
  // Every label seen, in order, including short-lived intermediate ones.
  std::vector<std::string> labels;
};

class ShowNewIPTest : public ::testing::Test {
 protected:
  void Open() {
    h.Open();
    h.Forget();
  }
  // An empty country means no new country is given; the tests show the cached country for that
  // address is used instead.
  void Show(const std::string& address, bool fallback = false, const std::string& country = "") {
    h.app->ShowNewIP(address, fallback, country);
  }
  std::string TimeItem() { return h.app->timemenuitem->Title(); }
  const std::vector<RecordingNotifications::Shown>& Notified() {
    return h.ports.notifications->shown;
  }

  RecordingHarness h;
};

// Expected order is text, country, address, computer name, user name, then extra text; the shown
// text is also kept in last.
TEST_F(ShowNewIPTest, AllSixPartsInTheirOrderJoinedByOneBlank) {
  h.Store("DisplayText", true);
  h.Store("DisplayCountry", true);
  h.Store("DisplayComputerName", true);
  h.Store("DisplayUserName", true);
  h.StoreText("ExtraText", "extra");
  Open();
  Show("192.168.1.20", false, US);
  EXPECT_EQ(h.Label(), "IP " + US + " 192.168.1.20 host user extra");
  EXPECT_EQ(h.app->last, h.Label());
}

// With stored defaults only the address part is on, at full length.
TEST_F(ShowNewIPTest, DefaultSettingsShowTheWholeAddressOnly) {
  Open();
  Show("192.168.1.20");
  EXPECT_EQ(h.Label(), "192.168.1.20");
  EXPECT_EQ(h.app->LastIP, "192.168.1.20");
}

TEST_F(ShowNewIPTest, ShortDropsLeadingDotGroupsForEveryDisplayLength) {
  struct Row {
    int len;
    std::string address, expected;
  };
  const Row rows[] = {
      {-1, "192.168.1.20", "192.168.1.20"},
      {0, "192.168.1.20", "192.168.1.20"},
      {1, "192.168.1.20", "168.1.20"},
      {2, "192.168.1.20", "1.20"},
      {3, "192.168.1.20", "20"},
      {4, "192.168.1.20", "20"},
      {-1, "fe80::1", "fe80::1"},
      {0, "fe80::1", "fe80::1"},
      {1, "fe80::1", "fe80::1"},
      {3, "fe80::1", "fe80::1"},
      {4, "fe80::1", "fe80::1"},
      // Fewer dots than groups to drop: what is left after the last dot stays.
      {3, "10.20", "20"},
      // Joined addresses: groups are dropped from the start of the whole text.
      {3, "10.0.0.5  192.168.1.20", "5  192.168.1.20"},
      {4, "10.0.0.5  192.168.1.20", "5  192.168.1.20"},
      {-2, "10.0.0.5  192.168.1.20", "10.0.0.5  192.168.1.20"},
      {1, "fe80::1  192.168.1.20", "168.1.20"},
  };
  Open();
  for (const auto& row : rows) {
    SCOPED_TRACE("len " + std::to_string(row.len) + " " + row.address);
    // Set between rows without reopening, so short_ must read the preference on every call.
    Pref::DisplayLen(row.len);
    // Checked both directly and through Show, so the label uses the same shortening.
    EXPECT_EQ(h.app->short_(row.address), row.expected);
    Show(row.address);
    EXPECT_EQ(h.Label(), row.expected);
    // The address is remembered whole.
    EXPECT_EQ(h.app->LastIP, row.address);
  }
}

TEST_F(ShowNewIPTest, NoAddressShowsNotConnectedWithOrWithoutFallback) {
  struct Row {
    std::string address;
    bool fallback;
  };
  const Row rows[] = {{"", false}, {"", true}, {"0.0.0.0", false}, {"0.0.0.0", true}};
  Open();
  Pref::DisplayLen(3);
  for (const auto& row : rows) {
    SCOPED_TRACE("\"" + row.address + "\" fallback " + std::to_string(row.fallback));
    // Showing a real address first makes each not-connected label a change, not a repeat that
    // would be skipped.
    Show("10.0.0.1");
    Show(row.address, row.fallback);
    EXPECT_EQ(h.Label(), "not connected!");
  }
}

TEST_F(ShowNewIPTest, NotConnectedIsTheLocalizedText) {
  // The not-connected text comes from the localization port, not a literal in ShowNewIP.
  h.ports.localization->tables["LocalizationModule.kNotConnected"][""] = "keine Verbindung!";
  Open();
  Show("0.0.0.0");
  EXPECT_EQ(h.Label(), "keine Verbindung!");
}

// Only the text part remains, so even fallback and not-connected add nothing once DisplayIP is
// off.
TEST_F(ShowNewIPTest, WithoutDisplayIPNoAddressPartIsAddedNotEvenNotConnected) {
  h.Store("DisplayIP", false);
  h.Store("DisplayText", true);
  Open();
  for (const char* address : {"", "0.0.0.0", "192.168.1.20"}) {
    SCOPED_TRACE(address);
    Show(address, true);
    EXPECT_EQ(h.Label(), "IP");
  }
}

// The fallback mark "!" goes after the full address; LastIP stores the address without the mark.
TEST_F(ShowNewIPTest, FallbackMarksTheWholeAddressWhateverTheDisplayLength) {
  Open();
  Pref::DisplayLen(3);
  Show("192.168.1.20", true);
  EXPECT_EQ(h.Label(), "192.168.1.20!");
  EXPECT_EQ(h.app->LastIP, "192.168.1.20");
}

// The composed text is empty here, so the label and last become "?" and nothing is posted.
TEST_F(ShowNewIPTest, EmptyComputerNameAloneGivesQuestionMarkAndNoNotification) {
  h.Store("DisplayIP", false);
  h.Store("DisplayComputerName", true);
  h.Store("Notify", true);
  h.ports.system->computerName = "";
  Open();
  Show("192.168.1.20");
  EXPECT_EQ(h.Label(), "?");
  EXPECT_EQ(h.app->last, "?");
  EXPECT_TRUE(Notified().empty());
}

// Two empty parts joined by one blank compose " ", which is not empty, so it is posted; the label
// still falls back to "?".
TEST_F(ShowNewIPTest, TwoEmptyNamesNotifyOneBlankButShowQuestionMark) {
  h.Store("DisplayIP", false);
  h.Store("DisplayComputerName", true);
  h.Store("DisplayUserName", true);
  h.Store("Notify", true);
  h.ports.system->computerName = "";
  h.ports.system->userName = "";
  Open();
  Show("192.168.1.20");
  EXPECT_EQ(h.Label(), "?");
  ASSERT_EQ(Notified().size(), 1u);
  // The notification carries the text as composed, before the blank rule.
  EXPECT_EQ(Notified()[0].title, "New IP");
  EXPECT_EQ(Notified()[0].body, " ");
  EXPECT_EQ(Notified()[0].identifier, "IP1");
}

// A country is passed but DisplayCountry is off, so no part contributes and the text stays empty.
TEST_F(ShowNewIPTest, EveryPartOffShowsQuestionMarkWithoutNotification) {
  h.Store("DisplayIP", false);
  h.Store("Notify", true);
  Open();
  Show("192.168.1.20", false, US);
  EXPECT_EQ(h.Label(), "?");
  EXPECT_TRUE(Notified().empty());
}

// A repeat of the previous text posts nothing, but returning to an earlier text does. Identifiers
// count posted notifications only: the four shows here yield IP1 to IP3.
TEST_F(ShowNewIPTest, NotificationsAreNumberedAndPostedOnlyForANewText) {
  h.Store("Notify", true);
  Open();
  Show("10.0.0.1");
  Show("10.0.0.1");
  Show("10.0.0.2");
  Show("10.0.0.1");
  ASSERT_EQ(Notified().size(), 3u);
  const char* bodies[] = {"10.0.0.1", "10.0.0.2", "10.0.0.1"};
  const char* ids[] = {"IP1", "IP2", "IP3"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Notified()[i].title, "New IP");
    EXPECT_EQ(Notified()[i].body, bodies[i]);
    EXPECT_EQ(Notified()[i].identifier, ids[i]);
  }
}

// The comparison is against the last text notified, not the last text shown.
TEST_F(ShowNewIPTest, WhileNotifyIsOffTheLastNotifiedTextIsKept) {
  h.Store("Notify", true);
  Open();
  Show("10.0.0.1");
  Pref::Notify(false);
  Show("10.0.0.2");
  Show("10.0.0.1");
  EXPECT_EQ(Notified().size(), 1u);
  Pref::Notify(true);
  // Equal to the last text notified, though other texts were shown meanwhile.
  Show("10.0.0.1");
  EXPECT_EQ(Notified().size(), 1u);
  Show("10.0.0.2");
  // The identifier counter advanced only once before this, so the second post is IP2.
  ASSERT_EQ(Notified().size(), 2u);
  EXPECT_EQ(Notified()[1].body, "10.0.0.2");
  EXPECT_EQ(Notified()[1].identifier, "IP2");
}

TEST_F(ShowNewIPTest, NotificationCarriesTheWholeComposedText) {
  h.Store("Notify", true);
  h.Store("DisplayText", true);
  h.Store("DisplayCountry", true);
  Open();
  Pref::DisplayLen(2);
  Show("192.168.1.20", false, US);
  ASSERT_EQ(Notified().size(), 1u);
  EXPECT_EQ(Notified()[0].body, "IP " + US + " 1.20");
}

// The harness clock starts at 12:00:00.
TEST_F(ShowNewIPTest, SameTextRedrawsNothingUnlessARedrawIsAsked) {
  Open();
  Show("10.0.0.1");
  EXPECT_EQ(h.Label(), "10.0.0.1");
  EXPECT_EQ(TimeItem(), "Got last IP at 12:00:00");
  EXPECT_EQ(h.app->last, "10.0.0.1");

  int changes = h.ports.statusArea->itemChanges;
  h.ports.system->time = "12:05:00";
  // The time item is overwritten by hand to prove that a repeat Show leaves it alone.
  h.app->timemenuitem->Title("Waiting for router...");
  Show("10.0.0.1");
  EXPECT_EQ(h.ports.statusArea->itemChanges, changes);
  EXPECT_EQ(TimeItem(), "Waiting for router...");
  EXPECT_EQ(h.app->last, "10.0.0.1");

  // Forcing a redraw of the same text redraws and restamps it, and the flag is cleared afterwards.
  h.app->ReallyNeedUpdate = true;
  Show("10.0.0.1");
  EXPECT_GT(h.ports.statusArea->itemChanges, changes);
  EXPECT_EQ(h.Label(), "10.0.0.1");
  EXPECT_EQ(TimeItem(), "Got last IP at 12:05:00");
  EXPECT_FALSE(h.app->ReallyNeedUpdate);
}

// A different text is drawn and stamped with the clock's current time.
TEST_F(ShowNewIPTest, ANewTextIsDrawnAndStamped) {
  Open();
  Show("10.0.0.1");
  h.ports.system->time = "13:14:15";
  Show("10.0.0.2");
  EXPECT_EQ(h.Label(), "10.0.0.2");
  EXPECT_EQ(h.app->last, "10.0.0.2");
  EXPECT_EQ(TimeItem(), "Got last IP at 13:14:15");
}

// The localized prefix is followed directly by the time, with no separator of its own.
TEST_F(ShowNewIPTest, TimeItemUsesTheLocalizedPrefix) {
  h.ports.localization->tables["LocalizationModule.kGotLastIPAt"][""] = "Letzte IP um ";
  Open();
  Show("10.0.0.1");
  EXPECT_EQ(TimeItem(), "Letzte IP um 12:00:00");
}

// SmallFont puts the text in an attributed title with one small-system-font attribute spanning all
// of it.
TEST_F(ShowNewIPTest, SmallFontSetsAnAttributedTitleOverTheWholeText) {
  h.Store("DisplayCountry", true);
  h.Store("SmallFont", true);
  Open();
  Show("192.168.1.20", false, US);
  auto title = h.inspect().s()->attributedTitle();
  ASSERT_NE(title, nullptr);
  const std::string text = US + " 192.168.1.20";
  EXPECT_EQ(title->string(), text);
  // The flag's two symbols take two UTF-16 units each.
  EXPECT_EQ(title->Length(), 17);
  ASSERT_EQ(title->Attributes().size(), 1u);
  const auto& font = title->Attributes()[0];
  EXPECT_EQ(font.name, NSAttributedStringQVX::NSFontAttributeName());
  ASSERT_NE(font.font, nullptr);
  EXPECT_DOUBLE_EQ(font.font->pointSize(), NSFontQVX::smallSystemFontSize());
  EXPECT_EQ(font.range.location, 0);
  EXPECT_EQ(font.range.length, title->Length());
  // The plain title keeps what Open put there.
  EXPECT_EQ(h.inspect().s()->Title(), "IP");
  EXPECT_EQ(h.Label(), text);
}

// The recorder replaces the status area port before Open, so every label change after that is
// captured.
TEST_F(ShowNewIPTest, PlainTitleClearsTheAttributedTitleFirst) {
  auto recorder = std::make_shared<LabelRecorder>();
  h.ports.statusArea = recorder;
  h.ports.Install();
  h.Store("SmallFont", true);
  Open();
  Show("10.0.0.1");
  ASSERT_NE(h.inspect().s()->attributedTitle(), nullptr);

  Pref::SmallFont(false);
  // Cleared so the check sees only the changes made by the second Show.
  recorder->labels.clear();
  Show("10.0.0.2");
  EXPECT_EQ(h.inspect().s()->attributedTitle(), nullptr);
  EXPECT_EQ(h.inspect().s()->Title(), "10.0.0.2");
  // Clearing the attributed title shows the old plain title for a moment, then the new one.
  EXPECT_EQ(recorder->labels, (std::vector<std::string>{"IP", "10.0.0.2"}));
}

TEST_F(ShowNewIPTest, CountryIsRememberedPerAddress) {
  h.Store("DisplayCountry", true);
  Open();
  Show("203.0.113.9", false, US);
  EXPECT_EQ(h.Label(), US + " 203.0.113.9");
  Show("198.51.100.1");
  EXPECT_EQ(h.Label(), "198.51.100.1");
  // A call without a country, as the rate-limit path makes, shows the remembered one.
  Show("203.0.113.9");
  EXPECT_EQ(h.Label(), US + " 203.0.113.9");
  // A new country replaces the old.
  Show("203.0.113.9", false, DE);
  Show("198.51.100.1");
  Show("203.0.113.9");
  EXPECT_EQ(h.Label(), DE + " 203.0.113.9");
  EXPECT_EQ(h.app->CountryCache->size(), 1u);
}

// The country is cached even while DisplayCountry is off, and it appears once the setting is
// turned on.
TEST_F(ShowNewIPTest, CountryIsRememberedWhileItIsNotShown) {
  Open();
  Show("192.0.2.1", false, FR);
  EXPECT_EQ(h.Label(), "192.0.2.1");
  Pref::DisplayCountry(true);
  Show("192.0.2.1");
  EXPECT_EQ(h.Label(), FR + " 192.0.2.1");
}

// Invalid UTF-8 from the address, the computer name and the extra text each becomes one
// replacement character. The cleaned text is what reaches the label, last, LastIP and the
// notification body.
TEST_F(ShowNewIPTest, InvalidBytesFromOutsideShowAsReplacementCharacters) {
  h.Store("DisplayComputerName", true);
  h.StoreText("ExtraText", "caf\xE9");
  h.ports.system->computerName = "h\xC3";
  h.Store("Notify", true);
  Open();
  Show("10.0.0.\xFF");
  const std::string expected =
      "10.0.0." + kReplacement + " h" + kReplacement + " caf" + kReplacement;
  EXPECT_EQ(h.Label(), expected);
  EXPECT_EQ(h.app->last, expected);
  EXPECT_EQ(h.app->LastIP, "10.0.0." + kReplacement);
  ASSERT_EQ(Notified().size(), 1u);
  EXPECT_EQ(Notified()[0].body, expected);
}

TEST_F(ShowNewIPTest, AfterCloseNothingChangesAndNothingThrows) {
  Open();
  // Set directly so the first Show posts a notification whose count can be compared after close.
  Pref::myNotify = true;
  Show("10.0.0.1");
  size_t notified = h.ports.notifications->shown.size();
  // Close removes the status item, so the later Show has nothing to draw on.
  h.app->Event_Close();
  ASSERT_EQ(h.inspect().s(), nullptr);
  h.ports.system->time = "23:59:59";
  // Left set to show that Show returns before reaching the redraw path, which would clear it.
  h.app->ReallyNeedUpdate = true;
  EXPECT_NO_THROW(Show("10.0.0.2"));
  EXPECT_EQ(h.app->last, "10.0.0.1");
  EXPECT_EQ(TimeItem(), "Got last IP at 12:00:00");
  EXPECT_TRUE(h.app->ReallyNeedUpdate);
  EXPECT_EQ(h.app->LastIP, "10.0.0.1");
  EXPECT_EQ(h.ports.notifications->shown.size(), notified);
}

}  // namespace
