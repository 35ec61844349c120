#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/LogPort.h"
#include "platform/PreferencesPort.h"
#include "platform/Text.h"
#include "platform/linux/AtomicFolder.h"
#include "platform/linux/Factories.h"

namespace {

using json = nlohmann::json;

constexpr const char* kFileName = "preferences.json";
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
// How long a save waits for another process that is saving to the same folder.
constexpr int kLockTimeoutMs = 2000;

// $XDG_CONFIG_HOME, else ~/.config. Read from the environment at first use rather than through
// GLib's cached copy, so that a process sees the folder its environment names at that moment.
std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Relative paths are invalid there and must be ignored.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] ? home : g_get_home_dir();
  return base + "/.config";
}

PrefValue FromJson(const json& value) {
  PrefValue out;
  if (value.is_boolean()) {
    out.kind = PrefValue::Kind::Boolean;
    out.boolean = value.get<bool>();
  } else if (value.is_number()) {
    out.kind = PrefValue::Kind::Number;
    out.number = value.get<double>();
  } else if (value.is_string()) {
    out.kind = PrefValue::Kind::String;
    out.text = value.get<std::string>();
  }
  return out;
}

json ToJson(const PrefValue& value) {
  switch (value.kind) {
    case PrefValue::Kind::Boolean:
      return value.boolean;
    case PrefValue::Kind::Number:
      // Whole numbers stay integers on disk, so a hand-edited file reads "3", not "3.0".
      if (std::isfinite(value.number) && std::trunc(value.number) == value.number &&
          std::fabs(value.number) < 9.0e18) {
        return static_cast<std::int64_t>(value.number);
      }
      return value.number;
    case PrefValue::Kind::String:
      return value.text;
    case PrefValue::Kind::Other:
      break;
  }
  return nullptr;
}

// How deeply containers may nest in the file, the object itself counting as the first: far
// beyond anything the program writes (one object of plain values), and shallow enough that
// writing the file back, which recurses once per level and indents each level, stays small.
constexpr int kMaxNesting = 64;

// What the file holds: nothing, a JSON object (read as is, or with bytes that are not UTF-8
// replaced), something that is not a usable JSON object, or something that is no file at all.
struct Stored {
  enum class State { Missing, Object, Repaired, Unreadable, NotAFile } state = State::Missing;
  json object = json::object();
  // The bytes as read, kept for a file that needed repair.
  std::string original;
  // Why a file that is there is Unreadable, said after the file's path.
  std::string problem;
};

Stored ReadStored(const AtomicFolder& folder, const std::string& name) {
  Stored stored;
  std::string text;
  switch (folder.Read(name, text)) {
    case AtomicFolder::ReadState::Missing:
      return stored;
    case AtomicFolder::ReadState::NotAFile:
      stored.state = Stored::State::NotAFile;
      return stored;
    case AtomicFolder::ReadState::Failed:
      stored.state = Stored::State::Unreadable;
      stored.problem = "cannot be read";
      return stored;
    case AtomicFolder::ReadState::Read:
      break;
  }
  // A text typed by hand in another encoding (a Latin-1 "é") is not valid UTF-8, which the JSON
  // reader rejects for the whole file. Read with each invalid sequence replaced by U+FFFD, it
  // only changes that text, and every other key reads as written.
  std::string valid = Text::DefineEncodingUTF8(text);
  // A value nested deeper than the bound is rejected while it is read, before it is built: the
  // reader itself keeps its nesting on the heap, but writing such a value back would recurse once
  // per level and grow with the square of the depth.
  bool tooDeep = false;
  auto bound = [&tooDeep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxNesting) {
      tooDeep = true;
    }
    return !tooDeep;
  };
  json parsed = json::parse(valid, bound, false);
  if (tooDeep) {
    stored.state = Stored::State::Unreadable;
    stored.problem = "nests deeper than " + std::to_string(kMaxNesting) + " levels";
  } else if (parsed.is_object()) {
    stored.state = valid == text ? Stored::State::Object : Stored::State::Repaired;
    stored.object = std::move(parsed);
    if (stored.state == Stored::State::Repaired) stored.original = std::move(text);
  } else {
    stored.state = Stored::State::Unreadable;
    stored.problem = "is not a JSON object";
  }
  return stored;
}

