#pragma once

#include <memory>
#include <optional>
#include <string>

class Picture;

// The application bundle's files.
class ResourcesPort {
 public:
  virtual ~ResourcesPort() = default;
  // The bundle's Resources folder: the folder that holds the program's pictures and translation
  // tables, wherever the program is installed; nothing when there is none.
  virtual std::optional<std::string> ResourcesFolder() = 0;
  // The picture in that file; nil when it is missing or not a picture.
  virtual std::shared_ptr<Picture> ReadPicture(const std::string& path) = 0;
};
