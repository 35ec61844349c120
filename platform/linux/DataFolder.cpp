#include "platform/linux/DataFolder.h"

#include <system_error>

// The data folder relative to the folder of the installed program, from the install layout;
// "../share/ipstatus" for the usual one.
#ifndef IPSTATUS_DATA_FROM_LIBEXECDIR
#error "IPSTATUS_DATA_FROM_LIBEXECDIR must name the data folder relative to the program's folder"
#endif

namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

std::optional<fs::path> DataFolderOf(const fs::path& executable) {
  fs::path folder = executable.parent_path();
  if (folder.empty()) return std::nullopt;
  for (const fs::path& candidate :
       {folder / IPSTATUS_DATA_FROM_LIBEXECDIR, folder.parent_path() / "Resources"}) {
    if (IsFolder(candidate)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

std::optional<fs::path> DataFolder() {
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return DataFolderOf(executable);
}
