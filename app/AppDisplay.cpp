/*
 * Turns an address into the status item's title and, when notifications are on, a notification.
 * ShowNewIP builds the title from optional parts in a fixed order (the word IP, country, address,
 * computer name, user name, extra text), joined by single spaces. It records the address and the
 * country and redraws only on a change or a forced redraw. short_ trims leading groups from a
 * dotted address, and UpdateTimemenu stamps each redraw.
 */
#include <vector>

#include "app/App.h"
#include "platform/Date.h"
#include "platform/NSAttributedStringQVX.h"
#include "platform/SystemInformationQVX.h"
#include "platform/Text.h"
#include "settings/LocalizationModule.h"
#include "settings/Pref.h"

namespace {

// The status text of the last notification posted, and how many were begun.
std::string LastNotifyText;
// Numbers the notifications so each gets its own identifier: IP1, IP2 and so on.
std::int32_t counter = 0;

std::string Join(const std::vector<std::string>& parts, const std::string& delimiter) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += delimiter;
    out += parts[i];
  }
  return out;
}

}  // namespace

void App::ShowNewIP(std::string address, bool fallback, std::string country) {
  // A reply that arrives after the item was closed has nowhere to show: it changes nothing.
  if (!s) return;

  std::vector<std::string> parts;
  address = Text::DefineEncodingUTF8(address);
  if (Pref::DisplayText()) parts.push_back("IP");

  LastIP = address;

  if (!country.empty()) {
    (*NotNil(CountryCache, "country cache"))[address] = country;
  } else {
    auto& cache = *NotNil(CountryCache, "country cache");
    auto it = cache.find(address);
    country = it == cache.end() ? "" : it->second;
  }

  if (Pref::DisplayCountry() && !country.empty()) parts.push_back(country);

  if (Pref::DisplayIP()) {
    if (address == "0.0.0.0" || address.empty()) {
      parts.push_back(LocalizationModule::kNotConnected(""));
    } else if (fallback) {
      parts.push_back(address + "!");
    } else {
      parts.push_back(short_(address));
    }
  }

  if (Pref::DisplayComputerName()) {
    parts.push_back(Text::DefineEncodingUTF8(SystemInformationQVX::ComputerName()));
  }
  if (Pref::DisplayUserName()) {
    parts.push_back(Text::DefineEncodingUTF8(SystemInformationQVX::UserName()));
  }
  std::string extra = Pref::ExtraText();
  if (!extra.empty()) parts.push_back(Text::DefineEncodingUTF8(extra));

  std::string text = Join(parts, " ");

  // Only a non-empty text that differs from the last one announced is posted, so repeated
  // refreshes with the same result stay quiet.
  if (Pref::Notify() && !text.empty() && text != LastNotifyText) {
    LastNotifyText = text;
    auto notification = std::make_shared<NSUserNotificationQVX>();
    notification->Constructor();
    notification->Title = "New IP";
    notification->subTitle = text;
    try {
      counter += 1;
      notification->hasActionButton = false;
      notification->hasReplyButton = false;
      notification->identifier = "IP" + std::to_string(counter);
    } catch (NSExceptionQVX&) {
      // The notification goes out without the optional fields.
    }
    NotNil(NotificationCenter, "notification centre")->deliverNotification(notification);
  }

  // When every part is off or blank, the title becomes ? instead.
  if (Text::Trim(text).empty()) text = "?";
  text = Text::DefineEncodingUTF8(text);

  if (text != last || ReallyNeedUpdate) {
    ReallyNeedUpdate = false;
    bool attributed = false;
    // Without small font, or when the attributed string cannot be made, any attributed title is
    // cleared before the plain one is set.
    if (Pref::SmallFont()) {
      auto title = std::make_shared<NSMutableAttributedStringQVX>();
      if (title->initWithString(text)) {
        auto font = NSFontQVX::systemFontOfSize(NSFontQVX::smallSystemFontSize());
        auto range = NSMakeRangeQVX(0, title->Length());
        title->addAttribute(NSAttributedStringQVX::NSFontAttributeName(), font, range);
        s->attributedTitle(title);
        attributed = true;
      }
    }
    if (!attributed) {
      s->attributedTitle(nullptr);
      s->Title(text);
    }
    UpdateTimemenu();
    last = text;
  }
}

std::string App::short_(const std::string& address) {
  std::int32_t n = Pref::DisplayLen();
  if (n > 3) n = 3;
  if (n < 0) n = 0;
  std::string text = address;
  for (std::int32_t i = 0; i < n; ++i) {
    auto dot = text.find('.');
    if (dot != std::string::npos) text = text.substr(dot + 1);
  }
  return text;
}

void App::UpdateTimemenu() {
  Date now;
  NotNil(timemenuitem, "time item")->Title(LocalizationModule::kGotLastIPAt("") + now.LongTime());
}
