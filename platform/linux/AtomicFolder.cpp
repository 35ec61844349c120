#include "platform/linux/AtomicFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/linux/ProcessRuns.h"
#include "platform/linux/RenameNoReplace.h"

namespace {

// Temporary names are unique per process (pid) and per save (counter); O_EXCL catches a name
// that a dead process with the same pid left behind.
unsigned nextTemp = 0;

bool WriteAll(int fd, const std::string& contents) {
  const char* data = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Gives the new file fd exactly mode, writes contents, syncs and closes it. False with error
// set on any failure; fd is closed either way.
bool FillAndClose(int fd, const std::string& contents, mode_t mode, int& error) {
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, contents) && fsync(fd) == 0;
  if (!ok) error = errno;
  if (close(fd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  return ok;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string UtcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// The n-th name (from 1) under which name is kept aside at the UTC time stamp.
std::string AsideName(const std::string& name, const std::string& stamp, int n) {
  std::string aside = name + ".corrupt-" + stamp;
  return n == 1 ? aside : aside + "-" + std::to_string(n);
}

// How many names a file kept aside tries within one second before giving up.
constexpr int kAsideNames = 1000;

// Creates each missing folder of path with exactly mode. A mode from the umask alone could leave
// a new parent without the owner's write bit (umask 0277), and then nothing could be made in it.
// False with errno set when a folder could not be made.
bool MakeFolders(const std::string& path, mode_t mode) {
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string folder = path.substr(0, end);
    if (!folder.empty() && folder.back() != '/') {
      if (mkdir(folder.c_str(), mode) == 0) {
        if (chmod(folder.c_str(), mode) != 0) return false;
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (end == std::string::npos) return true;
  }
}

}  // namespace

AtomicFolder::AtomicFolder(const std::string& path, mode_t folderMode, bool create) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    error_ = errno;
    if (error_ != ENOENT || !create) return;
    if (!MakeFolders(path, folderMode)) {
      error_ = errno;
      return;
    }
  }
  fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  error_ = fd_ < 0 ? errno : 0;
}

AtomicFolder::~AtomicFolder() {
  if (fd_ >= 0) close(fd_);
}

bool AtomicFolder::Lock(int timeoutMs) {
  // Non-blocking tries, so that a process stopped while holding the lock cannot hang the caller.
  for (int waited = 0;; waited += 5) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    error_ = errno;
    if (error_ != EWOULDBLOCK && error_ != EINTR) return false;
    if (waited >= timeoutMs) {
      error_ = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

AtomicFolder::ReadState AtomicFolder::Read(const std::string& name, std::string& contents) const {
  contents.clear();
  // Only a regular file holds what was saved. The kind is looked at before anything is opened:
  // a pipe opened for reading waits for a writer, a device can be read without end, and opening
  // one can have effects of its own.
  struct stat info {};
  if (fstatat(fd_, name.c_str(), &info, 0) != 0) {
    return errno == ENOENT ? ReadState::Missing : ReadState::Failed;
  }
  if (!S_ISREG(info.st_mode)) return ReadState::NotAFile;
  // Something else may be put in its place meanwhile: these flags keep even that open from
  // waiting or from taking a terminal, and the kind is checked again on what was opened.
  int fd = openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadState::Missing : ReadState::Failed;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return ReadState::Failed;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return ReadState::NotAFile;
  }
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return ReadState::Failed;
    }
    contents.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ReadState::Read;
}

bool AtomicFolder::Replace(const std::string& name, const std::string& contents, mode_t mode) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempPrefix(name) + std::to_string(getpid()) + "-" + std::to_string(nextTemp++);
    fd = openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    error_ = errno;
    if (fd < 0 && error_ != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = FillAndClose(fd, contents, mode, error_);
  if (ok && renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0) {
    error_ = errno;
    ok = false;
  }
  if (!ok) {
    unlinkat(fd_, temp.c_str(), 0);
    return false;
  }
  // The rename is durable only once the folder itself is on disk.
  if (fsync(fd_) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

std::optional<std::string> AtomicFolder::MoveAside(const std::string& name) {
  std::string stamp = UtcStamp();
  for (int n = 1; n <= kAsideNames; ++n) {
    std::string aside = AsideName(name, stamp, n);
    if (RenameNoReplace(fd_, name.c_str(), fd_, aside.c_str())) {
      fsync(fd_);
      return aside;
    }
    error_ = errno;
    if (error_ != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> AtomicFolder::WriteAside(const std::string& name,
                                                    const std::string& contents, mode_t mode) {
  std::string stamp = UtcStamp();
  for (int n = 1; n <= kAsideNames; ++n) {
    std::string aside = AsideName(name, stamp, n);
    int fd = openat(fd_, aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      error_ = errno;
      if (error_ == EEXIST) continue;
      return std::nullopt;
    }
    if (!FillAndClose(fd, contents, mode, error_)) {
      unlinkat(fd_, aside.c_str(), 0);
      return std::nullopt;
    }
    fsync(fd_);
    return aside;
  }
  return std::nullopt;
}

bool AtomicFolder::Remove(const std::string& name) {
  if (unlinkat(fd_, name.c_str(), 0) == 0) return true;
  error_ = errno;
  return false;
}

void AtomicFolder::RemoveLeftovers(const std::string& name) {
  int listFd = dup(fd_);
  if (listFd < 0) return;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return;
  }
  rewinddir(dir);
  std::string prefix = TempPrefix(name);
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir)) {
    std::string file = entry->d_name;
    if (!StartsWith(file, prefix)) continue;
    long pid = PidOf(file.substr(prefix.size()));
    if (pid != 0 && ProcessRuns(pid)) continue;
    stale.push_back(file);
  }
  closedir(dir);
  for (const auto& file : stale) unlinkat(fd_, file.c_str(), 0);
}
