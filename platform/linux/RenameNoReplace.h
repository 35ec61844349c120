#pragma once

#include <stdio.h>

// The shape of renameat2: the call that moves a name, which tests replace by one that refuses
// RENAME_NOREPLACE as some file systems do.
using RenameAt2Function = int (*)(int fromFolder, const char* from, int toFolder, const char* to,
                                  unsigned int flags);

// Renames from (in fromFolder) to to (in toFolder), never replacing anything that is there. False
// with errno set when it could not; EEXIST when to is taken. A file system that refuses
// RENAME_NOREPLACE gets the same guarantee another way: a file is linked to its new name, then
// loses the old one; a folder first claims its new name with an empty folder of its own, which
// the rename then replaces.
bool RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to,
                     RenameAt2Function renameAt2 = renameat2);
