#include <cstdio>
#include <string>

#include "platform/LogPort.h"
#include "platform/linux/Factories.h"

namespace {

// One line per call on standard error, flushed at once so a crash loses nothing. Text from
// outside (a country code, an exception message) may carry line breaks; they are written as \n and
// \r so that a call can never forge a second line.
class StderrLog : public LogPort {
 public:
  void DebugLog(const std::string& line) override { Write(line); }
  void Report(const std::string& line) override { Write(line); }

 private:
  static void Write(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
      if (c == '\n') {
        line += "\\n";
      } else if (c == '\r') {
        line += "\\r";
      } else {
        line += c;
      }
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
};

}  // namespace

std::shared_ptr<LogPort> MakeStderrLog() {
  return std::make_shared<StderrLog>();
}
