#pragma once

#include <filesystem>
#include <optional>

// Where the program's data (its pictures and translation tables) lies, found from the
// executable's own location so that the program works from any prefix:
// - installed, <prefix>/libexec/ipstatus reads <prefix>/share/ipstatus (the relative way from
//   the program's folder to the data folder is fixed at configure time);
// - in the build tree, <bundle>/libexec/ipstatus reads <bundle>/Resources, the Resources folder
//   in the parent of the folder that holds the executable.
// (<bin>/ipstatus, which users start, only starts the program: platform/linux/Launcher.cpp.)
// The installed layout wins when both are there. Nothing when neither is a folder.
std::optional<std::filesystem::path> DataFolderOf(const std::filesystem::path& executable);

// DataFolderOf the running program (/proc/self/exe).
std::optional<std::filesystem::path> DataFolder();
