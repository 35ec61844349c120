#include "platform/linux/DataFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/LocalizationPort.h"
#include "platform/ResourcesPort.h"
#include "platform/linux/Factories.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder per test, in which the cases lay out installs and bundles.
class DataFolder : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/data-folder-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void Folder(const std::string& relative) { fs::create_directories(root_ / relative); }
  void File(const std::string& relative, const std::string& text = "") {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }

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
       {"usr/bin", "usr/share/ipstatus"},
       {},
       "usr/bin/ipstatus",
       "usr/share/ipstatus"},
      {"installed under another prefix",
       {"opt/x/bin", "opt/x/share/ipstatus"},
       {},
       "opt/x/bin/ipstatus",
       "opt/x/share/ipstatus"},
      {"the build tree's bundle",
       {"bundle/bin", "bundle/Resources"},
       {},
       "bundle/bin/ipstatus",
       "bundle/Resources"},
      // An install over a folder that also holds a bundle's Resources reads its own data.
      {"both layouts",
       {"p/bin", "p/share/ipstatus", "p/Resources"},
       {},
       "p/bin/ipstatus",
       "p/share/ipstatus"},
      {"neither", {"q/bin", "q/share/other"}, {}, "q/bin/ipstatus", std::nullopt},
      {"another program's data only",
       {"r/bin", "r/share/ipstatus2"},
       {},
       "r/bin/ipstatus",
       std::nullopt},
      // Files of those names are no data folders: the next layout is tried.
      {"a file where the installed data should be",
       {"s/bin", "s/share", "s/Resources"},
       {"s/share/ipstatus"},
       "s/bin/ipstatus",
       "s/Resources"},
      {"a file where the bundle's data should be",
       {"t/bin"},
       {"t/Resources"},
       "t/bin/ipstatus",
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

// Runs a copy of this test program, laid out as given under the test's folder, with the probe
// below in charge; returns what the probe found: the pictures' folder and a German text.
std::string RunProbe(const fs::path& probe, const fs::path& answer) {
  fs::create_directories(probe.parent_path());
  fs::copy_file("/proc/self/exe", probe);
  fs::permissions(probe, fs::perms::owner_all);
  std::string filter = "--gtest_filter=DataFolder.PicturesAndTextsComeFromTheOneDataFolder";
  setenv("IPSTATUS_DATA_PROBE", answer.c_str(), 1);
  pid_t child = fork();
  if (child == 0) {
    execl(probe.c_str(), probe.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  unsetenv("IPSTATUS_DATA_PROBE");
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return "(the probe did not finish)";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(answer);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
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
      {"installed", "prefix/bin/ipstatus", "prefix/share/ipstatus"},
      {"bundle", "bundle/bin/ipstatus", "bundle/Resources"},
  };
  for (const Case& c : cases) {
    File(std::string(c.data) + "/de.json", R"({"LocalizationModule.kQuit": "Beenden"})");
    std::string answer = RunProbe(root_ / c.executable, root_ / (std::string(c.what) + ".txt"));
    EXPECT_EQ(answer, (root_ / c.data).string() + "|Beenden") << c.what;
  }
}

}  // namespace
