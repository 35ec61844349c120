/*
 * Appends items to a menu, refusing nil ones with NilObjectException.
 */
#include "platform/NSMenuQVX.h"

#include "platform/NSMenuItemQVX.h"
#include "platform/RuntimeException.h"

void NSMenuQVX::addItem(std::shared_ptr<NSMenuItemQVX> item) {
  NotNil(item, "menu item");
  items_.push_back(std::move(item));
}