// Where the preferences are written: the file itself, or, when the file is a symbolic link (a
// dotfile kept in another folder), the file the link finally names, so that a save changes that
// file and the link stays. error is set when the links cannot be followed.
struct Target {
  std::string folder;
  std::string name;
  bool linked = false;
  int error = 0;

  std::string Path() const { return folder + "/" + name; }
};

Target Resolve(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  Target target{folder, name};
  // As many links as the kernel itself follows in one path.
  for (int links = 0; links < 40; ++links) {
    struct stat info {};
    if (lstat(target.Path().c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    // The kernel's own rule for links in a shared folder such as /tmp: another user's link there
    // is not followed, or anyone could point the save, and the moving aside of a file that is
    // not JSON, at a file of this user's.
    struct stat folderInfo {};
    if (stat(target.folder.c_str(), &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) != 0 &&
        (folderInfo.st_mode & S_IWOTH) != 0 && info.st_uid != geteuid() &&
        info.st_uid != folderInfo.st_uid) {
      target.error = EACCES;
      return target;
    }
    std::error_code error;
    fs::path next = fs::read_symlink(target.Path(), error);
    if (error) {
      target.error = error.value();
      return target;
    }
    if (next.is_relative()) next = fs::path(target.folder) / next;
    std::string nextName = next.filename().string();
    if (nextName.empty() || nextName == "." || nextName == "..") {
      target.error = EISDIR;
      return target;
    }
    // The folder as the kernel finds it ("a/../b" through linked folders included), so that
    // what is said about it names the real place.
    fs::path folderOfNext = fs::weakly_canonical(next.parent_path(), error);
    target.folder = (error ? next.parent_path() : folderOfNext).string();
    if (target.folder.empty()) target.folder = "/";
    target.name = nextName;
    target.linked = true;
  }
  target.error = ELOOP;
  return target;
}

// The application's preferences: one JSON object in a file of its own, read once and kept in
// memory. A save merges this process's changes into what the file holds at that moment, so keys
// that someone else wrote in the meantime (by hand, or another process) are kept.
class PreferencesFile : public PreferencesPort {
 public:
  PreferencesFile(std::string applicationId, std::shared_ptr<LogPort> log)
      : applicationId_(std::move(applicationId)), log_(std::move(log)) {}

  std::optional<PrefValue> CopyAppValue(const std::string& key) override {
    EnsureLoaded();
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return FromJson(*it);
  }

  void SetAppValue(const std::string& key, const PrefValue& value) override {
    EnsureLoaded();
    values_[key] = ToJson(value);
    changed_.insert(key);
  }

  bool AppSynchronize() override {
    std::string failure;
    try {
      EnsureLoaded();
      if (Synchronize(failure)) {
        failing_ = false;
        return true;
      }
    } catch (const std::exception& error) {
      // The store reports failure by its result; nothing may escape into the caller's event.
      failure = folderPath_ + "/" + kFileName + ": " + error.what();
    } catch (...) {
      failure = folderPath_ + "/" + kFileName + ": an unexpected failure";
    }
    // The keys stay marked as changed, so the next save that succeeds writes them. Said once
    // when saving starts to fail, not again for each save of the same run of failures: a user
    // clicking through the menu would otherwise get a line per click.
    if (!failing_) {
      failing_ = true;
      log_->Report("Preferences not saved: cannot write " + failure +
                   ". The changes are kept and written with the next save that succeeds.");
    }
    return false;
  }

 private:
  void EnsureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    folderPath_ = ConfigFolder() + "/" + applicationId_;
    if (!g_file_test(folderPath_.c_str(), G_FILE_TEST_IS_DIR)) return;
    AtomicFolder folder(folderPath_, kFolderMode);
    if (!folder.Valid()) return;
    folder.RemoveLeftovers(kFileName);
    // A file that is not a JSON object reads as empty; it is moved aside before the first save.
    values_ = ReadStored(folder, kFileName).object;
    // Saves through a link leave their temporary files beside the link's target.
    Target target = Resolve(folderPath_, kFileName);
    if (target.linked && !target.error) {
      AtomicFolder targetFolder(target.folder, kFolderMode, false);
      if (targetFolder.Valid()) targetFolder.RemoveLeftovers(target.name);
    }
  }

  // Writes the changed keys; on failure, failure says which file and why.
  bool Synchronize(std::string& failure) {
    // Followed at each save: a link may be made or changed while the program runs.
    Target target = Resolve(folderPath_, kFileName);
    if (target.error) {
      failure = target.Path() + ": " + std::strerror(target.error);
      return false;
    }
    // The folder of a link's target belongs to the user's own arrangement: it is not made here.
    AtomicFolder folder(target.folder, kFolderMode, !target.linked);
    auto fail = [&] {
      failure = target.Path() + ": ";
      if (folder.Error() == EWOULDBLOCK) {
        failure += "another process kept its folder locked for " +
                   std::to_string(kLockTimeoutMs / 1000) + " s";
      } else {
        failure += std::strerror(folder.Error());
      }
      return false;
    };
    if (!folder.Valid() || !folder.Lock(kLockTimeoutMs)) return fail();
    Stored stored = ReadStored(folder, target.name);
    if (changed_.empty()) {
      values_ = std::move(stored.object);
      return true;
    }
    switch (stored.state) {
      case Stored::State::Missing:
      case Stored::State::Object:
        break;
      case Stored::State::NotAFile:
        // A device, a pipe or a folder in the file's place (often at the end of a link, such as
        // one to /dev/null) holds no preferences and may serve others: it is neither moved nor
        // written over, and saves fail until a file can take its place.
        failure = target.Path() + ": not a regular file";
        return false;
      case Stored::State::Unreadable: {
        auto aside = folder.MoveAside(target.name);
        if (!aside) return fail();
        log_->Report("Preferences: " + target.Path() + " " + stored.problem + "; it is kept as " +
                     target.folder + "/" + *aside + ", never overwritten.");
        break;
      }
      case Stored::State::Repaired: {
        // The save writes the repaired text; what was there before stays in a copy of its own.
        auto aside = folder.WriteAside(target.name, stored.original, kFileMode);
        if (!aside) return fail();
        // The copy goes again if the save fails, so that the next save makes only one.
        if (!Write(folder, target.name, std::move(stored.object))) {
          fail();
          folder.Remove(*aside);
          return false;
        }
        log_->Report(
            "Preferences: " + target.Path() +
            " held bytes that are not UTF-8, now saved as U+FFFD; its original is kept as " +
            target.folder + "/" + *aside + ".");
        return true;
      }
    }
    if (!Write(folder, target.name, std::move(stored.object))) return fail();
    return true;
  }

  // Writes the changed keys over what the file holds; false, and nothing changed, on failure.
  bool Write(AtomicFolder& folder, const std::string& name, json merged) {
    for (const auto& key : changed_) merged[key] = values_[key];
    // Invalid UTF-8 in a stored text must not make the whole save fail.
    std::string text = merged.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (!folder.Replace(name, text, kFileMode)) return false;
    values_ = std::move(merged);
    changed_.clear();
    return true;
  }

  std::string applicationId_;
  // Where what the user must know of the file is said: a failed save, a file kept aside.
  std::shared_ptr<LogPort> log_;
  std::string folderPath_;
  bool loaded_ = false;
  json values_ = json::object();
  // Keys set since the last successful save: the only ones a save writes.
  std::set<std::string> changed_;
  // The last save failed, and that was said.
  bool failing_ = false;
};

}  // namespace

std::shared_ptr<PreferencesPort> MakePreferencesFile(const std::string& applicationId,
                                                     std::shared_ptr<LogPort> log) {
  return std::make_shared<PreferencesFile>(applicationId, std::move(log));
}
