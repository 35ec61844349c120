#include "platform/linux/RenameNoReplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/platform/RefusingRename.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file and a folder, each moved to a free name, to a file and to an empty folder, by a
// renameat2 that knows RENAME_NOREPLACE and by one that refuses it: moved to a free name, never
// in place of what is there, even an empty folder (which a plain rename would replace).
TEST(RenameNoReplace, MovesToAFreeNameOnlyWhetherOrNotTheFlagIsKnown) {
  struct Rename {
    const char* what;
    RenameAt2Function call;
  };
  enum class Target { Free, File, EmptyFolder };
  for (Rename rename : {Rename{"renameat2", renameat2}, Rename{"refused", RefusingRenameAt2}}) {
    for (bool folder : {false, true}) {
      for (Target target : {Target::Free, Target::File, Target::EmptyFolder}) {
        SCOPED_TRACE(std::string(rename.what) + (folder ? " folder" : " file") + " to target " +
                     std::to_string(static_cast<int>(target)));
        TempFolder temp("rename-test");
        fs::path from = temp.Path() / "from";
        fs::path to = temp.Path() / "to";
        if (folder) {
          fs::create_directory(from);
          std::ofstream(from / "inside") << "moved";
        } else {
          std::ofstream(from) << "moved";
        }
        if (target == Target::File) std::ofstream(to) << "kept";
        if (target == Target::EmptyFolder) fs::create_directory(to);

        errno = 0;
        bool moved = RenameNoReplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), rename.call);
        int error = errno;
        fs::path movedFile = folder ? to / "inside" : to;
        if (target == Target::Free) {
          EXPECT_TRUE(moved) << std::strerror(error);
          EXPECT_FALSE(fs::exists(from));
          EXPECT_EQ(Contents(movedFile), "moved");
        } else {
          EXPECT_FALSE(moved);
          EXPECT_EQ(error, EEXIST) << std::strerror(error);
          EXPECT_EQ(Contents(folder ? from / "inside" : from), "moved");
          if (target == Target::File) {
            EXPECT_EQ(Contents(to), "kept");
          } else {
            EXPECT_TRUE(fs::is_empty(to));
          }
        }
        // Nothing else is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), {}),
                  target == Target::Free ? 1 : 2);
      }
    }
  }
}

}  // namespace
