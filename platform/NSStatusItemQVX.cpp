/*
 * Mirrors a status item's label, icon and menu into the status area port. CreateMenu places it,
 * each setter then reports the change, and Close or destruction removes it. Changes made before
 * placing are only stored.
 */
#include "platform/NSStatusItemQVX.h"

#include "platform/NSAttributedStringQVX.h"
#include "platform/Ports.h"
#include "platform/StatusAreaPort.h"
#include "platform/Text.h"

NSStatusItemQVX::~NSStatusItemQVX() {
  if (placed_) {
    // Close can throw when no status area port is installed; the destructor never lets that
    // escape.
    try {
      Close();
    } catch (...) {
      // The status area is gone already.
    }
  }
}

bool NSStatusItemQVX::CreateMenu() {
  placed_ = Ports::StatusArea().Place(*this);
  return placed_;
}

void NSStatusItemQVX::Close() {
  if (!placed_) return;
  // Cleared before Remove, so a throwing Remove still leaves the item unplaced.
  placed_ = false;
  Ports::StatusArea().Remove(*this);
}

void NSStatusItemQVX::Title(const std::string& value) {
  title_ = Text::DefineEncodingUTF8(value);
  Changed();
}

void NSStatusItemQVX::attributedTitle(std::shared_ptr<NSAttributedStringQVX> value) {
  attributed_ = std::move(value);
  Changed();
}

void NSStatusItemQVX::image(std::shared_ptr<NSImageQVX> value) {
  image_ = std::move(value);
  Changed();
}

void NSStatusItemQVX::menu(std::shared_ptr<NSMenuQVX> value) {
  menu_ = std::move(value);
  Changed();
}

std::string NSStatusItemQVX::Label() const {
  return attributed_ ? attributed_->string() : title_;
}

void NSStatusItemQVX::Changed() {
  if (placed_) Ports::StatusArea().ItemChanged(*this);
}
