#pragma once

class NSStatusItemQVX;
class NSMenuItemQVX;

// The desktop's status area. The models call it whenever something a user can see changed; the
// port reads what it needs from the model it is given.
class StatusAreaPort {
 public:
  virtual ~StatusAreaPort() = default;
  // Puts the item into the status area; false when nothing can show it.
  virtual bool Place(NSStatusItemQVX& item) = 0;
  // The item's label, image or menu changed.
  virtual void ItemChanged(NSStatusItemQVX& item) = 0;
  // A menu item's title, mark, enabled state or submenu changed.
  virtual void MenuItemChanged(NSMenuItemQVX& item) = 0;
  // Takes the item out of the status area.
  virtual void Remove(NSStatusItemQVX& item) = 0;
};
