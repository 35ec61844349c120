#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PreferencesPort.h"
#include "platform/linux/Factories.h"
#include "tests/doubles/Doubles.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using M = MemoryPreferences;

constexpr const char* kApp = "ipstatus-test";

// A fresh configuration folder per test, named by XDG_CONFIG_HOME.
class PreferencesFile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/prefs-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    config_ = root_ / "config";
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path Folder() const { return config_ / kApp; }
  fs::path File() const { return Folder() / "preferences.json"; }

  void WriteRaw(const std::string& text) {
    fs::create_directories(Folder());
    std::ofstream(File(), std::ios::binary) << text;
  }
  std::string ReadRaw(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  json ReadJson() const { return json::parse(ReadRaw(File())); }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder())) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  fs::path config_;
};

TEST_F(PreferencesFile, KindsRoundTripAndOtherValuesStayUntouched) {
  WriteRaw(R"({"List": [1, {"a": null}], "Nothing": null, "Map": {"k": "v"}})");
  auto port = MakePreferencesFile(kApp);
  port->SetAppValue("Flag", M::Boolean(true));
  port->SetAppValue("Off", M::Boolean(false));
  port->SetAppValue("Whole", M::Number(3));
  port->SetAppValue("Negative", M::Number(-1));
  port->SetAppValue("Fraction", M::Number(2.5));
  port->SetAppValue("Text", M::String("Grüße \"IP\" "));
  // The memory copy answers before any save.
  ASSERT_TRUE(port->CopyAppValue("Whole"));
  EXPECT_EQ(port->CopyAppValue("Whole")->number, 3);
  ASSERT_TRUE(port->AppSynchronize());

  json disk = ReadJson();
  EXPECT_EQ(disk["List"], json::parse(R"([1, {"a": null}])"));
  EXPECT_TRUE(disk["Nothing"].is_null());
  EXPECT_EQ(disk["Map"], json::parse(R"({"k": "v"})"));
  EXPECT_TRUE(disk["Whole"].is_number_integer());
  EXPECT_EQ(ReadRaw(File()).find("3.0"), std::string::npos);
  EXPECT_TRUE(disk["Negative"].is_number_integer());
  EXPECT_TRUE(disk["Fraction"].is_number_float());

  auto fresh = MakePreferencesFile(kApp);
  struct Expected {
    const char* key;
    PrefValue::Kind kind;
  };
  for (auto [key, kind] : std::vector<Expected>{{"Flag", PrefValue::Kind::Boolean},
                                                {"Off", PrefValue::Kind::Boolean},
                                                {"Whole", PrefValue::Kind::Number},
                                                {"Negative", PrefValue::Kind::Number},
                                                {"Fraction", PrefValue::Kind::Number},
                                                {"Text", PrefValue::Kind::String},
                                                {"List", PrefValue::Kind::Other},
                                                {"Nothing", PrefValue::Kind::Other},
                                                {"Map", PrefValue::Kind::Other}}) {
    SCOPED_TRACE(key);
    auto value = fresh->CopyAppValue(key);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind, kind);
  }
  EXPECT_TRUE(fresh->CopyAppValue("Flag")->boolean);
  EXPECT_FALSE(fresh->CopyAppValue("Off")->boolean);
  EXPECT_EQ(fresh->CopyAppValue("Whole")->number, 3);
  EXPECT_EQ(fresh->CopyAppValue("Negative")->number, -1);
  EXPECT_EQ(fresh->CopyAppValue("Fraction")->number, 2.5);
  EXPECT_EQ(fresh->CopyAppValue("Text")->text, "Grüße \"IP\" ");
  EXPECT_FALSE(fresh->CopyAppValue("Missing"));
}

