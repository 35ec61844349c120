#pragma once

#include <string>

// The framework's date: made new, it holds the current moment.
class Date {
 public:
  Date();
  // The time of day in the user's long time format.
  const std::string& LongTime() const { return longTime_; }

 private:
  std::string longTime_;
};
