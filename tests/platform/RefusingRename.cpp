/*
 * Behaves as renameat2 would where RENAME_NOREPLACE is unknown: counts every call, fails that flag
 * with EINVAL, passes others through.
 */
#include "tests/platform/RefusingRename.h"

#include <stdio.h>

#include <cerrno>

int refusingRenameCalls = 0;

int RefusingRenameAt2(int fromFolder, const char* from, int toFolder, const char* to,
                      unsigned int flags) {
  ++refusingRenameCalls;
  if (flags & RENAME_NOREPLACE) {
    errno = EINVAL;
    return -1;
  }
  return renameat2(fromFolder, from, toFolder, to, flags);
}
