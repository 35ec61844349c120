#include "platform/linux/RenameNoReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A hard link never replaces an existing name.
bool LinkThenUnlink(int fromFolder, const char* from, int toFolder, const char* to) {
  if (linkat(fromFolder, from, toFolder, to, 0) != 0) return false;
  if (unlinkat(fromFolder, from, 0) == 0) return true;
  int error = errno;
  unlinkat(toFolder, to, 0);
  errno = error;
  return false;
}

// mkdir never replaces an existing name either; the rename then takes the place of the folder
// just made. A rename replaces a folder only while it is empty, so nothing that anyone put at the
// new name meanwhile is lost.
bool ClaimThenRename(int fromFolder, const char* from, int toFolder, const char* to) {
  if (mkdirat(toFolder, to, 0700) != 0) return false;
  if (renameat(fromFolder, from, toFolder, to) == 0) return true;
  int error = errno;
  unlinkat(toFolder, to, AT_REMOVEDIR);
  errno = error;
  return false;
}

}  // namespace

bool RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to,
                     RenameAt2Function renameAt2) {
  if (renameAt2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat info {};
  if (fstatat(fromFolder, from, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(info.st_mode) ? ClaimThenRename(fromFolder, from, toFolder, to)
                               : LinkThenUnlink(fromFolder, from, toFolder, to);
}
