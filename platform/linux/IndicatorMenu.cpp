#include "platform/linux/IndicatorMenu.h"

#include <gtk/gtk.h>

#include "platform/NSMenuItemQVX.h"
#include "platform/NSMenuQVX.h"

namespace {

struct Link {
  IndicatorMenu* owner;
  const NSMenuItemQVX* key;
};

// Items whose mark was ever set get a place for it; commands and information lines do not, and
// an item that opens a submenu only opens it.
bool WantsMark(const NSMenuItemQVX& item) {
  return item.HasState() && !item.submenu();
}

GtkWidget* NewWidget(const NSMenuItemQVX& item) {
  GtkWidget* widget = WantsMark(item) ? gtk_check_menu_item_new_with_label(item.Title().c_str())
                                      : gtk_menu_item_new_with_label(item.Title().c_str());
  gtk_widget_show(widget);
  return widget;
}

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
  if (item->IsSeparator()) {
    GtkWidget* widget = gtk_separator_menu_item_new();
    gtk_widget_show(widget);
    return widget;
  }
  Entry& entry = entries_[item.get()];
  entry.widget = NewWidget(*item);
  entry.model = item;
  Connect(entry, *item);
  Apply(entry, *item);
  return entry.widget;
}

void IndicatorMenu::Connect(Entry& entry, NSMenuItemQVX& item) {
  auto* link = new Link{this, &item};
  entry.activateHandler = g_signal_connect_data(
      entry.widget, "activate", G_CALLBACK(&IndicatorMenu::OnActivate), link,
      [](gpointer data, GClosure*) { delete static_cast<Link*>(data); }, GConnectFlags(0));
}

void IndicatorMenu::Update(NSMenuItemQVX& item) {
  auto found = entries_.find(&item);
  if (found == entries_.end()) return;
  Apply(found->second, item);
}

void IndicatorMenu::Apply(Entry& entry, NSMenuItemQVX& item) {
  if (static_cast<bool>(GTK_IS_CHECK_MENU_ITEM(entry.widget)) != WantsMark(item)) {
    Replace(entry, item);
  }
  GtkMenuItem* menuItem = GTK_MENU_ITEM(entry.widget);
  if (item.Title() != gtk_menu_item_get_label(menuItem)) {
    gtk_menu_item_set_label(menuItem, item.Title().c_str());
  }
  gtk_widget_set_sensitive(entry.widget, item.Enabled());
  SetMark(entry, item.state());
  if (item.submenu() != entry.submenu) {
    if (entry.submenu) Forget(*entry.submenu);
    entry.submenu = item.submenu();
    gtk_menu_item_set_submenu(menuItem, entry.submenu ? BuildMenu(*entry.submenu) : nullptr);
  }
}

// An item that gains or loses its place for a mark becomes a widget of the other kind, in the
// same place.
void IndicatorMenu::Replace(Entry& entry, NSMenuItemQVX& item) {
  GtkWidget* parent = gtk_widget_get_parent(entry.widget);
  int position = -1;
  if (parent) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
    position = g_list_index(children, entry.widget);
    g_list_free(children);
  }
  if (entry.submenu) Forget(*entry.submenu);
  entry.submenu = nullptr;
  gtk_widget_destroy(entry.widget);
  entry.widget = NewWidget(item);
  Connect(entry, item);
  if (parent) gtk_menu_shell_insert(GTK_MENU_SHELL(parent), entry.widget, position);
}

void IndicatorMenu::Forget(const NSMenuQVX& menu) {
  for (const auto& item : menu.Items()) {
    auto found = item ? entries_.find(item.get()) : entries_.end();
    if (found == entries_.end()) continue;
    auto submenu = found->second.submenu;
    entries_.erase(found);
    if (submenu && submenu.get() != &menu) Forget(*submenu);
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