TEST_F(PreferencesFile, KeysWrittenByOthersAfterLoadSurviveASave) {
  WriteRaw(R"({"DisplayLen": 1, "Notify": false})");
  auto port = MakePreferencesFile(kApp);
  ASSERT_TRUE(port->CopyAppValue("DisplayLen"));  // loaded now
  // Edited by hand while the program runs: a new key and a changed one.
  WriteRaw(R"({"DisplayLen": 2, "Notify": false, "ExtraText": "by hand"})");
  port->SetAppValue("Notify", M::Boolean(true));
  ASSERT_TRUE(port->AppSynchronize());
  EXPECT_EQ(ReadJson(),
            json::parse(R"({"DisplayLen": 2, "Notify": true, "ExtraText": "by hand"})"));
  // The next save writes only what was set since.
  WriteRaw(R"({"DisplayLen": 3, "Notify": true, "ExtraText": "again"})");
  port->SetAppValue("SmallFont", M::Boolean(true));
  ASSERT_TRUE(port->AppSynchronize());
  EXPECT_EQ(ReadJson(), json::parse(R"({"DisplayLen": 3, "Notify": true, "ExtraText": "again",
                                        "SmallFont": true})"));
}

TEST_F(PreferencesFile, CorruptFileReadsAsEmptyAndIsKeptAsideBeforeTheFirstWrite) {
  const std::vector<std::string> corrupt = {"{\"Notify\": tr", "[true]", "", "\"text\""};
  std::vector<std::string> kept;
  for (const auto& text : corrupt) {
    SCOPED_TRACE(text);
    WriteRaw(text);
    auto port = MakePreferencesFile(kApp);
    EXPECT_FALSE(port->CopyAppValue("Notify"));
    // Reading alone changes nothing on disk.
    EXPECT_EQ(ReadRaw(File()), text);
    port->SetAppValue("DisplayIP", M::Boolean(false));
    ASSERT_TRUE(port->AppSynchronize());
    EXPECT_EQ(ReadJson(), json::parse(R"({"DisplayIP": false})"));
    kept.push_back(text);
  }
  // Every corrupt file is still there, none overwritten by a later one of the same second.
  std::vector<std::string> aside;
  for (const auto& name : FolderEntries()) {
    if (name.rfind("preferences.json.corrupt-", 0) == 0) aside.push_back(ReadRaw(Folder() / name));
  }
  std::sort(aside.begin(), aside.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(aside, kept);
}

TEST_F(PreferencesFile, AFileThatIsNoRegularFileReadsAsEmptyAtOnce) {
  fs::create_directories(Folder());
  ASSERT_EQ(mkfifo(File().c_str(), 0600), 0);
  auto port = MakePreferencesFile(kApp);
  auto read = std::async(std::launch::async, [&] { return port->CopyAppValue("Notify"); });
  if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Release the reader that waits for a writer, so the test can end.
    int writer = open(File().c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    read.wait();
    FAIL() << "reading the preferences waited for a writer of a pipe";
  }
  EXPECT_FALSE(read.get());
  // The first save keeps the odd file aside and writes a real one.
  port->SetAppValue("Notify", M::Boolean(true));
  ASSERT_TRUE(port->AppSynchronize());
  EXPECT_EQ(ReadJson(), json::parse(R"({"Notify": true})"));
}

TEST_F(PreferencesFile, FileIsPrivateWhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0277}) {
    SCOPED_TRACE(mask);
    fs::path config = root_ / ("config-" + std::to_string(mask));
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    mode_t old = umask(mask);
    auto port = MakePreferencesFile(kApp);
    port->SetAppValue("Notify", M::Boolean(true));
    bool saved = port->AppSynchronize();
    umask(old);
    ASSERT_TRUE(saved);
    struct stat file {
    }, folder{};
    ASSERT_EQ(stat((config / kApp / "preferences.json").c_str(), &file), 0);
    ASSERT_EQ(stat((config / kApp).c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
  }
}

TEST_F(PreferencesFile, SaveThatCannotWriteReturnsFalseAndKeepsTheValue) {
  // The configuration folder's place is taken by a plain file.
  fs::create_directories(root_);
  std::ofstream(config_) << "not a folder";
  auto port = MakePreferencesFile(kApp);
  port->SetAppValue("Notify", M::Boolean(true));
  EXPECT_FALSE(port->AppSynchronize());
  ASSERT_TRUE(port->CopyAppValue("Notify"));
  EXPECT_TRUE(port->CopyAppValue("Notify")->boolean);
}

pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(PreferencesFile, TempFilesOfAKilledSaveAreRemovedAtTheNextStart) {
  WriteRaw(R"({"Notify": true})");
  std::string dead = "preferences.json.tmp-" + std::to_string(DeadPid()) + "-0";
  std::string mine = "preferences.json.tmp-" + std::to_string(getpid()) + "-7";
  std::string odd = "preferences.json.tmp-garbage";
  // A process that still runs may be in the middle of its own save.
  pid_t live = fork();
  if (live == 0) {
    pause();
    _exit(0);
  }
  std::string running = "preferences.json.tmp-" + std::to_string(live) + "-0";
  for (const auto& name : {dead, mine, odd, running}) {
    std::ofstream(Folder() / name) << "{\"Notify\": fa";
  }
  std::ofstream(Folder() / "preferences.json.corrupt-20000101T000000Z") << "[";
  auto port = MakePreferencesFile(kApp);
  ASSERT_TRUE(port->CopyAppValue("Notify"));
  EXPECT_TRUE(port->CopyAppValue("Notify")->boolean);
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  std::vector<std::string> expected = {"preferences.json",
                                       "preferences.json.corrupt-20000101T000000Z", running};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(), expected);
}

