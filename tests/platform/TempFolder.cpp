/*
 * Makes a uniquely named folder under /tmp with mkdtemp, which fills in the six X's, and removes
 * it recursively on destruction, ignoring errors.
 */
#include "tests/platform/TempFolder.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
