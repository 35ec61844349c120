#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PreferencesPort.h"
#include "platform/linux/Factories.h"
#include "tests/doubles/Doubles.h"
#include "tests/platform/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using M = MemoryPreferences;

constexpr const char* kApp = "ipstatus-test";

// A fresh configuration folder per test, named by XDG_CONFIG_HOME.
class PreferencesFile : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.Path();
    config_ = root_ / "config";
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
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

  TempFolder temp_{"prefs-test"};
  fs::path root_;
  fs::path config_;
};

TEST_F(PreferencesFile, KindsRoundTripAndOtherValuesStayUntouched) {
  WriteRaw(R"({"List": [1, {"a": null}], "Nothing": null, "Map": {"k": "v"}})");
  auto port = MakePreferencesFile(kApp, MakeStderrLog());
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

  auto fresh = MakePreferencesFile(kApp, MakeStderrLog());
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
  auto port = MakePreferencesFile(kApp, MakeStderrLog());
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
    auto port = MakePreferencesFile(kApp, MakeStderrLog());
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

// What a save says on standard error, with the result of the save.
struct SaveOutcome {
  bool saved;
  std::string said;
};

SaveOutcome SaveSaying(PreferencesPort& port) {
  testing::internal::CaptureStderr();
  bool saved = port.AppSynchronize();
  return {saved, testing::internal::GetCapturedStderr()};
}

// What a child process made of the port, run under a time guard, so that a fault that makes it
// hang (a pipe opened for reading, a writer without end) or crash fails the test instead of
// stopping it.
// Reads key, then saves two changes: 1 when a value was read, 2 and 4 when each save succeeded.
int ReadThenSaveTwice(const char* key) {
  auto port = MakePreferencesFile(kApp, MakeStderrLog());
  bool read = port->CopyAppValue(key).has_value();
  port->SetAppValue("Notify", M::Boolean(true));
  bool first = port->AppSynchronize();
  port->SetAppValue("SmallFont", M::Boolean(true));
  bool second = port->AppSynchronize();
  return (read ? 1 : 0) | (first ? 2 : 0) | (second ? 4 : 0);
}

struct ChildRun {
  bool ended = false;  // by itself, within the guard
  int status = -1;     // its exit code, when it exited
  std::string said;    // its standard error
};

ChildRun RunInChild(const fs::path& saidFile, const std::function<int()>& body) {
  ChildRun run;
  int ends[2];
  if (pipe(ends) != 0) return run;
  pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    close(ends[0]);
    int said = open(saidFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (said < 0 || dup2(said, STDERR_FILENO) < 0) _exit(125);
#ifndef __SANITIZE_ADDRESS__
    // A writer that grows without end fails inside the child rather than take the machine's
    // memory. (AddressSanitizer maps memory of its own as it goes, which the limit would refuse.)
    rlimit memory{1L << 30, 1L << 30};
    setrlimit(RLIMIT_DATA, &memory);
#endif
    _exit(body());
  }
  close(ends[1]);
  // The pipe's other end closes when the child ends, however it ends.
  pollfd end{ends[0], POLLIN, 0};
  run.ended = poll(&end, 1, 60000) == 1;
  close(ends[0]);
  if (!run.ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (run.ended && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  std::ifstream in(saidFile, std::ios::binary);
  run.said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// The names in folder that begin with prefix.
std::vector<std::string> NamesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Something that is not a regular file, made at a path; false where this machine does not allow
// it to be made.
struct OddFile {
  std::string kind;
  std::function<bool(const fs::path&)> make;
};

std::vector<OddFile> OddFiles() {
  return {
      {"a pipe", [](const fs::path& path) { return mkfifo(path.c_str(), 0600) == 0; }},
      // The numbers of /dev/null; made in the test's own folder, so that a fault cannot touch
      // the system's own.
      {"a character device",
       [](const fs::path& path) {
         return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       }},
      {"a socket",
       [](const fs::path& path) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (path.string().size() >= sizeof address.sun_path) return false;
         std::strcpy(address.sun_path, path.c_str());
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         bool made =
             fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         if (fd >= 0) close(fd);
         return made;
       }},
      {"a folder", [](const fs::path& path) { return fs::create_directory(path); }},
  };
}

// A device, a pipe, a socket or a folder in the file's place, or at the end of its link (the
// common link to /dev/null): it reads as no stored values at once, and saves fail, said once,
// without moving, replacing or writing it.
TEST_F(PreferencesFile, WhatIsNoRegularFileIsNeverMovedNorWritten) {
  int row = 0;
  for (const auto& odd : OddFiles()) {
    for (bool linked : {true, false}) {
      SCOPED_TRACE(odd.kind + (linked ? " at the end of a link" : " in the file's place"));
      fs::path config = root_ / ("config-" + std::to_string(row));
      fs::path devices = root_ / ("devices-" + std::to_string(row));
      ++row;
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      fs::path file = config / kApp / "preferences.json";
      fs::create_directories(file.parent_path());
      fs::create_directories(devices);
      fs::path place = linked ? devices / "null" : file;
      if (!odd.make(place)) {
        std::cout << "Skipped: " << odd.kind << " cannot be made here: " << std::strerror(errno)
                  << "\n";
        continue;
      }
      if (linked) fs::create_symlink(place, file);
      struct stat before {};
      ASSERT_EQ(lstat(place.c_str(), &before), 0);

      ChildRun run = RunInChild(root_ / "said", [] { return ReadThenSaveTwice("Notify"); });
      ASSERT_TRUE(run.ended) << "reading or saving did not end";
      EXPECT_EQ(run.status, 0) << "1: a value was read, 2 and 4: a save succeeded";
      EXPECT_NE(run.said.find(place.string() + ": not a regular file"), std::string::npos)
          << run.said;
      EXPECT_EQ(std::count(run.said.begin(), run.said.end(), '\n'), 1) << run.said;

      struct stat after {};
      ASSERT_EQ(lstat(place.c_str(), &after), 0) << "moved away";
      EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_mtime, before.st_mtime);
      if (linked) {
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(NamesStartingWith(devices, ""), std::vector<std::string>{"null"});
      }
      EXPECT_EQ(NamesStartingWith(file.parent_path(), ""),
                std::vector<std::string>{"preferences.json"});
    }
  }
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int n = 0; n < times; ++n) out += text;
  return out;
}

// A hand-made file that nests deeply is read and saved in bounded time and memory: a nesting far
// beyond anything the program writes is kept aside whole and a small file takes its place, said
// once; a moderate nesting, and brackets inside a text, read and save as they are.
TEST_F(PreferencesFile, ADeeplyNestedFileIsKeptAsideAndSavingStaysBounded) {
  struct Row {
    std::string name;
    std::string text;
    bool keptAside;
  };
  const std::vector<Row> rows = {
      {"100,000 lists under a key",
       R"({"Keep": "me", "deep": )" + Repeat("[", 100000) + Repeat("]", 100000) + "}", true},
      {"100,000 objects under a key",
       R"({"Keep": "me", "deep": )" + Repeat(R"({"a": )", 100000) + "1" + Repeat("}", 100001),
       true},
      {"200 levels", R"({"Keep": "me", "deep": )" + Repeat("[", 199) + Repeat("]", 199) + "}",
       true},
      {"32 levels",
       R"({"Keep": "me", "deep": )" + Repeat("[{\"a\": ", 15) + "[]" + Repeat("}]", 15) + "}",
       false},
      {"brackets inside a text", R"({"Keep": "me", "deep": ")" + Repeat("[{", 50000) + R"(\"]"})",
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(Folder());
    WriteRaw(row.text);
    ChildRun run = RunInChild(root_ / "said", [] { return ReadThenSaveTwice("Keep"); });
    ASSERT_TRUE(run.ended) << "reading or saving did not end";
    std::vector<std::string> aside = NamesStartingWith(Folder(), "preferences.json.corrupt-");
    if (row.keptAside) {
      EXPECT_EQ(run.status, 2 | 4) << "1: the file was read, 2 and 4: the saves succeeded";
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(ReadRaw(Folder() / aside[0]), row.text);
      EXPECT_LT(fs::file_size(File()), 100u);
      EXPECT_EQ(ReadJson(), json::parse(R"({"Notify": true, "SmallFont": true})"));
      EXPECT_NE(run.said.find((Folder() / aside[0]).string()), std::string::npos) << run.said;
      EXPECT_EQ(std::count(run.said.begin(), run.said.end(), '\n'), 1) << run.said;
    } else {
      EXPECT_EQ(run.status, 1 | 2 | 4) << "1: the file was read, 2 and 4: the saves succeeded";
      EXPECT_EQ(aside, std::vector<std::string>{});
      json expected = json::parse(row.text);
      expected["Notify"] = true;
      expected["SmallFont"] = true;
      EXPECT_EQ(ReadJson(), expected);
      EXPECT_EQ(run.said, "");
    }
  }
}

TEST_F(PreferencesFile, FileIsPrivateWhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0277}) {
    SCOPED_TRACE(mask);
    fs::path config = root_ / ("config-" + std::to_string(mask));
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    mode_t old = umask(mask);
    auto port = MakePreferencesFile(kApp, MakeStderrLog());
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
    // A parent the program made is one its owner can write in: under umask 0277 a parent made
    // with the umask's bits would stop anyone but root from making the folder inside.
    struct stat parent {};
    ASSERT_EQ(stat(config.c_str(), &parent), 0);
    EXPECT_EQ(parent.st_mode & 0700, 0700u);
  }
}

