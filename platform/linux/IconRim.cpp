#include "platform/linux/IconRim.h"

#include <algorithm>
#include <vector>

namespace {

// The rim is about one point wide at the pictures' double density; its outer half is fainter,
// so its edge looks smooth.
constexpr int kReach = 2;
constexpr double kInner = 1.5;  // full strength up to this distance
constexpr double kOuter = 2.3;  // half strength up to this one
constexpr double kStrength = 0.85;
constexpr int kRimColour = 235;

}  // namespace

void AddLightRim(GdkPixbuf* picture) {
  if (!picture || !gdk_pixbuf_get_has_alpha(picture) || gdk_pixbuf_get_n_channels(picture) != 4) {
    return;
  }
  const int width = gdk_pixbuf_get_width(picture);
  const int height = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  auto alphaAt = [&](int x, int y) { return pixels[y * stride + x * 4 + 3] / 255.0; };

  // How strongly the rim shows at each pixel: the drawing's opacity nearby, spread outwards.
  std::vector<double> rim(static_cast<size_t>(width * height), 0.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double strongest = 0;
      for (int dy = -kReach; dy <= kReach; ++dy) {
        for (int dx = -kReach; dx <= kReach; ++dx) {
          int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          double distance2 = dx * dx + dy * dy;
          double weight = distance2 <= kInner * kInner   ? 1.0
                          : distance2 <= kOuter * kOuter ? 0.5
                                                         : 0.0;
          strongest = std::max(strongest, weight * alphaAt(nx, ny));
        }
      }
      rim[static_cast<size_t>(y * width + x)] = strongest * kStrength;
    }
  }

  // The drawing over its rim.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * 4;
      double drawing = p[3] / 255.0;
      double under = rim[static_cast<size_t>(y * width + x)] * (1.0 - drawing);
      double alpha = drawing + under;
      if (alpha <= 0) continue;
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<guchar>((p[c] * drawing + kRimColour * under) / alpha + 0.5);
      }
      p[3] = static_cast<guchar>(alpha * 255.0 + 0.5);
    }
  }
}
