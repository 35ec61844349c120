#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/LocalizationPort.h"
#include "platform/linux/DataFolder.h"
#include "platform/linux/Factories.h"

namespace {

using Table = std::map<std::string, std::string>;

// The untranslated locale, in any code set ("C", "C.UTF-8", "POSIX").
bool IsCLocale(const std::string& name) {
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// Only the plain C or POSIX locale (or none at all) makes gettext ignore LANGUAGE: a user who
// runs under C.UTF-8 and sets LANGUAGE still gets that language.
bool IgnoresLanguageList(const std::string& locale) {
  return locale.empty() || locale == "C" || locale == "POSIX";
}

bool IsEnglish(const std::string& name) {
  return name == "en" || name.rfind("en_", 0) == 0;
}

// The table names to try for one language, most specific first: "de_DE.UTF-8@euro" gives
// "de_DE" and "de". Anything that is not a plain language name gives none, so a language can
// never name a file outside the Resources folder.
std::vector<std::string> TableNames(const std::string& language) {
  std::string name = language.substr(0, language.find_first_of(".@"));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  if (name.empty() || name.size() > 32) return {};
  for (char c : name) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return {};
  }
  std::vector<std::string> names{name};
  auto underscore = name.find('_');
  if (underscore != std::string::npos && underscore > 0)
    names.push_back(name.substr(0, underscore));
  return names;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The user's languages in order of preference, as gettext reads them: the locale of the messages
// category from LC_ALL, LC_MESSAGES or LANG; LANGUAGE, a list separated by colons, refines it.
// The plain C or POSIX locale means untranslated texts, whatever LANGUAGE says; another C locale
// (C.UTF-8) gives untranslated texts only when LANGUAGE names nothing.
std::vector<std::string> UserLanguages() {
  std::string locale = Env("LC_ALL");
  if (locale.empty()) locale = Env("LC_MESSAGES");
  if (locale.empty()) locale = Env("LANG");
  if (IgnoresLanguageList(locale)) return {};
  std::vector<std::string> languages;
  std::stringstream list(Env("LANGUAGE"));
  for (std::string entry; std::getline(list, entry, ':');) {
    if (!entry.empty()) languages.push_back(entry);
  }
  if (languages.empty() && !locale.empty()) languages.push_back(locale);
  return languages;
}

std::optional<Table> ReadTable(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  Table table;
  for (const auto& [key, value] : parsed.items()) {
    if (value.is_string()) table[key] = value.get<std::string>();
  }
  return table;
}

// Translation tables, one JSON object per language in the data folder ("de.json": key ->
// text). English is built in: its texts are the defaults the callers pass.
class TableLocalization : public LocalizationPort {
 public:
  explicit TableLocalization(std::optional<std::filesystem::path> folder)
      : folder_(std::move(folder)) {}

  std::optional<std::string> Lookup(const std::string& key, const std::string& language) override {
    auto languages = language.empty() ? UserLanguages() : std::vector<std::string>{language};
    // The first language that is English or has a table decides; a key that table lacks is shown
    // in English rather than in some later language of the list.
    for (const auto& wanted : languages) {
      if (IsCLocale(wanted)) return std::nullopt;
      bool found = false;
      for (const auto& name : TableNames(wanted)) {
        const Table* table = TableFor(name);
        if (!table) continue;
        found = true;
        auto text = table->find(key);
        if (text != table->end()) return text->second;
      }
      if (found || IsEnglish(wanted)) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  // Each table is read once: the lookups come one per shown text, often many per refresh.
  const Table* TableFor(const std::string& name) {
    auto cached = tables_.find(name);
    if (cached == tables_.end()) {
      std::optional<Table> table;
      if (folder_) table = ReadTable(*folder_ / (name + ".json"));
      cached = tables_.emplace(name, std::move(table)).first;
    }
    return cached->second ? &*cached->second : nullptr;
  }

  std::optional<std::filesystem::path> folder_;
  std::map<std::string, std::optional<Table>> tables_;
};

}  // namespace

std::shared_ptr<LocalizationPort> MakeTableLocalization() {
  return std::make_shared<TableLocalization>(DataFolder());
}

std::shared_ptr<LocalizationPort> MakeTableLocalization(const std::string& resourcesFolder) {
  return std::make_shared<TableLocalization>(std::filesystem::path(resourcesFolder));
}
