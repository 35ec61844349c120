#pragma once

#include <memory>

class Picture;

// A status icon made from a picture and its mask, shown at a size in points.
class NSImageQVX {
 public:
  void Constructor(std::shared_ptr<Picture> image, std::shared_ptr<Picture> mask) {
    image_ = std::move(image);
    mask_ = std::move(mask);
  }
  void setSize(double width, double height) {
    width_ = width;
    height_ = height;
  }

  const std::shared_ptr<Picture>& Image() const { return image_; }
  const std::shared_ptr<Picture>& Mask() const { return mask_; }
  double Width() const { return width_; }
  double Height() const { return height_; }

 private:
  std::shared_ptr<Picture> image_;
  std::shared_ptr<Picture> mask_;
  double width_ = 0;
  double height_ = 0;
};
