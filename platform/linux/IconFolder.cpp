#include "platform/linux/IconFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// An ended run's folder, emptied through the descriptor that was checked, so that a name swapped
// meanwhile for a link cannot lead the deletion elsewhere; then the name itself, which rmdir
// takes only while it is an empty folder.
void DeleteEndedFolder(int base, const char* name, int folder) {
  int listing = dup(folder);
  if (listing >= 0) {
    if (DIR* dir = fdopendir(listing)) {
      while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          unlinkat(folder, entry->d_name, 0);
      }
      closedir(dir);
    } else {
      close(listing);
    }
  }
  unlinkat(base, name, AT_REMOVEDIR);
}

// A folder of this user's, private as every run makes its own, and not a link: the base may be
// the shared temporary folder, where anyone can put a name that looks like a run's.
bool OwnPrivateFolder(int folder) {
  struct stat info {};
  return fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

// A folder whose lock nobody holds belongs to a run that has ended. A folder without a lock is
// left alone: it is not one of ours, or not finished yet.
void RemoveEndedRunsFolders(const std::string& basePath) {
  int base = open(basePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return;
  int listing = dup(base);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    close(base);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, kIconFolderPrefix, std::strlen(kIconFolderPrefix)) != 0) continue;
    int folder = openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    if (OwnPrivateFolder(folder)) {
      int lock = openat(folder, kIconFolderLock, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      struct stat info {};
      if (lock >= 0 && fstat(lock, &info) == 0 && S_ISREG(info.st_mode) &&
          flock(lock, LOCK_EX | LOCK_NB) == 0)
        DeleteEndedFolder(base, name, folder);
      if (lock >= 0) close(lock);
    }
    close(folder);
  }
  closedir(dir);
  close(base);
}

}  // namespace

IconFolder::~IconFolder() {
  Remove();
}

const std::string& IconFolder::Make() {
  if (!path_.empty()) return path_;
  std::string base = BaseFolder();
  RemoveEndedRunsFolders(base);
  // Made under a name that the clean-up above does not look at, and given its name only once it
  // holds its lock: another run starting meanwhile never takes it for an ended run's folder.
  std::string staging = base + "/.ipstatus-icons-new-XXXXXX";
  if (!g_mkdtemp_full(staging.data(), 0700)) return path_;  // still empty
  int lock = open((staging + "/" + kIconFolderLock).c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0) close(lock);
    DeleteFolder(staging);
    return path_;  // still empty
  }
  std::string path = base + "/" + kIconFolderPrefix + staging.substr(staging.size() - 6);
  if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    close(lock);
    DeleteFolder(staging);
    return path_;  // still empty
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
