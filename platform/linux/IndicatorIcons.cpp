#include "platform/linux/IndicatorIcons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include "platform/NSImageQVX.h"
#include "platform/Picture.h"
#include "platform/linux/IconRim.h"

namespace {

GdkPixbuf* ReadWithAlpha(const std::string& path) {
  GdkPixbuf* read = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!read) return nullptr;
  GdkPixbuf* withAlpha = gdk_pixbuf_add_alpha(read, FALSE, 0, 0, 0);
  g_object_unref(read);
  return withAlpha;
}

// The mask works as masks of the desktop's pictures always have: black shows the picture, white
// hides it, greys in between are partly transparent. A mask with its own transparency hides the
// picture where it is transparent too.
void ApplyMask(GdkPixbuf* picture, const std::string& maskPath) {
  GdkPixbuf* mask = ReadWithAlpha(maskPath);
  if (!mask) return;
  int width = gdk_pixbuf_get_width(picture);
  int height = gdk_pixbuf_get_height(picture);
  if (gdk_pixbuf_get_width(mask) != width || gdk_pixbuf_get_height(mask) != height) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(mask, width, height, GDK_INTERP_BILINEAR);
    g_object_unref(mask);
    mask = scaled;
    if (!mask) return;
  }
  int pictureStride = gdk_pixbuf_get_rowstride(picture);
  int maskStride = gdk_pixbuf_get_rowstride(mask);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const guchar* maskPixels = gdk_pixbuf_read_pixels(mask);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * pictureStride + x * 4;
      const guchar* m = maskPixels + y * maskStride + x * 4;
      int luminance = (m[0] * 299 + m[1] * 587 + m[2] * 114) / 1000;
      int coverage = (255 - luminance) * m[3] / 255;
      p[3] = static_cast<guchar>(p[3] * coverage / 255);
    }
  }
  g_object_unref(mask);
}

// Panels draw an indicator's icon in a square and crop what sticks out: a wide picture goes in
// the middle of a transparent square instead.
GdkPixbuf* Squared(GdkPixbuf* picture) {
  int width = gdk_pixbuf_get_width(picture);
  int height = gdk_pixbuf_get_height(picture);
  if (width == height) return picture;
  int side = width > height ? width : height;
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
  if (!square) return picture;
  gdk_pixbuf_fill(square, 0x00000000);
  gdk_pixbuf_copy_area(picture, 0, 0, width, height, square, (side - width) / 2,
                       (side - height) / 2);
  g_object_unref(picture);
  return square;
}

// The icon name of one file in the folder. A panel looks an item's icon name up in the desktop's
// icon theme before the item's own folder, and asks GTK for its generic fallback, which drops the
// name's last '-' part, then the next, and tries each shorter name in the theme first: a name
// with a '-' could end up at "ipstatus", the application icon an install puts into the theme,
// which would then stand in for every icon of the item. So the parts are joined by '_', which no
// fallback splits, behind a stem that no theme ships.
std::string IconName(const std::string& part) {
  return "ipstatus_item_" + part;
}

}  // namespace

IndicatorIcons::~IndicatorIcons() {
  Clear();
}

const std::string& IndicatorIcons::Folder() {
  return folder_.Make();
}

std::string IndicatorIcons::Blank() {
  if (!blank_.empty() || Folder().empty()) return blank_;
  GdkPixbuf* empty = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1, 1);
  if (!empty) return blank_;
  gdk_pixbuf_fill(empty, 0x00000000);
  std::string name = IconName("blank");
  if (gdk_pixbuf_save(empty, (Folder() + "/" + name + ".png").c_str(), "png", nullptr, nullptr)) {
    blank_ = name;
  }
  g_object_unref(empty);
  return blank_;
}

std::string IndicatorIcons::NameFor(const std::shared_ptr<NSImageQVX>& image) {
  if (!image) return Blank();
  for (const auto& [known, name] : names_) {
    if (known == image) return name;
  }
  std::string name = Write(image);
  if (name.empty()) return Blank();
  names_.emplace_back(image, name);
  return name;
}

std::string IndicatorIcons::Write(const std::shared_ptr<NSImageQVX>& image) {
  if (!image->Image() || Folder().empty()) return "";
  GdkPixbuf* picture = ReadWithAlpha(image->Image()->Path());
  if (!picture) return "";
  if (image->Mask()) ApplyMask(picture, image->Mask()->Path());
  picture = Squared(picture);
  if (image->Mask() && image->Mask()->Path() == image->Image()->Path()) AddLightRim(picture);
  std::string name = IconName(std::to_string(getpid()) + "_" + std::to_string(++written_));
  bool saved =
      gdk_pixbuf_save(picture, (Folder() + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved ? name : "";
}

void IndicatorIcons::Clear() {
  folder_.Remove();
  blank_.clear();
  names_.clear();
}
