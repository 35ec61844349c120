#pragma once

#include <string>

// Where the debug log's lines go.
class LogPort {
 public:
  virtual ~LogPort() = default;
  virtual void DebugLog(const std::string& line) = 0;
  // The framework's own reports (unhandled exceptions outside any handler).
  virtual void Report(const std::string& line) = 0;
};
