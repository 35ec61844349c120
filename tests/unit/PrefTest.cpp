/*
 * Checks the Pref settings store against an in-memory preferences double. Load reads each key
 * once, in a fixed order, and keeps a stored value only when its kind matches the setting. Each
 * setter writes its own key and synchronises. A Settings snapshot built from every getter is
 * compared with an expected one, so one comparison covers all fifteen settings. Each test fills
 * the double (stored values, or a key whose read throws), installs it with TestPorts and only then
 * calls Pref. Load cases are generated from kBooleanKeys; a key added there also needs an entry in
 * Field.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/RuntimeException.h"
#include "settings/Pref.h"
#include "tests/doubles/Doubles.h"

namespace {

// Every setting as the getters report it.
struct Settings {
  // Defaults match what Pref reports with nothing stored, as the EmptyDomain load case checks;
  // DisplayIP is the only setting that starts true.
  bool behindRouter = false;
  bool Notify = false;
  bool SmallFont = false;
  std::int32_t DisplayLen = 0;
  bool DisplayText = false;
  bool DisplayIconColor = false;
  bool DisplayIconBW = false;
  bool ShowMultipe = false;
  bool showLastIP = false;
  bool DisplayIP = true;
  bool DisplayVPNIP = false;
  bool DisplayComputerName = false;
  bool DisplayUserName = false;
  bool DisplayCountry = false;
  std::string ExtraText;

  // Defaulted comparison over all fields, so EXPECT_EQ on two snapshots fails if any single
  // setting differs.
  bool operator==(const Settings&) const = default;
};

// Lets gtest print both snapshots in full when a comparison fails; bools print as 0 or 1 because
// no boolalpha is set on the stream.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
  return out << "{behindRouter=" << s.behindRouter << " Notify=" << s.Notify
             << " SmallFont=" << s.SmallFont << " DisplayLen=" << s.DisplayLen
             << " DisplayText=" << s.DisplayText << " DisplayIconColor=" << s.DisplayIconColor
             << " DisplayIconBW=" << s.DisplayIconBW << " ShowMultipe=" << s.ShowMultipe
             << " showLastIP=" << s.showLastIP << " DisplayIP=" << s.DisplayIP
             << " DisplayVPNIP=" << s.DisplayVPNIP
             << " DisplayComputerName=" << s.DisplayComputerName
             << " DisplayUserName=" << s.DisplayUserName << " DisplayCountry=" << s.DisplayCountry
             << " ExtraText=\"" << s.ExtraText << "\"}";
}

// Aggregate initialisation is positional, so the getters must stay in the same order as the
// Settings fields; a getter out of place would fill the wrong field.
Settings Current() {
  return {Pref::behindRouter(),    Pref::Notify(),         Pref::SmallFont(),
          Pref::DisplayLen(),      Pref::DisplayText(),    Pref::DisplayIconColor(),
          Pref::DisplayIconBW(),   Pref::ShowMultipe(),    Pref::showLastIP(),
          Pref::DisplayIP(),       Pref::DisplayVPNIP(),   Pref::DisplayComputerName(),
          Pref::DisplayUserName(), Pref::DisplayCountry(), Pref::ExtraText()};
}

// The order in which Load is expected to read the keys. The stored key for the behindRouter getter
// is spelled BehindRouter, and other spellings are checked to be ignored.
const std::vector<std::string> kLoadOrder = {
    "BehindRouter",    "Notify",           "SmallFont",     "DisplayLen",
    "DisplayText",     "DisplayIconColor", "DisplayIconBW", "ShowMultipe",
    "showLastIP",      "DisplayIP",        "DisplayVPNIP",  "DisplayComputerName",
    "DisplayUserName", "DisplayCountry",   "ExtraText"};

// The thirteen Boolean settings by their stored key; DisplayLen and ExtraText are left out because
// they hold a number and a string.
const std::vector<std::string> kBooleanKeys = {
    "BehindRouter",        "Notify",          "SmallFont",     "DisplayText", "DisplayIconColor",
    "DisplayIconBW",       "ShowMultipe",     "showLastIP",    "DisplayIP",   "DisplayVPNIP",
    "DisplayComputerName", "DisplayUserName", "DisplayCountry"};

// The field of Settings that belongs to a Boolean key.
bool& Field(Settings& s, const std::string& key) {
  // Built once, on the first call. map::at throws std::out_of_range for an unlisted key such as
  // DisplayLen, so only Boolean keys may be passed.
  static const std::map<std::string, bool Settings::*> fields = {
      {"BehindRouter", &Settings::behindRouter},
      {"Notify", &Settings::Notify},
      {"SmallFont", &Settings::SmallFont},
      {"DisplayText", &Settings::DisplayText},
      {"DisplayIconColor", &Settings::DisplayIconColor},
      {"DisplayIconBW", &Settings::DisplayIconBW},
      {"ShowMultipe", &Settings::ShowMultipe},
      {"showLastIP", &Settings::showLastIP},
      {"DisplayIP", &Settings::DisplayIP},
      {"DisplayVPNIP", &Settings::DisplayVPNIP},
      {"DisplayComputerName", &Settings::DisplayComputerName},
      {"DisplayUserName", &Settings::DisplayUserName},
      {"DisplayCountry", &Settings::DisplayCountry}};
  // Applies the pointer-to-member to s, so the returned reference writes straight into the
  // caller's Settings.
  return s.*fields.at(key);
}

using Domain = std::map<std::string, PrefValue>;
using M = MemoryPreferences;

// One load scenario: what the double holds before Load, and the snapshot Current must equal
// afterwards. The name also becomes the test name.
struct LoadCase {
  std::string name;
  Domain stored;
  Settings expected;
};

// A case prints as its name, so the test names stay short and the same from build to build.
void PrintTo(const LoadCase& loadCase, std::ostream* os) {
  *os << loadCase.name;
}

// Starts from the default Settings and applies one change, so each case states only what differs
// from the defaults.
Settings With(std::function<void(Settings&)> change) {
  Settings s;
  change(s);
  return s;
}

// Twelve hand-written cases, then four per Boolean key (13 × 4 = 52), then two more, 66 in all.
std::vector<LoadCase> LoadCases() {
  // A value of the wrong kind leaves the default. DisplayIP stored as the number 0 or the string
  // "false" still reads true, and DisplayLen stored as true or as "2" stays 0.
  std::vector<LoadCase> cases = {
      {"EmptyDomain", {}, {}},
      {"DisplayIPAsNumberZero", {{"DisplayIP", M::Number(0)}}, {}},
      {"DisplayIPAsStringFalse", {{"DisplayIP", M::String("false")}}, {}},
      {"DisplayLenAbove", {{"DisplayLen", M::Number(7)}}, With([](Settings& s) {
         // A stored number is taken as is, with no lower bound: both 7 and, in the next case, -1
         // reach the getter.
         s.DisplayLen = 7;
       })},
      {"DisplayLenNegative", {{"DisplayLen", M::Number(-1)}}, With([](Settings& s) {
         s.DisplayLen = -1;
       })},
      {"DisplayLenAsBoolean", {{"DisplayLen", M::Boolean(true)}}, {}},
      {"DisplayLenAsString", {{"DisplayLen", M::String("2")}}, {}},
      {"ExtraTextAsNumber", {{"ExtraText", M::Number(5)}}, {}},
      {"ExtraTextAsString",
       {{"ExtraText", M::String(" at home \xE2\x9C\x93 ")}},
       With([](Settings& s) { s.ExtraText = " at home \xE2\x9C\x93 "; })},
      {"BothIconsTrue",
       {{"DisplayIconColor", M::Boolean(true)}, {"DisplayIconBW", M::Boolean(true)}},
       With([](Settings& s) { s.DisplayIconColor = s.DisplayIconBW = true; })},
      {"BothAddressChoicesTrue",
       {{"ShowMultipe", M::Boolean(true)}, {"showLastIP", M::Boolean(true)}},
       With([](Settings& s) { s.ShowMultipe = s.showLastIP = true; })},
      {"KeysOfOtherSpellingAreNotRead",
       {{"behindRouter", M::Boolean(true)},
        {"ShowMultiple", M::Boolean(true)},
        {"ShowLastIP", M::Boolean(true)}},
       {}},
  };
  // Each Boolean key alone, stored with the other truth value than its default: only its own
  // setting changes. Stored as a number, a string or another kind, it is ignored.
  for (const auto& key : kBooleanKeys) {
    // Flipping the default, rather than always storing true, also makes the Stored case visible
    // for DisplayIP: it stores false, and the expected snapshot differs from the defaults in that
    // field alone.
    Settings defaults;
    bool flipped = !Field(defaults, key);
    Settings expected;
    Field(expected, key) = flipped;
    cases.push_back({key + "Stored", {{key, M::Boolean(flipped)}}, expected});
    // The number 1 and the string "true" both name truth in another kind; expecting the defaults
    // shows that the kind decides, not the content.
    cases.push_back({key + "AsNumber", {{key, M::Number(1)}}, {}});
    cases.push_back({key + "AsString", {{key, M::String("true")}}, {}});
    cases.push_back({key + "AsOther", {{key, M::Other()}}, {}});
  }
  // The loop covers only Boolean keys, so the Other kind is tried for the two remaining settings
  // here.
  cases.push_back({"DisplayLenAsOther", {{"DisplayLen", M::Other()}}, {}});
  cases.push_back({"ExtraTextAsOther", {{"ExtraText", M::Other()}}, {}});
  return cases;
}

class PrefLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(PrefLoad, LoadsWhatIsStoredWithTheRightKind) {
  // The store is filled before Install and Load, so Load reads this case's values from a fresh
  // double.
  TestPorts ports;
  ports.preferences->stored = GetParam().stored;
  ports.Install();
  Pref::Load();
  EXPECT_EQ(Current(), GetParam().expected);
  // Every key is read once, in order, and loading writes nothing.
  EXPECT_EQ(ports.preferences->reads, kLoadOrder);
  EXPECT_TRUE(ports.preferences->writes.empty());
  // Zero synchronisations as well: Load does not flush the store.
  EXPECT_EQ(ports.preferences->synchronizations, 0);
}

// gtest needs each generated name to be unique and made only of letters, digits and underscores.
// The loop names append Stored, AsNumber, AsString or AsOther to the key.
INSTANTIATE_TEST_SUITE_P(Cases, PrefLoad, testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return info.param.name; });

// Stores the opposite of every default: each Boolean true except DisplayIP, which is false,
// DisplayLen 2 and ExtraText "extra".
Domain EverySettingChanged() {
  Domain stored;
  for (const auto& key : kBooleanKeys) stored[key] = M::Boolean(key != "DisplayIP");
  stored["DisplayLen"] = M::Number(2);
  stored["ExtraText"] = M::String("extra");
  return stored;
}

TEST(Pref, LoadsEverySettingTogether) {
  TestPorts ports;
  ports.preferences->stored = EverySettingChanged();
  ports.Install();
  Pref::Load();
  // Positional, in field order: DisplayLen is the fourth value, and the tenth value, false, is
  // DisplayIP.
  Settings expected{true, true,  true, 2,    true, true, true,   true,
                    true, false, true, true, true, true, "extra"};
  EXPECT_EQ(Current(), expected);
}

TEST(Pref, ExceptionWhileReadingEighthKeyKeepsWhatWasReadAndDefaultsTheRest) {
  TestPorts ports;
  ports.preferences->stored = EverySettingChanged();
  // ShowMultipe is eighth in kLoadOrder. The seven keys before it keep their stored values, Load
  // swallows the throw, and ShowMultipe and everything after it stay at their defaults.
  ports.preferences->throwOnRead = "ShowMultipe";
  ports.Install();
  EXPECT_NO_THROW(Pref::Load());
  Settings expected;
  expected.behindRouter = expected.Notify = expected.SmallFont = true;
  expected.DisplayLen = 2;
  expected.DisplayText = expected.DisplayIconColor = expected.DisplayIconBW = true;
  EXPECT_EQ(Current(), expected);
  // The recorded reads include the throwing key itself, eight entries, and nothing after it: Load
  // stops at the first failure.
  EXPECT_EQ(ports.preferences->reads,
            std::vector<std::string>(kLoadOrder.begin(), kLoadOrder.begin() + 8));
}

// When the first key fails, nothing is taken from the store, not even keys that would have read
// fine.
TEST(Pref, ExceptionOnTheFirstKeyLeavesEveryDefault) {
  TestPorts ports;
  ports.preferences->stored = EverySettingChanged();
  ports.preferences->throwOnRead = "BehindRouter";
  ports.Install();
  EXPECT_NO_THROW(Pref::Load());
  EXPECT_EQ(Current(), Settings{});
}

// One setter under test: two calls that leave different values, a check for the first value, and
// the PrefValue each call must write.
struct SetterCase {
  std::string key;
  std::function<void()> setNew;
  std::function<void()> setBack;
  std::function<bool()> holdsNew;
  PrefValue newValue;
  PrefValue backValue;
};

// For a Boolean setting, the new value is true and the value set back is false. The set and get
// lambdas are copied into the closures, so the case can outlive the call.
template <typename Set, typename Get>
SetterCase BooleanSetter(const std::string& key, Set set, Get get) {
  return {key,
          [set] { set(true); },
          [set] { set(false); },
          [get] { return get() == true; },
          M::Boolean(true),
          M::Boolean(false)};
}

// DisplayLen is the only non-Boolean case, set to 3 and back to -1; holdsNew then checks for 3
// exactly.
std::vector<SetterCase> SetterCases() {
  using namespace Pref;
  return {
      BooleanSetter(
          "BehindRouter", [](bool v) { behindRouter(v); }, [] { return behindRouter(); }),
      BooleanSetter(
          "Notify", [](bool v) { Notify(v); }, [] { return Notify(); }),
      BooleanSetter(
          "SmallFont", [](bool v) { SmallFont(v); }, [] { return SmallFont(); }),
      {"DisplayLen", [] { DisplayLen(3); }, [] { DisplayLen(-1); },
       [] { return DisplayLen() == 3; }, M::Number(3), M::Number(-1)},
      BooleanSetter(
          "DisplayText", [](bool v) { DisplayText(v); }, [] { return DisplayText(); }),
      BooleanSetter(
          "DisplayIconColor", [](bool v) { DisplayIconColor(v); },
          [] { return DisplayIconColor(); }),
      BooleanSetter(
          "DisplayIconBW", [](bool v) { DisplayIconBW(v); }, [] { return DisplayIconBW(); }),
      BooleanSetter(
          "ShowMultipe", [](bool v) { ShowMultipe(v); }, [] { return ShowMultipe(); }),
      BooleanSetter(
          "showLastIP", [](bool v) { showLastIP(v); }, [] { return showLastIP(); }),
      BooleanSetter(
          "DisplayIP", [](bool v) { DisplayIP(v); }, [] { return DisplayIP(); }),
      BooleanSetter(
          "DisplayVPNIP", [](bool v) { DisplayVPNIP(v); }, [] { return DisplayVPNIP(); }),
      BooleanSetter(
          "DisplayComputerName", [](bool v) { DisplayComputerName(v); },
          [] { return DisplayComputerName(); }),
      BooleanSetter(
          "DisplayUserName", [](bool v) { DisplayUserName(v); }, [] { return DisplayUserName(); }),
      BooleanSetter(
          "DisplayCountry", [](bool v) { DisplayCountry(v); }, [] { return DisplayCountry(); }),
  };
}

// Compares every field of the written PrefValue, not only the one its kind uses, so a leftover
// value in another field also fails.
void ExpectWrite(const std::pair<std::string, PrefValue>& write, const std::string& key,
                 const PrefValue& value) {
  EXPECT_EQ(write.first, key);
  EXPECT_EQ(write.second.kind, value.kind);
  EXPECT_EQ(write.second.boolean, value.boolean);
  EXPECT_EQ(write.second.number, value.number);
  EXPECT_EQ(write.second.text, value.text);
}

TEST(Pref, EachSetterWritesItsOwnKeyWithItsKindAndSynchronises) {
  for (const auto& setter : SetterCases()) {
    SCOPED_TRACE(setter.key);
    // Each iteration makes and installs its own TestPorts, so writes and synchronisations start at
    // zero for every setter.
    TestPorts ports;
    ports.Install();
    setter.setNew();
    EXPECT_TRUE(setter.holdsNew());
    // ASSERT ends the whole test before writes[0] is indexed when the count is wrong.
    ASSERT_EQ(ports.preferences->writes.size(), 1u);
    ExpectWrite(ports.preferences->writes[0], setter.key, setter.newValue);
    EXPECT_EQ(ports.preferences->synchronizations, 1);
    setter.setBack();
    EXPECT_FALSE(setter.holdsNew());
    ASSERT_EQ(ports.preferences->writes.size(), 2u);
    ExpectWrite(ports.preferences->writes[1], setter.key, setter.backValue);
    EXPECT_EQ(ports.preferences->synchronizations, 2);
  }
}

// Setters do not compare with the current value. Storing the already-loaded Notify true twice and
// DisplayLen 2 once gives three writes and three synchronisations.
TEST(Pref, UnchangedValueIsWrittenAndSynchronisedAgain) {
  TestPorts ports;
  ports.preferences->stored["Notify"] = M::Boolean(true);
  ports.preferences->stored["DisplayLen"] = M::Number(2);
  ports.Install();
  Pref::Load();
  Pref::Notify(true);
  Pref::Notify(true);
  Pref::DisplayLen(2);
  ASSERT_EQ(ports.preferences->writes.size(), 3u);
  ExpectWrite(ports.preferences->writes[0], "Notify", M::Boolean(true));
  ExpectWrite(ports.preferences->writes[1], "Notify", M::Boolean(true));
  ExpectWrite(ports.preferences->writes[2], "DisplayLen", M::Number(2));
  EXPECT_EQ(ports.preferences->synchronizations, 3);
}

// The write and the in-memory value change before synchronising throws. The getter reports the new
// value, two writes are recorded for the two calls, and the exception reaches the caller.
TEST(Pref, SetterWhoseSaveFailsKeepsTheNewValueAndPassesTheExceptionOn) {
  TestPorts ports;
  ports.preferences->throwOnSynchronize = true;
  ports.Install();
  Pref::Load();
  EXPECT_THROW(Pref::DisplayIP(false), RuntimeException);
  EXPECT_FALSE(Pref::DisplayIP());
  EXPECT_THROW(Pref::DisplayLen(3), RuntimeException);
  EXPECT_EQ(Pref::DisplayLen(), 3);
  EXPECT_EQ(ports.preferences->writes.size(), 2u);
}

}  // namespace
