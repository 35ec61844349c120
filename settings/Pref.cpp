/*
 * Holds the program's settings in memory and keeps them in the application's preferences store.
 * Load reads each known key into the namespace's variables. The getters only return those
 * variables, so before Load they give the defaults below. Each setter changes its variable first
 * and then writes that one key through Save, which synchronizes the store at once.
 */
#include "settings/Pref.h"

#include "platform/CFPreferencesQVX.h"

namespace Pref {

// These are the values used when the store lacks a key. Load sets myDisplayIP to true before
// reading, so that setting alone starts on.
bool myBehindRouter = false;
bool myNotify = false;
bool mySmallFont = false;
std::int32_t myDisplayLen = 0;
bool myDisplayText = false;
bool myDisplayIconColor = false;
bool myDisplayIconBW = false;
bool myShowMultipe = false;
bool myShowLastIP = false;
bool myDisplayIP = false;
bool myDisplayVPNIP = false;
bool myDisplayComputerName = false;
bool myDisplayUserName = false;
bool myDisplayCountry = false;
std::string myExtraText;

namespace {

// Only a stored boolean replaces into. A key that is missing or holds another type leaves the
// variable as it was, so a second Load keeps any values set since rather than going back to the
// defaults.
void LoadBoolean(CFPreferencesQVX& prefs, const char* key, bool& into) {
  auto value =
      prefs.CopyAppValue(NewCFStringQVX(key), CFPreferencesQVX::kCFPreferencesCurrentApplication());
  if (auto b = std::dynamic_pointer_cast<CFBooleanQVX>(value)) into = b->Value();
}

void SaveBoolean(const char* key, bool value) {
  Save(NewCFStringQVX(key), NewCFBooleanQVX(value));
}

}  // namespace

void Load() {
  try {
    // This is set before anything is read, so DisplayIP is on unless the store holds false for it.
    // It stays on even when opening the store throws.
    myDisplayIP = true;
    CFPreferencesQVX prefs;
    auto domain = CFPreferencesQVX::kCFPreferencesCurrentApplication();
    LoadBoolean(prefs, "BehindRouter", myBehindRouter);
    LoadBoolean(prefs, "Notify", myNotify);
    LoadBoolean(prefs, "SmallFont", mySmallFont);
    auto len = prefs.CopyAppValue(NewCFStringQVX("DisplayLen"), domain);
    // Only a number is taken for this key; a string such as "12" leaves DisplayLen as it was.
    if (auto n = std::dynamic_pointer_cast<CFNumberQVX>(len)) myDisplayLen = n->integerValue();
    LoadBoolean(prefs, "DisplayText", myDisplayText);
    LoadBoolean(prefs, "DisplayIconColor", myDisplayIconColor);
    LoadBoolean(prefs, "DisplayIconBW", myDisplayIconBW);
    LoadBoolean(prefs, "ShowMultipe", myShowMultipe);
    // The key names here must match the setters' letter for letter, "showLastIP" and "ShowMultipe"
    // included, or a stored value is never read back.
    LoadBoolean(prefs, "showLastIP", myShowLastIP);
    LoadBoolean(prefs, "DisplayIP", myDisplayIP);
    LoadBoolean(prefs, "DisplayVPNIP", myDisplayVPNIP);
    LoadBoolean(prefs, "DisplayComputerName", myDisplayComputerName);
    LoadBoolean(prefs, "DisplayUserName", myDisplayUserName);
    LoadBoolean(prefs, "DisplayCountry", myDisplayCountry);
    auto extra = prefs.CopyAppValue(NewCFStringQVX("ExtraText"), domain);
    if (auto s = std::dynamic_pointer_cast<CFStringQVX>(extra)) myExtraText = s->str();
  } catch (...) {
    // A store that cannot be read leaves the remaining settings at their defaults.
  }
}

void Save(const std::shared_ptr<CFStringQVX>& key, const std::shared_ptr<CFObjectQVX>& value) {
  CFPreferencesQVX prefs;
  auto domain = CFPreferencesQVX::kCFPreferencesCurrentApplication();
  prefs.SetAppValue(key, value, domain);
  // Synchronizing on every write means a change is already in the store when the setter returns.
  prefs.AppSynchronize(domain);
}

bool behindRouter() {
  return myBehindRouter;
}
void behindRouter(bool value) {
  myBehindRouter = value;
  SaveBoolean("BehindRouter", value);
}
bool Notify() {
  return myNotify;
}
void Notify(bool value) {
  myNotify = value;
  SaveBoolean("Notify", value);
}
bool SmallFont() {
  return mySmallFont;
}
void SmallFont(bool value) {
  mySmallFont = value;
  SaveBoolean("SmallFont", value);
}
std::int32_t DisplayLen() {
  return myDisplayLen;
}
// The value is stored as an integer number, the only type Load accepts for this key.
void DisplayLen(std::int32_t value) {
  myDisplayLen = value;
  Save(NewCFStringQVX("DisplayLen"), NewCFNumberQVXInteger(value));
}
bool DisplayText() {
  return myDisplayText;
}
void DisplayText(bool value) {
  myDisplayText = value;
  SaveBoolean("DisplayText", value);
}
bool DisplayIconColor() {
  return myDisplayIconColor;
}
void DisplayIconColor(bool value) {
  myDisplayIconColor = value;
  SaveBoolean("DisplayIconColor", value);
}
bool DisplayIconBW() {
  return myDisplayIconBW;
}
void DisplayIconBW(bool value) {
  myDisplayIconBW = value;
  SaveBoolean("DisplayIconBW", value);
}
bool ShowMultipe() {
  return myShowMultipe;
}
void ShowMultipe(bool value) {
  myShowMultipe = value;
  SaveBoolean("ShowMultipe", value);
}
bool showLastIP() {
  return myShowLastIP;
}
void showLastIP(bool value) {
  myShowLastIP = value;
  SaveBoolean("showLastIP", value);
}
bool DisplayIP() {
  return myDisplayIP;
}
void DisplayIP(bool value) {
  myDisplayIP = value;
  SaveBoolean("DisplayIP", value);
}
bool DisplayVPNIP() {
  return myDisplayVPNIP;
}
void DisplayVPNIP(bool value) {
  myDisplayVPNIP = value;
  SaveBoolean("DisplayVPNIP", value);
}
bool DisplayComputerName() {
  return myDisplayComputerName;
}
void DisplayComputerName(bool value) {
  myDisplayComputerName = value;
  SaveBoolean("DisplayComputerName", value);
}
bool DisplayUserName() {
  return myDisplayUserName;
}
void DisplayUserName(bool value) {
  myDisplayUserName = value;
  SaveBoolean("DisplayUserName", value);
}
bool DisplayCountry() {
  return myDisplayCountry;
}
void DisplayCountry(bool value) {
  myDisplayCountry = value;
  SaveBoolean("DisplayCountry", value);
}
std::string ExtraText() {
  return myExtraText;
}

}  // namespace Pref
