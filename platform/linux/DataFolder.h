#pragma once

#include <filesystem>
#include <optional>

// Where the program's data (its pictures and translation tables) lies, found from the
// executable's own location so that the program works from any prefix:
// - installed, <prefix>/bin/ipstatus reads <prefix>/share/ipstatus (the relative way from the
//   binaries' folder to the data folder is fixed at configure time);
// - in the build tree, <bundle>/bin/ipstatus reads <bundle>/Resources.
// The installed layout wins when both are there. Nothing when neither is a folder.
std::optional<std::filesystem::path> DataFolderOf(const std::filesystem::path& executable);

// DataFolderOf the running program (/proc/self/exe).
std::optional<std::filesystem::path> DataFolder();
