#include "platform/linux/DataFolder.h"

#include <system_error>

// The data folder relative to the folder of the installed executable, from the install layout;
// "../share/ipstatus" for the usual one.
#ifndef IPSTATUS_DATA_FROM_BINDIR
#error "IPSTATUS_DATA_FROM_BINDIR must name the data folder relative to the binaries' folder"
#endif

namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

std::optional<fs::path> DataFolderOf(const fs::path& executable) {
  fs::path binFolder = executable.parent_path();
  if (binFolder.empty()) return std::nullopt;
  for (const fs::path& candidate :
       {binFolder / IPSTATUS_DATA_FROM_BINDIR, binFolder.parent_path() / "Resources"}) {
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
