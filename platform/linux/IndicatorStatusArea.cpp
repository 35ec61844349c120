#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "platform/NSImageQVX.h"
#include "platform/NSMenuQVX.h"
#include "platform/NSStatusItemQVX.h"
#include "platform/StatusAreaPort.h"
#include "platform/linux/Factories.h"
#include "platform/linux/GtkSession.h"
#include "platform/linux/IndicatorIcons.h"
#include "platform/linux/IndicatorMenu.h"
#include "platform/linux/StatusAreaPresence.h"

namespace {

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
    if (!EnsureGtk() || !StatusAreaPresent()) return false;
    if (!indicator_) {
      indicator_ = app_indicator_new_with_path(IPSTATUS_APPLICATION_ID, icons_.Blank().c_str(),
                                               APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                               icons_.Folder().c_str());
      app_indicator_set_title(indicator_, IPSTATUS_APPLICATION_ID);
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
    std::string label = item.Label();
    if (everything || label != label_) {
      label_ = label;
      // The guide is the longest label so far: the panel keeps that much room, so the item does
      // not make its neighbours jump each time the text changes length.
      if (CodePoints(label) > CodePoints(guide_)) guide_ = label;
      app_indicator_set_label(indicator_, label_.c_str(), guide_.c_str());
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
    image_ = nullptr;
  }

  AppIndicator* indicator_ = nullptr;
  IndicatorIcons icons_;
  IndicatorMenu menu_;
  bool menuSet_ = false;
  std::string label_;
  std::string guide_;
  std::shared_ptr<NSImageQVX> image_;
};

}  // namespace

std::shared_ptr<StatusAreaPort> MakeIndicatorStatusArea() {
  return std::make_shared<IndicatorStatusArea>();
}
