#pragma once

#include <map>
#include <memory>

typedef struct _GtkWidget GtkWidget;
class NSMenuItemQVX;
class NSMenuQVX;

// A GtkMenu that mirrors a menu model tree. What a user sees comes only from the models: check
// marks show exactly the items' state, and choosing an item hands the choice to the model without
// letting GTK change the mark on its own.
class IndicatorMenu {
 public:
  IndicatorMenu() = default;
  ~IndicatorMenu();
  IndicatorMenu(const IndicatorMenu&) = delete;
  IndicatorMenu& operator=(const IndicatorMenu&) = delete;

  // Replaces the mirrored tree by one for menu (an empty menu for none); returns the GtkMenu,
  // which this object keeps a reference to.
  GtkWidget* Show(const std::shared_ptr<NSMenuQVX>& menu);
  const NSMenuQVX* Shown() const { return shownModel_; }
  // Brings the widget of that item in line with it; items not shown are ignored.
  void Update(NSMenuItemQVX& item);
  void Clear();

 private:
  struct Entry {
    GtkWidget* widget = nullptr;
    unsigned long activateHandler = 0;
    std::weak_ptr<NSMenuItemQVX> model;
    std::shared_ptr<NSMenuQVX> submenu;
  };

  GtkWidget* BuildMenu(const NSMenuQVX& menu);
  GtkWidget* BuildItem(const std::shared_ptr<NSMenuItemQVX>& item);
  void Connect(Entry& entry, NSMenuItemQVX& item);
  void Apply(Entry& entry, NSMenuItemQVX& item);
  void Replace(Entry& entry, NSMenuItemQVX& item);
  void Forget(const NSMenuQVX& menu);
  void SetMark(Entry& entry, int state);
  static void OnActivate(GtkWidget* widget, void* data);
  void Activated(const NSMenuItemQVX* key);

  GtkWidget* root_ = nullptr;
  const NSMenuQVX* shownModel_ = nullptr;
  std::shared_ptr<NSMenuQVX> keptModel_;
  std::map<const NSMenuItemQVX*, Entry> entries_;
};
