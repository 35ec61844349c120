/*
 * Tests lookups in per-language JSON tables kept in a Resources folder, each a flat object from
 * text key to string. A lookup is either for a given language or for the user's language, read
 * from LANGUAGE, LC_ALL, LC_MESSAGES and LANG. The fixture clears those variables and writes de,
 * de_AT and fr tables into a fresh folder. ProgramKeys collects the keys the program's texts ask
 * for, to check the shipped German table against them. The last test reruns this program from a
 * copied bundle to find the default folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/LocalizationPort.h"
#include "platform/linux/Factories.h"
#include "settings/LocalizationModule.h"
#include "tests/doubles/Doubles.h"
#include "tests/platform/ProgramCopy.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

const char* const kQuitKey = "LocalizationModule.kQuit";
const char* const kRouterKey = "LocalizationModule.kRouter";

// A Resources folder of its own per test, and an environment without any language setting.
class TableLocalization : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.Path();
    resources_ = root_ / "Resources";
    fs::create_directories(resources_);
    // Clears the user's locale first, so the developer's own settings cannot pick a table; each
    // test then sets only what it checks.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    Table("de", {{kQuitKey, "Beenden"}, {kRouterKey, "Router (de)"}});
    // de_AT holds only the Quit text, so any other key looked up under de_AT must come from the de
    // table.
    Table("de_AT", {{kQuitKey, "Schließen"}});
    Table("fr", {{kQuitKey, "Quitter"}});
  }
  void Table(const std::string& language, const std::map<std::string, std::string>& texts) {
    std::ofstream(resources_ / (language + ".json")) << nlohmann::json(texts).dump();
  }
  // Makes a new port per call, so no table cached by an earlier lookup carries over; an empty
  // language means the user's language from the environment.
  std::optional<std::string> Lookup(const std::string& key, const std::string& language = "") {
    return MakeTableLocalization(resources_.string())->Lookup(key, language);
  }

  TempFolder temp_{"l10n-test"};
  fs::path root_;
  fs::path resources_;
};

TEST_F(TableLocalization, UserLanguageFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> quit;
  };
  // The cases fix the order: LC_ALL beats LC_MESSAGES, which beats LANG, and a LANGUAGE list beats
  // all three unless that locale is plain C or POSIX. LANGUAGE with no locale set gives nothing.
  // Code set and @modifier are dropped, and a region without a table falls back to its language:
  // LANG=fr_FR.UTF-8 with LANGUAGE=de_DE:fr tries de_DE, finds no table, and answers Beenden from
  // de.
  const std::vector<Case> cases = {
      {{{"LANG", "de_DE.UTF-8"}}, "Beenden"},
      {{{"LANG", "de_AT.UTF-8@euro"}}, "Schließen"},
      {{{"LANG", "de"}}, "Beenden"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, "Beenden"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}},
       "Beenden"},
      {{{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "de_DE:fr"}}, "Beenden"},
      // The first language of the list that has a table.
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "xx:fr:de"}}, "Quitter"},
      {{{"LANG", "it_IT.UTF-8"}, {"LANGUAGE", "fr"}}, "Quitter"},
      // English comes first: its own texts, not a later language's.
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en_GB:de"}}, std::nullopt},
      {{{"LANG", "ja_JP.UTF-8"}}, std::nullopt},
      {{{"LANG", "C"}}, std::nullopt},
      {{{"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "POSIX"}}, std::nullopt},
      {{{"LC_ALL", "C"}, {"LANGUAGE", "de"}}, std::nullopt},
      {{{"LANG", "POSIX"}, {"LANGUAGE", "de"}}, std::nullopt},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "C"}, {"LANGUAGE", "fr"}}, std::nullopt},
      // Only the plain C locale turns LANGUAGE off; C in another code set does not.
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, "Beenden"},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "fr:de"}}, "Quitter"},
      {{{"LC_MESSAGES", "C.utf8"}, {"LANGUAGE", "de_AT"}}, "Schließen"},
      {{{"LANGUAGE", "de"}}, std::nullopt},
      {{}, std::nullopt},
      {{{"LANG", "../../etc/passwd"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string trace;
    // Every variable is unset before a case sets its own, so none leaks from the previous case;
    // the fixed order also fixes the trace text.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      unsetenv(name);
      auto it = c.env.find(name);
      if (it != c.env.end()) {
        setenv(name, it->second.c_str(), 1);
        trace += std::string(name) + "=" + it->second + " ";
      }
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(Lookup(kQuitKey), c.quit);
  }
}

TEST_F(TableLocalization, KeyMissingInARegionTableComesFromTheLanguageTable) {
  setenv("LANG", "de_AT.UTF-8", 1);
  // Router is missing from de_AT, so it comes from de; a key that no table has gives nullopt, not
  // the key itself.
  EXPECT_EQ(Lookup(kRouterKey), "Router (de)");
  EXPECT_EQ(Lookup("LocalizationModule.kNoSuchText"), std::nullopt);
}

TEST_F(TableLocalization, GivenLanguageWinsOverTheUsers) {
  // An explicit language ignores the environment even under LANG=C; fr_CA falls back to fr, and
  // the hyphen in de-AT reads as de_AT.
  setenv("LANG", "C", 1);
  EXPECT_EQ(Lookup(kQuitKey, "de"), "Beenden");
  EXPECT_EQ(Lookup(kQuitKey, "fr_CA"), "Quitter");
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(Lookup(kQuitKey, "de-AT"), "Schließen");
  EXPECT_EQ(Lookup(kQuitKey, "ja"), std::nullopt);
}

TEST_F(TableLocalization, UnreadableTablesGiveNoTranslation) {
  // Each file names the Quit text's own key, so only the file's shape keeps the text away.
  std::ofstream(resources_ / "de.json") << "{\"LocalizationModule.kQuit\": \"Been";
  std::ofstream(resources_ / "fr.json") << R"(["LocalizationModule.kQuit", "Quitter"])";
  Table("it", {{kRouterKey, "Router (it)"}});
  std::ofstream(resources_ / "es.json") << R"({"LocalizationModule.kQuit": 7, "x": null})";
  std::ofstream(resources_ / "pt.json") << R"({"LocalizationModule.kQuit": {"text": "Sair"}})";
  fs::create_directories(resources_ / "nl.json");
  // Truncated JSON, a top-level array, a number, a nested object and a folder named nl.json all
  // give nullopt; the it table is well formed but lacks this key.
  for (const char* language : {"de", "fr", "it", "es", "pt", "nl"}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(Lookup(kQuitKey, language), std::nullopt);
  }
  // A well-formed table still answers for the keys it has, and a folder that does not exist gives
  // nullopt rather than failing.
  EXPECT_EQ(Lookup(kRouterKey, "it"), "Router (it)");
  EXPECT_EQ(MakeTableLocalization((root_ / "missing").string())->Lookup(kQuitKey, "de"),
            std::nullopt);
}

TEST_F(TableLocalization, TableIsReadOnce) {
  auto port = MakeTableLocalization(resources_.string());
  EXPECT_EQ(port->Lookup(kQuitKey, "de"), "Beenden");
  // The port still answers after the file is gone, even for Router, which was never asked before,
  // so the whole table was read before the removal.
  fs::remove(resources_ / "de.json");
  EXPECT_EQ(port->Lookup(kQuitKey, "de"), "Beenden");
  EXPECT_EQ(port->Lookup(kRouterKey, "de"), "Router (de)");
}

// The 22 keys, as the program's own texts ask for them.
std::vector<std::string> ProgramKeys() {
  TestPorts ports;
  ports.Install();
  using namespace LocalizationModule;
  using Text = std::string (*)(const std::string&);
  const Text texts[] = {koldmacosversion,
                        kIP,
                        kColorIcon,
                        kGrayIcon,
                        kTextIP,
                        kUsesmallfont,
                        kVisitWebsite,
                        kCopyIP,
                        kDisplay,
                        kRouter,
                        kQuit,
                        kUpdateNow,
                        kNotConnected,
                        kLocalIP,
                        kWaitingForRouter,
                        kGotLastIPAt,
                        kDisplayComputerName,
                        kDisplayUserName,
                        kDisplayIP,
                        kDisplayVNPIP,
                        kDisplayCountry,
                        kNotify};
  for (Text text : texts) {
    // Calling each text records the keys it asks for; the test below expects 22 texts to record 22
    // keys.
    text("");
  }
  std::vector<std::string> keys;
  for (const auto& [key, language] : ports.localization->asked) keys.push_back(key);
  return keys;
}

TEST_F(TableLocalization, ShippedGermanTableTranslatesEveryText) {
  auto keys = ProgramKeys();
  ASSERT_EQ(keys.size(), 22u);
  std::ifstream in(fs::path(IPSTATUS_SOURCE_DIR) / "resources" / "de.json");
  ASSERT_TRUE(in);
  auto table = nlohmann::json::parse(in);
  // The shipped table must have exactly as many entries as there are texts, and each text's key
  // must translate to a non-empty string.
  EXPECT_EQ(table.size(), 22u);
  auto port = MakeTableLocalization(std::string(IPSTATUS_SOURCE_DIR) + "/resources");
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    auto text = port->Lookup(key, "de");
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->empty());
  }
  // What the texts that follow carry: quotes around IP, the closing blank.
  for (const char* key : {"LocalizationModule.kColorIcon", "LocalizationModule.kGrayIcon",
                          "LocalizationModule.kTextIP"}) {
    EXPECT_NE(port->Lookup(key, "de")->find("\"IP\""), std::string::npos) << key;
  }
  for (const char* key : {"LocalizationModule.kLocalIP", "LocalizationModule.kGotLastIPAt"}) {
    EXPECT_EQ(port->Lookup(key, "de")->back(), ' ') << key;
  }
}

// Without a folder given, the tables come from the Resources folder beside the executable's
// folder. The test runs a copy of this program laid out as a bundle and lets it look up a text.
TEST_F(TableLocalization, DefaultFolderIsTheBundlesResources) {
  // With the variable set, this process is the copy: it writes what the default folder gave, or
  // (none), to the named file and ends the test there.
  if (const char* out = std::getenv("IPSTATUS_BUNDLE_PROBE")) {
    std::ofstream(out) << MakeTableLocalization()->Lookup(kQuitKey, "de").value_or("(none)");
    return;
  }
  fs::path bundle = root_ / "bundle";
  // The copy will live at bundle/libexec/probe, so the parent of its executable's folder is
  // bundle, and the tables must be in bundle/Resources.
  fs::create_directories(bundle / "Resources");
  fs::copy_file(resources_ / "de.json", bundle / "Resources" / "de.json");
  // The filter runs only this test in the copy, and Beenden comes back only if the copy found the
  // de table through its own location.
  EXPECT_EQ(RunProgramCopy(bundle / "libexec" / "probe",
                           "TableLocalization.DefaultFolderIsTheBundlesResources",
                           "IPSTATUS_BUNDLE_PROBE", root_ / "answer"),
            "Beenden");
}

}  // namespace
