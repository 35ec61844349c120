/*
 * Keeps a menu item's children in append order; Child finds one by Name and Item finds one by
 * position.
 */
#include "platform/MenuItem.h"

#include "platform/RuntimeException.h"

void MenuItem::Append(std::shared_ptr<MenuItem> item) {
  NotNil(item, "menu item");
  children_.push_back(std::move(item));
}

std::shared_ptr<MenuItem> MenuItem::Child(const std::string& name) const {
  for (const auto& child : children_) {
    // With duplicate names, the first appended child wins.
    if (child->Name() == name) return child;
  }
  return nullptr;
}

std::shared_ptr<MenuItem> MenuItem::Item(int index) const {
  // Out of range throws rather than returning nil, unlike Child.
  if (index < 0 || index >= Count()) throw NilObjectException("no menu item at that index");
  return children_[static_cast<size_t>(index)];
}
