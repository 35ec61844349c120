/*
 * Gives each text the program shows by handing System::_GetLocalizedString three things: a fixed
 * key made of "LocalizationModule." and the function's own name, the English text, and the
 * language the caller asked for. The functions share no state and may be called in any order.
 */
#include "settings/LocalizationModule.h"

#include "platform/System.h"

namespace LocalizationModule {

// The key keeps the function's name exactly as spelt, lower-case "k" and all. Changing the key
// string changes what a lookup asks for; rewording the English text leaves the key alone.
std::string koldmacosversion(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.koldmacosversion",
                                     "Your Mac OS X version is too old.", language);
}

std::string kIP(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kIP", "IP", language);
}

std::string kColorIcon(const std::string& language) {
  // The escaped quotes put IP in quotation marks in the English text, giving Color Icon "IP"; the
  // gray and text variants below follow the same pattern.
  return System::_GetLocalizedString("LocalizationModule.kColorIcon", "Color Icon \"IP\"",
                                     language);
}

std::string kGrayIcon(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kGrayIcon", "Gray Icon \"IP\"", language);
}

std::string kTextIP(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kTextIP", "Text \"IP\"", language);
}

std::string kUsesmallfont(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kUsesmallfont", "Use small font",
                                     language);
}

std::string kVisitWebsite(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kVisitWebsite", "Visit website", language);
}

std::string kCopyIP(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kCopyIP", "Copy IP", language);
}

std::string kDisplay(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kDisplay", "Display", language);
}

std::string kRouter(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kRouter", "Router", language);
}

std::string kQuit(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kQuit", "Quit", language);
}

std::string kUpdateNow(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kUpdateNow", "Update now", language);
}

std::string kNotConnected(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kNotConnected", "not connected!",
                                     language);
}

std::string kLocalIP(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kLocalIP", "Local IP: ", language);
}

std::string kWaitingForRouter(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kWaitingForRouter",
                                     "Waiting for router...", language);
}

std::string kGotLastIPAt(const std::string& language) {
  // This text also ends in a space, so whatever is appended follows it directly, as in "Got last
  // IP at 10:42".
  return System::_GetLocalizedString("LocalizationModule.kGotLastIPAt", "Got last IP at ",
                                     language);
}

std::string kDisplayComputerName(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kDisplayComputerName",
                                     "Display Computer Name", language);
}

std::string kDisplayUserName(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kDisplayUserName", "Display User Name",
                                     language);
}

std::string kDisplayIP(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kDisplayIP", "Display IP", language);
}

std::string kDisplayVNPIP(const std::string& language) {
  // The key and the function keep the name as spelt, while the English text speaks of a VPN. Only
  // the key string has to stay fixed.
  return System::_GetLocalizedString("LocalizationModule.kDisplayVNPIP", "Display IP from VPN",
                                     language);
}

std::string kDisplayCountry(const std::string& language) {
  return System::_GetLocalizedString("LocalizationModule.kDisplayCountry", "Display Country",
                                     language);
}

std::string kNotify(const std::string& language) {
  // The key's name need not echo its English words: kNotify stands for "Show Notification".
  return System::_GetLocalizedString("LocalizationModule.kNotify", "Show Notification", language);
}

}  // namespace LocalizationModule
