/*
 * Gives FolderItem its resources port calls: reading a picture by path, and finding the bundle's
 * Resources folder or nil.
 */
#include "platform/Picture.h"

#include "platform/Ports.h"
#include "platform/ResourcesPort.h"

std::shared_ptr<Picture> FolderItem::OpenAsPicture() const {
  return Ports::Resources().ReadPicture(path_);
}

std::shared_ptr<FolderItem> FolderItem::Resources() {
  auto folder = Ports::Resources().ResourcesFolder();
  if (!folder) return nullptr;
  return std::make_shared<FolderItem>(*folder);
}
