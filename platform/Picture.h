#pragma once

#include <memory>
#include <string>

// A picture read from a file of the bundle.
class Picture {
 public:
  Picture(std::string path, int width, int height)
      : path_(std::move(path)), width_(width), height_(height) {}
  const std::string& Path() const { return path_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  std::string path_;
  int width_;
  int height_;
};

// A file or folder on disk.
class FolderItem {
 public:
  explicit FolderItem(std::string path) : path_(std::move(path)) {}
  const std::string& NativePath() const { return path_; }
  // The item of that name inside this folder.
  std::shared_ptr<FolderItem> Child(const std::string& name) const {
    return std::make_shared<FolderItem>(path_ + "/" + name);
  }
  // Reads the file as a picture; nil when it is missing or not a picture.
  std::shared_ptr<Picture> OpenAsPicture() const;

  // The bundle's Resources folder; nil when there is none.
  static std::shared_ptr<FolderItem> Resources();

 private:
  std::string path_;
};
