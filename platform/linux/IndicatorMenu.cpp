#include "platform/linux/IndicatorMenu.h"

#include <gtk/gtk.h>

#include "platform/NSMenuItemQVX.h"
#include "platform/NSMenuQVX.h"

namespace {

struct Link {
  IndicatorMenu* owner;
  const NSMenuItemQVX* key;
};

}  // namespace

IndicatorMenu::~IndicatorMenu() {
  Clear();
}

GtkWidget* IndicatorMenu::Show(const std::shared_ptr<NSMenuQVX>& menu) {
  Clear();
  keptModel_ = menu;
  shownModel_ = menu.get();
  root_ = menu ? BuildMenu(*menu) : gtk_menu_new();
  g_object_ref_sink(root_);
  return root_;
}

void IndicatorMenu::Clear() {
  // Destroying the root destroys every item and submenu below it; their handlers go with them.
  entries_.clear();
  if (root_) {
    gtk_widget_destroy(root_);
    g_object_unref(root_);
    root_ = nullptr;
  }
  shownModel_ = nullptr;
  keptModel_ = nullptr;
}

GtkWidget* IndicatorMenu::BuildMenu(const NSMenuQVX& menu) {
  GtkWidget* widget = gtk_menu_new();
  for (const auto& item : menu.Items()) {
    if (item) gtk_menu_shell_append(GTK_MENU_SHELL(widget), BuildItem(item));
  }
  return widget;
}

GtkWidget* IndicatorMenu::BuildItem(const std::shared_ptr<NSMenuItemQVX>& item) {
  GtkWidget* widget = nullptr;
  if (item->IsSeparator()) {
    widget = gtk_separator_menu_item_new();
    gtk_widget_show(widget);
    return widget;
  }
  // Any item can carry a mark; one that opens a submenu only opens it.
  widget = item->submenu() ? gtk_menu_item_new_with_label(item->Title().c_str())
                           : gtk_check_menu_item_new_with_label(item->Title().c_str());
  gtk_widget_show(widget);

  Entry& entry = entries_[item.get()];
  entry.widget = widget;
  entry.model = item;
  auto* link = new Link{this, item.get()};
  entry.activateHandler = g_signal_connect_data(
      widget, "activate", G_CALLBACK(&IndicatorMenu::OnActivate), link,
      [](gpointer data, GClosure*) { delete static_cast<Link*>(data); }, GConnectFlags(0));
  Apply(entry, *item);
  return widget;
}

void IndicatorMenu::Update(NSMenuItemQVX& item) {
  auto found = entries_.find(&item);
  if (found == entries_.end()) return;
  Apply(found->second, item);
}

void IndicatorMenu::Apply(Entry& entry, NSMenuItemQVX& item) {
  GtkMenuItem* menuItem = GTK_MENU_ITEM(entry.widget);
  if (item.Title() != gtk_menu_item_get_label(menuItem)) {
    gtk_menu_item_set_label(menuItem, item.Title().c_str());
  }
  gtk_widget_set_sensitive(entry.widget, item.Enabled());
  SetMark(entry, item.state());
  if (item.submenu().get() != entry.submenu) {
    entry.submenu = item.submenu().get();
    gtk_menu_item_set_submenu(menuItem, item.submenu() ? BuildMenu(*item.submenu()) : nullptr);
  }
}

void IndicatorMenu::SetMark(Entry& entry, int state) {
  if (!GTK_IS_CHECK_MENU_ITEM(entry.widget)) return;
  auto* check = GTK_CHECK_MENU_ITEM(entry.widget);
  // Setting the mark makes GTK activate the item; that is no choice of the user's.
  g_signal_handler_block(entry.widget, entry.activateHandler);
  gtk_check_menu_item_set_inconsistent(check, state < 0);
  gtk_check_menu_item_set_active(check, state == 1);
  g_signal_handler_unblock(entry.widget, entry.activateHandler);
}

void IndicatorMenu::OnActivate(GtkWidget*, void* data) {
  // A GTK callback: nothing may leave it.
  try {
    auto* link = static_cast<Link*>(data);
    link->owner->Activated(link->key);
  } catch (...) {
  }
}

void IndicatorMenu::Activated(const NSMenuItemQVX* key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return;
  auto model = found->second.model.lock();
  if (!model) return;
  // GTK has flipped the mark already: put the model's back before the command runs, which may
  // set a new one.
  SetMark(found->second, model->state());
  if (model->submenu() || !model->Enabled()) return;
  model->Choose();
}
