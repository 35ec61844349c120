#pragma once

#include <string>

// The private folder that one run of the program keeps its icon files in, under the session's
// runtime folder (else the temporary folder). The folder holds a lock for as long as the run
// lasts, so that a later run can tell the folders of runs that have ended (killed, crashed) from
// those of runs still going, and remove the former.
class IconFolder {
 public:
  IconFolder() = default;
  ~IconFolder();
  IconFolder(const IconFolder&) = delete;
  IconFolder& operator=(const IconFolder&) = delete;

  // Removes the folders that ended runs left behind, then makes this run's folder; its path, or
  // "" when it could not be made (the next call tries again). Once made, the same folder.
  const std::string& Make();
  // Deletes every file in the folder and the folder, and gives up the lock.
  void Remove();

 private:
  std::string path_;
  int lock_ = -1;
};

// The name every run's folder starts with, in the base folder.
inline constexpr const char* kIconFolderPrefix = "ipstatus-icons-";
// The lock file inside a folder; held by the run that made the folder.
inline constexpr const char* kIconFolderLock = ".lock";
