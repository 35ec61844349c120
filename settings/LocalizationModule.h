#pragma once

#include <string>

// The texts shown in the user's language. Each is looked up under "LocalizationModule." and its
// own name; the English text is the fallback. An empty language means the user's.
namespace LocalizationModule {

std::string koldmacosversion(const std::string& language = "");
std::string kIP(const std::string& language = "");
std::string kColorIcon(const std::string& language = "");
std::string kGrayIcon(const std::string& language = "");
std::string kTextIP(const std::string& language = "");
std::string kUsesmallfont(const std::string& language = "");
std::string kVisitWebsite(const std::string& language = "");
std::string kCopyIP(const std::string& language = "");
std::string kDisplay(const std::string& language = "");
std::string kRouter(const std::string& language = "");
std::string kQuit(const std::string& language = "");
std::string kUpdateNow(const std::string& language = "");
std::string kNotConnected(const std::string& language = "");
std::string kLocalIP(const std::string& language = "");
std::string kWaitingForRouter(const std::string& language = "");
std::string kGotLastIPAt(const std::string& language = "");
std::string kDisplayComputerName(const std::string& language = "");
std::string kDisplayUserName(const std::string& language = "");
std::string kDisplayIP(const std::string& language = "");
std::string kDisplayVNPIP(const std::string& language = "");
std::string kDisplayCountry(const std::string& language = "");
std::string kNotify(const std::string& language = "");

}  // namespace LocalizationModule