TEST_F(PreferencesFile, SaveThatCannotWriteReturnsFalseAndKeepsTheValue) {
  // The configuration folder's place is taken by a plain file.
  fs::create_directories(root_);
  std::ofstream(config_) << "not a folder";
  auto port = MakePreferencesFile(kApp, MakeStderrLog());
  port->SetAppValue("Notify", M::Boolean(true));
  EXPECT_FALSE(port->AppSynchronize());
  ASSERT_TRUE(port->CopyAppValue("Notify"));
  EXPECT_TRUE(port->CopyAppValue("Notify")->boolean);
}

TEST_F(PreferencesFile, AnInvalidByteSpoilsOnlyTheTextThatHoldsIt) {
  // "café" typed in Latin-1, and a stray byte in a key's name.
  WriteRaw(
      "{\"Notify\": true, \"ExtraText\": \"caf\xE9 \xFF\", \"DisplayLen\": 2,\n"
      " \"Odd\xC0\": 1, \"showLastIP\": true}");
  auto port = MakePreferencesFile(kApp, MakeStderrLog());
  ASSERT_TRUE(port->CopyAppValue("ExtraText"));
  EXPECT_EQ(port->CopyAppValue("ExtraText")->text, "caf\uFFFD \uFFFD");
  ASSERT_TRUE(port->CopyAppValue("Notify"));
  EXPECT_TRUE(port->CopyAppValue("Notify")->boolean);
  ASSERT_TRUE(port->CopyAppValue("DisplayLen"));
  EXPECT_EQ(port->CopyAppValue("DisplayLen")->number, 2);
  ASSERT_TRUE(port->CopyAppValue("showLastIP"));
  // A save keeps every key.
  port->SetAppValue("SmallFont", M::Boolean(true));
  ASSERT_TRUE(port->AppSynchronize());
  json disk = ReadJson();
  EXPECT_EQ(disk["DisplayLen"], 2);
  EXPECT_EQ(disk["ExtraText"], "caf\uFFFD \uFFFD");
  EXPECT_EQ(disk["SmallFont"], true);
  EXPECT_EQ(disk["Notify"], true);
}

