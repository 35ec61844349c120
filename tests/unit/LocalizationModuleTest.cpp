/*
 * Pins every text function of LocalizationModule to its lookup key and its English default, and
 * checks how the language argument and stored translations reach the localization fake. Each
 * function is expected to ask the fake exactly once with its key and the given language. When no
 * table entry matches, it falls back to the English default.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/LocalizationModule.h"
#include "tests/doubles/Doubles.h"

namespace {

// Binds a text function to the key it must ask for and to the text it must return untranslated.
struct Text {
  std::string (*function)(const std::string&);
  const char* key;
  const char* english;
};

// Every text with its key and its English default, letter for letter.
const std::vector<Text> kTexts = {
    {LocalizationModule::koldmacosversion, "LocalizationModule.koldmacosversion",
     "Your Mac OS X version is too old."},
    {LocalizationModule::kIP, "LocalizationModule.kIP", "IP"},
    {LocalizationModule::kColorIcon, "LocalizationModule.kColorIcon", "Color Icon \"IP\""},
    {LocalizationModule::kGrayIcon, "LocalizationModule.kGrayIcon", "Gray Icon \"IP\""},
    {LocalizationModule::kTextIP, "LocalizationModule.kTextIP", "Text \"IP\""},
    {LocalizationModule::kUsesmallfont, "LocalizationModule.kUsesmallfont", "Use small font"},
    {LocalizationModule::kVisitWebsite, "LocalizationModule.kVisitWebsite", "Visit website"},
    {LocalizationModule::kCopyIP, "LocalizationModule.kCopyIP", "Copy IP"},
    {LocalizationModule::kDisplay, "LocalizationModule.kDisplay", "Display"},
    {LocalizationModule::kRouter, "LocalizationModule.kRouter", "Router"},
    {LocalizationModule::kQuit, "LocalizationModule.kQuit", "Quit"},
    {LocalizationModule::kUpdateNow, "LocalizationModule.kUpdateNow", "Update now"},
    {LocalizationModule::kNotConnected, "LocalizationModule.kNotConnected", "not connected!"},
    {LocalizationModule::kLocalIP, "LocalizationModule.kLocalIP", "Local IP: "},
    {LocalizationModule::kWaitingForRouter, "LocalizationModule.kWaitingForRouter",
     "Waiting for router..."},
    {LocalizationModule::kGotLastIPAt, "LocalizationModule.kGotLastIPAt", "Got last IP at "},
    {LocalizationModule::kDisplayComputerName, "LocalizationModule.kDisplayComputerName",
     "Display Computer Name"},
    {LocalizationModule::kDisplayUserName, "LocalizationModule.kDisplayUserName",
     "Display User Name"},
    {LocalizationModule::kDisplayIP, "LocalizationModule.kDisplayIP", "Display IP"},
    {LocalizationModule::kDisplayVNPIP, "LocalizationModule.kDisplayVNPIP", "Display IP from VPN"},
    {LocalizationModule::kDisplayCountry, "LocalizationModule.kDisplayCountry", "Display Country"},
    {LocalizationModule::kNotify, "LocalizationModule.kNotify", "Show Notification"},
};

TEST(LocalizationModule, WithoutTranslationsEachTextIsItsEnglishDefaultUnderItsOwnKey) {
  TestPorts ports;
  ports.Install();
  // Guards the table's length so a dropped row shows up as a failure here, not as silently fewer
  // checks.
  ASSERT_EQ(kTexts.size(), 22u);
  for (const auto& text : kTexts) {
    SCOPED_TRACE(text.key);
    // Cleared before each call so the single recorded request belongs to this text alone.
    ports.localization->asked.clear();
    EXPECT_EQ(text.function(""), text.english);
    ASSERT_EQ(ports.localization->asked.size(), 1u);
    // An empty language is passed on unchanged as the second half of the request.
    EXPECT_EQ(ports.localization->asked[0], std::make_pair(std::string(text.key), std::string()));
  }
}

// Two translations under the empty language replace only their own texts; every other text keeps
// its English default.
TEST(LocalizationModule, ATranslationChangesItsOwnTextOnly) {
  TestPorts ports;
  ports.localization->tables["LocalizationModule.kQuit"][""] = "Beenden";
  ports.localization->tables["LocalizationModule.kLocalIP"][""] = "Lokale IP: ";
  ports.Install();
  for (const auto& text : kTexts) {
    SCOPED_TRACE(text.key);
    std::string expected = text.english;
    if (std::string(text.key) == "LocalizationModule.kQuit") expected = "Beenden";
    if (std::string(text.key) == "LocalizationModule.kLocalIP") expected = "Lokale IP: ";
    EXPECT_EQ(text.function(""), expected);
  }
}

// A translation stored under the VPN spelling is not picked up. The function asks under
// kDisplayVNPIP, so it keeps its English default.
TEST(LocalizationModule, VPNSpelledKeyIsNotTheKeyOfDisplayVNPIP) {
  TestPorts ports;
  ports.localization->tables["LocalizationModule.kDisplayVPNIP"][""] = "IP über VPN anzeigen";
  ports.Install();
  EXPECT_EQ(LocalizationModule::kDisplayVNPIP(""), "Display IP from VPN");
}

// For kQuit the "de" entry wins over the empty-language one, while kRouter, with no entry at all,
// falls back to English. The requests are recorded in call order with the language as given.
TEST(LocalizationModule, NonEmptyLanguageAsksForThatLanguage) {
  TestPorts ports;
  ports.localization->tables["LocalizationModule.kQuit"]["de"] = "Beenden";
  ports.localization->tables["LocalizationModule.kQuit"][""] = "Quitter";
  ports.Install();
  EXPECT_EQ(LocalizationModule::kQuit("de"), "Beenden");
  EXPECT_EQ(LocalizationModule::kRouter("de"), "Router");
  ASSERT_EQ(ports.localization->asked.size(), 2u);
  EXPECT_EQ(ports.localization->asked[0],
            std::make_pair(std::string("LocalizationModule.kQuit"), std::string("de")));
  EXPECT_EQ(ports.localization->asked[1],
            std::make_pair(std::string("LocalizationModule.kRouter"), std::string("de")));
}

}  // namespace
