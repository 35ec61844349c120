/*
 * Holds one menu item's state. The setters for title, mark, enabled state and submenu each end in
 * Changed so the status area can redraw. The setup calls only set fields and send nothing.
 */
#include "platform/NSMenuItemQVX.h"

#include "platform/Application.h"
#include "platform/Ports.h"
#include "platform/StatusAreaPort.h"

void NSMenuItemQVX::Constructor(const std::string& title, const std::string& keyEquivalent) {
  title_ = title;
  keyEquivalent_ = keyEquivalent;
}

void NSMenuItemQVX::CreateMenuItem(const std::string& title, const std::string& keyEquivalent) {
  separator_ = false;
  title_ = title;
  keyEquivalent_ = keyEquivalent;
}

void NSMenuItemQVX::CreateSeparator() {
  separator_ = true;
}

void NSMenuItemQVX::Title(const std::string& value) {
  title_ = value;
  Changed();
}

void NSMenuItemQVX::state(int value) {
  state_ = value;
  hasState_ = true;
  Changed();
}

void NSMenuItemQVX::Enabled(bool value) {
  enabled_ = value;
  Changed();
}

void NSMenuItemQVX::submenu(std::shared_ptr<NSMenuQVX> value) {
  submenu_ = std::move(value);
  Changed();
}

void NSMenuItemQVX::Choose() {
  // The item must be owned by a shared_ptr, otherwise this weak reference is empty and Action
  // never runs; it also skips Action when the item is gone before the event runs.
  std::weak_ptr<NSMenuItemQVX> weak = weak_from_this();
  DeliverEvent([weak] {
    if (auto self = weak.lock()) self->Event_Action();
  });
}

void NSMenuItemQVX::Changed() {
  // This reads the installed set directly, so with no status area port the change is dropped
  // instead of throwing.
  if (auto& port = Ports::Installed().statusArea) port->MenuItemChanged(*this);
}
