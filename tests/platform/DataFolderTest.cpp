#include "platform/linux/DataFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/LocalizationPort.h"
#include "platform/ResourcesPort.h"
#include "platform/linux/Factories.h"
#include "tests/platform/ProgramCopy.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder per test, in which the cases lay out installs and bundles.
class DataFolder : public testing::Test {
 protected:
  void SetUp() override { root_ = temp_.Path(); }
  void Folder(const std::string& relative) { fs::create_directories(root_ / relative); }
  void File(const std::string& relative, const std::string& text = "") {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }

  TempFolder temp_{"data-folder-test"};
  fs::path root_;
};

TEST_F(DataFolder, FoundBesideTheExecutablesFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // made under the test's folder
    std::vector<std::string> files;
    const char* executable;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"installed",
       {"usr/libexec", "usr/share/ipstatus"},
       {},
       "usr/libexec/ipstatus",
       "usr/share/ipstatus"},
      {"installed under another prefix",
       {"opt/x/libexec", "opt/x/share/ipstatus"},
       {},
       "opt/x/libexec/ipstatus",
       "opt/x/share/ipstatus"},
      {"the build tree's bundle",
       {"bundle/libexec", "bundle/Resources"},
       {},
       "bundle/libexec/ipstatus",
       "bundle/Resources"},
      // An install over a folder that also holds a bundle's Resources reads its own data.
      {"both layouts",
       {"p/libexec", "p/share/ipstatus", "p/Resources"},
       {},
       "p/libexec/ipstatus",
       "p/share/ipstatus"},
      {"neither", {"q/libexec", "q/share/other"}, {}, "q/libexec/ipstatus", std::nullopt},
      {"another program's data only",
       {"r/libexec", "r/share/ipstatus2"},
       {},
       "r/libexec/ipstatus",
       std::nullopt},
      // Files of those names are no data folders: the next layout is tried.
      {"a file where the installed data should be",
       {"s/libexec", "s/share", "s/Resources"},
       {"s/share/ipstatus"},
       "s/libexec/ipstatus",
       "s/Resources"},
      {"a file where the bundle's data should be",
       {"t/libexec"},
       {"t/Resources"},
       "t/libexec/ipstatus",
       std::nullopt},
      // The data is found from the executable's folder, not from the working folder.
      {"an executable in the root of the test folder",
       {"share/ipstatus"},
       {},
       "ipstatus",
       std::nullopt},
  };
  for (const Case& c : cases) {
    for (const auto& folder : c.folders) Folder(folder);
    for (const auto& file : c.files) File(file);
    auto found = DataFolderOf(root_ / c.executable);
    std::optional<fs::path> expected;
    if (c.expected) expected = root_ / *c.expected;
    EXPECT_EQ(found, expected) << c.what;
  }
}

TEST_F(DataFolder, NoneForAnExecutableWithoutAFolder) {
  EXPECT_EQ(DataFolderOf("ipstatus"), std::nullopt);
  EXPECT_EQ(DataFolderOf(""), std::nullopt);
}

// The pictures' folder and the translation tables are looked up in the same place, for an
// installed program as for the build tree's bundle. The test copies itself into each layout and
// lets the copy answer.
TEST_F(DataFolder, PicturesAndTextsComeFromTheOneDataFolder) {
  if (const char* out = getenv("IPSTATUS_DATA_PROBE")) {
    std::ofstream(out)
        << MakeBundleResources()->ResourcesFolder().value_or("(none)") << "|"
        << MakeTableLocalization()->Lookup("LocalizationModule.kQuit", "de").value_or("(none)");
    return;
  }
  struct Case {
    const char* what;
    const char* executable;
    const char* data;  // where the table is put, and where the pictures must be looked for
  };
  const Case cases[] = {
      {"installed", "prefix/libexec/ipstatus", "prefix/share/ipstatus"},
      {"bundle", "bundle/libexec/ipstatus", "bundle/Resources"},
  };
  for (const Case& c : cases) {
    File(std::string(c.data) + "/de.json", R"({"LocalizationModule.kQuit": "Beenden"})");
    std::string answer =
        RunProgramCopy(root_ / c.executable, "DataFolder.PicturesAndTextsComeFromTheOneDataFolder",
                       "IPSTATUS_DATA_PROBE", root_ / (std::string(c.what) + ".txt"));
    EXPECT_EQ(answer, (root_ / c.data).string() + "|Beenden") << c.what;
  }
}

}  // namespace
