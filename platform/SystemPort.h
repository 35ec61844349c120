#pragma once

#include <string>

// Facts about the machine and the moment.
class SystemPort {
 public:
  virtual ~SystemPort() = default;
  virtual std::string ComputerName() = 0;
  virtual std::string UserName() = 0;
  // The current time of day in the user's long time format.
  virtual std::string LongTimeNow() = 0;
};
