#include <cstdio>
#include <string>

#include "platform/LogPort.h"
#include "platform/linux/Factories.h"

namespace {

// One line per call on standard error, flushed at once so a crash loses nothing.
class StderrLog : public LogPort {
 public:
  void DebugLog(const std::string& line) override { Write(line); }
  void Report(const std::string& line) override { Write(line); }

 private:
  static void Write(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
};

}  // namespace

std::shared_ptr<LogPort> MakeStderrLog() {
  return std::make_shared<StderrLog>();
}
