/*
 * Reads each status-icon picture from the Resources folder on its first request and keeps it in a
 * static of its own.
 */
#include "app/Pictures.h"

namespace {

std::shared_ptr<Picture> Read(std::shared_ptr<Picture>& kept, const char* name) {
  if (!kept) {
    // Without a Resources folder nothing is kept, so a later call tries again.
    if (auto resources = FolderItem::Resources()) kept = resources->Child(name)->OpenAsPicture();
  }
  return kept;
}

}  // namespace

std::shared_ptr<Picture> MenuImage2() {
  static std::shared_ptr<Picture> kept;
  return Read(kept, "MenuImage2.png");
}

std::shared_ptr<Picture> MenuMask2() {
  static std::shared_ptr<Picture> kept;
  return Read(kept, "MenuMask2.png");
}

std::shared_ptr<Picture> MenuGray2() {
  static std::shared_ptr<Picture> kept;
  return Read(kept, "MenuGray2.png");
}