// The save that writes the repaired text first keeps the original bytes aside, beside the file
// it replaces, and says where; later saves, of this run or the next, keep nothing more.
TEST_F(PreferencesFile, AFileThatNeededRepairIsKeptAsideOnceBeforeItIsRewritten) {
  const std::string original = "{\"ExtraText\": \"caf\xE9\", \"Notify\": true}";
  fs::path dotfiles = root_ / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(Folder());
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "through a link" : "in its own folder");
    fs::path target = linked ? dotfiles / "ipstatus.json" : File();
    if (linked) {
      fs::remove(File());
      fs::create_symlink(target, File());
    }
    std::ofstream(target, std::ios::binary) << original;
    const std::string aside = target.filename().string() + ".corrupt-";

    auto port = MakePreferencesFile(kApp, MakeStderrLog());
    ASSERT_TRUE(port->CopyAppValue("ExtraText"));
    EXPECT_EQ(port->CopyAppValue("ExtraText")->text, "caf\uFFFD");
    port->SetAppValue("SmallFont", M::Boolean(true));
    SaveOutcome first = SaveSaying(*port);
    EXPECT_TRUE(first.saved);
    std::vector<std::string> kept = NamesStartingWith(target.parent_path(), aside);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadRaw(target.parent_path() / kept[0]), original);
    EXPECT_EQ(fs::status(target.parent_path() / kept[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(first.said.find((target.parent_path() / kept[0]).string()), std::string::npos)
        << first.said;
    EXPECT_EQ(std::count(first.said.begin(), first.said.end(), '\n'), 1) << first.said;
    EXPECT_EQ(json::parse(ReadRaw(target)),
              json::parse(R"({"ExtraText": "caf\uFFFD", "Notify": true, "SmallFont": true})"));
    if (linked) {
      EXPECT_TRUE(fs::is_symlink(File()));
    }

    port->SetAppValue("Notify", M::Boolean(false));
    SaveOutcome second = SaveSaying(*port);
    EXPECT_TRUE(second.saved);
    auto next = MakePreferencesFile(kApp, MakeStderrLog());
    next->SetAppValue("DisplayLen", M::Number(1));
    SaveOutcome atNextStart = SaveSaying(*next);
    EXPECT_TRUE(atNextStart.saved);
    EXPECT_EQ(second.said + atNextStart.said, "");
    EXPECT_EQ(NamesStartingWith(target.parent_path(), aside), kept);
  }
}

TEST_F(PreferencesFile, ALinkedFileIsWrittenThroughItsLink) {
  // Dotfiles kept in a folder of their own, the preferences file a relative link to one of them,
  // through a second link.
  fs::path dotfiles = root_ / "dotfiles";
  fs::create_directories(dotfiles / "more");
  fs::path target = dotfiles / "more" / "ipstatus.json";
  std::ofstream(target) << R"({"ExtraText": "linked", "Notify": false})";
  fs::create_symlink("more/ipstatus.json", dotfiles / "current.json");
  fs::create_directories(Folder());
  fs::path link = fs::relative(dotfiles / "current.json", Folder());
  fs::create_symlink(link, File());

  auto port = MakePreferencesFile(kApp, MakeStderrLog());
  ASSERT_TRUE(port->CopyAppValue("ExtraText"));
  EXPECT_EQ(port->CopyAppValue("ExtraText")->text, "linked");
  port->SetAppValue("Notify", M::Boolean(true));
  ASSERT_TRUE(port->AppSynchronize());
  // Both links stay as they were; the file they lead to changed, and is private.
  ASSERT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(fs::read_symlink(File()), link);
  ASSERT_TRUE(fs::is_symlink(dotfiles / "current.json"));
  EXPECT_EQ(json::parse(ReadRaw(target)),
            json::parse(R"({"ExtraText": "linked", "Notify": true})"));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The replacement was made beside the target, and nothing is left over in either folder.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"preferences.json"});
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dotfiles / "more")) {
    beside.push_back(entry.path().filename());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"ipstatus.json"});

  // Saves through the link wait for the lock of the target's folder, where they write.
  {
    int holder = open((dotfiles / "more").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    port->SetAppValue("DisplayLen", M::Number(1));
    testing::internal::CaptureStderr();
    bool saved = port->AppSynchronize();
    std::string said = testing::internal::GetCapturedStderr();
    close(holder);
    EXPECT_FALSE(saved);
    EXPECT_NE(said.find(target.string()), std::string::npos) << said;
    ASSERT_TRUE(port->AppSynchronize());
    EXPECT_EQ(json::parse(ReadRaw(target))["DisplayLen"], 1);
  }

  // A target that is not JSON is kept aside in its own folder; the link still stays.
  std::ofstream(target) << "[";
  auto next = MakePreferencesFile(kApp, MakeStderrLog());
  next->SetAppValue("SmallFont", M::Boolean(true));
  ASSERT_TRUE(next->AppSynchronize());
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(json::parse(ReadRaw(target)), json::parse(R"({"SmallFont": true})"));
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(dotfiles / "more")) {
    if (entry.path().filename().string().rfind("ipstatus.json.corrupt-", 0) == 0) ++aside;
  }
  EXPECT_EQ(aside, 1);
}

