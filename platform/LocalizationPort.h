#pragma once

#include <optional>
#include <string>

// The translations the bundle carries.
class LocalizationPort {
 public:
  virtual ~LocalizationPort() = default;
  // The text stored under key for language ("" = the user's language); nothing when there is none.
  virtual std::optional<std::string> Lookup(const std::string& key,
                                            const std::string& language) = 0;
};
