/*
 * Provides the resources port on Linux, with the program's data folder serving as the resources
 * folder and pictures read through gdk-pixbuf only for their size.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include "platform/Picture.h"
#include "platform/ResourcesPort.h"
#include "platform/linux/DataFolder.h"
#include "platform/linux/Factories.h"

namespace {

// The program's data folder stands for the bundle's Resources folder.
class BundleResources : public ResourcesPort {
 public:
  std::optional<std::string> ResourcesFolder() override {
    auto folder = DataFolder();
    if (!folder) return std::nullopt;
    return folder->string();
  }

  std::shared_ptr<Picture> ReadPicture(const std::string& path) override {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    // A file that cannot be read or decoded gives null; the error detail is dropped.
    if (!pixbuf) return nullptr;
    auto picture = std::make_shared<Picture>(path, gdk_pixbuf_get_width(pixbuf),
                                             gdk_pixbuf_get_height(pixbuf));
    // The Picture takes only the path and the two sizes, so the pixbuf is released at once.
    g_object_unref(pixbuf);
    return picture;
  }
};

}  // namespace

std::shared_ptr<ResourcesPort> MakeBundleResources() {
  return std::make_shared<BundleResources>();
}
