#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

// Replacing a small file so that a reader, or the next start after a crash or a kill, always
// finds either the old or the new contents, never a mix or nothing. All operations work on one
// folder, opened once, so that a rename and the folder's fsync refer to the same place.
class AtomicFolder {
 public:
  // Opens the folder; unless create is false, creates it (and its parents) with the given mode
  // when missing, whatever the umask says. Valid() is false when that failed.
  AtomicFolder(const std::string& path, mode_t folderMode, bool create = true);
  ~AtomicFolder();
  AtomicFolder(const AtomicFolder&) = delete;
  AtomicFolder& operator=(const AtomicFolder&) = delete;

  bool Valid() const { return fd_ >= 0; }
  // The errno of the operation that failed last; EWOULDBLOCK when Lock ran out of time.
  int Error() const { return error_; }

  // An exclusive advisory lock on the folder, held until destruction; waits at most timeoutMs.
  // Other processes saving to the same folder take it too, so their read-merge-write steps do
  // not interleave.
  bool Lock(int timeoutMs);

  enum class ReadState { Missing, Read, NotAFile, Failed };
  // The whole file. NotAFile when name (or what its links lead to) is there but is no regular
  // file: a device, a pipe, a socket or a folder, which is not opened. Failed for any other error
  // but a missing file.
  ReadState Read(const std::string& name, std::string& contents) const;

  // Writes a temporary file beside name, syncs it, renames it over name and syncs the folder.
  // The file gets exactly mode. False (and nothing changed) on any failure.
  bool Replace(const std::string& name, const std::string& contents, mode_t mode);

  // Renames name to name + ".corrupt-<UTC time>" (with a counter when that exists), never
  // replacing an existing file. The name it now has; nothing when it could not be moved.
  std::optional<std::string> MoveAside(const std::string& name);

  // Writes contents, synced and with exactly mode, to a new file named as MoveAside names it;
  // name itself stays. The new file's name; nothing (and nothing left behind) on failure.
  std::optional<std::string> WriteAside(const std::string& name, const std::string& contents,
                                        mode_t mode);

  // Removes name; false when that failed.
  bool Remove(const std::string& name);

  // Removes the temporary files of name that a killed process left behind; files of a process
  // that still runs are left to it.
  void RemoveLeftovers(const std::string& name);

  // The prefix of the temporary files of name.
  static std::string TempPrefix(const std::string& name) { return name + ".tmp-"; }

 private:
  int fd_ = -1;
  int error_ = 0;
};
