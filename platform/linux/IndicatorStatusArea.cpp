#include <libayatana-appindicator/app-indicator.h>

#include <deque>
#include <string>

#include "platform/Application.h"
#include "platform/NSImageQVX.h"
#include "platform/NSMenuQVX.h"
#include "platform/NSStatusItemQVX.h"
#include "platform/StatusAreaPort.h"
#include "platform/linux/Factories.h"
#include "platform/linux/GtkSession.h"
#include "platform/linux/IndicatorIcons.h"
#include "platform/linux/IndicatorMenu.h"
#include "platform/linux/PanelText.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/StatusAreaPresence.h"

namespace {

// How many of the latest labels the width guide looks back on: enough that a text flipping
// between two lengths (an address and "not connected!") keeps the item steady, few enough that
// one long text does not keep the room for good.
constexpr size_t kGuideLabels = 4;
// At login the panel starts beside the program, and may come up well after it on a slow machine:
// that long the item waits for a status area before the program gives up on showing it.
constexpr int kStatusAreaWaitMs = 30000;

size_t CodePoints(const std::string& text) {
  return g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)
             ? static_cast<size_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())))
             : text.size();
}

// The status item as an Ayatana application indicator: its label is the item's label, its icon
// the item's image, its menu a mirror of the item's menu.
class IndicatorStatusArea : public StatusAreaPort {
 public:
  ~IndicatorStatusArea() override { Drop(); }

  bool Place(NSStatusItemQVX& item) override {
    if (!EnsureGtk()) return false;
    WatchSessionBus();
    // Placing is part of the opening handler, so the wait runs the loop itself; what the program
    // is told meanwhile waits for that handler to end. A quit (a signal, the lost bus) ends it.
    if (!AwaitStatusArea(kStatusAreaWaitMs, QuitRequested)) return false;
    if (!indicator_) {
      indicator_ = app_indicator_new_with_path(IPSTATUS_APPLICATION_ID, icons_.Blank().c_str(),
                                               APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                               icons_.Folder().c_str());
    }
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    Refresh(item, true);
    return true;
  }

  void ItemChanged(NSStatusItemQVX& item) override {
    if (indicator_) Refresh(item, false);
  }

  void MenuItemChanged(NSMenuItemQVX& item) override { menu_.Update(item); }

  void Remove(NSStatusItemQVX&) override { Drop(); }

 private:
  void Refresh(NSStatusItemQVX& item, bool everything) {
    std::string label = PanelText(item.Label());
    if (everything || label != label_) {
      label_ = label;
      app_indicator_set_label(indicator_, label_.c_str(), Guide(label).c_str());
      // Hosts that draw no label show the title on hover instead.
      app_indicator_set_title(indicator_, label_.c_str());
    }
    if (everything || item.image() != image_) {
      image_ = item.image();
      app_indicator_set_icon_full(indicator_, icons_.NameFor(image_).c_str(),
                                  IPSTATUS_APPLICATION_ID);
    }
    if (everything || item.menu().get() != menu_.Shown() || !menuSet_) {
      app_indicator_set_menu(indicator_, GTK_MENU(menu_.Show(item.menu())));
      menuSet_ = true;
    }
  }

  // The longest of the latest labels: the panel keeps that much room, so the item does not make
  // its neighbours jump each time the text changes length.
  std::string Guide(const std::string& label) {
    recent_.push_back(label);
    if (recent_.size() > kGuideLabels) recent_.pop_front();
    const std::string* longest = &recent_.back();
    for (const auto& shown : recent_) {
      if (CodePoints(shown) > CodePoints(*longest)) longest = &shown;
    }
    return *longest;
  }

  void Drop() {
    if (indicator_) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
      indicator_ = nullptr;
    }
    menu_.Clear();
    menuSet_ = false;
    icons_.Clear();
    label_.clear();
    recent_.clear();
    image_ = nullptr;
  }

  AppIndicator* indicator_ = nullptr;
  IndicatorIcons icons_;
  IndicatorMenu menu_;
  bool menuSet_ = false;
  std::string label_;
  std::deque<std::string> recent_;
  std::shared_ptr<NSImageQVX> image_;
};

}  // namespace

std::shared_ptr<StatusAreaPort> MakeIndicatorStatusArea() {
  return std::make_shared<IndicatorStatusArea>();
}
