#include "platform/linux/IconFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/ProcessRuns.h"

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

// The folder's lock, taken: a descriptor that holds it until closed. -1 when someone holds it, or
// it is anything but a regular file; missing tells a folder without one.
int TakeLock(int folder, bool& missing) {
  int lock = openat(folder, kIconFolderLock, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  missing = lock < 0 && errno == ENOENT;
  if (lock < 0) return -1;
  struct stat info {};
  if (fstat(lock, &info) == 0 && S_ISREG(info.st_mode) && flock(lock, LOCK_EX | LOCK_NB) == 0)
    return lock;
  close(lock);
  return -1;
}

bool StartsWith(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// A run's folder whose lock nobody holds belongs to a run that has ended. A folder without a lock
// is left alone: it is not one of ours. A staging folder carries the pid of the run that makes
// it: it is taken once that run has ended, with or without a lock, since a run killed at once
// leaves it before it has one; a staging name without a pid is taken as a run's folder is.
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
    bool staging = StartsWith(name, kIconStagingPrefix);
    if (!staging && !StartsWith(name, kIconFolderPrefix)) continue;
    long pid = staging ? PidOf(name + std::strlen(kIconStagingPrefix)) : 0;
    if (pid != 0 && ProcessRuns(pid)) continue;
    int folder = openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    if (OwnPrivateFolder(folder)) {
      bool missing = false;
      int lock = TakeLock(folder, missing);
      if (lock >= 0 || (missing && pid != 0)) DeleteEndedFolder(base, name, folder);
      if (lock >= 0) close(lock);
    }
    close(folder);
  }
  closedir(dir);
  close(base);
}

}  // namespace

IconFolder::IconFolder(RenameAt2Function renameAt2) : renameAt2_(renameAt2) {}

IconFolder::~IconFolder() {
  Remove();
}

const std::string& IconFolder::Make() {
  if (!path_.empty()) return path_;
  std::string base = BaseFolder();
  RemoveEndedRunsFolders(base);
  // Made under a staging name that carries our pid, and given a run's folder name only once it
  // holds its lock: another run starting meanwhile never takes it for an ended run's folder.
  std::string staging = base + "/" + kIconStagingPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (!g_mkdtemp_full(staging.data(), 0700)) return path_;  // still empty
  int lock = open((staging + "/" + kIconFolderLock).c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0) close(lock);
    DeleteFolder(staging);
    return path_;  // still empty
  }
  std::string path = base + "/" + kIconFolderPrefix + staging.substr(staging.size() - 6);
  if (!RenameNoReplace(AT_FDCWD, staging.c_str(), AT_FDCWD, path.c_str(), renameAt2_)) {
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