TEST_F(PreferencesFile, ADanglingLinkIsWrittenWhereItPointsWhenThatFolderExists) {
  fs::create_directories(Folder());
  fs::path dotfiles = root_ / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_symlink(dotfiles / "ipstatus.json", File());
  auto port = MakePreferencesFile(kApp, MakeStderrLog());
  EXPECT_FALSE(port->CopyAppValue("Notify"));
  port->SetAppValue("Notify", M::Boolean(true));
  ASSERT_TRUE(port->AppSynchronize());
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(json::parse(ReadRaw(dotfiles / "ipstatus.json")), json::parse(R"({"Notify": true})"));

  // A link into a folder that is not there: the save fails and says so; no folder is made.
  fs::remove(File());
  fs::create_symlink(root_ / "gone" / "ipstatus.json", File());
  auto next = MakePreferencesFile(kApp, MakeStderrLog());
  next->SetAppValue("Notify", M::Boolean(false));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(next->AppSynchronize());
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find((root_ / "gone" / "ipstatus.json").string()), std::string::npos) << said;
  EXPECT_NE(said.find(std::strerror(ENOENT)), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(root_ / "gone"));
  EXPECT_TRUE(fs::is_symlink(File()));
}

// The user's link leads into a shared folder such as /tmp, where another user has put a link of
// their own in the named file's place, towards a file of this user's. As the kernel would, the
// save does not follow that link: the file it leads to is neither moved aside nor replaced.
TEST_F(PreferencesFile, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a link owned by another user";
  fs::path shared = root_ / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  fs::path victim = root_ / "victim.rc";
  std::ofstream(victim) << "not JSON, and not for the program";
  fs::create_symlink(victim, shared / "ipstatus.json");
  ASSERT_EQ(lchown((shared / "ipstatus.json").c_str(), 65534, 65534), 0);
  fs::create_directories(Folder());
  fs::create_symlink(shared / "ipstatus.json", File());

  auto port = MakePreferencesFile(kApp, MakeStderrLog());
  port->SetAppValue("Notify", M::Boolean(true));
  SaveOutcome outcome = SaveSaying(*port);
  EXPECT_FALSE(outcome.saved);
  EXPECT_NE(outcome.said.find(std::strerror(EACCES)), std::string::npos) << outcome.said;
  EXPECT_EQ(ReadRaw(victim), "not JSON, and not for the program");
  EXPECT_TRUE(fs::is_symlink(shared / "ipstatus.json"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(root_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"config", "shared", "victim.rc"}));
}

