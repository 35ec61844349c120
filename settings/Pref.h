/*
 * Declares the program's settings as variables in namespace Pref, with Load to fill them, Save to
 * write one key and value, and a getter and setter pair for each setting except ExtraText, which
 * has only a getter.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/CFObjectQVX.h"

// The fifteen settings: loaded once at start, each written back the moment it is set.
namespace Pref {

extern bool myBehindRouter;
extern bool myNotify;
extern bool mySmallFont;
// The only whole-number setting; ExtraText is the only text one, and the other thirteen are flags.
extern std::int32_t myDisplayLen;
extern bool myDisplayText;
extern bool myDisplayIconColor;
extern bool myDisplayIconBW;
extern bool myShowMultipe;
extern bool myShowLastIP;
extern bool myDisplayIP;
extern bool myDisplayVPNIP;
extern bool myDisplayComputerName;
extern bool myDisplayUserName;
extern bool myDisplayCountry;
extern std::string myExtraText;

void Load();
void Save(const std::shared_ptr<CFStringQVX>& key, const std::shared_ptr<CFObjectQVX>& value);

bool behindRouter();
void behindRouter(bool value);
bool Notify();
void Notify(bool value);
bool SmallFont();
void SmallFont(bool value);
std::int32_t DisplayLen();
void DisplayLen(std::int32_t value);
bool DisplayText();
void DisplayText(bool value);
bool DisplayIconColor();
void DisplayIconColor(bool value);
bool DisplayIconBW();
void DisplayIconBW(bool value);
bool ShowMultipe();
void ShowMultipe(bool value);
bool showLastIP();
void showLastIP(bool value);
bool DisplayIP();
void DisplayIP(bool value);
bool DisplayVPNIP();
void DisplayVPNIP(bool value);
bool DisplayComputerName();
void DisplayComputerName(bool value);
bool DisplayUserName();
void DisplayUserName(bool value);
bool DisplayCountry();
void DisplayCountry(bool value);
// No setter is declared for this one, unlike the other fourteen settings.
std::string ExtraText();

}  // namespace Pref
