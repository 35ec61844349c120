/*
 * Runs a test binary in a child process with one gtest filter, extra environment variables and
 * optional stderr redirection, waiting at most 30 seconds. RunProgramCopy copies the current
 * executable, runs the copy with one variable naming an answer file, and returns that file's text.
 */
#include "tests/platform/ProgramCopy.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

int RunTestProgram(const fs::path& program, const std::string& filter,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const fs::path& errors) {
  std::string only = "--gtest_filter=" + filter;
  pid_t child = fork();
  if (child == 0) {
    // Overwrite is set, so these values replace any inherited ones, and only in the child.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    if (!errors.empty()) {
      int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      // Exit code 126 marks a failed stderr redirect, apart from 127 for a failed exec.
      if (file < 0 || dup2(file, STDERR_FILENO) < 0) _exit(126);
    }
    execl(program.c_str(), program.c_str(), only.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 10 ms; the raw wait status is returned, and -1 means the child was killed at the
  // deadline.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

std::string RunProgramCopy(const fs::path& copy, const std::string& filter, const char* variable,
                           const fs::path& answer) {
  fs::create_directories(copy.parent_path());
  // With default options this throws if the copy already exists.
  fs::copy_file("/proc/self/exe", copy);
  fs::permissions(copy, fs::perms::owner_all);
  // Only a timeout is reported; a failing run still reads the answer file, giving empty text if it
  // is absent.
  if (RunTestProgram(copy, filter, {{variable, answer.string()}}) == -1) {
    return "(the copy did not finish)";
  }
  std::ifstream in(answer);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