// A way to make saving fail, and to mend it again; both may run more than once.
struct SaveFailure {
  std::string name;
  std::function<void()> fail;
  std::function<void()> mend;
  std::string reason;  // what the message gives as the cause
};

// Failed saves keep their values and say so once, naming the file and the cause; the next save
// that succeeds writes every value kept; a later failure is said again.
void ExpectFailuresAreSaidOnceAndMended(const SaveFailure& failure, const fs::path& file,
                                        const fs::path& config) {
  SCOPED_TRACE(failure.name);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  auto port = MakePreferencesFile(kApp, MakeStderrLog());
  failure.fail();
  port->SetAppValue("Notify", M::Boolean(true));
  SaveOutcome first = SaveSaying(*port);
  port->SetAppValue("SmallFont", M::Boolean(true));
  SaveOutcome second = SaveSaying(*port);
  EXPECT_FALSE(first.saved);
  EXPECT_FALSE(second.saved);
  EXPECT_NE(first.said.find(file.string()), std::string::npos) << first.said;
  EXPECT_NE(first.said.find(failure.reason), std::string::npos) << first.said;
  EXPECT_EQ(std::count(first.said.begin(), first.said.end(), '\n'), 1) << first.said;
  EXPECT_EQ(second.said, "");
  ASSERT_TRUE(port->CopyAppValue("SmallFont"));
  EXPECT_TRUE(port->CopyAppValue("SmallFont")->boolean);

  failure.mend();
  port->SetAppValue("DisplayLen", M::Number(2));
  SaveOutcome mended = SaveSaying(*port);
  EXPECT_TRUE(mended.saved);
  EXPECT_EQ(mended.said, "");
  std::ifstream in(file);
  json disk = json::parse(in, nullptr, false);
  EXPECT_EQ(disk, json::parse(R"({"Notify": true, "SmallFont": true, "DisplayLen": 2})"));

  failure.fail();
  port->SetAppValue("Notify", M::Boolean(false));
  SaveOutcome again = SaveSaying(*port);
  EXPECT_FALSE(again.saved);
  EXPECT_NE(again.said.find(failure.reason), std::string::npos) << again.said;
  failure.mend();
}

