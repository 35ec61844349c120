#pragma once

// renameat2 as a file system that does not know RENAME_NOREPLACE has it: with that flag it fails
// with EINVAL, without it renames. Counts its calls in refusingRenameCalls.
int RefusingRenameAt2(int fromFolder, const char* from, int toFolder, const char* to,
                      unsigned int flags);

extern int refusingRenameCalls;
