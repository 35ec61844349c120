#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include "platform/Picture.h"
#include "platform/ResourcesPort.h"
#include "platform/linux/Factories.h"

namespace {

std::string Owned(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The bundle is <bundle>/bin/<program> beside <bundle>/Resources.
class BundleResources : public ResourcesPort {
 public:
  std::optional<std::string> ResourcesFolder() override {
    std::string executable = Owned(g_file_read_link("/proc/self/exe", nullptr));
    if (executable.empty()) return std::nullopt;
    std::string binFolder = Owned(g_path_get_dirname(executable.c_str()));
    std::string bundle = Owned(g_path_get_dirname(binFolder.c_str()));
    std::string resources = Owned(g_build_filename(bundle.c_str(), "Resources", nullptr));
    if (!g_file_test(resources.c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
    return resources;
  }

  std::shared_ptr<Picture> ReadPicture(const std::string& path) override {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pixbuf) return nullptr;
    auto picture = std::make_shared<Picture>(path, gdk_pixbuf_get_width(pixbuf),
                                             gdk_pixbuf_get_height(pixbuf));
    g_object_unref(pixbuf);
    return picture;
  }
};

}  // namespace

std::shared_ptr<ResourcesPort> MakeBundleResources() {
  return std::make_shared<BundleResources>();
}
