#pragma once

#include <filesystem>
#include <string>

// A folder of its own under /tmp for one test, removed with all it holds when the test ends.
class TempFolder {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};
