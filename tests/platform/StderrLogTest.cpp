/*
 * Checks that the standard-error log writes each call as exactly one line, with embedded breaks
 * escaped, by pointing descriptor 2 at a pipe while the calls run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/LogPort.h"
#include "platform/linux/Factories.h"

namespace {

// What the log writes to standard error while fn runs.
template <typename Fn>
std::string CaptureStderr(Fn fn) {
  std::fflush(stderr);
  int pipes[2];
  EXPECT_EQ(pipe(pipes), 0);
  int saved = dup(STDERR_FILENO);
  dup2(pipes[1], STDERR_FILENO);
  fn();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  // With stderr restored, this is the last write end of the pipe, and closing it lets the read
  // loop stop at end of file instead of blocking.
  close(pipes[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(pipes[0]);
  return out;
}

}  // namespace

TEST(StderrLog, EveryCallIsExactlyOneLine) {
  auto log = MakeStderrLog();
  std::string out = CaptureStderr([&] {
    log->DebugLog("Country: US");
    log->DebugLog("Country: X\nException: forged\r");
    log->Report("plain");
  });
  EXPECT_EQ(out, "Country: US\nCountry: X\\nException: forged\\r\nplain\n");
}
