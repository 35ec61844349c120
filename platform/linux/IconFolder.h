#pragma once

#include <string>

#include "platform/linux/RenameNoReplace.h"

// The private folder that one run of the program keeps its icon files in, under the session's
// runtime folder (else the temporary folder). The folder holds a lock for as long as the run
// lasts, so that a later run can tell the folders of runs that have ended (killed, crashed) from
// those of runs still going, and remove the former.
class IconFolder {
 public:
  // renameAt2 gives the folder its name; tests pass one that refuses RENAME_NOREPLACE.
  explicit IconFolder(RenameAt2Function renameAt2 = renameat2);
  ~IconFolder();
  IconFolder(const IconFolder&) = delete;
  IconFolder& operator=(const IconFolder&) = delete;

  // Removes the folders that ended runs left behind (made or half made), then makes this run's
  // folder; its path, or "" when it could not be made (the next call tries again). Once made, the
  // same folder.
  const std::string& Make();
  // Deletes every file in the folder and the folder, and gives up the lock.
  void Remove();

 private:
  RenameAt2Function renameAt2_;
  std::string path_;
  int lock_ = -1;
};

// The name every run's folder starts with, in the base folder.
inline constexpr const char* kIconFolderPrefix = "ipstatus-icons-";
// The name a run's folder has while it is made, followed by the run's pid, '-' and a unique part.
inline constexpr const char* kIconStagingPrefix = ".ipstatus-icons-new-";
// The lock file inside a folder; held by the run that made the folder.
inline constexpr const char* kIconFolderLock = ".lock";
