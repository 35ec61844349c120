#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/PreferencesPort.h"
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

// What the file holds: nothing, a JSON object, or something that is not a JSON object.
struct Stored {
  enum class State { Missing, Object, Unreadable } state = State::Missing;
  json object = json::object();
};

Stored ReadStored(const AtomicFolder& folder) {
  Stored stored;
  std::string text;
  switch (folder.Read(kFileName, text)) {
    case AtomicFolder::ReadState::Missing:
      return stored;
    case AtomicFolder::ReadState::Failed:
      stored.state = Stored::State::Unreadable;
      return stored;
    case AtomicFolder::ReadState::Read:
      break;
  }
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_object()) {
    stored.state = Stored::State::Object;
    stored.object = std::move(parsed);
  } else {
    stored.state = Stored::State::Unreadable;
  }
  return stored;
}

// The application's preferences: one JSON object in a file of its own, read once and kept in
// memory. A save merges this process's changes into what the file holds at that moment, so keys
// that someone else wrote in the meantime (by hand, or another process) are kept.
class PreferencesFile : public PreferencesPort {
 public:
  explicit PreferencesFile(std::string applicationId) : applicationId_(std::move(applicationId)) {}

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
    try {
      EnsureLoaded();
      return Synchronize();
    } catch (...) {
      // The store reports failure by its result; nothing may escape into the caller's event.
      return false;
    }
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
    values_ = ReadStored(folder).object;
  }

  bool Synchronize() {
    AtomicFolder folder(folderPath_, kFolderMode);
    if (!folder.Valid() || !folder.Lock(kLockTimeoutMs)) return false;
    Stored stored = ReadStored(folder);
    if (changed_.empty()) {
      values_ = std::move(stored.object);
      return true;
    }
    if (stored.state == Stored::State::Unreadable && !folder.MoveAside(kFileName)) return false;
    json merged = std::move(stored.object);
    for (const auto& key : changed_) merged[key] = values_[key];
    // Invalid UTF-8 in a stored text must not make the whole save fail.
    std::string text = merged.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (!folder.Replace(kFileName, text, kFileMode)) return false;
    values_ = std::move(merged);
    changed_.clear();
    return true;
  }

  std::string applicationId_;
  std::string folderPath_;
  bool loaded_ = false;
  json values_ = json::object();
  // Keys set since the last successful save: the only ones a save writes.
  std::set<std::string> changed_;
};

}  // namespace

std::shared_ptr<PreferencesPort> MakePreferencesFile(const std::string& applicationId) {
  return std::make_shared<PreferencesFile>(applicationId);
}
