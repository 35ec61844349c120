#include "platform/linux/IconFolder.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

std::string BaseFolder() {
  // The session's runtime folder is private to the user and cleared at log-out; else the
  // temporary folder.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && g_file_test(runtime, G_FILE_TEST_IS_DIR)) return runtime;
  return g_get_tmp_dir();
}

// The folder's files are flat: icons and the lock.
void DeleteFolder(const std::string& path) {
  if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
    while (const char* entry = g_dir_read_name(dir)) g_unlink((path + "/" + entry).c_str());
    g_dir_close(dir);
  }
  g_rmdir(path.c_str());
}

// A folder whose lock nobody holds belongs to a run that has ended. A folder without a lock is
// left alone: it is not one of ours, or not finished yet.
void RemoveEndedRunsFolders(const std::string& base) {
  GDir* dir = g_dir_open(base.c_str(), 0, nullptr);
  if (!dir) return;
  while (const char* entry = g_dir_read_name(dir)) {
    if (std::strncmp(entry, kIconFolderPrefix, std::strlen(kIconFolderPrefix)) != 0) continue;
    std::string path = base + "/" + entry;
    int lock = open((path + "/" + kIconFolderLock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0) continue;
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) DeleteFolder(path);
    close(lock);
  }
  g_dir_close(dir);
}

}  // namespace

IconFolder::~IconFolder() {
  Remove();
}

std::string IconFolder::Make() {
  if (!path_.empty()) return path_;
  std::string base = BaseFolder();
  RemoveEndedRunsFolders(base);
  // Made under a name that the clean-up above does not look at, and given its name only once it
  // holds its lock: another run starting meanwhile never takes it for an ended run's folder.
  std::string staging = base + "/.ipstatus-icons-new-XXXXXX";
  if (!g_mkdtemp_full(staging.data(), 0700)) return "";
  int lock = open((staging + "/" + kIconFolderLock).c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0) close(lock);
    DeleteFolder(staging);
    return "";
  }
  std::string path = base + "/" + kIconFolderPrefix + staging.substr(staging.size() - 6);
  if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    close(lock);
    DeleteFolder(staging);
    return "";
  }
  path_ = path;
  lock_ = lock;
  return path_;
}

void IconFolder::Remove() {
  if (!path_.empty()) DeleteFolder(path_);
  path_.clear();
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}
