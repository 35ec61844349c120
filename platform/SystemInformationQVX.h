/*
 * Declares static access to the machine's computer and user names.
 */
#pragma once

#include <string>

class SystemInformationQVX {
 public:
  static std::string ComputerName();
  static std::string UserName();
};