TEST_F(PreferencesFile, FailedSavesAreSaidOnceAndWrittenByTheNextThatSucceeds) {
  fs::create_directories(root_);
  fs::path kept = root_ / "config-kept";
  // Root passes permission bits, so the failures come from the file system's shape.
  SaveFailure folderIsAFile{"a file in the configuration folder's place",
                            [&] {
                              if (fs::is_directory(config_)) fs::rename(config_, kept);
                              std::ofstream(config_) << "not a folder";
                            },
                            [&] {
                              fs::remove(config_);
                              if (fs::exists(kept)) fs::rename(kept, config_);
                            },
                            std::strerror(ENOTDIR)};
  ExpectFailuresAreSaidOnceAndMended(folderIsAFile, File(), config_);

  fs::path lockConfig = root_ / "config-locked";
  fs::path lockFolder = lockConfig / kApp;
  int holder = -1;
  SaveFailure lockHeld{"another process keeps the folder locked",
                       [&] {
                         fs::create_directories(lockFolder);
                         holder = open(lockFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                         ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
                       },
                       [&] { close(holder); }, "locked"};
  ExpectFailuresAreSaidOnceAndMended(lockHeld, lockFolder / "preferences.json", lockConfig);

  fs::path pipeConfig = root_ / "config-pipe";
  fs::path pipeFile = pipeConfig / kApp / "preferences.json";
  SaveFailure pipeInPlace{"a pipe in the file's place",
                          [&] {
                            fs::create_directories(pipeFile.parent_path());
                            fs::remove(pipeFile);
                            ASSERT_EQ(mkfifo(pipeFile.c_str(), 0600), 0);
                          },
                          [&] { fs::remove(pipeFile); }, "not a regular file"};
  ExpectFailuresAreSaidOnceAndMended(pipeInPlace, pipeFile, pipeConfig);
}

// A private mount namespace for this test's process, so that it can mount file systems that
// fail as a full or read-only disk does. False where that is not allowed (not root).
bool OwnMountNamespace() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST_F(PreferencesFile, FailedSavesOnAFullOrReadOnlyDiskAreSaidAndMended) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "mounting a test file system needs root";
  fs::path readOnly = root_ / "read-only";
  fs::create_directories(readOnly);
  ASSERT_EQ(mount("tmpfs", readOnly.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0);
  auto remount = [readOnly](unsigned long flags) {
    ASSERT_EQ(mount("tmpfs", readOnly.c_str(), "tmpfs", MS_REMOUNT | flags, "size=1m"), 0);
  };
  SaveFailure readOnlyDisk{"read-only file system", [&] { remount(MS_RDONLY); },
                           [&] { remount(0); }, std::strerror(EROFS)};
  ExpectFailuresAreSaidOnceAndMended(readOnlyDisk, readOnly / kApp / "preferences.json", readOnly);

  fs::path full = root_ / "full";
  fs::create_directories(full);
  ASSERT_EQ(mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k,mode=0700"), 0);
  fs::path filler = full / "filler";
  SaveFailure fullDisk{"full file system",
                       [&] {
                         std::ofstream out(filler, std::ios::binary);
                         std::string block(4096, 'x');
                         // Bounded: the file system holds 256 KiB.
                         for (int n = 0; n < 1024 && out.write(block.data(), block.size()); ++n) {
                           out.flush();
                         }
                       },
                       [&] { fs::remove(filler); }, std::strerror(ENOSPC)};
  ExpectFailuresAreSaidOnceAndMended(fullDisk, full / kApp / "preferences.json", full);
  // Unmounted here, so the folders can be removed where the namespace ends.
  umount2(readOnly.c_str(), MNT_DETACH);
  umount2(full.c_str(), MNT_DETACH);
}

// A save that fails after the original of a repaired file was copied aside takes the copy back,
// so that the save that later succeeds leaves exactly one.
TEST_F(PreferencesFile, ARepairedFileWhoseFirstSaveFailsIsStillKeptAsideOnce) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "mounting a test file system needs root";
  fs::path disk = root_ / "disk";
  fs::create_directories(disk);
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0);
  setenv("XDG_CONFIG_HOME", disk.c_str(), 1);
  fs::path folder = disk / kApp;
  fs::create_directories(folder);
  const std::string original = "{\"ExtraText\": \"caf\xE9\"}";
  std::ofstream(folder / "preferences.json", std::ios::binary) << original;
  // The disk filled, then one page freed: room for the copy, none for the new file.
  fs::path filler = disk / "filler";
  {
    std::ofstream out(filler, std::ios::binary);
    std::string block(4096, 'x');
    // Bounded: the file system holds 64 KiB.
    for (int n = 0; n < 64 && out.write(block.data(), block.size()); ++n) out.flush();
  }
  auto filled = fs::file_size(filler) / 4096 * 4096;
  ASSERT_GE(filled, 4096u);
  fs::resize_file(filler, filled - 4096);

  auto port = MakePreferencesFile(kApp, MakeStderrLog());
  port->SetAppValue("Notify", M::Boolean(true));
  SaveOutcome failed = SaveSaying(*port);
  EXPECT_FALSE(failed.saved);
  EXPECT_NE(failed.said.find(std::strerror(ENOSPC)), std::string::npos) << failed.said;
  EXPECT_EQ(NamesStartingWith(folder, "preferences.json.corrupt-"), std::vector<std::string>{});
  EXPECT_EQ(ReadRaw(folder / "preferences.json"), original);

  fs::remove(filler);
  for (int save = 0; save < 2; ++save) {
    port->SetAppValue("DisplayLen", M::Number(save));
    ASSERT_TRUE(port->AppSynchronize());
  }
  std::vector<std::string> kept = NamesStartingWith(folder, "preferences.json.corrupt-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadRaw(folder / kept[0]), original);
  EXPECT_EQ(json::parse(ReadRaw(folder / "preferences.json")),
            json::parse(R"({"ExtraText": "caf\uFFFD", "Notify": true, "DisplayLen": 1})"));
  umount2(disk.c_str(), MNT_DETACH);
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
  auto port = MakePreferencesFile(kApp, MakeStderrLog());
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
  auto port = MakePreferencesFile(kApp, MakeStderrLog());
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
    auto port = MakePreferencesFile(kApp, MakeStderrLog());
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
  MakePreferencesFile(kApp, MakeStderrLog())->CopyAppValue("Counter");
  for (const auto& name : FolderEntries()) {
    EXPECT_EQ(name.rfind("preferences.json.tmp-", 0), std::string::npos) << name;
  }
}

}  // namespace