// A child that saves in a tight loop; it reports its first finished save through the pipe.
[[noreturn]] void SaveForever(int ready) {
  auto port = MakePreferencesFile(kApp);
  auto start = std::chrono::steady_clock::now();
  for (long n = 0; n < 1000000; ++n) {
    port->SetAppValue("Counter", M::Number(static_cast<double>(n)));
    port->SetAppValue("Flag", M::Boolean(n % 2 == 0));
    port->SetAppValue("Padding", M::String(std::string(static_cast<size_t>(n % 4096), 'x')));
    if (!port->AppSynchronize()) _exit(2);
    if (n == 0 && write(ready, "1", 1) != 1) _exit(3);
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) _exit(4);
  }
  _exit(0);
}

TEST_F(PreferencesFile, KillDuringSavesNeverLeavesAMissingOrBrokenFile) {
  {
    auto port = MakePreferencesFile(kApp);
    port->SetAppValue("Counter", M::Number(-1));
    port->SetAppValue("Flag", M::Boolean(true));
    port->SetAppValue("Padding", M::String(""));
    ASSERT_TRUE(port->AppSynchronize());
  }
  // A key only someone else writes: every save must carry it over.
  json withExtra = ReadJson();
  withExtra["ExtraText"] = "keep";
  WriteRaw(withExtra.dump());
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  auto start = std::chrono::steady_clock::now();
  int rounds = 0;
  for (; rounds < 120 && std::chrono::steady_clock::now() - start < std::chrono::seconds(40);
       ++rounds) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      SaveForever(pipeFds[1]);
    }
    close(pipeFds[1]);
    pollfd ready{pipeFds[0], POLLIN, 0};
    int polled = poll(&ready, 1, 5000);
    close(pipeFds[0]);
    if (polled == 1) usleep(static_cast<useconds_t>(delayUs(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(polled, 1) << "round " << rounds << ": the child never finished a save";
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << rounds << ": the child stopped by itself";

    SCOPED_TRACE("round " + std::to_string(rounds));
    ASSERT_TRUE(fs::exists(File()));
    json disk = json::parse(ReadRaw(File()), nullptr, false);
    ASSERT_TRUE(disk.is_object()) << ReadRaw(File());
    ASSERT_TRUE(disk.contains("Counter") && disk["Counter"].is_number_integer());
    ASSERT_TRUE(disk.contains("Flag") && disk["Flag"].is_boolean());
    ASSERT_TRUE(disk.contains("Padding") && disk["Padding"].is_string());
    ASSERT_EQ(disk.value("ExtraText", ""), "keep");
  }
  EXPECT_GE(rounds, 100);
  // What the last kill left behind goes at the next start.
  MakePreferencesFile(kApp)->CopyAppValue("Counter");
  for (const auto& name : FolderEntries()) {
    EXPECT_EQ(name.rfind("preferences.json.tmp-", 0), std::string::npos) << name;
  }
}

}  // namespace
