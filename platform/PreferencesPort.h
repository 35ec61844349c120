#pragma once

#include <optional>
#include <string>

// One stored preference value as the store keeps it.
struct PrefValue {
  enum class Kind { Boolean, Number, String, Other };
  Kind kind = Kind::Other;
  bool boolean = false;
  double number = 0;
  std::string text;
};

// The application's own preferences domain.
class PreferencesPort {
 public:
  virtual ~PreferencesPort() = default;
  // The value stored under key; nothing when the key holds nothing.
  virtual std::optional<PrefValue> CopyAppValue(const std::string& key) = 0;
  // Sets the value in memory; AppSynchronize writes it out.
  virtual void SetAppValue(const std::string& key, const PrefValue& value) = 0;
  // Writes the keys set since the last call into the stored domain, keeping every other key
  // that is stored there. False when the domain could not be written.
  virtual bool AppSynchronize() = 0;
};
